// Encoding of vertex elements in their type codes: the inverse of scene/vertexdecode.h, for
// writing edited vertices back into a model. Each function writes one element's value into a
// vertex's bytes in the file's byte order; decoding what it wrote gives the value back within the
// precision of the type (a packed normal to 1/1023, a half float to 11 bits, a byte weight to
// 1/255).
#pragma once

#include <array>
#include <cstdint>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

// The half float nearest to `value` (ties to even), as HalfToFloat widens them: an exponent of 31
// is an ordinary one, so values up to 131008 are kept; larger ones become the largest half.
std::uint16_t FloatToHalf(float value);

// Bytes an element of the type takes when it is written (0: a type that cannot be written).
std::uint32_t PositionBytes();
std::uint32_t NormalBytes(std::uint32_t type, bool ffFile);
std::uint32_t TangentBytes(std::uint32_t type);
// Both pairs when the type carries a second one.
std::uint32_t UvBytes(std::uint32_t type);

// Three float32.
void PutPosition(std::uint8_t* at, const glm::vec3& position, bool bigEndian);
// A normal (of unit length) in its type; false for a type the family does not know. The bytes the
// decoder does not read (the fourth 16-bit value of the 8-byte types) are left as they are.
bool PutNormal(std::uint8_t* at, const glm::vec3& normal, std::uint32_t type, bool ffFile, bool bigEndian);
// A tangent (xyz of unit length, w +1 or -1): packed 10:10:10:2 or four float32.
void PutTangent(std::uint8_t* at, const glm::vec4& tangent, std::uint32_t type, bool bigEndian);
// A pair of halves (u, v) as the game stores them.
void PutUvPair(std::uint8_t* at, const glm::vec2& uv, bool bigEndian);

// How many influences the weight element(s) of the type hold (0: a type the family does not know):
// four, or four per element for the half type (whose elements lie back to back, at most four).
std::uint32_t WeightCapacity(bool ffFile, std::uint32_t type, std::uint32_t weightElements);
// Bytes the weights of the type take from the first weight element on.
std::uint32_t WeightBytes(bool ffFile, std::uint32_t type, std::uint32_t weightElements);
// Whether a palette element of the type can be read back (ReadPaletteSlots).
bool IsPaletteType(std::uint32_t type);
// Bytes the palette takes: one per weight position.
std::uint32_t PaletteBytes(std::uint32_t weightElements);

// Up to WeightCapacity weights (summing to 1, heaviest first) with their palette slots, quantised
// to the type so that the stored weights sum to 1 as closely as it allows. A weight that rounds to
// nothing is left out (it could not be told from an unused position). `weightsAt` receives the
// weights; `stored` the slots of the weights kept, in order, and the return value their number.
std::uint32_t PutWeights(std::uint8_t* weightsAt, bool ffFile, std::uint32_t type, std::uint32_t weightElements,
                         const float* weights, const std::uint8_t* slots, std::uint32_t count, bool bigEndian,
                         std::array<std::uint8_t, 16>& stored);
// The palette bytes of the weights kept, in weight-position order; the other positions get 0.
void PutPalette(std::uint8_t* at, const std::array<std::uint8_t, 16>& stored, std::uint32_t count,
                std::uint32_t weightElements);
