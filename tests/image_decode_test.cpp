// PNG and JPEG reading for textures: grey, palette and 16-bit PNGs come out as 8-bit RGBA; cut,
// corrupt and oversized files are refused with a reason; a PNG becomes the DDS texture it
// replaces, in that texture's format and mip count.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include <zlib.h>

#include "fixture/builder.h"
#include "fixture/dds.h"
#include "image/ddsheader.h"
#include "image/imagedecode.h"
#include "image/imagetexture.h"
#include "image/pngencode.h"

using namespace fixture;

namespace {

// Appends one PNG chunk: big-endian data length, four type letters, data, big-endian CRC. The
// length counts the data alone, so 13 bytes give 0, 0, 0, 13, while the CRC covers the type
// letters as well. An empty chunk such as IEND still gets a CRC.
void Chunk(Bytes& png, const char* type, const Bytes& data)
{
    const std::uint32_t n = static_cast<std::uint32_t>(data.size());
    for (int k = 3; k >= 0; --k)
        png.push_back(static_cast<std::uint8_t>(n >> (8 * k)));
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    const std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size())));
    png.insert(png.end(), body.begin(), body.end());
    for (int k = 3; k >= 0; --k)
        png.push_back(static_cast<std::uint8_t>(crc >> (8 * k)));
}

// A PNG of `w` x `h` pixels: colour type, bit depth, rows of raw bytes (a filter byte 0 is put
// in front of each), and a palette for type 3.
Bytes Png(std::uint32_t w, std::uint32_t h, std::uint8_t colourType, std::uint8_t depth, const Bytes& rows, std::size_t rowBytes,
          const Bytes& palette = {})
{
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    for (std::uint32_t v : {w, h})
        for (int k = 3; k >= 0; --k)
            ihdr.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
    // The three zeros are the compression, filter and interlace methods; zero for the last means
    // not interlaced.
    ihdr.insert(ihdr.end(), {depth, colourType, 0, 0, 0});
    Chunk(png, "IHDR", ihdr);
    // A palette has to stand before the image data it serves.
    if (!palette.empty())
        Chunk(png, "PLTE", palette);
    Bytes raw;
    // The number of rows comes from the bytes given, not from `h`, so a header can declare a huge
    // picture with no pixels behind it. A `rowBytes` of 0 ends the loop before the division.
    for (std::size_t y = 0; rowBytes && y < rows.size() / rowBytes; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), rows.begin() + static_cast<long>(y * rowBytes), rows.begin() + static_cast<long>((y + 1) * rowBytes));
    }
    // compressBound gives the worst-case size; compress then sets `size` to the bytes really used,
    // and the buffer is trimmed to that.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes z(size);
    compress(z.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
    z.resize(size);
    Chunk(png, "IDAT", z);
    Chunk(png, "IEND", {});
    return png;
}

