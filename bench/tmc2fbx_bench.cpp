// tmc2fbx speed and memory on a synthetic character (10 objects of 20 subsets, 300 bones, packed
// normals and tangents, half texture coordinates, byte weights), at 10k, 100k and 1M vertices:
//
//   tmc2fbx_bench [work folder]        (default: a folder under the temporary folder)
//
// Per size it reports, from one run of the converter's own steps: reading and parsing the model,
// decoding it into the scene (all four phases, and making the values the writer reads), and
// writing the FBX (our writer alone, for the scene just built); then the whole "tmckit tmc2fbx" command in a fresh process with its peak
// memory (best of three), against the size of its input (TMC and companion) and output (FBX,
// sections, textures) and against the floor: a process that reads the TMC and its companion and
// writes as many bytes as the command's outputs hold (this program run again as
// "tmc2fbx_bench --floor <output> <bytes> <input>...", best of three); and, as the peer, "assimp
// export" converting the written FBX to FBX. A second table shows what game type "auto" adds.
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/print.h"
#include "benchtools.h"
#include "fbx/fbxscene.h"
#include "fbx/scenetofbx.h"
#include "scene/conversion.h"
#include "scene/phases.h"
#include "base/parallelfor.h"
#include "fixture/character.h"
#include "tmc/gametype.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace fixture;

