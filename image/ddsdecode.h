// DDS files to RGBA8 images: the top mip level of a texture, for writers that embed textures
// as PNG. It reads the block formats BC1 to BC5 under their four-character codes (DXT1 to
// DXT5, ATI1, BC4U, BC4S, ATI2, BC5U, BC5S) or the DX10 header's DXGI formats, the
// uncompressed formats a pixel format describes by bit masks (RGB with or without alpha,
// luminance with or without alpha, alpha alone; 8 to 32 bits a pixel, any masks), and DXGI's
// R8G8B8A8, B8G8R8A8 and B8G8R8X8. Everything else (BC6H, BC7, floating-point formats ...) fails
// with a reason.
//
// The colours come out as stored: DXT2 and DXT4 (premultiplied alpha) decode like DXT3 and DXT5,
// and sRGB formats are not converted. How BC4 and BC5 map to RGBA is told in image/bcblocks.h.
// A channel the format lacks reads 0, a missing alpha 255 (alpha alone: black with its alpha).
// Rows of uncompressed pixels are taken as tightly packed, whatever the header's pitch says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace image {

struct Rgba8Image {
    std::uint32_t m_width = 0, m_height = 0;
    std::vector<std::uint8_t> m_pixels; // m_width * m_height * 4 bytes, rows top to bottom, R G B A
};

// The largest width and height decoded.
constexpr std::uint32_t kMaxDdsSide = 16384;

// Decodes mip level 0 (of a cube map: its first face) of a DDS file to RGBA8. False, with a short
// reason in `error` (e.g. "unsupported format BC7", "truncated pixel data") and `out` emptied, for
// what it cannot decode. Nothing is allocated before the pixel data are known to lie in the file.
bool DecodeDds(const std::uint8_t* data, std::size_t size, Rgba8Image& out, std::string& error);

} // namespace image
