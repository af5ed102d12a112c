// RebuildFiles: the edited subsets' bytes placed into the model's files.
//
// Buffers: a buffer that holds an edited subset is rebuilt. The subsets' ranges of it (vertices
// from the base vertex, indices from the start index) keep their order and the bytes between them;
// an edited range takes its new bytes, the ranges after it move, each to a multiple of its vertex
// size (indices: of 2) so that base vertices and start indices stay whole numbers. A subset whose
// base vertex moves has its indices written again with the new base. Subsets that share vertices
// or indices cannot be edited apart: that is refused.
//
// Files: the rebuilt buffers replace their old bytes in the data file (the companion, or the TMC
// when it keeps its buffers); the bytes after a buffer that changed size move by a multiple of the
// largest alignment (16 to 8192 bytes) that the blocks, buffers and sections after it had, so that
// every one of them keeps its alignment. Then every value that names a moved place or a changed
// size is written again: the layers' buffer offsets and sizes, the LHeader's block positions and
// sizes and the companion's size, or for buffers in the TMC the section table, the sections' sizes
// and table positions and the file's size; and the subset records' counts, start indices and base
// vertices. Every other byte stays.
#include <algorithm>
#include <cstring>
#include <numeric>

#include "tmc/numbers.h"
#include "edit/meshimportparts.h"

namespace meshimport {

namespace {

// Writes v as four bytes in the given order: 0x11223344 becomes 11 22 33 44 when big-endian and 44
// 33 22 11 otherwise. A word that would reach past the end of `bytes` is dropped without a report,
// so a caller that depends on it must check the position first.
void PutWord(std::vector<std::uint8_t>& bytes, std::uint64_t at, std::uint32_t v, bool bigEndian)
{
    if (at + 4 > bytes.size())
        return;
    for (int i = 0; i < 4; ++i)
        bytes[at + (bigEndian ? 3 - i : i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A word that does not fit reads as 0, the same as a stored 0. InsertPalettes takes a 0 in a table
// as no entry, so table words beyond the file's end count there as absent.
std::uint32_t WordAt(std::span<const std::uint8_t> bytes, std::uint64_t at, bool bigEndian)
{
    return at + 4 <= bytes.size() ? ByteReader(bytes.data(), bytes.size(), bigEndian).U32(at) : 0;
}

// ---- rebuilding one buffer

struct Range {
    // Starts and lengths are in bytes from the start of the buffer, not of the file. RebuildBuffer
    // fills in m_newStart, and RebuildLayer divides it by m_unit to get the new base vertex or
    // start index.
    std::uint64_t m_start = 0;
    std::uint64_t m_length = 0;
    const std::vector<std::uint8_t>* m_bytes = nullptr; // new bytes; null: the range keeps its own
    std::uint64_t m_unit = 1;
    std::size_t m_owner = 0;   // in Original::m_subsets
    std::uint64_t m_newStart = 0;
};

// Copies the old buffer into `out` from front to back, cluster by cluster, putting new bytes where
// a range has them and noting where each range lands. The ranges must lie inside `size`. On false
// `out` holds only the part built so far, so it is of no use to the caller.
bool RebuildBuffer(const std::uint8_t* old, std::uint64_t size, std::vector<Range>& ranges, std::vector<std::uint8_t>& out,
                   const Original& original, const char* kind, Diagnostics& diagnostics)
{
    std::vector<std::size_t> order(ranges.size());
    std::iota(order.begin(), order.end(), 0u);
    // Equal starts are ordered by index, so that the result does not depend on how the sort treats
    // equal elements.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return ranges[a].m_start != ranges[b].m_start ? ranges[a].m_start < ranges[b].m_start : a < b;
    });
    out.clear();
    std::uint64_t previousEnd = 0;
    for (std::size_t i = 0; i < order.size();) {
        // A cluster: ranges that overlap one another.
        std::size_t j = i + 1;
        std::uint64_t start = ranges[order[i]].m_start, end = start + ranges[order[i]].m_length;
        std::uint64_t unit = ranges[order[i]].m_unit;
        bool edited = ranges[order[i]].m_bytes != nullptr;
        // The comparison is strict, so ranges that only touch stay apart: 0 to 240 and 240 to 480
        // are two clusters, and one can be edited without the other. `end` grows as ranges join,
        // so a chain in which each overlaps the next becomes one cluster.
        while (j < order.size() && ranges[order[j]].m_start < end) {
            end = std::max(end, ranges[order[j]].m_start + ranges[order[j]].m_length);
            // Ranges that overlap move as one, so the move has to be whole in every member's unit:
            // strides of 12 and 20 bytes need a multiple of 60.
            unit = std::lcm(unit, ranges[order[j]].m_unit);
            edited = edited || ranges[order[j]].m_bytes != nullptr;
            ++j;
        }
        // Overlap is accepted as long as no member has new bytes: the cluster is then copied whole
        // and its ranges keep their places within it. With new bytes for one member the others
        // would lose what they share, so the rebuild stops here.
        if (edited && j - i > 1) {
            diagnostics.Error(DiagCode::kImportLayout, {},
                              "ERROR!! Subsets %s and %s share %s; one cannot be edited without the other.\n",
                              original.m_subsets[ranges[order[i]].m_owner].m_name.c_str(),
                              original.m_subsets[ranges[order[i + 1]].m_owner].m_name.c_str(), kind);
            return false;
        }
        // The bytes between the previous cluster and this one belong to no range and are copied as
        // they are. Clusters do not overlap, so previousEnd is never beyond `start`.
        out.insert(out.end(), old + previousEnd, old + start);
        // Pad so that the cluster moves by a multiple of its unit.
        const auto moved = static_cast<std::int64_t>(out.size()) - static_cast<std::int64_t>(start);
        const auto u = static_cast<std::int64_t>(unit);
        // % keeps the sign in C++, so the remainder is brought into 0 to u - 1 first. With unit
        // 12, start 120 and 100 bytes written, `moved` is -20 and `rest` is 4; 8 zero bytes
        // follow, the cluster starts at 108 and has moved by -12, one whole vertex.
        const std::int64_t rest = ((moved % u) + u) % u;
        out.resize(out.size() + static_cast<std::size_t>((u - rest) % u), 0);
        const std::uint64_t newStart = out.size();
        // An edited cluster has exactly one range here, as larger ones were refused above, so its
        // new bytes stand for the whole cluster. They may be of any length, none included.
        if (edited) {
            Range& r = ranges[order[i]];
            r.m_newStart = newStart;
            out.insert(out.end(), r.m_bytes->begin(), r.m_bytes->end());
        } else {
            // The members keep their distances from the cluster's start, so that shared bytes are
            // still shared after the move.
            for (std::size_t k = i; k < j; ++k)
                ranges[order[k]].m_newStart = newStart + (ranges[order[k]].m_start - start);
            out.insert(out.end(), old + start, old + end);
        }
        // Skips the old bytes of the cluster even when new ones were written, so an edited range's
        // old contents are not copied as a gap.
        previousEnd = end;
        i = j;
    }
    // The bytes after the last cluster belong to no subset and follow without padding. With no
    // ranges at all this line copies the whole buffer.
    out.insert(out.end(), old + previousEnd, old + size);
    return true;
}

// ---- laying a file out again around pieces that changed size

struct Piece {
    // m_start and m_size give the old place in the file, while m_bytes holds the new contents,
    // whose size may differ. InsertPalettes uses pieces for palettes too and leaves the two buffer
    // fields at their defaults.
    std::uint64_t m_start = 0;
    std::uint64_t m_size = 0;
    std::vector<std::uint8_t> m_bytes;
    bool m_vertices = true;   // the buffer it is: of the vertex layer (else the index layer)
    std::uint32_t m_buffer = 0;
};

// Replaces pieces of a file by new bytes of other sizes and remembers how far everything else
// moved. Build comes first; Map, MapEnd and NewStart then turn old positions into new ones. They
// use the recorded places alone, so they still answer after the caller has patched or moved away
// Bytes().
class Relayout {
public:
    // Pieces must be in file order, not overlap nor share a start, and lie inside the file; anchors
    // are positions whose alignment is kept (blocks, buffers, sections).
    void Build(std::span<const std::uint8_t> file, const std::vector<Piece>& pieces, std::vector<std::uint64_t> anchors)
    {
        // AlignmentIn searches the anchors by halving, so they must be in order. The file's end is
        // added as an anchor, so its alignment counts for the bytes after the last piece.
        std::sort(anchors.begin(), anchors.end());
        anchors.push_back(file.size());
        m_out.clear();
        // Nothing before the first piece moves. Without pieces the whole file is copied and Map
        // gives back each position unchanged.
        m_out.insert(m_out.end(), file.begin(), file.begin() + static_cast<std::ptrdiff_t>(pieces.empty() ? file.size() : pieces[0].m_start));
        m_places.clear();
        std::int64_t shift = 0;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const Piece& p = pieces[i];
            // A piece starts at its old start plus the shift of the gap before it. That shift was
            // chosen with this start in view, because AlignmentIn includes the end of the gap.
            Place place {p.m_start, p.m_start + p.m_size, p.m_start + static_cast<std::uint64_t>(shift), p.m_bytes.size(), 0};
            m_out.resize(place.m_newStart, 0);
            m_out.insert(m_out.end(), p.m_bytes.begin(), p.m_bytes.end());
            const std::uint64_t gapEnd = i + 1 < pieces.size() ? pieces[i + 1].m_start : file.size();
            // The move that would put the following bytes directly behind the new ones. It is
            // measured against the old file, so it already holds the growth of earlier pieces, and
            // a later piece that shrinks can bring the rest back to its old place.
            const std::int64_t delta = static_cast<std::int64_t>(m_out.size()) - static_cast<std::int64_t>(place.m_end);
            const auto a = static_cast<std::int64_t>(AlignmentIn(anchors, place.m_end, gapEnd));
            // Rounds the move up to a multiple of `a` for either sign, so the following bytes
            // never land on the new ones. With a = 16 a delta of 100 becomes 112 and one of -100
            // becomes -96; the difference is filled with zeros below.
            shift = delta >= 0 ? (delta + a - 1) / a * a : -((-delta) / a * a);
            place.m_shift = shift;
            m_places.push_back(place);
            m_out.resize(static_cast<std::size_t>(static_cast<std::int64_t>(place.m_end) + shift), 0);
            m_out.insert(m_out.end(), file.begin() + static_cast<std::ptrdiff_t>(place.m_end),
                         file.begin() + static_cast<std::ptrdiff_t>(gapEnd));
        }
    }

    std::vector<std::uint8_t>& Bytes() { return m_out; }
    // Where piece i (in the order given) starts now.
    std::uint64_t NewStart(std::size_t i) const { return m_places[i].m_newStart; }

    // Where the byte at `pos` went (a piece's start goes to its new start).
    std::uint64_t Map(std::uint64_t pos) const
    {
        // Finds the last piece that starts at or before `pos`. Before the first piece nothing
        // moved. Inside a piece the distance from its start is kept but cut to the new size, so a
        // position in a part that is gone maps to the piece's new end. Past the piece its shift
        // applies.
        auto after = std::upper_bound(m_places.begin(), m_places.end(), pos,
                                      [](std::uint64_t p, const Place& place) { return p < place.m_start; });
        if (after == m_places.begin())
            return pos;
        const Place& place = *(after - 1);
        if (pos < place.m_end)
            return place.m_newStart + std::min(pos - place.m_start, place.m_newSize);
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(pos) + place.m_shift);
    }

