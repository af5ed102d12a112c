// Compression of an FBX file's large arrays into zlib streams, on several threads, through
// libdeflate (zlib where the build has none).
//
// Each array is cut into chunks of kDeflateChunk bytes, each compressed apart by one libdeflate call
// as raw deflate data, all but the last ended on a byte-aligned flush point so that the pieces join
// into one stream (base/deflatepiece.h), then framed with the zlib header and the Adler-32 of the
// whole array (libdeflate's, combined over the chunks). Nearly every array of a model fits in one
// chunk and is one call; a larger one is compressed on several threads, and memory stays bounded
// however large it is. The bytes depend only on the data and the level, never on the number of
// threads or on timing.
//
// Work is handed to the threads in jobs of about one chunk of raw bytes: a chunk of a large array, or
// a run of consecutive small arrays (a scene with many meshes has thousands of them, and one hand-off
// per array would cost more than compressing it). A job's arrays are compressed one after the other,
// each still as its own stream, so grouping changes the time, never the bytes.
//
// Memory stays bounded: workers run at most a few jobs ahead of the consumer, and a chunk's raw
// bytes are produced (converted from the scene's layout) only when it is compressed.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

inline constexpr std::size_t kDeflateChunk = std::size_t(1) << 20;

// Produces `length` raw bytes of an array, starting at byte `offset`, into `dst`.
using DeflateReader = std::function<void(std::size_t offset, std::size_t length, std::uint8_t* dst)>;

class ParallelDeflater {
public:
    // threads 0: one per core, at most 16.
    ParallelDeflater(int level, unsigned threads);
    ~ParallelDeflater();
    ParallelDeflater(const ParallelDeflater&) = delete;
    ParallelDeflater& operator=(const ParallelDeflater&) = delete;

    // Queues an array of `size` bytes (before Start); returns its number.
    std::size_t Add(std::size_t size, DeflateReader reader);
    // Starts the workers.
    void Start();
    // Waits for array `index` (taken in queue order) and hands its zlib stream to `write` piece by
    // piece; returns the stream's length. Each array is taken once.
    std::size_t Take(std::size_t index, const std::function<void(const std::uint8_t*, std::size_t)>& write);

    unsigned Threads() const { return m_threadCount; }
    static unsigned DefaultThreads();

private:
    struct Array {
        std::size_t m_size;
        DeflateReader m_reader;
        std::size_t m_firstChunk;
        std::size_t m_chunkCount;
    };
    struct Chunk {
        std::size_t m_array;
        std::size_t m_offset;
        std::size_t m_length;
        bool m_last;
        std::size_t m_job;
        std::uint32_t m_adler = 1;
        std::vector<std::uint8_t> m_out;
    };
    // Consecutive chunks compressed by one worker in one go.
    struct Job {
        std::size_t m_firstChunk;
        std::size_t m_chunkCount;
        std::size_t m_bytes;  // raw bytes of its chunks
        bool m_open;          // more small arrays may join
        bool m_done = false;
    };
    void Work();
    void AddChunk(std::size_t offset, std::size_t length, bool last, bool small);

    int m_level;
    unsigned m_threadCount;
    std::vector<Array> m_arrays;
    std::deque<Chunk> m_chunks;
    std::deque<Job> m_jobs;
    std::vector<std::thread> m_workers;
    std::mutex m_mutex;
    std::condition_variable m_workReady;  // a job may be started
    std::condition_variable m_jobDone;  // a job was finished
    std::size_t m_nextJob = 0;            // next job a worker takes
    std::size_t m_consumed = 0;           // jobs the consumer has taken whole
    std::size_t m_window = 0;             // how many jobs workers may run ahead of the consumer
    std::size_t m_idle = 0;               // workers waiting for a job to start
    std::size_t m_waitingFor = SIZE_MAX;  // the job the consumer waits for
    bool m_stop = false;
};

// The zlib stream of one buffer through the same chunking (for tests and the benchmark's floor).
std::vector<std::uint8_t> DeflateBuffer(const std::uint8_t* data, std::size_t size, int level, unsigned threads);
