// "tmckit convert" of a folder of copies of the synthetic character of tmc2fbx_bench (benchtools.h),
// by default textured (four 2048x2048 maps), with its default -j and with -j 1, 2, 4, 8 and one per
// core, against the same models converted one process at a time ("tmckit tmc2glb" per model, in
// turn); the floor is a process of one thread per core that reads each model (TMC and companion)
// and writes a file of its GLB's size (this program run again as
// "convert_bench --floor <models> <out> <count> <bytes> <threads>").
//
//   convert_bench [models [vertices[t] [work folder]]]  (default 64 100000t, the temporary folder;
//                                                        t: textured)
//
// Each way runs twice, in turn, from a clean state: the outputs of the run before are removed and
// the disk's write-back finished (sync) before the clock starts. The best of the two is shown. The
// single-file command also writes each model's sections and textures; convert writes the GLB only.
// The first model's GLB from convert must equal the single-file command's.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "benchtools.h"

namespace fs = std::filesystem;

namespace {

std::string ModelName(std::size_t k)
{
    char name[32];
    std::snprintf(name, sizeof name, "m%03zu", k);
    return name;
}

std::vector<char> Contents(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// convert_bench --floor <models> <out> <count> <bytes> <threads>
int Floor(char** argv)
{
    const fs::path models = argv[2], out = argv[3];
    const std::size_t count = std::strtoul(argv[4], nullptr, 10);
    const std::uintmax_t bytes = std::strtoull(argv[5], nullptr, 10);
    const unsigned threads = static_cast<unsigned>(std::max(1ul, std::strtoul(argv[6], nullptr, 10)));
    fs::create_directories(out);
    std::atomic<std::size_t> next {0};
    std::atomic<bool> ok {true};
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (std::size_t k; (k = next++) < count;) {
                const fs::path tmc = models / (ModelName(k) + ".tmc"), ttgl = models / (ModelName(k) + ".ttgl");
                if (!bench::ReadAndWrite({tmc.string(), ttgl.string()}, (out / (ModelName(k) + ".tmc.glb")).string(), bytes))
                    ok = false;
            }
        });
    for (std::thread& t : pool)
        t.join();
    return ok ? 0 : 1;
}

// Removes what the runs wrote, keeping the models, and waits for the disk.
void Clean(const fs::path& models, const fs::path& out, std::size_t count)
{
    fs::remove_all(out);
    fs::remove_all(models / "_unpack");
    fs::remove_all(models / "dds");
    for (std::size_t k = 0; k < count; ++k)
        fs::remove(models / (ModelName(k) + ".tmc.glb"));
    sync();
}

// One way of converting the models, and its best run.
struct Way {
    std::string m_name;
    bench::ChildRun m_run {1e30};

    void Take(const bench::ChildRun& run)
    {
        if (run.m_seconds < m_run.m_seconds)
            m_run = run;
    }
};

