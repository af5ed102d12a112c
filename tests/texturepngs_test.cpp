// Textures as images for paint programs: tmcunpack's "png" word and convert --textures png write
// each texture as a PNG file, decoded as the GLB's images are, into the model's texture folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "fixture/builder.h"
#include "fixture/capture.h"
#include "fixture/sample.h"
#include "image/ddsdecode.h"
#include "image/pngencode.h"

using namespace fixture;
namespace fs = std::filesystem;

namespace {

// The PNG the GLB embeds for a DDS file.
Bytes PngOf(const Bytes& dds)
{
    image::Rgba8Image pixels;
    std::string error;
    EXPECT_TRUE(image::DecodeDds(dds.data(), dds.size(), pixels, error)) << error;
    return image::EncodePng(pixels);
}

} // namespace

TEST(TexturePngs, UnpackAndConvertWriteEachTextureAsPng)
{
    const std::string dir = ScratchDir("texturepngs");
    WriteSampleModel(dir);
    CommandResult r = RunTool({"tmcunpack", "sample.tmc", "0", "png"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    int textures = 0;
    for (const auto& e : fs::directory_iterator("dds/sample")) {
        if (e.path().extension() != ".dds")
            continue;
        ++textures;
        fs::path png = e.path();
        png.replace_extension(".png");
        EXPECT_EQ(ReadFile(png.string()), PngOf(ReadFile(e.path().string()))) << png;
    }
    EXPECT_GT(textures, 0);

    // A GLB alone: the PNG files are the only texture files.
    r = RunTool({"convert", "--textures", "png", "--out", "out", "sample.tmc"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    int pngs = 0;
    for (const auto& e : fs::directory_iterator("out/dds/sample")) {
        EXPECT_EQ(e.path().extension(), ".png");
        EXPECT_EQ(ReadFile(e.path().string()), ReadFile("dds/sample/" + e.path().filename().string()));
        ++pngs;
    }
    EXPECT_EQ(pngs, textures);

    EXPECT_EQ(RunTool({"tmcunpack", "sample.tmc", "0", "jpg"}).exitCode, 2);
    EXPECT_EQ(RunTool({"convert", "--textures", "tga", "sample.tmc"}).exitCode, 2);
}
