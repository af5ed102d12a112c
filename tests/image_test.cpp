// DDS decoding and PNG writing, checked by Pillow. Every format is decoded from blocks or
// pixels of random bytes (with equal endpoints made common, so both modes of every block kind
// occur) at sizes that are and are not multiples of 4, and compared with Pillow's reading within
// 3/255: of the same file where Pillow 9.4 reads it, else of a twin it reads (the same blocks
// under the legacy code; signed blocks with their endpoints moved to unsigned), else of the raw
// pixels through one of Pillow's raw modes. A few mask layouts no reader offers are compared with
// the masks' values. The PNG of every decoded image is read back by Pillow and must equal it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>

#include "base/paths.h"
#include "fixture/builder.h"
#include "fixture/dds.h"
#include "image/ddsdecode.h"
#include "image/pngencode.h"

using namespace fixture;

namespace {

// Each row of FormatCases fills in either `format`, for a legacy header, or `dxgi`, for one with a
// DX10 header, and leaves the other empty. DecodeAllCases copies both straight into the Dds it
// builds, and RandomPixels looks at `dxgi` to find the BC6H and BC7 rows.
struct FormatCase {
    std::string name;
    DdsPixelFormat format;
    std::optional<std::uint32_t> dxgi;
    bool blocks;            // block format (unitBytes a block) or pixels (unitBytes a pixel)
    std::uint32_t unitBytes;
    // How Pillow reads it: "pillow" (the file itself), "pillow-linear" (the file itself, BC6H:
    // Pillow cuts each linear value to a byte where tmckit encodes it as sRGB), "twin CODE
    // [signed]", "raw MODE RAWMODE [ORDER]" (the pixels after the header; ORDER picks Pillow's
    // bands as R G B A), or "masks".
    std::string reference;
    // A mip count above 1 or a nonzero `caps2` makes DecodeAllCases put more random bytes after
    // level 0. The decoder has to return the first image and ignore that tail.
    std::uint32_t mipCount = 1;
    std::uint32_t caps2 = 0;
};

// To add a format, add a row here: both Pillow tests loop over this table at every size in kSizes.
// The row's position matters too, because all rows draw from one random generator, so a row put in
// the middle changes the bytes of those after it.
std::vector<FormatCase> FormatCases()
{
    const std::uint32_t rgb = kDdpfRgb, rgba = kDdpfRgb | kDdpfAlphaPixels, lum = kDdpfLuminance;
    const std::uint32_t luma = kDdpfLuminance | kDdpfAlphaPixels;
    return {
        {"DXT1", DdsFourCc("DXT1"), {}, true, 8, "pillow"},
        {"DXT2", DdsFourCc("DXT2"), {}, true, 16, "twin DXT3"},
        {"DXT3", DdsFourCc("DXT3"), {}, true, 16, "pillow"},
        {"DXT4", DdsFourCc("DXT4"), {}, true, 16, "twin DXT5"},
        {"DXT5", DdsFourCc("DXT5"), {}, true, 16, "pillow"},
        {"DXT5 with mips", DdsFourCc("DXT5"), {}, true, 16, "pillow", 4},
        {"ATI1", DdsFourCc("ATI1"), {}, true, 8, "pillow"},
        {"BC4U", DdsFourCc("BC4U"), {}, true, 8, "twin ATI1"},
        {"BC4S", DdsFourCc("BC4S"), {}, true, 8, "twin ATI1 signed"},
        {"ATI2", DdsFourCc("ATI2"), {}, true, 16, "pillow"},
        {"BC5U", DdsFourCc("BC5U"), {}, true, 16, "twin ATI2"},
        {"BC5S", DdsFourCc("BC5S"), {}, true, 16, "twin ATI2 signed"},
        {"DX10 BC1_UNORM", {}, 71, true, 8, "twin DXT1"},
        {"DX10 BC1_UNORM_SRGB cube", {}, 72, true, 8, "twin DXT1", 1, 0xFE00},
        {"DX10 BC2_UNORM", {}, 74, true, 16, "twin DXT3"},
        {"DX10 BC3_UNORM", {}, 77, true, 16, "twin DXT5"},
        {"DX10 BC4_UNORM", {}, 80, true, 8, "twin ATI1"},
        {"DX10 BC4_SNORM", {}, 81, true, 8, "twin ATI1 signed"},
        {"DX10 BC5_UNORM", {}, 83, true, 16, "pillow"},
        {"DX10 BC5_SNORM", {}, 84, true, 16, "twin ATI2 signed"},
        {"DX10 BC7_UNORM", {}, 98, true, 16, "pillow"},
        {"DX10 BC7_UNORM_SRGB", {}, 99, true, 16, "pillow"},
        {"DX10 BC6H_UF16", {}, 95, true, 16, "pillow-linear"},
        {"DX10 BC6H_SF16", {}, 96, true, 16, "pillow-linear"},
        {"DX10 R8G8B8A8_UNORM", {}, 28, false, 4, "pillow"},
        {"DX10 B8G8R8A8_UNORM", {}, 87, false, 4, "raw RGBA BGRA"},
        {"DX10 B8G8R8X8_UNORM", {}, 88, false, 4, "raw RGB BGRX"},
        {"A8R8G8B8", DdsMasks(rgba, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000), {}, false, 4, "pillow"},
        {"A8R8G8B8 cube", DdsMasks(rgba, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000), {}, false, 4, "pillow", 1, 0xFE00},
        {"A8B8G8R8", DdsMasks(rgba, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000), {}, false, 4, "pillow"},
        {"X8R8G8B8", DdsMasks(rgb, 32, 0xFF0000, 0xFF00, 0xFF), {}, false, 4, "raw RGB BGRX"},
        {"R8G8B8", DdsMasks(rgb, 24, 0xFF0000, 0xFF00, 0xFF), {}, false, 3, "pillow"},
        {"R5G6B5", DdsMasks(rgb, 16, 0xF800, 0x7E0, 0x1F), {}, false, 2, "raw RGB BGR;16"},
        {"X1R5G5B5", DdsMasks(rgb, 16, 0x7C00, 0x3E0, 0x1F), {}, false, 2, "raw RGB BGR;15"},
        {"A1R5G5B5", DdsMasks(rgba, 16, 0x7C00, 0x3E0, 0x1F, 0x8000), {}, false, 2, "raw RGBA BGRA;15"},
        {"A4R4G4B4", DdsMasks(rgba, 16, 0xF00, 0xF0, 0xF, 0xF000), {}, false, 2, "raw RGBA RGBA;4B BGRA"},
        {"R3G3B2", DdsMasks(rgb, 8, 0xE0, 0x1C, 0x3), {}, false, 1, "masks"},
        {"A2B10G10R10", DdsMasks(rgba, 32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000), {}, false, 4, "masks"},
        {"G16R16", DdsMasks(rgb, 32, 0xFFFF, 0xFFFF0000, 0), {}, false, 4, "masks"},
        {"L8", DdsMasks(lum, 8, 0xFF, 0, 0), {}, false, 1, "pillow"},
        {"A8L8", DdsMasks(luma, 16, 0xFF, 0, 0, 0xFF00), {}, false, 2, "pillow"},
        {"A4L4", DdsMasks(luma, 8, 0xF, 0, 0, 0xF0), {}, false, 1, "masks"},
        {"L16", DdsMasks(lum, 16, 0xFFFF, 0, 0), {}, false, 2, "raw L L;16"},
        {"A8", DdsMasks(kDdpfAlpha, 8, 0, 0, 0, 0xFF), {}, false, 1, "raw RGBA A"},
    };
}

// As 4x4 blocks these are 4x2, 1, 8x2 and 16x4. The first two sizes cut through blocks, so texels
// outside the image must be dropped. With 8 blocks 13x7 already reaches every BC7 mode, and 32x8,
// with 16, is the smallest here that gets through the 15 entries of kBc6hModes.
const std::pair<std::uint32_t, std::uint32_t> kSizes[] = {{13, 7}, {1, 1}, {32, 8}, {64, 16}};

// The bytes of level 0; in blocks, each 8-byte part gets equal endpoints one time in four for
// colour parts (bytes 0-1 = 2-3) and one in four for channel parts (byte 0 = byte 1). BC7 and
// BC6H blocks take their modes in turn (BC6H's reserved mode 19 among them); signed BC6H only
// the modes whose endpoints are not deltas (3, 15, 30), since Pillow 9.4 adds signed deltas
// without wrapping them where the format says to.
Bytes RandomPixels(const FormatCase& c, std::uint32_t w, std::uint32_t h, std::mt19937& random)
{
    const bool bc7 = c.dxgi && *c.dxgi >= 97 && *c.dxgi <= 99, bc6h = c.dxgi && *c.dxgi >= 94 && *c.dxgi <= 96;
    // Partial blocks are stored whole, so each side rounds up: 13x7 takes 4 * 2 = 8 blocks, 128
    // bytes at 16 bytes a block. Pixel formats take w * h units with no row padding.
    const std::size_t units = c.blocks ? std::size_t((w + 3) / 4) * ((h + 3) / 4) : std::size_t(w) * h;
    Bytes bytes(units * c.unitBytes);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(random());
    // Equal endpoints matter because BC1 colours and BC4-style channels choose their mode by
    // comparing the two endpoints. Equality falls on the side of the three-colour or six-value
    // mode, and plain random bytes would almost never hit it. Pixel formats skip the loop and draw
    // no rolls.
    for (std::size_t at = 0; c.blocks && at < bytes.size(); at += 8) {
        const auto roll = random() % 4;
        if (roll == 0)
            std::copy_n(bytes.begin() + at, 2, bytes.begin() + at + 2);
        else if (roll == 1)
            bytes[at + 1] = bytes[at];
    }
    // The low bits of a block's first byte hold the mode: modes 0 and 1 are two bits long, the
    // others five. The low two bits of every five-bit value here are 2 or 3, so they can't be
    // mistaken for the short ones.
    static constexpr int kBc6hModes[] = {0, 1, 2, 6, 10, 14, 18, 22, 26, 30, 3, 7, 11, 15, 19};
    static constexpr int kBc6hSignedModes[] = {3, 15, 30, 19};
    // This runs after the endpoint loop because it rewrites low bits of byte 0, which that loop
    // may have copied or changed. The step is 16, the block size of both formats, and `k` counts
    // blocks so that the modes follow each other.
    for (std::size_t at = 0, k = 0; (bc7 || bc6h) && at < bytes.size(); at += 16, ++k) {
        // A BC7 mode is the number of zero bits below the lowest set bit. For k = 3, (2 << 3) - 1
        // = 15 clears the low four bits and 1 << 3 = 8 sets the fourth, which gives mode 3; the
        // upper bits stay random. For k = 7 the whole byte becomes 0x80.
        if (bc7)
            bytes[at] = static_cast<std::uint8_t>((bytes[at] & ~((2u << (k % 8)) - 1)) | (1u << (k % 8)));
        else if (const int mode = *c.dxgi == 96 ? kBc6hSignedModes[k % 4] : kBc6hModes[k % 15]; mode < 2)
            bytes[at] = static_cast<std::uint8_t>((bytes[at] & ~3u) | mode);
        else
            bytes[at] = static_cast<std::uint8_t>((bytes[at] & ~31u) | mode);
    }
    return bytes;
}

// What a mask layout's pixels hold, computed from the masks alone.
Bytes MaskValues(const FormatCase& c, const Bytes& pixels, std::size_t count)
{
    const auto& f = c.format;
    const bool luminance = f.flags & kDdpfLuminance;
    // Luminance formats carry one mask, which is repeated for red, green and blue. The alpha mask
    // counts only when the flags announce alpha; otherwise it becomes 0 and the pixel is opaque.
    const std::uint32_t masks[4] = {f.masks[0], luminance ? f.masks[0] : f.masks[1], luminance ? f.masks[0] : f.masks[2],
                                    f.flags & kDdpfAlphaPixels ? f.masks[3] : 0};
    Bytes out;
    for (std::size_t i = 0; i < count; ++i) {
        // Pixels are little-endian words of 1 to 4 bytes, so byte k goes in at bit 8 * k.
        std::uint32_t word = 0;
        for (std::uint32_t k = 0; k < c.unitBytes; ++k)
            word |= std::uint32_t(pixels[i * c.unitBytes + k]) << (8 * k);
        // Dividing by the mask without shifting works because field and mask sit at the same bit
        // position. For A4L4 the byte 0x5A gives luminance 0x0A / 0x0F * 255 = 170 and alpha 0x50
        // / 0xF0 * 255 = 85. An absent colour channel, like G16R16's blue, reads as 0 and absent
        // alpha as 255.
        for (int ch = 0; ch < 4; ++ch)
            out.push_back(masks[ch] ? static_cast<std::uint8_t>(std::lround(double(word & masks[ch]) / masks[ch] * 255))
                                    : ch == 3 ? 255 : 0);
    }
    return out;
}

// Runs Pillow over jobs of "input \t output \t how" lines; each output gets the RGBA bytes.
const char* const kPillowScript = R"(import sys
from PIL import Image
failed = 0
for line in open(sys.argv[1]):
    src, dst, how = line.rstrip("\n").split("\t")
    words = how.split()
    try:
        if words[0] == "raw":  # raw MODE RAWMODE OFFSET WIDTH HEIGHT [ORDER]
            data = open(src, "rb").read()[int(words[3]):]
            im = Image.frombytes(words[1], (int(words[4]), int(words[5])), data, "raw", words[2])
        else:  # open [MODE]: the file as Pillow opens it, in MODE when given
            im = Image.open(src)
            if len(words) > 1 and im.mode != words[1]:
                raise ValueError("mode " + im.mode)
        im = im.convert("RGBA")
        if words[0] == "raw" and len(words) > 6:
            bands = dict(zip("RGBA", im.split()))
            im = Image.merge("RGBA", [bands[c] for c in words[6]])
        open(dst, "wb").write(im.tobytes())
    except Exception as e:
        print(src, repr(e), file=sys.stderr)
        failed = 1
sys.exit(failed)
)";

