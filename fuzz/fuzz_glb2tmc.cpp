// The way back: an edited glTF imported into a model (glb2tmc), then the model it wrote read
// again and converted, as a modder's next tmc2glb would.
// Input: one byte (game type = bits 0-2 modulo 7; bit 3 clears flipV, bit 4 triangleList), then the
// glTF (a GLB, or JSON text), the part marker, the TMC, the part marker and the companion. The seeds
// hold a model with its own unedited GLB, so the fuzzer mostly meets a model the glTF was made from.
// A model that is written must read back, and its companion must be written with it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "base/platform.h"
#include "gltf/tmc2glb.h"
#include "harness.h"
#include "tmc/tmcreader.h"
#include "edit/meshimport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Diagnostics diagnostics; // the messages of the reads, unread
    if (size < 1)
        return 0;
    GltfImportSettings settings;
    settings.m_gameType = (data[0] & 7) % 7;
    settings.m_flipV = !(data[0] & 8);
    settings.m_triangleList = !(data[0] & 16);
    auto parts = fuzz::SplitParts(data + 1, size - 1, 3);
    if (parts.size() < 2)
        return 0;

    fuzz::QuietStdout quiet;
    fuzz::ScratchRun run;
    fuzz::WriteScratchFile("edited.glb", parts[0]);
    fuzz::WriteScratchModel({parts.begin() + 1, parts.end()}, settings.m_gameType);
    if (!ImportGltf("edited.glb", "m.tmc", "out.tmc", settings, diagnostics)) {
        // Nothing is left behind by a failed import.
        if (platform::PathExists("out.tmc") || platform::PathExists("out.tmc.tmp"))
            std::abort();
        return 0;
    }
    TmcModel written;
    if (!ReadTmc("out.tmc", TmcReadOptions {settings.m_gameType}, diagnostics, written))
        std::abort();
    scene::ConvertSettings convert;
    convert.m_gameType = settings.m_gameType;
    convert.m_flipV = settings.m_flipV;
    convert.m_triangleList = settings.m_triangleList;
    convert.m_decodeThreads = 1;
    TmcToGlb converter;
    converter.Convert("out.tmc", "out.tmc.glb", convert, diagnostics);
    return 0;
}
