// PNG and JPEG files to RGBA8 images (stb_image), for textures that come back from a glTF or a
// paint program. Input is hostile: the size is read from the header and refused before any
// pixel memory is taken when a side is 0 or over kMaxDdsSide; truncated files (a PNG whose
// chunks do not reach IEND, a JPEG without its end marker) and corrupt data fail.
// Palette and 16-bit PNGs come out as 8-bit RGBA, grey ones expanded (R = G = B), a missing
// alpha 255.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "image/ddsdecode.h"

namespace image {

// False, with a short reason in `error` (e.g. "not a PNG or JPEG file", "unsupported size 0 x
// 5", "corrupt image data: ...") and `out` emptied, for what it cannot decode.
bool DecodeImage(const std::uint8_t* data, std::size_t size, Rgba8Image& out, std::string& error);

} // namespace image
