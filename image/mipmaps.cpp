// Mip levels by a box filter. Channels are kept as floats in the space they are averaged in
// (linear light for colour, -1..1 for normals), each level made from the one above.
#include "image/mipmaps.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "base/parallelfor.h"

namespace image {
namespace {

struct FloatImage {
    std::uint32_t m_width = 0, m_height = 0;
    std::vector<std::array<float, 4>> m_pixels;
};

float SrgbToLinear(float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); }
float LinearToSrgb(float v) { return v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f; }

// Whether the normal map stores Z in blue (else Z is implied, as in two-channel maps).
bool HasZ(const Rgba8Image& top)
{
    for (std::size_t i = 2; i < top.m_pixels.size(); i += 4)
        if (top.m_pixels[i] != 0)
            return true;
    return false;
}

// The top level's pixels as the floats they are averaged as, made as the first halving reads
// them (the whole level is never held as floats).
class TopPixels {
public:
    TopPixels(const Rgba8Image& top, MipFilter filter, bool hasZ) : m_top(top), m_filter(filter), m_hasZ(hasZ)
    {
        for (int v = 0; v < 256; ++v)
            m_srgb[v] = SrgbToLinear(v / 255.0f);
    }
    std::array<float, 4> operator[](std::size_t i) const
    {
        const std::uint8_t* p = &m_top.m_pixels[4 * i];
        std::array<float, 4> q;
        for (int c = 0; c < 4; ++c)
            q[c] = m_filter == MipFilter::kColour && c < 3 ? m_srgb[p[c]] : p[c] / 255.0f;
        if (m_filter == MipFilter::kNormal) {
            q[0] = q[0] * 2 - 1;
            q[1] = q[1] * 2 - 1;
            q[2] = m_hasZ ? q[2] * 2 - 1 : std::sqrt(std::max(0.0f, 1 - q[0] * q[0] - q[1] * q[1]));
        }
        return q;
    }

private:
    const Rgba8Image& m_top;
    MipFilter m_filter;
    bool m_hasZ;
    std::array<float, 256> m_srgb;
};

std::uint8_t ToByte(float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// ToByte(LinearToSrgb(v)) for v >= 0 without a power a pixel: the function rises, so the byte is
// found from the linear value where each byte begins (those found once, by bisection over the
// floats' bit patterns, which order as the positive floats do).
class SrgbBytes {
public:
    SrgbBytes()
    {
        auto byteAt = [](std::uint32_t bits) { return ToByte(LinearToSrgb(FromBits(bits))); };
        const std::uint32_t one = ToBits(1.0f);
        m_start[0] = 0;
        for (int b = 1; b < 256; ++b) {
            std::uint32_t lo = 0, hi = one; // byteAt(lo) < b <= byteAt(hi)
            while (hi - lo > 1) {
                const std::uint32_t mid = lo + (hi - lo) / 2;
                (byteAt(mid) >= b ? hi : lo) = mid;
            }
            m_start[b] = FromBits(hi);
        }
        for (int i = 0; i <= kSteps; ++i)
            m_coarse[i] = ByteBySearch(float(i) / kSteps, 0);
    }
    std::uint8_t operator()(float v) const
    {
        if (!(v > 0))
            return 0;
        if (v >= 1)
            return 255;
        return ByteBySearch(v, m_coarse[static_cast<int>(v * kSteps)]);
    }

private:
    static constexpr int kSteps = 1024;
    static float FromBits(std::uint32_t bits) { float v; std::memcpy(&v, &bits, 4); return v; }
    static std::uint32_t ToBits(float v) { std::uint32_t bits; std::memcpy(&bits, &v, 4); return bits; }
    // The byte of v, counting up from `from` (a byte at most v's).
    std::uint8_t ByteBySearch(float v, int from) const
    {
        while (from < 255 && v >= m_start[from + 1])
            ++from;
        return static_cast<std::uint8_t>(from);
    }
    std::array<float, 256> m_start {};
    std::array<std::uint8_t, kSteps + 1> m_coarse {};
};

// The level as bytes, its rows on `threads` threads.
Rgba8Image ToBytes(const FloatImage& level, MipFilter filter, bool hasZ, unsigned threads)
{
    static const SrgbBytes srgbBytes;
    Rgba8Image out {level.m_width, level.m_height, std::vector<std::uint8_t>(level.m_pixels.size() * 4)};
    ParallelFor(level.m_height, level.m_pixels.size() < 65536 ? 1 : threads, [&](std::size_t y) {
        for (std::size_t i = y * level.m_width; i < (y + 1) * level.m_width; ++i) {
            std::array<float, 4> q = level.m_pixels[i];
            if (filter == MipFilter::kColour) {
                for (int c = 0; c < 3; ++c)
                    out.m_pixels[4 * i + c] = srgbBytes(q[c]);
                out.m_pixels[4 * i + 3] = ToByte(q[3]);
                continue;
            }
            if (filter == MipFilter::kNormal) {
                const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
                for (int c = 0; c < 3; ++c)
                    q[c] = (length > 1e-6f ? q[c] / length : c == 2 ? 1.0f : 0.0f) * 0.5f + 0.5f;
                if (!hasZ)
                    q[2] = 0;
            }
            for (int c = 0; c < 4; ++c)
                out.m_pixels[4 * i + c] = ToByte(q[c]);
        }
    });
    return out;
}

// The pixels of the level above that pixel `x` of a level `to` wide covers in one `from` wide.
std::array<std::uint32_t, 2> Span(std::uint32_t x, std::uint32_t to, std::uint32_t from)
{
    const std::uint32_t begin = static_cast<std::uint32_t>(std::uint64_t(x) * from / to);
    const std::uint32_t end = static_cast<std::uint32_t>(std::uint64_t(x + 1) * from / to);
    return {begin, std::max(end, begin + 1)};
}

// The level below one `width` x `height` whose pixel i is pixels[i]; its rows on `threads` threads.
template <class Pixels>
FloatImage Halve(std::uint32_t width, std::uint32_t height, const Pixels& pixels, unsigned threads)
{
    FloatImage out;
    out.m_width = std::max<std::uint32_t>(1, width / 2);
    out.m_height = std::max<std::uint32_t>(1, height / 2);
    out.m_pixels.resize(std::size_t(out.m_width) * out.m_height);
    ParallelFor(out.m_height, out.m_width * out.m_height < 65536 ? 1 : threads, [&](std::size_t y) {
        const auto rows = Span(static_cast<std::uint32_t>(y), out.m_height, height);
        for (std::uint32_t x = 0; x < out.m_width; ++x) {
            const auto columns = Span(x, out.m_width, width);
            std::array<float, 4> sum {};
            for (std::uint32_t sy = rows[0]; sy < rows[1]; ++sy) {
                for (std::uint32_t sx = columns[0]; sx < columns[1]; ++sx) {
                    const std::array<float, 4> p = pixels[std::size_t(sy) * width + sx];
                    for (int c = 0; c < 4; ++c)
                        sum[c] += p[c];
                }
            }
            const float count = float((rows[1] - rows[0]) * (columns[1] - columns[0]));
            for (int c = 0; c < 4; ++c)
                out.m_pixels[y * out.m_width + x][c] = sum[c] / count;
        }
    });
    return out;
}

} // namespace

std::vector<Rgba8Image> MipChain(const Rgba8Image& top, std::uint32_t levels, MipFilter filter, unsigned threads)
{
    levels = std::clamp<std::uint32_t>(levels, 1, FullMipCount(top.m_width, top.m_height));
    std::vector<Rgba8Image> chain {top};
    if (levels == 1)
        return chain;
    const bool hasZ = filter == MipFilter::kNormal && HasZ(top);
    FloatImage level = Halve(top.m_width, top.m_height, TopPixels(top, filter, hasZ), threads);
    chain.push_back(ToBytes(level, filter, hasZ, threads));
    while (chain.size() < levels) {
        level = Halve(level.m_width, level.m_height, level.m_pixels, threads);
        chain.push_back(ToBytes(level, filter, hasZ, threads));
    }
    return chain;
}

} // namespace image
