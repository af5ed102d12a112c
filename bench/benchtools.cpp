/*
 * Builds the benchmarks' synthetic model and measures commands run as child processes. For a
 * textured model, PhotoLikePixels feeds EncodeBlocks, TexturedDdsFiles wraps the blocks as DDS
 * files, and SyntheticCharacter joins them to the meshes Grid makes. WriteSyntheticModel does all
 * this in a forked child, while RunChild forks, executes a command and collects its time and
 * memory. The content depends only on the arguments and fixed seeds, so that runs can be compared.
 */
#include "benchtools.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "base/parallelfor.h"
#include "fixture/dds.h"

#define STB_DXT_STATIC // its own copy: tmckit_image holds the program's
#define STB_DXT_IMPLEMENTATION
#include <stb_dxt.h>
#define STB_PERLIN_IMPLEMENTATION
#include <stb_perlin.h>

namespace fs = std::filesystem;
using namespace fixture;

namespace bench {

namespace {

// A grid of w x h vertices as a triangle list, weighted to two bones of the object's palette.
SubsetMesh Grid(int w, int h, float x0, float y0, int seed, std::uint32_t material)
{
    SubsetMesh s;
    s.materialIndex = material;
    // Indices stay within the ten textures of the untextured character: material 19 refers to 9
    // and 0.
    s.texRefs = {{0, 0, static_cast<std::int32_t>(material % 10)}, {0, 1, static_cast<std::int32_t>((material + 1) % 10)}};
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            VertexValues v;
            // The remainder gives z one of 17 heights from 0 to 0.016, so the grid is not flat
            // although its normals all point along z.
            v.position = {x0 + i * 0.01f, y0 + j * 0.01f, 0.001f * ((i * 7 + j * 13 + seed) % 17)};
            v.normal = {0, 0, 1};
            v.tangent = {1, 0, 0, 1};
            v.uv[0] = {i / float(w), j / float(h)};
            // 128 and 127 add up to 255, so the two weights still sum to exactly 1 when stored as
            // bytes.
            v.weights = {128 / 255.0f, 127 / 255.0f};
            v.palette = {static_cast<std::uint8_t>((i + seed) % 30), static_cast<std::uint8_t>((j + seed) % 30)};
            s.vertices.push_back(v);
        }
    for (int j = 0; j + 1 < h; ++j)
        for (int i = 0; i + 1 < w; ++i) {
            // The corners of one cell: with w = 50, the cell at i = 2, j = 1 has a = 52, b = 53, c
            // = 102 and d = 103. Both triangles wind counterclockwise seen from +z, the side the
            // normals face. Indices have 16 bits, so w * h must not exceed 65536.
            std::uint16_t a = static_cast<std::uint16_t>(j * w + i), b = static_cast<std::uint16_t>(a + 1),
                          c = static_cast<std::uint16_t>(a + w), d = static_cast<std::uint16_t>(c + 1);
            s.triangles.push_back({a, b, c});
            s.triangles.push_back({c, b, d});
        }
    UseTriangleList(s);
    return s;
}

// Must be a multiple of 4, as EncodeBlocks cuts the image into 4x4 blocks. The hash in
// PhotoLikePixels spells out the same 2048 as its row length, which gives each pixel its own
// number.
constexpr int kTextureSize = 2048;

// A photograph-like RGBA image: three channels of fractal noise (their own seeds, partly shared so
// that the colours correlate as in a picture), plus a grain of +-4 levels from a hash, alpha from a
// smooth noise of its own. `seed` makes the four images differ.
std::vector<std::uint8_t> PhotoLikePixels(int seed)
{
    const int n = kTextureSize;
    std::vector<std::uint8_t> rgba(std::size_t(n) * n * 4);
    // Each call writes only its own row y, so the rows need no locking.
    ParallelFor(n, 8, [&](std::size_t y) {
        for (int x = 0; x < n; ++x) {
            const float u = x / 160.0f, v = static_cast<float>(y) / 160.0f;
            const float base = stb_perlin_fbm_noise3(u, v, seed * 7.0f, 2.0f, 0.55f, 5);
            // Hashed from the position and the seed rather than drawn from a running generator, so
            // the grain does not depend on which thread handles a row or when.
            std::uint32_t h = (static_cast<std::uint32_t>(y) * 2048u + static_cast<std::uint32_t>(x)) * 2654435761u ^
                              static_cast<std::uint32_t>(seed) * 0x9E3779B9u;
            std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * n + x) * 4];
            for (int c = 0; c < 3; ++c) {
                // Each use of the noise reads its own z: for seed 1 the shared base is at 7, the
                // three tints at 9, 10 and 11, and alpha at 12; seed 2 starts at 14.
                const float tint = stb_perlin_noise3(u * 0.25f, v * 0.25f, seed * 7.0f + 2.0f + c, 0, 0, 0);
                h = h * 1103515245u + 12345u;
                // Takes the upper half of h, as the low bits of such a multiply-and-add generator
                // repeat after short periods. The remainder 0 to 8 becomes -4 to 4.
                const float grain = static_cast<float>((h >> 16) % 9) - 4.0f;
                const float value = 128.0f + 150.0f * base + 60.0f * tint + grain;
                // The clamp must come before the cast: converting a float outside the range of the
                // byte type is undefined.
                p[c] = static_cast<std::uint8_t>(std::clamp(value, 0.0f, 255.0f));
            }
            const float alpha = 200.0f + 80.0f * stb_perlin_noise3(u * 0.5f, v * 0.5f, seed * 7.0f + 5.0f, 0, 0, 0);
            p[3] = static_cast<std::uint8_t>(std::clamp(alpha, 0.0f, 255.0f));
        }
    });
    return rgba;
}

