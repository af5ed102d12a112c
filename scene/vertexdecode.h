// Decoding of the vertex and index bytes of a model: elements by their type code (what each code
// holds is the table of tmc/vertexformat.h), half floats, and triangles from 16-bit strips or
// lists. Pure functions over a ByteReader holding the data file's vertex or index bytes; nothing
// here knows of FBX.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "base/bytereader.h"
#include "tmc/vertexformat.h"

// Widens a 16-bit half float. An exponent of 31 is widened like any other (0x7C00 -> 65536).
float HalfToFloat(std::uint16_t half);

// The position types each family accepts (the position bytes are three float32 either way).
bool IsAcceptedPositionType(bool ffFile, std::uint32_t type);
glm::vec3 ReadPosition(const ByteReader& data, std::uint64_t pos);

// A normal by its element type; false (and (0, 0, 1)) for a type the family does not know.
// A packed normal whose fields are all zero stays (0, 0, 0).
bool DecodeNormal(const ByteReader& data, std::uint64_t pos, std::uint32_t type, bool ffFile, glm::vec3& out);

// A tangent by its element type: packed 10:10:10:2 or four float32.
glm::vec4 DecodeTangent(const ByteReader& data, std::uint64_t pos, std::uint32_t type);

// The same for an element whose format was looked up once (FindVertexFormat; for a normal,
// nullptr when the family does not know its type), as a decoder of many vertices does.
bool DecodeNormal(const ByteReader& data, std::uint64_t pos, const VertexFormat* format, glm::vec3& out);
glm::vec4 DecodeTangent(const ByteReader& data, std::uint64_t pos, const VertexFormat& format);

// Texture coordinates: every known type stores a pair of halves (u, v); two of them store a
// second pair in the next four bytes.
bool IsHalfPairUvType(std::uint32_t type);
bool HasSecondUvPair(std::uint32_t type);
// The pair at pos, with v stored as 1 - v when flipV is set.
glm::vec2 ReadUvPair(const ByteReader& data, std::uint64_t pos, bool flipV);

// Blend weights of one vertex: up to four weight elements of four components each.
struct VertexWeights {
    std::array<float, 16> m_weights {};   // in reading order
    std::array<std::uint8_t, 16> m_present {}; // by position 4 * element + component
    std::uint32_t m_count = 0;
};

// Reads the weights of the first weight element (type) at pos; weightElements is the number of
// weight elements of the declaration (used by the half type, whose elements lie back to back).
// False for a type the family does not know (no weights).
bool ReadWeights(const ByteReader& data, std::uint64_t pos, bool ffFile, std::uint32_t type,
                 std::uint32_t weightElements, VertexWeights& out);

// Reads the palette bytes that belong to the weights present; false (and no slots) for an
// unknown palette type.
bool ReadPaletteSlots(const ByteReader& data, std::uint64_t pos, std::uint32_t type, std::uint32_t weightElements,
                      const VertexWeights& weights, std::array<std::uint8_t, 16>& slots);

// The same two for elements whose formats were looked up once (nullptr: unknown).
bool ReadWeights(const ByteReader& data, std::uint64_t pos, const VertexFormat* format, std::uint32_t weightElements,
                 VertexWeights& out);
bool ReadPaletteSlots(const ByteReader& data, std::uint64_t pos, const VertexFormat* format,
                      std::uint32_t weightElements, const VertexWeights& weights, std::array<std::uint8_t, 16>& slots);

// A triangle of subset-relative vertex numbers.
using Triangle = std::array<std::uint16_t, 3>;

// The triangles of indexCount 16-bit indices starting at pos. Strips restart at 0xFFFF and
// alternate their winding (degenerate windows are skipped but still turn it); lists take three
// indices at a time. `base` is subtracted from every index, modulo 2^16.
void DecodeTriangles(const ByteReader& indices, std::uint64_t pos, std::uint32_t indexCount, std::uint16_t base,
                     bool strips, std::vector<Triangle>& out);

// The key of a subset's mesh in the mesh map.
inline std::uint32_t MeshKey(std::uint32_t geometryIndex, std::uint32_t subsetIndex)
{
    return geometryIndex * 1000u + subsetIndex;
}
