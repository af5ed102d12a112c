// The 4 x 4 pixel blocks of the block-compressed formats BC1 to BC5 (DXT1 to DXT5, ATI1 and
// ATI2 in DDS terms), decoded one block at a time to RGBA8.
//
// What the one- and two-channel formats give, as Pillow shows them: BC4 is grey (R = G = B =
// the value, A = 255); BC5 puts its two channels in R and G with B = 0 and A = 255 (no Z is
// reconstructed). A signed channel (BC4S, BC5S) maps -1 to 0 and +1 to 255, the usual way of
// showing a signed normal map (-128 counts as -127); Pillow 9.4 squeezes signed values into
// 63..191 instead, which this code does not copy.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace image {

// BC6H and BC7 are decoded only.
enum class BlockFormat : std::uint8_t { kBc1, kBc2, kBc3, kBc4, kBc4Signed, kBc5, kBc5Signed, kBc6h, kBc6hSigned, kBc7 };

// The 16 pixels of a block, row by row from the top, 4 bytes (R G B A) each.
using BlockPixels = std::array<std::uint8_t, 64>;

// The colours a colour part's endpoints c0, c1 (5:6:5) give, by index, R G B A each; with
// `threeColourMode` (BC1) and c0 <= c1: c0, c1, their mean, transparent black.
using ColourPalette = std::array<std::array<std::uint8_t, 4>, 4>;
ColourPalette ColoursOf(std::uint32_t c0, std::uint32_t c1, bool threeColourMode);

// The eight values (0..255 as decoded) a channel part's endpoint bytes give, by index.
std::array<std::uint8_t, 8> ChannelValuesOf(std::uint8_t e0, std::uint8_t e1, bool isSigned);

// 8 for BC1 and BC4, 16 for the others.
std::size_t BlockBytes(BlockFormat format);

// Decodes the BlockBytes(format) bytes at `block`.
void DecodeBlock(BlockFormat format, const std::uint8_t* block, BlockPixels& out);

} // namespace image
