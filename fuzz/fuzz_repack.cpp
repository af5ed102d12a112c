// The repack inputs: "_hdr.dat" and the section files of "_unpack/".
// Input: one byte giving the last slot (as a signed byte: negative takes every slot), then
// "_hdr.dat", then section files separated by the part marker; each section file's first byte
// is its slot number (modulo 40, so the 8 KiB page rule from slot 24 on is reached).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/diagnostics.h"
#include "harness.h"
#include "tmc/tmcreader.h"
#include "edit/repack.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Diagnostics diagnostics; // the messages of the reads, unread
    if (size < 1)
        return 0;
    const std::int32_t lastSlot = static_cast<std::int8_t>(data[0]);
    auto parts = fuzz::SplitParts(data + 1, size - 1, 48);

    fuzz::QuietStdout quiet;
    fuzz::ScratchRun run;
    fuzz::WriteScratchFile("_unpack/_hdr.dat", parts[0]);
    for (std::size_t k = 1; k < parts.size(); ++k) {
        if (parts[k].empty())
            continue;
        char name[32];
        std::snprintf(name, sizeof(name), "_unpack/%02d.dat", parts[k][0] % 40);
        fuzz::WriteScratchFile(name, parts[k].subspan(1));
    }
    if (RepackTmc("_repack.tmc", lastSlot, diagnostics)) {
        // What the repack wrote is a TMC again: read it back.
        TmcModel model;
        ReadTmc("_repack.tmc", TmcReadOptions {}, diagnostics, model);
    }
    return 0;
}