TEST(ImageDecode, PngKindsComeOutAsRgba8AndBadFilesAreRefused)
{
    const image::Rgba8Image rgba {2, 1, {10, 20, 30, 40, 50, 60, 70, 80}};
    const Bytes good = image::EncodePng(rgba);
    Bytes cut(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
    Bytes corrupt = good;
    const auto idat = std::search(corrupt.begin(), corrupt.end(), std::begin("IDAT"), std::begin("IDAT") + 4);
    // Offset 6 skips the four type letters and the two-byte zlib header. The chunk's CRC is not
    // recomputed, so it no longer matches either.
    idat[6] = 0xFF; // the first deflate block: a block type that does not exist
    struct Case {
        const char* name;
        Bytes file;
        Bytes pixels; // empty: refused
        const char* error;
    };
    // Grey is copied to three channels, 16-bit samples keep their high byte (0x1234 gives 0x12),
    // and missing alpha becomes 255. Palette index 1 picks the second triple, 4, 5, 6. In the last
    // case both sides are within the limit, but four 16-bit channels would take 16384 x 16384 x 8
    // bytes, or 2 GiB.
    const Case cases[] = {
        {"RGBA", good, rgba.m_pixels, ""},
        {"grey", Png(2, 1, 0, 8, {7, 200}, 2), {7, 7, 7, 255, 200, 200, 200, 255}, ""},
        {"grey and alpha", Png(1, 1, 4, 8, {9, 99}, 2), {9, 9, 9, 99}, ""},
        {"16-bit RGB", Png(1, 1, 2, 16, {0x12, 0x34, 0x80, 0x00, 0xFF, 0xFF}, 6), {0x12, 0x80, 0xFF, 255}, ""},
        {"palette", Png(2, 1, 3, 8, {1, 0}, 2, {1, 2, 3, 4, 5, 6}), {4, 5, 6, 255, 1, 2, 3, 255}, ""},
        {"empty file", {}, {}, "not a PNG or JPEG file"},
        {"not an image", Bytes(100, 'x'), {}, "not a PNG or JPEG file"},
        {"cut", cut, {}, "truncated PNG file"},
        {"cut in the data", Bytes(good.begin(), good.end() - 20), {}, "truncated PNG file"},
        {"JPEG without its end", {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0}, {}, "truncated JPEG file"},
        {"corrupt data", corrupt, {}, "corrupt"},
        {"zero width", Png(0, 4, 6, 8, {}, 0), {}, "corrupt image header"},
        {"over the largest side", Png(16385, 1, 0, 8, {}, 0), {}, "unsupported size 16385 x 1"},
        {"huge declared size", Png(16384, 16384, 6, 16, {}, 0), {}, "image too large to decode: 16384 x 16384 with 16-bit samples"},
    };
    for (const Case& c : cases) {
        // The output starts with a pixel in it, so the check for empty pixels after a refusal
        // proves that DecodeImage cleared it.
        image::Rgba8Image out {1, 1, Bytes(4, 1)};
        std::string error;
        const bool ok = image::DecodeImage(c.file.data(), c.file.size(), out, error);
        EXPECT_EQ(ok, !c.pixels.empty()) << c.name << ": " << error;
        if (ok) {
            EXPECT_EQ(out.m_pixels, c.pixels) << c.name;
        } else {
            // The expected text only has to occur somewhere in the message.
            EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": \"" << error << "\"";
            EXPECT_TRUE(out.m_pixels.empty()) << c.name;
        }
    }
}

TEST(ImageDecode, APngBecomesTheTextureItReplaces)
{
    Dds original {.width = 16, .height = 16, .format = DdsFourCc("DXT5"), .mipCount = 5};
    // DXT5 stores each 4 x 4 block in 16 bytes, and a level smaller than a block still takes a
    // whole one: sides 16, 8, 4, 2, 1 need 16, 4, 1, 1, 1 blocks.
    original.data = Bytes((16 + 4 + 1 + 1 + 1) * 16, 0);
    const Bytes dds = BuildDds(original);
    // The picture is twice as wide and high as the texture, to show which properties come from
    // which file.
    image::Rgba8Image picture {32, 32, {}};
    for (int i = 0; i < 32 * 32; ++i)
        picture.m_pixels.insert(picture.m_pixels.end(), {200, 100, 50, 128});
    const Bytes png = image::EncodePng(picture);
    Bytes out;
    std::string error;
    ASSERT_TRUE(image::EncodeImageLikeDds(png.data(), png.size(), dds.data(), dds.size(), {}, out, error)) << error;
    image::DdsHeader header;
    ASSERT_TRUE(image::ReadDdsHeader(out.data(), out.size(), header, error)) << error;
    EXPECT_EQ(header.m_width, 32u);
    // A full chain for 32 pixels would have 6 levels, so 5 shows that the count is taken from the
    // replaced texture.
    EXPECT_EQ(header.m_mipCount, 5u);
    EXPECT_EQ(header.m_formatName, "DXT5");
    // The magic and header take 128 bytes; sides 32, 16, 8, 4, 2 then need 86 blocks, giving 1504
    // bytes in all.
    EXPECT_EQ(out.size(), 128u + (64 + 16 + 4 + 1 + 1) * 16);
    // `out` still holds the texture made above, so the failed call has to empty it.
    const Bytes notPng(10, 0);
    EXPECT_FALSE(image::EncodeImageLikeDds(notPng.data(), notPng.size(), dds.data(), dds.size(), {}, out, error));
    EXPECT_TRUE(out.empty());
    // The extension is matched in any letter case, and a bare "png" without a dot does not count.
    EXPECT_TRUE(image::IsImageFileName("A.PNG") && image::IsImageFileName("b.jpeg") && image::IsImageFileName("c.Jpg"));
    EXPECT_FALSE(image::IsImageFileName("png") || image::IsImageFileName("d.dds"));
}

} // namespace
