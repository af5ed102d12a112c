/*
 * Turns one geometry object record into an ObjGeo: its vertex declarations, then its subsets, then
 * the texture references of each subset. Offsets count from the record that holds them: the
 * declaration block and subsets from the object, declaration entries from their block, texture
 * references from their subset. Subsets name their declaration by index, which DeclOf resolves
 * once parsing is done. The game type decides which words exist and how wide a vertex element is,
 * so a wrong type shifts every field after the first word that differs.
 */
#include <algorithm>

#include "base/paths.h"
#include "tmc/tmcreader.h"
#include "tmc/numbers.h"

// Gives null for an index past the declarations. The pointer refers into the object's own array,
// so it lasts only until that array changes.
const VertexDecl* DeclOf(const ObjGeo& object, const Subset& subset)
{
    const auto& decls = object.m_declBlock.m_declArr;
    return subset.m_declIndex < decls.size() ? &decls[subset.m_declIndex] : nullptr;
}

// Reads the words of a record in file order into `words`, skipping slots of words the game
// type does not have (they stay 0).
namespace {
struct WordReader {
    ByteCursor cursor;
    std::uint32_t* words;
    std::size_t next = 0;
    // For absent words the slot index advances but the cursor does not, so a slot means the same
    // in every game type. Named fields are read straight from the cursor between calls and take no
    // slot.
    void Words(std::size_t n, bool present)
    {
        if (present)
            cursor.U32s(words + next, n);
        next += n;
    }
};
} // namespace

void TmcModel::ParseObjGeo(const ByteReader& tmc, std::uint32_t pos, ObjGeo& object)
{
    const bool gt01 = m_gameType == 0 || m_gameType == 1;
    const bool gt013 = gt01 || m_gameType == 3;
    const std::uint64_t o = pos;

    // The header comes first because the name and the subsets are located through its m_arrOffset1
    // and m_offsetArr1.
    ReadRecordHeader(tmc, pos, object);
    object.m_declBlockOffset = tmc.U32(o + 40);
    object.m_objShorts = {tmc.U16(o + 48), tmc.U16(o + 50)};
    object.m_index = tmc.I32(o + 52);
    object.m_objWords[0] = tmc.U32(o + 56);
    object.m_objWords[1] = tmc.U32(o + 60);
    if (gt01)
        for (int i = 0; i < 4; ++i)
            object.m_objWords[2 + i] = tmc.U32(o + 64 + 4 * i);
    // The name is the 16 bytes right before table 1.
    const std::uint64_t nameEnd = o + object.m_arrOffset1;
    // The test keeps the unsigned subtraction from wrapping when the table starts within the first
    // 16 bytes.
    object.m_name = nameEnd >= 16 ? tmc.CString(nameEnd - 16, 16) : std::string();

    ParseVertexDecls(tmc, PositionOf(o, object.m_declBlockOffset), object.m_declBlock);

    const std::uint64_t n = TakeRecords(object.m_offsetArr1.size());
    for (std::uint64_t j = 0; j < n; ++j) {
        const std::uint64_t s = PositionOf(o, object.m_offsetArr1[j]);
        Subset subset;
        WordReader r {ByteCursor(tmc, s), subset.m_subsetWords.data()};
        r.Words(1, true);
        subset.m_materialIndex = r.cursor.U32();
        r.Words(1, true);
        r.Words(1, gt01);
        subset.m_texRefCount = r.cursor.U32();
        for (auto& offset : subset.m_texRefOffsetArr)
            offset = r.cursor.U32();
        subset.m_declIndex = r.cursor.U32();
        r.Words(5, true);
        // Slots 8 and 9 exist for game types 0, 1 and 3, slot 10 for 0 and 1 only; for type 5 the
        // eight words after them follow slot 7 directly.
        r.Words(2, gt013);
        r.Words(1, gt01);
        r.Words(8, true);
        subset.m_startIndex = r.cursor.U32();
        subset.m_indexCount = r.cursor.U32();
        subset.m_baseVertex = r.cursor.U32();
        subset.m_vertexCount = r.cursor.U32();
        r.Words(20, true);
        r.Words(2, gt013);

        // A count of 0 still means one reference; only ten positions exist.
        std::uint32_t refs = subset.m_texRefCount == 0 ? 1 : std::min<std::uint32_t>(subset.m_texRefCount, 10);
        // m_texRefCount keeps the stored value, so loops over the references must go by the size
        // of m_texRefArr: a stored 14 yields at most ten entries.
        refs = static_cast<std::uint32_t>(TakeRecords(refs));
        for (std::uint32_t k = 0; k < refs; ++k) {
            TexRef ref;
            WordReader t {ByteCursor(tmc, PositionOf(s, subset.m_texRefOffsetArr[k])), ref.m_texRefWords.data()};
            ref.m_texWord0 = t.cursor.U32();
            ref.m_texType = t.cursor.U32();
            ref.m_texId = t.cursor.I32();
            t.Words(25, true);
            t.Words(3, gt013);
            t.Words(5, gt01);
            // An unknown type is only reported; the reference is still kept.
            if (ref.m_texType > 3)
                Diag().Warning(DiagCode::kUnknownTextureType, m_tmcPath, "Unknown texType = %u, texId = %d, %s",
                               ref.m_texType, ref.m_texId, FileNameOf(m_tmcPath).c_str());
            subset.m_texRefArr.push_back(ref);
        }
        object.m_subsetArr.push_back(std::move(subset));
    }
}

