// BC7 and BC6H blocks. A block is 128 bits read from the lowest bit of its first byte up.
//
// BC7: the mode is the number of zero bits below the first set one (a block whose first byte is
// 0 is reserved and decodes as transparent black). Then, in this order: the partition, the
// rotation, the index selection bit, the colour bits (by channel, then subset, then endpoint),
// the alpha bits, the P-bits, the primary and the secondary indices. A subset's anchor pixel
// (pixel 0 for subset 0, the tables below for the others) stores its index with one bit less.
// Endpoints with a P-bit take it as their lowest bit; every endpoint is widened to 8 bits by
// repeating its top bits, and a pixel is ((64 - w) * e0 + w * e1 + 32) >> 6 with the weight w of
// its index.
//
// BC6H: the mode is the low 2 bits when those are below 2, else the low 5 bits. Each mode has
// its own order of endpoint bits (kBc6hLayouts, as the format's documentation writes them: v[a:b]
// takes the next bits of the block into bits b, then towards a, of v), then 5 partition bits when
// it has two subsets, then the indices (4 bits for one subset, 3 for two). Endpoints other than
// the first may be deltas from it; all are unquantised to 16 bits, interpolated as in BC7 and
// scaled to half-float bit patterns.
#include "image/bptcblocks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace image {
namespace {

// Subset of each pixel for the partitions of two and three subsets.
constexpr std::uint8_t kPartitions2[64][16] = {
    {0,0,1,1,0,0,1,1,0,0,1,1,0,0,1,1}, {0,0,0,1,0,0,0,1,0,0,0,1,0,0,0,1}, {0,1,1,1,0,1,1,1,0,1,1,1,0,1,1,1}, {0,0,0,1,0,0,1,1,0,0,1,1,0,1,1,1},
    {0,0,0,0,0,0,0,1,0,0,0,1,0,0,1,1}, {0,0,1,1,0,1,1,1,0,1,1,1,1,1,1,1}, {0,0,0,1,0,0,1,1,0,1,1,1,1,1,1,1}, {0,0,0,0,0,0,0,1,0,0,1,1,0,1,1,1},
    {0,0,0,0,0,0,0,0,0,0,0,1,0,0,1,1}, {0,0,1,1,0,1,1,1,1,1,1,1,1,1,1,1}, {0,0,0,0,0,0,0,1,0,1,1,1,1,1,1,1}, {0,0,0,0,0,0,0,0,0,0,0,1,0,1,1,1},
    {0,0,0,1,0,1,1,1,1,1,1,1,1,1,1,1}, {0,0,0,0,0,0,0,0,1,1,1,1,1,1,1,1}, {0,0,0,0,1,1,1,1,1,1,1,1,1,1,1,1}, {0,0,0,0,0,0,0,0,0,0,0,0,1,1,1,1},
    {0,0,0,0,1,0,0,0,1,1,1,0,1,1,1,1}, {0,1,1,1,0,0,0,1,0,0,0,0,0,0,0,0}, {0,0,0,0,0,0,0,0,1,0,0,0,1,1,1,0}, {0,1,1,1,0,0,1,1,0,0,0,1,0,0,0,0},
    {0,0,1,1,0,0,0,1,0,0,0,0,0,0,0,0}, {0,0,0,0,1,0,0,0,1,1,0,0,1,1,1,0}, {0,0,0,0,0,0,0,0,1,0,0,0,1,1,0,0}, {0,1,1,1,0,0,1,1,0,0,1,1,0,0,0,1},
    {0,0,1,1,0,0,0,1,0,0,0,1,0,0,0,0}, {0,0,0,0,1,0,0,0,1,0,0,0,1,1,0,0}, {0,1,1,0,0,1,1,0,0,1,1,0,0,1,1,0}, {0,0,1,1,0,1,1,0,0,1,1,0,1,1,0,0},
    {0,0,0,1,0,1,1,1,1,1,1,0,1,0,0,0}, {0,0,0,0,1,1,1,1,1,1,1,1,0,0,0,0}, {0,1,1,1,0,0,0,1,1,0,0,0,1,1,1,0}, {0,0,1,1,1,0,0,1,1,0,0,1,1,1,0,0},
    {0,1,0,1,0,1,0,1,0,1,0,1,0,1,0,1}, {0,0,0,0,1,1,1,1,0,0,0,0,1,1,1,1}, {0,1,0,1,1,0,1,0,0,1,0,1,1,0,1,0}, {0,0,1,1,0,0,1,1,1,1,0,0,1,1,0,0},
    {0,0,1,1,1,1,0,0,0,0,1,1,1,1,0,0}, {0,1,0,1,0,1,0,1,1,0,1,0,1,0,1,0}, {0,1,1,0,1,0,0,1,0,1,1,0,1,0,0,1}, {0,1,0,1,1,0,1,0,1,0,1,0,0,1,0,1},
    {0,1,1,1,0,0,1,1,1,1,0,0,1,1,1,0}, {0,0,0,1,0,0,1,1,1,1,0,0,1,0,0,0}, {0,0,1,1,0,0,1,0,0,1,0,0,1,1,0,0}, {0,0,1,1,1,0,1,1,1,1,0,1,1,1,0,0},
    {0,1,1,0,1,0,0,1,1,0,0,1,0,1,1,0}, {0,0,1,1,1,1,0,0,1,1,0,0,0,0,1,1}, {0,1,1,0,0,1,1,0,1,0,0,1,1,0,0,1}, {0,0,0,0,0,1,1,0,0,1,1,0,0,0,0,0},
    {0,1,0,0,1,1,1,0,0,1,0,0,0,0,0,0}, {0,0,1,0,0,1,1,1,0,0,1,0,0,0,0,0}, {0,0,0,0,0,0,1,0,0,1,1,1,0,0,1,0}, {0,0,0,0,0,1,0,0,1,1,1,0,0,1,0,0},
    {0,1,1,0,1,1,0,0,1,0,0,1,0,0,1,1}, {0,0,1,1,0,1,1,0,1,1,0,0,1,0,0,1}, {0,1,1,0,0,0,1,1,1,0,0,1,1,1,0,0}, {0,0,1,1,1,0,0,1,1,1,0,0,0,1,1,0},
    {0,1,1,0,1,1,0,0,1,1,0,0,1,0,0,1}, {0,1,1,0,0,0,1,1,0,0,1,1,1,0,0,1}, {0,1,1,1,1,1,1,0,1,0,0,0,0,0,0,1}, {0,0,0,1,1,0,0,0,1,1,1,0,0,1,1,1},
    {0,0,0,0,1,1,1,1,0,0,1,1,0,0,1,1}, {0,0,1,1,0,0,1,1,1,1,1,1,0,0,0,0}, {0,0,1,0,0,0,1,0,1,1,1,0,1,1,1,0}, {0,1,0,0,0,1,0,0,0,1,1,1,0,1,1,1},
};
constexpr std::uint8_t kPartitions3[64][16] = {
    {0,0,1,1,0,0,1,1,0,2,2,1,2,2,2,2}, {0,0,0,1,0,0,1,1,2,2,1,1,2,2,2,1}, {0,0,0,0,2,0,0,1,2,2,1,1,2,2,1,1}, {0,2,2,2,0,0,2,2,0,0,1,1,0,1,1,1},
    {0,0,0,0,0,0,0,0,1,1,2,2,1,1,2,2}, {0,0,1,1,0,0,1,1,0,0,2,2,0,0,2,2}, {0,0,2,2,0,0,2,2,1,1,1,1,1,1,1,1}, {0,0,1,1,0,0,1,1,2,2,1,1,2,2,1,1},
    {0,0,0,0,0,0,0,0,1,1,1,1,2,2,2,2}, {0,0,0,0,1,1,1,1,1,1,1,1,2,2,2,2}, {0,0,0,0,1,1,1,1,2,2,2,2,2,2,2,2}, {0,0,1,2,0,0,1,2,0,0,1,2,0,0,1,2},
    {0,1,1,2,0,1,1,2,0,1,1,2,0,1,1,2}, {0,1,2,2,0,1,2,2,0,1,2,2,0,1,2,2}, {0,0,1,1,0,1,1,2,1,1,2,2,1,2,2,2}, {0,0,1,1,2,0,0,1,2,2,0,0,2,2,2,0},
    {0,0,0,1,0,0,1,1,0,1,1,2,1,1,2,2}, {0,1,1,1,0,0,1,1,2,0,0,1,2,2,0,0}, {0,0,0,0,1,1,2,2,1,1,2,2,1,1,2,2}, {0,0,2,2,0,0,2,2,0,0,2,2,1,1,1,1},
    {0,1,1,1,0,1,1,1,0,2,2,2,0,2,2,2}, {0,0,0,1,0,0,0,1,2,2,2,1,2,2,2,1}, {0,0,0,0,0,0,1,1,0,1,2,2,0,1,2,2}, {0,0,0,0,1,1,0,0,2,2,1,0,2,2,1,0},
    {0,1,2,2,0,1,2,2,0,0,1,1,0,0,0,0}, {0,0,1,2,0,0,1,2,1,1,2,2,2,2,2,2}, {0,1,1,0,1,2,2,1,1,2,2,1,0,1,1,0}, {0,0,0,0,0,1,1,0,1,2,2,1,1,2,2,1},
    {0,0,2,2,1,1,0,2,1,1,0,2,0,0,2,2}, {0,1,1,0,0,1,1,0,2,0,0,2,2,2,2,2}, {0,0,1,1,0,1,2,2,0,1,2,2,0,0,1,1}, {0,0,0,0,2,0,0,0,2,2,1,1,2,2,2,1},
    {0,0,0,0,0,0,0,2,1,1,2,2,1,2,2,2}, {0,2,2,2,0,0,2,2,0,0,1,2,0,0,1,1}, {0,0,1,1,0,0,1,2,0,0,2,2,0,2,2,2}, {0,1,2,0,0,1,2,0,0,1,2,0,0,1,2,0},
    {0,0,0,0,1,1,1,1,2,2,2,2,0,0,0,0}, {0,1,2,0,1,2,0,1,2,0,1,2,0,1,2,0}, {0,1,2,0,2,0,1,2,1,2,0,1,0,1,2,0}, {0,0,1,1,2,2,0,0,1,1,2,2,0,0,1,1},
    {0,0,1,1,1,1,2,2,2,2,0,0,0,0,1,1}, {0,1,0,1,0,1,0,1,2,2,2,2,2,2,2,2}, {0,0,0,0,0,0,0,0,2,1,2,1,2,1,2,1}, {0,0,2,2,1,1,2,2,0,0,2,2,1,1,2,2},
    {0,0,2,2,0,0,1,1,0,0,2,2,0,0,1,1}, {0,2,2,0,1,2,2,1,0,2,2,0,1,2,2,1}, {0,1,0,1,2,2,2,2,2,2,2,2,0,1,0,1}, {0,0,0,0,2,1,2,1,2,1,2,1,2,1,2,1},
    {0,1,0,1,0,1,0,1,0,1,0,1,2,2,2,2}, {0,2,2,2,0,1,1,1,0,2,2,2,0,1,1,1}, {0,0,0,2,1,1,1,2,0,0,0,2,1,1,1,2}, {0,0,0,0,2,1,1,2,2,1,1,2,2,1,1,2},
    {0,2,2,2,0,1,1,1,0,1,1,1,0,2,2,2}, {0,0,0,2,1,1,1,2,1,1,1,2,0,0,0,2}, {0,1,1,0,0,1,1,0,0,1,1,0,2,2,2,2}, {0,0,0,0,0,0,0,0,2,1,1,2,2,1,1,2},
    {0,1,1,0,0,1,1,0,2,2,2,2,2,2,2,2}, {0,0,2,2,0,0,1,1,0,0,1,1,0,0,2,2}, {0,0,2,2,1,1,2,2,1,1,2,2,0,0,2,2}, {0,0,0,0,0,0,0,0,0,0,0,0,2,1,1,2},
    {0,0,0,2,0,0,0,1,0,0,0,2,0,0,0,1}, {0,2,2,2,1,2,2,2,0,2,2,2,1,2,2,2}, {0,1,0,1,2,2,2,2,2,2,2,2,2,2,2,2}, {0,1,1,1,2,0,1,1,2,2,0,1,2,2,2,0},
};
// Anchor pixels: of the second subset of two, and of the second and third subsets of three.
constexpr std::uint8_t kAnchor2[64] = {
    15,15,15,15,15,15,15,15, 15,15,15,15,15,15,15,15, 15, 2, 8, 2, 2, 8, 8,15,  2, 8, 2, 2, 8, 8, 2, 2,
    15,15, 6, 8, 2, 8,15,15,  2, 8, 2, 2, 2,15,15, 6,  6, 2, 6, 8,15,15, 2, 2, 15,15,15,15,15, 2, 2,15,
};
constexpr std::uint8_t kAnchor3b[64] = {
     3, 3,15,15, 8, 3,15,15,  8, 8, 6, 6, 6, 5, 3, 3,  3, 3, 8,15, 3, 3, 6,10,  5, 8, 8, 6, 8, 5,15,15,
     8,15, 3, 5, 6,10, 8,15, 15, 3,15, 5,15,15,15,15,  3,15, 5, 5, 5, 8, 5,10,  5,10, 8,13,15,12, 3, 3,
};
constexpr std::uint8_t kAnchor3c[64] = {
    15, 8, 8, 3,15,15, 3, 8, 15,15,15,15,15,15,15, 8, 15, 8,15, 3,15, 8,15, 8,  3,15, 6,10,15,15,10, 8,
    15, 3,15,10,10, 8, 9,10,  6,15, 8,15, 3, 6, 6, 8, 15, 3,15,15,15,15,15,15, 15,15,15,15, 3,15,15, 8,
};

constexpr std::uint8_t kWeights2[4] = {0, 21, 43, 64};
constexpr std::uint8_t kWeights3[8] = {0, 9, 18, 27, 37, 46, 55, 64};
constexpr std::uint8_t kWeights4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};

