// Block encoding: each format's parts put together, and whole images on several threads. This
// file holds the program's one copy of stb_dxt's functions.
#include "image/bcencode.h"

#include <algorithm>
#include <cstring>
#include <thread>

#define STB_DXT_IMPLEMENTATION
#include <stb_dxt.h> // from /usr/include/stb, a system folder: its warnings stay quiet

#include "base/parallelfor.h"
#include "image/bcencodeparts.h"

namespace image {
namespace {

// BC2's alpha: 4 bits a pixel, the first pixel in the low half of the first byte.
void EncodeExplicitAlpha(const BlockPixels& pixels, std::uint8_t* out)
{
    std::memset(out, 0, 8);
    for (int i = 0; i < 16; ++i) {
        const int a = (pixels[4 * i + 3] * 15 + 127) / 255;
        out[i / 2] = static_cast<std::uint8_t>(out[i / 2] | a << (4 * (i & 1)));
    }
}

// The block at block column bx, row by: pixels past the image's edge repeat the edge's.
void GatherBlock(const Rgba8Image& image, std::uint32_t bx, std::uint32_t by, BlockPixels& out)
{
    for (std::uint32_t y = 0; y < 4; ++y) {
        const std::uint32_t sy = std::min(by * 4 + y, image.m_height - 1);
        for (std::uint32_t x = 0; x < 4; ++x) {
            const std::uint32_t sx = std::min(bx * 4 + x, image.m_width - 1);
            std::memcpy(&out[16 * y + 4 * x], &image.m_pixels[(std::size_t(sy) * image.m_width + sx) * 4], 4);
        }
    }
}

} // namespace

bool CanEncode(BlockFormat format)
{
    switch (format) {
    case BlockFormat::kBc1: case BlockFormat::kBc2: case BlockFormat::kBc3: case BlockFormat::kBc4:
    case BlockFormat::kBc4Signed: case BlockFormat::kBc5: case BlockFormat::kBc5Signed:
        return true;
    case BlockFormat::kBc6h: case BlockFormat::kBc6hSigned: case BlockFormat::kBc7:
        return false;
    }
    return false;
}

void EncodeBlock(const BlockEncoding& encoding, const BlockPixels& pixels, std::uint8_t* out)
{
    const BlockEncoder encoder = encoding.m_encoder;
    switch (encoding.m_format) {
    case BlockFormat::kBc1:
        EncodeColourPart(pixels, encoding.m_bc1Alpha ? ColourMode::kBc1Alpha : ColourMode::kBc1, encoder, out);
        break;
    case BlockFormat::kBc2:
        EncodeExplicitAlpha(pixels, out);
        EncodeColourPart(pixels, ColourMode::kFourColour, encoder, out + 8);
        break;
    case BlockFormat::kBc3:
        EncodeChannelPart(pixels, 3, false, encoder, out);
        EncodeColourPart(pixels, ColourMode::kFourColour, encoder, out + 8);
        break;
    case BlockFormat::kBc4:
    case BlockFormat::kBc4Signed:
        EncodeChannelPart(pixels, 0, encoding.m_format == BlockFormat::kBc4Signed, encoder, out);
        break;
    case BlockFormat::kBc5:
    case BlockFormat::kBc5Signed:
        EncodeChannelPart(pixels, 0, encoding.m_format == BlockFormat::kBc5Signed, encoder, out);
        EncodeChannelPart(pixels, 1, encoding.m_format == BlockFormat::kBc5Signed, encoder, out + 8);
        break;
    case BlockFormat::kBc6h:
    case BlockFormat::kBc6hSigned:
    case BlockFormat::kBc7:
        std::memset(out, 0, 16); // not encoded: CanEncode says so
        break;
    }
}

std::vector<std::uint8_t> EncodeBlocks(const BlockEncoding& encoding, const Rgba8Image& image, unsigned threads)
{
    if (image.m_width == 0 || image.m_height == 0 || image.m_pixels.size() != std::size_t(image.m_width) * image.m_height * 4)
        return {};
    const std::uint32_t columns = (image.m_width + 3) / 4, rows = (image.m_height + 3) / 4;
    const std::size_t blockBytes = BlockBytes(encoding.m_format);
    std::vector<std::uint8_t> out(std::size_t(columns) * rows * blockBytes);
    if (threads == 0)
        threads = std::max(1u, std::thread::hardware_concurrency());
    ParallelFor(rows, threads, [&](std::size_t by) {
        BlockPixels block;
        for (std::uint32_t bx = 0; bx < columns; ++bx) {
            GatherBlock(image, bx, static_cast<std::uint32_t>(by), block);
            EncodeBlock(encoding, block, out.data() + (by * columns + bx) * blockBytes);
        }
    });
    return out;
}

} // namespace image