enum class Bc { kDxt1, kDxt5, kBc4, kBc5 };

// The image's 4x4 blocks in one BC format, row of blocks after row of blocks.
Bytes EncodeBlocks(const std::vector<std::uint8_t>& rgba, Bc format)
{
    const int blocks = kTextureSize / 4;
    // Bytes per block: the 512 x 512 blocks take 2 MiB in DXT1 and BC4, 4 MiB in DXT5 and BC5.
    const std::size_t blockBytes = format == Bc::kDxt1 || format == Bc::kBc4 ? 8 : 16;
    Bytes out(std::size_t(blocks) * blocks * blockBytes);
    ParallelFor(blocks, 8, [&](std::size_t by) {
        for (int bx = 0; bx < blocks; ++bx) {
            std::uint8_t texels[64], channels[32];
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i) {
                    // Texel (i, j) of block (bx, by): for bx = 2, by = 1, i = 1, j = 3 this is
                    // column 9 of row 7. Red and green are also gathered as pairs, the layout the
                    // BC5 encoder reads.
                    const std::uint8_t* p = &rgba[((by * 4 + j) * kTextureSize + bx * 4 + i) * 4];
                    std::copy(p, p + 4, texels + (j * 4 + i) * 4);
                    channels[(j * 4 + i) * 2] = p[0];
                    channels[(j * 4 + i) * 2 + 1] = p[1];
                }
            std::uint8_t* dst = &out[(by * blocks + bx) * blockBytes];
            switch (format) {
            case Bc::kDxt1: stb_compress_dxt_block(dst, texels, 0, STB_DXT_NORMAL); break;
            case Bc::kDxt5: stb_compress_dxt_block(dst, texels, 1, STB_DXT_NORMAL); break;
            case Bc::kBc5: stb_compress_bc5_block(dst, channels); break;
            case Bc::kBc4:
                // BC4 takes 16 single values, so the red ones overwrite the pairs gathered above;
                // they come from texels, which stays intact.
                for (int k = 0; k < 16; ++k)
                    channels[k] = texels[k * 4];
                stb_compress_bc4_block(dst, channels);
                break;
            }
        }
    });
    return out;
}

} // namespace

std::vector<Bytes> TexturedDdsFiles()
{
    // The order fixes the texture indices that SyntheticCharacter refers to: a change here needs
    // the same change in its texRefs.
    const struct {
        const char* m_fourCc;
        Bc m_format;
    } maps[] = {{"DXT5", Bc::kDxt5}, {"DXT1", Bc::kDxt1}, {"ATI2", Bc::kBc5}, {"ATI1", Bc::kBc4}};
    std::vector<Bytes> files;
    int seed = 1;
    for (const auto& map : maps) {
        Dds dds;
        dds.width = dds.height = kTextureSize;
        dds.format = DdsFourCc(map.m_fourCc);
        dds.data = EncodeBlocks(PhotoLikePixels(seed++), map.m_format);
        files.push_back(BuildDds(dds));
    }
    return files;
}