// Returns the first interpreter that can import Pillow's DDS plugin, found by running a one-line
// import and checking for exit status 0. An empty string means there is none, and the callers then
// skip their test.
std::string PillowPython()
{
    for (const char* python : {"/usr/bin/python3", "python3"}) {
        const std::string probe = std::string(python) + " -c 'import PIL.DdsImagePlugin' >/dev/null 2>&1";
        if (std::system(probe.c_str()) == 0)
            return python;
    }
    return {};
}

// One line of jobs.txt. The script splits it at tabs and then splits `how` at spaces, so file
// names must contain no tab or newline.
struct PillowJob {
    std::string input, output, how;
};

// Runs the jobs in one Pillow process; false when any failed.
bool RunPillow(const std::string& python, const std::vector<PillowJob>& jobs)
{
    // Script, job list and the names inside the jobs are relative, so all of them resolve against
    // the working directory, which the Python process inherits. The tests call ScratchDir before
    // they get here.
    WriteFile("pillow.py", Bytes(kPillowScript, kPillowScript + std::strlen(kPillowScript)));
    std::ofstream list("jobs.txt");
    for (const auto& j : jobs)
        list << j.input << '\t' << j.output << '\t' << j.how << '\n';
    // The list has to be flushed before Python starts. Left to the destructor, the close would
    // come only after system() had returned, and the script could read a short or empty list.
    list.close();
    // The script carries on after a failed job, prints the reason to stderr and exits with 1 at
    // the end, so one run reports all the bad files.
    return std::system((python + " pillow.py jobs.txt").c_str()) == 0;
}

