// TTX untiling checked by pixels: an image of known DXT blocks is tiled by the test's own
// routine, stored 16-bit swapped in a companion, unpacked by "tmcunpack", and the DDS file it
// writes is decoded by real decoders (Pillow for all four formats, ImageMagick for the DXT
// ones). Skipped only when no decoder is installed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "fixture/capture.h"
#include "base/paths.h"
#include "fixture/textures.h"

using namespace fixture;
namespace fs = std::filesystem;

namespace {

struct Format {
    std::uint32_t code;
    const char* name;
    std::uint32_t bytesPerBlock;
};
const Format kFormats[] = {{0x52, "dxt1", 8}, {0x53, "dxt3", 16}, {0x54, "dxt5", 16}, {0x71, "ati2", 16}};
const std::pair<std::uint32_t, std::uint32_t> kSizes[] = {{100, 60}, {200, 136}, {128, 128}};

// Xbox 360 2D tiling, from its definition: the image is cut into macro tiles of 32 x 32
// blocks, stored tile row by tile row over the width rounded up to 32 blocks; inside a tile
// the block address interleaves the coordinate bits. The table gives, from the lowest address
// bit up, the coordinate bit each address bit takes ('X' is x4 XOR y3).
std::uint32_t TestTiledIndex(std::uint32_t x, std::uint32_t y, std::uint32_t widthInBlocks, std::uint32_t bytesPerBlock)
{
    static const char* const k16 = "y0 x0 x3 X  x1 x2 y1 y4 y2 y3";
    static const char* const k8 = "x0 y0 x1 x3 X  x2 y1 y2 y4 y3";
    const char* order = bytesPerBlock == 8 ? k8 : k16;
    std::uint32_t inTile = 0;
    for (int bit = 0; bit < 10; ++bit) {
        const char* f = order + 3 * bit;
        std::uint32_t v;
        if (f[0] == 'X')
            v = ((x >> 4) ^ (y >> 3)) & 1;
        else
            v = ((f[0] == 'x' ? x : y) >> (f[1] - '0')) & 1;
        inTile |= v << bit;
    }
    std::uint32_t tilesPerRow = (widthInBlocks + 31) / 32;
    return ((y / 32) * tilesPerRow + x / 32) * 1024 + inTile;
}

struct Rgba {
    int r, g, b, a;
};

int Expand5(int v) { return (v << 3) | (v >> 2); }
int Expand6(int v) { return (v << 2) | (v >> 4); }
bool PatternP(int px, int py, std::uint32_t k) { return (px + 2 * py + k) % 3 == 0; }
bool PatternQ(int px, int py, std::uint32_t k) { return (3 * px + py + k) % 4 == 0; }
std::uint16_t Colour565(std::uint32_t k) { return static_cast<std::uint16_t>((k & 31) << 11 | ((k >> 5) & 63) << 5 | 31); }

// One block in DDS order (little-endian words) for block number k of the image.
Bytes MakeBlock(std::uint32_t code, std::uint32_t k)
{
    ByteWriter w(false);
    auto colourBlock = [&] {
        w.U16(Colour565(k));
        w.U16(0);
        std::uint32_t idx = 0;
        for (int i = 0; i < 16; ++i)
            idx |= (PatternP(i % 4, i / 4, k) ? 1u : 0u) << (2 * i);
        w.U32(idx);
    };
    auto bc4Block = [&](std::uint8_t a0, std::uint8_t a1, bool (*pattern)(int, int, std::uint32_t)) {
        w.U8(a0);
        w.U8(a1);
        std::uint64_t idx = 0;
        for (int i = 0; i < 16; ++i)
            idx |= std::uint64_t(pattern(i % 4, i / 4, k) ? 1 : 0) << (3 * i);
        for (int b = 0; b < 6; ++b)
            w.U8(static_cast<std::uint8_t>(idx >> (8 * b)));
    };
    switch (code) {
    case 0x52:
        colourBlock();
        break;
    case 0x53: {
        std::uint64_t alpha = 0;
        for (int i = 0; i < 16; ++i)
            alpha |= std::uint64_t((i % 4 + 4 * (i / 4) + k) & 15) << (4 * i);
        for (int b = 0; b < 8; ++b)
            w.U8(static_cast<std::uint8_t>(alpha >> (8 * b)));
        colourBlock();
        break;
    }
    case 0x54:
        bc4Block(200, static_cast<std::uint8_t>(k % 128), PatternQ);
        colourBlock();
        break;
    default:
        bc4Block(static_cast<std::uint8_t>(k & 255), static_cast<std::uint8_t>(255 - (k & 255)), PatternP);
        bc4Block(static_cast<std::uint8_t>(k * 5), 0x33, PatternQ);
        break;
    }
    return w.Bytes();
}

Rgba ExpectedPixel(std::uint32_t code, int px, int py, std::uint32_t k)
{
    std::uint16_t c = Colour565(k);
    Rgba colour = PatternP(px, py, k) ? Rgba {0, 0, 0, 255} : Rgba {Expand5(c >> 11), Expand6((c >> 5) & 63), Expand5(c & 31), 255};
    switch (code) {
    case 0x53:
        colour.a = static_cast<int>((px + 4 * py + k) & 15) * 17;
        return colour;
    case 0x54:
        colour.a = PatternQ(px, py, k) ? static_cast<int>(k % 128) : 200;
        return colour;
    case 0x71:
        return {PatternP(px, py, k) ? static_cast<int>(255 - (k & 255)) : static_cast<int>(k & 255),
                PatternQ(px, py, k) ? 0x33 : static_cast<int>((k * 5) & 255), -1, -1};
    default:
        return colour;
    }
}

// The tiled, 16-bit-swapped bytes of the image as the companion stores them.
Bytes TiledImage(const Format& f, std::uint32_t wb, std::uint32_t hb)
{
    const std::uint32_t tiles = ((wb + 31) / 32) * ((hb + 31) / 32);
    Bytes out(std::size_t(tiles) * 1024 * f.bytesPerBlock, 0);
    for (std::uint32_t y = 0; y < hb; ++y) {
        for (std::uint32_t x = 0; x < wb; ++x) {
            Bytes block = MakeBlock(f.code, y * wb + x);
            std::size_t at = std::size_t(TestTiledIndex(x, y, wb, f.bytesPerBlock)) * f.bytesPerBlock;
            for (std::uint32_t b = 0; b < f.bytesPerBlock; b += 2) {
                out.at(at + b) = block[b + 1];
                out.at(at + b + 1) = block[b];
            }
        }
    }
    return out;
}

std::string PillowPython()
{
    for (const char* python : {"/usr/bin/python3", "python3"}) {
        std::string probe = std::string(python) + " -c 'import PIL.DdsImagePlugin' >/dev/null 2>&1";
        if (std::system(probe.c_str()) == 0)
            return python;
    }
    return {};
}

bool HaveImageMagick() { return std::system("convert -version >/dev/null 2>&1") == 0; }

// Decodes a DDS file to 8-bit RGBA with the given decoder; empty on failure.
Bytes Decode(const std::string& decoder, const std::string& dds, const std::string& python)
{
    std::string raw = dds + "." + decoder + ".rgba";
    std::string command;
    if (decoder == "pillow")
        command = python +
                  " -c 'import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                  "sys.stdout.buffer.write(im.convert(\"RGBA\").tobytes())' '" +
                  dds + "' > '" + raw + "'";
    else
        command = "convert '" + dds + "' -depth 8 rgba:'" + raw + "'";
    if (std::system(command.c_str()) != 0)
        return {};
    return ReadFile(raw);
}

} // namespace

TEST(TtxPixels, UntiledDdsDecodesToTheImage)
{
    const std::string python = PillowPython();
    const bool magick = HaveImageMagick();
    if (python.empty() && !magick)
        GTEST_SKIP() << "no DDS decoder (python3-pil or imagemagick) installed";

    ScratchDir("ttx-pixels");
    std::vector<XprTexture> textures;
    for (const auto& f : kFormats)
        for (const auto& [w, h] : kSizes)
            textures.push_back({FormatString("%s_%ux%u.dds", f.name, w, h), f.code, w, h, TiledImage(f, w / 4, h / 4), 0});
    TtxLayout ttx = BuildTtx(textures, false);
    WriteModel("m.tmc", {{1, ttx.section}}, {ttx.texBlock, Bytes(64, 1), Bytes(32, 2)});

    CommandResult run = RunTool({"tmcunpack", "m.tmc", "2"});
    ASSERT_EQ(run.exitCode, 0) << run.output;

    std::size_t t = 0;
    for (const auto& f : kFormats) {
        for (const auto& [w, h] : kSizes) {
            const XprTexture& tex = textures[t++];
            const std::string dds = "dds/m/" + tex.name;
            ASSERT_TRUE(fs::exists(dds)) << dds << "\n" << run.output;
            std::vector<std::string> decoders;
            if (!python.empty())
                decoders.push_back("pillow");
            if (magick && f.code != 0x71) // ImageMagick has no BC5 decoder
                decoders.push_back("magick");
            for (const std::string& decoder : decoders) {
                SCOPED_TRACE(dds + " with " + decoder);
                Bytes rgba = Decode(decoder, dds, python);
                ASSERT_EQ(rgba.size(), std::size_t(w) * h * 4);
                int bad = 0;
                for (std::uint32_t y = 0; y < h && bad < 5; ++y) {
                    for (std::uint32_t x = 0; x < w && bad < 5; ++x) {
                        Rgba e = ExpectedPixel(f.code, x % 4, y % 4, (y / 4) * (w / 4) + x / 4);
                        const std::uint8_t* p = &rgba[(std::size_t(y) * w + x) * 4];
                        int got[4] = {p[0], p[1], p[2], p[3]};
                        int want[4] = {e.r, e.g, e.b, e.a};
                        for (int c = 0; c < 4; ++c) {
                            // Decoders widen 5- and 6-bit colours with slightly different rounding.
                            if (want[c] >= 0 && std::abs(got[c] - want[c]) > 1) {
                                ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << ": " << got[c]
                                              << " instead of " << want[c];
                                ++bad;
                                break;
                            }
                        }
                    }
                }
            }
        }
    }
}