    // Where something that ends at `pos` ends now (a piece's end goes to its new end).
    std::uint64_t MapEnd(std::uint64_t pos) const
    {
        // An end is not the start of what follows, as padding may lie between. When a piece from
        // 100 to 200 grows to 150 bytes and what follows is aligned to 16, Map(200) gives 264 but
        // MapEnd(200) gives 250. Using Map for a size would count the 14 bytes of padding.
        for (const Place& place : m_places)
            if (place.m_end == pos && place.m_end > place.m_start)
                return place.m_newStart + place.m_newSize;
        return Map(pos);
    }

private:
    // The alignment the anchors in [from, to] share, from 16 to 8192 bytes.
    static std::uint64_t AlignmentIn(const std::vector<std::uint64_t>& anchors, std::uint64_t from, std::uint64_t to)
    {
        // Starts at the upper limit and takes the smallest alignment found. An anchor's own is its
        // lowest set bit: 0x2000 and 0x1A40 together give 64. Position 0 fits every alignment and
        // so does not lower the result. With no anchor in the range the answer is 16.
        std::uint64_t alignment = 8192;
        bool any = false;
        for (auto it = std::lower_bound(anchors.begin(), anchors.end(), from); it != anchors.end() && *it <= to; ++it) {
            const std::uint64_t low = *it ? (*it & (~*it + 1)) : 8192;
            alignment = std::min(alignment, low);
            any = true;
        }
        return any ? std::max<std::uint64_t>(alignment, 16) : 16;
    }