const std::uint8_t* Weights(int bits) { return bits == 2 ? kWeights2 : bits == 3 ? kWeights3 : kWeights4; }
int Interpolate(int e0, int e1, int w) { return ((64 - w) * e0 + w * e1 + 32) >> 6; }

// The block's bits from the lowest one up.
class BitReader {
public:
    explicit BitReader(const std::uint8_t* block) { std::memcpy(m_bytes, block, 16); }
    int Bit(int pos) const { return (m_bytes[pos >> 3] >> (pos & 7)) & 1; }
    int Read(int count)
    {
        int v = 0;
        for (int i = 0; i < count; ++i)
            v |= Bit(m_pos++) << i;
        return v;
    }
    int Position() const { return m_pos; }
    void Seek(int pos) { m_pos = pos; }

private:
    std::uint8_t m_bytes[16];
    int m_pos = 0;
};

int SubsetOf(int subsets, int partition, int pixel)
{
    return subsets == 1 ? 0 : subsets == 2 ? kPartitions2[partition][pixel] : kPartitions3[partition][pixel];
}

bool IsAnchor(int subsets, int partition, int pixel)
{
    if (pixel == 0)
        return true;
    if (subsets == 2)
        return pixel == kAnchor2[partition];
    if (subsets == 3)
        return pixel == kAnchor3b[partition] || pixel == kAnchor3c[partition];
    return false;
}

