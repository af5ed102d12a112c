// RGBA8 images as PNG files, for writers that embed textures.
#pragma once

#include <cstdint>
#include <vector>

#include "image/ddsdecode.h"

namespace image {

// PNG bytes of an image (8-bit RGBA, deflate level 6, compressed in bands on up to `threads`
// threads; 0: one per core, at most 16). Empty on failure: an empty image, pixels that do not
// match the size, or a size PNG writing cannot take.
std::vector<std::uint8_t> EncodePng(const Rgba8Image& image, unsigned threads = 0);

} // namespace image