// The first pixel channel that differs by more than `tolerance`, as text; empty when none does.
std::string FirstDifference(const image::Rgba8Image& ours, const Bytes& theirs, int tolerance)
{
    // The loop below indexes both buffers up to the size of `theirs`, so unequal sizes must end
    // here. This is also where an image that failed to decode shows up in the comparison.
    if (theirs.size() != ours.m_pixels.size())
        return "sizes " + std::to_string(ours.m_pixels.size()) + " and " + std::to_string(theirs.size());
    for (std::size_t i = 0; i < theirs.size(); ++i) {
        // A difference equal to `tolerance` still passes; with 0 the bytes must be identical.
        if (std::abs(int(ours.m_pixels[i]) - int(theirs[i])) > tolerance) {
            // Four bytes a pixel, rows from the top: in an image 13 wide, byte 58 is channel 2 of
            // pixel 14, which is at (1, 1).
            const std::size_t pixel = i / 4;
            return FormatString("pixel (%zu, %zu) channel %zu: ours %d, theirs %d", pixel % ours.m_width,
                                pixel / ours.m_width, i % 4, ours.m_pixels[i], theirs[i]);
        }
    }
    return {};
}

// Like FirstDifference for BC6H: Pillow's byte p stands for a linear value in [p, p + 1) / 255,
// whose sRGB byte ours must be (within 1).
std::string FirstDifferenceFromLinear(const image::Rgba8Image& ours, const Bytes& theirs)
{
    if (theirs.size() != ours.m_pixels.size())
        return "sizes " + std::to_string(ours.m_pixels.size()) + " and " + std::to_string(theirs.size());
    // The standard sRGB curve, linear near black and a power above, scaled to 0..255. The clamp is
    // needed for the upper bound of p = 255, where (255 + 1) / 255 is above 1.
    auto srgb = [](double v) {
        v = std::min(v, 1.0);
        return 255.0 * (v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055);
    };
    for (std::size_t i = 0; i < theirs.size(); ++i) {
        // Since Pillow cuts the fraction off, one of its bytes covers a range of sRGB bytes,
        // widest in the dark. For p = 0 the range runs from 0 to srgb(1 / 255), about 12.7 and
        // rounded to 13, so ours may be 0 to 14 with the allowance of 1. Alpha isn't converted:
        // both bounds are Pillow's byte.
        const double lo = i % 4 == 3 ? theirs[i] : std::round(srgb(theirs[i] / 255.0));
        const double hi = i % 4 == 3 ? theirs[i] : std::round(srgb((theirs[i] + 1) / 255.0));
        if (ours.m_pixels[i] + 1 < lo || ours.m_pixels[i] > hi + 1) {
            const std::size_t pixel = i / 4;
            return FormatString("pixel (%zu, %zu) channel %zu: ours %d, theirs %d (linear)", pixel % ours.m_width,
                                pixel / ours.m_width, i % 4, ours.m_pixels[i], theirs[i]);
        }
    }
    return {};
}