// Reads 16 indices of `bits` bits, anchors one bit shorter.
std::array<int, 16> ReadIndices(BitReader& bits, int count, int subsets, int partition)
{
    std::array<int, 16> out {};
    for (int i = 0; i < 16; ++i)
        out[i] = bits.Read(IsAnchor(subsets, partition, i) ? count - 1 : count);
    return out;
}

struct Bc7Mode {
    int subsets, partitionBits, rotationBits, selectionBits, colourBits, alphaBits, endpointPBits, sharedPBits, indexBits, index2Bits;
};
constexpr Bc7Mode kBc7Modes[8] = {
    {3, 4, 0, 0, 4, 0, 1, 0, 3, 0}, {2, 6, 0, 0, 6, 0, 0, 1, 3, 0}, {3, 6, 0, 0, 5, 0, 0, 0, 2, 0}, {2, 6, 0, 0, 7, 0, 1, 0, 2, 0},
    {1, 0, 2, 1, 5, 6, 0, 0, 2, 3}, {1, 0, 2, 0, 7, 8, 0, 0, 2, 2}, {1, 0, 0, 0, 7, 7, 1, 0, 4, 0}, {2, 6, 0, 0, 5, 5, 1, 0, 2, 0},
};

// ---- BC6H ----

// Endpoint bits of each mode in block order, as the format's documentation lists them.
struct Bc6hMode {
    int number;
    bool transformed;
    int partitionBits, endpointBits;
    std::array<int, 3> deltaBits;
    std::string_view layout;
};
constexpr Bc6hMode kBc6hModes[14] = {
    {0, true, 5, 10, {5, 5, 5}, "m[1:0],g2[4],b2[4],b3[4],r0[9:0],g0[9:0],b0[9:0],r1[4:0],g3[4],g2[3:0],g1[4:0],b3[0],g3[3:0],b1[4:0],b3[1],b2[3:0],r2[4:0],b3[2],r3[4:0],b3[3]"},
    {1, true, 5, 7, {6, 6, 6}, "m[1:0],g2[5],g3[4],g3[5],r0[6:0],b3[0],b3[1],b2[4],g0[6:0],b2[5],b3[2],g2[4],b0[6:0],b3[3],b3[5],b3[4],r1[5:0],g2[3:0],g1[5:0],g3[3:0],b1[5:0],b2[3:0],r2[5:0],r3[5:0]"},
    {2, true, 5, 11, {5, 4, 4}, "m[4:0],r0[9:0],g0[9:0],b0[9:0],r1[4:0],r0[10],g2[3:0],g1[3:0],g0[10],b3[0],g3[3:0],b1[3:0],b0[10],b3[1],b2[3:0],r2[4:0],b3[2],r3[4:0],b3[3]"},
    {6, true, 5, 11, {4, 5, 4}, "m[4:0],r0[9:0],g0[9:0],b0[9:0],r1[3:0],r0[10],g3[4],g2[3:0],g1[4:0],g0[10],g3[3:0],b1[3:0],b0[10],b3[1],b2[3:0],r2[3:0],b3[0],b3[2],r3[3:0],g2[4],b3[3]"},
    {10, true, 5, 11, {4, 4, 5}, "m[4:0],r0[9:0],g0[9:0],b0[9:0],r1[3:0],r0[10],b2[4],g2[3:0],g1[3:0],g0[10],b3[0],g3[3:0],b1[4:0],b0[10],b2[3:0],r2[3:0],b3[1],b3[2],r3[3:0],b3[4],b3[3]"},
    {14, true, 5, 9, {5, 5, 5}, "m[4:0],r0[8:0],b2[4],g0[8:0],g2[4],b0[8:0],b3[4],r1[4:0],g3[4],g2[3:0],g1[4:0],b3[0],g3[3:0],b1[4:0],b3[1],b2[3:0],r2[4:0],b3[2],r3[4:0],b3[3]"},
    {18, true, 5, 8, {6, 5, 5}, "m[4:0],r0[7:0],g3[4],b2[4],g0[7:0],b3[2],g2[4],b0[7:0],b3[3],b3[4],r1[5:0],g2[3:0],g1[4:0],b3[0],g3[3:0],b1[4:0],b3[1],b2[3:0],r2[5:0],r3[5:0]"},
    {22, true, 5, 8, {5, 6, 5}, "m[4:0],r0[7:0],b3[0],b2[4],g0[7:0],g2[5],g2[4],b0[7:0],g3[5],b3[4],r1[4:0],g3[4],g2[3:0],g1[5:0],g3[3:0],b1[4:0],b3[1],b2[3:0],r2[4:0],b3[2],r3[4:0],b3[3]"},
    {26, true, 5, 8, {5, 5, 6}, "m[4:0],r0[7:0],b3[1],b2[4],g0[7:0],b2[5],g2[4],b0[7:0],b3[5],b3[4],r1[4:0],g3[4],g2[3:0],g1[4:0],b3[0],g3[3:0],b1[5:0],b2[3:0],r2[4:0],b3[2],r3[4:0],b3[3]"},
    {30, false, 5, 6, {6, 6, 6}, "m[4:0],r0[5:0],g3[4],b3[0],b3[1],b2[4],g0[5:0],g2[5],b2[5],b3[2],g2[4],b0[5:0],g3[5],b3[3],b3[5],b3[4],r1[5:0],g2[3:0],g1[5:0],g3[3:0],b1[5:0],b2[3:0],r2[5:0],r3[5:0]"},
    {3, false, 0, 10, {10, 10, 10}, "m[4:0],r0[9:0],g0[9:0],b0[9:0],r1[9:0],g1[9:0],b1[9:0]"},
    {7, true, 0, 11, {9, 9, 9}, "m[4:0],r0[9:0],g0[9:0],b0[9:0],r1[8:0],r0[10],g1[8:0],g0[10],b1[8:0],b0[10]"},
    {11, true, 0, 12, {8, 8, 8}, "m[4:0],r0[9:0],g0[9:0],b0[9:0],r1[7:0],r0[10:11],g1[7:0],g0[10:11],b1[7:0],b0[10:11]"},
    {15, true, 0, 16, {4, 4, 4}, "m[4:0],r0[9:0],g0[9:0],b0[9:0],r1[3:0],r0[10:15],g1[3:0],g0[10:15],b1[3:0],b0[10:15]"},
};

