// The whole "tmckit tmc2glb" command on the synthetic character of tmc2fbx_bench (benchtools.h) at
// 10k, 100k and 1M vertices, and textured (four 2048x2048 maps) at 100k and 1M, each run in a fresh
// process for its wall time and peak memory, against "tmckit tmc2fbx" of the same model (the peer)
// and the floor: a process that reads the TMC and its companion and writes as many bytes as the
// command's outputs hold (the GLB, the sections and the textures).
//
//   tmc2glb_bench [work folder]        (default: a folder under the temporary folder)
//
// Best of three runs of each, taken in turn. The floor is this program run again as
//   tmc2glb_bench --floor <output> <bytes> <input>...
// and one of the models alone is written (for profiling) by
//   tmc2glb_bench --model <vertices> <textured: 0 or 1> <tmc path>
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
    if (argc == 5 && std::string(argv[1]) == "--model")
        return bench::WriteSyntheticModel(std::strtoull(argv[2], nullptr, 10), argv[4], argv[3][0] == '1') ? 0 : 1;
    const std::string self = fs::canonical("/proc/self/exe").string();
    const fs::path root = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "tmckit-tmc2glb-bench";
    fs::remove_all(root);
    fs::create_directories(root);

    std::printf("%9s %8s %8s %8s %8s %8s %8s %8s %9s %8s %8s %8s %8s\n", "vertices", "in MB", "glb MB", "fbx s",
                "glb s", "floor s", "glb/fbx", "glb/flr", "glb peak", "io MB", "peak/io", "fbx peak", "flr peak");
    bool goalsMet = true, texturedMet = true;
    const struct {
        std::size_t m_vertices;
        bool m_textured;
    } cases[] = {{10000, false}, {100000, false}, {1000000, false}, {100000, true}, {1000000, true}};
    for (const auto& c : cases) {
        const std::size_t n = c.m_vertices;
        const fs::path dir = root / (std::to_string(n) + (c.m_textured ? "t" : ""));
        fs::create_directories(dir);
        if (!bench::WriteSyntheticModel(n, (dir / "m.tmc").string(), c.m_textured)) {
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
            if (!bench::RunChild({self, "--floor", "floor.out", std::to_string(output), "m.tmc", "m.ttgl"}, child)) {
                std::fprintf(stderr, "the floor failed at %zu vertices\n", n);
                return 1;
            }
            floor.Take(child);
        }
        const double io = double(input + output);
        std::printf("%8zu%s %8.1f %8.1f %8.3f %8.3f %8.3f %8.2f %8.2f %9.1f %8.1f %8.2f %8.1f %8.1f\n", n, c.m_textured ? "t" : " ", MiB(input),
                    MiB(glbBytes), fbx.m_seconds, glb.m_seconds, floor.m_seconds, glb.m_seconds / fbx.m_seconds,
                    glb.m_seconds / floor.m_seconds, MiB(glb.m_peakBytes), MiB(io), glb.m_peakBytes / io,
                    MiB(fbx.m_peakBytes), MiB(floor.m_peakBytes));
        std::fflush(stdout);
        if (c.m_textured)
            texturedMet = texturedMet && glb.m_seconds <= 3 * floor.m_seconds;
        else if (n == 1000000u)
            goalsMet = glb.m_seconds <= fbx.m_seconds && glb.m_seconds <= 2.5 * floor.m_seconds &&
                       glb.m_peakBytes <= 1.5 * io;
    }
    std::printf("\nfbx, glb: \"tmckit tmc2fbx|tmc2glb m.tmc 5 1 1 1 1\" (FBX or GLB, textures, sections); floor: read "
                "the TMC and companion, write as many bytes as the outputs hold; t: textured (four 2048x2048 maps); peak: peak resident MB; io: TMC and companion, "
                "GLB, sections, textures (MB)\ngoals at 1M vertices (glb <= fbx, glb <= 2.5 x floor, peak <= 1.5 x io): "
                "%s\ngoal of the textured character (glb <= 3 x floor): %s\n",
                goalsMet ? "met" : "NOT met", texturedMet ? "met" : "NOT met");
    return 0;
}
