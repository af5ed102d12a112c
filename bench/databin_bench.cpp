// Extraction speed of "ngpcUnpack" against the floor of plain zlib inflation of the same
// entries, and the extraction's peak memory against the largest entry.
//
//   databin_bench [entries [work folder]]     (default 3000 entries under the temporary folder)
//
// Memory is measured in a fresh process (the benchmark runs itself with --memory), so nothing
// the benchmark allocated beforehand is counted.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>
#include <zlib.h>

#include "base/platform.h"
#include "base/bytereader.h"
#include "base/bytewriter.h"
#include "archive/databin.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::uint32_t Next(std::uint32_t& x)
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

// Model-like data: runs of slowly varying 32-bit words (vertex streams) mixed with noise
// (packed normals, texture blocks), so a stream compresses to roughly half.
std::vector<std::uint8_t> EntryData(std::size_t size, std::uint32_t seed, bool tmc, std::uint32_t n)
{
    std::vector<std::uint8_t> data(size);
    std::uint32_t x = seed * 2654435761u + 1;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i + 4 <= size; i += 4) {
        std::uint32_t r = Next(x);
        value = (i / 4096) % 2 ? r : value + (r & 0x3F);
        std::memcpy(&data[i], &value, 4);
    }
    if (tmc && size >= 96) {
        std::memcpy(data.data(), "TMC\0", 4);
        std::memset(data.data() + 80, 0, 16);
        std::snprintf(reinterpret_cast<char*>(data.data()) + 80, 16, "model%u", n);
    }
    return data;
}

struct Built {
    std::vector<std::uint64_t> dataPos;
    std::vector<std::uint32_t> size;
    std::vector<std::uint32_t> stored;
    std::uint64_t total = 0;
    std::uint32_t largest = 0;
};

// Entries alternate model and companion; sizes from 20 KB to about 330 KB.
Built BuildArchive(const std::string& path, std::uint32_t count)
{
    Built b;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::uint64_t dataStart = 48 + 4ull * count + 32ull * count;
    ByteWriter head(false);
    head.Zeros(dataStart);
    head.PutU32(32, count);
    std::uint64_t pos = dataStart;
    out.write(reinterpret_cast<const char*>(head.Bytes().data()), static_cast<std::streamsize>(dataStart));
    std::uint32_t x = 12345;
    std::vector<std::uint8_t> zbuf;
    for (std::uint32_t n = 0; n < count; ++n) {
        std::size_t size = 20000 + Next(x) % 310000;
        std::vector<std::uint8_t> data = EntryData(size, n, n % 2 == 0, n);
        uLongf length = compressBound(static_cast<uLong>(size));
        zbuf.resize(length);
        compress2(zbuf.data(), &length, data.data(), static_cast<uLong>(size), Z_DEFAULT_COMPRESSION);
        out.write(reinterpret_cast<const char*>(zbuf.data()), static_cast<std::streamsize>(length));
        std::uint64_t recordPos = 48 + 4ull * count + 32ull * n;
        head.PutU32(48 + 4 * n, static_cast<std::uint32_t>(recordPos));
        head.PutU32(recordPos, static_cast<std::uint32_t>(pos));
        head.PutU32(recordPos + 8, static_cast<std::uint32_t>(size));
        head.PutU32(recordPos + 12, static_cast<std::uint32_t>(length));
        b.dataPos.push_back(pos);
        b.size.push_back(static_cast<std::uint32_t>(size));
        b.stored.push_back(static_cast<std::uint32_t>(length));
        b.total += size;
        b.largest = std::max<std::uint32_t>(b.largest, static_cast<std::uint32_t>(size));
        pos += length;
    }
    out.seekp(0);
    out.write(reinterpret_cast<const char*>(head.Bytes().data()), static_cast<std::streamsize>(dataStart));
    return b;
}

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// The floor: zlib's own inflation of every entry from the mapped archive into one reused buffer.
double InflateAll(const std::string& path, const Built& b)
{
    platform::MappedFile file;
    file.Open(path);
    std::vector<std::uint8_t> out(b.largest);
    auto start = Clock::now();
    for (std::size_t n = 0; n < b.size.size(); ++n) {
        uLongf length = b.size[n];
        if (uncompress(out.data(), &length, file.Data() + b.dataPos[n], b.stored[n]) != Z_OK || length != b.size[n]) {
            std::printf("entry %zu does not inflate\n", n);
            std::exit(1);
        }
    }
    return Seconds(start);
}

