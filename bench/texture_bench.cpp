// Texture encoding: quality and speed of tmckit's block encoder against stb_dxt's high-quality
// mode (the baseline), per format, on real photographs and textures.
//
//   texture_bench [image files or folders ...]
//
// Without arguments it takes the photographs Blender ships as studio lights (its world
// lights, 1024 x 512, converted to 8-bit PNG by Blender itself into the temporary folder) and
// the PNG textures under /usr/share/blender. For every format the table gives the mean PSNR of
// the top level against the source (BC1 to BC3: R G B; their alpha apart, the source's grey
// value taken as alpha; BC4: the grey value; BC5: R and G), and the time of each encoder on one
// thread and on every core. Times are the process's CPU time (user and system, std::clock), which
// other work on a loaded machine barely changes; the all-cores run gives its wall time too.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "image/bcencode.h"
#include "image/ddsdecode.h"
#include "image/ddsencode.h"
#include "image/imagedecode.h"
#include "image/pngencode.h"
#include "image/psnr.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Source {
    std::string m_name;
    image::Rgba8Image m_image;
};

bool IsImage(const fs::path& p)
{
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext == ".png" || ext == ".jpg" || ext == ".jpeg";
}

void AddFile(const fs::path& path, std::vector<Source>& out)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    image::Rgba8Image decoded;
    std::string error;
    if (!image::DecodeImage(bytes.data(), bytes.size(), decoded, error)) {
        std::printf("skipped %s: %s\n", path.string().c_str(), error.c_str());
        return;
    }
    // Photographs as the textures they become: sides cut to multiples of 4, opaque.
    image::Rgba8Image cut {decoded.m_width / 4 * 4, decoded.m_height / 4 * 4, {}};
    if (cut.m_width == 0 || cut.m_height == 0 || cut.m_width * cut.m_height < 256 * 256)
        return;
    for (std::uint32_t y = 0; y < cut.m_height; ++y) {
        const auto* row = &decoded.m_pixels[std::size_t(y) * decoded.m_width * 4];
        cut.m_pixels.insert(cut.m_pixels.end(), row, row + cut.m_width * 4);
    }
    for (std::size_t i = 3; i < cut.m_pixels.size(); i += 4)
        cut.m_pixels[i] = 255;
    out.push_back({path.filename().string(), std::move(cut)});
}

void AddPath(const fs::path& path, std::vector<Source>& out)
{
    if (fs::is_directory(path)) {
        std::vector<fs::path> files;
        for (const auto& e : fs::recursive_directory_iterator(path))
            if (e.is_regular_file() && IsImage(e.path()))
                files.push_back(e.path());
        std::sort(files.begin(), files.end());
        for (const fs::path& f : files)
            AddFile(f, out);
    } else {
        AddFile(path, out);
    }
}

// Blender's world lights as PNG, converted by Blender once into the temporary folder.
fs::path BlenderPhotographs()
{
    const fs::path folder = fs::temp_directory_path() / "tmckit-texture-bench";
    if (fs::exists(folder / "done"))
        return folder;
    fs::create_directories(folder);
    const fs::path script = folder / "convert.py";
    std::ofstream(script) << "import bpy, glob, os, sys\n"
                             "out = sys.argv[sys.argv.index('--') + 1]\n"
                             "scene = bpy.context.scene\n"
                             "scene.view_settings.view_transform = 'Standard'\n"
                             "settings = scene.render.image_settings\n"
                             "settings.file_format, settings.color_mode, settings.color_depth = 'PNG', 'RGB', '8'\n"
                             "for path in sorted(glob.glob('/usr/share/blender/datafiles/studiolights/world/*.exr')):\n"
                             "    name = os.path.splitext(os.path.basename(path))[0] + '.png'\n"
                             "    bpy.data.images.load(path).save_render(os.path.join(out, name), scene=scene)\n";
    const std::string command = "blender -b --python '" + script.string() + "' -- '" + folder.string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) == 0)
        std::ofstream(folder / "done") << "1\n";
    return folder;
}

