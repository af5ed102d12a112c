// PNG and JPEG decoding by stb_image, built for those two formats only. This file holds the
// program's one copy of its functions.
#include "image/imagedecode.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#include <stb_image.h> // from /usr/include/stb, a system folder: its warnings stay quiet

namespace image {
namespace {

// Whether the PNG's chunks, each a length, a type, the data and a CRC, lie in the file up to
// IEND (stb_image takes a file cut in its data as if the rest were zeros).
bool PngComplete(const std::uint8_t* data, std::size_t size)
{
    std::uint64_t pos = 8;
    while (pos + 12 <= size) {
        const std::uint64_t length = std::uint64_t(data[pos]) << 24 | data[pos + 1] << 16 | data[pos + 2] << 8 | data[pos + 3];
        if (std::memcmp(data + pos + 4, "IEND", 4) == 0)
            return true;
        pos += 12 + length;
    }
    return false;
}

// Whether a JPEG has its end marker (FF D9), anything after it aside.
bool JpegComplete(const std::uint8_t* data, std::size_t size)
{
    for (std::size_t i = size; i-- > 2;)
        if (data[i - 1] == 0xFF && data[i] == 0xD9)
            return true;
    return false;
}

} // namespace

bool DecodeImage(const std::uint8_t* data, std::size_t size, Rgba8Image& out, std::string& error)
{
    out = {};
    if (size > INT_MAX || size < 8) {
        error = size < 8 ? "not a PNG or JPEG file" : "file too large";
        return false;
    }
    const int length = static_cast<int>(size);
    const bool png = std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0;
    const bool jpeg = data[0] == 0xFF && data[1] == 0xD8;
    if (!png && !jpeg) {
        error = "not a PNG or JPEG file";
        return false;
    }
    if (png ? !PngComplete(data, size) : !JpegComplete(data, size)) {
        error = png ? "truncated PNG file" : "truncated JPEG file";
        return false;
    }
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(data, length, &width, &height, &channels)) {
        error = std::string("corrupt image header: ") + stbi_failure_reason();
        return false;
    }
    if (width <= 0 || height <= 0 || std::uint32_t(width) > kMaxDdsSide || std::uint32_t(height) > kMaxDdsSide) {
        error = "unsupported size " + std::to_string(width) + " x " + std::to_string(height);
        return false;
    }
    // stb_image sizes a PNG's inflated rows in an int: refuse what would not fit, rather than
    // let the size wrap and ask for an allocation the machine cannot make.
    const std::uint64_t sampleBytes = png && size > 24 && data[24] == 16 ? 2 : 1;
    const std::uint64_t rowsBytes = std::uint64_t(height) * (1 + std::uint64_t(width) * 4 * sampleBytes);
    if (png && rowsBytes > INT_MAX) {
        error = "image too large to decode: " + std::to_string(width) + " x " + std::to_string(height) +
                (sampleBytes == 2 ? " with 16-bit samples" : "");
        return false;
    }
    unsigned char* pixels = stbi_load_from_memory(data, length, &width, &height, &channels, 4);
    if (!pixels) {
        error = std::string("corrupt image data: ") + stbi_failure_reason();
        return false;
    }
    out.m_width = static_cast<std::uint32_t>(width);
    out.m_height = static_cast<std::uint32_t>(height);
    out.m_pixels.assign(pixels, pixels + std::size_t(width) * height * 4);
    stbi_image_free(pixels);
    error.clear();
    return true;
}

} // namespace image
