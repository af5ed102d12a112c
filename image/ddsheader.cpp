// DDS headers. A file is "DDS " and a 124-byte header: its size word (124), flags, height,
// width, pitch, depth, mip count, 11 reserved words, the 32-byte pixel format (its size word
// (32), flags, four-character code, bits per pixel, then the R, G, B and A masks) and the caps
// (caps, caps2: cube map 0x200 with a bit per face 0x400 to 0x8000, volume 0x200000). With the
// code "DX10" a 20-byte header follows: the DXGI format, the resource dimension (4: 3D), misc
// flags (0x4: cube map), array size and more flags. Then come the pixels: each face (or array
// slice) with its levels, the top level first.
#include "image/ddsheader.h"

#include <algorithm>
#include <bit>
#include <cstdio>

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

constexpr std::uint32_t kCaps2Cube = 0x200;
constexpr std::uint32_t kCaps2Faces = 0xFC00;
constexpr std::uint32_t kCaps2Volume = 0x200000;
constexpr std::uint32_t kDx10MiscCube = 0x4;
constexpr std::uint32_t kDx10Texture3d = 4;

// Packs the code with its first character in the low byte, to match a little-endian word of the
// file: "DXT1" is 0x31545844. constexpr lets the codes serve as case labels, and the casts to
// uint8_t keep a character above 0x7F from sign-extending over the others.
constexpr std::uint32_t FourCc(const char (&s)[5])
{
    return std::uint32_t(std::uint8_t(s[0])) | std::uint32_t(std::uint8_t(s[1])) << 8 |
           std::uint32_t(std::uint8_t(s[2])) << 16 | std::uint32_t(std::uint8_t(s[3])) << 24;
}

// Leaves m_bytesPerPixel and m_channels at their defaults, so users of a layout must look at
// m_blocks before reading them.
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
        // Where char is signed, bytes from 0x80 are negative and the first test catches them;
        // where it is unsigned, the second does.
        if (c < 0x20 || c > 0x7E)
            return Hex(code);
        text += c;
    }
    return "'" + text + "'";
}

// Fills layout and name from the format number of a DX10 header. Numbers in one case share a
// layout and decode alike. Masks apply to the pixel as a little-endian word: bytes 10 20 30 40
// (hex) make 0x40302010, whose red is 0x10 with R8G8B8A8's mask 0xFF and 0x30 with B8G8R8A8's
// 0xFF0000.
bool LayoutOfDxgi(std::uint32_t format, DdsHeader& header, std::string& error)
{
    PixelLayout& layout = header.m_layout;
    std::string& name = header.m_formatName;
    switch (format) {
    case 27: case 28: case 29: layout = Masked(4, 0xFF, 0xFF00, 0xFF0000, 0xFF000000); name = "R8G8B8A8"; return true;
    case 70: case 71: case 72: layout = Blocks(BlockFormat::kBc1); name = "BC1"; return true;
    case 73: case 74: case 75: layout = Blocks(BlockFormat::kBc2); name = "BC2"; return true;
    case 76: case 77: case 78: layout = Blocks(BlockFormat::kBc3); name = "BC3"; return true;
    case 79: case 80: layout = Blocks(BlockFormat::kBc4); name = "BC4"; return true;
    case 81: layout = Blocks(BlockFormat::kBc4Signed); name = "BC4 signed"; return true;
    case 82: case 83: layout = Blocks(BlockFormat::kBc5); name = "BC5"; return true;
    case 84: layout = Blocks(BlockFormat::kBc5Signed); name = "BC5 signed"; return true;
    case 87: case 90: case 91: layout = Masked(4, 0xFF0000, 0xFF00, 0xFF, 0xFF000000); name = "B8G8R8A8"; return true;
    case 88: case 92: case 93: layout = Masked(4, 0xFF0000, 0xFF00, 0xFF, 0); name = "B8G8R8X8"; return true;
    case 94: case 95: layout = Blocks(BlockFormat::kBc6h); name = "BC6H"; return true;
    case 96: layout = Blocks(BlockFormat::kBc6hSigned); name = "BC6H signed"; return true;
    case 97: case 98: case 99: layout = Blocks(BlockFormat::kBc7); name = "BC7"; return true;
    default: error = "unsupported DXGI format " + std::to_string(format); return false;
    }
}

