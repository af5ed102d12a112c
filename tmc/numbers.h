// Small conversions of stored values shared by the section parsers.
#pragma once

#include <cmath>
#include <cstdint>

// Several records keep a float field as an unsigned integer by dropping the fraction. A value
// that has no such integer (NaN, negative, too large) is stored as 0, or as the largest value
// when it is too large.
inline std::uint32_t TruncateToU32(float v)
{
    if (std::isnan(v) || v <= 0.0f)
        return 0;
    if (v >= 4294967296.0f)
        return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(v);
}

// A position inside the TMC computed from stored offsets; positions past 4 GiB lie past the end
// of any TMC and read as zeros.
inline std::uint32_t PositionOf(std::uint64_t base, std::uint64_t offset)
{
    std::uint64_t p = base + offset;
    return p > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(p);
}