CharacterDesc SyntheticCharacter(std::size_t vertices, bool textured)
{
    CharacterDesc c;
    c.gameType = 5;
    for (int b = 0; b < 300; ++b) {
        c.boneNames.push_back("bone" + std::to_string(b));
        // A binary tree in which a parent precedes its children: bones 1 and 2 hang from 0, bones
        // 3 and 4 from 1, and 299 from 149.
        c.parents.push_back(b == 0 ? -1 : (b - 1) / 2);
        Matrix m = Identity();
        m[12] = 0.01f * (b % 7);
        m[13] = 0.02f;
        c.locals.push_back(m);
    }
    const std::size_t perSubset = vertices / 200;
    // Divisions round down, so the character can have fewer vertices than asked for: 55000 gives
    // 275 per subset, hence 50 x 5 = 250.
    const int w = perSubset >= 250 ? 50 : 10, h = static_cast<int>(perSubset / w);
    for (int o = 0; o < 10; ++o) {
        ObjectMesh object;
        object.name = "part" + std::to_string(o);
        object.node = o;
        // Ten objects of 30 consecutive bones use each of the 300 once; object 3 has 90 to 119.
        // Grid's palette indices are taken modulo the same 30.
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
    if (textured) {
        // Diffuse DXT5 (texture 0), normal BC5 (2), specular DXT1 (1), ambient BC4 (3).
        c.textures = TexturedDdsFiles();
        // Replaces the references Grid made, which run up to 9 while only four textures exist
        // here.
        for (ObjectMesh& object : c.objects)
            for (SubsetMesh& subset : object.subsets)
                subset.texRefs = {{0, 0, 0}, {0, 1, 2}, {0, 2, 1}, {0, 3, 3}};
        return c;
    }
    for (int t = 0; t < 10; ++t)
        c.textures.push_back(SolidDds(static_cast<std::uint16_t>(0x1111 * t)));
    return c;
}

bool WriteSyntheticModel(std::size_t vertices, const std::string& tmcPath, bool textured)
{
    // Leaves no pending output for the child to inherit a copy of.
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        WriteCharacter(SyntheticCharacter(vertices, textured), tmcPath);
        // Ends the child without running the exit handlers or flushing the stdio buffers it
        // inherited from the parent.
        _exit(0);
    }
    int status = 0;
    // pid is tested first, since waitpid with the -1 of a failed fork would wait for any child.
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::uintmax_t SizeOfTree(const fs::path& path)
{
    std::error_code ec;
    // With an error code a missing path is no exception: it is neither a file nor a folder, and
    // the total stays 0.
    if (fs::is_regular_file(path, ec))
        return fs::file_size(path, ec);
    std::uintmax_t total = 0;
    if (fs::is_directory(path, ec))
        for (const auto& e : fs::recursive_directory_iterator(path, ec))
            if (e.is_regular_file(ec))
                total += e.file_size(ec);
    return total;
}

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
        // An empty input is refused, as the write loop below takes a remainder by the size of the
        // first one.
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
        // Stops at the end of the source, then starts over from its beginning: 2.5 MiB out of a
        // 1.5 MiB file go out as 1, 0.5 and 1 MiB.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uintmax_t>({bytes, from.size() - at, 1u << 20}));
        if (std::fwrite(from.data() + at, 1, n, out) != n)
            break;
        bytes -= n;
        at = (at + n) % from.size();
    }
    // fclose is called first so that the file is closed in every case and errors in its last
    // buffered bytes count; bytes is above 0 if the loop broke off.
    return std::fclose(out) == 0 && bytes == 0;
}

bool RunChild(const std::vector<std::string>& args, ChildRun& run, const std::string& stdoutPath)
{
    // freopen in the child flushes the old stream, so text still pending here would be printed
    // twice.
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // The redirected descriptor survives the exec; standard error remains the parent's. A
        // failure here or in execvp, which returns only on failure, reaches the parent as exit
        // code 127.
        if (!std::freopen(stdoutPath.empty() ? "/dev/null" : stdoutPath.c_str(), "w", stdout))
            _exit(127);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    // wait4 reports the usage of this one child, where getrusage would give the largest peak among
    // all children so far. If the fork or the wait fails, run is left unchanged.
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid)
        return false;
    run.m_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.m_cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    // Linux reports ru_maxrss in KiB.
    run.m_peakBytes = usage.ru_maxrss * 1024L;
    // run is filled in even for a command that fails, so its exit code can be read after a false
    // result.
    run.m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run.m_exitCode == 0;
}

} // namespace bench