// Where each of a mode's header bits goes: endpoint value (channel * 4 + endpoint) and bit, or -1.
struct BitTarget {
    std::int8_t value, bit;
};

std::vector<BitTarget> ParseLayout(std::string_view layout)
{
    std::vector<BitTarget> out;
    std::size_t i = 0;
    while (i < layout.size()) {
        const char name = layout[i];
        const int endpoint = name == 'm' ? 0 : layout[i + 1] - '0';
        i = layout.find('[', i) + 1;
        const std::size_t close = layout.find(']', i);
        const std::string_view range = layout.substr(i, close - i);
        const std::size_t colon = range.find(':');
        const int a = std::stoi(std::string(range.substr(0, colon)));
        const int b = colon == std::string_view::npos ? a : std::stoi(std::string(range.substr(colon + 1)));
        const int channel = name == 'r' ? 0 : name == 'g' ? 1 : name == 'b' ? 2 : -1;
        for (int k = 0, n = std::abs(a - b) + 1; k < n; ++k) {
            const int bit = a >= b ? b + k : b - k;
            out.push_back({static_cast<std::int8_t>(channel < 0 ? -1 : channel * 4 + endpoint), static_cast<std::int8_t>(bit)});
        }
        i = close + 2;
    }
    return out;
}

int SignExtend(int v, int bits) { return bits >= 32 ? v : (v ^ (1 << (bits - 1))) - (1 << (bits - 1)); }

