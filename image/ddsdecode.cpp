// DDS decoding. A file is "DDS " and a 124-byte header: its size word (124), flags, height,
// width, pitch, depth, mip count, 11 reserved words, the 32-byte pixel format (its size word
// (32), flags, four-character code, bits per pixel, then the R, G, B and A masks) and the caps.
// With the code "DX10" a 20-byte header follows whose first word is the DXGI format. Then come
// the pixels: mip level 0 of the first face (or array slice) first, then the smaller levels.
// Block formats store 4 x 4 blocks row by row over the size rounded up to 4; uncompressed ones
// store pixels of 1 to 4 little-endian bytes.
#include "image/ddsdecode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <utility>

#include "image/bcblocks.h"
#include "base/bytereader.h"

namespace image {
namespace {

constexpr std::uint64_t kHeaderEnd = 128; // "DDS " + the header
constexpr std::uint64_t kDx10End = 148;   // + the DX10 header
constexpr std::uint32_t kHeaderSize = 124;
constexpr std::uint32_t kPixelFormatSize = 32;

// Pixel format flags.
constexpr std::uint32_t kPfAlphaPixels = 0x1;
constexpr std::uint32_t kPfAlpha = 0x2;
constexpr std::uint32_t kPfFourCc = 0x4;
constexpr std::uint32_t kPfRgb = 0x40;
constexpr std::uint32_t kPfLuminance = 0x20000;

constexpr std::uint32_t FourCc(const char (&s)[5])
{
    return std::uint32_t(std::uint8_t(s[0])) | std::uint32_t(std::uint8_t(s[1])) << 8 |
           std::uint32_t(std::uint8_t(s[2])) << 16 | std::uint32_t(std::uint8_t(s[3])) << 24;
}

// Where a channel of the output comes from: the bits of `mask` in the pixel, scaled to 0..255,
// or `value` when the mask is 0.
struct ChannelSource {
    std::uint32_t mask = 0;
    std::uint8_t value = 0;
};

// How mip level 0 is stored: blocks of a BC format, or pixels whose channels are bit masks.
struct PixelLayout {
    bool m_blocks = false;
    BlockFormat m_blockFormat = BlockFormat::kBc1;
    std::uint32_t m_bytesPerPixel = 0;
    std::array<ChannelSource, 4> m_channels; // R G B A
};

PixelLayout Blocks(BlockFormat format)
{
    PixelLayout layout;
    layout.m_blocks = true;
    layout.m_blockFormat = format;
    return layout;
}

// Pixels of `bytes` bytes; a zero alpha mask makes the alpha 255.
PixelLayout Masked(std::uint32_t bytes, std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a)
{
    PixelLayout layout;
    layout.m_bytesPerPixel = bytes;
    layout.m_channels = {{{r, 0}, {g, 0}, {b, 0}, {a, 255}}};
    return layout;
}

std::string Hex(std::uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(v));
    return text;
}

// The code as text when its four bytes are printable, else as a number.
std::string FourCcName(std::uint32_t code)
{
    std::string text;
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>((code >> (8 * i)) & 0xFF);
        if (c < 0x20 || c > 0x7E)
            return Hex(code);
        text += c;
    }
    return "'" + text + "'";
}

bool LayoutOfDxgi(std::uint32_t format, PixelLayout& layout, std::string& error)
{
    switch (format) {
    case 27: case 28: case 29: layout = Masked(4, 0xFF, 0xFF00, 0xFF0000, 0xFF000000); return true; // R8G8B8A8
    case 70: case 71: case 72: layout = Blocks(BlockFormat::kBc1); return true;
    case 73: case 74: case 75: layout = Blocks(BlockFormat::kBc2); return true;
    case 76: case 77: case 78: layout = Blocks(BlockFormat::kBc3); return true;
    case 79: case 80: layout = Blocks(BlockFormat::kBc4); return true;
    case 81: layout = Blocks(BlockFormat::kBc4Signed); return true;
    case 82: case 83: layout = Blocks(BlockFormat::kBc5); return true;
    case 84: layout = Blocks(BlockFormat::kBc5Signed); return true;
    case 87: case 90: case 91: layout = Masked(4, 0xFF0000, 0xFF00, 0xFF, 0xFF000000); return true; // B8G8R8A8
    case 88: case 92: case 93: layout = Masked(4, 0xFF0000, 0xFF00, 0xFF, 0); return true;          // B8G8R8X8
    case 94: case 95: case 96: error = "unsupported format BC6H"; return false;
    case 97: case 98: case 99: error = "unsupported format BC7"; return false;
    default: error = "unsupported DXGI format " + std::to_string(format); return false;
    }
}

bool LayoutOfFourCc(const ByteReader& file, std::uint32_t code, PixelLayout& layout, std::string& error)
{
    switch (code) {
    case FourCc("DXT1"): layout = Blocks(BlockFormat::kBc1); return true;
    case FourCc("DXT2"): case FourCc("DXT3"): layout = Blocks(BlockFormat::kBc2); return true;
    case FourCc("DXT4"): case FourCc("DXT5"): layout = Blocks(BlockFormat::kBc3); return true;
    case FourCc("ATI1"): case FourCc("BC4U"): layout = Blocks(BlockFormat::kBc4); return true;
    case FourCc("BC4S"): layout = Blocks(BlockFormat::kBc4Signed); return true;
    case FourCc("ATI2"): case FourCc("BC5U"): layout = Blocks(BlockFormat::kBc5); return true;
    case FourCc("BC5S"): layout = Blocks(BlockFormat::kBc5Signed); return true;
    case FourCc("DX10"):
        if (!file.Has(kHeaderEnd, kDx10End - kHeaderEnd)) {
            error = "truncated DX10 header";
            return false;
        }
        return LayoutOfDxgi(file.U32(kHeaderEnd), layout, error);
    default: error = "unsupported format FourCC " + FourCcName(code); return false;
    }
}

