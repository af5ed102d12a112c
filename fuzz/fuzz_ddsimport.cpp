// The DDS import inputs: a model (TMC and companion), its unpacked section set and a folder of
// DDS files, imported and repacked as "ngpcImportDDS" does; the rebuilt TMC is read back.
// Input: one byte selecting the game type (its value modulo 7), then the TMC, the companion
// and up to 16 DDS files, separated by the part marker.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "base/diagnostics.h"
#include "harness.h"
#include "tmc/tmcreader.h"
#include "edit/ddsimport.h"
#include "edit/repack.h"
#include "edit/unpack.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Diagnostics diagnostics; // the messages of the reads, unread
    if (size < 1)
        return 0;
    const std::int32_t gameType = data[0] % 7;
    auto parts = fuzz::SplitParts(data + 1, size - 1, 18);

    fuzz::QuietStdout quiet;
    fuzz::ScratchRun run;
    fuzz::WriteScratchModel(parts, gameType);
    for (std::size_t k = 2; k < parts.size(); ++k) {
        char name[32];
        std::snprintf(name, sizeof(name), "textures/%02zu.dds", k - 2);
        fuzz::WriteScratchFile(name, parts[k]);
    }

    {
        TmcModel model;
        if (!ReadTmc("m.tmc", TmcReadOptions {gameType}, diagnostics, model) || !UnpackTmc(model, diagnostics))
            return 0;
    }
    TmcModel model;
    if (ReadTmc("m.tmc", TmcReadOptions {gameType}, diagnostics, model) && ImportDds("textures/", model, "_unpack/", diagnostics) &&
        RepackTmc("_repack.tmc", -1, diagnostics)) {
        TmcModel back;
        ReadTmc("_repack.tmc", TmcReadOptions {gameType}, diagnostics, back);
    }
    return 0;
}