std::uint64_t StatusKb(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return std::strtoull(line.c_str() + std::strlen(key), nullptr, 10);
    return 0;
}

} // namespace

// Extracts once and prints the peak of anonymous (heap) memory above the process's start, and
// the peak resident size, which also counts the pages of the mapped archive (page cache that the
// system can drop at any time).
int MeasureMemory(const std::string& path)
{
    const std::uint64_t baseKb = StatusKb("RssAnon:");
    std::atomic<bool> done {false};
    std::uint64_t peakKb = baseKb;
    std::thread sampler([&] {
        while (!done) {
            peakKb = std::max(peakKb, StatusKb("RssAnon:"));
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    fs::remove_all("_outData");
    DatabinArchive archive;
    Diagnostics unread; // the unpack's lines are not part of the figures
    bool ok = archive.Open(path, true, unread);
    done = true;
    sampler.join();
    std::printf("%llu %llu\n", static_cast<unsigned long long>(peakKb - baseKb),
                static_cast<unsigned long long>(StatusKb("VmHWM:")));
    return ok ? 0 : 1;
}

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--memory") == 0)
        return MeasureMemory(argv[2]);
    std::uint32_t count = argc > 1 ? static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 3000;
    fs::path dir = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "tmckit-databin-bench";
    fs::create_directories(dir);
    fs::current_path(dir);
    std::string path = (dir / "bench.bin").string();

    auto buildStart = Clock::now();
    Built b = BuildArchive(path, count);
    std::printf("archive: %u entries, %.1f MB stored, %.1f MB inflated, largest entry %.2f MB (built in %.1f s)\n",
                count, fs::file_size(path) / 1e6, b.total / 1e6, b.largest / 1e6, Seconds(buildStart));

    InflateAll(path, b); // page cache warm-up
    double floor = 1e9, extract = 1e9;
    for (int round = 0; round < 3; ++round) {
        floor = std::min(floor, InflateAll(path, b));
        fs::remove_all("_outData");
        auto start = Clock::now();
        DatabinArchive archive;
        Diagnostics unread; // the unpack's lines are not part of the figures
        bool ok = archive.Open(path, true, unread);
        extract = std::min(extract, Seconds(start));
        if (!ok) {
            std::printf("extraction failed\n");
            return 1;
        }
    }
    std::uint64_t written = 0;
    for (const auto& e : fs::directory_iterator("_outData"))
        written += fs::file_size(e.path());
    std::string command = "\"" + fs::canonical("/proc/self/exe").string() + "\" --memory \"" + path + "\" | tail -1";
    unsigned long long anonKb = 0, hwmKb = 0;
    if (std::FILE* p = popen(command.c_str(), "r")) {
        if (std::fscanf(p, "%llu %llu", &anonKb, &hwmKb) != 2)
            anonKb = hwmKb = 0;
        pclose(p);
    }
    double peakMb = anonKb * 1024 / 1e6;
    std::printf("zlib inflation (floor): %.3f s, %.0f MB/s\n", floor, b.total / 1e6 / floor);
    std::printf("ngpcUnpack extraction:  %.3f s, %.0f MB/s, %.1f MB written (%.2f x floor, goal <= 1.10)\n", extract,
                b.total / 1e6 / extract, written / 1e6, extract / floor);
    std::printf("peak heap during extraction: %.2f MB (%.2f x largest entry, goal <= 2.00); peak resident with "
                "the mapped archive's pages: %.1f MB\n",
                peakMb, peakMb * 1e6 / b.largest, hwmKb * 1024 / 1e6);
    fs::remove_all("_outData");
    fs::remove(path);
    return 0;
}
