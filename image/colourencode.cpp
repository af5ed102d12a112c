// Colour parts (BC1, and the colour half of BC2 and BC3). stb_dxt's high-quality result is the
// start; the best encoder refines it:
//   1. least squares: the endpoints that fit the pixels best for the indices chosen, rounded to
//      5:6:5, and the indices chosen again, while that lowers the error;
//   2. a search of the neighbours: each of the six 5:6:5 components one step up or down, taken
//      while one lowers the error;
//   3. for BC1 the same search from there in the three-colour mode (c0 <= c1: c0, c1 and their
//      mean), which fits some blocks better.
// The error is the squared distance of R, G, B to what image/bcblocks.h decodes, so rounding in
// the decoder is part of what is minimised.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include <stb_dxt.h>
#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define TMCKIT_COLOUR_SSE2 1
#endif

#include "image/bcencodeparts.h"

namespace image {
namespace {

using Indices = std::array<std::uint8_t, 16>;

struct Pixels {
    std::array<std::array<int, 3>, 16> m_rgb;
    std::array<bool, 16> m_transparent {}; // forced to index 3 (BC1 with 1-bit alpha)
    bool m_anyTransparent = false;
#ifdef TMCKIT_COLOUR_SSE2
    // Four pixels a vector: (r, g) and (b, 0) as 16-bit pairs; all ones for an opaque pixel.
    __m128i m_rg[4], m_b0[4], m_opaque[4];
    // Eight pixels a vector, one channel a vector, 16 bits a value; all ones for an opaque pixel.
    __m128i m_r[2], m_g[2], m_b[2], m_opaque16[2];
#endif
};

// What image/bcblocks.h decodes a 5:6:5 colour to, and the colours between two (the mix of
// a and b in the weights wa and wb, rounded).
[[gnu::always_inline]] inline std::array<int, 3> Expand(std::uint32_t c)
{
    const int r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    return {r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2};
}
[[gnu::always_inline]] inline std::array<int, 3> Mix(const std::array<int, 3>& a, int wa, const std::array<int, 3>& b, int wb)
{
    const int w = wa + wb;
    return {(wa * a[0] + wb * b[0] + w / 2) / w, (wa * a[1] + wb * b[1] + w / 2) / w, (wa * a[2] + wb * b[2] + w / 2) / w};
}
using Palette = std::array<std::array<int, 3>, 4>;
[[gnu::always_inline]] inline Palette ColoursOfFast(std::uint32_t c0, std::uint32_t c1, bool three)
{
    const std::array<int, 3> a = Expand(c0), b = Expand(c1);
    if (three)
        return {a, b, Mix(a, 1, b, 1), std::array<int, 3> {0, 0, 0}};
    return {a, b, Mix(a, 2, b, 1), Mix(a, 1, b, 2)};
}

// A pair of 5:6:5 endpoints as components (r, g, b of c0, then of c1) and the mode they decode in.
struct Candidate {
    std::array<int, 6> m_parts {};
    bool m_three = false; // three colours (stored c0 <= c1), else four (stored c0 > c1 in BC1)
    std::int64_t m_error = std::numeric_limits<std::int64_t>::max();
    Indices m_indices {};
};

std::uint32_t Pack(int r, int g, int b) { return std::uint32_t(r) << 11 | std::uint32_t(g) << 5 | std::uint32_t(b); }
std::uint32_t C0(const Candidate& c) { return Pack(c.m_parts[0], c.m_parts[1], c.m_parts[2]); }
std::uint32_t C1(const Candidate& c) { return Pack(c.m_parts[3], c.m_parts[4], c.m_parts[5]); }

// The palette the candidate decodes to, indices in the candidate's own order (it is stored
// reordered when its order does not give its mode).
[[gnu::always_inline]] inline Palette PaletteOf(const Candidate& c, ColourMode mode)
{
    if (mode == ColourMode::kFourColour)
        return ColoursOfFast(C0(c), C1(c), false);
    const std::uint32_t a = C0(c), b = C1(c);
    if (c.m_three) {
        Palette p = ColoursOfFast(std::min(a, b), std::max(a, b), true);
        if (a > b)
            std::swap(p[0], p[1]);
        return p;
    }
    Palette p = ColoursOfFast(std::max(a, b), std::min(a, b), a == b);
    if (a < b) {
        std::swap(p[0], p[1]);
        std::swap(p[2], p[3]);
    }
    return p;
}

// Chooses the best index of every pixel (the first of equally near ones; kIndices false: the
// error alone) and sets the error. Four colours with equal endpoints do not exist in BC1 (they
// decode as three): such a candidate is left at the largest error.
template <bool kIndices = true>
void Evaluate(const Pixels& px, ColourMode mode, Candidate& c)
{
    c.m_error = std::numeric_limits<std::int64_t>::max();
    if (mode != ColourMode::kFourColour && !c.m_three && C0(c) == C1(c))
        return;
    const Palette p = PaletteOf(c, mode);
    const int usable = c.m_three ? 3 : 4;
#ifdef TMCKIT_COLOUR_SSE2
    if constexpr (!kIndices) {
        // Eight pixels a vector in 16 bits: a square fits (at most 255 * 255) and the sum of three
        // saturates, which only a pixel farther than 255 from every colour of the palette reaches.
        __m128i total = _mm_setzero_si128();
        for (int j = 0; j < 2; ++j) {
            __m128i best = _mm_set1_epi16(-1);
            for (int k = 0; k < usable; ++k) {
                const __m128i dr = _mm_sub_epi16(px.m_r[j], _mm_set1_epi16(short(p[k][0])));
                const __m128i dg = _mm_sub_epi16(px.m_g[j], _mm_set1_epi16(short(p[k][1])));
                const __m128i db = _mm_sub_epi16(px.m_b[j], _mm_set1_epi16(short(p[k][2])));
                const __m128i d = _mm_adds_epu16(_mm_adds_epu16(_mm_mullo_epi16(dr, dr), _mm_mullo_epi16(dg, dg)), _mm_mullo_epi16(db, db));
                best = _mm_sub_epi16(best, _mm_subs_epu16(best, d)); // the smaller, unsigned
            }
            best = _mm_and_si128(best, px.m_opaque16[j]);
            const __m128i zero = _mm_setzero_si128();
            total = _mm_add_epi32(total, _mm_add_epi32(_mm_unpacklo_epi16(best, zero), _mm_unpackhi_epi16(best, zero)));
        }
        total = _mm_add_epi32(total, _mm_shuffle_epi32(total, 0x4E));
        total = _mm_add_epi32(total, _mm_shuffle_epi32(total, 0xB1));
        c.m_error = _mm_cvtsi128_si32(total);
        return;
    }
    // All sixteen pixels at once, four a vector.
    __m128i prg[4], pb[4];
    for (int k = 0; k < usable; ++k) {
        prg[k] = _mm_set1_epi32(p[k][0] | p[k][1] << 16);
        pb[k] = _mm_set1_epi32(p[k][2]);
    }
    __m128i total = _mm_setzero_si128();
    __m128i index[4];
    for (int j = 0; j < 4; ++j) {
        __m128i best = _mm_set1_epi32(std::numeric_limits<int>::max()), bestIndex = _mm_setzero_si128();
        for (int k = 0; k < usable; ++k) {
            const __m128i drg = _mm_sub_epi16(px.m_rg[j], prg[k]), db = _mm_sub_epi16(px.m_b0[j], pb[k]);
            const __m128i d = _mm_add_epi32(_mm_madd_epi16(drg, drg), _mm_madd_epi16(db, db));
            const __m128i closer = _mm_cmplt_epi32(d, best);
            best = _mm_or_si128(_mm_and_si128(closer, d), _mm_andnot_si128(closer, best));
            if constexpr (kIndices)
                bestIndex = _mm_or_si128(_mm_and_si128(closer, _mm_set1_epi32(k)), _mm_andnot_si128(closer, bestIndex));
        }
        total = _mm_add_epi32(total, _mm_and_si128(best, px.m_opaque[j]));
        if constexpr (kIndices)
            index[j] = _mm_or_si128(_mm_and_si128(px.m_opaque[j], bestIndex), _mm_andnot_si128(px.m_opaque[j], _mm_set1_epi32(3)));
    }
    if constexpr (kIndices) {
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(index[0], index[1]), _mm_packs_epi32(index[2], index[3]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(c.m_indices.data()), bytes);
    }
    total = _mm_add_epi32(total, _mm_shuffle_epi32(total, 0x4E));
    total = _mm_add_epi32(total, _mm_shuffle_epi32(total, 0xB1));
    c.m_error = _mm_cvtsi128_si32(total);
#else
    std::int64_t total = 0;
    for (int i = 0; i < 16; ++i) {
        if (px.m_transparent[i]) {
            c.m_indices[i] = 3;
            continue;
        }
        int best = std::numeric_limits<int>::max(), bestIndex = 0;
        for (int k = 0; k < usable; ++k) {
            const int dr = px.m_rgb[i][0] - p[k][0], dg = px.m_rgb[i][1] - p[k][1], db = px.m_rgb[i][2] - p[k][2];
            const int d = dr * dr + dg * dg + db * db;
            if (d < best) {
                best = d;
                bestIndex = k;
            }
        }
        c.m_indices[i] = static_cast<std::uint8_t>(bestIndex);
        total += best;
    }
    c.m_error = total;
#endif
}

// The endpoints that fit the pixels best for the candidate's indices (least squares per
// channel), rounded to 5:6:5. False when the indices leave the system singular.
bool FitEndpoints(const Pixels& px, Candidate& c)
{
    static constexpr std::array<double, 4> kFour {1.0, 0.0, 2.0 / 3.0, 1.0 / 3.0};
    static constexpr std::array<double, 4> kThree {1.0, 0.0, 0.5, 0.0};
    double aa = 0, ab = 0, bb = 0;
    std::array<double, 3> ax {}, bx {};
    for (int i = 0; i < 16; ++i) {
        if (px.m_transparent[i])
            continue;
        const double w = c.m_three ? kThree[c.m_indices[i]] : kFour[c.m_indices[i]], v = 1 - w;
        aa += w * w;
        ab += w * v;
        bb += v * v;
        for (int k = 0; k < 3; ++k) {
            ax[k] += w * px.m_rgb[i][k];
            bx[k] += v * px.m_rgb[i][k];
        }
    }
    const double det = aa * bb - ab * ab;
    if (std::abs(det) < 1e-9)
        return false;
    static constexpr std::array<int, 3> kMax {31, 63, 31};
    for (int k = 0; k < 3; ++k) {
        const double e0 = (ax[k] * bb - bx[k] * ab) / det, e1 = (bx[k] * aa - ax[k] * ab) / det;
        // Clamped first, then rounded (as std::lround, which is a library call, for these values).
        c.m_parts[k] = static_cast<int>(std::clamp(e0 * kMax[k] / 255.0, 0.0, double(kMax[k])) + 0.5);
        c.m_parts[3 + k] = static_cast<int>(std::clamp(e1 * kMax[k] / 255.0, 0.0, double(kMax[k])) + 0.5);
    }
    return true;
}

void Improve(const Pixels& px, ColourMode mode, Candidate& best)
{
    // 1. Least squares while it helps.
    for (int round = 0; round < 4; ++round) {
        Candidate next = best;
        if (!FitEndpoints(px, next))
            break;
        Evaluate(px, mode, next);
        if (next.m_error >= best.m_error)
            break;
        best = next;
    }
    // 2. Neighbouring endpoints while one helps (never straight back to the one just left);
    // the indices are chosen again once at the end.
    static constexpr std::array<int, 6> kMax {31, 63, 31, 31, 63, 31};
    bool moved = false;
    int lastPart = -1, lastStep = 0;
    for (int round = 0; round < 16 && best.m_error > 0; ++round) {
        bool better = false;
        for (int part = 0; part < 6; ++part) {
            for (int step : {-1, 1}) {
                if (part == lastPart && step == -lastStep)
                    continue;
                Candidate next = best;
                next.m_parts[part] += step;
                if (next.m_parts[part] < 0 || next.m_parts[part] > kMax[part])
                    continue;
                Evaluate<false>(px, mode, next);
                if (next.m_error < best.m_error) {
                    best = next;
                    better = moved = true;
                    lastPart = part;
                    lastStep = step;
                }
            }
        }
        if (!better)
            break;
    }
    if (moved)
        Evaluate(px, mode, best);
}

Candidate FromStb(const Pixels& px, const BlockPixels& pixels, bool three, ColourMode mode)
{
    std::uint8_t block[8];
    BlockPixels opaque = pixels;
    for (int i = 0; i < 16; ++i)
        opaque[4 * i + 3] = 255;
    stb_compress_dxt_block(block, opaque.data(), 0, STB_DXT_HIGHQUAL);
    const std::uint32_t c0 = block[0] | block[1] << 8, c1 = block[2] | block[3] << 8;
    Candidate c;
    c.m_parts = {int(c0 >> 11), int(c0 >> 5 & 63), int(c0 & 31), int(c1 >> 11), int(c1 >> 5 & 63), int(c1 & 31)};
    c.m_three = three;
    Evaluate(px, mode, c);
    return c;
}

void Store(const Candidate& chosen, ColourMode mode, std::uint8_t* out)
{
    std::uint32_t c0 = C0(chosen), c1 = C1(chosen);
    Indices indices = chosen.m_indices;
    const bool swap = mode != ColourMode::kFourColour && (chosen.m_three ? c0 > c1 : c0 < c1);
    if (swap) {
        std::swap(c0, c1);
        for (std::uint8_t& i : indices)
            i = chosen.m_three ? (i < 2 ? i ^ 1 : i) : i ^ 1;
    }
    std::uint32_t bits = 0;
    for (int i = 0; i < 16; ++i)
        bits |= std::uint32_t(indices[i]) << (2 * i);
    const std::uint8_t bytes[8] = {std::uint8_t(c0), std::uint8_t(c0 >> 8), std::uint8_t(c1), std::uint8_t(c1 >> 8),
                                   std::uint8_t(bits), std::uint8_t(bits >> 8), std::uint8_t(bits >> 16), std::uint8_t(bits >> 24)};
    std::memcpy(out, bytes, 8);
}

} // namespace

void EncodeColourPart(const BlockPixels& pixels, ColourMode mode, BlockEncoder encoder, std::uint8_t* out)
{
    Pixels px;
    for (int i = 0; i < 16; ++i) {
        px.m_rgb[i] = {pixels[4 * i], pixels[4 * i + 1], pixels[4 * i + 2]};
        px.m_transparent[i] = mode == ColourMode::kBc1Alpha && pixels[4 * i + 3] < 128;
        px.m_anyTransparent = px.m_anyTransparent || px.m_transparent[i];
    }
#ifdef TMCKIT_COLOUR_SSE2
    for (int j = 0; j < 4; ++j) {
        const auto& q = px.m_rgb;
        const int i = 4 * j;
        px.m_rg[j] = _mm_setr_epi16(short(q[i][0]), short(q[i][1]), short(q[i + 1][0]), short(q[i + 1][1]), short(q[i + 2][0]),
                                    short(q[i + 2][1]), short(q[i + 3][0]), short(q[i + 3][1]));
        px.m_b0[j] = _mm_setr_epi32(q[i][2], q[i + 1][2], q[i + 2][2], q[i + 3][2]);
        px.m_opaque[j] = _mm_setr_epi32(-int(!px.m_transparent[i]), -int(!px.m_transparent[i + 1]), -int(!px.m_transparent[i + 2]),
                                        -int(!px.m_transparent[i + 3]));
    }
    for (int j = 0; j < 2; ++j) {
        alignas(16) std::int16_t r[8], g[8], b[8], opaque[8];
        for (int i = 0; i < 8; ++i) {
            r[i] = std::int16_t(px.m_rgb[8 * j + i][0]);
            g[i] = std::int16_t(px.m_rgb[8 * j + i][1]);
            b[i] = std::int16_t(px.m_rgb[8 * j + i][2]);
            opaque[i] = std::int16_t(px.m_transparent[8 * j + i] ? 0 : -1);
        }
        px.m_r[j] = _mm_load_si128(reinterpret_cast<const __m128i*>(r));
        px.m_g[j] = _mm_load_si128(reinterpret_cast<const __m128i*>(g));
        px.m_b[j] = _mm_load_si128(reinterpret_cast<const __m128i*>(b));
        px.m_opaque16[j] = _mm_load_si128(reinterpret_cast<const __m128i*>(opaque));
    }
#endif
    if (px.m_anyTransparent) {
        // Three colours and the transparent index: the opaque pixels' colours decide.
        BlockPixels opaque = pixels;
        int firstOpaque = -1;
        for (int i = 0; i < 16 && firstOpaque < 0; ++i)
            if (!px.m_transparent[i])
                firstOpaque = i;
        for (int i = 0; i < 16; ++i)
            if (px.m_transparent[i] && firstOpaque >= 0)
                std::copy_n(&pixels[4 * firstOpaque], 4, &opaque[4 * i]);
        Candidate c = FromStb(px, opaque, true, mode);
        if (encoder == BlockEncoder::kBest)
            Improve(px, mode, c);
        Store(c, mode, out);
        return;
    }
    if (encoder == BlockEncoder::kStb) {
        BlockPixels opaque = pixels;
        for (int i = 0; i < 16; ++i)
            opaque[4 * i + 3] = 255;
        stb_compress_dxt_block(out, opaque.data(), 0, STB_DXT_HIGHQUAL);
        return;
    }
    if (mode == ColourMode::kBc1Alpha)
        mode = ColourMode::kBc1;
    Candidate best = FromStb(px, pixels, false, mode);
    if (best.m_error == std::numeric_limits<std::int64_t>::max()) {
        // stb_dxt chose equal endpoints: in BC1 that is three-colour mode (index 0 or 2 alike).
        best.m_three = true;
        Evaluate(px, mode, best);
    }
    if (encoder == BlockEncoder::kBest) {
        Improve(px, mode, best);
        if (mode == ColourMode::kBc1) {
            Candidate three = best;
            three.m_three = true;
            Evaluate(px, mode, three);
            // Searched only when the same endpoints already do better in three colours.
            if (three.m_error < best.m_error) {
                Improve(px, mode, three);
                best = three;
            }
        }
    }
    Store(best, mode, out);
}

} // namespace image