std::size_t CountGlb(const fs::path& folder)
{
    std::size_t n = 0;
    if (fs::is_directory(folder))
        for (const auto& e : fs::directory_iterator(folder))
            n += e.path().extension() == ".glb";
    return n;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 7 && std::string(argv[1]) == "--floor")
        return Floor(argv);
    const std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
    const std::string size = argc > 2 ? argv[2] : "100000t";
    const std::size_t vertices = std::strtoul(size.c_str(), nullptr, 10);
    const bool textured = !size.empty() && size.back() == 't';
    const fs::path root = argc > 3 ? fs::path(argv[3]) : fs::temp_directory_path() / "tmckit-convert-bench";
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    if (count == 0 || vertices < 2000) {
        std::fprintf(stderr, "usage: convert_bench [models >= 1 [vertices >= 2000, t for textured [work folder]]]\n");
        return 2;
    }
    fs::remove_all(root);
    const fs::path models = root / "models", out = root / "out";
    fs::create_directories(models);
    const fs::path first = models / (ModelName(0) + ".tmc");
    if (!bench::WriteSyntheticModel(vertices, first.string(), textured)) {
        std::fprintf(stderr, "the model cannot be written\n");
        return 1;
    }
    for (std::size_t k = 1; k < count; ++k) {
        fs::copy_file(first, models / (ModelName(k) + ".tmc"));
        fs::copy_file(models / (ModelName(0) + ".ttgl"), models / (ModelName(k) + ".ttgl"));
    }
    const std::uintmax_t input = bench::SizeOfTree(models);
    fs::current_path(models);

    const std::string jobs = std::to_string(cores);
    const std::string self = fs::canonical("/proc/self/exe").string();
    Way sequential {"tmc2glb, one process per model"}, floor {"floor, " + jobs + " threads"};
    // The ways of convert: its default -j (empty), then -j N.
    std::vector<std::string> jobCounts = {"", "1", "2", "4", "8"};
    if (cores > 8)
        jobCounts.push_back(jobs);
    std::vector<Way> converts;
    for (const std::string& j : jobCounts)
        converts.push_back(Way {j.empty() ? "convert (default -j)" : "convert -j " + j});
    std::vector<char> single;
    std::uintmax_t output = 0;
    for (int run = 0; run < 2; ++run) {
        Clean(models, out, count);
        bench::ChildRun child, all;
        for (std::size_t k = 0; k < count; ++k) {
            if (!bench::RunChild({TMCKIT_EXE, "tmc2glb", ModelName(k) + ".tmc", "5", "1", "1", "1", "1"}, child)) {
                std::fprintf(stderr, "tmckit tmc2glb %s failed\n", ModelName(k).c_str());
                return 1;
            }
            all.m_seconds += child.m_seconds;
            all.m_cpuSeconds += child.m_cpuSeconds;
            all.m_peakBytes = std::max(all.m_peakBytes, child.m_peakBytes);
        }
        sequential.Take(all);
        single = Contents(models / (ModelName(0) + ".tmc.glb"));

        for (std::size_t w = 0; w < converts.size(); ++w) {
            Clean(models, out, count);
            std::vector<std::string> command = {TMCKIT_EXE, "convert", "--game", "5", "--quiet"};
            if (!jobCounts[w].empty())
                command.insert(command.end(), {"-j", jobCounts[w]});
            command.insert(command.end(), {"--out", out.string(), models.string()});
            if (!bench::RunChild(command, child) || CountGlb(out) != count) {
                std::fprintf(stderr, "tmckit %s failed\n", converts[w].m_name.c_str());
                return 1;
            }
            if (Contents(out / (ModelName(0) + ".tmc.glb")) != single) {
                std::fprintf(stderr, "%s wrote another GLB than tmc2glb\n", converts[w].m_name.c_str());
                return 1;
            }
            output = bench::SizeOfTree(out);
            converts[w].Take(child);
        }

        Clean(models, out, count);
        if (!bench::RunChild({self, "--floor", models.string(), out.string(), std::to_string(count),
                              std::to_string(single.size()), jobs},
                             child)) {
            std::fprintf(stderr, "the floor failed\n");
            return 1;
        }
        floor.Take(child);
    }
    Clean(models, out, count);

    std::printf("%zu models of %zu vertices%s: %.0f MB in (TMC and companion), %.0f MB of GLB out; %u cores\n\n",
                count, vertices, textured ? ", four 2048x2048 maps each" : "", input / 1048576.0, output / 1048576.0,
                cores);
    std::printf("%-32s %9s %9s %9s %9s %9s\n", "", "seconds", "models/s", "speed-up", "cpu s", "peak MB");
    std::vector<const Way*> shown = {&sequential};
    for (const Way& way : converts)
        shown.push_back(&way);
    shown.push_back(&floor);
    double best = 0;
    for (const Way* way : shown) {
        const double speedUp = sequential.m_run.m_seconds / way->m_run.m_seconds;
        if (way != &floor && way != &sequential)
            best = std::max(best, speedUp);
        std::printf("%-32s %9.2f %9.1f %9.2f %9.1f %9.0f\n", way->m_name.c_str(), way->m_run.m_seconds,
                    count / way->m_run.m_seconds, speedUp, way->m_run.m_cpuSeconds, way->m_run.m_peakBytes / 1048576.0);
    }
    const double goal = 0.6 * std::min(cores, 8u);
    const Way& chosen = converts.front();
    const double chosenSpeedUp = sequential.m_run.m_seconds / chosen.m_run.m_seconds;
    std::printf("\nspeed-up: against one process per model; cpu: user and system time of all threads; peak: of one "
                "process (the largest); floor: read each model, write its GLB's bytes; best of two runs each\n"
                "goal (default -j at least 0.6 x min(cores, 8) = %.1f times as fast as one process per model, peak at "
                "most 2 GB): %s (%.2f; the best -j %.2f; peak %.0f MB)\n",
                goal, chosenSpeedUp >= goal && chosen.m_run.m_peakBytes <= 2048L << 20 ? "met" : "NOT met", chosenSpeedUp,
                best, chosen.m_run.m_peakBytes / 1048576.0);
    return 0;
}
