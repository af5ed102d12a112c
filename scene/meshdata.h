// The vertex and index bytes that the mesh and skin exports decode, read once per conversion:
// the companion's vertex and index blocks as the model already holds them, or the whole TMC
// mapped once when the model keeps its buffers there.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/platform.h"
#include "base/bytereader.h"
#include "tmc/tmcreader.h"

struct MeshData {
    platform::MappedFile m_tmcFile; // mapped only when the TMC is the data file
    // The mapped file the views below lie in (m_tmcFile, or the model's mapped companion); null
    // when they view the model's copies of the blocks.
    const platform::MappedFile* m_mapped = nullptr;
    std::shared_ptr<platform::MappedFile> m_companion;
    ByteReader m_vertices;
    std::uint64_t m_vtxOrigin = 0;  // data-file position of the first byte of m_vertices
    ByteReader m_indices;
    std::uint64_t m_idxOrigin = 0;
    // Subsets of a damaged file may all claim the same bytes, so that the meshes would outgrow
    // the data many times over. In a model the subsets share out their buffers; together they may
    // decode each byte of the data at most kReuse times (remaining allowances below).
    static constexpr std::uint64_t kReuse = 16;
    std::uint64_t m_vertexBudget = 0;
    std::uint64_t m_indexBudget = 0;

    // How many of `count` elements of `size` bytes the allowance grants; takes them from it.
    static std::uint64_t Take(std::uint64_t& budget, std::uint64_t count, std::uint64_t size);

    // Lets the pages of [pos, pos + length) of one of the views go from memory when it lies in a
    // mapped file (they are read again when touched); the whole file with Evict().
    void Evict(const ByteReader& view, std::uint64_t pos, std::uint64_t length) const;
    void Evict() const;

    void Close();
};

// Makes `data` view the model's vertex and index bytes in the data file at `dataPath` (the
// companion when the model read a vertex block from it, else the TMC). False when the data file
// cannot be opened.
bool OpenMeshData(const TmcModel& model, const std::string& dataPath, MeshData& data);

// Where the vertices of a subset lie in MeshData::m_vertices.
struct SubsetVertices {
    std::uint64_t m_first = 0;  // position of the subset's vertex 0
    std::uint64_t m_stride = 0;
    std::uint32_t m_count = 0;  // vertices inside the data; fewer than the subset's count in a damaged file
};

// False when the declaration names no vertex buffer.
bool LocateVertices(const TmcModel& model, const MeshData& data, const VertexDecl& decl, const Subset& subset,
                    SubsetVertices& out);
