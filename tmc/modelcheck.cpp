#include "tmc/tmcreader.h"

// Subsets name their declaration, and declarations their buffers, by index. A damaged file may
// name entries that do not exist; each such subset is reported here once, and the users of the
// model look entries up through DeclOf and BufferOf, which never index past an array.
void TmcModel::CheckReferences()
{
    for (std::size_t g = 0; g < m_mdlGeoArr.size(); ++g) {
        const ObjGeo& object = m_mdlGeoArr[g];
        for (std::size_t s = 0; s < object.m_subsetArr.size(); ++s) {
            const Subset& subset = object.m_subsetArr[s];
            const VertexDecl* decl = DeclOf(object, subset);
            if (!decl) {
                Diag().Warning(DiagCode::kSubsetReference, object.m_name,
                               "Warning! Geometry %zu subset %zu names declaration %u, but the object has %zu.", g, s,
                               subset.m_declIndex, object.m_declBlock.m_declArr.size());
                continue;
            }
            if (!BufferOf(m_vtxLayer.m_bufferArr, decl->m_vtxBufferIndex))
                Diag().Warning(DiagCode::kSubsetReference, object.m_name,
                               "Warning! Geometry %zu subset %zu names vertex buffer %u, but the model has %zu.", g, s,
                               decl->m_vtxBufferIndex, m_vtxLayer.m_bufferArr.size());
            if (!BufferOf(m_idxLayer.m_bufferArr, decl->m_idxBufferIndex))
                Diag().Warning(DiagCode::kSubsetReference, object.m_name,
                               "Warning! Geometry %zu subset %zu names index buffer %u, but the model has %zu.", g, s,
                               decl->m_idxBufferIndex, m_idxLayer.m_bufferArr.size());
        }
    }
}
