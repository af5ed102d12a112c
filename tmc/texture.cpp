/*
 * Turns the tiled top level of an Xbox 360 texture into a plain DDS file, and words the warning
 * for texture data outside its file. UntileDds writes a 128-byte header, then walks the blocks row
 * by row, asking TiledBlockIndex where each lies in the source and swapping its byte pairs.
 * TiledExtent measures the span of that walk with the same index function, so a change to the
 * layout reaches both.
 */
#include "tmc/texture.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "base/paths.h"
#include "base/bytewriter.h"

bool IsUntileableFormat(std::uint32_t texFormat)
{
    return texFormat == kTexDxt1 || texFormat == kTexDxt3 || texFormat == kTexDxt5 || texFormat == kTexAti2;
}

// Block (33, 0) of a texture 40 blocks wide at 8 bytes per block: the width rounds up to 64, macro
// is 1024 and micro 8, so offset is 1032; the last step spreads it to byte 8200, which is block
// 1025, the second block of the second tile.
std::uint32_t TiledBlockIndex(std::uint32_t x, std::uint32_t y, std::uint32_t widthInBlocks, std::uint32_t bytesPerBlock)
{
    // The Xbox 360 lays a 2D texture out in macro tiles of 32 x 32 blocks, rows of tiles over the
    // width rounded up to 32 blocks, with the blocks of a tile interleaved by address bits.
    const std::uint32_t log2Bpb = bytesPerBlock == 8 ? 3 : 4;
    const std::uint32_t aligned = (widthInBlocks + 31) & ~31u;
    const std::uint32_t macro = ((x >> 5) + (y >> 5) * (aligned >> 5)) << (log2Bpb + 7);
    const std::uint32_t micro = ((x & 7) + ((y & 6) << 2)) << log2Bpb;
    const std::uint32_t offset = macro + ((micro & ~15u) << 1) + (micro & 15) + ((y & 8) << (3 + log2Bpb)) + ((y & 1) << 4);
    return (((offset & ~511u) << 3) + ((offset & 448) << 2) + (offset & 63) + ((y & 16) << 7) +
            ((((y & 8) >> 2) + (x >> 3)) & 3) * 64) >>
           log2Bpb;
}

void WarnOutside(Diagnostics& diagnostics, const char* section, std::uint64_t sectionPos, const std::string& what,
                 const std::string& file)
{
    diagnostics.Warning(DiagCode::kSectionOutsideFile, file,
                        "Warning! %s section at %llu: %s lies outside %s; it is skipped.", section,
                        static_cast<unsigned long long>(sectionPos), what.c_str(), file.c_str());
}

static const char* FourCcOf(std::uint32_t texType)
{
    switch (texType) {
    case kTexDxt1: return "DXT1";
    case kTexDxt3: return "DXT3";
    case kTexDxt5: return "DXT5";
    default: return "ATI2";
    }
}

static void PutDdsHeader(ByteWriter& out, std::uint32_t width, std::uint32_t height, std::uint32_t texType)
{
    // The zeros give the buffer its full header length, so the values below are put at fixed
    // offsets and the fields not named stay zero.
    out.Zeros(128);
    std::memcpy(out.Bytes().data(), "DDS ", 4);
    out.PutU32(4, 124);
    out.PutU32(8, 0x00081007); // caps, height, width, pixel format, linear size
    out.PutU32(12, height);
    out.PutU32(16, width);
    // A block of 4 x 4 pixels takes 8 bytes in DXT1 and 16 in the other formats: 256 x 128 gives
    // 16384 or 32768.
    out.PutU32(20, texType == kTexDxt1 ? width * height / 2 : width * height);
    out.PutU32(28, texType == kTexAti2 ? 1 : 0);
    out.PutU32(76, 32);
    out.PutU32(80, 4); // the pixel format is a four-character code
    std::memcpy(out.Bytes().data() + 84, FourCcOf(texType), 4);
    if (texType == kTexAti2) {
        out.PutU32(88, 32);
        out.PutU32(92, 0x00FF0000);
        out.PutU32(96, 0x0000FF00);
        out.PutU32(100, 0x000000FF);
        out.PutU32(104, 0xFF000000);
    }
    out.PutU32(108, 0x1000); // texture
}

std::uint64_t TiledExtent(std::uint32_t width, std::uint32_t height, std::uint32_t texType)
{
    const std::uint32_t bytesPerBlock = texType == kTexDxt1 ? 8 : 16;
    // Rounds up to whole blocks, so 5 pixels take 2. The sum is made in 64 bits because a width
    // near the 32-bit limit would wrap to 0.
    const std::uint32_t wb = static_cast<std::uint32_t>((std::uint64_t(width) + 3) / 4);
    const std::uint32_t hb = static_cast<std::uint32_t>((std::uint64_t(height) + 3) / 4);
    if (wb == 0 || hb == 0)
        return 0;
    // A macro tile's blocks all lie above those of the tiles before it, so the furthest block is
    // one of the last tile's.
    std::uint64_t extent = 0;
    // Starts at the last row of tiles: 40 blocks give y from 32 to 39. With no blocks hb - 1 would
    // wrap, hence the return above.
    for (std::uint32_t y = (hb - 1) & ~31u; y < hb; ++y)
        for (std::uint32_t x = (wb - 1) & ~31u; x < wb; ++x)
            extent = std::max<std::uint64_t>(extent, TiledBlockIndex(x, y, wb, bytesPerBlock) + 1ull);
    return extent * bytesPerBlock;
}

std::vector<std::uint8_t> UntileDds(const std::uint8_t* tiled, std::uint32_t width, std::uint32_t height,
                                    std::uint32_t texType)
{
    assert(IsUntileableFormat(texType));
    const std::uint32_t bytesPerBlock = texType == kTexDxt1 ? 8 : 16;
    const std::uint32_t wb = static_cast<std::uint32_t>((std::uint64_t(width) + 3) / 4);
    const std::uint32_t hb = static_cast<std::uint32_t>((std::uint64_t(height) + 3) / 4);
    ByteWriter out(false);
    out.Bytes().reserve(128 + std::size_t(wb) * hb * bytesPerBlock);
    PutDdsHeader(out, width, height, texType);
    std::vector<std::uint8_t>& bytes = out.Bytes();
    for (std::uint32_t y = 0; y < hb; ++y) {
        for (std::uint32_t x = 0; x < wb; ++x) {
            // The Xbox 360 stores the blocks as big-endian 16-bit words.
            const std::uint8_t* block = tiled + std::uint64_t(bytesPerBlock) * TiledBlockIndex(x, y, wb, bytesPerBlock);
            for (std::uint32_t k = 0; k < bytesPerBlock; k += 2) {
                bytes.push_back(block[k + 1]);
                bytes.push_back(block[k]);
            }
        }
    }
    // The name is a reference into the writer, so without the move the whole file would be copied.
    return std::move(bytes);
}
