#include "tmc/tmcreader.h"

// Both layers are two parallel tables: buffer offsets and buffer sizes. Buffers kept in the
// companion are placed relative to its block, the others relative to the section itself.
static void ReadBufferTable(SectionHeader& header, std::vector<BufferInfo>& buffers, bool inCompanion,
                            Diagnostics& diagnostics)
{
    if (header.m_offsetArr1.size() != header.m_offsetArr2.size()) {
        // Both layers have always shared this message.
        diagnostics.Error(DiagCode::kLayerTables, header.Name(),
                          "ParseVtxLayer Error!! header.m_offsetArr1.size() != header.m_offsetArr2.size()");
        return;
    }
    if (inCompanion)
        header.m_filePos = 0;
    for (std::size_t i = 0; i < header.m_offsetArr1.size(); ++i)
        buffers.push_back({header.m_offsetArr1[i] + header.m_filePos, header.m_offsetArr2[i]});
}

void TmcModel::ParseVtxLayer(const ByteReader& tmc, std::uint32_t pos)
{
    ReadSectionHeader(tmc, pos, m_vtxLayer);
    ReadBufferTable(m_vtxLayer, m_vtxLayer.m_bufferArr, m_vtxBlockSize != 0, Diag());
}

void TmcModel::ParseIdxLayer(const ByteReader& tmc, std::uint32_t pos)
{
    ReadSectionHeader(tmc, pos, m_idxLayer);
    ReadBufferTable(m_idxLayer, m_idxLayer.m_bufferArr, m_idxBlockSize != 0, Diag());
}
