// glb2tmc brings back the glTF's images: an unedited image keeps the texture's bytes, an edited
// one is encoded into the texture's own format (every format, with and without mips, alpha kept,
// a cube map's first face, a new size) and replaces the texture in the TMC or in the companion;
// tmc2glb of the written model shows the new pixels, also after the loop through an archive.
// Refusals write nothing.
#include <gtest/gtest.h>

#include <filesystem>

#include "fixture/databin.h"
#include "fixture/dds.h"
#include "fixture/glbedit.h"
#include "image/ddsdecode.h"
#include "image/ddsencode.h"
#include "image/ddsheader.h"
#include "image/imagedecode.h"
#include "image/pngencode.h"
#include "image/psnr.h"

using namespace fixture;

namespace {

// The alpha patterns a picture can have: 255 everywhere, squares of 4 x 4 pixels that are either 0
// or 255, or a diagonal ramp from 0 to 255. The tests pick the one the texture's format can store.
enum class Alpha { kOpaque, kCutOut, kGradient };

// A picture of gradients and a pattern that changes with `seed`; grey when asked.
image::Rgba8Image Picture(std::uint32_t w, std::uint32_t h, int seed, Alpha alpha, bool grey = false)
{
    // The pixel vector starts empty and grows by four bytes a pixel, rows outermost, so it ends up
    // row by row with exactly w * h * 4 bytes.
    image::Rgba8Image im {w, h, {}};
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            // The ramps stay below 160, so the seeds used here (0 to 9) never wrap a byte: at
            // width 16 and seed 9 the last column has red 150 + 90 = 240. A much larger seed would
            // wrap and put a hard edge into the gradient, which lossy formats encode worse.
            const auto r = static_cast<std::uint8_t>(x * 160 / w + 10 * seed);
            const auto g = static_cast<std::uint8_t>(y * 160 / h + 7 * seed);
            const auto b = static_cast<std::uint8_t>((x + y) * 120 / (w + h) + 40 + 5 * seed);
            // The cut-out squares line up with the 4 x 4 blocks of the DXT formats, so on the top
            // level a block is wholly opaque or wholly transparent. An odd seed swaps the squares
            // of an even one. The ramp divides by w + h - 2 so that the last pixel reaches 255: at
            // 32 x 32, 62 * 255 / 62.
            const std::uint8_t a = alpha == Alpha::kOpaque ? 255
                                   : alpha == Alpha::kCutOut ? ((x / 4 + y / 4 + seed) % 2 ? 255 : 0)
                                                             : static_cast<std::uint8_t>((x + y) * 255 / (w + h - 2));
            const std::uint8_t v = static_cast<std::uint8_t>((r + g) / 2);
            // Cut-out pixels are transparent black, as DXT1's 1-bit alpha stores them.
            const std::uint8_t keep = alpha == Alpha::kCutOut && a == 0 ? 0 : 1;
            // With grey set, all three colours get the same value, so a luminance format that
            // stores one of them loses nothing by it.
            im.m_pixels.insert(im.m_pixels.end(), {std::uint8_t(keep * (grey ? v : r)), std::uint8_t(keep * (grey ? v : g)),
                                                   std::uint8_t(keep * (grey ? v : b)), a});
        }
    return im;
}

// A DDS file of the format with these faces encoded (the library's encoder gives the original).
Bytes EncodedDds(const DdsPixelFormat& format, std::uint32_t mips, std::uint32_t caps2, const std::vector<image::Rgba8Image>& faces)
{
    // Only a template: it gives the encoder the format, size, mip count and face flags, and its
    // zeroed pixels are replaced. The data size is an upper bound: 4 bytes a pixel, six faces, and
    // twice the top level, which a full mip chain stays under.
    Dds blank {.width = faces[0].m_width, .height = faces[0].m_height, .format = format, .mipCount = mips, .caps2 = caps2};
    blank.data = Bytes(std::size_t(faces[0].m_width) * faces[0].m_height * 4 * 6 * 2, 0);
    const Bytes header = BuildDds(blank);
    std::vector<std::uint8_t> out;
    std::string error;
    // Throws because gtest's ASSERT macros need a function that returns void, and a fixture that
    // was not built must not be tested.
    if (!image::EncodeLikeDds(header.data(), header.size(), faces, {}, out, error))
        throw std::runtime_error("fixture DDS: " + error);
    return out;
}

