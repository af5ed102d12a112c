#include "scene/meshdata.h"

#include <algorithm>

void MeshData::Evict(const ByteReader& view, std::uint64_t pos, std::uint64_t length) const
{
    if (!m_mapped || !view.Data() || pos >= view.Size())
        return;
    length = std::min(length, view.Size() - pos);
    m_mapped->Evict(static_cast<std::uint64_t>(view.Data() - m_mapped->Data()) + pos, length);
}

void MeshData::Evict() const
{
    if (m_mapped)
        m_mapped->Evict(0, m_mapped->Size());
}

void MeshData::Close()
{
    m_mapped = nullptr;
    m_companion.reset();
    m_tmcFile.Close();
    m_vertices = ByteReader();
    m_vtxOrigin = 0;
    m_indices = ByteReader();
    m_idxOrigin = 0;
}

std::uint64_t MeshData::Take(std::uint64_t& budget, std::uint64_t count, std::uint64_t size)
{
    size = size ? size : 1;
    std::uint64_t granted = count < budget / size ? count : budget / size;
    budget -= granted * size;
    return granted;
}

// Sets the allowances once the data are known.
static bool Budget(MeshData& data)
{
    data.m_vertexBudget = MeshData::kReuse * (data.m_vertices.Size() + 65536);
    data.m_indexBudget = MeshData::kReuse * (data.m_indices.Size() + 65536);
    return true;
}

bool OpenMeshData(const TmcModel& model, const std::string& dataPath, MeshData& data)
{
    data.Close();
    if (model.m_vtxBlockSize > 0) {
        // The reader already holds the companion's blocks; the file only has to be there.
        data.m_vtxOrigin = model.m_vtxBlockOffset;
        data.m_idxOrigin = model.m_idxBlockOffset;
        if (model.m_companionFile) {
            // Kept mapped by the reader: the blocks are viewed in place.
            data.m_companion = model.m_companionFile;
            data.m_mapped = data.m_companion.get();
            // Each block clipped to the file, with an overrun mark of its own, as a copy would be.
            const ByteReader file(data.m_mapped->Data(), data.m_mapped->Size());
            auto view = [&](std::uint32_t offset, std::uint32_t size) {
                auto bytes = file.Span(offset, size);
                return ByteReader(bytes.data(), bytes.size(), model.m_bigEndian);
            };
            data.m_vertices = view(model.m_vtxBlockOffset, model.m_vtxBlockSize);
            data.m_indices = view(model.m_idxBlockOffset, model.m_idxBlockSize);
            return Budget(data);
        }
        platform::MappedFile companion;
        if (!companion.Open(dataPath))
            return false;
        data.m_vertices = ByteReader(model.m_vtxBlockData, model.m_bigEndian);
        data.m_indices = ByteReader(model.m_idxBlockData, model.m_bigEndian);
        return Budget(data);
    }
    if (!data.m_tmcFile.Open(dataPath))
        return false;
    data.m_mapped = &data.m_tmcFile;
    data.m_vertices = ByteReader(data.m_tmcFile.Data(), data.m_tmcFile.Size(), model.m_bigEndian);
    data.m_indices = ByteReader(data.m_tmcFile.Data(), data.m_tmcFile.Size(), model.m_bigEndian);
    return Budget(data);
}

bool LocateVertices(const TmcModel& model, const MeshData& data, const VertexDecl& decl, const Subset& subset,
                    SubsetVertices& out)
{
    const BufferInfo* buffer = BufferOf(model.m_vtxLayer.m_bufferArr, decl.m_vtxBufferIndex);
    if (!buffer)
        return false;
    std::uint64_t start = std::uint64_t(buffer->m_offset) + model.m_vtxBlockOffset;
    out.m_stride = decl.m_stride;
    // A buffer placed before the block it belongs to lies outside the data.
    std::uint64_t first = start >= data.m_vtxOrigin ? start - data.m_vtxOrigin : data.m_vertices.Size();
    first += std::uint64_t(subset.m_baseVertex) * decl.m_stride;
    out.m_first = first;
    // Only vertices that lie inside the data are taken, so a damaged count cannot size the mesh;
    // a zero stride still needs a byte per vertex.
    std::uint64_t fit = data.m_vertices.Fit(first, subset.m_vertexCount, decl.m_stride ? decl.m_stride : 1);
    out.m_count = static_cast<std::uint32_t>(fit);
    return true;
}