int Unquantise(int x, int bits, bool isSigned)
{
    if (!isSigned) {
        if (bits >= 15 || x == 0)
            return x;
        if (x == (1 << bits) - 1)
            return 0xFFFF;
        return ((x << 15) + 0x4000) >> (bits - 1);
    }
    if (bits >= 16)
        return x;
    const bool negative = x < 0;
    const int magnitude = negative ? -x : x;
    int unq = 0;
    if (magnitude == 0)
        unq = 0;
    else if (magnitude >= (1 << (bits - 1)) - 1)
        unq = 0x7FFF;
    else
        unq = ((magnitude << 15) + 0x4000) >> (bits - 1);
    return negative ? -unq : unq;
}

float HalfToFloat(int bits)
{
    const int sign = bits >> 15 & 1, exponent = bits >> 10 & 31, mantissa = bits & 1023;
    float v = exponent == 0 ? std::ldexp(float(mantissa), -24)
              : exponent == 31 ? 65504.0f
                               : std::ldexp(float(mantissa | 1024), exponent - 25);
    return sign ? -v : v;
}

std::uint8_t ToSrgbByte(float linear)
{
    const float v = std::clamp(linear, 0.0f, 1.0f);
    const float s = v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
    return static_cast<std::uint8_t>(std::lround(s * 255.0f));
}

} // namespace