// Decodes the top level for comparison with a picture. A failure is recorded with EXPECT, since
// ASSERT cannot be used where a value is returned; the caller then goes on with whatever the image
// holds.
image::Rgba8Image Decoded(const Bytes& dds)
{
    image::Rgba8Image im;
    std::string error;
    EXPECT_TRUE(image::DecodeDds(dds.data(), dds.size(), im, error)) << error;
    return im;
}

image::DdsHeader HeaderOf(const Bytes& dds)
{
    image::DdsHeader header;
    std::string error;
    EXPECT_TRUE(image::ReadDdsHeader(dds.data(), dds.size(), header, error)) << error;
    return header;
}

// The character of the glb2tmc tests with `first` as texture 0 (material 0's diffuse texture),
// written at dir + "m.tmc".
// Textures in slot 1, so that the sections after them move when they change size.
std::string WriteTextured(const std::string& dir, const Bytes& first, int gameType, bool inCompanion, bool sharedDiffuse = false,
                          bool buffersInCompanion = true)
{
    // Little-endian, triangle lists and a skeleton in each case; the callers vary only the game
    // type and whether textures and buffers lie in the companion or in the TMC.
    CharacterDesc c = ImportCharacter({}, false, gameType, false, buffersInCompanion, true);
    c.slotMoves = GamesSlotMoves();
    c.textures[0] = first;
    c.texturesInCompanion = inCompanion;
    // Points the second subset at texture 0 as well, so that two materials share one diffuse
    // texture.
    if (sharedDiffuse)
        c.objects[0].subsets[1].texRefs = {{0, 0, 0}};
    const std::string tmc = dir + "m.tmc";
    WriteCharacter(c, tmc);
    return tmc;
}

// Runs tmc2glb with flipV and lists on and leaves the result at tmc + ".glb", where the tests read
// it. A failure is recorded here, so callers need not look at the exit code.
CommandResult Export(const std::string& tmc, int gameType)
{
    CommandResult r = RunTmc2Glb(tmc, gameType, true, true);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r;
}

// Gives glb2tmc no switches, so it has to find flipV and lists from the glTF. The exit code is
// left to the caller because some tests expect a refusal.
CommandResult Import(const std::string& glb, const std::string& tmc, int gameType, const std::string& out)
{
    return RunGlb2TmcTool({"glb2tmc", glb, tmc, std::to_string(gameType), out});
}

// The model's texture files as tmcunpack writes them (dds/<stem>/NN.dds beside it).
Bytes TextureOf(const std::string& tmc, int gameType, int index)
{
    // Unpacks the whole model again on each call. The output folder is named after the model's
    // stem, so m.tmc and out.tmc in one directory do not overwrite each other's textures.
    const CommandResult r = RunTool({"tmcunpack", tmc, std::to_string(gameType)});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const std::filesystem::path p(tmc);
    char name[16];
    std::snprintf(name, sizeof name, "%02d.dds", index);
    return ReadFile((p.parent_path() / "dds" / p.stem() / name).string());
}

image::Rgba8Image DecodedPng(const Bytes& png)
{
    image::Rgba8Image im;
    std::string error;
    EXPECT_TRUE(image::DecodeImage(png.data(), png.size(), im, error)) << error;
    return im;
}

// One texture format to take through the edit loop. minPsnr is the lowest accepted quality in dB,
// measured over the channels the format stores; the defaults describe a coloured texture kept in
// the TMC of a game type 2 model.
struct FormatCase {
    const char* name;
    DdsPixelFormat format;
    std::uint32_t mips;
    Alpha alpha;
    double minPsnr;
    bool grey = false;
    int gameType = 2;
    bool inCompanion = false;
};