    // m_start and m_end are positions in the old file, m_newStart and m_newSize belong to the new
    // one. Map relies on the places being in file order.
    struct Place {
        std::uint64_t m_start, m_end, m_newStart, m_newSize;
        std::int64_t m_shift; // of the bytes after it
    };
    std::vector<Place> m_places;
    std::vector<std::uint8_t> m_out;
};

// ---- the model

struct Layer {
    // One of the model's two buffer layers, described alike so that the same code rebuilds and
    // patches both. The pointers refer to the model, which has to outlive it.
    const char* m_kind;             // "vertices" or "indices"
    const std::vector<BufferInfo>* m_buffers;
    std::uint64_t m_blockOffset;    // added to every buffer's offset
    std::int32_t m_section;         // in the model's m_sectionArr
    // Holds the positions of the layer's tables and the entries read from them, which PatchLayer
    // needs to find the words to rewrite.
    const SectionHeader* m_header;
};

// Carries one import through its steps, with a set of values per subset as the shared state: the
// edits give new counts, the rebuilt buffers give new bases and starts, and the records are
// patched from the result. It keeps references to everything it is given, so it must not outlive
// the call that made it.
class Rebuilder {
public:
    Rebuilder(const Original& original, const std::vector<SubsetEdit>& edits, RebuiltFiles& out, Diagnostics& diagnostics)
        : m_original(original), m_model(*original.m_model), m_edits(edits), m_out(out),
          m_bigEndian(original.m_model->m_bigEndian), m_diagnostics(diagnostics)
    {
        // The four lists start as the records' own values, so a subset that no step touches
        // compares equal in PatchSubsets and is not written.
        const std::size_t n = original.m_subsets.size();
        m_editOf.assign(n, nullptr);
        // The pointers lead into `edits`, which must not be changed while they are in use. A
        // second edit of the same subset would replace the first here.
        for (const SubsetEdit& e : edits)
            m_editOf[e.m_subset] = &e;
        m_base.resize(n);
        m_start.resize(n);
        m_vertexCount.resize(n);
        m_indexCount.resize(n);
        for (std::size_t s = 0; s < n; ++s) {
            const Subset& r = *original.m_subsets[s].m_record;
            m_base[s] = r.m_baseVertex;
            m_start[s] = r.m_startIndex;
            m_vertexCount[s] = r.m_vertexCount;
            m_indexCount[s] = r.m_indexCount;
        }
        m_vertexLayer = {"vertices", &m_model.m_vtxLayer.m_bufferArr, m_model.m_vtxBlockOffset,
                         m_model.m_vtxLayer.m_sectionIndex, &m_model.m_vtxLayer};
        m_indexLayer = {"indices", &m_model.m_idxLayer.m_bufferArr, m_model.m_idxBlockOffset,
                        m_model.m_idxLayer.m_sectionIndex, &m_model.m_idxLayer};
    }

    // The order matters. The vertex buffers settle the base vertices that the index buffers are
    // written with, and both settle what PatchSubsets writes. Subset records and palettes with
    // room are patched at their original positions, so before LayOutData may move the TMC's bytes.
    // The palettes that need bytes inserted come last and work on the result.
    bool Run(const std::vector<PaletteGrowth>& palettes)
    {
        m_out.m_tmc.assign(m_original.Tmc().begin(), m_original.Tmc().end());
        if (!FindChanges() || !RebuildVertexBuffers() || !RebuildIndexBuffers())
            return false;
        PatchSubsets();
        for (const PaletteGrowth& g : palettes)
            if (!GrowPalette(g))
                m_inserted.push_back(&g);
        return LayOutData() && InsertPalettes();
    }

private:
    const std::uint8_t* BufferBytes(const Layer& layer, std::uint32_t b, std::uint64_t& size) const
    {
        // `b` must be a valid index, which the callers check. `size` is set only on success.
        // Comparing with what is left after `at` avoids a sum that could pass the file's end
        // unnoticed.
        const BufferInfo& info = (*layer.m_buffers)[b];
        const std::uint64_t at = std::uint64_t(info.m_offset) + layer.m_blockOffset;
        const std::span<const std::uint8_t> data = m_original.Data();
        if (at > data.size() || info.m_size > data.size() - at)
            return nullptr;
        size = info.m_size;
        return data.data() + at;
    }

    // Which edits change their subset's vertices.
    bool FindChanges()
    {
        // An edit whose vertices equal the old bytes does not count as a change. Its vertex buffer
        // is then left alone unless another subset needs it rebuilt, and this is how an unedited
        // subset keeps its place.
        m_vertexChanged.assign(m_original.m_subsets.size(), false);
        for (const SubsetEdit& e : m_edits) {
            const SubsetInfo& info = m_original.m_subsets[e.m_subset];
            const Subset& r = *info.m_record;
            // Without a declaration there is no stride and no buffer number. Refusing such an edit
            // here is what lets RebuildLayer use the declaration of a changed subset without a
            // test.
            if (!info.m_decl) {
                m_diagnostics.Error(DiagCode::kImportLayout, {},
                                    "ERROR!! Subset %s names no vertex declaration; it cannot be emptied.\n", info.m_name.c_str());
                return false;
            }
            const std::uint64_t stride = info.m_decl->m_stride;
            bool same = e.m_vertexCount == r.m_vertexCount;
            std::uint64_t size = 0;
            const std::uint8_t* buffer =
                info.m_decl->m_vtxBufferIndex < m_vertexLayer.m_buffers->size() ? BufferBytes(m_vertexLayer, info.m_decl->m_vtxBufferIndex, size) : nullptr;
            const std::uint64_t first = stride ? std::uint64_t(r.m_baseVertex) * stride : 0; // stride < 2^11: no overflow
            // The bytes are compared only when the counts agree, and the range is checked before
            // memcmp reads it. An old range that leaves its buffer counts as changed, so that the
            // rebuild reports it. If both counts are 0 there is nothing to compare and the subset
            // is unchanged.
            if (same && r.m_vertexCount > 0)
                same = buffer && first <= size && e.m_vertices.size() <= size - first &&
                       std::memcmp(buffer + first, e.m_vertices.data(), e.m_vertices.size()) == 0;
            m_vertexChanged[e.m_subset] = !same;
            m_vertexCount[e.m_subset] = e.m_vertexCount;
        }
        return true;
    }

    // The ranges of one buffer, for every subset that uses it.
    template <class SizeOf>
    bool RangesOf(const Layer& layer, std::uint32_t b, bool vertices, std::uint64_t bufferSize, std::vector<Range>& out,
                  const std::vector<std::vector<std::uint8_t>>& newBytes, const SizeOf& changed)
    {
        // Goes through all subsets, not just the edited ones, because an unedited one behind an
        // edited range moves too and needs its new start. `changed` is asked with a subset's
        // number and tells whether newBytes holds its new contents.
        for (std::size_t s = 0; s < m_original.m_subsets.size(); ++s) {
            const SubsetInfo& info = m_original.m_subsets[s];
            if (!info.m_decl || (vertices ? info.m_decl->m_vtxBufferIndex : info.m_decl->m_idxBufferIndex) != b)
                continue;
            const Subset& r = *info.m_record;
            Range range;
            range.m_owner = s;
            range.m_unit = vertices ? std::max<std::uint64_t>(info.m_decl->m_stride, 1) : 2;
            const std::uint64_t first = vertices ? r.m_baseVertex : r.m_startIndex;
            const std::uint64_t count = vertices ? r.m_vertexCount : r.m_indexCount;
            // Works in whole units so that no product can overflow. A buffer of 1000 bytes with a
            // stride of 24 has 41 units; a subset at base 40 with 2 vertices has room for just 1
            // and is outside.
            const std::uint64_t units = bufferSize / range.m_unit; // whole units in the buffer; no product overflows
            const bool inside = first <= units && count <= units - first;
            // bufferSize + 1 marks a range that is not inside, and the check below turns it into
            // an error. The error waits until there because a subset with a count of 0 may name
            // any start without doing harm.
            range.m_start = inside ? first * range.m_unit : bufferSize + 1;
            range.m_length = inside ? count * range.m_unit : 0;
            const bool edited = changed(s);
            // A subset with nothing in this buffer takes no part in the rebuild and keeps the base
            // vertex or start index in its record.
            if (count == 0 && !edited)
                continue;
            if (edited) {
                // Points into newBytes, which therefore has to stay as it is until RebuildBuffer
                // has copied from it.
                range.m_bytes = &newBytes[s];
                // A subset that had nothing gets its place at the buffer's end.
                if (count == 0)
                    range.m_start = bufferSize, range.m_length = 0;
            }
            if (range.m_start > bufferSize || range.m_length > bufferSize - range.m_start) {
                m_diagnostics.Error(DiagCode::kImportLayout, {},
                                    "ERROR!! The %s of subset %s do not lie inside their buffer; it cannot be rebuilt.\n", layer.m_kind,
                                    info.m_name.c_str());
                return false;
            }
            out.push_back(range);
        }
        return true;
    }