bool LayoutOfFourCc(const ByteReader& file, std::uint32_t code, DdsHeader& header, std::string& error)
{
    PixelLayout& layout = header.m_layout;
    // Takes the quotes off 'DXT1' and the like. For DX10, LayoutOfDxgi puts the name of the actual
    // format in its place.
    header.m_formatName = FourCcName(code).substr(1, 4);
    switch (code) {
    case FourCc("DXT1"): layout = Blocks(BlockFormat::kBc1); return true;
    case FourCc("DXT2"): case FourCc("DXT3"): layout = Blocks(BlockFormat::kBc2); return true;
    case FourCc("DXT4"): case FourCc("DXT5"): layout = Blocks(BlockFormat::kBc3); return true;
    case FourCc("ATI1"): case FourCc("BC4U"): layout = Blocks(BlockFormat::kBc4); return true;
    case FourCc("BC4S"): layout = Blocks(BlockFormat::kBc4Signed); return true;
    case FourCc("ATI2"): case FourCc("BC5U"): layout = Blocks(BlockFormat::kBc5); return true;
    case FourCc("BC5S"): layout = Blocks(BlockFormat::kBc5Signed); return true;
    case FourCc("DX10"):
        // ReadDdsHeader has checked only the first 128 bytes; this test also covers what ReadFaces
        // reads from the DX10 header later.
        if (!file.Has(kHeaderEnd, kDx10End - kHeaderEnd)) {
            error = "truncated DX10 header";
            return false;
        }
        return LayoutOfDxgi(file.U32(kHeaderEnd), header, error);
    default: error = "unsupported format FourCC " + FourCcName(code); return false;
    }
}

// An uncompressed pixel format: flags, bit count and masks at file position 80 on.
bool LayoutOfMasks(const ByteReader& file, DdsHeader& header, std::string& error)
{
    PixelLayout& layout = header.m_layout;
    const std::uint32_t flags = file.U32(80), bits = file.U32(88);
    const std::uint32_t r = file.U32(92), g = file.U32(96), b = file.U32(100);
    // Without the flag the mask word is ignored, whatever it holds, and the alpha of RGB and
    // luminance pixels reads 255.
    const std::uint32_t a = flags & kPfAlphaPixels ? file.U32(104) : 0;
    // Whole bytes only, at most 4, so a pixel fits the 32-bit word DecodeMasked builds.
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        error = "unsupported bit count " + std::to_string(bits);
        return false;
    }
    const std::string alpha = flags & kPfAlphaPixels ? "A" : "";
    // When several kinds are flagged, RGB goes before luminance and luminance before alpha.
    if (flags & kPfRgb) {
        layout = Masked(bits / 8, r, g, b, a);
        header.m_formatName = std::to_string(bits) + "-bit RGB" + alpha + " masks";
    } else if (flags & kPfLuminance) {
        // Luminance has its mask in the red word; using it for all three colours decodes to grey
        // and lets EncodeMasked recognise the format.
        layout = Masked(bits / 8, r, r, r, a);
        header.m_formatName = std::to_string(bits) + "-bit luminance" + (alpha.empty() ? "" : " alpha") + " masks";
    } else if (flags & kPfAlpha) {
        layout = Masked(bits / 8, 0, 0, 0, file.U32(104));
        header.m_formatName = std::to_string(bits) + "-bit alpha mask";
    } else {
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
        // Shifting by 32 would be undefined, and no 32-bit mask can lie outside a 32-bit pixel. In
        // 16-bit pixels 0xFF0000 >> 16 leaves 0xFF and is refused, as the file has no such bits.
        if (bits < 32 && (c.mask >> bits) != 0) {
            error = "mask " + Hex(c.mask) + " outside " + std::to_string(bits) + "-bit pixels";
            return false;
        }
    }
    return true;
}