// A decoded case: the DDS written, our image, and the file Pillow reads for it.
struct Decoded {
    // Names format, size and file, so a failure message leads to the .dds left by the test.
    std::string label;
    bool pillowLinear = false;
    image::Rgba8Image image;
    PillowJob reference; // input empty: compare with `expected`
    // Filled for the "masks" rows alone, from MaskValues.
    Bytes expected;
};

// Builds, writes and decodes one file for each format and size, and prepares what it is to be
// compared with. It writes into the working directory, so ScratchDir must come first. It doesn't
// run Pillow: the callers collect the jobs and run them in one process.
std::vector<Decoded> DecodeAllCases()
{
    std::vector<Decoded> decoded;
    // The fixed seed gives the same files on each run and in both tests that call this, so a
    // reported pixel can be reproduced.
    std::mt19937 random(1234);
    int n = 0;
    for (const FormatCase& c : FormatCases()) {
        for (const auto& [w, h] : kSizes) {
            Dds dds {.width = w, .height = h, .format = c.format, .dxgiFormat = c.dxgi, .mipCount = c.mipCount, .caps2 = c.caps2};
            dds.data = RandomPixels(c, w, h, random);
            // Kept apart before anything is appended, because the mask values and the signed
            // endpoints are worked out from level 0 alone.
            const Bytes level0 = dds.data;
            // Five more parts the size of level 0 supply a cube's other five faces. For the row
            // with 4 mips they are more than the three smaller levels need: at 13x7 those take 2 +
            // 1 + 1 = 4 blocks, and 5 * 8 = 40 are added.
            if (c.mipCount > 1 || c.caps2) {
                Bytes more = RandomPixels(c, w, h, random);
                for (int k = 0; k < 5; ++k)
                    dds.data.insert(dds.data.end(), more.begin(), more.end());
            }
            const std::string file = FormatString("%02d.dds", n++);
            const Bytes bytes = BuildDds(dds);
            WriteFile(file, bytes);

            Decoded d;
            d.label = FormatString("%s %ux%u (%s)", c.name.c_str(), w, h, file.c_str());
            std::string error;
            // These are EXPECTs because gtest's ASSERT macros return without a value and can't be
            // used in a function that returns one. A file that fails to decode stays in the list,
            // and the loop goes on with the other formats.
            EXPECT_TRUE(image::DecodeDds(bytes.data(), bytes.size(), d.image, error)) << d.label << ": " << error;
            EXPECT_EQ(d.image.m_width, w) << d.label;
            EXPECT_EQ(d.image.m_height, h) << d.label;

            // Words absent from `reference` leave their strings empty. "pillow" sets `kind` alone,
            // and a raw row without ORDER ends its job in a space that Python's split() drops, so
            // the script sees six words and leaves the bands as they are.
            std::istringstream words(c.reference);
            std::string kind, a, b, order;
            words >> kind >> a >> b >> order;
            // The default, kept by the "pillow" and "pillow-linear" rows: Pillow opens the very
            // file our decoder read. The other kinds change the input or the instructions below.
            d.reference = {file, file + ".pillow", "open"};
            d.pillowLinear = kind == "pillow-linear";
            if (kind == "twin") {
                // The twin keeps size, mips, cube flags and data, and gets a legacy code in place
                // of the DXGI format. The blocks are the same bytes, so both files must decode to
                // the same picture.
                Dds twin = dds;
                twin.format = DdsFourCc(a);
                twin.dxgiFormat.reset();
                // A signed endpoint s becomes the unsigned s + 128; the indices stay.
                for (std::size_t at = 0; b == "signed" && at < level0.size(); at += 8) {
                    // Flipping the top bit adds 128 modulo 256: -127 (0x81) becomes 0x01 and 127
                    // (0x7F) becomes 0xFF. The order of the two endpoints is kept, and with it the
                    // choice between the eight-value and six-value modes. The step of 8 reaches
                    // both channel halves of a two-channel block.
                    twin.data[at] ^= 0x80;
                    twin.data[at + 1] ^= 0x80;
                }
                d.reference.input = file + ".twin.dds";
                WriteFile(d.reference.input, BuildDds(twin));
            } else if (kind == "raw") {
                // The file size less the data size is the length of all headers, so the offset is
                // right with and without a DX10 header: 128 bytes for magic and DDS header, 148
                // with the 20 bytes of DX10.
                d.reference.how = FormatString("raw %s %s %zu %u %u %s", a.c_str(), b.c_str(), bytes.size() - dds.data.size(), w, h,
                                               order.c_str());
            } else if (kind == "masks") {
                // An empty input tells FormatsAgreeWithPillow to leave this case out of the jobs
                // and compare with `expected`.
                d.reference.input.clear();
                d.expected = MaskValues(c, level0, std::size_t(w) * h);
            }
            decoded.push_back(std::move(d));
        }
    }
    return decoded;
}

} // namespace

