// The 4 x 4 pixel blocks of BC7 and BC6H (BPTC in OpenGL terms), decoded one block at a time to
// RGBA8 (internal to image/: DecodeBlock in image/bcblocks.h calls these).
//
// BC6H holds half floats in linear light; they are shown as 8-bit by clamping each channel to
// 0..1 and encoding it as sRGB (no tone curve beyond that), alpha 255.
#pragma once

#include <cstdint>

#include "image/bcblocks.h"

namespace image {

void DecodeBc7Block(const std::uint8_t* block, BlockPixels& out);
void DecodeBc6hBlock(const std::uint8_t* block, bool isSigned, BlockPixels& out);

} // namespace image
