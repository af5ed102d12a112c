#include "base/replacefile.h"
#include "fbx/fbxscene.h"
#include "fbx/fbxwriter.h"

bool FbxExporter::Initialize(const char* path, int fileFormat, FbxIOSettings* ios)
{
    (void)fileFormat; // every format number writes binary FBX 7.4
    m_status.Clear();
    m_initialized = false;
    m_path = path ? path : "";
    m_ios = ios;
    if (m_path.empty()) {
        m_status.SetError("no file name");
        return false;
    }
    // As the SDK does, Initialize checks the file can be made: a path that cannot be created fails
    // here. A temporary file beside it is made and dropped, so an earlier file of that name stays
    // untouched until the export replaces it whole. The name is UTF-8, as the SDK takes it (on
    // Windows it is not in the ANSI code page).
    ReplacementFile probe(NameCoding::kUtf8);
    if (!probe.Open(m_path)) {
        m_status.SetError(probe.Error());
        return false;
    }
    probe.Abandon();
    m_initialized = true;
    return true;
}

bool FbxExporter::Export(FbxScene* scene, bool nonBlocking)
{
    (void)nonBlocking; // the export always runs in the calling thread
    if (!m_initialized || !scene) {
        m_status.SetError(m_initialized ? "no scene" : "exporter not initialised");
        return false;
    }
    FbxIOSettings* ios = m_ios ? m_ios : (m_manager ? m_manager->GetIOSettings() : nullptr);
    FbxWriteOptions options = WriteOptionsOf(ios);
    options.m_encode.m_threads = m_threads;
    std::string error;
    if (!WriteFbxScene(*scene, m_path, options, &m_stats, error)) {
        m_status.SetError(error);
        return false;
    }
    return true;
}
