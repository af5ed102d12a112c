/*
 * Builds a large model in memory, writes it to disk, and times commands against plain file
 * copying. The model is made from small grids, one per subset, and written by a forked child that
 * then exits. Commands also run in a forked child, whose wait supplies both the exit status and
 * the resource usage. Both forks come after a flush of stdout, since the child inherits whatever
 * is still buffered and could print it again.
 */
#include "benchtools.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace fs = std::filesystem;
using namespace fixture;

namespace bench {

namespace {

// A grid of w x h vertices as a triangle list, weighted to two bones of the object's palette.
SubsetMesh Grid(int w, int h, float x0, float y0, int seed, std::uint32_t material)
{
    SubsetMesh s;
    s.materialIndex = material;
    s.texRefs = {{0, 0, static_cast<std::int32_t>(material % 10)}, {0, 1, static_cast<std::int32_t>((material + 1) % 10)}};
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            VertexValues v;
            v.position = {x0 + i * 0.01f, y0 + j * 0.01f, 0.001f * ((i * 7 + j * 13 + seed) % 17)};
            v.normal = {0, 0, 1};
            v.tangent = {1, 0, 0, 1};
            v.uv[0] = {i / float(w), j / float(h)};
            // 128 and 127 add up to 255, so the two weights sum to one and each is a whole number
            // of 255ths.
            v.weights = {128 / 255.0f, 127 / 255.0f};
            // Indices into the object's palette, not bone numbers; the modulo keeps them within
            // its 30 entries.
            v.palette = {static_cast<std::uint8_t>((i + seed) % 30), static_cast<std::uint8_t>((j + seed) % 30)};
            s.vertices.push_back(v);
        }
    // Each cell between four neighbouring vertices gives two triangles, both counterclockwise seen
    // from +z, the side the normals face. A 50 x 100 grid has 49 x 99 cells, so 9702 triangles.
    for (int j = 0; j + 1 < h; ++j)
        for (int i = 0; i + 1 < w; ++i) {
            std::uint16_t a = static_cast<std::uint16_t>(j * w + i), b = static_cast<std::uint16_t>(a + 1),
                          c = static_cast<std::uint16_t>(a + w), d = static_cast<std::uint16_t>(c + 1);
            s.triangles.push_back({a, b, c});
            s.triangles.push_back({c, b, d});
        }
    UseTriangleList(s);
    return s;
}

} // namespace

CharacterDesc SyntheticCharacter(std::size_t vertices)
{
    CharacterDesc c;
    c.gameType = 5;
    for (int b = 0; b < 300; ++b) {
        c.boneNames.push_back("bone" + std::to_string(b));
        // The bones form a binary tree in which a parent comes before its children: bone 299 hangs
        // from bone 149, and only bone 0 has no parent.
        c.parents.push_back(b == 0 ? -1 : (b - 1) / 2);
        Matrix m = Identity();
        m[12] = 0.01f * (b % 7);
        m[13] = 0.02f;
        c.locals.push_back(m);
    }
    // Divisions round down, so the total can fall short of the request. 1000000 vertices give 5000
    // per subset, a grid of 50 x 100; 20000 give 100, a grid of 10 x 10.
    const std::size_t perSubset = vertices / 200;
    const int w = perSubset >= 250 ? 50 : 10, h = static_cast<int>(perSubset / w);
    for (int o = 0; o < 10; ++o) {
        ObjectMesh object;
        object.name = "part" + std::to_string(o);
        object.node = o;
        // Object o takes bones o * 30 to o * 30 + 29, so the ten palettes cover all 300 bones
        // without overlap.
        for (int b = 0; b < 30; ++b)
            object.palette.push_back(o * 30 + b);
        object.elements = {{0, 2, kPosition, 0, 0},       {0, 0x2A2190, kNormal, 0, 0}, {0, 13, kWeight, 0, 0},
                           {0, 5, kPalette, 0, 0},        {0, 0x1A2360, kTexCoord, 0, 0},
                           {0, 0x1A2187, kTangent, 0, 0}};
        for (int s = 0; s < 20; ++s)
            object.subsets.push_back(Grid(w, h, o * 1.0f, s * 1.0f, o * 20 + s, static_cast<std::uint32_t>(s)));
        c.objects.push_back(object);
    }
    for (int m = 0; m < 20; ++m) {
        MtrColDesc d;
        d.colors[1] = {0.5f, 0.5f, 0.5f, 0};
        c.materials.push_back(d);
    }
    for (int t = 0; t < 10; ++t)
        c.textures.push_back(SolidDds(static_cast<std::uint16_t>(0x1111 * t)));
    return c;
}

bool WriteSyntheticModel(std::size_t vertices, const std::string& tmcPath)
{
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        WriteCharacter(SyntheticCharacter(vertices), tmcPath);
        _exit(0);
    }
    int status = 0;
    // A failed fork is ruled out first, because waitpid would take -1 to mean any child. A child
    // ended by a signal counts as a failure too.
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::uintmax_t SizeOfTree(const fs::path& path)
{
    std::error_code ec;
    if (fs::is_regular_file(path, ec))
        return fs::file_size(path, ec);
    std::uintmax_t total = 0;
    if (fs::is_directory(path, ec))
        for (const auto& e : fs::recursive_directory_iterator(path, ec))
            if (e.is_regular_file(ec))
                total += e.file_size(ec);
    return total;
}

// All inputs stay in memory until the end, but only the first supplies the output, repeated as
// needed. With a first input of 1.5 MiB and 4 MiB to write, the writes are 1, 0.5, 1, 0.5 and 1
// MiB.
bool ReadAndWrite(const std::vector<std::string>& inputs, const std::string& output, std::uintmax_t bytes)
{
    std::vector<std::vector<char>> read;
    for (const std::string& path : inputs) {
        std::error_code ec;
        std::vector<char> data(static_cast<std::size_t>(fs::file_size(path, ec)));
        std::FILE* f = ec ? nullptr : std::fopen(path.c_str(), "rb");
        if (!f)
            return false;
        const bool whole = std::fread(data.data(), 1, data.size(), f) == data.size();
        std::fclose(f);
        // An empty input is refused, which also keeps the modulo in the write loop from dividing
        // by zero.
        if (!whole || data.empty())
            return false;
        read.push_back(std::move(data));
    }
    std::FILE* out = read.empty() ? nullptr : std::fopen(output.c_str(), "wb");
    if (!out)
        return false;
    const std::vector<char>& from = read.front();
    std::size_t at = 0;
    while (bytes > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uintmax_t>({bytes, from.size() - at, 1u << 20}));
        if (std::fwrite(from.data() + at, 1, n, out) != n)
            break;
        bytes -= n;
        at = (at + n) % from.size();
    }
    // The file is closed even after a short write, and a failure to flush its last buffered bytes
    // shows up here.
    return std::fclose(out) == 0 && bytes == 0;
}

bool RunChild(const std::vector<std::string>& args, ChildRun& run, const std::string& stdoutPath)
{
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (!std::freopen(stdoutPath.empty() ? "/dev/null" : stdoutPath.c_str(), "w", stdout))
            _exit(127);
        execvp(argv[0], argv.data());
        // Reached only when execvp fails; 127 is also what shells return for a command not found.
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    // wait4 reports the usage of this child, not a sum over all earlier ones. On failure run keeps
    // its old values, whereas a nonzero exit still fills it in.
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid)
        return false;
    run.m_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.m_cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    // Linux gives ru_maxrss in kilobytes.
    run.m_peakBytes = usage.ru_maxrss * 1024L;
    run.m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run.m_exitCode == 0;
}

} // namespace bench
