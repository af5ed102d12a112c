#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/platform.h"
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
    // As the SDK does, Initialize opens the file: a path that cannot be created fails here. The
    // name is UTF-8, as the SDK takes it (on Windows it is not in the ANSI code page).
    std::FILE* f = platform::OpenUtf8(m_path, "wb");
    if (!f) {
        m_status.SetError(std::string("cannot create the file: ") + std::strerror(errno));
        return false;
    }
    std::fclose(f);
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
