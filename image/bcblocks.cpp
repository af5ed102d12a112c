// BC block decoding. Every part of a block is little-endian; pixel i of a block (i = 4 * row +
// column) takes the i-th index of its index field, counted from the lowest bit.
//
//   BC1  colour part: endpoints c0, c1 (5:6:5), 2-bit indices. c0 > c1: four colours (c0, c1,
//        and the colours a third and two thirds of the way); otherwise three colours (c0, c1,
//        their mean) and index 3 is transparent black.
//   BC2  64 bits of 4-bit alpha, then a colour part that always has four colours.
//   BC3  an alpha channel part, then a colour part that always has four colours.
//   BC4  one channel part: endpoints a0, a1 (8 bits), 3-bit indices. a0 > a1: a0, a1 and six
//        values between them; otherwise a0, a1, four values between them, then 0 and 255
//        (-1 and +1 when signed).
//   BC5  two channel parts, red then green.
#include "image/bcblocks.h"
#include "image/bptcblocks.h"

#include <algorithm>
#include <cmath>

namespace image {
namespace {

std::uint32_t Le16(const std::uint8_t* p) { return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8; }
std::uint32_t Le32(const std::uint8_t* p) { return Le16(p) | Le16(p + 2) << 16; }

using Colour = std::array<int, 4>;

Colour Expand565(std::uint32_t c)
{
    const int r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    return {r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2, 255};
}

// (wa * a + wb * b) / (wa + wb) per channel, rounded.
Colour Mix(const Colour& a, int wa, const Colour& b, int wb)
{
    Colour m;
    for (int i = 0; i < 4; ++i)
        m[i] = (wa * a[i] + wb * b[i] + (wa + wb) / 2) / (wa + wb);
    return m;
}

// The colour part at `part`; `threeColourMode` allows BC1's second mode.
void DecodeColours(const std::uint8_t* part, bool threeColourMode, BlockPixels& out)
{
    const ColourPalette palette = ColoursOf(Le16(part), Le16(part + 2), threeColourMode);
    const std::uint32_t indices = Le32(part + 4);
    for (int i = 0; i < 16; ++i)
        std::copy_n(palette[(indices >> (2 * i)) & 3].data(), 4, out.data() + 4 * i);
}

// BC2's alpha: one 4-bit value per pixel, the first pixel in the low half of the first byte.
void DecodeExplicitAlpha(const std::uint8_t* part, BlockPixels& out)
{
    for (int i = 0; i < 16; ++i)
        out[4 * i + 3] = static_cast<std::uint8_t>(((part[i / 2] >> (4 * (i & 1))) & 15) * 17);
}

// A channel part (BC3's alpha, BC4, each half of BC5) into byte `channel` of every pixel.
void DecodeChannel(const std::uint8_t* part, bool isSigned, int channel, BlockPixels& out)
{
    const std::array<std::uint8_t, 8> bytes = ChannelValuesOf(part[0], part[1], isSigned);
    const std::uint64_t indices = std::uint64_t(Le32(part + 2)) | std::uint64_t(Le16(part + 6)) << 32;
    for (int i = 0; i < 16; ++i)
        out[4 * i + channel] = bytes[(indices >> (3 * i)) & 7];
}

// Fills channel `to` of every pixel with `value`, or with channel `from` when value < 0.
void FillChannel(int to, int from, int value, BlockPixels& out)
{
    for (int i = 0; i < 16; ++i)
        out[4 * i + to] = static_cast<std::uint8_t>(value < 0 ? out[4 * i + from] : value);
}

} // namespace

ColourPalette ColoursOf(std::uint32_t c0, std::uint32_t c1, bool threeColourMode)
{
    std::array<Colour, 4> palette;
    palette[0] = Expand565(c0);
    palette[1] = Expand565(c1);
    if (c0 > c1 || !threeColourMode) {
        palette[2] = Mix(palette[0], 2, palette[1], 1);
        palette[3] = Mix(palette[0], 1, palette[1], 2);
    } else {
        palette[2] = Mix(palette[0], 1, palette[1], 1);
        palette[3] = {0, 0, 0, 0};
    }
    ColourPalette out;
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k)
            out[i][k] = static_cast<std::uint8_t>(palette[i][k]);
    return out;
}

std::array<std::uint8_t, 8> ChannelValuesOf(std::uint8_t e0, std::uint8_t e1, bool isSigned)
{
    // The endpoints compare as stored; a signed -128 then counts as -127.
    const int raw0 = isSigned ? static_cast<std::int8_t>(e0) : e0;
    const int raw1 = isSigned ? static_cast<std::int8_t>(e1) : e1;
    const double lo = isSigned ? -127.0 : 0.0, hi = isSigned ? 127.0 : 255.0;
    const double a0 = std::max<double>(raw0, lo), a1 = std::max<double>(raw1, lo);
    std::array<double, 8> values {a0, a1};
    if (raw0 > raw1) {
        for (int i = 1; i <= 6; ++i)
            values[1 + i] = ((7 - i) * a0 + i * a1) / 7;
    } else {
        for (int i = 1; i <= 4; ++i)
            values[1 + i] = ((5 - i) * a0 + i * a1) / 5;
        values[6] = lo;
        values[7] = hi;
    }
    std::array<std::uint8_t, 8> bytes;
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<std::uint8_t>(std::lround((values[i] - lo) * 255.0 / (hi - lo)));
    return bytes;
}

std::size_t BlockBytes(BlockFormat format)
{
    return format == BlockFormat::kBc1 || format == BlockFormat::kBc4 || format == BlockFormat::kBc4Signed ? 8 : 16;
}

void DecodeBlock(BlockFormat format, const std::uint8_t* block, BlockPixels& out)
{
    switch (format) {
    case BlockFormat::kBc1:
        DecodeColours(block, true, out);
        break;
    case BlockFormat::kBc2:
        DecodeColours(block + 8, false, out);
        DecodeExplicitAlpha(block, out);
        break;
    case BlockFormat::kBc3:
        DecodeColours(block + 8, false, out);
        DecodeChannel(block, false, 3, out);
        break;
    case BlockFormat::kBc4:
    case BlockFormat::kBc4Signed:
        DecodeChannel(block, format == BlockFormat::kBc4Signed, 0, out);
        FillChannel(1, 0, -1, out);
        FillChannel(2, 0, -1, out);
        FillChannel(3, 0, 255, out);
        break;
    case BlockFormat::kBc5:
    case BlockFormat::kBc5Signed:
        DecodeChannel(block, format == BlockFormat::kBc5Signed, 0, out);
        DecodeChannel(block + 8, format == BlockFormat::kBc5Signed, 1, out);
        FillChannel(2, 0, 0, out);
        FillChannel(3, 0, 255, out);
        break;
    case BlockFormat::kBc6h:
    case BlockFormat::kBc6hSigned:
        DecodeBc6hBlock(block, format == BlockFormat::kBc6hSigned, out);
        break;
    case BlockFormat::kBc7:
        DecodeBc7Block(block, out);
        break;
    }
}

} // namespace image
