// PNG writing by stb_image_write. This file holds the program's one copy of its functions (other
// files include the header without STB_IMAGE_WRITE_IMPLEMENTATION); its own deflate is replaced
// by zlib's, which makes smaller files in less time.
#include "image/pngencode.h"

#include <climits>
#include <cstdlib>

#include <zlib.h>

namespace {

// stb_image_write's compression hook: a zlib stream of the data in memory from malloc (stb frees it).
unsigned char* ZlibCompress(unsigned char* data, int length, int* outLength, int quality)
{
    uLongf size = compressBound(static_cast<uLong>(length));
    auto* out = static_cast<unsigned char*>(std::malloc(size));
    if (!out)
        return nullptr;
    const int level = quality < 1 ? 1 : quality > 9 ? 9 : quality;
    if (compress2(out, &size, data, static_cast<uLong>(length), level) != Z_OK || size > INT_MAX) {
        std::free(out);
        return nullptr;
    }
    *outLength = static_cast<int>(size);
    return out;
}

} // namespace

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBIW_ZLIB_COMPRESS ZlibCompress
#include <stb_image_write.h> // from /usr/include/stb, a system folder: its warnings stay quiet

namespace image {

namespace {

void AppendBytes(void* context, void* data, int size)
{
    auto* out = static_cast<std::vector<std::uint8_t>*>(context);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

} // namespace

std::vector<std::uint8_t> EncodePng(const Rgba8Image& image)
{
    const std::uint64_t w = image.m_width, h = image.m_height;
    // stb sizes its buffers in int: the filtered rows, one filter byte each, must fit.
    if (w == 0 || h == 0 || w > INT_MAX / 4 || h > INT_MAX || (w * 4 + 1) * h > INT_MAX || image.m_pixels.size() != w * h * 4)
        return {};
    std::vector<std::uint8_t> png;
    if (!stbi_write_png_to_func(AppendBytes, &png, static_cast<int>(w), static_cast<int>(h), 4, image.m_pixels.data(),
                                static_cast<int>(w * 4)))
        return {};
    return png;
}

} // namespace image