    // Used for both layers: marks the buffers that hold a changed subset, rebuilds each of them as
    // one piece, and notes its new size and its subsets' new starts. The pieces stay in m_pieces
    // until LayOutData puts them into the file.
    bool RebuildLayer(const Layer& layer, bool vertices, const std::vector<bool>& changed,
                      const std::vector<std::vector<std::uint8_t>>& newBytes)
    {
        std::vector<bool> rebuild(layer.m_buffers->size(), false);
        for (std::size_t s = 0; s < changed.size(); ++s)
            if (changed[s]) {
                // Not null: FindChanges has refused edits without a declaration, and
                // RebuildIndexBuffers does not mark such subsets.
                const VertexDecl& decl = *m_original.m_subsets[s].m_decl;
                const std::uint32_t b = vertices ? decl.m_vtxBufferIndex : decl.m_idxBufferIndex;
                if (b >= rebuild.size()) {
                    m_diagnostics.Error(DiagCode::kImportLayout, {},
                                        "ERROR!! Subset %s names a buffer the model does not have.\n", m_original.m_subsets[s].m_name.c_str());
                    return false;
                }
                rebuild[b] = true;
            }
        for (std::uint32_t b = 0; b < rebuild.size(); ++b) {
            if (!rebuild[b])
                continue;
            std::uint64_t size = 0;
            const std::uint8_t* bytes = BufferBytes(layer, b, size);
            if (!bytes) {
                m_diagnostics.Error(DiagCode::kImportLayout, {},
                                    "ERROR!! Buffer %u of the model's %s does not lie inside its file; it cannot be rebuilt.\n", b, layer.m_kind);
                return false;
            }
            std::vector<Range> ranges;
            if (!RangesOf(layer, b, vertices, size, ranges, newBytes, [&](std::size_t s) { return changed[s]; }))
                return false;
            // The reference stays valid because m_pieces does not grow again before the next
            // round. m_start is a position in the file, whereas the ranges count from the buffer.
            Piece& piece = m_pieces.emplace_back();
            piece.m_start = (*layer.m_buffers)[b].m_offset + layer.m_blockOffset;
            piece.m_size = size;
            piece.m_vertices = vertices;
            piece.m_buffer = b;
            if (!RebuildBuffer(bytes, size, ranges, piece.m_bytes, m_original, layer.m_kind, m_diagnostics))
                return false;
            m_newSize[{vertices, b}] = piece.m_bytes.size();
            // Turns bytes back into vertices or indices: a new start at byte 108 with a stride of
            // 12 is base vertex 9. Every subset with a range is updated, edited or not.
            for (const Range& r : ranges)
                (vertices ? m_base : m_start)[r.m_owner] = static_cast<std::uint32_t>(r.m_newStart / r.m_unit);
        }
        return true;
    }

    bool RebuildVertexBuffers()
    {
        // Only changed subsets get bytes here. The empty entries of the others are never read, as
        // RangesOf looks at newBytes just for changed subsets.
        std::vector<std::vector<std::uint8_t>> bytes(m_original.m_subsets.size());
        for (const SubsetEdit& e : m_edits)
            if (m_vertexChanged[e.m_subset])
                bytes[e.m_subset] = e.m_vertices;
        return RebuildLayer(m_vertexLayer, true, m_vertexChanged, bytes);
    }

    // Each subset's indices with its new base: the edit's, or its own moved to the new base.
    bool RebuildIndexBuffers()
    {
        // Must run after RebuildVertexBuffers: the indices in the file include the base vertex, so
        // each subset whose base moved needs new ones even if nobody edited it.
        const std::size_t n = m_original.m_subsets.size();
        std::vector<bool> changed(n, false);
        std::vector<std::vector<std::uint8_t>> bytes(n);
        for (std::size_t s = 0; s < n; ++s) {
            const SubsetInfo& info = m_original.m_subsets[s];
            const SubsetEdit* edit = m_editOf[s];
            const Subset& r = *info.m_record;
            if (!info.m_decl)
                continue;
            const bool moved = m_base[s] != r.m_baseVertex;
            const bool emptied = edit && edit->m_vertexCount == 0;
            const bool own = edit && !edit->m_keepIndices && !emptied;
            // Indices are written in three cases: the edit brings its own, the edit empties the
            // subset, or the base moved under indices that stay. An edit that keeps its indices on
            // an unmoved base is skipped, so those bytes are not touched.
            if (!own && !emptied && !(moved && r.m_indexCount > 0))
                continue;
            std::vector<std::uint16_t> values;
            if (own) {
                values = edit->m_indices;
            } else if (!emptied) {
                std::uint64_t size = 0;
                const std::uint8_t* buffer = info.m_decl->m_idxBufferIndex < m_indexLayer.m_buffers->size()
                                                 ? BufferBytes(m_indexLayer, info.m_decl->m_idxBufferIndex, size)
                                                 : nullptr;
                // The old indices are read from the original file, so the place named by the
                // record must be checked first.
                const std::uint64_t first = std::uint64_t(r.m_startIndex) * 2;
                if (!buffer || first > size || std::uint64_t(r.m_indexCount) * 2 > size - first) {
                    m_diagnostics.Error(DiagCode::kImportLayout, {},
                                        "ERROR!! The indices of subset %s do not lie inside their buffer; it cannot be moved.\n",
                                        info.m_name.c_str());
                    return false;
                }
                const ByteReader reader(buffer + first, std::uint64_t(r.m_indexCount) * 2, m_bigEndian);
                for (std::uint32_t k = 0; k < r.m_indexCount; ++k) {
                    const std::uint16_t v = reader.U16(2ull * k);
                    // Takes the old base out, so that both sources give indices counted from the
                    // subset's first vertex. An index of 105 on base 100 becomes 5, and a new base
                    // of 130 makes it 135 below. A restart is no vertex and passes through as it
                    // is.
                    values.push_back(v == 0xFFFF ? v : static_cast<std::uint16_t>(v - r.m_baseVertex));
                }
            }
            std::vector<std::uint8_t>& out = bytes[s];
            out.resize(values.size() * 2);
            for (std::size_t k = 0; k < values.size(); ++k) {
                std::uint16_t v = values[k];
                if (v != 0xFFFF) {
                    v = static_cast<std::uint16_t>(v + m_base[s]);
                    // 0xFFFF now would be an ordinary vertex that readers of a strip take for a
                    // restart. With base 65000 this happens to the subset's vertex 535.
                    if (v == 0xFFFF) {
                        m_diagnostics.Error(DiagCode::kImportLayout, {},
                                            "ERROR!! A vertex of subset %s would get the index 65535, which restarts a strip; the "
                                            "subset's base vertex (%u) leaves no room for it.\n",
                                            info.m_name.c_str(), m_base[s]);
                        return false;
                    }
                }
                out[2 * k + (m_bigEndian ? 0 : 1)] = static_cast<std::uint8_t>(v >> 8);
                out[2 * k + (m_bigEndian ? 1 : 0)] = static_cast<std::uint8_t>(v);
            }
            // An emptied subset gets here with no values: it is marked as changed with empty bytes
            // and a count of 0, which takes its old indices out of the buffer.
            changed[s] = true;
            m_indexCount[s] = static_cast<std::uint32_t>(values.size());
        }
        return RebuildLayer(m_indexLayer, false, changed, bytes);
    }

