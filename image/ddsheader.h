// What a DDS file's header says: the size of the top level, how many mip levels and faces
// follow it, where the pixels start and how they are stored (blocks of a BC format, or pixels
// whose channels are bit masks). Decoding and encoding both read it from here.
//
// The formats known: the block formats under their four-character codes (DXT1 to DXT5, ATI1,
// BC4U, BC4S, ATI2, BC5U, BC5S) or the DX10 header's DXGI formats (BC1 to BC7, BC6H), the uncompressed
// formats a pixel format describes by bit masks (RGB with or without alpha, luminance with or
// without alpha, alpha alone; 8 to 32 bits a pixel, any masks), and DXGI's R8G8B8A8, B8G8R8A8
// and B8G8R8X8. Everything else (floating-point formats ...) fails with a reason.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "image/bcblocks.h"

namespace image {

// The largest width and height read.
constexpr std::uint32_t kMaxDdsSide = 16384;

// Header flags (the word after the header's size) and the caps2 word's cube map bits.
constexpr std::uint32_t kDdsdPitch = 0x8;
constexpr std::uint32_t kDdsdMipMapCount = 0x20000;
constexpr std::uint32_t kDdsdLinearSize = 0x80000;

// Where a channel of the image comes from: the bits of `mask` in the pixel, scaled to 0..255,
// or `value` when the mask is 0.
struct ChannelSource {
    std::uint32_t mask = 0;
    std::uint8_t value = 0;
};

// How the pixels are stored: blocks of a BC format, or pixels whose channels are bit masks.
// Luminance formats have the same mask in R, G and B.
struct PixelLayout {
    bool m_blocks = false;
    BlockFormat m_blockFormat = BlockFormat::kBc1;
    std::uint32_t m_bytesPerPixel = 0;
    std::array<ChannelSource, 4> m_channels; // R G B A
};

struct DdsHeader {
    std::uint32_t m_width = 0, m_height = 0;
    std::uint32_t m_flags = 0;          // the header's flags word
    std::uint32_t m_mipCount = 1;       // levels per face as stored: at least 1, at most the full chain
    std::uint32_t m_faceCount = 1;      // cube faces times array slices, each with its levels
    bool m_volume = false;              // a 3D texture (only its first slice is read)
    bool m_dxt1AlphaFlag = false;       // the pixel format of a DXT1 file says it has alpha
    std::uint64_t m_dataStart = 128;    // 128, or 148 after a DX10 header
    PixelLayout m_layout;
    std::string m_formatName;           // "DXT1", "BC7", "32-bit RGBA masks" ...
};

// Reads the header. False, with a short reason in `error` (e.g. "unsupported DXGI format 10",
// "truncated header"), for what is not a DDS file or stores pixels in a way not listed above.
bool ReadDdsHeader(const std::uint8_t* data, std::size_t size, DdsHeader& out, std::string& error);

// The bytes of one level of `width` x `height` pixels.
std::uint64_t LevelBytes(const PixelLayout& layout, std::uint32_t width, std::uint32_t height);

// The levels of a full mip chain down to 1 x 1.
std::uint32_t FullMipCount(std::uint32_t width, std::uint32_t height);

} // namespace image
