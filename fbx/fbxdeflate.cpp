#include "fbx/fbxdeflate.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>

#include <zlib.h>
#ifdef TMCKIT_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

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

std::size_t ParallelDeflater::Add(std::size_t size, DeflateReader reader)
{
    // A small array joins the open job while the job stays within a chunk's worth of raw bytes.
    const bool small = size <= kDeflateChunk;
    const bool join = small && !m_jobs.empty() && m_jobs.back().m_open && m_jobs.back().m_bytes + size <= kDeflateChunk;
    if (!join)
        m_jobs.push_back(Job{m_arrays.size(), 0, 0, small});
    Job& job = m_jobs.back();
    ++job.m_arrayCount;
    job.m_bytes += size;
    m_arrays.push_back(Array{size, std::move(reader), m_jobs.size() - 1, {}});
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

// A worker's compressor and raw buffer, kept from array to array (a fresh buffer per array would
// cost page faults that serialise the threads).
class Compressor {
public:
    explicit Compressor(int level) : m_level(level)
    {
#ifdef TMCKIT_HAVE_LIBDEFLATE
        m_compressor.reset(libdeflate_alloc_compressor(level));
        if (!m_compressor)
            throw std::runtime_error("libdeflate_alloc_compressor failed");
#endif
    }

    // The zlib stream of the array's `size` bytes.
    std::vector<std::uint8_t> Compress(const DeflateReader& reader, std::size_t size)
    {
        if (m_raw.size() < size)
            m_raw.resize(size);
        if (size)
            reader(0, size, m_raw.data());
#ifdef TMCKIT_HAVE_LIBDEFLATE
        std::vector<std::uint8_t> out(libdeflate_zlib_compress_bound(m_compressor.get(), size));
        const std::size_t length = libdeflate_zlib_compress(m_compressor.get(), m_raw.data(), size, out.data(), out.size());
        if (length == 0)
            throw std::runtime_error("libdeflate_zlib_compress failed");
#else
        uLongf length = compressBound(static_cast<uLong>(size));
        std::vector<std::uint8_t> out(length);
        if (compress2(out.data(), &length, m_raw.data(), static_cast<uLong>(size), m_level) != Z_OK)
            throw std::runtime_error("compress2 failed");
#endif
        out.resize(length);
        return out;
    }

private:
#ifdef TMCKIT_HAVE_LIBDEFLATE
    struct Free {
        void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
    };
    std::unique_ptr<libdeflate_compressor, Free> m_compressor;
#endif
    [[maybe_unused]] int m_level;
    std::vector<std::uint8_t> m_raw;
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
        // Deques keep elements in place; only this worker touches the job's arrays until it is done.
        Job& job = m_jobs[index];
        for (std::size_t k = 0; k < job.m_arrayCount; ++k) {
            Array& a = m_arrays[job.m_firstArray + k];
            a.m_out = compressor.Compress(a.m_reader, a.m_size);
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
    Array& a = m_arrays[index];
    Job& job = m_jobs[a.m_job];
    const bool jobTaken = index + 1 == job.m_firstArray + job.m_arrayCount;
    std::size_t idle = 0;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!job.m_done) {
            m_waitingFor = a.m_job;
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
    std::vector<std::uint8_t> out = std::move(a.m_out);
    write(out.data(), out.size());
    return out.size();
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