    static std::uint64_t StartIndexOffset(std::int32_t gameType)
    {
        // The place of the start index in a subset record depends on the game type: 32 words in
        // (128 bytes) for types 0 and 1, 30 words (120 bytes) for type 3 and 28 words (112 bytes)
        // for the others.
        const bool gt01 = gameType == 0 || gameType == 1, gt013 = gt01 || gameType == 3;
        return 4 * (28 + (gt01 ? 2 : 0) + (gt013 ? 2 : 0));
    }

    void PatchSubsets()
    {
        const std::uint64_t at = StartIndexOffset(m_model.m_gameType);
        for (std::size_t s = 0; s < m_original.m_subsets.size(); ++s) {
            const SubsetInfo& info = m_original.m_subsets[s];
            const Subset& r = *info.m_record;
            // The order is that of the four consecutive words in the record, so k is both the
            // place in these lists and the word to write. Words that did not change are left
            // alone.
            const std::uint32_t now[4] = {m_start[s], m_indexCount[s], m_base[s], m_vertexCount[s]};
            const std::uint32_t was[4] = {r.m_startIndex, r.m_indexCount, r.m_baseVertex, r.m_vertexCount};
            bool changed = false;
            for (int k = 0; k < 4; ++k)
                if (now[k] != was[k]) {
                    PutWord(m_out.m_tmc, info.m_recordPos + at + 4u * k, now[k], m_bigEndian);
                    changed = true;
                }
            // Counts a subset once, also when it only moved because of a neighbour. New indices
            // count even if they equal the old ones.
            if (changed || m_vertexChanged[s] || (m_editOf[s] && !m_editOf[s]->m_keepIndices))
                ++m_out.m_changedSubsets;
        }
    }

    // The palette record's count and entries, grown into the zero bytes after it: up to the next
    // block, table or section, which do not move. False when those bytes leave no room for it.
    bool GrowPalette(const PaletteGrowth& g)
    {
        const auto& nodes = m_model.m_nodeLayer.m_nodeObjArr;
        const NodeObj& node = nodes[static_cast<std::size_t>(g.m_node)];
        const NodeObjData& data = node.m_objDataArr[static_cast<std::size_t>(g.m_record)];
        const bool gt01 = m_model.m_gameType == 0 || m_model.m_gameType == 1;
        // The record's bone ids follow a fixed part of 80 bytes, or 96 for game types 0 and 1.
        // `array` is where the ids start and `end` is where the present ones stop.
        const std::uint64_t record = PositionOf(node.m_filePos, node.m_offsetArr1[static_cast<std::size_t>(g.m_record)]);
        const std::uint64_t array = record + 80 + (gt01 ? 16 : 0);
        const std::uint64_t end = array + 4ull * data.m_boneIdArr.size();
        std::uint64_t boundary = m_out.m_tmc.size();
        // Gathers the nearest known start behind the palette. Positions at or before `array`, such
        // as the record's own start, say nothing about the room after it and are passed over.
        auto limit = [&](std::uint64_t p) {
            if (p > array)
                boundary = std::min(boundary, p);
        };
        for (const SectionHeader& section : m_model.m_sectionArr)
            limit(section.m_filePos);
        const std::int32_t nodeLay = m_model.m_nodeLayer.m_sectionIndex;
        if (nodeLay >= 0) {
            const std::uint64_t pos = m_model.m_sectionArr[static_cast<std::size_t>(nodeLay)].m_filePos;
            limit(pos + m_model.m_nodeLayer.m_size);
            if (m_model.m_nodeLayer.m_arrOffset1)
                limit(pos + m_model.m_nodeLayer.m_arrOffset1);
        }
        for (const NodeObj& n : nodes) {
            limit(n.m_filePos);
            if (n.m_arrOffset1 && !n.m_offsetArr1.empty())
                limit(std::uint64_t(n.m_filePos) + n.m_arrOffset1);
            for (std::uint32_t entry : n.m_offsetArr1)
                limit(std::uint64_t(n.m_filePos) + entry);
        }
        const std::uint64_t needed = 4ull * g.m_bones.size();
        // Zero bytes alone do not prove free room, as they could be the start of another
        // structure; hence the boundary as well. With 3 ids at 0x1050 and 2 to add, `end` is
        // 0x105C and the 8 bytes from there must be zero and lie before the boundary.
        bool room = end <= boundary && needed <= boundary - end;
        for (std::uint64_t p = end; room && p < end + needed; ++p)
            room = m_out.m_tmc[p] == 0;
        if (!room)
            return false;
        // Nothing has been written up to here, so a palette that returned false above is still
        // whole for InsertPalettes.
        for (std::size_t k = 0; k < g.m_bones.size(); ++k)
            PutWord(m_out.m_tmc, end + 4 * k, static_cast<std::uint32_t>(g.m_bones[k]), m_bigEndian);
        PutWord(m_out.m_tmc, record + 4, static_cast<std::uint32_t>(data.m_boneIdArr.size() + g.m_bones.size()), m_bigEndian);
        // The node block's size covers the palette.
        const std::uint64_t blockEnd = end + needed - node.m_filePos;
        // The size is only ever raised. A block that already reaches beyond the new ids keeps its
        // value.
        if (node.m_headerSize == 48 && node.m_size < blockEnd)
            PutWord(m_out.m_tmc, std::uint64_t(node.m_filePos) + 16, static_cast<std::uint32_t>(blockEnd), m_bigEndian);
        m_diagnostics.Info(DiagCode::kImportPalette, {},
                           "Info: The bone palette of object %s gains %zu bones.\n", ObjectNamed(g).c_str(), g.m_bones.size());
        return true;
    }

