// The whole conversion: reader, texture export, the converter's phases and the FBX writer, then
// the unpack that follows a successful conversion.
// Input: one byte (game type = bits 0-2 modulo 7; bits 3-6 clear the switches exportSkeleton,
// flipV, relativeTexturePath, triangleList), then the TMC, the part marker and the companion.
#include <cstddef>
#include <cstdint>

#include "fbx/gmd2fbx.h"
#include "harness.h"
#include "tools/unpack.h"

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

    Gmd2Fbx converter;
    const std::string tmcPath = run.Dir() + "m.tmc";
    if (converter.Convert(tmcPath, tmcPath + ".fbx", gameType, exportSkeleton, flipV, relativeTexturePath, triangleList) &&
        converter.m_model)
        UnpackTmc(*converter.m_model);
    return 0;
}
