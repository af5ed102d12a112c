// How close two images of the same size are: the peak signal-to-noise ratio over chosen channels.
#pragma once

#include <cstdint>

#include "image/ddsdecode.h"

namespace image {

// Channel bits for Psnr: R 1, G 2, B 4, A 8.
constexpr std::uint8_t kChannelsR = 1, kChannelsRg = 3, kChannelsRgb = 7, kChannelsRgba = 15;

// 10 log10(255^2 / mean squared error) over the channels in `channels`, in dB; infinity for
// equal images, NaN when the sizes differ or no channel is chosen.
double Psnr(const Rgba8Image& a, const Rgba8Image& b, std::uint8_t channels);

} // namespace image
