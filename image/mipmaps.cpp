// Mip levels by a box filter. Channels are kept as floats in the space they are averaged in
// (linear light for colour, -1..1 for normals), each level made from the one above.
#include "image/mipmaps.h"

#include <algorithm>
#include <array>
#include <cmath>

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

FloatImage ToFloat(const Rgba8Image& top, MipFilter filter, bool hasZ)
{
    std::array<float, 256> srgb;
    for (int v = 0; v < 256; ++v)
        srgb[v] = SrgbToLinear(v / 255.0f);
    FloatImage out {top.m_width, top.m_height, std::vector<std::array<float, 4>>(std::size_t(top.m_width) * top.m_height)};
    for (std::size_t i = 0; i < out.m_pixels.size(); ++i) {
        const std::uint8_t* p = &top.m_pixels[4 * i];
        std::array<float, 4>& q = out.m_pixels[i];
        for (int c = 0; c < 4; ++c)
            q[c] = filter == MipFilter::kColour && c < 3 ? srgb[p[c]] : p[c] / 255.0f;
        if (filter == MipFilter::kNormal) {
            q[0] = q[0] * 2 - 1;
            q[1] = q[1] * 2 - 1;
            q[2] = hasZ ? q[2] * 2 - 1 : std::sqrt(std::max(0.0f, 1 - q[0] * q[0] - q[1] * q[1]));
        }
    }
    return out;
}

std::uint8_t ToByte(float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

Rgba8Image ToBytes(const FloatImage& level, MipFilter filter, bool hasZ)
{
    Rgba8Image out {level.m_width, level.m_height, std::vector<std::uint8_t>(level.m_pixels.size() * 4)};
    for (std::size_t i = 0; i < level.m_pixels.size(); ++i) {
        std::array<float, 4> q = level.m_pixels[i];
        if (filter == MipFilter::kColour) {
            for (int c = 0; c < 3; ++c)
                q[c] = LinearToSrgb(std::max(q[c], 0.0f));
        } else if (filter == MipFilter::kNormal) {
            const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
            for (int c = 0; c < 3; ++c)
                q[c] = (length > 1e-6f ? q[c] / length : c == 2 ? 1.0f : 0.0f) * 0.5f + 0.5f;
            if (!hasZ)
                q[2] = 0;
        }
        for (int c = 0; c < 4; ++c)
            out.m_pixels[4 * i + c] = ToByte(q[c]);
    }
    return out;
}

// The pixels of the level above that pixel `x` of a level `to` wide covers in one `from` wide.
std::array<std::uint32_t, 2> Span(std::uint32_t x, std::uint32_t to, std::uint32_t from)
{
    const std::uint32_t begin = static_cast<std::uint32_t>(std::uint64_t(x) * from / to);
    const std::uint32_t end = static_cast<std::uint32_t>(std::uint64_t(x + 1) * from / to);
    return {begin, std::max(end, begin + 1)};
}

FloatImage Halve(const FloatImage& above)
{
    FloatImage out;
    out.m_width = std::max<std::uint32_t>(1, above.m_width / 2);
    out.m_height = std::max<std::uint32_t>(1, above.m_height / 2);
    out.m_pixels.resize(std::size_t(out.m_width) * out.m_height);
    for (std::uint32_t y = 0; y < out.m_height; ++y) {
        const auto rows = Span(y, out.m_height, above.m_height);
        for (std::uint32_t x = 0; x < out.m_width; ++x) {
            const auto columns = Span(x, out.m_width, above.m_width);
            std::array<float, 4> sum {};
            for (std::uint32_t sy = rows[0]; sy < rows[1]; ++sy)
                for (std::uint32_t sx = columns[0]; sx < columns[1]; ++sx)
                    for (int c = 0; c < 4; ++c)
                        sum[c] += above.m_pixels[std::size_t(sy) * above.m_width + sx][c];
            const float count = float((rows[1] - rows[0]) * (columns[1] - columns[0]));
            for (int c = 0; c < 4; ++c)
                out.m_pixels[std::size_t(y) * out.m_width + x][c] = sum[c] / count;
        }
    }
    return out;
}

} // namespace

std::vector<Rgba8Image> MipChain(const Rgba8Image& top, std::uint32_t levels, MipFilter filter)
{
    levels = std::clamp<std::uint32_t>(levels, 1, FullMipCount(top.m_width, top.m_height));
    std::vector<Rgba8Image> chain {top};
    if (levels == 1)
        return chain;
    const bool hasZ = filter == MipFilter::kNormal && HasZ(top);
    FloatImage level = ToFloat(top, filter, hasZ);
    while (chain.size() < levels) {
        level = Halve(level);
        chain.push_back(ToBytes(level, filter, hasZ));
    }
    return chain;
}

} // namespace image
