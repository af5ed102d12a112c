// Texture sections: "TTDM" (a dictionary of whole DDS files, in the TMC or in the companion's
// texture block), "TTX" (an Xbox 360 XPR2 package whose pixel data lie tiled in the companion)
// and "TTC" (GTX files stored whole in the TMC). The reader records where each texture's bytes
// lie; it writes nothing (the commands write the texture files, tmc/texturefiles.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/bytereader.h"
#include "base/diagnostics.h"
#include "tmc/sectionheader.h"

// How a texture is stored.
enum class TextureKind : std::uint8_t {
    kDds,   // TTDM: a whole DDS file
    kTiled, // TTX: the tiled top level of an Xbox 360 texture, made into a DDS file (UntileDds)
    kGtx,   // TTC: an image of a GTX file, which is taken whole
};

// The file a texture's bytes lie in.
enum class TextureSource : std::uint8_t { kTmc, kCompanion };

// Why the bytes of a texture are not located (kNone: they are).
enum class TextureFault : std::uint8_t {
    kNone,
    kNoEntry,        // TTDM: its TTDH entry could not be read (reported while reading)
    kNoTableEntry,   // TTDM: its data table has no entry for it
    kNoTextureBlock, // TTDM: kept in the companion, whose texture block is empty
    kUnknownFormat,  // TTX: a format that is not made into a DDS file
    kIncomplete,     // TTC: its GTX file has no end block or does not lie inside the TMC
};

// One texture; its position in the model's m_texArr is the texture id the subsets refer to.
struct TextureRecord {
    char m_resType[4] = {};           // TTX: the resource type tag as stored
    std::uint32_t m_resOffset = 0;    // TTX: resource header offset in the package
    std::uint32_t m_resSize = 0;      // TTX: resource size
    std::uint32_t m_nameOffset = 0;   // TTX: name offset in the package
    std::string m_name;               // file name ("%02d.dds", or the TTX resource name)
    std::uint32_t m_dataOffset = 0;   // TTX: position in the companion; TTC: position in the TMC;
                                      // TTDM: in the TMC (location 0) or the companion, as listed
    std::uint32_t m_dataSize = 0;     // (unchecked against the file's size)
    std::uint32_t m_texFormat = 0;    // TTDM: location (0 = in the TMC); TTX: format code
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;

    TextureKind m_kind = TextureKind::kDds;
    std::int32_t m_section = -1;      // the texture section it was read from (index in m_sectionArr)
    // Where its bytes lie: TTDM the DDS file, TTX the tiled top level, TTC its GTX file (see
    // m_gtxFile). Offsets and sizes as the tables give them: whether they lie inside the file is
    // seen when the bytes are taken.
    TextureSource m_source = TextureSource::kTmc;
    std::uint64_t m_offset = 0;
    std::uint64_t m_size = 0;
    TextureFault m_fault = TextureFault::kNone;
    std::int32_t m_gtxFile = -1;      // TTC: index in the model's m_gtxFileArr; -1: incomplete
};

// A GTX file of a TTC section that ends with its end block, stored whole in the TMC.
struct GtxFile {
    std::uint32_t m_index = 0;        // its position in the TTC table: the file is "%02d.gtx"
    std::int32_t m_section = -1;
    std::uint64_t m_offset = 0;       // in the TMC
    std::uint64_t m_size = 0;
    bool m_inside = false;            // whether all of it lies inside the TMC
};

// TTX format codes that can be rebuilt as DDS files.
constexpr std::uint32_t kTexDxt1 = 0x52;
constexpr std::uint32_t kTexDxt3 = 0x53;
constexpr std::uint32_t kTexDxt5 = 0x54;
constexpr std::uint32_t kTexAti2 = 0x71;
bool IsUntileableFormat(std::uint32_t texFormat);

// Position, in blocks, of block (x, y) in the Xbox 360 2D tiled layout of a texture
// widthInBlocks blocks wide with bytesPerBlock (8 or 16) bytes per block.
std::uint32_t TiledBlockIndex(std::uint32_t x, std::uint32_t y, std::uint32_t widthInBlocks, std::uint32_t bytesPerBlock);

// The bytes the tiled top level of a texture spans (whole macro tiles, up to its furthest block),
// for an untileable format.
std::uint64_t TiledExtent(std::uint32_t width, std::uint32_t height, std::uint32_t texType);

// The plain DDS file of the tiled, 16-bit-swapped top level at `tiled`, which holds at least
// TiledExtent(width, height, texType) bytes.
std::vector<std::uint8_t> UntileDds(const std::uint8_t* tiled, std::uint32_t width, std::uint32_t height,
                                    std::uint32_t texType);

// Reports a part of a texture section (a table, a name block, a texture's data) that lies
// outside its file and is therefore skipped.
void WarnOutside(Diagnostics& diagnostics, const char* section, std::uint64_t sectionPos, const std::string& what,
                 const std::string& file);