std::vector<FormatCase> FormatCases()
{
    const DdsPixelFormat rgba = DdsMasks(kDdpfRgb | kDdpfAlphaPixels, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u);
    // The same four-character code as plain DXT1, told apart only by the alpha flag. The test
    // compares the header flags before and after, so losing this flag on the way would show.
    DdsPixelFormat dxt1a = DdsFourCc("DXT1");
    dxt1a.flags |= kDdpfAlphaPixels;
    // The 32 x 32 pictures have either one level or six, the full chain 32, 16, 8, 4, 2, 1. The
    // bounds follow the precision of the format: about 30 for lossy blocks, 38 for 5 and 6 bit
    // channels, 60 where 8 bits a channel are kept.
    return {
        {"dxt1", DdsFourCc("DXT1"), 1, Alpha::kOpaque, 30},
        {"dxt1_mips", DdsFourCc("DXT1"), 6, Alpha::kOpaque, 30},
        {"dxt1_alpha", dxt1a, 6, Alpha::kCutOut, 28},
        {"dxt3", DdsFourCc("DXT3"), 1, Alpha::kGradient, 28},
        {"dxt5", DdsFourCc("DXT5"), 1, Alpha::kGradient, 30},
        {"dxt5_mips", DdsFourCc("DXT5"), 6, Alpha::kGradient, 30},
        {"ati1", DdsFourCc("ATI1"), 6, Alpha::kOpaque, 35},
        {"ati2", DdsFourCc("ATI2"), 1, Alpha::kOpaque, 33},
        {"ati2_mips", DdsFourCc("ATI2"), 6, Alpha::kOpaque, 33},
        {"bc5s", DdsFourCc("BC5S"), 6, Alpha::kOpaque, 30},
        {"rgba8", rgba, 1, Alpha::kGradient, 60},
        {"rgba8_mips", rgba, 6, Alpha::kGradient, 60},
        {"rgb8", DdsMasks(kDdpfRgb, 24, 0xFF0000, 0xFF00, 0xFF), 6, Alpha::kOpaque, 60},
        {"rgb565", DdsMasks(kDdpfRgb, 16, 0xF800, 0x07E0, 0x001F), 1, Alpha::kOpaque, 38},
        {"l8", DdsMasks(kDdpfLuminance, 8, 0xFF, 0, 0), 6, Alpha::kOpaque, 50, true},
        {"a8l8", DdsMasks(kDdpfLuminance | kDdpfAlphaPixels, 16, 0xFF, 0, 0, 0xFF00), 1, Alpha::kGradient, 50, true},
        {"dxt5_companion", DdsFourCc("DXT5"), 6, Alpha::kGradient, 30, false, 3, true},
        {"dxt1_companion", DdsFourCc("DXT1"), 1, Alpha::kOpaque, 30, false, 3, true},
    };
}

// gtest finds this by argument-dependent lookup and prints the case's name; without it a failing
// case would be shown as raw bytes.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class Glb2TmcTextureFormats : public testing::TestWithParam<FormatCase> {};