// An uncompressed pixel format: flags, bit count and masks at file position 80 on.
bool LayoutOfMasks(const ByteReader& file, PixelLayout& layout, std::string& error)
{
    const std::uint32_t flags = file.U32(80), bits = file.U32(88);
    const std::uint32_t r = file.U32(92), g = file.U32(96), b = file.U32(100);
    const std::uint32_t a = flags & kPfAlphaPixels ? file.U32(104) : 0;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        error = "unsupported bit count " + std::to_string(bits);
        return false;
    }
    if (flags & kPfRgb)
        layout = Masked(bits / 8, r, g, b, a);
    else if (flags & kPfLuminance)
        layout = Masked(bits / 8, r, r, r, a);
    else if (flags & kPfAlpha)
        layout = Masked(bits / 8, 0, 0, 0, file.U32(104));
    else {
        error = "unsupported pixel format flags " + Hex(flags);
        return false;
    }
    const auto& ch = layout.m_channels;
    if ((flags & (kPfRgb | kPfLuminance)) && (ch[0].mask | ch[1].mask | ch[2].mask) == 0) {
        error = flags & kPfRgb ? "zero colour masks" : "zero luminance mask";
        return false;
    }
    if ((flags & (kPfAlphaPixels | kPfAlpha)) && ch[3].mask == 0) {
        error = "zero alpha mask";
        return false;
    }
    for (const ChannelSource& c : ch) {
        if (bits < 32 && (c.mask >> bits) != 0) {
            error = "mask " + Hex(c.mask) + " outside " + std::to_string(bits) + "-bit pixels";
            return false;
        }
    }
    return true;
}

// Copies the part of a decoded block that lies inside the image.
void PutBlock(const BlockPixels& block, std::uint32_t x0, std::uint32_t y0, Rgba8Image& image)
{
    const std::uint32_t columns = std::min<std::uint32_t>(4, image.m_width - x0);
    const std::uint32_t rows = std::min<std::uint32_t>(4, image.m_height - y0);
    for (std::uint32_t y = 0; y < rows; ++y) {
        std::uint8_t* row = image.m_pixels.data() + (std::size_t(y0 + y) * image.m_width + x0) * 4;
        std::copy_n(block.data() + 16 * y, 4 * columns, row);
    }
}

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
    std::uint8_t value;
};

void DecodeMasked(const std::uint8_t* data, const PixelLayout& layout, Rgba8Image& image)
{
    std::array<ChannelScale, 4> scales;
    for (int c = 0; c < 4; ++c) {
        const std::uint32_t mask = layout.m_channels[c].mask;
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

bool DecodeDds(const std::uint8_t* data, std::size_t size, Rgba8Image& out, std::string& error)
{
    const ByteReader file(data, size);
    if (!file.Has(0, 4) || file.U32(0) != FourCc("DDS "))
        return Fail(error, "not a DDS file", out);
    if (!file.Has(0, kHeaderEnd))
        return Fail(error, "truncated header", out);
    if (file.U32(4) != kHeaderSize)
        return Fail(error, "bad header size " + std::to_string(file.U32(4)), out);
    if (file.U32(76) != kPixelFormatSize)
        return Fail(error, "bad pixel format size " + std::to_string(file.U32(76)), out);
    const std::uint32_t height = file.U32(12), width = file.U32(16);
    if (width == 0 || height == 0 || width > kMaxDdsSide || height > kMaxDdsSide)
        return Fail(error, "unsupported size " + std::to_string(width) + " x " + std::to_string(height), out);

    PixelLayout layout;
    const std::uint32_t flags = file.U32(80);
    const bool ok = flags & kPfFourCc ? LayoutOfFourCc(file, file.U32(84), layout, error) : LayoutOfMasks(file, layout, error);
    if (!ok) {
        out = {};
        return false;
    }

    const std::uint64_t start = flags & kPfFourCc && file.U32(84) == FourCc("DX10") ? kDx10End : kHeaderEnd;
    const std::uint64_t need = layout.m_blocks ? std::uint64_t((width + 3) / 4) * ((height + 3) / 4) * BlockBytes(layout.m_blockFormat)
                                               : std::uint64_t(width) * height * layout.m_bytesPerPixel;
    if (!file.Has(start, need))
        return Fail(error, "truncated pixel data", out);

    Rgba8Image image;
    image.m_width = width;
    image.m_height = height;
    image.m_pixels.resize(std::size_t(width) * height * 4);
    if (layout.m_blocks)
        DecodeBlocks(data + start, layout.m_blockFormat, image);
    else
        DecodeMasked(data + start, layout, image);
    out = std::move(image);
    error.clear();
    return true;
}

} // namespace image
