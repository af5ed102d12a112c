// The databin archive: open and extract, then import a file into an entry of a scratch copy and
// extract the result again.
// Input: one byte choosing the entry to import into (its value; 255 and 254 count from the
// end: the last entry, one past the last), then the archive, the part marker and the file to
// import.
#include <cstddef>
#include <cstdint>

#include "base/diagnostics.h"
#include "harness.h"
#include "archive/databin.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::uint8_t choice = data[0];
    auto parts = fuzz::SplitParts(data + 1, size - 1, 2);

    fuzz::QuietStdout quiet;
    Diagnostics diagnostics; // the archive's messages, unread
    fuzz::ScratchRun run;
    fuzz::WriteScratchFile("databin", parts[0]);
    fuzz::WriteScratchFile("import.dat", parts.size() > 1 ? parts[1] : fuzz::Part());

    {
        DatabinArchive archive;
        archive.Open("databin", true, diagnostics);
    }
    // The entry count is the archive header's word at 32 (little-endian).
    std::uint32_t entries = 0;
    for (int b = 3; b >= 0; --b)
        entries = entries << 8 | (parts[0].size() >= 36 ? parts[0][32 + b] : 0);
    std::uint32_t id = choice;
    if (choice == 255 && entries)
        id = entries - 1;
    else if (choice == 254)
        id = entries;
    {
        DatabinArchive archive;
        if (archive.Import("import.dat", "databin", id, diagnostics)) {
            DatabinArchive again;
            again.Open("databin", true, diagnostics);
        }
    }
    return 0;
}