void TmcModel::ParseVertexDecls(const ByteReader& tmc, std::uint32_t pos, VertexDeclBlock& block)
{
    const bool gt01 = m_gameType == 0 || m_gameType == 1;
    const bool gt013 = gt01 || m_gameType == 3;
    const bool wideElements = m_gameType == 5 || m_gameType == 6;
    const std::uint64_t d = pos;

    ReadRecordHeader(tmc, pos, block);
    block.m_declArr.clear();
    const std::uint64_t n = TakeRecords(block.m_offsetArr1.size());
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::uint32_t entry = block.m_offsetArr1[i];
        // An entry's size runs to the next entry, the last one's to the end of the block.
        const std::uint32_t end = i + 1 < block.m_offsetArr1.size() ? block.m_offsetArr1[i + 1] : block.m_size;
        const std::uint32_t size = end - entry;
        VertexDecl decl;
        // The empty entry holds its place because m_declIndex counts entries: if entry 0 is too
        // small, index 1 must still find the second one.
        if (size <= 48) {
            // Too small to hold a declaration: it stands for none.
            block.m_declArr.push_back(decl);
            continue;
        }

        const std::uint64_t e = PositionOf(d, entry);
        WordReader r {ByteCursor(tmc, e), decl.m_declWords.data()};
        r.Words(1, true);
        decl.m_bufferPartOffset = r.cursor.U32();
        r.Words(1, true);
        decl.m_idxBufferIndex = r.cursor.U32();
        r.Words(8, true);
        // The buffer part follows the words unless the declaration places it further on.
        if (decl.m_bufferPartOffset > 28) {
            r.Words(4, gt01);
            r.cursor.Seek(e + decl.m_bufferPartOffset);
        }

        decl.m_vtxBufferIndex = r.cursor.U32();
        decl.m_stride = r.cursor.U32();
        const std::uint32_t stored = r.cursor.U32();
        // Slots restart at 0 for the part's own words. The elements begin where this reader stops:
        // 16 bytes into the part, or 24 for game types 0, 1 and 3.
        WordReader part {r.cursor, decl.m_partWords.data()};
        part.Words(1, true);
        part.Words(2, gt013);

        const std::uint64_t elementSize = wideElements ? 12 : 8;
        const std::uint64_t at = part.cursor.Pos();
        const std::uint64_t count = Countable(tmc, at, stored, elementSize);
        decl.m_elementArr.resize(static_cast<std::size_t>(count));
        for (std::uint64_t k = 0; k < count; ++k) {
            const std::uint64_t x = at + k * elementSize;
            VertexElement& el = decl.m_elementArr[k];
            // The wide layout has 32-bit offset and type and ends with the extra byte; the narrow
            // one starts with it, leaves byte 1 unread and has 16-bit offset and type.
            if (wideElements) {
                el.m_offset = tmc.U32(x);
                el.m_type = tmc.U32(x + 4);
                el.m_usage = tmc.U16(x + 8);
                el.m_usageIndex = tmc.U8(x + 10);
                el.m_extraByte = tmc.U8(x + 11);
            } else {
                el.m_extraByte = tmc.U8(x);
                el.m_offset = tmc.U16(x + 2);
                el.m_type = tmc.U16(x + 4);
                el.m_usage = tmc.U8(x + 6);
                el.m_usageIndex = tmc.U8(x + 7);
            }
        }
        // Holds the count that was read, not the stored one, so it matches the size of
        // m_elementArr.
        decl.m_elementCount = static_cast<std::uint32_t>(count);
        block.m_declArr.push_back(std::move(decl));
    }
}