    // Palettes without zero bytes after them to grow into: their records grow in the TMC as it is
    // now (its buffers laid out), and everything after them moves by a multiple of the alignment
    // of the sections, node blocks and records after them; the file's section table and size, the
    // node layer's size, tables and node offsets, and each node block's size, tables and record
    // offsets are written again.
    bool InsertPalettes()
    {
        // Runs on the TMC as LayOutData left it, in which sections may have moved. Positions are
        // therefore read again from the bytes, and only offsets counted from a block are taken
        // from the parsed model.
        if (m_inserted.empty())
            return true;
        const std::int32_t nodeLay = m_model.m_nodeLayer.m_sectionIndex;
        if (nodeLay < 0)
            return false;
        const std::vector<std::uint8_t>& tmc = m_out.m_tmc;
        const std::span<const std::uint8_t> now(tmc);
        const SectionHeader& header = m_model.m_header;
        const NodeLayer& layer = m_model.m_nodeLayer;
        const auto& nodes = layer.m_nodeObjArr;
        std::vector<std::uint64_t> sections, anchors;
        for (std::size_t i = 0; i < SectionPositionsOf(header).size(); ++i) {
            // An entry of 0 is kept in the list so that the indices still match the table, but it
            // is no anchor.
            sections.push_back(WordAt(now, std::uint64_t(SectionTableOf(header)) + 4 * i, m_bigEndian));
            if (sections.back())
                anchors.push_back(sections.back());
        }
        const auto table = static_cast<std::size_t>(m_model.m_sectionArr[static_cast<std::size_t>(nodeLay)].m_tableIndex);
        if (table >= sections.size())
            return false;
        const std::uint64_t section = sections[table];
        std::vector<std::uint64_t> nodeAt(nodes.size());
        for (std::size_t n = 0; n < nodes.size() && n < layer.m_offsetArr1.size(); ++n) {
            // Each node block and each of its records is an anchor, so the move of what follows a
            // palette keeps the alignment they share.
            nodeAt[n] = section + layer.m_offsetArr1[n];
            anchors.push_back(nodeAt[n]);
            for (std::uint32_t entry : ObjectDataRecordsOf(nodes[n]))
                anchors.push_back(nodeAt[n] + entry);
        }
        const std::uint64_t extra = m_model.m_gameType == 0 || m_model.m_gameType == 1 ? 16 : 0;
        std::vector<Piece> pieces;
        std::vector<std::uint64_t> records;
        std::vector<std::uint32_t> counts;
        for (const PaletteGrowth* g : m_inserted) {
            const NodeObj& node = nodes[static_cast<std::size_t>(g->m_node)];
            const std::uint64_t record =
                nodeAt[static_cast<std::size_t>(g->m_node)] + ObjectDataRecordsOf(node)[static_cast<std::size_t>(g->m_record)];
            const std::size_t count = node.m_objDataArr[static_cast<std::size_t>(g->m_record)].m_boneIdArr.size();
            Piece piece;
            // The piece is the id list alone. The record's start lies before it and so moves only
            // with what was inserted earlier, while whatever follows the list makes room.
            piece.m_start = record + 80 + extra;
            piece.m_size = 4ull * count;
            if (piece.m_start + piece.m_size > tmc.size())
                return false;
            // The new contents are the old ids followed by the added ones. The ids are copied from
            // the current bytes, already in the file's byte order.
            piece.m_bytes.assign(tmc.begin() + static_cast<std::ptrdiff_t>(piece.m_start),
                                 tmc.begin() + static_cast<std::ptrdiff_t>(piece.m_start + piece.m_size));
            piece.m_bytes.resize(piece.m_bytes.size() + 4 * g->m_bones.size());
            for (std::size_t k = 0; k < g->m_bones.size(); ++k)
                PutWord(piece.m_bytes, piece.m_size + 4 * k, static_cast<std::uint32_t>(g->m_bones[k]), m_bigEndian);
            pieces.push_back(std::move(piece));
            records.push_back(record);
            counts.push_back(static_cast<std::uint32_t>(count + g->m_bones.size()));
        }
        std::vector<std::size_t> order(pieces.size());
        std::iota(order.begin(), order.end(), 0u);
        // Build needs file order, but m_inserted is in the order the palettes were given.
        // `records` and `counts` stay in that first order, matching m_inserted in the loop at the
        // end.
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return pieces[a].m_start < pieces[b].m_start; });
        std::vector<Piece> sorted;
        for (std::size_t i : order)
            sorted.push_back(pieces[i]);
        Relayout moved;
        // `now` still shows the bytes before the move, and `out` those after it. The patches below
        // read old values from the one and write mapped values into the other, so m_tmc must not
        // be replaced until they are done.
        moved.Build(now, sorted, anchors);
        std::vector<std::uint8_t>& out = moved.Bytes();
        if (out.size() > 0xFFFFFFFFull) {
            m_diagnostics.Error(DiagCode::kImportLayout, {}, "ERROR!! The rebuilt model would be larger than 4 GiB.\n");
            return false;
        }
        auto put = [&](std::uint64_t at, std::uint64_t value) { PutWord(out, at, static_cast<std::uint32_t>(value), m_bigEndian); };
        // The section table and the size word at 16 are written at their old positions, which is
        // right as long as they lie before the first palette that grows.
        for (std::size_t i = 0; i < sections.size(); ++i)
            if (sections[i])
                put(std::uint64_t(SectionTableOf(header)) + 4 * i, moved.Map(sections[i]));
        put(16, moved.MapEnd(WordAt(now, 16, m_bigEndian)));
        // A block's size, table positions and first table's offsets, all counted from the block.
        auto patchBlock = [&](std::uint64_t at, const SectionHeader& block) {
            // Offsets in a block count from its start, so each is made a file position, mapped,
            // and made an offset again. If a palette at 0x1100 in a block at 0x1000 gains 8 bytes
            // and the alignment is 16, a record at offset 0x200 goes to 0x210.
            const std::uint64_t to = moved.Map(at);
            if (block.m_headerSize == 48 || IsTableSection(block)) {
                // The size is read from the bytes, not from the parsed block, because GrowPalette
                // may have raised it. MapEnd leaves out padding when the block ends with a palette
                // that grew.
                put(to + 16, moved.MapEnd(at + WordAt(now, at + 16, m_bigEndian)) - to);
                for (int k = 0; k < 3; ++k) {
                    const std::uint32_t t = WordAt(now, at + 32 + 4 * k, m_bigEndian);
                    if (t)
                        put(to + 32 + 4 * k, moved.Map(at + t) - to);
                }
            }
            if (block.m_arrOffset1)
                for (std::size_t e = 0; e < block.m_offsetArr1.size(); ++e)
                    put(moved.Map(at + block.m_arrOffset1) + 4 * e, moved.Map(at + block.m_offsetArr1[e]) - to);
        };
        patchBlock(section, layer);
        for (std::size_t n = 0; n < nodes.size() && n < layer.m_offsetArr1.size(); ++n)
            patchBlock(nodeAt[n], nodes[n]);
        for (std::size_t i = 0; i < m_inserted.size(); ++i) {
            put(moved.Map(records[i]) + 4, counts[i]);
            m_diagnostics.Info(DiagCode::kImportPalette, {},
                               "Info: The bone palette of object %s gains %zu bones.\n", ObjectNamed(*m_inserted[i]).c_str(),
                               m_inserted[i]->m_bones.size());
        }
        // Has to come last: `tmc` and `now` refer to the bytes replaced here.
        m_out.m_tmc = std::move(out);
        return true;
    }

    std::string ObjectNamed(const PaletteGrowth& g) const
    {
        // Used for messages only. When the geometry index has no entry, its number stands in for
        // the name.
        const auto& data = m_model.m_nodeLayer.m_nodeObjArr[static_cast<std::size_t>(g.m_node)].m_objDataArr;
        const std::int32_t geometry = data[static_cast<std::size_t>(g.m_record)].m_objGeoIndex;
        return geometry >= 0 && static_cast<std::size_t>(geometry) < m_model.m_mdlGeoArr.size()
                   ? m_model.m_mdlGeoArr[static_cast<std::size_t>(geometry)].m_name
                   : std::to_string(geometry);
    }

    bool LayOutData();
    void PatchLayer(std::vector<std::uint8_t>& tmc, const Layer& layer, const Relayout& data, const Relayout* tmcLayout,
                    std::uint64_t newBlockOffset);

    const Original& m_original;
    const TmcModel& m_model;
    const std::vector<SubsetEdit>& m_edits;
    RebuiltFiles& m_out;
    const bool m_bigEndian;
    Diagnostics& m_diagnostics;
    // One entry per subset, null where it has no edit.
    std::vector<const SubsetEdit*> m_editOf;
    std::vector<bool> m_vertexChanged;
    // The values each record is to have in the end, one per subset: FindChanges and
    // RebuildIndexBuffers set the counts, RebuildLayer the bases and starts.
    std::vector<std::uint32_t> m_base, m_start, m_vertexCount, m_indexCount;
    Layer m_vertexLayer {}, m_indexLayer {};
    std::vector<Piece> m_pieces;
    std::vector<const PaletteGrowth*> m_inserted; // palettes that grow by moving what follows them
    // Holds only rebuilt buffers, so a buffer without an entry keeps the size its table gives.
    std::map<std::pair<bool, std::uint32_t>, std::uint64_t> m_newSize; // (vertices, buffer) -> bytes
};

