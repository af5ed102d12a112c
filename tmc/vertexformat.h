// The vertex elements a model's declarations can name: the usages, and for each usage the element
// type codes the tools know, with the layout (kind) and size of an element of that code. The
// decoder (scene/vertexdecode), the encoder (edit/vertexencode) and the game-type scorer
// (tmc/gametype) all look codes up here, so a new code is one line of the table.
//
// The codes come in two families, told apart by the first byte of the TMC header's version:
// 0xFF files (one platform's packed codes, e.g. 0x2A23B9 for positions) and ordinary files (small
// codes such as 2, 3, 11). Most codes mean the same in both; an entry says where one does not.
#pragma once

#include <cstdint>
#include <span>

// Vertex element usages of a declaration.
enum VertexUsage : std::uint16_t {
    kUsagePosition = 0,
    kUsageWeight = 1,
    kUsagePalette = 2,
    kUsageNormal = 3,
    kUsageTexCoord = 5,
    kUsageTangent = 6,
    kUsageTangentAlt = 11, // a second tangent usage; it takes the same codes as kUsageTangent
};

// The name `info --json` gives a usage ("other" for one the tools do not read).
const char* VertexUsageName(std::uint16_t usage);

// Which files a code is known in.
enum class VertexFamily : std::uint8_t { kBoth, kPacked /* 0xFF files */, kOrdinary };

// How an element's bytes hold its value.
enum class ElementKind : std::uint8_t {
    kFloat3,        // three float32
    kFloat4,        // four float32
    kNormal111110,  // 32 bits: signed 11:11:10 fields over 1023, 1023, 511, normalised
    kShort3,        // three int16 over 32767 (the normal's three of them)
    kHalf3,         // three half floats
    kPacked1010102, // 32 bits: signed 10:10:10 over 511 and a signed 2-bit w, normalised
    kHalfPair,      // (u, v) as two half floats
    kHalfPairs2,    // two (u, v) pairs of half floats
    kByte4,         // four bytes (weights over 255, or palette slots)
    kHalf4,         // four half floats per element; weight elements of this kind lie back to back
};

// The bytes one element of the kind takes.
std::uint32_t ElementKindBytes(ElementKind kind);

struct VertexFormat {
    VertexUsage m_usage = kUsagePosition; // kUsageTangent stands for both tangent usages
    std::uint32_t m_type = 0;
    VertexFamily m_family = VertexFamily::kBoth;
    ElementKind m_kind = ElementKind::kFloat3;
    std::uint32_t m_bytes = 0; // ElementKindBytes(m_kind)
};

// Every known (usage, code) pair.
std::span<const VertexFormat> VertexFormats();

// The entry of the usage and code in a file of the family; nullptr for a code the family does not
// know. A tangent of any code the table does not list is four float32 (the entry returned then
// has m_type 0 and stands for all of them).
const VertexFormat* FindVertexFormat(std::uint16_t usage, std::uint32_t type, bool ffFile);
