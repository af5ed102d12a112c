// The whole conversion: reader, texture export, the converter's phases and the FBX writer, then
// the GLB of the same scene (its images decoded from the exported DDS files), then the unpack that
// follows a successful conversion.
// Input: one byte (game type = bits 0-2 modulo 7; bits 3-6 clear the switches exportSkeleton,
// flipV, relativeTexturePath, triangleList), then the TMC, the part marker and the companion.
// A GLB that is written must hold together: its header's length is the file's, and its chunks (the
// JSON, then at most one binary chunk) are aligned and fill it exactly; anything else aborts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/bytereader.h"
#include "base/paths.h"
#include "fbx/tmc2fbx.h"
#include "gltf/tmc2glb.h"
#include "harness.h"
#include "edit/unpack.h"

namespace {

constexpr std::uint32_t kGlbMagic = 0x46546C67; // "glTF"
constexpr std::uint32_t kJsonChunk = 0x4E4F534A; // "JSON"
constexpr std::uint32_t kBinChunk = 0x004E4942;  // "BIN\0"

void CheckGlb(const std::string& path)
{
    std::vector<unsigned char> bytes;
    if (!ReadWholeFile(path, bytes))
        std::abort();
    const ByteReader glb(bytes);
    if (!glb.Has(0, 20) || glb.U32(0) != kGlbMagic || glb.U32(4) != 2 || glb.U32(8) != bytes.size())
        std::abort();
    std::uint64_t at = 12;
    for (int chunk = 0; at < bytes.size(); ++chunk) {
        const std::uint64_t length = glb.U32(at), type = glb.U32(at + 4);
        const bool expected = chunk == 0 ? type == kJsonChunk : chunk == 1 && type == kBinChunk;
        if (!glb.Has(at, 8) || !glb.Has(at + 8, length) || length % 4 != 0 || !expected || (chunk == 0 && length == 0))
            std::abort();
        at += 8 + length;
    }
    if (at != bytes.size())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::int32_t gameType = (data[0] & 7) % 7;
    const bool exportSkeleton = !(data[0] & 0x08);
    const bool flipV = !(data[0] & 0x10);
    const bool relativeTexturePath = !(data[0] & 0x20);
    const bool triangleList = !(data[0] & 0x40);
    auto parts = fuzz::SplitParts(data + 1, size - 1, 2);

    fuzz::QuietStdout quiet;
    fuzz::ScratchRun run;
    fuzz::WriteScratchModel(parts, gameType);

    TmcToFbx converter;
    Diagnostics diagnostics; // the messages of the conversion, unread
    const std::string tmcPath = run.Dir() + "m.tmc";
    if (converter.Convert(tmcPath, tmcPath + ".fbx", gameType, exportSkeleton, flipV, relativeTexturePath, triangleList,
                          diagnostics) &&
        converter.m_model) {
        const std::string glbPath = tmcPath + ".glb";
        if (WriteGlbFile(*converter.m_read, glbPath, diagnostics, converter.m_decodeThreads))
            CheckGlb(glbPath);
        UnpackTmc(*converter.m_model, diagnostics);
    }
    return 0;
}
