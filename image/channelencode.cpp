// Channel parts (BC3's alpha, BC4, each half of BC5). A part has two modes: endpoints e0 > e1
// give e0, e1 and six values between them; e0 <= e1 give e0, e1, four values between them, 0
// and 255. Each mode is searched in turn:
//   1. the endpoints start at the smallest and largest value (of the values other than 0 and
//      255 in the second mode, which has those for free);
//   2. least squares: the endpoints that fit the values best for the indices chosen, rounded,
//      and the indices chosen again, while that lowers the error;
//   3. the neighbours: one endpoint a step up or down, or both a step apart or together,
//      taken while one helps.
// The error is the squared distance to what image/bcblocks.h decodes.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include <stb_dxt.h>
#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define TMCKIT_CHANNEL_SSE2 1
#endif

#include "image/bcencodeparts.h"

namespace image {
namespace {

using Values = std::array<int, 16>; // as decoded, 0..255

// When the second mode is searched too: the first mode's error (the squares' sum) above this,
// or a value this close to 0 or 255.
constexpr std::int64_t kSixModeError = 100;
constexpr int kSixModeReach = 8;

// x rounded half away from zero, as std::lround (without its library call).
int Round(double x) { return x < 0 ? -static_cast<int>(-x + 0.5) : static_cast<int>(x + 0.5); }

struct Candidate {
    int m_e0 = 0, m_e1 = 0; // endpoints as numbers: 0..255, or -127..127 when signed
    std::int64_t m_error = std::numeric_limits<std::int64_t>::max();
    std::array<std::uint8_t, 16> m_indices {};
};

struct Part {
    Values m_values;
    std::array<std::uint8_t, 16> m_bytes; // the values again, as bytes
    bool m_signed = false;
    int m_lo = 0, m_hi = 255;
};

std::uint8_t Stored(int e, bool isSigned) { return static_cast<std::uint8_t>(isSigned ? static_cast<std::int8_t>(e) : e); }

// A value 0..255 as an endpoint number.
double ToEndpoint(const Part& part, double v) { return part.m_signed ? v * 254.0 / 255.0 - 127.0 : v; }

// What ChannelValuesOf gives for unsigned endpoints, in integers: the values between the
// endpoints are n / d rounded, which never falls on a half since d (7 or 5) is odd.
std::array<int, 8> UnsignedValues(int e0, int e1)
{
    std::array<int, 8> v {e0, e1};
    if (e0 > e1) {
        for (int i = 1; i <= 6; ++i)
            v[1 + i] = (2 * ((7 - i) * e0 + i * e1) + 7) / 14;
    } else {
        for (int i = 1; i <= 4; ++i)
            v[1 + i] = (2 * ((5 - i) * e0 + i * e1) + 5) / 10;
        v[6] = 0;
        v[7] = 255;
    }
    return v;
}

std::array<int, 8> PaletteOf(const Part& part, const Candidate& c)
{
    std::array<int, 8> palette;
    if (part.m_signed) {
        const auto bytes = ChannelValuesOf(Stored(c.m_e0, true), Stored(c.m_e1, true), true);
        std::copy(bytes.begin(), bytes.end(), palette.begin());
    } else {
        palette = UnsignedValues(c.m_e0, c.m_e1);
    }
    return palette;
}

// Chooses the nearest value of every pixel (the first of equally near ones; kIndices false: the
// error alone) and sets the error; all sixteen pixels at once where the processor can.
template <bool kIndices = true>
void Evaluate(const Part& part, Candidate& c)
{
    const std::array<int, 8> palette = PaletteOf(part, c);
#ifdef TMCKIT_CHANNEL_SSE2
    const __m128i values = _mm_loadu_si128(reinterpret_cast<const __m128i*>(part.m_bytes.data()));
    __m128i nearest = _mm_set1_epi8(-1), index = _mm_setzero_si128();
    for (int k = 0; k < 8; ++k) {
        const __m128i p = _mm_set1_epi8(static_cast<char>(palette[k]));
        const __m128i d = _mm_or_si128(_mm_subs_epu8(values, p), _mm_subs_epu8(p, values));
        if constexpr (kIndices) {
            const __m128i notCloser = _mm_cmpeq_epi8(_mm_min_epu8(d, nearest), nearest); // d >= nearest
            index = _mm_or_si128(_mm_and_si128(notCloser, index), _mm_andnot_si128(notCloser, _mm_set1_epi8(static_cast<char>(k))));
        }
        nearest = _mm_min_epu8(nearest, d);
    }
    if constexpr (kIndices)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(c.m_indices.data()), index);
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_unpacklo_epi8(nearest, zero), hi = _mm_unpackhi_epi8(nearest, zero);
    __m128i sum = _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
    c.m_error = _mm_cvtsi128_si32(sum);
#else
    std::int64_t total = 0;
    for (int i = 0; i < 16; ++i) {
        int best = std::numeric_limits<int>::max(), bestIndex = 0;
        for (int k = 0; k < 8; ++k) {
            const int d = (part.m_values[i] - palette[k]) * (part.m_values[i] - palette[k]);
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

bool InMode(const Candidate& c, bool eight) { return eight ? c.m_e0 > c.m_e1 : c.m_e0 <= c.m_e1; }

// Least-squares endpoints for the indices; the second mode's 0 and 255 take no part.
bool FitEndpoints(const Part& part, bool eight, Candidate& c)
{
    double aa = 0, ab = 0, bb = 0, ax = 0, bx = 0;
    for (int i = 0; i < 16; ++i) {
        const int index = c.m_indices[i];
        if (!eight && index >= 6)
            continue;
        const double w = index == 0 ? 1.0 : index == 1 ? 0.0 : eight ? (8 - index) / 7.0 : (6 - index) / 5.0, v = 1 - w;
        const double x = ToEndpoint(part, part.m_values[i]);
        aa += w * w;
        ab += w * v;
        bb += v * v;
        ax += w * x;
        bx += v * x;
    }
    const double det = aa * bb - ab * ab;
    if (std::abs(det) < 1e-9)
        return false;
    c.m_e0 = std::clamp(Round((ax * bb - bx * ab) / det), part.m_lo, part.m_hi);
    c.m_e1 = std::clamp(Round((bx * aa - ax * ab) / det), part.m_lo, part.m_hi);
    return true;
}

Candidate SearchMode(const Part& part, bool eight)
{
    int lo = 255, hi = 0;
    for (int v : part.m_values) {
        if (eight || (v != 0 && v != 255)) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
    Candidate best;
    if (lo > hi)
        lo = hi = 0;
    const int e0 = Round(ToEndpoint(part, hi)), e1 = Round(ToEndpoint(part, lo));
    best.m_e0 = eight ? e0 : e1;
    best.m_e1 = eight ? e1 : e0;
    if (eight && best.m_e0 == best.m_e1) {
        if (best.m_e0 < part.m_hi)
            ++best.m_e0;
        else
            --best.m_e1;
    }
    Evaluate(part, best);
    for (int round = 0; round < 4; ++round) {
        Candidate next = best;
        if (!FitEndpoints(part, eight, next) || !InMode(next, eight))
            break;
        Evaluate(part, next);
        if (next.m_error >= best.m_error)
            break;
        best = next;
    }
    static constexpr int kSteps[6][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, -1}, {-1, 1}};
    bool moved = false;
    for (int round = 0; round < 8 && best.m_error > 0; ++round) {
        const Candidate start = best;
        for (const auto& step : kSteps) {
            Candidate next = start;
            next.m_e0 += step[0];
            next.m_e1 += step[1];
            if (next.m_e0 < part.m_lo || next.m_e0 > part.m_hi || next.m_e1 < part.m_lo || next.m_e1 > part.m_hi || !InMode(next, eight))
                continue;
            Evaluate<false>(part, next);
            if (next.m_error < best.m_error)
                best = next;
        }
        if (best.m_e0 == start.m_e0 && best.m_e1 == start.m_e1)
            break;
        moved = true;
    }
    if (moved)
        Evaluate(part, best); // the indices of the endpoints found
    return best;
}

void Store(const Candidate& c, bool isSigned, std::uint8_t* out)
{
    out[0] = Stored(c.m_e0, isSigned);
    out[1] = Stored(c.m_e1, isSigned);
    std::uint64_t bits = 0;
    for (int i = 0; i < 16; ++i)
        bits |= std::uint64_t(c.m_indices[i]) << (3 * i);
    for (int k = 0; k < 6; ++k)
        out[2 + k] = static_cast<std::uint8_t>(bits >> (8 * k));
}

} // namespace

void EncodeChannelPart(const BlockPixels& pixels, int channel, bool isSigned, BlockEncoder encoder, std::uint8_t* out)
{
    Part part;
    for (int i = 0; i < 16; ++i) {
        part.m_values[i] = pixels[4 * i + channel];
        part.m_bytes[i] = pixels[4 * i + channel];
    }
    if (encoder == BlockEncoder::kStb && !isSigned) {
        std::uint8_t values[16];
        std::copy(part.m_values.begin(), part.m_values.end(), values);
        stb_compress_bc4_block(out, values);
        return;
    }
    part.m_signed = isSigned;
    part.m_lo = isSigned ? -127 : 0;
    part.m_hi = isSigned ? 127 : 255;
    const Candidate eight = SearchMode(part, true);
    // The second mode pays where the block reaches near 0 or 255 (which it has for free) or where
    // the first leaves a visible error; elsewhere it is seldom better and not worth its time.
    const auto [lo, hi] = std::minmax_element(part.m_values.begin(), part.m_values.end());
    const bool trySix = eight.m_error > kSixModeError || *lo < kSixModeReach || *hi > 255 - kSixModeReach;
    const Candidate six = eight.m_error == 0 || !trySix ? eight : SearchMode(part, false);
    Store(six.m_error < eight.m_error ? six : eight, isSigned, out);
}

} // namespace image
