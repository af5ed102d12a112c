// Encoding 4 x 4 pixel blocks into the block-compressed formats BC1 to BC5 (DXT1 to DXT5, ATI1
// and ATI2 in DDS terms), the inverse of image/bcblocks.h: what DecodeBlock gives back from the
// bytes is what the encoder aims at.
//
// stb_dxt (high-quality mode) gives a first colour part; the best encoder then refines its
// endpoints against the decoded colours (least squares on the chosen indices, then a search of
// the neighbouring 5:6:5 endpoints) and tries BC1's three-colour mode, keeping whichever decodes
// closest. Channel parts (BC3's alpha, BC4, BC5) search the endpoints of both of their modes
// (six values plus 0 and 255, and eight values) where stb_dxt takes the minimum and maximum.
// DXT3's colour part is BC1's without the three-colour mode, its alpha 4 bits a pixel rounded.
//
// What the formats take from RGBA: BC1 to BC3 R G B (and A), BC4 R, BC5 R and G. With 1-bit
// alpha, BC1 makes pixels of alpha below 128 transparent black and the others opaque. Signed
// BC4 and BC5 map 0..255 to -127..127, as the decoder shows them.
#pragma once

#include <cstdint>
#include <vector>

#include "image/bcblocks.h"
#include "image/ddsdecode.h"

namespace image {

enum class BlockEncoder : std::uint8_t {
    kBest, // the refined encoder described above
    kStb,  // stb_dxt's high-quality mode alone (the baseline of the benchmark)
};

struct BlockEncoding {
    BlockFormat m_format = BlockFormat::kBc1;
    bool m_bc1Alpha = false; // BC1 only: pixels of alpha below 128 become transparent
    BlockEncoder m_encoder = BlockEncoder::kBest;
};

// Whether the format can be encoded (BC1 to BC5, signed ones included).
bool CanEncode(BlockFormat format);

// Encodes one block into the BlockBytes(format) bytes at `out`.
void EncodeBlock(const BlockEncoding& encoding, const BlockPixels& pixels, std::uint8_t* out);

// The blocks of a whole image, row by row over its size rounded up to 4 (a block that reaches
// past the edge repeats the edge's pixels), encoded on `threads` threads (0: every core).
std::vector<std::uint8_t> EncodeBlocks(const BlockEncoding& encoding, const Rgba8Image& image, unsigned threads);

} // namespace image