void Rebuilder::PatchLayer(std::vector<std::uint8_t>& tmc, const Layer& layer, const Relayout& data,
                           const Relayout* tmcLayout, std::uint64_t newBlockOffset)
{
    if (layer.m_section < 0)
        return;
    // Told apart by address, so callers must pass the member itself and not a copy of it.
    const bool vertices = &layer == &m_vertexLayer;
    const std::uint64_t section = m_model.m_sectionArr[static_cast<std::size_t>(layer.m_section)].m_filePos;
    // `tmcLayout` is given when the buffers are in the TMC, as the tables to patch have then moved
    // as well. With a companion it is null and the tables are where they were.
    auto inTmc = [&](std::uint64_t p) { return tmcLayout ? tmcLayout->Map(p) : p; };
    // Offsets of buffers in the TMC count from their section (which may have moved).
    const std::uint64_t base = m_original.m_dataInCompanion ? 0 : inTmc(section);
    for (std::uint32_t b = 0; b < layer.m_buffers->size(); ++b) {
        const std::uint64_t at = std::uint64_t((*layer.m_buffers)[b].m_offset) + layer.m_blockOffset;
        std::uint64_t moved = data.Map(at);
        // A rebuilt buffer takes its start from its piece. Map would not do for one that was
        // empty: its start is also its end, so Map gives the place behind the new bytes. The index
        // fits because m_pieces is in the order given to Build.
        for (std::size_t i = 0; i < m_pieces.size(); ++i)
            if (m_pieces[i].m_vertices == vertices && m_pieces[i].m_buffer == b)
                moved = data.NewStart(i);
        const std::uint64_t offset = moved - newBlockOffset - base;
        if (layer.m_header->m_arrOffset1 && b < layer.m_header->m_offsetArr1.size())
            PutWord(tmc, inTmc(section + layer.m_header->m_arrOffset1 + 4ull * b), static_cast<std::uint32_t>(offset), m_bigEndian);
        auto size = m_newSize.find({vertices, b});
        if (size != m_newSize.end() && layer.m_header->m_arrOffset2 && b < layer.m_header->m_offsetArr2.size())
            PutWord(tmc, inTmc(section + layer.m_header->m_arrOffset2 + 4ull * b), static_cast<std::uint32_t>(size->second),
                    m_bigEndian);
    }
}

