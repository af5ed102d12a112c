// RGBA8 images to DDS textures: the pixel data of a texture in a given format (its mip levels
// made again from the top level, every face), and whole DDS files that take an original's
// header (format, flags, mip count, cube faces) for new images.
//
// What is encoded: the block formats BC1 (DXT1, with or without 1-bit alpha) to BC5 (DXT3,
// DXT5, ATI1/BC4, ATI2/BC5, signed ones included) by image/bcencode.h, and every uncompressed
// format image/ddsheader.h reads (bit masks of RGB, RGBA, luminance, luminance and alpha, alpha
// alone), each channel rounded to its bits; luminance is 0.299 R + 0.587 G + 0.114 B. BC6H, BC7
// and volume textures are refused. Nothing here prints: every refusal is a returned reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image/bcencode.h"
#include "image/ddsdecode.h"
#include "image/ddsheader.h"
#include "image/mipmaps.h"

namespace image {

// The format a texture is encoded in.
struct DdsFormat {
    PixelLayout m_layout;
    bool m_bc1Alpha = false; // BC1 only: pixels of alpha below 128 become transparent
};

struct DdsEncodeOptions {
    // How the smaller levels are filtered; unset: kLinear for BC4, kNormal for BC5, kColour for
    // the others (a normal map in another format is the caller's to say).
    std::optional<MipFilter> m_filter;
    BlockEncoder m_encoder = BlockEncoder::kBest;
    unsigned m_threads = 0; // 0: every core
};

// The channels of an image (image/psnr.h's bits) that a format keeps: BC4 R, BC5 R G, BC1
// without alpha R G B, uncompressed formats those they have masks for (luminance: R G B).
std::uint8_t EncodedChannels(const DdsFormat& format);

// The filter a format's smaller levels take unless told otherwise.
MipFilter DefaultMipFilter(const PixelLayout& layout);

// The data of a texture: for each face in turn, its levels from the top (`mipCount`, at least 1,
// at most the full chain of the faces' size), each level made from the face by MipChain. The
// faces must have one size, at most kMaxDdsSide a side. False with a reason otherwise, or when
// the format cannot be encoded.
bool EncodeDdsData(const DdsFormat& format, const std::vector<Rgba8Image>& faces, std::uint32_t mipCount,
                   const DdsEncodeOptions& options, std::vector<std::uint8_t>& out, std::string& error);

// What an original DDS says about its format; a DXT1 file has 1-bit alpha when its pixel format
// says so or when one of its blocks uses the transparent index. False with a reason for a file
// ReadDdsHeader refuses.
bool DdsFormatOf(const std::uint8_t* original, std::size_t size, DdsHeader& header, DdsFormat& format, std::string& error);

// Whether a new size may replace the original's: the same size always; another one when each
// side is a multiple of 4 (a power of two when both of the original's were) and at most
// kMaxDdsSide. False with a reason naming the size otherwise.
bool CheckNewSize(const DdsHeader& original, std::uint32_t width, std::uint32_t height, std::string& error);

// A whole DDS file for `faces` (one image, or one a face and array slice as the original has)
// in the original's format, with its header's flags, its mip count (capped at the full chain of
// the new size) and its faces. False with a reason for a size CheckNewSize refuses, a wrong
// number of faces, or a format that cannot be encoded.
bool EncodeLikeDds(const std::uint8_t* original, std::size_t size, const std::vector<Rgba8Image>& faces,
                   const DdsEncodeOptions& options, std::vector<std::uint8_t>& out, std::string& error);

} // namespace image
