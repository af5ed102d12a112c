#include "fbx/fbxdeflate.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include <zlib.h>

static constexpr std::size_t kDictionary = 32768;
static constexpr std::size_t kPiece = 65536;

unsigned ParallelDeflater::DefaultThreads()
{
    unsigned n = std::thread::hardware_concurrency();
    return std::clamp(n, 1u, 16u);
}

ParallelDeflater::ParallelDeflater(int level, unsigned threads)
    : m_level(level), m_threadCount(threads ? std::min(threads, 64u) : DefaultThreads())
{
}

ParallelDeflater::~ParallelDeflater()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_workReady.notify_all();
    for (auto& t : m_workers)
        t.join();
}

std::size_t ParallelDeflater::Add(std::size_t size, DeflateReader reader)
{
    Array a{size, std::move(reader), m_chunks.size(), 0};
    std::size_t offset = 0;
    do {
        std::size_t length = std::min(kDeflateChunk, size - offset);
        Chunk c;
        c.m_array = m_arrays.size();
        c.m_offset = offset;
        c.m_length = length;
        offset += length;
        c.m_last = offset == size;
        m_chunks.push_back(std::move(c));
        ++a.m_chunkCount;
    } while (offset < size);
    m_arrays.push_back(std::move(a));
    return m_arrays.size() - 1;
}

void ParallelDeflater::Start()
{
    m_window = 2 * std::size_t(m_threadCount) + 2;
    for (unsigned i = 0; i < m_threadCount; ++i)
        m_workers.emplace_back([this] { Work(); });
}

void ParallelDeflater::Work()
{
    z_stream zs{};
    if (deflateInit2(&zs, m_level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    // The chunk goes through in small pieces, so a worker needs only small buffers, kept from chunk to
    // chunk (a fresh megabyte per chunk would cost page faults that serialise the threads).
    std::vector<std::uint8_t> raw(kPiece), out(kPiece);
    auto drain = [&](std::vector<std::uint8_t>& packed) {
        packed.insert(packed.end(), out.data(), out.data() + (out.size() - zs.avail_out));
        zs.next_out = out.data();
        zs.avail_out = static_cast<uInt>(out.size());
    };
    for (;;) {
        std::size_t index;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            ++m_idle;
            m_workReady.wait(lock, [&] {
                return m_stop || (m_nextChunk < m_chunks.size() && m_nextChunk < m_consumed + m_window);
            });
            --m_idle;
            if (m_stop)
                break;
            index = m_nextChunk++;
        }
        Chunk& c = m_chunks[index]; // a deque keeps elements in place; only this worker touches c now
        const Array& a = m_arrays[c.m_array];

        deflateReset(&zs);
        std::size_t dict = std::min(kDictionary, c.m_offset);
        if (dict) {
            a.m_reader(c.m_offset - dict, dict, raw.data());
            deflateSetDictionary(&zs, raw.data(), static_cast<uInt>(dict));
        }
        std::vector<std::uint8_t> packed;
        packed.reserve(c.m_length / 4 + 64);
        zs.next_out = out.data();
        zs.avail_out = static_cast<uInt>(out.size());
        uLong adler = 1;
        for (std::size_t done = 0; done < c.m_length;) {
            std::size_t n = std::min(kPiece, c.m_length - done);
            a.m_reader(c.m_offset + done, n, raw.data());
            adler = adler32_z(adler, raw.data(), n);
            zs.next_in = raw.data();
            zs.avail_in = static_cast<uInt>(n);
            while (zs.avail_in) {
                if (deflate(&zs, Z_NO_FLUSH) != Z_OK)
                    throw std::runtime_error("deflate failed");
                if (zs.avail_out == 0)
                    drain(packed);
            }
            done += n;
        }
        // The last chunk ends the stream; the others end on a byte boundary (sync flush) so the next
        // chunk's data follows directly.
        for (;;) {
            int rc = deflate(&zs, c.m_last ? Z_FINISH : Z_SYNC_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
                throw std::runtime_error("deflate failed");
            bool finished = c.m_last ? rc == Z_STREAM_END : zs.avail_out != 0;
            drain(packed);
            if (finished)
                break;
        }
        packed.shrink_to_fit();

        bool wake;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            c.m_out = std::move(packed);
            c.m_adler = static_cast<std::uint32_t>(adler);
            c.m_done = true;
            wake = m_waitingFor == index;
        }
        if (wake)
            m_chunkDone.notify_one();
    }
    deflateEnd(&zs);
}

std::size_t ParallelDeflater::Take(std::size_t index, const std::function<void(const std::uint8_t*, std::size_t)>& write)
{
    const Array& a = m_arrays[index];
    // zlib header: deflate, 32 KiB window, the level class in FLEVEL, check bits.
    std::uint8_t flevel = m_level <= 1 ? 0 : m_level < 6 ? 1 : m_level == 6 ? 2 : 3;
    std::uint8_t header[2] = {0x78, static_cast<std::uint8_t>(flevel << 6)};
    header[1] = static_cast<std::uint8_t>(header[1] + (31 - (header[0] * 256 + header[1]) % 31));
    write(header, 2);
    std::size_t total = 2;
    uLong adler = 1;
    for (std::size_t k = 0; k < a.m_chunkCount; ++k) {
        Chunk& c = m_chunks[a.m_firstChunk + k];
        std::vector<std::uint8_t> out;
        std::size_t idle;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_waitingFor = a.m_firstChunk + k;
            m_chunkDone.wait(lock, [&] { return c.m_done; });
            m_waitingFor = SIZE_MAX;
            out = std::move(c.m_out);
            ++m_consumed;
            idle = m_idle;
        }
        // One more chunk may start: wake a worker only if one waits.
        if (idle)
            m_workReady.notify_one();
        adler = k == 0 ? c.m_adler : adler32_combine(adler, c.m_adler, static_cast<z_off_t>(c.m_length));
        write(out.data(), out.size());
        total += out.size();
    }
    std::uint8_t trailer[4] = {static_cast<std::uint8_t>(adler >> 24), static_cast<std::uint8_t>(adler >> 16),
                               static_cast<std::uint8_t>(adler >> 8), static_cast<std::uint8_t>(adler)};
    write(trailer, 4);
    return total + 4;
}

std::vector<std::uint8_t> DeflateBuffer(const std::uint8_t* data, std::size_t size, int level, unsigned threads)
{
    ParallelDeflater deflater(level, threads);
    deflater.Add(size, [data](std::size_t offset, std::size_t length, std::uint8_t* dst) {
        std::copy(data + offset, data + offset + length, dst);
    });
    deflater.Start();
    std::vector<std::uint8_t> out;
    deflater.Take(0, [&](const std::uint8_t* p, std::size_t n) { out.insert(out.end(), p, p + n); });
    return out;
}