bool Rebuilder::LayOutData()
{
    // With no rebuilt buffer the TMC keeps its layout and no companion is produced; patches
    // already made to m_tmc stand.
    if (m_pieces.empty())
        return true;
    // Build and the use of NewStart in PatchLayer both rely on this order, so m_pieces must not be
    // reordered afterwards.
    std::sort(m_pieces.begin(), m_pieces.end(), [](const Piece& a, const Piece& b) { return a.m_start < b.m_start; });
    const std::span<const std::uint8_t> file = m_original.Data();
    // No other buffer may share a rebuilt buffer's bytes, or its place when one of them is empty.
    std::vector<std::uint64_t> anchors;
    for (const Layer* layer : {&m_vertexLayer, &m_indexLayer})
        for (std::uint32_t b = 0; b < layer->m_buffers->size(); ++b) {
            const BufferInfo& info = (*layer->m_buffers)[b];
            const std::uint64_t start = std::uint64_t(info.m_offset) + layer->m_blockOffset, end = start + info.m_size;
            anchors.push_back(start);
            for (const Piece& p : m_pieces) {
                const bool itself = p.m_vertices == (layer == &m_vertexLayer) && p.m_buffer == b;
                // Each rebuilt buffer is also compared with the other rebuilt ones, which gives
                // Build pieces that neither overlap nor share a start. The equal starts are tested
                // apart because an empty buffer overlaps nothing.
                const bool shared = start == p.m_start || (start < p.m_start + p.m_size && p.m_start < end);
                if (!itself && shared) {
                    m_diagnostics.Error(DiagCode::kImportLayout, {},
                                        "ERROR!! Buffer %u of the model's %s shares its bytes with a buffer that is rebuilt.\n", b,
                                        layer->m_kind);
                    return false;
                }
            }
        }
    Relayout data;
    if (m_original.m_dataInCompanion) {
        const TmcModel& m = m_model;
        for (std::uint64_t block : {std::uint64_t(m.m_texBlockOffset), std::uint64_t(m.m_vtxBlockOffset), std::uint64_t(m.m_idxBlockOffset)})
            anchors.push_back(block);
        data.Build(file, m_pieces, anchors);
        // The LHeader's block positions and sizes, and the companion's size in its header.
        const SectionHeader& lh = m.m_lHeader;
        const std::uint32_t offsets[3] = {m.m_texBlockOffset, m.m_vtxBlockOffset, m.m_idxBlockOffset};
        const std::uint32_t sizes[3] = {m.m_texBlockSize, m.m_vtxBlockSize, m.m_idxBlockSize};
        std::uint64_t newOffsets[3];
        for (std::size_t k = 0; k < 3; ++k) {
            newOffsets[k] = data.Map(offsets[k]);
            // A block of size 0 stays at 0; mapping its end could give it the bytes or padding of
            // a piece that starts there. For the others MapEnd ends the block with its last buffer
            // when that one was rebuilt.
            const std::uint64_t newSize = sizes[k] ? data.MapEnd(std::uint64_t(offsets[k]) + sizes[k]) - newOffsets[k] : 0;
            if (k < lh.m_offsetArr1.size())
                PutWord(m_out.m_tmc, std::uint64_t(lh.m_filePos) + lh.m_arrOffset1 + 4 * k, static_cast<std::uint32_t>(newOffsets[k]), m_bigEndian);
            if (k < lh.m_offsetArr2.size())
                PutWord(m_out.m_tmc, std::uint64_t(lh.m_filePos) + lh.m_arrOffset2 + 4 * k, static_cast<std::uint32_t>(newSize), m_bigEndian);
        }
        if (data.Bytes().size() > 0xFFFFFFFFull) {
            m_diagnostics.Error(DiagCode::kImportLayout, {},
                                "ERROR!! The rebuilt companion would be larger than 4 GiB.\n");
            return false;
        }
        // The word is replaced only if it held the file's size before; any other value is kept.
        if (WordAt(file, 4, m_bigEndian) == file.size())
            PutWord(data.Bytes(), 4, static_cast<std::uint32_t>(data.Bytes().size()), m_bigEndian);
        // The blocks' new positions are passed so that offsets stay relative to them. If the index
        // block moves from 0x8000 to 0x8040 with its buffers, 0x40 goes into both the position and
        // the block, and the buffers' offsets do not change.
        PatchLayer(m_out.m_tmc, m_vertexLayer, data, nullptr, newOffsets[1]);
        PatchLayer(m_out.m_tmc, m_indexLayer, data, nullptr, newOffsets[2]);
        m_out.m_companion = std::move(data.Bytes());
        m_out.m_companionChanged = true;
        return true;
    }
    // Buffers in the TMC may only grow inside their layer's section, whose size and tables follow.
    for (const Piece& p : m_pieces) {
        bool inside = false;
        for (const Layer* layer : {&m_vertexLayer, &m_indexLayer}) {
            if (layer->m_section < 0)
                continue;
            const SectionHeader& s = m_model.m_sectionArr[static_cast<std::size_t>(layer->m_section)];
            inside = inside || (p.m_start >= s.m_filePos && p.m_start + p.m_size <= std::uint64_t(s.m_filePos) + s.m_size);
        }
        // A buffer outside both layers' sections may still get new bytes of the same size, since
        // nothing behind it has to move then.
        if (!inside && p.m_bytes.size() != p.m_size) {
            m_diagnostics.Error(DiagCode::kImportLayout, {},
                                "ERROR!! A buffer of the model lies outside its layer's section; it cannot change its size.\n");
            return false;
        }
    }
    for (const SectionHeader& s : m_model.m_sectionArr)
        anchors.push_back(s.m_filePos);
    anchors.push_back(m_model.m_header.m_size);
    // Subsets and palettes were written into the TMC's own bytes, which the layout now moves.
    data.Build(m_out.m_tmc, m_pieces, anchors);
    std::vector<std::uint8_t>& tmc = data.Bytes();
    if (tmc.size() > 0xFFFFFFFFull) {
        m_diagnostics.Error(DiagCode::kImportLayout, {}, "ERROR!! The rebuilt model would be larger than 4 GiB.\n");
        return false;
    }
    const SectionHeader& header = m_model.m_header;
    // Entries of 0 name no section and stay 0. The table itself is written at its old position, so
    // it has to lie before the first piece.
    for (std::size_t i = 0; i < header.m_offsetArr1.size(); ++i)
        if (header.m_offsetArr1[i])
            PutWord(tmc, header.m_arrOffset1 + 4 * i, static_cast<std::uint32_t>(data.Map(header.m_offsetArr1[i])), m_bigEndian);
    PutWord(tmc, 16, static_cast<std::uint32_t>(data.MapEnd(header.m_size)), m_bigEndian);
    for (const SectionHeader& s : m_model.m_sectionArr) {
        const std::uint64_t start = s.m_filePos, end = start + s.m_size;
        bool holds = false;
        // Only sections that hold a rebuilt buffer change inside. The others move as a whole, so
        // their sizes and the offsets counted from their start remain right.
        for (const Piece& p : m_pieces)
            holds = holds || (p.m_start >= start && p.m_start < end);
        if (!holds || !IsTableSection(s))
            continue;
        const std::uint64_t at = data.Map(start);
        PutWord(tmc, at + 16, static_cast<std::uint32_t>(data.MapEnd(end) - at), m_bigEndian);
        const std::uint32_t tables[3] = {s.m_arrOffset1, s.m_arrOffset2, s.m_arrOffset3};
        for (int k = 0; k < 3; ++k)
            if (tables[k])
                PutWord(tmc, at + 32 + 4 * k, static_cast<std::uint32_t>(data.Map(start + tables[k]) - at), m_bigEndian);
    }
    // One layout serves for both the buffers and the tables, as they are in the same file.
    // PatchLayer takes the new start of the layer's section off each offset, so a buffer that
    // moves along with its section keeps its value.
    PatchLayer(tmc, m_vertexLayer, data, &data, m_model.m_vtxBlockOffset);
    PatchLayer(tmc, m_indexLayer, data, &data, m_model.m_idxBlockOffset);
    m_out.m_tmc = std::move(tmc);
    return true;
}

} // namespace

bool RebuildFiles(const Original& original, const std::vector<SubsetEdit>& edits,
                  const std::vector<PaletteGrowth>& palettes, RebuiltFiles& out, Diagnostics& diagnostics)
{
    // `out` is filled along the way, so after false it can hold a partly patched TMC and must not
    // be written.
    Rebuilder rebuilder(original, edits, out, diagnostics);
    return rebuilder.Run(palettes);
}

} // namespace meshimport
