// glb2tmc of the synthetic character's unedited GLB (benchtools.h) at 10k, 100k and 1M vertices,
// each run in a fresh process for its wall time and peak memory, against the floor: a process that
// reads the GLB, the TMC and its companion and writes files of the new model's and companion's size.
//
//   glb2tmc_bench [work folder]        (default: a folder under the temporary folder)
//
// Best of three runs of each, taken in turn. The import runs as this program again,
//   glb2tmc_bench --import <glb> <tmc> <gameType> <out.tmc>
// and the floor as
//   glb2tmc_bench --floor <output> <bytes> <input>...
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/glb2tmc.h"
#include "benchtools.h"

namespace fs = std::filesystem;

namespace {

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
    if (argc >= 2 && std::strcmp(argv[1], "--import") == 0)
        return RunGlb2Tmc({"glb2tmc", argc > 2 ? argv[2] : "", argc > 3 ? argv[3] : "", argc > 4 ? argv[4] : "0",
                           argc > 5 ? argv[5] : ""});
    if (argc >= 5 && std::strcmp(argv[1], "--floor") == 0)
        return bench::ReadAndWrite({argv + 4, argv + argc}, argv[2], std::strtoull(argv[3], nullptr, 10)) ? 0 : 1;
    const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "tmckit-glb2tmc-bench";
    fs::create_directories(dir);
    fs::current_path(dir);
    const std::string self = fs::canonical("/proc/self/exe").string();
    std::printf("%9s %8s %8s %8s %8s %8s %8s\n", "vertices", "in MB", "out MB", "import s", "floor s", "ratio", "peak MB");
    for (std::size_t n : {10000u, 100000u, 1000000u}) {
        if (!bench::WriteSyntheticModel(n, (dir / "m.tmc").string())) {
            std::fprintf(stderr, "the model of %zu vertices cannot be written\n", n);
            return 1;
        }
        bench::ChildRun child;
        if (!bench::RunChild({TMCKIT_EXE, "tmc2glb", "m.tmc", "5"}, child)) {
            std::fprintf(stderr, "tmckit tmc2glb failed at %zu vertices\n", n);
            return 1;
        }
        Best import, floor;
        std::uintmax_t outBytes = 0;
        for (int run = 0; run < 3; ++run) {
            fs::remove("out.tmc");
            fs::remove("out.ttgl");
            if (!bench::RunChild({self, "--import", "m.tmc.glb", "m.tmc", "5", "out.tmc"}, child)) {
                std::fprintf(stderr, "glb2tmc failed at %zu vertices\n", n);
                return 1;
            }
            import.Take(child);
            outBytes = bench::SizeOfTree("out.tmc") + bench::SizeOfTree("out.ttgl");
            if (!bench::RunChild({self, "--floor", "floor.out", std::to_string(outBytes), "m.tmc.glb", "m.tmc", "m.ttgl"}, child)) {
                std::fprintf(stderr, "the floor failed at %zu vertices\n", n);
                return 1;
            }
            floor.Take(child);
        }
        const double input = static_cast<double>(bench::SizeOfTree("m.tmc.glb") + bench::SizeOfTree("m.tmc") +
                                                 bench::SizeOfTree("m.ttgl"));
        std::printf("%9zu %8.1f %8.1f %8.3f %8.3f %8.2f %8.1f\n", n, MiB(input), MiB(static_cast<double>(outBytes)),
                    import.m_seconds, floor.m_seconds, import.m_seconds / floor.m_seconds, MiB(import.m_peakBytes));
        std::fflush(stdout);
    }
    std::printf("\nimport: \"glb2tmc m.tmc.glb m.tmc 5 out.tmc\" of the GLB tmc2glb wrote (unedited); floor: read the "
                "GLB, TMC and companion whole and write the output's bytes. Best of three.\n");
    return 0;
}