// The source as the format takes it: BC1 to BC3 colour, alpha from the grey value for BC2 and
// BC3, grey in R for BC4, R and G for BC5.
image::Rgba8Image Prepare(const image::Rgba8Image& source, image::BlockFormat format)
{
    image::Rgba8Image out = source;
    for (std::size_t i = 0; i < out.m_pixels.size(); i += 4) {
        std::uint8_t* p = &out.m_pixels[i];
        const auto grey = static_cast<std::uint8_t>((p[0] * 77 + p[1] * 150 + p[2] * 29 + 128) >> 8);
        if (format == image::BlockFormat::kBc2 || format == image::BlockFormat::kBc3)
            p[3] = grey;
        if (format == image::BlockFormat::kBc4)
            p[0] = p[1] = p[2] = grey;
        if (format == image::BlockFormat::kBc5)
            p[2] = 0;
    }
    return out;
}

struct Row {
    const char* m_name;
    image::BlockFormat m_format;
    std::uint8_t m_channels;
};

struct Result {
    double m_psnr = 0, m_alphaPsnr = 0, m_cpu1 = 0, m_cpuAll = 0, m_wallAll = 0;
};

Result Measure(const std::vector<Source>& sources, const Row& row, image::BlockEncoder encoder, unsigned cores)
{
    Result r;
    const image::BlockEncoding encoding {row.m_format, false, encoder};
    for (const Source& s : sources) {
        const image::Rgba8Image input = Prepare(s.m_image, row.m_format);
        const std::clock_t c0 = std::clock();
        const std::vector<std::uint8_t> blocks = image::EncodeBlocks(encoding, input, 1);
        const std::clock_t c1 = std::clock();
        const auto t1 = Clock::now();
        image::EncodeBlocks(encoding, input, cores);
        const auto t2 = Clock::now();
        const std::clock_t c2 = std::clock();
        r.m_cpu1 += double(c1 - c0) / CLOCKS_PER_SEC;
        r.m_cpuAll += double(c2 - c1) / CLOCKS_PER_SEC;
        r.m_wallAll += std::chrono::duration<double>(t2 - t1).count();
        const image::Rgba8Image decoded = image::DecodeBlockLevel(row.m_format, blocks.data(), input.m_width, input.m_height);
        r.m_psnr += image::Psnr(input, decoded, row.m_channels);
        if (row.m_format == image::BlockFormat::kBc2 || row.m_format == image::BlockFormat::kBc3)
            r.m_alphaPsnr += image::Psnr(input, decoded, 8);
    }
    r.m_psnr /= double(sources.size());
    r.m_alphaPsnr /= double(sources.size());
    return r;
}

