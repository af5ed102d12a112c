/*
 * Sums squared byte differences over the chosen channels and gives their mean as decibels against
 * a peak of 255.
 */
#include "image/psnr.h"

#include <cmath>
#include <limits>

namespace image {

double Psnr(const Rgba8Image& a, const Rgba8Image& b, std::uint8_t channels)
{
    if (a.m_width != b.m_width || a.m_height != b.m_height || a.m_pixels.size() != b.m_pixels.size() || (channels & 15) == 0)
        return std::numeric_limits<double>::quiet_NaN();
    double sum = 0;
    std::size_t count = 0;
    for (std::size_t i = 0; i < a.m_pixels.size(); ++i) {
        // Bit i & 3 picks the channel: mask 7 skips every fourth byte, alpha.
        if (!(channels >> (i & 3) & 1))
            continue;
        const double d = double(a.m_pixels[i]) - double(b.m_pixels[i]);
        sum += d * d;
        ++count;
    }
    if (count == 0)
        return std::numeric_limits<double>::quiet_NaN();
    if (sum == 0)
        return std::numeric_limits<double>::infinity();
    // If every byte differs by 1, sum equals count: about 48.13 dB.
    return 10.0 * std::log10(255.0 * 255.0 * double(count) / sum);
}

} // namespace image