// Faces (cube faces times array slices) and whether the texture is a volume.
void ReadFaces(const ByteReader& file, bool dx10, DdsHeader& header)
{
    const std::uint32_t caps2 = file.U32(112);
    header.m_faceCount = 1;
    // A volume of depth 1 holds a single image, so without a DX10 header it counts as an ordinary
    // texture.
    header.m_volume = (caps2 & kCaps2Volume) != 0 && file.U32(24) > 1;
    // Each face present has its bit, so a partial cube map counts fewer than six; with no face bit
    // set the count is 1.
    if (caps2 & kCaps2Cube)
        header.m_faceCount = std::max(1, std::popcount(caps2 & kCaps2Faces));
    // The DX10 header overrides both results above. An array size of 0 counts as 1, and the cap of
    // 2048 keeps the product with 6 at 12288 or less.
    if (dx10) {
        const std::uint32_t arraySize = std::max<std::uint32_t>(1, std::min<std::uint32_t>(file.U32(140), 2048));
        header.m_faceCount = arraySize * (file.U32(136) & kDx10MiscCube ? 6 : 1);
        header.m_volume = file.U32(132) == kDx10Texture3d;
    }
}

} // namespace

std::uint32_t FullMipCount(std::uint32_t width, std::uint32_t height)
{
    // Each level halves the side until it is 1, so the count is the side's bit width: 300 gives
    // 300, 150, 75, 37, 18, 9, 4, 2, 1, nine levels. The 1 in the list makes the result at least
    // 1, as the clamp in ReadDdsHeader needs.
    const std::uint32_t side = std::max<std::uint32_t>({width, height, 1});
    return static_cast<std::uint32_t>(std::bit_width(side));
}

std::uint64_t LevelBytes(const PixelLayout& layout, std::uint32_t width, std::uint32_t height)
{
    // Partial blocks are stored whole: 5 x 3 takes 2 x 1 blocks, 16 bytes for BC1. The 64-bit
    // first factor makes the products 64-bit.
    if (layout.m_blocks)
        return std::uint64_t((width + 3) / 4) * ((height + 3) / 4) * BlockBytes(layout.m_blockFormat);
    return std::uint64_t(width) * height * layout.m_bytesPerPixel;
}

// Works on a local header and copies it to `out` at the end, so a refused file leaves `out` at its
// defaults. Whether the pixels are there is not checked: m_dataStart may be the end of the file,
// and callers that read pixels must test it.
bool ReadDdsHeader(const std::uint8_t* data, std::size_t size, DdsHeader& out, std::string& error)
{
    const ByteReader file(data, size);
    out = {};
    if (!file.Has(0, 4) || file.U32(0) != FourCc("DDS ")) {
        error = "not a DDS file";
        return false;
    }
    // This one test covers the reads below position 128, here and in the helpers, which do not
    // test again.
    if (!file.Has(0, kHeaderEnd)) {
        error = "truncated header";
        return false;
    }
    if (file.U32(4) != kHeaderSize) {
        error = "bad header size " + std::to_string(file.U32(4));
        return false;
    }
    if (file.U32(76) != kPixelFormatSize) {
        error = "bad pixel format size " + std::to_string(file.U32(76));
        return false;
    }
    DdsHeader header;
    header.m_height = file.U32(12);
    header.m_width = file.U32(16);
    if (header.m_width == 0 || header.m_height == 0 || header.m_width > kMaxDdsSide || header.m_height > kMaxDdsSide) {
        error = "unsupported size " + std::to_string(header.m_width) + " x " + std::to_string(header.m_height);
        return false;
    }
    const std::uint32_t pfFlags = file.U32(80);
    const bool fourCc = (pfFlags & kPfFourCc) != 0;
    if (!(fourCc ? LayoutOfFourCc(file, file.U32(84), header, error) : LayoutOfMasks(file, header, error)))
        return false;
    const bool dx10 = fourCc && file.U32(84) == FourCc("DX10");
    header.m_flags = file.U32(8);
    // A count of 0 becomes 1, and 20 claimed for 256 x 256 becomes 9.
    header.m_mipCount = std::clamp<std::uint32_t>(file.U32(28), 1, FullMipCount(header.m_width, header.m_height));
    header.m_dxt1AlphaFlag = header.m_layout.m_blocks && header.m_layout.m_blockFormat == BlockFormat::kBc1 && (pfFlags & kPfAlphaPixels);
    header.m_dataStart = dx10 ? kDx10End : kHeaderEnd;
    ReadFaces(file, dx10, header);
    out = header;
    error.clear();
    return true;
}

} // namespace image