// Takes one format through the whole loop: encode, export, import unedited, import with texture 0
// repainted, then unpack and export the result. The unedited pass comes first to show that a later
// difference comes from the edit and not from the loop.
TEST_P(Glb2TmcTextureFormats, AnEditedImageIsEncodedInTheTexturesFormat)
{
    const FormatCase& c = GetParam();
    const std::string dir = ScratchDir("glb2tmc-tex");
    // Seed 0 is the original and seed 1 the edit below, so red, green and blue shift by 10, 7 and
    // 5, and with cut-out alpha each pixel's alpha flips too.
    const Bytes original = EncodedDds(c.format, c.mips, 0, {Picture(32, 32, 0, c.alpha, c.grey)});
    const std::string tmc = WriteTextured(dir, original, c.gameType, c.inCompanion);
    const std::string companion = TmcModel::CompanionPathOf(tmc, c.gameType);
    Export(tmc, c.gameType);

    // Unedited: the model comes back byte for byte.
    CommandResult same = Import(tmc + ".glb", tmc, c.gameType, dir + "same.tmc");
    ASSERT_EQ(same.exitCode, 0) << same.output;
    // Any mention of a texture would mean that an image was taken though its pixels did not
    // change.
    EXPECT_EQ(same.output.find("Texture"), std::string::npos) << same.output;
    EXPECT_EQ(ReadFile(dir + "same.tmc"), ReadFile(tmc));
    EXPECT_EQ(ReadFile(TmcModel::CompanionPathOf(dir + "same.tmc", c.gameType)), ReadFile(companion));

    // Edited: texture 0 takes the new pixels in its own format; the other textures stay.
    const image::Rgba8Image edited = Picture(32, 32, 1, c.alpha, c.grey);
    Glb glb = Glb::Read(tmc + ".glb");
    glb.SetImageBytes("tex-00", image::EncodePng(edited));
    glb.Write(dir + "edited.glb");
    const std::string out = dir + "out.tmc";
    CommandResult r = Import(dir + "edited.glb", tmc, c.gameType, out);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const image::DdsHeader was = HeaderOf(original);
    // The expected line stops before the PSNR figure, as that depends on the encoder; quality is
    // checked from the pixels further down.
    const std::string line = "Info: Texture 00 takes the glTF's image tex-00: " + was.m_formatName + ", 32 x 32, " +
                             std::to_string(c.mips) + " levels, PSNR ";
    EXPECT_NE(r.output.find(line), std::string::npos) << r.output;

    const Bytes dds = TextureOf(out, c.gameType, 0);
    const image::DdsHeader now = HeaderOf(dds);
    EXPECT_EQ(now.m_formatName, was.m_formatName);
    EXPECT_EQ(now.m_mipCount, c.mips);
    EXPECT_EQ(now.m_flags, was.m_flags);
    // Same format, size and mip count must give the same number of bytes; together with the flags
    // this shows that only the contents were replaced.
    EXPECT_EQ(dds.size(), original.size());
    image::DdsHeader h;
    image::DdsFormat format;
    std::string error;
    // The format is needed to know which channels to compare: ATI1, for one, stores a single
    // channel, and counting the lost ones would sink the PSNR whatever the encoder did.
    ASSERT_TRUE(image::DdsFormatOf(dds.data(), dds.size(), h, format, error)) << error;
    const image::Rgba8Image top = Decoded(dds);
    EXPECT_GE(image::Psnr(edited, top, image::EncodedChannels(format)), c.minPsnr);
    // One-bit alpha has no room for approximation, so it must match at each pixel, while the
    // colours are only held to minPsnr. The index starts at 3 and steps by 4 to visit the alpha
    // bytes.
    if (c.alpha == Alpha::kCutOut)
        for (std::size_t i = 3; i < top.m_pixels.size(); i += 4)
            ASSERT_EQ(top.m_pixels[i], edited.m_pixels[i]) << "alpha of pixel " << i / 4;
    // A further bound for the block formats with an alpha ramp, on top of their own minPsnr. The
    // uncompressed ones are already held to 50 or 60 above.
    if (c.alpha == Alpha::kGradient && format.m_layout.m_blocks)
        EXPECT_GE(image::Psnr(edited, top, 8), 30.0);
    EXPECT_EQ(TextureOf(out, c.gameType, 1), TextureOf(tmc, c.gameType, 1));

    // tmc2glb of the written model shows the new pixels.
    Export(out, c.gameType);
    const image::Rgba8Image shown = DecodedPng(Glb::Read(out + ".glb").ImageBytes("tex-00"));
    // Exact equality works even for lossy formats: both sides are decoded from the same DDS bytes,
    // and PNG adds no loss.
    EXPECT_EQ(shown.m_pixels, top.m_pixels);
}

// The case names are used as they are, so they must stay unique and made of letters, digits and
// underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Formats, Glb2TmcTextureFormats, testing::ValuesIn(FormatCases()),
                         [](const testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

TEST(Glb2TmcTextures, ACubeMapTakesTheImageAsItsFirstFace)
{
    const std::string dir = ScratchDir("glb2tmc-cube");
    std::vector<image::Rgba8Image> faces;
    // Seeds 2 to 7 make the faces differ from each other and from the edit, which uses 9, so a
    // picture written into the wrong face cannot pass unnoticed.
    for (int f = 0; f < 6; ++f)
        faces.push_back(Picture(16, 16, 2 + f, Alpha::kOpaque));
    const Bytes original = EncodedDds(DdsFourCc("DXT1"), 3, 0xFE00, faces);
    const std::string tmc = WriteTextured(dir, original, 2, false);
    Export(tmc, 2);
    Glb glb = Glb::Read(tmc + ".glb");
    const image::Rgba8Image edited = Picture(16, 16, 9, Alpha::kOpaque);
    glb.SetImageBytes("tex-00", image::EncodePng(edited));
    glb.Write(dir + "edited.glb");
    CommandResult r = Import(dir + "edited.glb", tmc, 2, dir + "out.tmc");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const Bytes dds = TextureOf(dir + "out.tmc", 2, 0);
    ASSERT_EQ(dds.size(), original.size());
    const image::DdsHeader header = HeaderOf(dds);
    EXPECT_EQ(header.m_faceCount, 6u);
    EXPECT_EQ(header.m_mipCount, 3u);
    // Face 0's levels (128 + 8 * (16 + 4 + 1) bytes) are new, the other faces as they were.
    const std::size_t faceEnd = 128 + 8 * 21;
    // This only proves that something in face 0 changed; the PSNR check below proves that it is
    // the edited picture.
    EXPECT_NE(Bytes(dds.begin(), dds.begin() + faceEnd), Bytes(original.begin(), original.begin() + faceEnd));
    EXPECT_EQ(Bytes(dds.begin() + faceEnd, dds.end()), Bytes(original.begin() + faceEnd, original.end()));
    EXPECT_GE(image::Psnr(edited, Decoded(dds), image::kChannelsRgb), 30.0);

    // A new size for a cube map is refused, and nothing is written.
    glb.SetImageBytes("tex-00", image::EncodePng(Picture(32, 32, 9, Alpha::kOpaque)));
    glb.Write(dir + "resized.glb");
    r = Import(dir + "resized.glb", tmc, 2, dir + "refused.tmc");
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("ERROR!! Texture 00 cannot take the glTF's image tex-00: size 32 x 32"), std::string::npos) << r.output;
    EXPECT_FALSE(std::filesystem::exists(dir + "refused.tmc"));
}