// Decodes all cases first, lets one Pillow process write its reading of each to a file, then
// compares the two. The first differing channel is reported for each case, so one bad format
// doesn't hide the others.
TEST(DdsDecode, FormatsAgreeWithPillow)
{
    const std::string python = PillowPython();
    if (python.empty())
        GTEST_SKIP() << "Pillow (python3-pil) is not installed";
    ScratchDir("dds-decode");
    std::vector<Decoded> decoded = DecodeAllCases();
    std::vector<PillowJob> jobs;
    for (const Decoded& d : decoded)
        if (!d.reference.input.empty())
            jobs.push_back(d.reference);
    // Fatal, since a failed job leaves no output file for the loop below to read.
    ASSERT_TRUE(RunPillow(python, jobs));
    for (const Decoded& d : decoded) {
        const Bytes theirs = d.reference.input.empty() ? d.expected : ReadFile(d.reference.output);
        // BC6H readings are linear bytes, so they need the range check; a plain difference from
        // our sRGB bytes would fail in the dark tones even for a correct decode.
        if (d.pillowLinear)
            EXPECT_EQ(FirstDifferenceFromLinear(d.image, theirs), "") << d.label;
        else
            EXPECT_EQ(FirstDifference(d.image, theirs, 3), "") << d.label;
    }
}

