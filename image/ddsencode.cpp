// DDS encoding: levels by image/mipmaps.h, blocks by image/bcencode.h, pixels of bit masks here.
#include "image/ddsencode.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <thread>

#include "base/bytereader.h"
#include "base/parallelfor.h"
#include "image/psnr.h"

namespace image {
namespace {

bool Fail(std::string& error, const std::string& reason)
{
    error = reason;
    return false;
}

std::string SizeText(std::uint32_t width, std::uint32_t height) { return std::to_string(width) + " x " + std::to_string(height); }

// Integer weights that add up to 1000, with 500 added to round: white gives (255000 + 500) / 1000
// = 255, so the result cannot pass a byte.
std::uint8_t Luminance(const std::uint8_t* p) { return static_cast<std::uint8_t>((p[0] * 299 + p[1] * 587 + p[2] * 114 + 500) / 1000); }

// Pixels of bit masks, each channel's 0..255 rounded to the mask's range.
void EncodeMasked(const PixelLayout& layout, const Rgba8Image& image, unsigned threads, std::vector<std::uint8_t>& out)
{
    const auto& ch = layout.m_channels;
    // Three equal masks that are not 0 mean one luminance value: LayoutOfMasks copies a luminance
    // file's single mask to R, G and B.
    const bool luminance = ch[0].mask != 0 && ch[0].mask == ch[1].mask && ch[1].mask == ch[2].mask;
    std::array<std::uint32_t, 4> shift {};
    std::array<std::uint64_t, 4> max {};
    for (int c = 0; c < 4; ++c) {
        shift[c] = ch[c].mask ? static_cast<std::uint32_t>(std::countr_zero(ch[c].mask)) : 0;
        max[c] = ch[c].mask >> shift[c];
    }
    const std::size_t start = out.size(), bytes = layout.m_bytesPerPixel;
    // Sized before the threads start, so no reallocation moves the buffer under them; each row
    // then writes only its own bytes. `start` keeps the levels already in `out`.
    out.resize(start + std::size_t(image.m_width) * image.m_height * bytes);
    ParallelFor(image.m_height, threads, [&](std::size_t y) {
        for (std::uint32_t x = 0; x < image.m_width; ++x) {
            const std::size_t i = y * image.m_width + x;
            const std::uint8_t* p = &image.m_pixels[4 * i];
            std::uint64_t word = 0;
            for (int c = 0; c < 4; ++c) {
                // G and B share R's bits in a luminance format and would be ORed over it, so they
                // are skipped. A channel without a mask adds nothing to the word.
                if (!max[c] || (luminance && (c == 1 || c == 2)))
                    continue;
                const std::uint64_t v = luminance && c == 0 ? Luminance(p) : p[c];
                // Rounds 0..255 to 0..max: for a 5-bit mask 128 gives (128 * 31 + 127) / 255 = 16,
                // which DecodeMasked turns back into 132. The 64-bit product leaves room for a
                // mask of all 32 bits.
                word |= ((v * max[c] + 127) / 255) << shift[c];
            }
            for (std::size_t k = 0; k < bytes; ++k)
                out[start + i * bytes + k] = static_cast<std::uint8_t>(word >> (8 * k));
        }
    });
}

std::string FormatName(BlockFormat format)
{
    switch (format) {
    case BlockFormat::kBc6h: case BlockFormat::kBc6hSigned: return "BC6H";
    case BlockFormat::kBc7: return "BC7";
    default: return "this format";
    }
}

// Whether a DXT1 file's blocks use the transparent index (three-colour mode, index 3).
bool UsesTransparentIndex(const std::uint8_t* data, std::size_t size, std::uint64_t start)
{
    const ByteReader file(data, size);
    // Runs through to the end of the file, so smaller levels and further faces count too; fewer
    // than 8 bytes at the end are ignored.
    for (std::uint64_t pos = start; file.Has(pos, 8); pos += 8) {
        // A first colour greater than the second selects four-colour mode, where index 3 is an
        // ordinary colour. Equal colours count as three-colour mode.
        if (file.U16(pos) > file.U16(pos + 2))
            continue;
        const std::uint32_t indices = file.U32(pos + 4);
        for (int i = 0; i < 16; ++i)
            if (((indices >> (2 * i)) & 3) == 3)
                return true;
    }
    return false;
}

bool IsPowerOfTwo(std::uint32_t v) { return std::has_single_bit(v); }

void PutU32(std::vector<std::uint8_t>& bytes, std::size_t pos, std::uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        bytes[pos + k] = static_cast<std::uint8_t>(v >> (8 * k));
}

} // namespace

std::uint8_t EncodedChannels(const DdsFormat& format)
{
    const PixelLayout& layout = format.m_layout;
    if (!layout.m_blocks) {
        std::uint8_t channels = 0;
        for (int c = 0; c < 4; ++c)
            if (layout.m_channels[c].mask)
                channels = static_cast<std::uint8_t>(channels | 1 << c);
        return channels;
    }
    switch (layout.m_blockFormat) {
    case BlockFormat::kBc1: return format.m_bc1Alpha ? kChannelsRgba : kChannelsRgb;
    case BlockFormat::kBc4: case BlockFormat::kBc4Signed: return kChannelsR;
    case BlockFormat::kBc5: case BlockFormat::kBc5Signed: return kChannelsRg;
    default: return kChannelsRgba;
    }
}

MipFilter DefaultMipFilter(const PixelLayout& layout)
{
    if (layout.m_blocks && (layout.m_blockFormat == BlockFormat::kBc4 || layout.m_blockFormat == BlockFormat::kBc4Signed))
        return MipFilter::kLinear;
    if (layout.m_blocks && (layout.m_blockFormat == BlockFormat::kBc5 || layout.m_blockFormat == BlockFormat::kBc5Signed))
        return MipFilter::kNormal;
    return MipFilter::kColour;
}

bool EncodeDdsData(const DdsFormat& format, const std::vector<Rgba8Image>& faces, std::uint32_t mipCount,
                   const DdsEncodeOptions& options, std::vector<std::uint8_t>& out, std::string& error)
{
    out.clear();
    const PixelLayout& layout = format.m_layout;
    if (layout.m_blocks && !CanEncode(layout.m_blockFormat))
        return Fail(error, "cannot encode " + FormatName(layout.m_blockFormat));
    if (faces.empty())
        return Fail(error, "no image");
    const std::uint32_t width = faces[0].m_width, height = faces[0].m_height;
    if (width == 0 || height == 0 || width > kMaxDdsSide || height > kMaxDdsSide)
        return Fail(error, "unsupported size " + SizeText(width, height));
    // EncodeMasked indexes pixels from the width and height alone, so a pixel buffer of another
    // length is refused here as well.
    for (const Rgba8Image& face : faces) {
        if (face.m_width != width || face.m_height != height || face.m_pixels.size() != std::size_t(width) * height * 4)
            return Fail(error, "faces of different sizes");
    }
    // hardware_concurrency may return 0 when the count is unknown; max makes that one thread.
    const unsigned threads = options.m_threads ? options.m_threads : std::max(1u, std::thread::hardware_concurrency());
    const MipFilter filter = options.m_filter.value_or(DefaultMipFilter(layout));
    const BlockEncoding encoding {layout.m_blockFormat, format.m_bc1Alpha, options.m_encoder};
    for (const Rgba8Image& face : faces) {
        for (const Rgba8Image& level : MipChain(face, mipCount, filter, threads)) {
            if (layout.m_blocks) {
                const std::vector<std::uint8_t> blocks = EncodeBlocks(encoding, level, threads);
                out.insert(out.end(), blocks.begin(), blocks.end());
            } else {
                EncodeMasked(layout, level, threads, out);
            }
        }
    }
    error.clear();
    return true;
}

bool DdsFormatOf(const std::uint8_t* original, std::size_t size, DdsHeader& header, DdsFormat& format, std::string& error)
{
    if (!ReadDdsHeader(original, size, header, error))
        return false;
    format = {header.m_layout, false};
    // The flag is tested first, so the blocks are scanned only when the header does not settle it.
    // The BC1 formats of a DX10 header take this path too.
    if (header.m_layout.m_blocks && header.m_layout.m_blockFormat == BlockFormat::kBc1)
        format.m_bc1Alpha = header.m_dxt1AlphaFlag || UsesTransparentIndex(original, size, header.m_dataStart);
    return true;
}

bool CheckNewSize(const DdsHeader& original, std::uint32_t width, std::uint32_t height, std::string& error)
{
    // Comes before the other rules so that an original of, say, 30 x 30 can keep its size although
    // 30 is no multiple of 4.
    if (width == original.m_width && height == original.m_height)
        return true;
    const std::string size = "size " + SizeText(width, height);
    if (width == 0 || height == 0 || width > kMaxDdsSide || height > kMaxDdsSide)
        return Fail(error, size + ": each side must be 1 to " + std::to_string(kMaxDdsSide));
    if (width % 4 || height % 4)
        return Fail(error, size + ": each side must be a multiple of 4");
    // An original of 256 x 256 refuses 512 x 384, as 384 is no power of two; one of 300 x 200
    // takes it.
    if (IsPowerOfTwo(original.m_width) && IsPowerOfTwo(original.m_height) && !(IsPowerOfTwo(width) && IsPowerOfTwo(height)))
        return Fail(error, size + ": each side must be a power of two, as the original's " +
                               SizeText(original.m_width, original.m_height) + " are");
    return true;
}

bool EncodeLikeDds(const std::uint8_t* original, std::size_t size, const std::vector<Rgba8Image>& faces,
                   const DdsEncodeOptions& options, std::vector<std::uint8_t>& out, std::string& error)
{
    // `original` must not point into `out`, which is emptied here and later filled from it. When
    // the function returns false, `out` stays empty.
    out.clear();
    DdsHeader header;
    DdsFormat format;
    if (!DdsFormatOf(original, size, header, format, error))
        return false;
    if (header.m_volume)
        return Fail(error, "cannot encode a volume texture");
    // ReadFaces counts at least one face, so past this test faces[0] exists.
    if (faces.size() != header.m_faceCount)
        return Fail(error, std::to_string(header.m_faceCount) + (header.m_faceCount == 1 ? " image" : " faces") + " expected, " +
                               std::to_string(faces.size()) + " given");
    const std::uint32_t width = faces[0].m_width, height = faces[0].m_height;
    if (!CheckNewSize(header, width, height, error))
        return false;
    // A 256 x 256 original with 9 levels gives 7 for a 64 x 64 replacement; a 512 x 512 one keeps
    // 9, and its chain ends at 2 x 2.
    const std::uint32_t levels = std::min(header.m_mipCount, FullMipCount(width, height));
    std::vector<std::uint8_t> data;
    if (!EncodeDdsData(format, faces, levels, options, data, error))
        return false;

    // Copies the header, with the DX10 part if there is one, so format, caps and array size carry
    // over; only the size, pitch and mip count words are then patched.
    out.assign(original, original + header.m_dataStart);
    PutU32(out, 12, height);
    PutU32(out, 16, width);
    const PixelLayout& layout = header.m_layout;
    // The word at 20 holds either the bytes of the top level or those of one row; with neither
    // flag it keeps the original's value. A row of blocks is 4 pixels high: BC1 at width 256 has
    // 64 blocks of 8 bytes, 512 in all.
    if (header.m_flags & kDdsdLinearSize)
        PutU32(out, 20, static_cast<std::uint32_t>(LevelBytes(layout, width, height)));
    else if (header.m_flags & kDdsdPitch)
        PutU32(out, 20, static_cast<std::uint32_t>(layout.m_blocks ? LevelBytes(layout, width, 4) : std::uint64_t(width) * layout.m_bytesPerPixel));
    // A mip count word of 0 was read as one level and stays 0 here.
    if (ByteReader(original, size).U32(28) != 0 || levels > 1)
        PutU32(out, 28, levels);
    out.insert(out.end(), data.begin(), data.end());
    return true;
}

} // namespace image
