// Vertex and index layers: where each vertex and index buffer lies. The bytes of buffer b lie
// in the data file at m_bufferArr[b].m_offset plus the companion block offset (m_vtxBlockOffset
// or m_idxBlockOffset, 0 without a companion). Index buffers hold 16-bit indices in the file's
// byte order; a vertex buffer's layout comes from the declarations of the geometry objects.
#pragma once

#include <cstdint>
#include <vector>

#include "tmc/sectionheader.h"

struct BufferInfo {
    std::uint32_t m_offset = 0; // absolute in the TMC, or relative to the companion block
    std::uint32_t m_size = 0;   // bytes
};

struct VtxLayer : SectionHeader {
    std::vector<BufferInfo> m_bufferArr; // position = m_vtxBufferIndex of a declaration
};

struct IdxLayer : SectionHeader {
    std::vector<BufferInfo> m_bufferArr; // position = m_idxBufferIndex of a declaration
};

// Buffer `index` of a layer, or nullptr when the index names none (a damaged file; the reader
// has reported it).
inline const BufferInfo* BufferOf(const std::vector<BufferInfo>& buffers, std::uint32_t index)
{
    return index < buffers.size() ? &buffers[index] : nullptr;
}