// The decoded test images serve as input for the encoder, "masks" rows included, since what
// matters here is only that the pixels survive the trip. PNG is lossless, hence the tolerance of 0
// below.
TEST(PngEncode, PillowReadsBackTheDecodedPixels)
{
    const std::string python = PillowPython();
    if (python.empty())
        GTEST_SKIP() << "Pillow (python3-pil) is not installed";
    ScratchDir("png-encode");
    std::vector<Decoded> decoded = DecodeAllCases();
    std::vector<PillowJob> jobs;
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        const std::vector<std::uint8_t> png = image::EncodePng(decoded[i].image);
        ASSERT_FALSE(png.empty()) << decoded[i].label;
        const std::string file = FormatString("%02zu.png", i);
        WriteFile(file, png);
        // With "open RGBA" the script refuses a PNG of another mode. Without it, the conversion to
        // RGBA would hide a file written without alpha whenever the image is opaque. Each image
        // adds exactly one job, so jobs[i] belongs to decoded[i] in the last loop.
        jobs.push_back({file, file + ".pillow", "open RGBA"});
    }
    ASSERT_TRUE(RunPillow(python, jobs));
    for (std::size_t i = 0; i < decoded.size(); ++i)
        EXPECT_EQ(FirstDifference(decoded[i].image, ReadFile(jobs[i].output), 0), "") << decoded[i].label;
}

// Large images are compressed in bands of rows on several threads and joined into one stream: a
// picture-like image of several bands (smooth areas, noise, one flat row), a row wider than a band
// alone, and one of a single pixel column.
TEST(PngEncode, BandedImagesReadBackWholeAndTheSameOnAnyThreadCount)
{
    const std::string python = PillowPython();
    if (python.empty())
        GTEST_SKIP() << "Pillow (python3-pil) is not installed";
    ScratchDir("png-bands");
    std::mt19937 random(7);
    std::vector<image::Rgba8Image> images;
    // In bytes the images are 700 * 4 * 1900 = 5,320,000, then three rows of 1,200,000 each, then
    // 5000 rows of 4.
    for (const auto& [w, h] : {std::pair<std::uint32_t, std::uint32_t> {700, 1900}, {300000, 3}, {1, 5000}}) {
        image::Rgba8Image im {w, h, Bytes(std::size_t(w) * h * 4)};
        for (std::size_t i = 0; i < im.m_pixels.size(); ++i) {
            // `i` counts bytes, so i / 4 is the pixel and i % 4 the channel. Row 17 is flat; in
            // each 300 rows the first 150 are a gradient and the rest noise. The gradient wraps at
            // 256: x = 600, y = 400, channel 0 gives 1000 / 3 = 333, stored as 77.
            const std::size_t x = (i / 4) % w, y = (i / 4) / w;
            im.m_pixels[i] = y == 17 ? 0x40 : y % 300 < 150 ? static_cast<std::uint8_t>((x + y + i % 4 * 50) / 3)
                                                           : static_cast<std::uint8_t>(random());
        }
        images.push_back(std::move(im));
    }
    std::vector<PillowJob> jobs;
    for (std::size_t i = 0; i < images.size(); ++i) {
        const std::vector<std::uint8_t> png = image::EncodePng(images[i], 8);
        ASSERT_FALSE(png.empty()) << i;
        // Encoding with one thread must give the same bytes as with eight, so the split into bands
        // may depend on the image but not on the thread count.
        EXPECT_EQ(image::EncodePng(images[i], 1), png) << i;
        const std::string file = FormatString("band%zu.png", i);
        WriteFile(file, png);
        jobs.push_back({file, file + ".pillow", "open RGBA"});
    }
    ASSERT_TRUE(RunPillow(python, jobs));
    for (std::size_t i = 0; i < images.size(); ++i)
        EXPECT_EQ(FirstDifference(images[i], ReadFile(jobs[i].output), 0), "") << i;
}