TEST(Glb2TmcTextures, ANewSizeKeepsTheMipCountUpToItsChainOrIsRefused)
{
    struct Row {
        std::uint32_t side;
        bool taken;
        std::uint32_t levels;
    };
    // The original: 16 x 16, 5 levels (its full chain).
    const Row rows[] = {{32, true, 5}, {8, true, 4}, {64, true, 5}, {24, false, 0}, {18, false, 0}};
    const Bytes original = EncodedDds(DdsFourCc("DXT5"), 5, 0, {Picture(16, 16, 0, Alpha::kGradient)});
    // In the companion's texture block, and in the TMC with the vertex buffers after it.
    for (const int gameType : {3, 2})
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "game type " << gameType << ", side " << row.side);
        const std::string dir = ScratchDir("glb2tmc-resize");
        // Game type 3 puts textures and buffers into the companion, game type 2 both into the TMC.
        // In the second case a texture that grows or shrinks moves the vertex buffers behind it.
        const std::string tmc = WriteTextured(dir, original, gameType, gameType == 3, false, gameType == 3);
        Export(tmc, gameType);
        const image::Rgba8Image edited = Picture(row.side, row.side, 3, Alpha::kGradient);
        Glb glb = Glb::Read(tmc + ".glb");
        glb.SetImageBytes("tex-00", image::EncodePng(edited));
        glb.Write(dir + "edited.glb");
        const std::string out = dir + "out" + std::to_string(row.side) + ".tmc";
        CommandResult r = Import(dir + "edited.glb", tmc, gameType, out);
        if (!row.taken) {
            EXPECT_EQ(r.exitCode, 1) << r.output;
            const std::string size = std::to_string(row.side) + " x " + std::to_string(row.side);
            EXPECT_NE(r.output.find("ERROR!! Texture 00 cannot take the glTF's image tex-00: size " + size), std::string::npos)
                << r.output;
            EXPECT_FALSE(std::filesystem::exists(out));
            // A refusal must leave neither half of the pair behind, as a companion without its TMC
            // would be a partial write.
            EXPECT_FALSE(std::filesystem::exists(TmcModel::CompanionPathOf(out, gameType)));
            continue;
        }
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const Bytes dds = TextureOf(out, gameType, 0);
        const image::DdsHeader header = HeaderOf(dds);
        EXPECT_EQ(header.m_width, row.side);
        EXPECT_EQ(header.m_mipCount, row.levels);
        EXPECT_GE(image::Psnr(edited, Decoded(dds), image::kChannelsRgba), 25.0);
        // A texture stored after the resized one must be found at its new place with its old
        // bytes.
        EXPECT_EQ(TextureOf(out, gameType, 2), TextureOf(tmc, gameType, 2));
        // The meshes still read: tmc2glb of the model shows the new texture.
        Export(out, gameType);
        const Glb before = Glb::Read(tmc + ".glb"), after = Glb::Read(out + ".glb");
        EXPECT_EQ(DecodedPng(after.ImageBytes("tex-00")).m_pixels, Decoded(dds).m_pixels);
        // The floats are compared exactly: geometry was not edited, so any difference means that
        // an offset was not moved along with the data.
        for (const char* mesh : {"body_00_00", "body_00_01", "prop_01_00"})
            for (const char* attribute : {"POSITION", "NORMAL", "TEXCOORD_0"})
                EXPECT_EQ(after.Floats(after.AccessorOf(mesh, attribute)), before.Floats(before.AccessorOf(mesh, attribute)))
                    << mesh << " " << attribute;
    }
}

