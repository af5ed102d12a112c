// The texture loop through Blender 3.4: an image of the GLB tmc2glb wrote is painted in Blender
// (its red inverted), packed and exported with the default options by glb2tmc_blender_edit.py;
// glb2tmc encodes it into the texture's format and tmc2glb of the result shows the new pixels.
// Skipped when blender is not installed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "fixture/dds.h"
#include "fixture/glbedit.h"
#include "image/ddsdecode.h"
#include "image/ddsencode.h"
#include "image/imagedecode.h"
#include "image/psnr.h"

using namespace fixture;

TEST(Glb2TmcBlender, APaintedImageComesBackIntoItsTexture)
{
    if (std::system("command -v blender > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "blender is not installed";
    const std::string dir = ScratchDir("glb2tmc-blender-paint");
    const std::string script = (std::filesystem::path(__FILE__).parent_path() / "glb2tmc_blender_edit.py").string();
    // Texture 0: a 32 x 32 DXT1 gradient with its full chain.
    image::Rgba8Image picture {32, 32, {}};
    for (std::uint32_t y = 0; y < 32; ++y)
        for (std::uint32_t x = 0; x < 32; ++x)
            picture.m_pixels.insert(picture.m_pixels.end(), {std::uint8_t(40 + 5 * x), std::uint8_t(30 + 6 * y), 128, 255});
    Dds blank {.width = 32, .height = 32, .format = DdsFourCc("DXT1"), .mipCount = 6};
    blank.data = Bytes(4096, 0);
    const Bytes header = BuildDds(blank);
    std::vector<std::uint8_t> dds;
    std::string error;
    ASSERT_TRUE(image::EncodeLikeDds(header.data(), header.size(), {picture}, {}, dds, error)) << error;
    CharacterDesc c = ImportCharacter({}, false, 2, false, true, true);
    c.textures[0] = dds;
    WriteCharacter(c, dir + "m.tmc");
    ASSERT_EQ(RunTmc2Glb(dir + "m.tmc", 2, true, true).exitCode, 0);
    const std::string command = "blender -b --factory-startup --python '" + script + "' -- '" + dir + "m.tmc.glb' '" + dir +
                                "blender.glb' paint > '" + dir + "blender.log' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << ReadFile(dir + "blender.log").size();

    const CommandResult imported = RunGlb2TmcTool({"glb2tmc", dir + "blender.glb", dir + "m.tmc", "2", dir + "out.tmc"});
    ASSERT_EQ(imported.exitCode, 0) << imported.output;
    EXPECT_NE(imported.output.find("Info: Texture 00 takes the glTF's image tex-00: DXT1, 32 x 32, 6 levels, PSNR "),
              std::string::npos)
        << imported.output;
    // The other textures Blender wrote again unchanged: not replaced.
    EXPECT_EQ(imported.output.find("Info: Texture 01"), std::string::npos) << imported.output;
    EXPECT_EQ(imported.output.find("Info: Texture 02"), std::string::npos) << imported.output;

    // What tmc2glb writes for the new model: the painted pixels, within DXT1's precision.
    ASSERT_EQ(RunTmc2Glb(dir + "out.tmc", 2, true, true).exitCode, 0);
    const Bytes png = Glb::Read(dir + "out.tmc.glb").ImageBytes("tex-00");
    image::Rgba8Image shown, decodedOriginal, painted;
    ASSERT_TRUE(image::DecodeImage(png.data(), png.size(), shown, error)) << error;
    ASSERT_TRUE(image::DecodeDds(dds.data(), dds.size(), decodedOriginal, error)) << error;
    painted = decodedOriginal;
    for (std::size_t i = 0; i < painted.m_pixels.size(); i += 4)
        painted.m_pixels[i] = static_cast<std::uint8_t>(255 - painted.m_pixels[i]);
    EXPECT_GE(image::Psnr(painted, shown, image::kChannelsRgb), 30.0);
    EXPECT_LT(image::Psnr(decodedOriginal, shown, image::kChannelsR), 20.0);
}
