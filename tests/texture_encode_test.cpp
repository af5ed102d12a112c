// Texture encoding: every format encoded from a real texture (one Blender ships; a generated one
// when Blender is not installed) and decoded again within a PSNR bound, never below stb_dxt's;
// the layout of mip levels and cube faces in a DDS made like an original; BC1's 1-bit alpha and
// BC3's alpha kept; mip levels averaged in linear light; sizes and formats that are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "fixture/builder.h"
#include "fixture/dds.h"
#include "image/bcencode.h"
#include "image/ddsdecode.h"
#include "image/ddsencode.h"
#include "image/imagedecode.h"
#include "image/psnr.h"

using namespace fixture;

namespace {

// The file may be absent. The stream then yields no bytes, the decode has nothing to work on, and
// TestImage falls back to its generated picture, so the tests run either way.
constexpr const char* kBlenderTexture = "/usr/share/blender/scripts/addons/archimesh/images/fabric_diffuse.png";

// 256 x 256 pixels of the real texture (a grey one: colour is made of it at three places, R at
// (x, y), G the mean of (x, y) and (x + 128, y + 64), B at (y, x)), with the grey value as alpha;
// without Blender smooth waves and noise.
image::Rgba8Image TestImage()
{
    image::Rgba8Image full;
    std::ifstream in(kBlenderTexture, std::ios::binary);
    const Bytes png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string error;
    image::Rgba8Image out {256, 256, Bytes(256 * 256 * 4)};
    // Both sides must reach 256, because at() wraps its coordinates at 256 and would otherwise
    // read past the rows or the end of a smaller picture.
    const bool real = image::DecodeImage(png.data(), png.size(), full, error) && full.m_width >= 256 && full.m_height >= 256;
    std::uint32_t noise = 1;
    for (std::uint32_t y = 0; y < 256; ++y) {
        for (std::uint32_t x = 0; x < 256; ++x) {
            std::uint8_t* p = &out.m_pixels[(y * 256 + x) * 4];
            if (real) {
                // Coordinates wrap at 256 while the row stride stays the full image width: (200,
                // 220) shifted by (128, 64) is (328, 284), which reads (72, 28). Byte 0 of the
                // pixel is enough, as the picture is grey.
                auto at = [&](std::uint32_t u, std::uint32_t v) { return full.m_pixels[(std::size_t(v % 256) * full.m_width + u % 256) * 4]; };
                p[0] = at(x, y);
                p[1] = static_cast<std::uint8_t>((at(x, y) + at(x + 128, y + 64) + 1) / 2);
                p[2] = at(y, x);
            } else {
                // The seed is fixed and unsigned overflow wraps, so every run gets the same pixels
                // and the PSNR bounds stay repeatable. The top four bits give n from -8 to 7. At
                // (0, 0) noise becomes 1103527590, n is 4 - 8 = -4, and the pixel is 124, 224 and,
                // clamped from -4, 0.
                noise = noise * 1103515245 + 12345;
                const int n = int(noise >> 28) - 8;
                p[0] = static_cast<std::uint8_t>(std::clamp(int(128 + 100 * std::sin(x * 0.05) + n), 0, 255));
                p[1] = static_cast<std::uint8_t>(std::clamp(int(128 + 100 * std::cos(y * 0.07) + n), 0, 255));
                p[2] = static_cast<std::uint8_t>(std::clamp(int((x + y) / 2 + n), 0, 255));
            }
            // The weights add up to 256, so white stays 255 after the shift and no clamp is
            // needed.
            p[3] = static_cast<std::uint8_t>((p[0] * 77 + p[1] * 150 + p[2] * 29) >> 8);
        }
    }
    return out;
}

// Appends the same four bytes w * h times. Passing {} for rgba gives zeros, which will do where
// only the size matters, as with the cube faces of two sizes.
image::Rgba8Image Solid(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> rgba)
{
    image::Rgba8Image im {w, h, {}};
    for (std::uint32_t i = 0; i < w * h; ++i)
        im.m_pixels.insert(im.m_pixels.end(), rgba.begin(), rgba.end());
    return im;
}

// An original DDS of the format, its data zeros.
Bytes Original(const Dds& format)
{
    Dds dds = format;
    image::PixelLayout layout;
    // The file is built twice: the first has no data and serves to read back the layout, level
    // count and face count, from which the real data size follows. The header is checked with
    // EXPECT because ASSERT returns without a value and cannot be used in a function that returns
    // Bytes.
    const Bytes probe = BuildDds(dds);
    image::DdsHeader header;
    std::string error;
    EXPECT_TRUE(image::ReadDdsHeader(probe.data(), probe.size(), header, error)) << error;
    std::uint64_t bytes = 0;
    // The shorter side stops at 1 instead of reaching 0. A 64 x 32 DXT1 chain of 7 levels takes
    // 128 + 32 + 8 + 2 + 1 + 1 + 1 = 173 blocks of 8 bytes, 1384 bytes a face.
    for (std::uint32_t level = 0; level < header.m_mipCount; ++level)
        bytes += image::LevelBytes(header.m_layout, std::max(1u, dds.width >> level), std::max(1u, dds.height >> level));
    dds.data = Bytes(bytes * header.m_faceCount, 0);
    return BuildDds(dds);
}

// What a format keeps of the input: BC4 and luminance the grey value, BC5 R and G.
struct RoundTripCase {
    const char* name;
    Dds format;
    // Channel mask handed to Psnr. The value 8 picks alpha alone, so the colour and the alpha of
    // one format can have bounds of their own.
    std::uint8_t channels;
    // In decibels. INFINITY is met only when the compared channels come back exactly, so it marks
    // the formats that must lose nothing.
    double minPsnr;
    std::optional<image::BlockFormat> stbComparable; // checked not to fall below stb_dxt
};

// Each case takes the same round trip: an original with zeroed data supplies the format,
// EncodeLikeDds encodes the source in that format, DecodeDds turns it back, and Psnr compares the
// result with the input over the case's channels.
TEST(TextureEncode, EveryFormatComesBackWithinItsBound)
{
    const image::Rgba8Image source = TestImage();
    const std::uint32_t rgb = kDdpfRgb, rgba = kDdpfRgb | kDdpfAlphaPixels;
    auto fourCc = [](const char* code) { return Dds {.width = 256, .height = 256, .format = DdsFourCc(code)}; };
    auto masks = [](std::uint32_t flags, std::uint32_t bits, std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
        return Dds {.width = 256, .height = 256, .format = DdsMasks(flags, bits, r, g, b, a)};
    };
    using image::BlockFormat;
    // The four-bit bounds sit just under the cost of plain rounding: steps of 17 give a mean
    // squared error of about 17 * 17 / 12 = 24, or 34.3 dB, against a bound of 34. An encoder that
    // truncated instead of rounding would fall below it.
    const RoundTripCase cases[] = {
        {"DXT1", fourCc("DXT1"), image::kChannelsRgb, 31.5, BlockFormat::kBc1},
        {"DXT3 colour", fourCc("DXT3"), image::kChannelsRgb, 31.5, BlockFormat::kBc2},
        {"DXT3 alpha", fourCc("DXT3"), 8, 34, {}},
        {"DXT5 colour", fourCc("DXT5"), image::kChannelsRgb, 31.5, BlockFormat::kBc3},
        {"DXT5 alpha", fourCc("DXT5"), 8, 46.5, BlockFormat::kBc3},
        {"ATI1", fourCc("ATI1"), image::kChannelsR, 46.5, BlockFormat::kBc4},
        {"BC4S", fourCc("BC4S"), image::kChannelsR, 46.5, {}},
        {"ATI2", fourCc("ATI2"), image::kChannelsRg, 45.5, BlockFormat::kBc5},
        {"BC5S", fourCc("BC5S"), image::kChannelsRg, 45.5, {}},
        {"DX10 BC3", Dds {.width = 256, .height = 256, .dxgiFormat = 77}, image::kChannelsRgba, 32.5, {}},
        {"A8R8G8B8", masks(rgba, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000), image::kChannelsRgba, INFINITY, {}},
        {"X8B8G8R8", masks(rgb, 32, 0xFF, 0xFF00, 0xFF0000, 0), image::kChannelsRgb, INFINITY, {}},
        {"R8G8B8", masks(rgb, 24, 0xFF0000, 0xFF00, 0xFF, 0), image::kChannelsRgb, INFINITY, {}},
        {"R5G6B5", masks(rgb, 16, 0xF800, 0x7E0, 0x1F, 0), image::kChannelsRgb, 41.5, {}},
        {"A4R4G4B4", masks(rgba, 16, 0xF00, 0xF0, 0xF, 0xF000), image::kChannelsRgba, 34, {}},
        {"L8", masks(kDdpfLuminance, 8, 0xFF, 0, 0, 0), image::kChannelsR, INFINITY, {}},
        {"A8L8", masks(kDdpfLuminance | kDdpfAlphaPixels, 16, 0xFF, 0, 0, 0xFF00), 8, INFINITY, {}},
        {"A8", masks(kDdpfAlpha, 8, 0, 0, 0, 0xFF), 8, INFINITY, {}},
    };
    for (const RoundTripCase& c : cases) {
        image::Rgba8Image input = source;
        const bool grey = c.channels == image::kChannelsR; // BC4 and luminance: the grey value
        // Alpha already holds the grey value, so it is copied over R, G and B. With all three
        // equal, the result does not depend on whether one channel or a weighted sum of them is
        // stored.
        for (std::size_t i = 0; i < input.m_pixels.size() && grey; i += 4)
            input.m_pixels[i] = input.m_pixels[i + 1] = input.m_pixels[i + 2] = input.m_pixels[i + 3];
        const Bytes original = Original(c.format);
        Bytes encoded;
        std::string error;
        // ASSERT ends the whole test here, since a failed encode leaves nothing to decode or
        // measure. The PSNR checks use EXPECT, so one weak format does not hide the others.
        ASSERT_TRUE(image::EncodeLikeDds(original.data(), original.size(), {input}, {}, encoded, error)) << c.name << ": " << error;
        EXPECT_EQ(encoded.size(), original.size()) << c.name;
        image::Rgba8Image decoded;
        ASSERT_TRUE(image::DecodeDds(encoded.data(), encoded.size(), decoded, error)) << c.name << ": " << error;
        const double psnr = image::Psnr(input, decoded, c.channels);
        EXPECT_GE(psnr, c.minPsnr) << c.name;
        if (c.stbComparable) {
            // The baseline encodes the same input to bare blocks without a DDS header, which is
            // why it is decoded with DecodeBlockLevel and an explicit size.
            const image::BlockEncoding stb {*c.stbComparable, false, image::BlockEncoder::kStb};
            const Bytes blocks = image::EncodeBlocks(stb, input, 0);
            const image::Rgba8Image baseline = image::DecodeBlockLevel(*c.stbComparable, blocks.data(), 256, 256);
            EXPECT_GE(psnr, image::Psnr(input, baseline, c.channels)) << c.name;
        }
    }
}

// Gives every face its own colour, then walks the encoded bytes by hand and decodes each level
// where it should lie: all levels of face 0, then all of face 1, and so on. Red rises and blue
// falls by 40 a face, so exchanged faces show up.
TEST(TextureEncode, MipLevelsAndCubeFacesAreLaidOutAsTheOriginals)
{
    // A 64 x 32 cube map with its full chain of 7 levels, given 32 x 16 faces: 6 levels each.
    const Bytes original = Original({.width = 64, .height = 32, .format = DdsFourCc("DXT1"), .mipCount = 7, .caps2 = 0xFE00});
    std::vector<image::Rgba8Image> faces;
    for (std::uint8_t f = 0; f < 6; ++f)
        faces.push_back(Solid(32, 16, {std::uint8_t(f * 40), 255, std::uint8_t(255 - f * 40), 255}));
    Bytes encoded;
    std::string error;
    ASSERT_TRUE(image::EncodeLikeDds(original.data(), original.size(), faces, {}, encoded, error)) << error;
    image::DdsHeader header;
    ASSERT_TRUE(image::ReadDdsHeader(encoded.data(), encoded.size(), header, error)) << error;
    EXPECT_EQ(header.m_width, 32u);
    EXPECT_EQ(header.m_height, 16u);
    EXPECT_EQ(header.m_mipCount, 6u);
    EXPECT_EQ(header.m_faceCount, 6u);
    // Levels 32x16 16x8 8x4 4x2 2x1 1x1: 32 + 8 + 2 + 1 + 1 + 1 blocks a face.
    const std::size_t faceBytes = (32 + 8 + 2 + 1 + 1 + 1) * 8;
    // 45 blocks of 8 bytes are 360 bytes a face, 2288 in all with the 128-byte header. This must
    // hold before the loop, which reads the buffer at computed offsets.
    ASSERT_EQ(encoded.size(), 128 + 6 * faceBytes);
    for (std::size_t f = 0; f < 6; ++f) {
        std::size_t pos = 128 + f * faceBytes;
        for (std::uint32_t level = 0; level < 6; ++level) {
            const std::uint32_t w = std::max(1u, 32u >> level), h = std::max(1u, 16u >> level);
            const image::Rgba8Image decoded = image::DecodeBlockLevel(image::BlockFormat::kBc1, encoded.data() + pos, w, h);
            const image::Rgba8Image expected = Solid(w, h, {std::uint8_t(f * 40), 255, std::uint8_t(255 - f * 40), 255});
            // 40 dB allows a mean squared error of about 6.5, enough for the rounding of BC1
            // endpoints but far less than the step of 40 between neighbouring faces.
            EXPECT_GE(image::Psnr(decoded, expected, image::kChannelsRgba), 40) << "face " << f << " level " << level;
            pos += image::LevelBytes(header.m_layout, w, h);
        }
    }
}

TEST(TextureEncode, MipLevelsAverageColourInLinearLightAndRenormaliseNormals)
{
    // Black and white stripes: their mean is 188 in sRGB terms (half the light), 128 as stored.
    image::Rgba8Image stripes {4, 4, {}};
    // The row length is even, so i % 2 makes columns. Each 2 x 2 group then holds two black and
    // two white pixels, and every pixel of the next level has the same mean.
    for (int i = 0; i < 16; ++i) {
        const std::uint8_t v = (i % 2) ? 255 : 0;
        stripes.m_pixels.insert(stripes.m_pixels.end(), {v, v, v, v});
    }
    const auto colour = image::MipChain(stripes, 3, image::MipFilter::kColour);
    ASSERT_EQ(colour.size(), 3u);
    EXPECT_EQ(colour[1].m_pixels[0], 188);
    EXPECT_EQ(colour[1].m_pixels[3], 128); // alpha as stored
    EXPECT_EQ(image::MipChain(stripes, 2, image::MipFilter::kLinear)[1].m_pixels[0], 128);
    // Nine levels are asked for, but the chain ends at 1 x 1.
    EXPECT_EQ(image::MipChain(stripes, 9, image::MipFilter::kColour).size(), 3u); // 4x4 2x2 1x1

    // Two normals 90 degrees apart, X and Y in R and G (no Z stored): their mean, made unit length again.
    image::Rgba8Image normals {2, 1, {255, 128, 0, 255, 128, 255, 0, 255}};
    const auto chain = image::MipChain(normals, 2, image::MipFilter::kNormal);
    // Maps 0..255 to -1..1. The plain mean of the two normals is about 0.5 on each axis; brought
    // back to unit length it is about 0.707, so the tolerance of 0.02 tells the two apart.
    const double x = chain[1].m_pixels[0] / 255.0 * 2 - 1, y = chain[1].m_pixels[1] / 255.0 * 2 - 1;
    EXPECT_NEAR(x, std::sqrt(0.5), 0.02);
    EXPECT_NEAR(y, std::sqrt(0.5), 0.02);
    EXPECT_EQ(chain[1].m_pixels[2], 0);
}

TEST(TextureEncode, Dxt1KeepsOneBitAlphaOnlyWhereTheOriginalHadIt)
{
    // Left half transparent, right half opaque, in colour gradients.
    image::Rgba8Image input {16, 16, {}};
    for (std::uint32_t y = 0; y < 16; ++y)
        for (std::uint32_t x = 0; x < 16; ++x)
            input.m_pixels.insert(input.m_pixels.end(), {std::uint8_t(x * 16), std::uint8_t(y * 16), 90, std::uint8_t(x < 8 ? 20 : 240)});
    Bytes withAlpha = Original({.width = 16, .height = 16, .format = DdsFourCc("DXT1")});
    // With c0 not above c1, BC1 uses its three-colour mode, and 0xFF sets the first row of four
    // pixels to index 3. The opaque original has the same mode but index 0 throughout, so the mode
    // alone must not count as alpha.
    withAlpha[128 + 4] = 0xFF; // the first block: c0 = c1 = 0, so index 3 is transparent
    DdsPixelFormat alphaFlag = DdsFourCc("DXT1");
    alphaFlag.flags |= kDdpfAlphaPixels;
    const Bytes flagged = Original({.width = 16, .height = 16, .format = alphaFlag});
    const Bytes opaque = Original({.width = 16, .height = 16, .format = DdsFourCc("DXT1")});
    for (const auto& [name, original, keepsAlpha] : {std::tuple {"transparent block", withAlpha, true},
                                                     std::tuple {"alpha flag", flagged, true},
                                                     std::tuple {"opaque", opaque, false}}) {
        Bytes encoded;
        std::string error;
        ASSERT_TRUE(image::EncodeLikeDds(original.data(), original.size(), {input}, {}, encoded, error)) << name << error;
        image::Rgba8Image decoded;
        ASSERT_TRUE(image::DecodeDds(encoded.data(), encoded.size(), decoded, error)) << error;
        for (std::uint32_t i = 0; i < 256; ++i) {
            // The image is 16 wide, so i % 16 is x. Input alpha is 20 or 240, yet must come back
            // as exactly 0 or 255.
            const bool transparent = keepsAlpha && (i % 16) < 8;
            ASSERT_EQ(decoded.m_pixels[4 * i + 3], transparent ? 0 : 255) << name << " pixel " << i;
        }
        // A transparent BC1 pixel cannot keep its colour, so the left half is zeroed in both
        // copies and the comparison rests on the right half.
        image::Rgba8Image opaquePart = input, decodedPart = decoded;
        for (std::uint32_t i = 0; i < 256; ++i)
            if ((i % 16) < 8)
                std::fill_n(&opaquePart.m_pixels[4 * i], 4, 0), std::fill_n(&decodedPart.m_pixels[4 * i], 4, 0);
        EXPECT_GE(image::Psnr(opaquePart, decodedPart, image::kChannelsRgb), 28) << name; // steep gradients in R and G
    }
}

TEST(TextureEncode, RefusesSizesAndFormatsItCannotTake)
{
    const Bytes pow2 = Original({.width = 64, .height = 64, .format = DdsFourCc("DXT5"), .mipCount = 7});
    const Bytes npot = Original({.width = 60, .height = 20, .format = DdsFourCc("DXT1")});
    const Bytes odd = Original({.width = 30, .height = 10, .format = DdsFourCc("DXT1")});
    const Bytes cube = Original({.width = 8, .height = 8, .format = DdsFourCc("DXT1"), .caps2 = 0xFE00});
    Bytes volume = Original({.width = 8, .height = 8, .format = DdsFourCc("DXT1")});
    // The header is patched after building, so the data still fit a flat 8 x 8 texture and the
    // refusal has to come from the header.
    volume[24] = 4;              // depth
    volume[112 + 2] = 0x20;      // caps2: a volume
    Bytes bc7 = BuildDds({.width = 8, .height = 8, .dxgiFormat = 98, .data = Bytes(64, 0)});
    // The original is held by reference, so the buffers above must outlive the table. The error is
    // matched as a part of the message, not as the whole.
    struct Case {
        const char* name;
        const Bytes& original;
        std::vector<image::Rgba8Image> faces;
        const char* error; // empty: taken
    };
    // The size rule follows the original: 48 x 64 is refused for a power-of-two original although
    // both sides are multiples of 4. 16388 is itself a multiple of 4, so only the limit on the
    // largest side can refuse it.
    const Case cases[] = {
        {"same size", pow2, {Solid(64, 64, {1, 2, 3, 4})}, ""},
        {"another power of two", pow2, {Solid(128, 32, {1, 2, 3, 4})}, ""},
        {"not a power of two", pow2, {Solid(48, 64, {1, 2, 3, 4})}, "size 48 x 64: each side must be a power of two"},
        {"not a multiple of 4", npot, {Solid(62, 20, {1, 2, 3, 4})}, "size 62 x 20: each side must be a multiple of 4"},
        {"multiple of 4 for a free size", npot, {Solid(44, 12, {1, 2, 3, 4})}, ""},
        {"an odd original's own size", odd, {Solid(30, 10, {1, 2, 3, 4})}, ""},
        {"over the largest side", npot, {Solid(16388, 4, {1, 2, 3, 4})}, "size 16388 x 4: each side must be 1 to 16384"},
        {"a cube given one face", cube, {Solid(8, 8, {1, 2, 3, 4})}, "6 faces expected, 1 given"},
        {"faces of two sizes", cube, {Solid(8, 8, {}), Solid(8, 8, {}), Solid(8, 8, {}), Solid(8, 8, {}), Solid(8, 8, {}), Solid(4, 4, {})},
         "faces of different sizes"},
        {"a volume", volume, {Solid(8, 8, {1, 2, 3, 4})}, "cannot encode a volume texture"},
        {"BC7", bc7, {Solid(8, 8, {1, 2, 3, 4})}, "BC7"},
    };
    for (const Case& c : cases) {
        // Filled beforehand, so that the check below proves a refusal empties the output and does
        // not merely leave it untouched.
        Bytes out {1, 2, 3};
        std::string error;
        const bool ok = image::EncodeLikeDds(c.original.data(), c.original.size(), c.faces, {}, out, error);
        EXPECT_EQ(ok, std::string(c.error).empty()) << c.name << ": " << error;
        if (!ok) {
            EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": \"" << error << "\"";
            EXPECT_TRUE(out.empty()) << c.name;
        }
    }
}

} // namespace
