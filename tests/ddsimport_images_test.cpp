// ngpcImportDDS with PNG files: each is encoded into the format, mip count and size rules of the
// model's texture it replaces (read where the model keeps it, in the TMC or the companion),
// DDS files beside it are taken whole, and a PNG that cannot be taken writes nothing.
#include <gtest/gtest.h>

#include <filesystem>

#include "fixture/capture.h"
#include "fixture/dds.h"
#include "fixture/textures.h"
#include "image/ddsdecode.h"
#include "image/ddsheader.h"
#include "image/pngencode.h"
#include "image/psnr.h"
#include "tmc/tmcreader.h"

using namespace fixture;
namespace fs = std::filesystem;

namespace {

// A DDS of the format with `levels` levels of zero blocks.
Bytes Dds16(const char* code, std::uint32_t blockBytes, std::uint32_t levels)
{
    // The texture is 16 x 16 in each case; levels sets both the header's mip count and how much
    // block data follows.
    Dds dds {.width = 16, .height = 16, .format = DdsFourCc(code), .mipCount = levels};
    std::size_t blocks = 0;
    // Sides run 16, 8, 4, 2, 1 and are rounded up to whole 4 x 4 blocks, so five levels take 16 +
    // 4 + 1 + 1 + 1 = 23 blocks, or 184 bytes at 8 bytes per block.
    for (std::uint32_t l = 0, side = 16; l < levels; ++l, side = std::max(1u, side / 2))
        blocks += std::size_t((side + 3) / 4) * ((side + 3) / 4);
    dds.data = Bytes(blocks * blockBytes, 0);
    return BuildDds(dds);
}

// Red rises with x and green with y, while blue and alpha stay constant. For a side of 32 the last
// column has red 31 * 255 / 32 = 247.
image::Rgba8Image Picture(std::uint32_t side)
{
    image::Rgba8Image im {side, side, {}};
    for (std::uint32_t y = 0; y < side; ++y)
        for (std::uint32_t x = 0; x < side; ++x)
            im.m_pixels.insert(im.m_pixels.end(), {std::uint8_t(x * 255 / side), std::uint8_t(y * 255 / side), 90, 255});
    return im;
}

// A model of two textures, DXT1 with 5 levels and DXT5 with 1 (in the companion for game type 3).
void MakeModel(int gameType)
{
    // The flag beside each texture's bytes says whether it lives in the companion, which must
    // agree with the game type later given to the tool.
    Ttdm ttdm;
    ttdm.textures.push_back({Dds16("DXT1", 8, 5), gameType == 3});
    ttdm.textures.push_back({Dds16("DXT5", 16, 1), gameType == 3});
    TtdmLayout t = BuildTtdm(ttdm, false);
    WriteModel("m.tmc", {{0, RawSection("MdlGeo", Bytes(32, 0))}, {1, t.section}}, {t.texBlock, Bytes(96, 1), Bytes(40, 2)});
    CommandResult r = RunTool({"tmcunpack", "m.tmc", std::to_string(gameType)});
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_EQ(r.exitCode, 0) << r.output;
}

} // namespace

TEST(DdsImportImages, APngTakesTheFormatAndMipCountOfTheTextureItReplaces)
{
    for (int gameType : {0, 3}) {
        SCOPED_TRACE(gameType);
        ScratchDir("import-png");
        MakeModel(gameType);
        // The new picture is 32 x 32 although the old texture is 16 x 16, so the size has to come
        // from the PNG. A full chain for 32 would have 6 levels; getting 5 shows that the count
        // comes from the model.
        const image::Rgba8Image picture = Picture(32);
        // The upper-case extension checks that PNG files are recognised whatever the case.
        WriteFile("new/00.PNG", image::EncodePng(picture));
        const Bytes second = Dds16("DXT5", 16, 1);
        WriteFile("new/01.dds", second);
        CommandResult r = RunTool({"ngpcImportDDS", "new/", "m.tmc", "_unpack/", std::to_string(gameType)});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find("Encoded new/00.PNG as texture 00: DXT1, 32 x 32, 5 levels, PSNR "), std::string::npos) << r.output;

        TmcModel back;
        Diagnostics diagnostics;
        // Besides parsing the rebuilt model, this writes the dds/_repack files that the checks
        // below read.
        ASSERT_TRUE(ReadWritingTextures("_repack.tmc", gameType, diagnostics, back)) << TextOf(diagnostics);
        const Bytes dds = ReadFile("dds/_repack/00.dds");
        image::DdsHeader header;
        std::string error;
        ASSERT_TRUE(image::ReadDdsHeader(dds.data(), dds.size(), header, error)) << error;
        EXPECT_EQ(header.m_formatName, "DXT1");
        EXPECT_EQ(header.m_width, 32u);
        EXPECT_EQ(header.m_mipCount, 5u);
        image::Rgba8Image decoded;
        ASSERT_TRUE(image::DecodeDds(dds.data(), dds.size(), decoded, error)) << error;
        // DXT1 is lossy, so the pixels are compared by a PSNR floor instead of for equality.
        EXPECT_GE(image::Psnr(picture, decoded, image::kChannelsRgb), 32); // steep gradients in R and G
        Bytes secondBack = ReadFile("dds/_repack/01.dds");
        // Cuts off anything after the original length, so padding added in storage would not count
        // as a difference.
        secondBack.resize(second.size());
        EXPECT_EQ(secondBack, second);
    }
}

TEST(DdsImportImages, APngThatCannotBeTakenWritesNothing)
{
    ScratchDir("import-png-fail");
    MakeModel(0);
    const Bytes original01 = ReadFile("_unpack/01.dat");
    // 30 is not a multiple of 4, the side of a DXT block.
    WriteFile("odd/00.png", image::EncodePng(Picture(30)));
    const Bytes png16 = image::EncodePng(Picture(16));
    // A PNG ends with a 12-byte IEND chunk, so dropping 30 bytes removes it and part of what comes
    // before.
    WriteFile("cut/00.png", Bytes(png16.begin(), png16.end() - 30));
    // Two usable DDS files stand before the PNG that has no counterpart among textures 00 and 01.
    // One bad file must stop the whole import, not just its own texture.
    WriteFile("many/00.dds", Dds16("DXT1", 8, 5));
    WriteFile("many/01.dds", Dds16("DXT5", 16, 1));
    WriteFile("many/02.png", png16);
    struct Case {
        const char* folder;
        const char* message;
    } cases[] = {
        {"odd/", "ERROR!! Can't encode odd/00.png as texture 00: size 30 x 30: each side must be a multiple of 4\n"},
        {"cut/", "ERROR!! Can't encode cut/00.png as texture 00: truncated PNG file\n"},
        {"many/", "ERROR!! The model has no texture 02 to take the format of many/02.png from!\n"},
    };
    // The cases share one unpacked model, which works only because a refused import leaves it
    // unchanged.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        CommandResult r = RunTool({"ngpcImportDDS", c.folder, "m.tmc", "_unpack/", "0"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_EQ(ReadFile("_unpack/01.dat"), original01);
        EXPECT_FALSE(fs::exists("_unpack/01.dat.old"));
        EXPECT_FALSE(fs::exists("_repack.tmc"));
    }
}
