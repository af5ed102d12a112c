// DDS files to RGBA8 images: the top mip level of a texture, for writers that embed textures
// as PNG. It reads the formats image/ddsheader.h lists; everything else fails with a reason.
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

#include "image/ddsheader.h"

namespace image {

struct Rgba8Image {
    std::uint32_t m_width = 0, m_height = 0;
    std::vector<std::uint8_t> m_pixels; // m_width * m_height * 4 bytes, rows top to bottom, R G B A
};

// Decodes mip level 0 (of a cube map: its first face) of a DDS file to RGBA8. False, with a short
// reason in `error` (e.g. "unsupported format BC7", "truncated pixel data") and `out` emptied, for
// what it cannot decode. Nothing is allocated before the pixel data are known to lie in the file.
bool DecodeDds(const std::uint8_t* data, std::size_t size, Rgba8Image& out, std::string& error);

// Decodes one level of blocks; `blocks` holds the level's whole LevelBytes (image/ddsheader.h).
Rgba8Image DecodeBlockLevel(BlockFormat format, const std::uint8_t* blocks, std::uint32_t width, std::uint32_t height);

} // namespace image