// An empty result is how EncodePng reports refusal; the other tests rely on that when they assert
// that the PNG isn't empty.
TEST(PngEncode, RefusesImagesItCannotWrite)
{
    image::Rgba8Image empty;
    EXPECT_TRUE(image::EncodePng(empty).empty());
    // 2 x 2 pixels need 16 bytes, and this buffer is one short.
    image::Rgba8Image short_ {2, 2, Bytes(15, 0)};
    EXPECT_TRUE(image::EncodePng(short_).empty());
    // A row would be 2^30 * 4 = 2^32 bytes, which wraps to 0 in 32-bit arithmetic, and the whole
    // image 2^62. The size check must not let such a product pass for the 4 bytes present.
    image::Rgba8Image huge {1u << 30, 1u << 30, Bytes(4, 0)};
    EXPECT_TRUE(image::EncodePng(huge).empty());
}

// Each case starts from a valid file, or from nothing, and the decoder must return false with a
// message that contains the given text. The text may be just a part of the message, so it needs
// changing only when that part is reworded.
TEST(DdsDecode, HostileFilesFailWithAReason)
{
    // Both base files hold exactly the data they need: 8x8 in DXT1 is 4 blocks of 8 bytes = 32,
    // and 8 * 8 * 4 = 256 for 32-bit pixels. Taking away one byte is therefore enough to make them
    // short.
    const Dds dxt1 {.width = 8, .height = 8, .format = DdsFourCc("DXT1"), .data = Bytes(32, 0x55)};
    const Dds argb {.width = 8, .height = 8, .format = DdsMasks(kDdpfRgb | kDdpfAlphaPixels, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000),
                    .data = Bytes(256, 0x55)};
    // The Dds comes in by value, so a change stays in its own case and the shared base remains
    // intact.
    auto edit = [](Dds dds, auto change) {
        change(dds);
        return BuildDds(dds);
    };
    auto masks = [&](std::uint32_t flags, std::uint32_t bits, std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
        return edit(argb, [&](Dds& d) { d.format = DdsMasks(flags, bits, r, g, b, a); });
    };
    Bytes badMagic = BuildDds(dxt1);
    badMagic[3] = 'X';
    const Bytes good = BuildDds(dxt1);
    const std::uint32_t rgb = kDdpfRgb, rgba = kDdpfRgb | kDdpfAlphaPixels;
    struct Case {
        const char* name;
        Bytes bytes;
        const char* error;
    };
    // The short-data cases follow from the 32 bytes of the DXT1 base. A width of 9 needs 3 * 2 = 6
    // blocks, 48 bytes; BC7 and BC6H need 4 * 16 = 64. A side of 16384 is accepted and fails only
    // for lack of data, while 16385 is refused as a size. The numeric code passes an explicit
    // length of 4 because its zero bytes would otherwise end the string.
    const Case cases[] = {
        {"empty", {}, "not a DDS file"},
        {"bad magic", badMagic, "not a DDS file"},
        {"header cut", Bytes(good.begin(), good.begin() + 100), "truncated header"},
        {"header size 123", edit(dxt1, [](Dds& d) { d.headerSize = 123; }), "bad header size 123"},
        {"pixel format size 0", edit(dxt1, [](Dds& d) { d.pixelFormatSize = 0; }), "bad pixel format size 0"},
        {"zero width", edit(dxt1, [](Dds& d) { d.width = 0; }), "unsupported size 0 x 8"},
        {"zero height", edit(dxt1, [](Dds& d) { d.height = 0; }), "unsupported size 8 x 0"},
        {"width over the cap", edit(dxt1, [](Dds& d) { d.width = 16385; }), "unsupported size 16385 x 8"},
        {"all-ones sides", edit(dxt1, [](Dds& d) { d.width = d.height = 0xFFFFFFFF; }), "unsupported size"},
        {"largest size, no data", edit(dxt1, [](Dds& d) { d.width = d.height = 16384; }), "truncated pixel data"},
        {"blocks cut", edit(dxt1, [](Dds& d) { d.data.resize(31); }), "truncated pixel data"},
        {"odd size's last block missing", edit(dxt1, [](Dds& d) { d.width = 9; }), "truncated pixel data"},
        {"pixels cut", edit(argb, [](Dds& d) { d.data.resize(255); }), "truncated pixel data"},
        {"DX10 header cut", edit(dxt1, [](Dds& d) { d.format = DdsFourCc("DX10"); d.data.resize(12); }), "truncated DX10 header"},
        {"DX10 pixels cut", edit(dxt1, [](Dds& d) { d.dxgiFormat = 71; d.data.resize(20); }), "truncated pixel data"},
        {"BC7 blocks cut", edit(dxt1, [](Dds& d) { d.dxgiFormat = 98; }), "truncated pixel data"},
        {"BC6H blocks cut", edit(dxt1, [](Dds& d) { d.dxgiFormat = 95; }), "truncated pixel data"},
        {"R16G16B16A16_FLOAT", edit(dxt1, [](Dds& d) { d.dxgiFormat = 10; }), "unsupported DXGI format 10"},
        {"numeric code", edit(dxt1, [](Dds& d) { d.format = DdsFourCc(std::string("\x71\0\0\0", 4)); }), "unsupported format FourCC 0x71"},
        {"unknown code", edit(dxt1, [](Dds& d) { d.format = DdsFourCc("ETC2"); }), "unsupported format FourCC 'ETC2'"},
        {"no format flags", masks(0, 32, 0xFF, 0xFF00, 0xFF0000, 0), "unsupported pixel format flags 0x0"},
        {"bump map", masks(0x80000, 16, 0xFF, 0xFF00, 0, 0), "unsupported pixel format flags 0x80000"},
        {"zero colour masks", masks(rgb, 32, 0, 0, 0, 0), "zero colour masks"},
        {"zero alpha mask", masks(rgba, 32, 0xFF, 0xFF00, 0xFF0000, 0), "zero alpha mask"},
        {"zero luminance mask", masks(kDdpfLuminance, 8, 0, 0, 0, 0), "zero luminance mask"},
        {"alpha alone, zero mask", masks(kDdpfAlpha, 8, 0, 0, 0, 0), "zero alpha mask"},
        {"bit count 0", masks(rgb, 0, 0xFF, 0, 0, 0), "unsupported bit count 0"},
        {"bit count 12", masks(rgb, 12, 0xF00, 0xF0, 0xF, 0), "unsupported bit count 12"},
        {"mask beyond the bits", masks(rgb, 16, 0xFF0000, 0xFF00, 0xFF, 0), "mask 0xFF0000 outside 16-bit pixels"},
    };
    for (const Case& c : cases) {
        // Starts out as a filled 1x1 image, so the last check proves that a failed decode clears
        // what the caller passed in instead of leaving old pixels.
        image::Rgba8Image out {1, 1, Bytes(4, 9)};
        std::string error;
        EXPECT_FALSE(image::DecodeDds(c.bytes.data(), c.bytes.size(), out, error)) << c.name;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": \"" << error << "\"";
        EXPECT_TRUE(out.m_pixels.empty() && out.m_width == 0) << c.name;
    }
}