namespace {

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// Runs a command line in a child process; returns its wall time and peak resident memory (bytes).
bool RunChild(const std::vector<std::string>& args, double& seconds, long& peakBytes)
{
    std::fflush(stdout);
    auto start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (!std::freopen("/dev/null", "w", stdout))
            _exit(127);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid)
        return false;
    seconds = Seconds(start);
    peakBytes = usage.ru_maxrss * 1024L;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// What "auto" adds: the command with the game type given and with auto, each in a fresh process,
// and in this process the choice alone (seven reads scored) and the one scored read a given type
// now costs. Best of three runs each, on the models the table above wrote.
bool AutoGameType(const fs::path& root)
{
    std::printf("\n%9s %9s %9s %11s %9s %13s %9s\n", "vertices", "given s", "auto s", "auto/given", "choose s",
                "choose/given", "check s");
    for (std::size_t n : {10000u, 100000u, 1000000u}) {
        fs::current_path(root / std::to_string(n));
        double given = 1e9, automatic = 1e9, choose = 1e9, check = 1e9;
        for (int run = 0; run < 3; ++run) {
            double seconds = 0;
            long peak = 0;
            if (!RunChild({TMCKIT_EXE, "tmc2fbx", "m.tmc", "5", "1", "1", "1", "1"}, seconds, peak))
                return false;
            given = std::min(given, seconds);
            if (!RunChild({TMCKIT_EXE, "tmc2fbx", "m.tmc", "auto", "1", "1", "1", "1"}, seconds, peak))
                return false;
            automatic = std::min(automatic, seconds);
            auto t0 = Clock::now();
            const GameTypeChoice choice = ChooseGameType("m.tmc", GameTypeUse::kConvert);
            choose = std::min(choose, Seconds(t0));
            auto t1 = Clock::now();
            const GameTypeScore score = ScoreGameType("m.tmc", 5, GameTypeUse::kConvert);
            check = std::min(check, Seconds(t1));
            if (choice.m_type != 5 || !score.m_read) {
                std::fprintf(stderr, "auto did not take game type 5 at %zu vertices\n", n);
                return false;
            }
        }
        std::printf("%9zu %9.3f %9.3f %11.3f %9.4f %13.3f %9.4f\n", n, given, automatic, automatic / given, choose,
                    choose / given, check);
        std::fflush(stdout);
    }
    std::printf("\ngiven, auto: \"tmckit tmc2fbx m.tmc 5|auto 1 1 1 1\"; choose: ChooseGameType (the seven reads "
                "scored), what auto adds; check: the one scored read of a given type, which tries the others too "
                "when it finds a problem (this model's root bone matrix is not the identity)\n");
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 5 && std::string(argv[1]) == "--floor")
        return bench::ReadAndWrite({argv + 4, argv + argc}, argv[2], std::strtoull(argv[3], nullptr, 10)) ? 0 : 1;
    const std::string self = fs::canonical("/proc/self/exe").string();
    fs::path root = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "tmckit-tmc2fbx-bench";
    fs::remove_all(root);
    fs::create_directories(root);
    std::printf("%9s %9s %9s %9s %9s %8s %8s %9s %9s %9s %9s %8s %8s\n", "vertices", "parse s", "decode s",
                "writer s", "(p+d)/w", "cmd s", "floor s", "cmd/floor", "assimp s", "speedup", "peak MB", "in+out",
                "peak/io");
    bool floorGoals = true;
    for (std::size_t n : {10000u, 100000u, 1000000u}) {
        fs::path dir = root / std::to_string(n);
        fs::create_directories(dir);
        const std::string tmc = (dir / "m.tmc").string();
        WriteCharacter(bench::SyntheticCharacter(n), tmc);
        const std::uintmax_t input = bench::SizeOfTree(tmc) + bench::SizeOfTree(dir / "m.ttgl");

        // The whole command in a fresh process, for its wall time and peak memory. It runs before
        // the steps below, while this process is small: a child's peak counts what it held of its
        // parent's memory between the fork and the exec.
        malloc_trim(0);
        double command = 1e30, floor = 1e30, peer = 0;
        long peak = 0, peerPeak = 0;
        std::uintmax_t output = 0;
        fs::current_path(dir);
        for (int run = 0; run < 3; ++run) {
            double seconds = 0;
            long runPeak = 0;
            if (!RunChild({TMCKIT_EXE, "tmc2fbx", "m.tmc", "5", "1", "1", "1", "1"}, seconds, runPeak)) {
                std::fprintf(stderr, "tmckit tmc2fbx failed at %zu vertices\n", n);
                return 1;
            }
            command = std::min(command, seconds);
            peak = peak ? std::min(peak, runPeak) : runPeak;
            output = bench::SizeOfTree(dir / "m.tmc.fbx") + bench::SizeOfTree(dir / "_unpack") + bench::SizeOfTree(dir / "dds");
            if (!RunChild({self, "--floor", "floor.out", std::to_string(output), "m.tmc", "m.ttgl"}, seconds, runPeak)) {
                std::fprintf(stderr, "the floor failed at %zu vertices\n", n);
                return 1;
            }
            floor = std::min(floor, seconds);
        }
        fs::remove(dir / "floor.out");
        if (n == 1000000u)
            floorGoals = floorGoals && command <= 2 * floor;
        else if (n == 100000u)
            floorGoals = floorGoals && command <= 5 * floor;

        // The converter's steps, timed one by one (as Convert runs them).
        scene::ModelScene read;
        scene::ConvertSettings settings;
        settings.m_gameType = 5;
        settings.m_triangleList = true;
        if (const char* threads = std::getenv("TMCKIT_BENCH_THREADS"))
            settings.m_decodeThreads = static_cast<unsigned>(std::atoi(threads));
        auto t0 = Clock::now();
        Diagnostics messages; // the reader's and phases' messages are not part of the figures
        bool parsed = scene::ReadModel(tmc, settings, read, messages);
        double parse = Seconds(t0);

        auto t1 = Clock::now();
        if (parsed)
            scene::BuildScene(tmc, settings, read, messages);
        FbxManager* manager = FbxManager::Create();
        manager->SetIOSettings(FbxIOSettings::Create(manager, IOSROOT));
        FbxScene* fbxScene = FbxScene::Create(manager, "My Scene");
        BuildFbxScene(read.m_scene, *fbxScene);
        // The command has the meshes' and skins' values made by the writer's threads as it writes
        // them; here they are all made first (on as many threads), so that the decode is timed
        // whole and the writer alone.
        std::vector<FbxArraysOnDemand*> arrays;
        for (FbxObject* object : fbxScene->Objects()) {
            if (auto* mesh = dynamic_cast<FbxMesh*>(object))
                arrays.push_back(&mesh->ArraysOnDemand());
            else if (auto* skin = dynamic_cast<FbxSkin*>(object))
                arrays.push_back(&skin->ArraysOnDemand());
        }
        ParallelFor(arrays.size(), scene::DecodeThreadsOf(settings.m_decodeThreads),
                    [&](std::size_t k) { arrays[k]->Acquire(); });
        double decode = Seconds(t1);

        auto t2 = Clock::now();
        FbxExporter* exporter = FbxExporter::Create(manager, "");
        if (const char* threads = std::getenv("TMCKIT_BENCH_THREADS"))
            exporter->SetCompressionThreads(static_cast<unsigned>(std::atoi(threads)));
        const std::string ours = (dir / "writer.fbx").string();
        bool written = exporter->Initialize(ours.c_str(), -1, manager->GetIOSettings()) && exporter->Export(fbxScene);
        double writer = Seconds(t2);
        for (FbxArraysOnDemand* held : arrays)
            held->Release(0);
        manager->Destroy();
        if (!parsed || !written || read.m_scene.m_meshes.size() != 200 || read.m_scene.m_bones.size() != 300) {
            std::fprintf(stderr, "conversion steps failed at %zu vertices\n", n);
            return 1;
        }

        bool peerOk = RunChild({"assimp", "export", "m.tmc.fbx", "assimp.fbx", "-ffbx"}, peer, peerPeak);
        std::printf("%9zu %9.3f %9.3f %9.3f %9.2f %8.3f %8.3f %9.2f %9.3f %9.1f %9.1f %8.1f %8.2f\n", n, parse, decode,
                    writer, (parse + decode) / writer, command, floor, command / floor, peerOk ? peer : -1.0,
                    peerOk ? peer / command : 0.0,
                    peak / 1048576.0, (input + output) / 1048576.0, double(peak) / double(input + output));
        std::fflush(stdout);
    }
    std::printf("\ncmd: the whole tmckit tmc2fbx command; floor: read the TMC and companion, write as many bytes as "
                "the outputs hold; assimp: \"assimp export m.tmc.fbx assimp.fbx -ffbx\" "
                "(FBX to binary FBX); speedup = assimp / cmd; in+out: TMC and companion, FBX, sections, textures (MB)\n"
                "goals (cmd <= 2 x floor at 1M vertices, <= 5 x floor at 100k): %s\n",
                floorGoals ? "met" : "NOT met");
    return AutoGameType(root) ? 0 : 1;
}
