// Geometry objects with their vertex declarations, subsets and texture references. Layouts
// differ by game type: game types 0 and 1 (and for some words 3) carry extra words, and game
// types 5 and 6 store 12-byte vertex elements instead of 8-byte ones. Words the tools do not
// interpret are kept in file order in the *Words arrays, indexed as in the widest (game type 0)
// layout; words a game type does not have stay 0.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tmc/sectionheader.h"

struct VertexElement {
    std::uint32_t m_offset = 0; // byte offset within a vertex
    std::uint32_t m_type = 0;   // type code
    // 0 position, 1 blend weight, 2 bone palette index, 3 normal, 5 texture coordinate,
    // 6 and 11 tangent
    std::uint16_t m_usage = 0;
    std::uint8_t m_usageIndex = 0;
    std::uint8_t m_extraByte = 0;
};

struct VertexDecl {
    std::uint32_t m_bufferPartOffset = 0;
    std::uint32_t m_idxBufferIndex = 0; // into the index layer's m_bufferArr
    std::uint32_t m_vtxBufferIndex = 0; // into the vertex layer's m_bufferArr
    std::uint32_t m_stride = 0;
    std::uint32_t m_elementCount = 0;   // the number of entries of m_elementArr
    std::vector<VertexElement> m_elementArr;
    // Words at 0 and 8, the eight words at 16, the four words at 48 (game types 0, 1).
    std::array<std::uint32_t, 14> m_declWords {};
    // The word after the element count, two more for game types 0, 1 and 3.
    std::array<std::uint32_t, 3> m_partWords {};
};

struct VertexDeclBlock : SectionHeader {
    std::vector<VertexDecl> m_declArr; // position = a subset's m_declIndex
};

struct TexRef {
    std::uint32_t m_texWord0 = 0;
    std::uint32_t m_texType = 0; // texture slot kind, 0 to 3 known
    std::int32_t m_texId = -1;   // index into the model's textures; negative for none
    // 25 words, three more for game types 0, 1 and 3, five more for 0 and 1.
    std::array<std::uint32_t, 33> m_texRefWords {};
};

struct Subset {
    std::uint32_t m_materialIndex = 0; // into m_mtrColArr
    std::uint32_t m_texRefCount = 0;   // as stored; 0 is read as one reference
    std::array<std::uint32_t, 10> m_texRefOffsetArr {};
    std::uint32_t m_declIndex = 0;     // into the object's m_declBlock.m_declArr
    std::uint32_t m_startIndex = 0;    // in 16-bit indices from the start of the index buffer
    std::uint32_t m_indexCount = 0;
    std::uint32_t m_baseVertex = 0;    // subset vertex i is buffer vertex m_baseVertex + i
    std::uint32_t m_vertexCount = 0;
    std::vector<TexRef> m_texRefArr;
    std::array<std::uint32_t, 41> m_subsetWords {};
};

// One geometry object; its place in m_mdlGeoArr is its geometry index.
struct ObjGeo : SectionHeader {
    std::uint32_t m_declBlockOffset = 0; // relative to the object (the header's m_arrOffset3 word)
    std::array<std::uint16_t, 2> m_objShorts {};
    std::int32_t m_index = 0;            // matched by a node object's m_objGeoIndex
    // The words at 56 and 60, four more for game types 0 and 1.
    std::array<std::uint32_t, 6> m_objWords {};
    std::string m_name;                  // 16 characters at most
    std::vector<Subset> m_subsetArr;
    VertexDeclBlock m_declBlock;
};

// The declaration a subset uses, or nullptr when its index names none (a damaged file; the
// reader has reported it).
const VertexDecl* DeclOf(const ObjGeo& object, const Subset& subset);