// Two kinds of damage to two small files, one of blocks behind a DX10 header and one of 24-bit
// pixels: every possible cut, then random changes to the headers.
TEST(DdsDecode, CutAndScrambledFilesNeverCrash)
{
    std::mt19937 random(99);
    Bytes noise(2000);
    for (auto& b : noise)
        b = static_cast<std::uint8_t>(random());
    // The data fits exactly: 13x7 is 8 blocks of 16 = 128 bytes, and 5 * 3 pixels of 3 bytes = 45.
    // So each proper prefix lacks something and must be refused.
    const Bytes files[] = {
        BuildDds({.width = 13, .height = 7, .format = DdsFourCc("DXT5"), .dxgiFormat = 77, .data = Bytes(noise.begin(), noise.begin() + 128)}),
        BuildDds({.width = 5, .height = 3, .format = DdsMasks(kDdpfRgb, 24, 0xFF0000, 0xFF00, 0xFF), .data = Bytes(noise.begin(), noise.begin() + 45)}),
    };
    for (const Bytes& file : files) {
        image::Rgba8Image out;
        std::string error;
        // Each prefix is copied into a vector of its own, so a read past the cut leaves the buffer
        // instead of finding the rest of the file. At length 0 the data pointer may be null.
        for (std::size_t len = 0; len < file.size(); ++len) {
            Bytes cut(file.begin(), file.begin() + static_cast<long>(len));
            EXPECT_FALSE(image::DecodeDds(cut.data(), cut.size(), out, error)) << len;
        }
        // The whole file must decode, which shows that the failures above came from the cut alone.
        EXPECT_TRUE(image::DecodeDds(file.data(), file.size(), out, error)) << error;
        // Random bytes over the header and the DX10 header: any outcome but a crash, and an
        // image that matches its size.
        for (int round = 0; round < 3000; ++round) {
            // Offsets run from 4 to 147: the magic stays, as changing it would end the decode at
            // once, and 4 + 124 + 20 = 148 bytes span both headers. The 24-bit file has no DX10
            // header, so there the last 20 offsets fall on pixels; at 128 + 45 = 173 bytes it is
            // long enough.
            Bytes scrambled = file;
            for (int k = 0; k < 3; ++k)
                scrambled[4 + random() % 144] = static_cast<std::uint8_t>(random());
            if (image::DecodeDds(scrambled.data(), scrambled.size(), out, error))
                EXPECT_EQ(out.m_pixels.size(), std::size_t(out.m_width) * out.m_height * 4);
        }
    }
}
