#include "base/deflatepiece.h"

#include <memory>

#include <zlib.h>
#ifdef TMCKIT_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace {

#ifdef TMCKIT_HAVE_LIBDEFLATE

struct FreeCompressor {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// Where a complete raw deflate stream's final block starts and where the stream ends, in bits from
// its start (bits count from the low bit of each byte). False when zlib does not read the stream.
bool FindFinalBlock(const std::uint8_t* data, std::size_t size, std::size_t& headerBit, std::size_t& endBit)
{
    z_stream zs {};
    if (size > 0xFFFFFFFFu || inflateInit2(&zs, -15) != Z_OK)
        return false;
    std::vector<std::uint8_t> sink(std::size_t(1) << 16);
    zs.next_in = const_cast<Bytef*>(data);
    zs.avail_in = static_cast<uInt>(size);
    headerBit = 0;
    bool found = false;
    for (;;) {
        zs.next_out = sink.data();
        zs.avail_out = static_cast<uInt>(sink.size());
        const int rc = inflate(&zs, Z_BLOCK);
        // data_type: the bits of the last byte read that inflate has not used, plus 64 once the
        // final block has begun, plus 128 right after a block's end.
        const std::size_t bit = std::size_t(zs.total_in) * 8 - static_cast<std::size_t>(zs.data_type & 7);
        if (rc != Z_OK) // Z_BUF_ERROR: no progress, the stream is cut short
            break;
        if (zs.data_type & 128) {
            if (zs.data_type & 64) { // the final block's end
                endBit = bit;
                found = true;
                break;
            }
            headerBit = bit; // the next block's header comes here
        }
    }
    inflateEnd(&zs);
    return found;
}

#endif

} // namespace

std::vector<std::uint8_t> DeflatePiece(const std::uint8_t* data, std::size_t size, int level, bool last)
{
#ifdef TMCKIT_HAVE_LIBDEFLATE
    std::unique_ptr<libdeflate_compressor, FreeCompressor> compressor(libdeflate_alloc_compressor(level));
    if (!compressor)
        return {};
    std::vector<std::uint8_t> out(libdeflate_deflate_compress_bound(compressor.get(), size) + 8);
    const std::size_t length = libdeflate_deflate_compress(compressor.get(), data, size, out.data(), out.size());
    if (length == 0)
        return {};
    out.resize(length);
    if (last)
        return out;
    std::size_t headerBit = 0, endBit = 0;
    if (!FindFinalBlock(out.data(), out.size(), headerBit, endBit) || endBit > length * 8)
        return {};
    // The final block becomes an ordinary one, then an empty stored block (three zero header bits,
    // zeros to the byte boundary, length 0 and its complement) ends the piece on a byte boundary.
    out[headerBit / 8] = static_cast<std::uint8_t>(out[headerBit / 8] & ~(1u << (headerBit % 8)));
    out.resize((endBit + 3 + 7) / 8, 0);
    if (endBit % 8)
        out[endBit / 8] = static_cast<std::uint8_t>(out[endBit / 8] & ((1u << (endBit % 8)) - 1));
    for (std::size_t i = endBit / 8 + 1; i < out.size(); ++i)
        out[i] = 0;
    out.insert(out.end(), {0x00, 0x00, 0xFF, 0xFF});
    return out;
#else
    z_stream zs {};
    if (size > 0xFFFFFFFFu || deflateInit2(&zs, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    std::vector<std::uint8_t> out(deflateBound(&zs, static_cast<uLong>(size)) + 16);
    zs.next_in = const_cast<Bytef*>(data);
    zs.avail_in = static_cast<uInt>(size);
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&zs, last ? Z_FINISH : Z_SYNC_FLUSH);
    const bool done = last ? rc == Z_STREAM_END : rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0;
    out.resize(done ? zs.total_out : 0);
    deflateEnd(&zs);
    return out;
#endif
}

std::uint32_t Adler32(std::uint32_t adler, const std::uint8_t* data, std::size_t size)
{
#ifdef TMCKIT_HAVE_LIBDEFLATE
    return libdeflate_adler32(adler, data, size);
#else
    return static_cast<std::uint32_t>(adler32_z(adler, data, size));
#endif
}

std::uint32_t Crc32(std::uint32_t crc, const std::uint8_t* data, std::size_t size)
{
#ifdef TMCKIT_HAVE_LIBDEFLATE
    return libdeflate_crc32(crc, data, size);
#else
    return static_cast<std::uint32_t>(crc32_z(crc, data, size));
#endif
}

