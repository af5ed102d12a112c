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

void ParallelDeflater::AddChunk(std::size_t offset, std::size_t length, bool last, bool small)
{
    // A small array joins the open job while the job stays within a chunk's worth of raw bytes.
    bool join = small && !m_jobs.empty() && m_jobs.back().m_open && m_jobs.back().m_bytes + length <= kDeflateChunk;
    if (!join)
        m_jobs.push_back(Job{m_chunks.size(), 0, 0, small});
    Job& job = m_jobs.back();
    ++job.m_chunkCount;
    job.m_bytes += length;
    Chunk c;
    c.m_array = m_arrays.size();
    c.m_offset = offset;
    c.m_length = length;
    c.m_last = last;
    c.m_job = m_jobs.size() - 1;
    m_chunks.push_back(std::move(c));
}

std::size_t ParallelDeflater::Add(std::size_t size, DeflateReader reader)
{
    Array a{size, std::move(reader), m_chunks.size(), 0};
    bool small = size <= kDeflateChunk;
    std::size_t offset = 0;
    do {
        std::size_t length = std::min(kDeflateChunk, size - offset);
        AddChunk(offset, length, offset + length == size, small);
        offset += length;
        ++a.m_chunkCount;
    } while (offset < size);
    m_arrays.push_back(std::move(a));
    return m_arrays.size() - 1;
}

void ParallelDeflater::Start()
{
    m_window = 2 * std::size_t(m_threadCount) + 2;
    // No more threads than jobs: a small document need not start a thread per core.
    std::size_t threads = std::min<std::size_t>(m_threadCount, m_jobs.size());
    for (std::size_t i = 0; i < threads; ++i)
        m_workers.emplace_back([this] { Work(); });
}

namespace {

// A worker's deflate state and buffers, kept from chunk to chunk: the chunk goes through in small
// pieces, so small buffers do (a fresh megabyte per chunk would cost page faults that serialise the
// threads).
struct Compressor {
    z_stream m_zs{};
    std::vector<std::uint8_t> m_raw = std::vector<std::uint8_t>(kPiece);
    std::vector<std::uint8_t> m_out = std::vector<std::uint8_t>(kPiece);

    explicit Compressor(int level)
    {
        if (deflateInit2(&m_zs, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::runtime_error("deflateInit2 failed");
    }
    ~Compressor() { deflateEnd(&m_zs); }
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;

    void Drain(std::vector<std::uint8_t>& packed)
    {
        packed.insert(packed.end(), m_out.data(), m_out.data() + (m_out.size() - m_zs.avail_out));
        m_zs.next_out = m_out.data();
        m_zs.avail_out = static_cast<uInt>(m_out.size());
    }

    // Bytes [offset, offset + length) of the array as raw deflate data, primed with the 32 KiB before
    // them; `last` ends the stream, otherwise it ends on a byte boundary (sync flush) so the next
    // chunk's data follows directly. Returns the Adler-32 of the bytes.
    std::uint32_t Compress(const DeflateReader& reader, std::size_t offset, std::size_t length, bool last,
                           std::vector<std::uint8_t>& packed)
    {
        deflateReset(&m_zs);
        std::size_t dict = std::min(kDictionary, offset);
        if (dict) {
            reader(offset - dict, dict, m_raw.data());
            deflateSetDictionary(&m_zs, m_raw.data(), static_cast<uInt>(dict));
        }
        packed.reserve(length / 4 + 64);
        m_zs.next_out = m_out.data();
        m_zs.avail_out = static_cast<uInt>(m_out.size());
        uLong adler = 1;
        for (std::size_t done = 0; done < length;) {
            std::size_t n = std::min(kPiece, length - done);
            reader(offset + done, n, m_raw.data());
            adler = adler32_z(adler, m_raw.data(), n);
            m_zs.next_in = m_raw.data();
            m_zs.avail_in = static_cast<uInt>(n);
            while (m_zs.avail_in) {
                if (deflate(&m_zs, Z_NO_FLUSH) != Z_OK)
                    throw std::runtime_error("deflate failed");
                if (m_zs.avail_out == 0)
                    Drain(packed);
            }
            done += n;
        }
        for (;;) {
            int rc = deflate(&m_zs, last ? Z_FINISH : Z_SYNC_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
                throw std::runtime_error("deflate failed");
            bool finished = last ? rc == Z_STREAM_END : m_zs.avail_out != 0;
            Drain(packed);
            if (finished)
                break;
        }
        packed.shrink_to_fit();
        return static_cast<std::uint32_t>(adler);
    }
};

} // namespace

void ParallelDeflater::Work()
{
    Compressor compressor(m_level);
    for (;;) {
        std::size_t index;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            ++m_idle;
            m_workReady.wait(lock, [&] {
                return m_stop || (m_nextJob < m_jobs.size() && m_nextJob < m_consumed + m_window);
            });
            --m_idle;
            if (m_stop)
                break;
            index = m_nextJob++;
        }
        // Deques keep elements in place; only this worker touches the job's chunks until it is done.
        Job& job = m_jobs[index];
        for (std::size_t k = 0; k < job.m_chunkCount; ++k) {
            Chunk& c = m_chunks[job.m_firstChunk + k];
            std::vector<std::uint8_t> packed;
            c.m_adler = compressor.Compress(m_arrays[c.m_array].m_reader, c.m_offset, c.m_length, c.m_last, packed);
            c.m_out = std::move(packed);
        }
        bool wake;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            job.m_done = true;
            wake = m_waitingFor == index;
        }
        if (wake)
            m_jobDone.notify_one();
    }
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
        std::size_t ci = a.m_firstChunk + k;
        Chunk& c = m_chunks[ci];
        Job& job = m_jobs[c.m_job];
        bool jobTaken = ci + 1 == job.m_firstChunk + job.m_chunkCount;
        std::size_t idle = 0;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!job.m_done) {
                m_waitingFor = c.m_job;
                m_jobDone.wait(lock, [&] { return job.m_done; });
                m_waitingFor = SIZE_MAX;
            }
            if (jobTaken) {
                ++m_consumed;
                idle = m_idle;
            }
        }
        // One more job may start once this one is taken whole: wake a worker only if one waits.
        if (idle)
            m_workReady.notify_one();
        std::vector<std::uint8_t> out = std::move(c.m_out);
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
