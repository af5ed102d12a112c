// A PNG or JPEG file as the texture it replaces: decoded (image/imagedecode.h: palette and 16-bit
// PNGs taken as 8 bits, grey expanded) and encoded into the original DDS's format, flags, mip
// count and faces (image/ddsencode.h). A cube map or array needs one image a face, which a
// single picture is not: such originals are refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image/ddsencode.h"

namespace image {

// Whether a file name ends in .png, .jpg or .jpeg (letter case ignored).
bool IsImageFileName(const std::string& name);

// The new DDS file in `out`. False with a reason (the image's, or the encoder's: a size or
// format it cannot take) and `out` emptied otherwise.
bool EncodeImageLikeDds(const std::uint8_t* imageFile, std::size_t imageSize, const std::uint8_t* originalDds,
                        std::size_t originalSize, const DdsEncodeOptions& options, std::vector<std::uint8_t>& out,
                        std::string& error);

} // namespace image