void DecodeBc7Block(const std::uint8_t* block, BlockPixels& out)
{
    out.fill(0);
    if (block[0] == 0)
        return; // reserved
    int modeNumber = 0;
    while (!(block[0] >> modeNumber & 1))
        ++modeNumber;
    const Bc7Mode& mode = kBc7Modes[modeNumber];
    BitReader bits(block);
    bits.Read(modeNumber + 1);
    const int partition = bits.Read(mode.partitionBits);
    const int rotation = bits.Read(mode.rotationBits);
    const int selection = bits.Read(mode.selectionBits);
    const int ends = 2 * mode.subsets;
    int endpoints[6][4] {}; // subset * 2 + endpoint, R G B A
    for (int c = 0; c < 3; ++c)
        for (int e = 0; e < ends; ++e)
            endpoints[e][c] = bits.Read(mode.colourBits);
    for (int e = 0; e < ends; ++e)
        endpoints[e][3] = mode.alphaBits ? bits.Read(mode.alphaBits) : 255;
    int colourBits = mode.colourBits, alphaBits = mode.alphaBits;
    if (mode.endpointPBits || mode.sharedPBits) {
        int pbits[6] {};
        if (mode.endpointPBits) {
            for (int e = 0; e < ends; ++e)
                pbits[e] = bits.Read(1);
        } else {
            for (int s = 0; s < mode.subsets; ++s)
                pbits[2 * s] = pbits[2 * s + 1] = bits.Read(1);
        }
        for (int e = 0; e < ends; ++e) {
            for (int c = 0; c < 3; ++c)
                endpoints[e][c] = endpoints[e][c] << 1 | pbits[e];
            if (mode.alphaBits)
                endpoints[e][3] = endpoints[e][3] << 1 | pbits[e];
        }
        ++colourBits;
        if (mode.alphaBits)
            ++alphaBits;
    }
    for (int e = 0; e < ends; ++e) {
        for (int c = 0; c < 4; ++c) {
            const int width = c < 3 ? colourBits : alphaBits;
            if (width > 0 && width < 8)
                endpoints[e][c] = (endpoints[e][c] << (8 - width)) | (endpoints[e][c] >> (2 * width - 8));
        }
    }
    const std::array<int, 16> primary = ReadIndices(bits, mode.indexBits, mode.subsets, partition);
    std::array<int, 16> secondary {};
    if (mode.index2Bits)
        secondary = ReadIndices(bits, mode.index2Bits, 1, 0);
    const bool colourFromSecondary = mode.index2Bits && selection == 1;
    const int colourIndexBits = colourFromSecondary ? mode.index2Bits : mode.indexBits;
    const bool alphaFromSecondary = mode.index2Bits && selection == 0;
    const int alphaIndexBits = alphaFromSecondary ? mode.index2Bits : mode.indexBits;
    for (int i = 0; i < 16; ++i) {
        const int s = SubsetOf(mode.subsets, partition, i);
        const int* e0 = endpoints[2 * s];
        const int* e1 = endpoints[2 * s + 1];
        const int wc = Weights(colourIndexBits)[colourFromSecondary ? secondary[i] : primary[i]];
        const int wa = Weights(alphaIndexBits)[alphaFromSecondary ? secondary[i] : primary[i]];
        int rgba[4];
        for (int c = 0; c < 3; ++c)
            rgba[c] = Interpolate(e0[c], e1[c], wc);
        rgba[3] = Interpolate(e0[3], e1[3], wa);
        if (rotation)
            std::swap(rgba[3], rgba[rotation - 1]);
        for (int c = 0; c < 4; ++c)
            out[4 * i + c] = static_cast<std::uint8_t>(rgba[c]);
    }
}