TEST(Glb2TmcTextures, ATextureSharedByTwoMaterialsMustBeChangedAlike)
{
    const std::string dir = ScratchDir("glb2tmc-shared");
    const Bytes original = EncodedDds(DdsFourCc("DXT1"), 1, 0, {Picture(16, 16, 0, Alpha::kOpaque)});
    const std::string tmc = WriteTextured(dir, original, 2, false, true);
    Export(tmc, 2);
    const Glb glb = Glb::Read(tmc + ".glb");
    ASSERT_GE(glb.json["materials"].size(), 2u);
    const std::string first = glb.json["materials"][0]["name"], second = glb.json["materials"][1]["name"];
    // Guards the set-up: if the materials did not share a texture to begin with, the rest of the
    // test would prove nothing about sharing.
    ASSERT_EQ(glb.json["materials"][1]["pbrMetallicRoughness"]["baseColorTexture"]["index"],
              glb.json["materials"][0]["pbrMetallicRoughness"]["baseColorTexture"]["index"]);

    // The second material shows its own copy of the image: alike is taken, different refused.
    for (bool alike : {true, false}) {
        SCOPED_TRACE(alike);
        // Each round edits its own copy, so the texture added in the first round is not there in
        // the second.
        Glb edited = glb;
        const image::Rgba8Image a = Picture(16, 16, 5, Alpha::kOpaque), b = Picture(16, 16, 6, Alpha::kOpaque);
        edited.SetImageBytes("tex-00", image::EncodePng(a));
        // The right side of an assignment is evaluated first, so the new image and texture are in
        // the JSON before the material's index is looked up and set to the returned one.
        edited.json["materials"][1]["pbrMetallicRoughness"]["baseColorTexture"]["index"] =
            edited.AddImageTexture(image::EncodePng(alike ? a : b), "copy");
        edited.Write(dir + "edited.glb");
        const std::string out = dir + (alike ? "alike.tmc" : "different.tmc");
        CommandResult r = Import(dir + "edited.glb", tmc, 2, out);
        if (alike) {
            ASSERT_EQ(r.exitCode, 0) << r.output;
            EXPECT_GE(image::Psnr(a, Decoded(TextureOf(out, 2, 0)), image::kChannelsRgb), 30.0);
        } else {
            EXPECT_EQ(r.exitCode, 1) << r.output;
            // The message names both materials in the order of the glTF, so the user can find the
            // two that disagree.
            EXPECT_NE(r.output.find("ERROR!! Texture 00 is changed differently by the materials " + first + " and " + second),
                      std::string::npos)
                << r.output;
            EXPECT_FALSE(std::filesystem::exists(out));
        }
    }
}

TEST(Glb2TmcTextures, AFormatThatCannotBeEncodedIsSaidAndKept)
{
    const std::string dir = ScratchDir("glb2tmc-bc7");
    Dds bc7 {.width = 8, .height = 8};
    bc7.dxgiFormat = 98;
    // 8 x 8 pixels are four blocks of 16 bytes. A BC7 block's mode is the position of its lowest
    // set bit, so 0x40 in the first byte, bit 6, selects mode 6.
    bc7.data = Bytes(4 * 16, 0);
    for (std::size_t b = 0; b < 4; ++b)
        bc7.data[16 * b] = 0x40; // mode 6, black
    const Bytes original = BuildDds(bc7);
    const std::string tmc = WriteTextured(dir, original, 2, false);
    Export(tmc, 2);
    Glb glb = Glb::Read(tmc + ".glb");
    // The texture must have been decoded and exported, otherwise there would be no image to edit
    // and the message below could not come from the edit.
    ASSERT_FALSE(glb.ImageBytes("tex-00").empty());
    glb.SetImageBytes("tex-00", image::EncodePng(Picture(8, 8, 4, Alpha::kOpaque)));
    glb.Write(dir + "edited.glb");
    CommandResult r = Import(dir + "edited.glb", tmc, 2, dir + "out.tmc");
    // Not an error: the import succeeds, says what it left out, and with no other edit writes the
    // model unchanged.
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("Info: Texture 00 is BC7, which cannot be encoded; the model keeps it as it was (the glTF's "
                            "image tex-00 is not taken).\n"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(ReadFile(dir + "out.tmc"), ReadFile(tmc));
}

} // namespace

