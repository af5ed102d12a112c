// BuildEdit: the incoming vertices of one subset in its declaration's bytes, and its triangles.
//
// Each incoming vertex is given an original vertex: one whose values, as tmc2glb writes them,
// are the incoming vertex's (the same position first, then the most values alike; the vertex of
// the same number wins ties), or else the nearest by position. The new vertex starts as that
// vertex's bytes; every element whose incoming value differs from what tmc2glb writes for it is
// encoded anew, and every element the glTF does not hold keeps that vertex's value. So a vertex
// that was not edited keeps its bytes, whatever the precision of its types.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <unordered_map>

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>
#include <glm/matrix.hpp>

#include "gltf/glbwritten.h"
#include "edit/meshimportparts.h"
#include "edit/nearestpoints.h"
#include "edit/vertexencode.h"

namespace meshimport {

namespace {

// Vertices larger than this are no game's (and would make a subset's bytes outgrow any model).
constexpr std::uint32_t kMaxStride = 1024;

// What tmc2glb writes for a subset's original vertices (its GLB mesh).
struct Written : gltf::WrittenMesh {
    // Stays false when there are no written values; the encoder then has nothing to compare with
    // and encodes what the glTF brings.
    bool m_mesh = false;  // tmc2glb writes a mesh: the arrays are its values
};

// The GLB mesh tmc2glb writes for the subset; false when it writes none.
bool WrittenOf(const Original& original, const SubsetInfo& info, Written& out)
{
    out = Written();
    if (info.m_sceneMesh < 0 || !gltf::WrittenMeshOf(original.m_scene, static_cast<std::size_t>(info.m_sceneMesh), out))
        return false;
    // Set last, so a caller that ignores the return value, as BuildEdit does, can still tell from
    // m_mesh whether the arrays hold anything.
    out.m_mesh = true;
    return true;
}

// A hash of the exact bits, for the bucket lookup in ChooseOriginals. Different positions can
// share a key, so whoever looks one up must still compare with Same.
std::uint64_t PositionKey(const glm::vec3& p)
{
    std::uint32_t bits[3];
    std::memcpy(bits, &p, sizeof bits);
    return (std::uint64_t(bits[0]) * 0x9E3779B97F4A7C15ull) ^ (std::uint64_t(bits[1]) * 0xC2B2AE3D27D4EB4Full) ^
           (std::uint64_t(bits[2]) * 0x165667B19E3779F9ull);
}

// Compares bits, not values, to agree with PositionKey: 0.0 and -0.0 count as different in both.
bool Same(const glm::vec3& a, const glm::vec3& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The w component holds only a handedness, so its sign is compared and not its size; zero counts
// as positive, as it does where Encode writes it.
bool NearTangent(const glm::vec4& value, const glm::vec4& written)
{
    return NearUnit(glm::vec3(value), glm::vec3(written)) && (value.w < 0.0f) == (written.w < 0.0f);
}

// Texture coordinates are stored in half floats: noise far below their precision.
bool NearUv(const glm::vec2& value, const glm::vec2& written)
{
    return std::fabs(value.x - written.x) <= 1e-5f && std::fabs(value.y - written.y) <= 1e-5f;
}

// The palette element addresses only the low 16 bits of its offset (positions and weights all 32).
std::uint64_t Low16(const VertexElement& e) { return e.m_offset & 0xFFFFu; }

// Made once per subset, then Encode is called for its vertices in turn. Lacking and Truncated add
// up over those calls, and Error holds the reason after one returned false. It keeps references to
// its arguments, which have to outlive it; the palette is read in the constructor alone. The
// subset must have a declaration with a position element, which BuildEdit checks first.
class VertexEncoder {
public:
    VertexEncoder(const Original& original, const SubsetInfo& info, const Incoming& in, const Written& written,
                  const std::vector<std::int32_t>* palette, const GltfImportSettings& settings)
        : m_original(original), m_info(info), m_e(info.m_elements), m_in(in), m_written(written),
          m_stride(info.m_decl->m_stride), m_bigEndian(original.m_model->m_bigEndian), m_flipV(settings.m_flipV)
    {
        // Inverted in double precision, so that undoing the node matrix adds as little error as
        // possible to the stored floats.
        const glm::dmat4 m(info.m_matrix);
        const double det = glm::determinant(m);
        m_inverse = glm::inverse(m);
        m_invertible = det != 0.0 && std::isfinite(det);
        if (palette) {
            m_slotOfBone.assign(original.m_model->m_nodeLayer.m_nodeObjArr.size(), -1);
            // A slot is written as one byte, so slots past 255 cannot be named. When a bone is
            // listed twice its first slot is used: a palette of 5, 9, 5 gives bone 5 slot 0 and
            // bone 9 slot 1.
            for (std::size_t k = 0; k < palette->size() && k < 256; ++k) {
                const std::int32_t bone = (*palette)[k];
                if (bone >= 0 && static_cast<std::size_t>(bone) < m_slotOfBone.size() && m_slotOfBone[static_cast<std::size_t>(bone)] < 0)
                    m_slotOfBone[static_cast<std::size_t>(bone)] = static_cast<std::int32_t>(k);
            }
        }
        // With any of these missing, EncodeSkin leaves the copied weight and palette bytes alone.
        m_skinned = palette && m_e.m_weight && m_e.m_palette && IsPaletteType(m_e.m_palette->m_type) &&
                    WeightCapacity(original.m_ff, m_e.m_weight->m_type, m_e.m_weightElements) > 0;
    }

    // The bytes of incoming vertex v, from the bytes of original vertex o (null: none).
    bool Encode(std::size_t v, std::int64_t o, const std::uint8_t* from, std::uint8_t* to)
    {
        // Copying the whole stride first also carries over bytes that belong to no element known
        // here; the steps below overwrite single elements.
        if (from)
            std::memcpy(to, from, m_stride);
        else
            std::memset(to, 0, m_stride);
        // Guards each use of oi below: for o = -1 the cast gives a huge index, which must not
        // reach the written arrays.
        const bool w = from && o >= 0 && m_written.m_mesh;
        const auto oi = static_cast<std::size_t>(o);
        if (!(w && NearPosition(m_in.m_positions[v], m_written.m_positions[oi]))) {
            // The matrix is tested before the room, so when the matrix is fine Room has already
            // set the error, and Fail is given an empty reason to keep it.
            if (!m_invertible || !Room(m_e.m_position->m_offset, PositionBytes(), "position"))
                return Fail(m_invertible ? "" : "its vertices are placed by a matrix that has no inverse");
            // Takes the position back to the space of the buffer. With a node matrix that moves by
            // (0, 10, 0), an incoming (1, 12, 3) is stored as (1, 2, 3).
            const glm::dvec4 p = m_inverse * glm::dvec4(glm::dvec3(m_in.m_positions[v]), 1.0);
            const glm::vec3 stored(p);
            // Tested after narrowing, since a value that is finite in double can still become
            // infinite as a float.
            if (!std::isfinite(stored.x) || !std::isfinite(stored.y) || !std::isfinite(stored.z))
                return Fail("a vertex's position does not fit a float");
            PutPosition(to + m_e.m_position->m_offset, stored, m_bigEndian);
        }
        const std::uint8_t has = m_in.m_has[v];
        if (m_e.m_normal && NormalBytes(m_e.m_normal->m_type, m_original.m_ff) && (has & kHasNormal) &&
            !(w && NearUnit(m_in.m_normals[v], m_written.m_normals[oi]))) {
            const glm::vec3 n = m_in.m_normals[v];
            const float length = glm::length(n);
            // A normal of length zero has no direction to store, so the bytes copied from the
            // original vertex stay.
            if (length > 0.0f) {
                if (!Room(m_e.m_normalAt, NormalBytes(m_e.m_normal->m_type, m_original.m_ff), "normal"))
                    return false;
                PutNormal(to + m_e.m_normalAt, n / length, m_e.m_normal->m_type, m_original.m_ff, m_bigEndian);
            }
        } else if (m_e.m_normal && !(has & kHasNormal)) {
            // The condition above also fails for a normal that already matches, hence the second
            // test of the flag before it is noted as missing.
            m_lacking |= kHasNormal;
        }
        // The written mesh may have no tangents at all; an incoming tangent is then encoded
        // without a comparison.
        if (m_e.m_tangent && (has & kHasTangent) &&
            !(w && !m_written.m_tangents.empty() && NearTangent(m_in.m_tangents[v], m_written.m_tangents[oi]))) {
            const glm::vec3 t(m_in.m_tangents[v]);
            const float length = glm::length(t);
            if (length > 0.0f) {
                if (!Room(m_e.m_tangentAt, TangentBytes(m_e.m_tangent->m_type), "tangent"))
                    return false;
                PutTangent(to + m_e.m_tangentAt, glm::vec4(t / length, m_in.m_tangents[v].w < 0.0f ? -1.0f : 1.0f),
                           m_e.m_tangent->m_type, m_bigEndian);
            }
        } else if (m_e.m_tangent && !(has & kHasTangent)) {
            m_lacking |= kHasTangent;
        }
        for (int s = 0; s < scene::kUvSetCount; ++s) {
            // A set the declaration has no data for is passed over without being noted as lacking,
            // since there is nothing in the vertex to keep or replace.
            if (!m_e.m_uvSets[s])
                continue;
            // kHasUv is 8, so set 0 has bit 8, set 1 bit 16 and set 2 bit 32.
            const std::uint8_t bit = static_cast<std::uint8_t>(kHasUv << s);
            if (!(has & bit)) {
                m_lacking |= bit;
                continue;
            }
            const glm::vec2 uv = m_in.m_uvs[static_cast<std::size_t>(s)][v];
            const auto& writtenUvs = m_written.m_uvs[static_cast<std::size_t>(s)];
            if (w && oi < writtenUvs.size() && NearUv(uv, writtenUvs[oi]))
                continue;
            // Two sets share one element, each a pair of half floats of 4 bytes together: in an
            // element at 24, the even set lies at 24 and the odd one at 28.
            const std::uint64_t at = (s < scene::kDiffuseUv2 ? m_e.m_uv0At : m_e.m_uv1At) + (s % 2 ? 4 : 0);
            if (!Room(at, 4, "texture coordinates"))
                return false;
            // The V rule undone: the glTF holds the game's v with flipV, 1 - v without.
            PutUvPair(to + at, glm::vec2(uv.x, m_flipV ? uv.y : 1.0f - uv.y), m_bigEndian);
        }
        return EncodeSkin(v, w, oi, to);
    }

    std::uint8_t Lacking() const { return m_lacking; }
    std::size_t Truncated() const { return m_truncated; }
    const std::string& Error() const { return m_error; }

private:
    bool Fail(const std::string& reason)
    {
        if (!reason.empty())
            m_error = reason;
        return false;
    }

    // Checks an element just before it is written, so one that keeps its copied bytes is not
    // checked. The sum is made in 64 bits and cannot wrap. With a stride of 32, 4 bytes at 28 fit
    // and 4 bytes at 30 do not.
    bool Room(std::uint64_t offset, std::uint64_t bytes, const char* what)
    {
        if (offset + bytes <= m_stride)
            return true;
        m_error = std::string("its declaration places the ") + what + " outside the vertex";
        return false;
    }

    // The same bones, with weights within 1/512 once each list is scaled to sum to 1.
    bool SameInfluences(std::size_t v, std::size_t o) const
    {
        const std::uint32_t a = m_in.m_influenceStart[v], an = m_in.m_influenceStart[v + 1] - a;
        const std::uint32_t b = m_written.m_influenceStart[o], bn = m_written.m_influenceStart[o + 1] - b;
        // Lists too long for the fixed arrays below are treated as different, which leads to
        // encoding them anew.
        if (an != bn || an > 16)
            return false;
        std::array<Influence, 16> x, y;
        std::copy(m_in.m_influences.begin() + a, m_in.m_influences.begin() + a + an, x.begin());
        std::copy(m_written.m_influences.begin() + b, m_written.m_influences.begin() + b + bn, y.begin());
        // Near-equal weights may stand in another order in the two lists, so both are sorted by
        // bone before they are compared pair by pair.
        auto byBone = [](const Influence& p, const Influence& q) { return p.m_bone < q.m_bone; };
        std::sort(x.begin(), x.begin() + an, byBone);
        std::sort(y.begin(), y.begin() + bn, byBone);
        double sx = 0.0, sy = 0.0;
        for (std::uint32_t k = 0; k < an; ++k)
            sx += x[k].m_weight, sy += y[k].m_weight;
        // Empty lists end here too, as their sum is 0: two vertices without influences are not
        // reported as the same.
        if (!(sx > 0.0) || !(sy > 0.0) || !std::isfinite(sx) || !std::isfinite(sy))
            return false;
        // For example, weights 0.5 and 0.5 match 0.501 and 0.499 (off by 0.001, under 1/512 or
        // about 0.00195), but not 0.51 and 0.49.
        for (std::uint32_t k = 0; k < an; ++k)
            if (x[k].m_bone != y[k].m_bone || std::fabs(x[k].m_weight / sx - y[k].m_weight / sy) > 1.0 / 512.0)
                return false;
        return true;
    }

    // Weights and bone indices are kept or replaced together, since a weight means nothing without
    // the slot beside it.
    bool EncodeSkin(std::size_t v, bool w, std::size_t o, std::uint8_t* to)
    {
        if (!m_skinned)
            return true;
        if (!(m_in.m_has[v] & kHasSkin)) {
            m_lacking |= kHasSkin;
            return true;
        }
        // The start array has one entry more than there are vertices, so o + 1 must be inside it
        // for vertex o to have a range.
        if (w && o + 1 < m_written.m_influenceStart.size() && SameInfluences(v, o))
            return true;
        const std::uint32_t first = m_in.m_influenceStart[v];
        std::uint32_t n = m_in.m_influenceStart[v + 1] - first;
        const std::uint32_t capacity = WeightCapacity(m_original.m_ff, m_e.m_weight->m_type, m_e.m_weightElements);
        // Influences come heaviest first, so cutting the list drops the smallest ones.
        if (n > capacity)
            ++m_truncated, n = capacity;
        float weights[16];
        std::uint8_t slots[16];
        double sum = 0.0;
        // Summed after the cut, so the kept weights are scaled to 1 again. With a capacity of 4,
        // the weights 0.4, 0.3, 0.15, 0.1, 0.05 lose the last; the sum is 0.95 and the first
        // becomes about 0.421.
        for (std::uint32_t k = 0; k < n; ++k)
            sum += m_in.m_influences[first + k].m_weight;
        // Without a usable sum the division below would give no valid weights, so the vertex is
        // written with no influences.
        if (!(sum > 0.0) || !std::isfinite(sum))
            n = 0;
        for (std::uint32_t k = 0; k < n; ++k) {
            const Influence& i = m_in.m_influences[first + k];
            weights[k] = static_cast<float>(i.m_weight / sum);
            // The palettes were planned to hold every bone the influences name.
            slots[k] = static_cast<std::uint8_t>(m_slotOfBone[static_cast<std::size_t>(i.m_bone)]);
        }
        const std::uint64_t weightAt = m_e.m_weight->m_offset, paletteAt = Low16(*m_e.m_palette);
        if (!Room(weightAt, WeightBytes(m_original.m_ff, m_e.m_weight->m_type, m_e.m_weightElements), "weights") ||
            !Room(paletteAt, PaletteBytes(m_e.m_weightElements), "bone indices"))
            return false;
        // The weights go first because PutPalette is handed the slots and the count that come out
        // of PutWeights, not the ones gathered above.
        std::array<std::uint8_t, 16> stored {};
        const std::uint32_t kept = PutWeights(to + weightAt, m_original.m_ff, m_e.m_weight->m_type, m_e.m_weightElements,
                                              weights, slots, n, m_bigEndian, stored);
        PutPalette(to + paletteAt, stored, kept, m_e.m_weightElements);
        return true;
    }

    const Original& m_original;
    const SubsetInfo& m_info;
    const DeclElements& m_e;
    const Incoming& m_in;
    const Written& m_written;
    const std::uint32_t m_stride;
    const bool m_bigEndian;
    const bool m_flipV;
    // Meaningful only while m_invertible is true.
    glm::dmat4 m_inverse {1.0};
    bool m_invertible = true;
    bool m_skinned = false;
    // By node index: the palette slot of that bone, or -1 when the palette does not hold it.
    std::vector<std::int32_t> m_slotOfBone;
    // The kHas flags of values that at least one encoded vertex was without, although the
    // declaration has a place for them.
    std::uint8_t m_lacking = 0;
    std::size_t m_truncated = 0;
    std::string m_error;
};

// How many of the values of incoming vertex v equal those tmc2glb writes for original vertex o.
int Likeness(const Incoming& in, std::size_t v, const Written& w, std::size_t o)
{
    // The position counts 2; the normal, the tangent and each texture coordinate set count 1.
    // Influences are not compared, so originals that differ only in their weights tie.
    int score = NearPosition(in.m_positions[v], w.m_positions[o]) ? 2 : 0;
    const std::uint8_t has = in.m_has[v];
    if ((has & kHasNormal) && o < w.m_normals.size() && NearUnit(in.m_normals[v], w.m_normals[o]))
        ++score;
    if ((has & kHasTangent) && o < w.m_tangents.size() && NearTangent(in.m_tangents[v], w.m_tangents[o]))
        ++score;
    for (int s = 0; s < scene::kUvSetCount; ++s)
        if ((has & (kHasUv << s)) && o < w.m_uvs[static_cast<std::size_t>(s)].size() &&
            NearUv(in.m_uvs[static_cast<std::size_t>(s)][v], w.m_uvs[static_cast<std::size_t>(s)][o]))
            ++score;
    return score;
}

// The original vertex each incoming vertex starts from (-1: none): among those at its place (the
// vertex of its number, or the nearest, and those of the very same position), the one whose values
// agree most; the vertex of its number, then the first, wins ties. Else the nearest.
std::vector<std::int64_t> ChooseOriginals(const Incoming& in, const Written& w, std::size_t originals)
{
    const std::size_t count = in.m_positions.size();
    std::vector<std::int64_t> out(count, -1);
    if (originals == 0)
        return out;
    // Without written positions there is nothing to match by, so vertices pair by number and
    // surplus ones take the last original: with 5 originals, incoming vertices 5 and 6 both start
    // from vertex 4.
    if (!w.m_mesh || w.m_positions.size() != originals) {
        for (std::size_t v = 0; v < count; ++v)
            out[v] = static_cast<std::int64_t>(std::min(v, originals - 1));
        return out;
    }
    std::unordered_multimap<std::uint64_t, std::uint32_t> byPosition;
    byPosition.reserve(originals);
    for (std::size_t o = 0; o < originals; ++o)
        byPosition.emplace(PositionKey(w.m_positions[o]), static_cast<std::uint32_t>(o));
    // Built at the first incoming vertex that is not at the place of its own number, so a mesh
    // whose vertices all stayed in place does without the search structure.
    std::unique_ptr<NearestPoints> nearest;
    for (std::size_t v = 0; v < count; ++v) {
        std::int64_t best = -1;
        int bestScore = 0;
        std::int64_t place = -1;
        if (v < originals && NearPosition(in.m_positions[v], w.m_positions[v])) {
            best = static_cast<std::int64_t>(v), bestScore = Likeness(in, v, w, v);
            place = best;
        } else {
            if (!nearest)
                nearest = std::make_unique<NearestPoints>(w.m_positions);
            place = nearest->Nearest(in.m_positions[v]);
            // No original lies at this place: the vertex was moved or added. The nearest one is
            // taken as it is, without comparing the other values.
            if (place >= 0 && !NearPosition(in.m_positions[v], w.m_positions[static_cast<std::size_t>(place)])) {
                out[v] = place;
                continue;
            }
        }
        // The lookup needs exact bits, and the incoming position may be off by noise, so the key
        // is made from the written position it was matched to.
        const glm::vec3& at = w.m_positions[static_cast<std::size_t>(place)];
        auto [from, to] = byPosition.equal_range(PositionKey(at));
        for (auto it = from; it != to; ++it) {
            // Drops originals that merely share the hash key.
            if (!Same(at, w.m_positions[it->second]))
                continue;
            const int score = Likeness(in, v, w, it->second);
            // The order within a bucket is not defined, so ties go to the lower number to keep the
            // result stable. If vertex 7 scores 4 at its own number, twins 3 and 9 with 4 do not
            // displace it; if both score 5, vertex 3 is taken.
            if (score > bestScore || (score == bestScore && best != static_cast<std::int64_t>(v) && it->second < best))
                best = it->second, bestScore = score;
        }
        out[v] = best;
    }
    return out;
}

// Triangles as 16-bit subset-relative indices: three per triangle as a list, or strips that a
// triangle continues when it shares the strip's last edge in the strip's winding.
std::vector<std::uint16_t> IndicesOf(const std::vector<std::array<std::uint32_t, 3>>& triangles, bool strips)
{
    std::vector<std::uint16_t> out;
    auto u16 = [](std::uint32_t v) { return static_cast<std::uint16_t>(v); };
    if (!strips) {
        for (const auto& t : triangles)
            out.insert(out.end(), {u16(t[0]), u16(t[1]), u16(t[2])});
        return out;
    }
    bool open = false;
    std::size_t window = 0; // the number of the strip's next window
    std::uint32_t p = 0, q = 0;
    for (const auto& t : triangles) {
        if (open) {
            // Window k of a strip ending in p, q draws (p, q, r) when k is even, (q, p, r) when odd.
            const std::uint32_t a = window % 2 ? q : p, b = window % 2 ? p : q;
            int found = -1;
            // Tries the three rotations of the triangle for the directed edge a to b; the corner
            // left over is the one to append. An edge found only in the other direction would flip
            // the winding, so it does not count.
            for (int r = 0; r < 3 && found < 0; ++r)
                if (t[r] == a && t[(r + 1) % 3] == b)
                    found = (r + 2) % 3;
            if (found >= 0) {
                out.push_back(u16(t[static_cast<std::size_t>(found)]));
                p = q, q = t[static_cast<std::size_t>(found)];
                ++window;
                continue;
            }
            out.push_back(0xFFFF);
        }
        out.insert(out.end(), {u16(t[0]), u16(t[1]), u16(t[2])});
        p = t[1], q = t[2];
        // The three indices just written were window 0, so the next window is odd. The count
        // starts over after a restart because the alternation of the winding does too.
        window = 1;
        open = true;
    }
    return out;
}

// Appends to `text` and returns a pointer into it, so the string must stay alive and unchanged
// while the result is used.
const char* LackingNames(std::uint8_t lacking, std::string& text)
{
    static const char* const kSets[scene::kUvSetCount] = {"the diffuse texture coordinates", "the normal-map texture coordinates",
                                                          "the second diffuse texture coordinates",
                                                          "the second normal-map texture coordinates"};
    std::vector<std::string> names;
    if (lacking & kHasNormal)
        names.push_back("normals");
    if (lacking & kHasTangent)
        names.push_back("tangents");
    for (int s = 0; s < scene::kUvSetCount; ++s)
        if (lacking & (kHasUv << s))
            names.push_back(kSets[s]);
    if (lacking & kHasSkin)
        names.push_back("weights");
    // Joins the names as a phrase: "normals", "normals and weights", "normals, tangents and
    // weights".
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return text.c_str();
}

} // namespace

// Builds the mesh in full to answer, by the same route BuildEdit takes, so both agree on which
// subsets have one.
bool WroteMesh(const Original& original, const SubsetInfo& info)
{
    Written written;
    return WrittenOf(original, info, written);
}

// Has to see the incoming meshes before BuildEdit encodes them, as the slots written there count
// on the bones planned here. Entries are added to `out`, which is not cleared; after an error it
// may hold a part of the plan.
bool PlanPalettes(const Original& original, const std::vector<Incoming>& incoming, std::vector<PaletteGrowth>& out,
                  Diagnostics& diagnostics)
{
    for (const Incoming& in : incoming) {
        const SubsetInfo& info = original.m_subsets[in.m_subset];
        const std::vector<std::int32_t>* palette = PaletteOf(original, info.m_paletteNode, info.m_paletteRecord);
        const DeclElements& e = info.m_elements;
        if (in.m_empty || !palette || !e.m_weight || !e.m_palette)
            continue;
        const std::uint32_t capacity = WeightCapacity(original.m_ff, e.m_weight->m_type, e.m_weightElements);
        // Subsets can share a palette record, so a growth begun for an earlier mesh is continued
        // rather than started twice.
        auto growth = std::find_if(out.begin(), out.end(), [&](const PaletteGrowth& g) {
            return g.m_node == info.m_paletteNode && g.m_record == info.m_paletteRecord;
        });
        for (std::size_t v = 0; v + 1 < in.m_influenceStart.size(); ++v) {
            const std::uint32_t first = in.m_influenceStart[v];
            // The same cut as in EncodeSkin: bones of influences that will be dropped take no room
            // in the palette.
            const std::uint32_t n = std::min(in.m_influenceStart[v + 1] - first, capacity);
            for (std::uint32_t k = 0; k < n; ++k) {
                const std::int32_t bone = in.m_influences[first + k].m_bone;
                if (std::find(palette->begin(), palette->end(), bone) != palette->end())
                    continue;
                if (growth == out.end()) {
                    out.push_back({info.m_paletteNode, info.m_paletteRecord, {}});
                    // push_back may move the vector's storage, so the iterator is taken again.
                    growth = out.end() - 1;
                }
                if (std::find(growth->m_bones.begin(), growth->m_bones.end(), bone) != growth->m_bones.end())
                    continue;
                // Slots run from 0 to 255. A palette of 254 bones can gain two; the third new bone
                // is refused.
                if (palette->size() + growth->m_bones.size() >= 256) {
                    const auto& nodes = original.m_model->m_nodeLayer.m_nodeObjArr;
                    diagnostics.Error(DiagCode::kImportPalette, {},
                                      "ERROR!! Mesh %s is weighted to the bone %s, which the bone palette of object %s does not hold, "
                                      "and the palette is full (256 bones).\n",
                                      in.m_source.c_str(), nodes[static_cast<std::size_t>(bone)].m_name.c_str(),
                                      original.m_model->m_mdlGeoArr[info.m_geometry].m_name.c_str());
                    return false;
                }
                // The order fixes the slots: when a palette of 30 bones gains 12 and then 4, bone
                // 12 gets slot 30 and bone 4 slot 31.
                growth->m_bones.push_back(bone);
            }
        }
    }
    return true;
}

bool BuildEdit(const Original& original, const Incoming& in, const std::vector<PaletteGrowth>& palettes,
               const GltfImportSettings& settings, SubsetEdit& out, Diagnostics& diagnostics)
{
    const SubsetInfo& info = original.m_subsets[in.m_subset];
    // For an emptied subset this cleared state is the result: no vertices, no indices, and
    // m_keepIndices false so that the old ones do not stay.
    out = SubsetEdit();
    out.m_subset = in.m_subset;
    const char* name = info.m_name.c_str();
    if (in.m_empty) {
        if (in.m_missing)
            diagnostics.Info(DiagCode::kImportSubset, {},
                             "Info: Subset %s is emptied: not in the glTF (--empty-missing).\n", name);
        else
            diagnostics.Info(DiagCode::kImportSubset, {},
                             "Info: Subset %s is emptied (%s has no triangles).\n", name, in.m_source.c_str());
        return true;
    }
    const TmcModel& model = *original.m_model;
    // Must come before the encoder is made, which reads the declaration and the position element
    // without testing them; a stride of 0 would also break the division below.
    if (!info.m_decl || !info.m_elements.m_position || !IsAcceptedPositionType(original.m_ff, info.m_elements.m_position->m_type) ||
        info.m_decl->m_stride == 0) {
        diagnostics.Error(DiagCode::kImportSubset, {},
                          "ERROR!! Subset %s has no vertex declaration its vertices can be written in.\n", name);
        return false;
    }
    const std::uint32_t stride = info.m_decl->m_stride;
    if (stride > kMaxStride) {
        diagnostics.Error(DiagCode::kImportSubset, {},
                          "ERROR!! Subset %s has vertices of %u bytes; vertices of more than %u bytes cannot be written.\n", name, stride,
                          kMaxStride);
        return false;
    }
    const BufferInfo* buffer = BufferOf(model.m_vtxLayer.m_bufferArr, info.m_decl->m_vtxBufferIndex);
    const std::span<const std::uint8_t> data = original.Data();
    // The original vertices, which must all lie in the data (in a damaged file they may not).
    const std::uint64_t first = buffer ? std::uint64_t(buffer->m_offset) + model.m_vtxBlockOffset +
                                             std::uint64_t(info.m_record->m_baseVertex) * stride
                                       : 0;
    const std::uint64_t originals = info.m_record->m_vertexCount;
    // The order matters: `first` is compared before it is subtracted, so the difference cannot
    // wrap, and dividing avoids a product that could overflow. With 1000 bytes of data, `first` at
    // 900 and a stride of 32, at most 3 vertices fit.
    if (!buffer || first > data.size() || originals > (data.size() - first) / stride) {
        diagnostics.Error(DiagCode::kImportSubset, {},
                          "ERROR!! The vertices of subset %s do not all lie in the model's data; it cannot be replaced.\n", name);
        return false;
    }
    Written written;
    WrittenOf(original, info, written);
    // An original's number must mean the same vertex in the written arrays and in the buffer. If
    // the counts differ, the written values are dropped and vertices are paired by number instead.
    if (written.m_mesh && written.m_positions.size() != originals)
        written = Written();

    std::vector<std::int32_t> palette;
    const std::vector<std::int32_t>* stored = PaletteOf(original, info.m_paletteNode, info.m_paletteRecord);
    if (stored) {
        // The stored bones followed by the planned ones, in the order PlanPalettes listed them, so
        // that the slots encoded now match the grown record.
        palette = *stored;
        for (const PaletteGrowth& g : palettes)
            if (g.m_node == info.m_paletteNode && g.m_record == info.m_paletteRecord)
                palette.insert(palette.end(), g.m_bones.begin(), g.m_bones.end());
    }
    VertexEncoder encoder(original, info, in, written, stored ? &palette : nullptr, settings);
    const std::vector<std::int64_t> from = ChooseOriginals(in, written, originals);
    const std::size_t count = in.m_positions.size();
    out.m_vertexCount = static_cast<std::uint32_t>(count);
    out.m_vertices.resize(count * stride);
    for (std::size_t v = 0; v < count; ++v) {
        // Null where ChooseOriginals gave -1; Encode then starts that vertex from zero bytes.
        const std::uint8_t* bytes = from[v] >= 0 ? data.data() + first + std::uint64_t(from[v]) * stride : nullptr;
        if (!encoder.Encode(v, from[v], bytes, out.m_vertices.data() + v * stride)) {
            diagnostics.Error(DiagCode::kImportSubset, {},
                              "ERROR!! Mesh %s cannot be written into subset %s: %s.\n", in.m_source.c_str(), name,
                              encoder.Error().c_str());
            return false;
        }
    }
    // Indices are relative to the subset, so they stay valid when vertices changed in value but
    // not in number. The triangles must match in order and in their first corner as well; a merely
    // rotated triangle causes new indices.
    out.m_keepIndices = written.m_mesh && count == originals && in.m_triangles == written.m_triangles;
    if (!out.m_keepIndices)
        out.m_indices = IndicesOf(in.m_triangles, !settings.m_triangleList);

    if (encoder.Lacking()) {
        std::string text;
        diagnostics.Info(DiagCode::kImportSubset, {},
                         "Info: Mesh %s has no %s; its vertices take them from the nearest original vertex%s.\n",
                         in.m_source.c_str(), LackingNames(encoder.Lacking(), text), originals ? "" : " (none: they are zero)");
    }
    // The count rises only in EncodeSkin past its m_skinned test, so the weight element read for
    // this message is present.
    if (encoder.Truncated())
        diagnostics.Warning(DiagCode::kImportSubset, {},
                            "Warning!! Mesh %s: %zu vertices have more influences than the declaration holds (%u); the largest are "
                            "kept and scaled to sum to 1.\n",
                            in.m_source.c_str(), encoder.Truncated(),
                            WeightCapacity(original.m_ff, info.m_elements.m_weight->m_type, info.m_elements.m_weightElements));
    return true;
}

} // namespace meshimport