// The texture loop's case: four 2048 x 2048 textures (BC1, BC3, BC5, BC4, each with its full
// mip chain), each a mosaic of the sources, given as PNG files. stb_dxt encodes the decoded
// images on one thread; tmckit decodes the PNG files and encodes on every core, one texture
// after the other.
void MeasureLoop(const std::vector<Source>& sources, unsigned cores)
{
    constexpr std::uint32_t kSide = 2048;
    image::Rgba8Image mosaic {kSide, kSide, std::vector<std::uint8_t>(std::size_t(kSide) * kSide * 4)};
    for (std::uint32_t y = 0; y < kSide; ++y) {
        for (std::uint32_t x = 0; x < kSide; ++x) {
            const Source& s = sources[(y / 512 * 4 + x / 512) % sources.size()];
            const std::uint32_t sx = x % 512 % s.m_image.m_width, sy = y % 512 % s.m_image.m_height;
            std::memcpy(&mosaic.m_pixels[(std::size_t(y) * kSide + x) * 4], &s.m_image.m_pixels[(std::size_t(sy) * s.m_image.m_width + sx) * 4], 4);
        }
    }
    const image::BlockFormat formats[] = {image::BlockFormat::kBc1, image::BlockFormat::kBc3, image::BlockFormat::kBc5, image::BlockFormat::kBc4};
    std::vector<image::Rgba8Image> images;
    std::vector<std::vector<std::uint8_t>> pngs;
    for (image::BlockFormat f : formats) {
        images.push_back(Prepare(mosaic, f));
        pngs.push_back(image::EncodePng(images.back()));
    }
    const std::uint32_t mips = image::FullMipCount(kSide, kSide);
    auto encodeAll = [&](image::BlockEncoder encoder, unsigned threads, bool decode, std::uint32_t levels) {
        std::vector<std::uint8_t> out;
        std::string error;
        for (std::size_t i = 0; i < images.size(); ++i) {
            image::Rgba8Image decoded;
            if (decode && !image::DecodeImage(pngs[i].data(), pngs[i].size(), decoded, error))
                std::printf("decode failed: %s\n", error.c_str());
            image::DdsFormat format;
            format.m_layout.m_blocks = true;
            format.m_layout.m_blockFormat = formats[i];
            image::DdsEncodeOptions options;
            options.m_encoder = encoder;
            options.m_threads = threads;
            if (!image::EncodeDdsData(format, {decode ? decoded : images[i]}, levels, options, out, error))
                std::printf("encode failed: %s\n", error.c_str());
        }
    };
    auto time = [&](const char* name, image::BlockEncoder encoder, unsigned threads, bool decode, std::uint32_t levels) {
        const std::clock_t c0 = std::clock();
        const auto t0 = Clock::now();
        encodeAll(encoder, threads, decode, levels);
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        const double cpu = double(std::clock() - c0) / CLOCKS_PER_SEC;
        std::printf("%-44s %10.3f %10.3f\n", name, cpu, wall);
        return cpu;
    };
    std::printf("\nfour 2048 x 2048 textures (BC1, BC3, BC5, BC4)           CPU s     wall s\n");
    const double stbTop = time("stb_dxt, top levels, 1 thread", image::BlockEncoder::kStb, 1, false, 1);
    const double stbMips = time("stb_dxt, full mip chains, 1 thread", image::BlockEncoder::kStb, 1, false, mips);
    {
        const std::clock_t c0 = std::clock();
        for (const auto& png : pngs) {
            image::Rgba8Image decoded;
            std::string error;
            image::DecodeImage(png.data(), png.size(), decoded, error);
        }
        std::printf("%-44s %10.3f\n", "(the PNG decoding alone, 1 thread)", double(std::clock() - c0) / CLOCKS_PER_SEC);
    }
    const double best1 = time("tmckit, PNG decoded, full mip chains, 1 thread", image::BlockEncoder::kBest, 1, true, mips);
    time("tmckit, PNG decoded, full mip chains, all cores", image::BlockEncoder::kBest, cores, true, mips);
    std::printf("tmckit's CPU time / stb_dxt's: %.2f (stb_dxt's top levels), %.2f (its mip chains)\n", best1 / stbTop, best1 / stbMips);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<Source> sources;
    if (argc > 1) {
        for (int i = 1; i < argc; ++i)
            AddPath(argv[i], sources);
    } else {
        AddPath(BlenderPhotographs(), sources);
        AddPath("/usr/share/blender/scripts/addons", sources);
    }
    if (sources.empty()) {
        std::printf("no images (give PNG or JPEG files, or install blender)\n");
        return 1;
    }
    double pixels = 0;
    for (const Source& s : sources)
        pixels += double(s.m_image.m_width) * s.m_image.m_height;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::printf("%zu images, %.1f Mpixels in all; %u cores\n\n", sources.size(), pixels / 1e6, cores);
    std::printf("%-12s %-8s %10s %10s %12s %14s %14s\n", "format", "encoder", "PSNR dB", "alpha dB", "1 thread CPU", "all cores CPU", "all cores wall");
    const Row rows[] = {
        {"BC1 (DXT1)", image::BlockFormat::kBc1, image::kChannelsRgb},
        {"BC2 (DXT3)", image::BlockFormat::kBc2, image::kChannelsRgb},
        {"BC3 (DXT5)", image::BlockFormat::kBc3, image::kChannelsRgb},
        {"BC4 (ATI1)", image::BlockFormat::kBc4, image::kChannelsR},
        {"BC5 (ATI2)", image::BlockFormat::kBc5, image::kChannelsRg},
    };
    for (const Row& row : rows) {
        const Result stb = Measure(sources, row, image::BlockEncoder::kStb, cores);
        const Result best = Measure(sources, row, image::BlockEncoder::kBest, cores);
        const bool alpha = row.m_format == image::BlockFormat::kBc2 || row.m_format == image::BlockFormat::kBc3;
        for (const auto& [name, r] : {std::pair {"stb_dxt", stb}, std::pair {"tmckit", best}}) {
            char alphaText[16] = "-";
            if (alpha)
                std::snprintf(alphaText, sizeof alphaText, "%.2f", r.m_alphaPsnr);
            std::printf("%-12s %-8s %10.2f %10s %12.3f %14.3f %14.3f\n", row.m_name, name, r.m_psnr, alphaText, r.m_cpu1, r.m_cpuAll,
                        r.m_wallAll);
        }
        std::printf("%-12s %-8s %+10.2f\n", "", "gain", best.m_psnr - stb.m_psnr);
    }
    MeasureLoop(sources, cores);
    return 0;
}
