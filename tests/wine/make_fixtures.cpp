// Writes the inputs of the Linux/Windows comparison into the folder given on the command line.
// File names are UTF-8 on disk; under Wine the accented one reads as code page 1252.
#include <cstdio>
#include <string>

#include "fixture/builder.h"
#include "fixture/sample.h"

using namespace fixture;

namespace {

Bytes Section(int slot, bool big)
{
    // Table and raw sections of odd lengths, so padding shows in the output.
    if (slot % 2 == 0) {
        Block b;
        b.name = "Sec" + std::to_string(slot);
        b.body = Bytes(static_cast<std::size_t>(13 + slot), static_cast<std::uint8_t>(slot));
        return BuildBlock(b, big);
    }
    return RawSection("Raw" + std::to_string(slot),
                      Bytes(static_cast<std::size_t>(7 + 3 * slot), static_cast<std::uint8_t>(slot + 0x40)));
}

// A model with a companion file located by its LHeader section, and sections on both sides of
// the 8 KiB page that the repack starts at slot 24.
void WriteModel(const std::string& path, bool big)
{
    Companion companion;
    companion.bigEndian = big;
    companion.texBlock = Bytes(40, 0x11);
    companion.vtxBlock = Bytes(96, 0x22);
    companion.idxBlock = Bytes(24, 0x33);
    CompanionLayout cl = BuildCompanion(companion);

    Tmc tmc;
    tmc.bigEndian = big;
    tmc.slotCount = 32;
    for (int slot : {0, 2, 3, 5, 23, 24, 25, 30})
        tmc.sections[slot] = Section(slot, big);
    tmc.sections[1] = LHeaderSection(cl, big);
    WriteFile(path, BuildTmc(tmc).bytes);
    std::string companionPath = path.substr(0, path.rfind('.')) + ".tmcl";
    WriteFile(companionPath, cl.bytes);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_fixtures <folder>\n");
        return 2;
    }
    const std::string out = std::string(argv[1]) + "/";
    WriteModel(out + "model.tmc", false);
    WriteModel(out + "models/big.tmc", true);
    WriteModel(out + "sub/dir/mod\xC3\xA9l.tmc", false); // "modél", e with acute accent
    WriteFile(out + "notatmc.tmc", Bytes(64, 0x5A));
    fixture::WriteSampleModel(out + "sample/"); // the bundled sample
    return 0;
}
