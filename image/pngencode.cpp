// PNG writing: the image cut into bands of rows, each band filtered and compressed on a thread of
// its own into a piece of the one zlib stream, then the pieces written as IDAT chunks in order.
// The bands depend only on the image's size, so the bytes never depend on the thread count.
#include "image/pngencode.h"

#include <algorithm>
#include <atomic>
#include <climits>

#include <zlib.h>

#include "base/parallelfor.h"
#include "base/threads.h"
#include "base/deflatepiece.h"

namespace image {

namespace {

constexpr int kPngLevel = 6;                            // the deflate level of every PNG written
constexpr std::size_t kBandBytes = std::size_t(1) << 20; // filtered bytes per band, at least one row

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.insert(out.end(), {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                           static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
}

// A chunk: its data's length, its type, the data, the CRC-32 of the type and the data.
void PutChunk(std::vector<std::uint8_t>& out, const char* type, const std::uint8_t* data, std::size_t size)
{
    Put32(out, static_cast<std::uint32_t>(size));
    const std::size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data, data + size);
    Put32(out, Crc32(0, out.data() + typeAt, size + 4));
}

// Rows [first, end) with their filter bytes. A fixed rule: the top row by Sub (the byte to the
// left), every other by Up (the byte above); choosing a filter per row costs more time than the
// few percent of size it may save on pictures.
void FilterRows(const Rgba8Image& image, std::size_t first, std::size_t end, std::uint8_t* out)
{
    const std::size_t stride = std::size_t(image.m_width) * 4;
    for (std::size_t y = first; y < end; ++y) {
        const std::uint8_t* row = image.m_pixels.data() + y * stride;
        *out++ = y == 0 ? 1 : 2;
        if (y == 0) {
            for (std::size_t i = 0; i < stride; ++i)
                out[i] = static_cast<std::uint8_t>(row[i] - (i >= 4 ? row[i - 4] : 0));
        } else {
            const std::uint8_t* above = row - stride;
            for (std::size_t i = 0; i < stride; ++i)
                out[i] = static_cast<std::uint8_t>(row[i] - above[i]);
        }
        out += stride;
    }
}

struct Band {
    std::vector<std::uint8_t> m_chunk; // the band's IDAT chunk, whole
    std::uint32_t m_adler = 1;         // of its filtered bytes
    std::size_t m_filtered = 0;        // how many
};

} // namespace

std::vector<std::uint8_t> EncodePng(const Rgba8Image& image, unsigned threads)
{
    const std::uint64_t w = image.m_width, h = image.m_height;
    // Sizes as PNG writers size their buffers, in int: the filtered rows, one filter byte each, must fit.
    if (w == 0 || h == 0 || w > INT_MAX / 4 || h > INT_MAX || (w * 4 + 1) * h > INT_MAX || image.m_pixels.size() != w * h * 4)
        return {};
    const std::size_t rowBytes = static_cast<std::size_t>(w * 4 + 1);
    const std::size_t bandRows = std::max<std::size_t>(1, kBandBytes / rowBytes);
    const std::size_t bandCount = static_cast<std::size_t>((h + bandRows - 1) / bandRows);
    std::vector<Band> bands(bandCount);
    std::atomic<bool> failed {false};
    ParallelFor(bandCount, ThreadCountOf(threads), [&](std::size_t b) {
        const std::size_t first = b * bandRows, end = std::min<std::size_t>(first + bandRows, h);
        std::vector<std::uint8_t> filtered((end - first) * rowBytes);
        FilterRows(image, first, end, filtered.data());
        Band& band = bands[b];
        band.m_adler = Adler32(1, filtered.data(), filtered.size());
        band.m_filtered = filtered.size();
        std::vector<std::uint8_t> piece = DeflatePiece(filtered.data(), filtered.size(), kPngLevel, b + 1 == bandCount);
        if (piece.empty()) {
            failed = true;
            return;
        }
        if (b == 0) // the zlib header: deflate with a 32 KiB window, the default level class
            piece.insert(piece.begin(), {0x78, 0x9C});
        PutChunk(band.m_chunk, "IDAT", piece.data(), piece.size());
    });
    if (failed)
        return {};

    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    Put32(header, static_cast<std::uint32_t>(w));
    Put32(header, static_cast<std::uint32_t>(h));
    header.insert(header.end(), {8, 6, 0, 0, 0}); // 8 bits, RGBA, deflate, adaptive filters, no interlace
    PutChunk(png, "IHDR", header.data(), header.size());
    std::size_t total = png.size() + 12 + 4 + 12;
    for (const Band& band : bands)
        total += band.m_chunk.size();
    png.reserve(total);
    std::uint32_t adler = 1;
    for (const Band& band : bands) {
        png.insert(png.end(), band.m_chunk.begin(), band.m_chunk.end());
        adler = static_cast<std::uint32_t>(adler32_combine(adler, band.m_adler, static_cast<z_off_t>(band.m_filtered)));
    }
    std::vector<std::uint8_t> trailer; // the stream's Adler-32, in an IDAT chunk of its own
    Put32(trailer, adler);
    PutChunk(png, "IDAT", trailer.data(), trailer.size());
    PutChunk(png, "IEND", nullptr, 0);
    return png;
}

} // namespace image
