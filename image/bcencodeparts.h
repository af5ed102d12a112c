// The parts of a block the encoders of image/bcencode.h are made of (internal to image/).
#pragma once

#include <cstdint>

#include "image/bcblocks.h"
#include "image/bcencode.h"

namespace image {

// Which colours a colour part may use.
enum class ColourMode : std::uint8_t {
    kFourColour, // BC2's and BC3's colour part: always four colours, whatever the endpoints' order
    kBc1,        // BC1, every pixel opaque: four colours, or three without the transparent one
    kBc1Alpha,   // BC1 with 1-bit alpha: pixels of alpha below 128 get the transparent index
};

// The 8 bytes of a colour part for the R G B of `pixels`.
void EncodeColourPart(const BlockPixels& pixels, ColourMode mode, BlockEncoder encoder, std::uint8_t* out);

// The 8 bytes of a channel part for byte `channel` of every pixel (0..255; signed parts store
// it as -127..127).
void EncodeChannelPart(const BlockPixels& pixels, int channel, bool isSigned, BlockEncoder encoder, std::uint8_t* out);

} // namespace image
