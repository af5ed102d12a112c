// The whole "tmckit tmc2glb" command on the synthetic character of tmc2fbx_bench (benchtools.h) at
// 10k, 100k and 1M vertices, each run in a fresh process for its wall time and peak memory, against
// "tmckit tmc2fbx" of the same model (the peer) and the floor: a process that reads the TMC and its
// companion and writes a file of the GLB's size.
//
//   tmc2glb_bench [work folder]        (default: a folder under the temporary folder)
//
// Best of three runs of each, taken in turn. The floor is this program run again as
//   tmc2glb_bench --floor <output> <bytes> <input>...
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "benchtools.h"

namespace fs = std::filesystem;

namespace {

// tmc2glb_bench --floor <output> <bytes> <input>...
int Floor(int argc, char** argv)
{
    if (argc < 5)
        return 2;
    return bench::ReadAndWrite({argv + 4, argv + argc}, argv[2], std::strtoull(argv[3], nullptr, 10)) ? 0 : 1;
}

struct Best {
    double m_seconds = 1e30;
    long m_peakBytes = 0;

    void Take(const bench::ChildRun& run)
    {
        m_seconds = std::min(m_seconds, run.m_seconds);
        m_peakBytes = m_peakBytes ? std::min(m_peakBytes, run.m_peakBytes) : run.m_peakBytes;
    }
};

double MiB(double bytes) { return bytes / 1048576.0; }

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::string(argv[1]) == "--floor")
        return Floor(argc, argv);
    const std::string self = fs::canonical("/proc/self/exe").string();
    const fs::path root = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "tmckit-tmc2glb-bench";
    fs::remove_all(root);
    fs::create_directories(root);

    std::printf("%9s %8s %8s %8s %8s %8s %8s %8s %9s %8s %8s %8s %8s\n", "vertices", "in MB", "glb MB", "fbx s",
                "glb s", "floor s", "glb/fbx", "glb/flr", "glb peak", "io MB", "peak/io", "fbx peak", "flr peak");
    bool goalsMet = true;
    for (std::size_t n : {10000u, 100000u, 1000000u}) {
        const fs::path dir = root / std::to_string(n);
        fs::create_directories(dir);
        if (!bench::WriteSyntheticModel(n, (dir / "m.tmc").string())) {
            std::fprintf(stderr, "the model of %zu vertices cannot be written\n", n);
            return 1;
        }
        const std::uintmax_t input = bench::SizeOfTree(dir / "m.tmc") + bench::SizeOfTree(dir / "m.ttgl");
        fs::current_path(dir);

        Best fbx, glb, floor;
        std::uintmax_t glbBytes = 0, output = 0;
        for (int run = 0; run < 3; ++run) {
            bench::ChildRun child;
            if (!bench::RunChild({TMCKIT_EXE, "tmc2fbx", "m.tmc", "5", "1", "1", "1", "1"}, child)) {
                std::fprintf(stderr, "tmckit tmc2fbx failed at %zu vertices\n", n);
                return 1;
            }
            fbx.Take(child);
            if (!bench::RunChild({TMCKIT_EXE, "tmc2glb", "m.tmc", "5", "1", "1", "1", "1"}, child)) {
                std::fprintf(stderr, "tmckit tmc2glb failed at %zu vertices\n", n);
                return 1;
            }
            glb.Take(child);
            glbBytes = bench::SizeOfTree(dir / "m.tmc.glb");
            output = glbBytes + bench::SizeOfTree(dir / "_unpack") + bench::SizeOfTree(dir / "dds");
            if (!bench::RunChild({self, "--floor", "floor.out", std::to_string(glbBytes), "m.tmc", "m.ttgl"}, child)) {
                std::fprintf(stderr, "the floor failed at %zu vertices\n", n);
                return 1;
            }
            floor.Take(child);
        }
        const double io = double(input + output);
        std::printf("%9zu %8.1f %8.1f %8.3f %8.3f %8.3f %8.2f %8.2f %9.1f %8.1f %8.2f %8.1f %8.1f\n", n, MiB(input),
                    MiB(glbBytes), fbx.m_seconds, glb.m_seconds, floor.m_seconds, glb.m_seconds / fbx.m_seconds,
                    glb.m_seconds / floor.m_seconds, MiB(glb.m_peakBytes), MiB(io), glb.m_peakBytes / io,
                    MiB(fbx.m_peakBytes), MiB(floor.m_peakBytes));
        std::fflush(stdout);
        if (n == 1000000u)
            goalsMet = glb.m_seconds <= fbx.m_seconds && glb.m_seconds <= 2.5 * floor.m_seconds &&
                       glb.m_peakBytes <= 1.5 * io;
    }
    std::printf("\nfbx, glb: \"tmckit tmc2fbx|tmc2glb m.tmc 5 1 1 1 1\" (FBX or GLB, textures, sections); floor: read "
                "the TMC and companion, write a file of the GLB's size; peak: peak resident MB; io: TMC and companion, "
                "GLB, sections, textures (MB)\ngoals at 1M vertices (glb <= fbx, glb <= 2.5 x floor, peak <= 1.5 x io): "
                "%s\n",
                goalsMet ? "met" : "NOT met");
    return 0;
}
