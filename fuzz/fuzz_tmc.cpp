// The TMC reader with every section parser and its companion file, the texture step that writes
// the model's texture files, then the unpack of the parsed model.
// Input: one byte selecting the game type (its value modulo 7), then the TMC, the part marker
// and the companion file.
#include <cstddef>
#include <cstdint>

#include "base/diagnostics.h"
#include "harness.h"
#include "base/paths.h"
#include "scene/texturestep.h"
#include "tmc/tmcreader.h"
#include "edit/unpack.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Diagnostics diagnostics; // the messages of the reads, unread
    if (size < 1)
        return 0;
    const std::int32_t gameType = data[0] % 7;
    auto parts = fuzz::SplitParts(data + 1, size - 1, 2);

    fuzz::QuietStdout quiet;
    fuzz::ScratchRun run;
    fuzz::WriteScratchModel(parts, gameType);

    TmcModel model;
    const std::string tmcPath = run.Dir() + "m.tmc";
    if (ReadTmc(tmcPath, TmcReadOptions {gameType}, diagnostics, model)) {
        scene::ModelTextures textures = scene::ModelTexturesOf(model);
        scene::WriteTextureFiles(model, textures, TextureDirOf(tmcPath), true, diagnostics);
        UnpackTmc(model, diagnostics);
    }
    return 0;
}
