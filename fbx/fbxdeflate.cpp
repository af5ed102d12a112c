#include "fbx/fbxdeflate.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include <zlib.h>

#include "base/deflatepiece.h"
#include "base/threads.h"

unsigned ParallelDeflater::DefaultThreads() { return ThreadCountOf(0); }

ParallelDeflater::ParallelDeflater(int level, unsigned threads)
    : m_level(level), m_threadCount(ThreadCountOf(threads))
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

// A worker's raw buffer, kept from chunk to chunk (a fresh megabyte per chunk would cost page
// faults that serialise the threads).
struct Compressor {
    int m_level;
    std::vector<std::uint8_t> m_raw = std::vector<std::uint8_t>(kDeflateChunk);

    explicit Compressor(int level) : m_level(level) {}

    // Bytes [offset, offset + length) of the array as one piece of raw deflate data: `last` ends the
    // stream, otherwise it ends on a byte boundary so the next chunk's data follows directly.
    // Returns the Adler-32 of the bytes.
    std::uint32_t Compress(const DeflateReader& reader, std::size_t offset, std::size_t length, bool last,
                           std::vector<std::uint8_t>& packed)
    {
        if (length)
            reader(offset, length, m_raw.data());
        packed = DeflatePiece(m_raw.data(), length, m_level, last);
        if (packed.empty())
            throw std::runtime_error("deflate failed");
        packed.shrink_to_fit();
        return Adler32(1, m_raw.data(), length);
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