namespace {

// The whole loop through an archive: unpacked, converted, an image changed, brought back and
// imported into the archive's entries; unpacked again, the model shows the new texture.
TEST(Glb2TmcTextures, TheLoopThroughAnArchive)
{
    const std::string dir = ScratchDir("glb2tmc-archive");
    const Bytes original = EncodedDds(DdsFourCc("DXT5"), 5, 0, {Picture(16, 16, 0, Alpha::kGradient)});
    const std::string tmc = WriteTextured(dir, original, 3, true);
    Databin archive;
    // The model is entry 1 and its companion entry 2, the numbers given to ngpcImport below. The
    // fillers on both sides give the archive neighbours that have to move when an entry changes
    // size.
    archive.entries = {{Filler(300, 7)}, {ReadFile(tmc)}, {ReadFile(TmcModel::CompanionPathOf(tmc, 3))}, {Filler(200, 8)}};
    WriteDatabin("a.bin", BuildDatabin(archive));
    CommandResult r = RunTool({"ngpcUnpack", "a.bin"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::string model;
    // The unpacker chooses the file names, so the model is found by its extension; the string
    // stays empty if there is none, which the assertion below catches.
    for (const auto& entry : std::filesystem::directory_iterator("_outData"))
        if (entry.path().extension() == ".TMC")
            model = entry.path().string();
    ASSERT_FALSE(model.empty()) << r.output;
    Export(model, 3);
    Glb glb = Glb::Read(model + ".glb");
    // Twice the original's side, so the companion that holds the textures grows and the archive
    // has to take a larger entry.
    const image::Rgba8Image edited = Picture(32, 32, 4, Alpha::kGradient);
    glb.SetImageBytes("tex-00", image::EncodePng(edited));
    glb.Write("edited.glb");
    r = Import("edited.glb", model, 3, "new.tmc");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // Both files go back: the pixels are in the companion and the TMC belongs to it, so importing
    // only one would leave a pair that does not match.
    ASSERT_EQ(RunTool({"ngpcImport", "new.tmc", "a.bin", "1"}).exitCode, 0);
    ASSERT_EQ(RunTool({"ngpcImport", TmcModel::CompanionPathOf("new.tmc", 3), "a.bin", "2"}).exitCode, 0);

    // Removing the first unpacking makes sure that what is read next comes from the changed
    // archive and not from files left over. The model path found earlier is used again, as the
    // entry unpacks under the same name.
    std::filesystem::remove_all("_outData");
    ASSERT_EQ(RunTool({"ngpcUnpack", "a.bin"}).exitCode, 0);
    const Bytes dds = TextureOf(model, 3, 0);
    EXPECT_EQ(HeaderOf(dds).m_width, 32u);
    EXPECT_GE(image::Psnr(edited, Decoded(dds), image::kChannelsRgba), 28.0);
    EXPECT_EQ(TextureOf(model, 3, 1), TextureOf(tmc, 3, 1));
}

} // namespace

namespace {

// A .gltf whose buffer and changed image lie beside it as files: the image comes back the same way.
TEST(Glb2TmcTextures, AnImageBesideTheGltfFileComesBack)
{
    const std::string dir = ScratchDir("glb2tmc-gltf-image");
    const Bytes original = EncodedDds(DdsFourCc("DXT1"), 3, 0, {Picture(16, 16, 0, Alpha::kOpaque)});
    const std::string tmc = WriteTextured(dir, original, 2, false);
    Export(tmc, 2);
    const Glb glb = Glb::Read(tmc + ".glb");
    nlohmann::json doc = glb.json;
    // The GLB's binary chunk becomes an ordinary buffer with a uri, because a .gltf file has no
    // chunk to refer to. The other images go on reading their bytes from it through their buffer
    // views.
    doc["buffers"] = nlohmann::json::array({{{"byteLength", glb.bin.size()}, {"uri", "m.bin"}}});
    const image::Rgba8Image edited = Picture(16, 16, 6, Alpha::kOpaque);
    for (nlohmann::json& image : doc["images"])
        if (image["name"] == "tex-00") {
            // In glTF an image has either a bufferView or a uri, never both, so the old reference
            // has to go before the uri is set.
            image.erase("bufferView");
            image.erase("mimeType");
            image["uri"] = "painted.png";
        }
    std::filesystem::create_directories(dir + "sub");
    WriteFile(dir + "sub/m.bin", glb.bin);
    WriteFile(dir + "sub/painted.png", image::EncodePng(edited));
    // This copy really exists, so the refusal of ../painted.png below is about where the file lies
    // and not about a missing file.
    WriteFile(dir + "painted.png", image::EncodePng(edited)); // outside the glTF's folder
    const std::string text = doc.dump();
    WriteFile(dir + "sub/m.gltf", Bytes(text.begin(), text.end()));
    CommandResult r = Import(dir + "sub/m.gltf", tmc, 2, dir + "out.tmc");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("Info: Texture 00 takes the glTF's image tex-00: DXT1, 16 x 16, 3 levels"), std::string::npos)
        << r.output;
    EXPECT_GE(image::Psnr(edited, Decoded(TextureOf(dir + "out.tmc", 2, 0)), image::kChannelsRgb), 30.0);

    // An image file outside the glTF's folder, or missing, is refused and nothing is written.
    for (const char* uri : {"../painted.png", "missing.png"}) {
        // The document already names an image file, so only the uri changes; the rest stays as in
        // the import that succeeded.
        for (nlohmann::json& image : doc["images"])
            if (image["name"] == "tex-00")
                image["uri"] = uri;
        const std::string moved = doc.dump();
        WriteFile(dir + "sub/m.gltf", Bytes(moved.begin(), moved.end()));
        r = Import(dir + "sub/m.gltf", tmc, 2, dir + "refused.tmc");
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_NE(r.output.find("ERROR!! Texture 00: the glTF's image tex-00 (of material "), std::string::npos) << r.output;
        EXPECT_FALSE(std::filesystem::exists(dir + "refused.tmc"));
    }
}

} // namespace

namespace {

// The normal map comes back through the material's normalTexture, renormalised in its levels.
TEST(Glb2TmcTextures, ANormalMapComesBackThroughTheNormalTexture)
{
    const std::string dir = ScratchDir("glb2tmc-normal");
    CharacterDesc c = ImportCharacter({}, false, 2, false, true, true);
    c.slotMoves = GamesSlotMoves();
    image::Rgba8Image flat {16, 16, std::vector<std::uint8_t>(16 * 16 * 4, 0)};
    // Red and green at 128 are the middle of their range, a normal with no tilt. Blue stays 0, as
    // ATI2 stores only two channels.
    for (std::size_t i = 0; i < flat.m_pixels.size(); i += 4)
        flat.m_pixels[i] = flat.m_pixels[i + 1] = 128, flat.m_pixels[i + 3] = 255;
    c.textures[1] = EncodedDds(DdsFourCc("ATI2"), 5, 0, {flat});
    const std::string tmc = dir + "m.tmc";
    WriteCharacter(c, tmc);
    Export(tmc, 2);
    Glb glb = Glb::Read(tmc + ".glb");
    // Follows material, texture and image in turn to make sure that the normal map is tex-01;
    // editing an image the normalTexture does not use would test another path.
    const int normal = glb.json["materials"][0]["normalTexture"]["index"];
    const std::string name = glb.json["images"][glb.json["textures"][normal]["source"].get<int>()]["name"];
    ASSERT_EQ(name, "tex-01");
    image::Rgba8Image bumps = flat;
    for (std::uint32_t y = 0; y < 16; ++y)
        for (std::uint32_t x = 0; x < 16; ++x)
            bumps.m_pixels[4 * (y * 16 + x)] = static_cast<std::uint8_t>(64 + 8 * x);
    glb.SetImageBytes("tex-01", image::EncodePng(bumps));
    glb.Write(dir + "edited.glb");
    CommandResult r = Import(dir + "edited.glb", tmc, 2, dir + "out.tmc");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("Info: Texture 01 takes the glTF's image tex-01: ATI2, 16 x 16, 5 levels, PSNR "), std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("Info: Texture 00"), std::string::npos) << r.output;
    // Compared over red and green only, the two channels ATI2 keeps.
    EXPECT_GE(image::Psnr(bumps, Decoded(TextureOf(dir + "out.tmc", 2, 1)), image::kChannelsRg), 35.0);
}

} // namespace