void DecodeBc6hBlock(const std::uint8_t* block, bool isSigned, BlockPixels& out)
{
    static const std::vector<std::vector<BitTarget>> layouts = [] {
        std::vector<std::vector<BitTarget>> all;
        for (const Bc6hMode& m : kBc6hModes)
            all.push_back(ParseLayout(m.layout));
        return all;
    }();
    const int modeNumber = (block[0] & 3) < 2 ? block[0] & 3 : block[0] & 31;
    int which = -1;
    for (int k = 0; k < 14; ++k)
        if (kBc6hModes[k].number == modeNumber)
            which = k;
    for (int i = 0; i < 16; ++i) {
        out[4 * i] = out[4 * i + 1] = out[4 * i + 2] = 0;
        out[4 * i + 3] = 255;
    }
    if (which < 0)
        return; // reserved mode: black
    const Bc6hMode& mode = kBc6hModes[which];
    BitReader bits(block);
    int values[12] {}; // channel * 4 + endpoint
    const std::vector<BitTarget>& layout = layouts[which];
    for (std::size_t pos = 0; pos < layout.size(); ++pos)
        if (layout[pos].value >= 0)
            values[layout[pos].value] |= bits.Bit(static_cast<int>(pos)) << layout[pos].bit;
    bits.Seek(static_cast<int>(layout.size()));
    const int subsets = mode.partitionBits ? 2 : 1;
    const int partition = bits.Read(mode.partitionBits);
    const int ends = 2 * subsets, epb = mode.endpointBits;
    for (int c = 0; c < 3; ++c) {
        int& e0 = values[c * 4];
        if (isSigned)
            e0 = SignExtend(e0, epb);
        for (int e = 1; e < ends; ++e) {
            int& v = values[c * 4 + e];
            if (mode.transformed) {
                v = SignExtend(v, mode.deltaBits[c]);
                v = (e0 + v) & ((1 << epb) - 1);
                if (isSigned)
                    v = SignExtend(v, epb);
            } else if (isSigned) {
                v = SignExtend(v, epb);
            }
        }
        for (int e = 0; e < ends; ++e)
            values[c * 4 + e] = Unquantise(values[c * 4 + e], epb, isSigned);
    }
    const int indexBits = subsets == 1 ? 4 : 3;
    const std::array<int, 16> indices = ReadIndices(bits, indexBits, subsets, partition);
    for (int i = 0; i < 16; ++i) {
        const int s = subsets == 1 ? 0 : kPartitions2[partition][i];
        const int w = Weights(indexBits)[indices[i]];
        for (int c = 0; c < 3; ++c) {
            const int v = Interpolate(values[c * 4 + 2 * s], values[c * 4 + 2 * s + 1], w);
            int half = 0;
            if (!isSigned)
                half = (v * 31) >> 6;
            else
                half = v < 0 ? (((-v) * 31) >> 5) | 0x8000 : (v * 31) >> 5;
            out[4 * i + c] = ToSrgbByte(HalfToFloat(half));
        }
    }
}

} // namespace image
