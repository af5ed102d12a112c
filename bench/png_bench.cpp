// PNG writing of the textured character's four 2048x2048 maps (benchtools.h, decoded from their
// DDS files), the ways its deflate could go, each timed (best of three) with the size it makes:
//   zlib 6 / libdeflate 6 whole   the image's filtered rows as one stream on one core
//   zlib 1 / zlib 6 bands         bands of 1 MiB on every core, each ended by a sync flush
//   libdeflate 6 bands            bands of 1 MiB on every core, joined (DeflatePiece, what PNG uses)
//   EncodePng                     the whole PNG writer (filter, bands, chunks), then all four at once
//
//   png_bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <libdeflate.h>
#include <zlib.h>

#include "base/parallelfor.h"
#include "benchtools.h"
#include "image/ddsdecode.h"
#include "base/deflatepiece.h"
#include "image/pngencode.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t kBand = std::size_t(1) << 20;

// Best of three runs, in seconds.
double Time(const std::function<void()>& work)
{
    double best = 1e30;
    for (int run = 0; run < 3; ++run) {
        const auto start = std::chrono::steady_clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// The rows with a filter byte each, by the PNG writer's rule (Sub for the top row, Up for the rest).
Bytes Filtered(const image::Rgba8Image& im)
{
    const std::size_t stride = std::size_t(im.m_width) * 4;
    Bytes out;
    out.reserve((stride + 1) * im.m_height);
    for (std::size_t y = 0; y < im.m_height; ++y) {
        const std::uint8_t* row = im.m_pixels.data() + y * stride;
        out.push_back(y == 0 ? 1 : 2);
        for (std::size_t i = 0; i < stride; ++i)
            out.push_back(static_cast<std::uint8_t>(row[i] - (y == 0 ? (i >= 4 ? row[i - 4] : 0) : row[i - stride])));
    }
    return out;
}

std::size_t ZlibWhole(const Bytes& data, int level)
{
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), level);
    return size;
}

std::size_t LibdeflateWhole(const Bytes& data, int level)
{
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    Bytes out(libdeflate_zlib_compress_bound(c, data.size()));
    const std::size_t size = libdeflate_zlib_compress(c, data.data(), data.size(), out.data(), out.size());
    libdeflate_free_compressor(c);
    return size;
}

// Bands compressed apart on every core; `piece` makes one band's bytes. Returns the total size.
std::size_t Banded(const Bytes& data, const std::function<Bytes(const std::uint8_t*, std::size_t, bool)>& piece)
{
    const std::size_t count = (data.size() + kBand - 1) / kBand;
    std::vector<std::size_t> sizes(count);
    ParallelFor(count, std::max(1u, std::thread::hardware_concurrency()), [&](std::size_t b) {
        const std::size_t at = b * kBand, n = std::min(kBand, data.size() - at);
        sizes[b] = piece(data.data() + at, n, b + 1 == count).size();
    });
    std::size_t total = 6;
    for (std::size_t s : sizes)
        total += s;
    return total;
}

Bytes ZlibPiece(const std::uint8_t* data, std::size_t size, int level, bool last)
{
    z_stream zs {};
    deflateInit2(&zs, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&zs, static_cast<uLong>(size)) + 16);
    zs.next_in = const_cast<Bytef*>(data);
    zs.avail_in = static_cast<uInt>(size);
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, last ? Z_FINISH : Z_SYNC_FLUSH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

} // namespace

int main()
{
    std::vector<image::Rgba8Image> images;
    const char* names[] = {"DXT5", "DXT1", "BC5", "BC4"};
    for (const fixture::Bytes& dds : bench::TexturedDdsFiles()) {
        image::Rgba8Image im;
        std::string error;
        if (!image::DecodeDds(dds.data(), dds.size(), im, error)) {
            std::fprintf(stderr, "a map cannot be decoded: %s\n", error.c_str());
            return 1;
        }
        images.push_back(std::move(im));
    }
    std::printf("%u cores; sizes in MB of a 16 MB image (raw RGBA), times in s\n\n",
                std::thread::hardware_concurrency());
    std::printf("%-5s %14s %14s %14s %14s %14s %14s\n", "map", "zlib 6 whole", "libdefl whole", "zlib 1 bands",
                "zlib 6 bands", "libdefl bands", "EncodePng");
    const double mb = 1048576.0;
    for (std::size_t i = 0; i < images.size(); ++i) {
        const Bytes data = Filtered(images[i]);
        std::size_t sizes[6] = {};
        double times[6] = {};
        times[0] = Time([&] { sizes[0] = ZlibWhole(data, 6); });
        times[1] = Time([&] { sizes[1] = LibdeflateWhole(data, 6); });
        times[2] = Time([&] { sizes[2] = Banded(data, [](auto p, auto n, bool l) { return ZlibPiece(p, n, 1, l); }); });
        times[3] = Time([&] { sizes[3] = Banded(data, [](auto p, auto n, bool l) { return ZlibPiece(p, n, 6, l); }); });
        times[4] = Time([&] {
            sizes[4] = Banded(data, [](auto p, auto n, bool l) { return DeflatePiece(p, n, 6, l); });
        });
        times[5] = Time([&] { sizes[5] = image::EncodePng(images[i]).size(); });
        std::printf("%-5s", names[i]);
        for (int k = 0; k < 6; ++k)
            std::printf("  %5.2f / %5.3f", sizes[k] / mb, times[k]);
        std::printf("\n");
    }
    const double all = Time([&] {
        ParallelFor(images.size(), 4, [&](std::size_t i) { image::EncodePng(images[i]); });
    });
    std::printf("\nall four maps by EncodePng at once: %.3f s\n", all);
    return 0;
}
