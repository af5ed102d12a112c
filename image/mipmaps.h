// Mip chains: the smaller levels of a texture made again from its top level. Each level halves
// the one above (rounding down, at least 1 pixel), every pixel the mean of the box of pixels it
// covers, computed in floating point from the top level on so no rounding adds up.
#pragma once

#include <cstdint>
#include <vector>

#include "image/ddsdecode.h"

namespace image {

// How the channels are averaged.
enum class MipFilter : std::uint8_t {
    kColour, // R, G, B in linear light (sRGB decoded, averaged, encoded again); A as stored
    kLinear, // every channel as stored (masks, gloss, alpha-only data)
    kNormal, // R, G (and B when not zero everywhere) as a vector in -1..1, renormalised; A as stored
};

// The top level and the `levels` - 1 below it (levels at least 1, at most the full chain), the
// rows of the larger levels averaged on `threads` threads.
std::vector<Rgba8Image> MipChain(const Rgba8Image& top, std::uint32_t levels, MipFilter filter, unsigned threads = 1);

} // namespace image
