// DDS decoding. Block formats store 4 x 4 blocks row by row over the size rounded up to 4;
// uncompressed ones store pixels of 1 to 4 little-endian bytes. The header is read by
// image/ddsheader.cpp.
#include "image/ddsdecode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <utility>

#include "image/bcblocks.h"
#include "base/bytereader.h"

namespace image {
namespace {

// Copies the part of a decoded block that lies inside the image.
void PutBlock(const BlockPixels& block, std::uint32_t x0, std::uint32_t y0, Rgba8Image& image)
{
    // Blocks at the right and bottom edges reach past an image whose sides are not multiples of 4.
    // With a width of 10 the block at x0 = 8 keeps 10 - 8 = 2 columns. x0 and y0 must lie inside
    // the image, or the unsigned subtraction wraps.
    const std::uint32_t columns = std::min<std::uint32_t>(4, image.m_width - x0);
    const std::uint32_t rows = std::min<std::uint32_t>(4, image.m_height - y0);
    for (std::uint32_t y = 0; y < rows; ++y) {
        std::uint8_t* row = image.m_pixels.data() + (std::size_t(y0 + y) * image.m_width + x0) * 4;
        std::copy_n(block.data() + 16 * y, 4 * columns, row);
    }
}

// Walks the blocks in file order, stepping `data` past each one. The caller must supply LevelBytes
// of data, since nothing here knows where it ends: a 5 x 3 image takes x = 0 and 4 at y = 0, two
// whole blocks.
void DecodeBlocks(const std::uint8_t* data, BlockFormat format, Rgba8Image& image)
{
    const std::size_t blockBytes = BlockBytes(format);
    BlockPixels block;
    for (std::uint32_t y = 0; y < image.m_height; y += 4) {
        for (std::uint32_t x = 0; x < image.m_width; x += 4, data += blockBytes) {
            DecodeBlock(format, data, block);
            PutBlock(block, x, y, image);
        }
    }
}

// A channel's mask as a shift and the largest value of its bits after shifting.
struct ChannelScale {
    std::uint32_t mask, shift;
    std::uint64_t max;
    // What the channel reads when its mask is 0.
    std::uint8_t value;
};

void DecodeMasked(const std::uint8_t* data, const PixelLayout& layout, Rgba8Image& image)
{
    std::array<ChannelScale, 4> scales;
    for (int c = 0; c < 4; ++c) {
        const std::uint32_t mask = layout.m_channels[c].mask;
        // countr_zero(0) is 32, and shifting a 32-bit mask by 32 is undefined, so an absent
        // channel takes shift 0.
        const std::uint32_t shift = mask ? static_cast<std::uint32_t>(std::countr_zero(mask)) : 0;
        scales[c] = {mask, shift, mask >> shift, layout.m_channels[c].value};
    }
    const std::size_t count = std::size_t(image.m_width) * image.m_height;
    std::uint8_t* out = image.m_pixels.data();
    for (std::size_t i = 0; i < count; ++i, data += layout.m_bytesPerPixel, out += 4) {
        std::uint32_t word = 0;
        for (std::uint32_t k = 0; k < layout.m_bytesPerPixel; ++k)
            word |= std::uint32_t(data[k]) << (8 * k);
        for (int c = 0; c < 4; ++c) {
            const ChannelScale& s = scales[c];
            // Scales to 0..255, with half of max added to round to nearest. For a 5-bit mask max
            // is 31, so 16 becomes (4080 + 15) / 31 = 132 and 31 becomes 255. The test of the mask
            // also keeps a max of 0 out of the division.
            out[c] = s.mask ? static_cast<std::uint8_t>((((word & s.mask) >> s.shift) * 255 + s.max / 2) / s.max) : s.value;
        }
    }
}

bool Fail(std::string& error, const std::string& reason, Rgba8Image& out)
{
    error = reason;
    out = {};
    return false;
}

} // namespace

Rgba8Image DecodeBlockLevel(BlockFormat format, const std::uint8_t* blocks, std::uint32_t width, std::uint32_t height)
{
    Rgba8Image image {width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
    DecodeBlocks(blocks, format, image);
    return image;
}

bool DecodeDds(const std::uint8_t* data, std::size_t size, Rgba8Image& out, std::string& error)
{
    DdsHeader header;
    std::string reason;
    if (!ReadDdsHeader(data, size, header, reason))
        return Fail(error, reason, out);
    const ByteReader file(data, size);
    const std::uint32_t width = header.m_width, height = header.m_height;
    // Must come before the resize below, and covers the bytes that DecodeBlocks or DecodeMasked
    // will read.
    if (!file.Has(header.m_dataStart, LevelBytes(header.m_layout, width, height)))
        return Fail(error, "truncated pixel data", out);

    Rgba8Image image;
    image.m_width = width;
    image.m_height = height;
    image.m_pixels.resize(std::size_t(width) * height * 4);
    if (header.m_layout.m_blocks)
        DecodeBlocks(data + header.m_dataStart, header.m_layout.m_blockFormat, image);
    else
        DecodeMasked(data + header.m_dataStart, header.m_layout, image);
    out = std::move(image);
    error.clear();
    return true;
}

} // namespace image
