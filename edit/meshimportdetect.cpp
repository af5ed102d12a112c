// DetectSwitches: how tmc2glb wrote the glTF, found from the glTF itself. Each matched mesh is set
// against the values tmc2glb writes for its subset: its size (the spread of its positions about their
// centre), its triangles (by the places of their corners, against the subset's index buffer read as
// lists and as strips) and its texture coordinates (the game's v, or 1 - v, at the same places).
// The model as a whole decides: a reading wins when more than three times as many of the glTF's
// triangles are its own (those of one reading only) as the other's. Meshes are looked at until the
// evidence is overwhelming (thousands of triangles and texture coordinates, one side sixteen times
// the other), so that a large model's values are not all decoded one more time.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include <glm/geometric.hpp>

#include "base/parallelfor.h"
#include "scene/phases.h"
#include "edit/meshimportparts.h"
#include "edit/nearestpoints.h"

namespace meshimport {

bool NearPosition(const glm::vec3& value, const glm::vec3& written)
{
    if (value == written)
        return true;
    // |value - written| <= 1e-5 * max(|written|, 1e-3), squared.
    const glm::vec3 d = value - written;
    return glm::dot(d, d) <= 1e-10f * std::max(glm::dot(written, written), 1e-6f);
}

bool NearUnit(const glm::vec3& value, const glm::vec3& written)
{
    const glm::vec3 d = glm::abs(value - written);
    return d.x <= 1e-4f && d.y <= 1e-4f && d.z <= 1e-4f;
}

namespace {

// What one mesh says.
struct Evidence {
    bool m_sized = false;
    double m_ratio = 1.0;        // the glTF's spread over the original's
    std::size_t m_lists = 0;     // triangles only the lists reading has
    std::size_t m_strips = 0;    // triangles only the strips reading has
    std::size_t m_sameV = 0;     // texture coordinates at an original place with the game's v
    std::size_t m_turnedV = 0;   // ... with 1 - v
};

using Corners = std::array<std::uint32_t, 3>;

// The triangle turned to start at its smallest corner (its winding kept); false when two corners
// are one.
bool Normalised(Corners& t)
{
    if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2])
        return false;
    std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
    return true;
}

std::uint64_t BitsKey(const glm::vec3& p)
{
    std::uint32_t bits[3];
    std::memcpy(bits, &p, sizeof bits);
    return (std::uint64_t(bits[0]) * 0x9E3779B97F4A7C15ull) ^ (std::uint64_t(bits[1]) * 0xC2B2AE3D27D4EB4Full) ^
           (std::uint64_t(bits[2]) * 0x165667B19E3779F9ull);
}

double Spread(const std::vector<glm::vec3>& points)
{
    if (points.size() < 2)
        return 0.0;
    glm::dvec3 centre(0.0);
    for (const glm::vec3& p : points)
        centre += glm::dvec3(p);
    centre /= double(points.size());
    double sum = 0.0;
    for (const glm::vec3& p : points) {
        const glm::dvec3 d = glm::dvec3(p) - centre;
        sum += glm::dot(d, d);
    }
    return std::sqrt(sum / double(points.size()));
}

class MeshEvidence {
public:
    MeshEvidence(const Original& original, const SubsetInfo& info, const Incoming& in)
        : m_original(original), m_info(info), m_in(in)
    {
    }

    Evidence Gather()
    {
        Evidence e;
        if (m_in.m_empty || m_info.m_sceneMesh < 0 || !m_info.m_decl)
            return e;
        original().m_scene.m_meshes[static_cast<std::size_t>(m_info.m_sceneMesh)].m_make(m_values);
        const std::vector<glm::vec3>& positions = m_values.m_positions;
        if (positions.empty() || m_in.m_positions.empty())
            return e;
        const double spread = Spread(positions);
        if (spread > 0.0) {
            e.m_sized = true;
            e.m_ratio = Spread(m_in.m_positions) / spread;
        }
        // The place of each original vertex: the first vertex of its position.
        m_place.resize(positions.size());
        std::unordered_map<std::uint64_t, std::uint32_t> first;
        first.reserve(positions.size());
        for (std::size_t o = 0; o < positions.size(); ++o) {
            auto [at, added] = first.emplace(BitsKey(positions[o]), static_cast<std::uint32_t>(o));
            m_place[o] = added || std::memcmp(&positions[at->second], &positions[o], sizeof(glm::vec3)) != 0
                             ? static_cast<std::uint32_t>(o)
                             : at->second;
        }
        PlaceIncoming();
        Triangles(e);
        TextureV(e);
        return e;
    }

private:
    const Original& original() const { return m_original; }

    // The original vertex each incoming vertex lies on (-1: none): the one of its number when it
    // lies there, else the nearest.
    void PlaceIncoming()
    {
        const std::vector<glm::vec3>& positions = m_values.m_positions;
        m_on.assign(m_in.m_positions.size(), -1);
        for (std::size_t v = 0; v < m_in.m_positions.size(); ++v) {
            if (v < positions.size() && NearPosition(m_in.m_positions[v], positions[v])) {
                m_on[v] = static_cast<std::int64_t>(v);
                continue;
            }
            if (!m_nearest)
                m_nearest = std::make_unique<NearestPoints>(positions);
            const std::int64_t o = m_nearest->Nearest(m_in.m_positions[v]);
            if (o >= 0 && NearPosition(m_in.m_positions[v], positions[static_cast<std::size_t>(o)]))
                m_on[v] = o;
        }
    }

    std::vector<Corners> Reading(bool strips) const
    {
        std::vector<Corners> out;
        const TmcModel& model = *m_original.m_model;
        const BufferInfo* buffer = BufferOf(model.m_idxLayer.m_bufferArr, m_info.m_decl->m_idxBufferIndex);
        if (!buffer)
            return out;
        const std::span<const std::uint8_t> data = m_original.Data();
        const std::uint64_t at = std::uint64_t(buffer->m_offset) + model.m_idxBlockOffset + 2ull * m_info.m_record->m_startIndex;
        const ByteReader indices(data.data(), data.size(), model.m_bigEndian);
        const std::uint64_t count = indices.Fit(at, m_info.m_record->m_indexCount, 2);
        std::vector<Triangle> triangles;
        DecodeTriangles(indices, at, static_cast<std::uint32_t>(count),
                        static_cast<std::uint16_t>(m_info.m_record->m_baseVertex), strips, triangles);
        const std::size_t vertices = m_place.size();
        for (const Triangle& t : triangles) {
            if (t[0] >= vertices || t[1] >= vertices || t[2] >= vertices)
                continue;
            Corners c {m_place[t[0]], m_place[t[1]], m_place[t[2]]};
            if (Normalised(c))
                out.push_back(c);
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    void Triangles(Evidence& e) const
    {
        const std::vector<Corners> lists = Reading(false), strips = Reading(true);
        auto has = [](const std::vector<Corners>& set, const Corners& c) {
            return std::binary_search(set.begin(), set.end(), c);
        };
        for (const auto& t : m_in.m_triangles) {
            if (m_on[t[0]] < 0 || m_on[t[1]] < 0 || m_on[t[2]] < 0)
                continue;
            Corners c {m_place[static_cast<std::size_t>(m_on[t[0]])], m_place[static_cast<std::size_t>(m_on[t[1]])],
                       m_place[static_cast<std::size_t>(m_on[t[2]])]};
            if (!Normalised(c))
                continue;
            const bool inLists = has(lists, c), inStrips = has(strips, c);
            e.m_lists += inLists && !inStrips;
            e.m_strips += inStrips && !inLists;
        }
    }

    // The diffuse set (from the data) at each incoming vertex against the original vertices of
    // its place: the game's v or 1 - v (only where the two differ).
    void TextureV(Evidence& e)
    {
        const auto& uvs = m_values.m_uvs[scene::kDiffuseUv];
        if (!m_info.m_elements.m_uvSets[scene::kDiffuseUv] || uvs.size() != m_values.m_positions.size())
            return;
        constexpr float kNear = 1e-3f;
        for (std::size_t v = 0; v < m_in.m_positions.size(); ++v) {
            if (m_on[v] < 0 || !(m_in.m_has[v] & kHasUv))
                continue;
            const glm::vec2 uv = m_in.m_uvs[scene::kDiffuseUv][v];
            bool same = false, turned = false;
            auto test = [&](std::size_t o) {
                const glm::vec2 game = uvs[o];
                if (std::fabs(game.x - uv.x) > kNear || std::fabs(2.0f * game.y - 1.0f) <= 2.0f * kNear)
                    return;
                same = same || std::fabs(game.y - uv.y) <= kNear;
                turned = turned || std::fabs(1.0f - game.y - uv.y) <= kNear;
            };
            const auto o = static_cast<std::size_t>(m_on[v]);
            test(o);
            if (!same && !turned) {
                // Another vertex of the same place (a seam) may be the one.
                Members();
                auto [from, to] = m_members.equal_range(m_place[o]);
                for (auto it = from; it != to; ++it)
                    test(it->second);
            }
            e.m_sameV += same && !turned;
            e.m_turnedV += turned && !same;
        }
    }

    void Members()
    {
        if (!m_members.empty())
            return;
        for (std::size_t o = 0; o < m_place.size(); ++o)
            m_members.emplace(m_place[o], static_cast<std::uint32_t>(o));
    }

    const Original& m_original;
    const SubsetInfo& m_info;
    const Incoming& m_in;
    scene::MeshValues m_values;
    std::vector<std::uint32_t> m_place;
    std::vector<std::int64_t> m_on;
    std::unique_ptr<NearestPoints> m_nearest;
    std::unordered_multimap<std::uint32_t, std::uint32_t> m_members;
};

// The common factor of every sized mesh, when it is one of those a unit change gives; 0 otherwise.
double CommonUnitFactor(const std::vector<Evidence>& evidence)
{
    static const double kFactors[] = {0.01, 100.0, 0.1, 10.0};
    for (double factor : kFactors) {
        bool any = false, all = true;
        for (const Evidence& e : evidence) {
            if (!e.m_sized)
                continue;
            any = true;
            all = all && std::fabs(e.m_ratio / factor - 1.0) <= 0.01;
        }
        if (any && all)
            return factor;
    }
    return 0.0;
}

// 1: the first way, -1: the second, 0: nothing can tell.
int Verdict(std::size_t first, std::size_t second)
{
    if (first > 3 * second)
        return 1;
    if (second > 3 * first)
        return -1;
    return 0;
}

// Enough to decide: a clear winner by this many triangles and texture coordinates. A large model
// is decided by its first meshes; their values are not decoded twice for all of it.
constexpr std::size_t kDecisive = 4096;

bool Decided(const Evidence& e)
{
    auto clear = [](std::size_t a, std::size_t b) {
        const std::size_t winner = std::max(a, b), loser = std::min(a, b);
        return winner >= kDecisive && loser * 16 < winner;
    };
    return clear(e.m_lists, e.m_strips) && clear(e.m_sameV, e.m_turnedV);
}

} // namespace

bool DetectSwitches(const Original& original, const std::vector<Incoming>& incoming, GltfImportSettings& settings,
                    Diagnostics& diagnostics)
{
    // In batches of 1, 2, 4 ... meshes, each batch on several threads, until the evidence decides.
    std::vector<Evidence> evidence(incoming.size());
    Evidence sum;
    const unsigned threads = scene::DecodeThreadsOf(0);
    for (std::size_t first = 0, batch = 1; first < incoming.size() && !Decided(sum); first += batch, batch *= 2) {
        const std::size_t count = std::min(batch, incoming.size() - first);
        ParallelFor(count, threads, [&](std::size_t k) {
            const Incoming& in = incoming[first + k];
            evidence[first + k] = MeshEvidence(original, original.m_subsets[in.m_subset], in).Gather();
        });
        for (std::size_t k = first; k < first + count; ++k) {
            sum.m_lists += evidence[k].m_lists;
            sum.m_strips += evidence[k].m_strips;
            sum.m_sameV += evidence[k].m_sameV;
            sum.m_turnedV += evidence[k].m_turnedV;
        }
    }
    const double factor = CommonUnitFactor(evidence);
    if (factor != 0.0) {
        diagnostics.Error(DiagCode::kImportSwitch, {},
                          "ERROR!! Every mesh of the glTF is %g times the size tmc2glb writes its subset: the edit most likely "
                          "came from the FBX, whose units are centimetres. Edit the GLB tmc2glb wrote, or give --scale %g to undo "
                          "it.\n",
                          factor, 1.0 / factor);
        return false;
    }
    Evidence all;
    for (const Evidence& e : evidence) {
        all.m_lists += e.m_lists;
        all.m_strips += e.m_strips;
        all.m_sameV += e.m_sameV;
        all.m_turnedV += e.m_turnedV;
    }

    const int lists = Verdict(all.m_lists, all.m_strips);
    if (lists != 0 && settings.m_triangleListGiven && (lists > 0) != settings.m_triangleList) {
        diagnostics.Error(DiagCode::kImportSwitch, {},
                          "ERROR!! The switch triangleList %d contradicts the glTF: its triangles are the model's index buffers "
                          "read as %s (triangleList %d). Leave the switch out or give %d.\n",
                          settings.m_triangleList ? 1 : 0, lists > 0 ? "lists" : "strips", lists > 0 ? 1 : 0, lists > 0 ? 1 : 0);
        return false;
    }
    if (!settings.m_triangleListGiven) {
        if (lists == 0)
            diagnostics.Info(DiagCode::kImportSwitch, {},
                             "Info: The glTF cannot tell how tmc2glb read the model's index buffers (too few of their triangles "
                             "are left in it); they are taken as %s (triangleList %d).\n",
                             settings.m_triangleList ? "lists" : "strips", settings.m_triangleList ? 1 : 0);
        else if ((lists > 0) != settings.m_triangleList)
            diagnostics.Info(DiagCode::kImportSwitch, {},
                             "Info: The glTF's triangles are the model's index buffers read as %s (tmc2glb's triangleList %d); "
                             "they are written back so.\n",
                             lists > 0 ? "lists" : "strips", lists > 0 ? 1 : 0);
        if (lists != 0)
            settings.m_triangleList = lists > 0;
    }

    const int flipV = Verdict(all.m_sameV, all.m_turnedV);
    if (flipV != 0 && settings.m_flipVGiven && (flipV > 0) != settings.m_flipV) {
        diagnostics.Error(DiagCode::kImportSwitch, {},
                          "ERROR!! The switch flipV %d contradicts the glTF: its texture coordinates are the model's with V %s "
                          "(flipV %d). Leave the switch out or give %d.\n",
                          settings.m_flipV ? 1 : 0, flipV > 0 ? "as the game stores it" : "turned over (1 - v)", flipV > 0 ? 1 : 0,
                          flipV > 0 ? 1 : 0);
        return false;
    }
    if (!settings.m_flipVGiven) {
        if (flipV == 0)
            diagnostics.Info(DiagCode::kImportSwitch, {},
                             "Info: The glTF cannot tell whether tmc2glb turned texture V over (too few of the model's texture "
                             "coordinates are left in it); V is taken as %s (flipV %d).\n",
                             settings.m_flipV ? "the game stores it" : "turned over", settings.m_flipV ? 1 : 0);
        else if ((flipV > 0) != settings.m_flipV)
            diagnostics.Info(DiagCode::kImportSwitch, {},
                             "Info: The glTF's texture coordinates have V %s (tmc2glb's flipV %d); it is undone so.\n",
                             flipV > 0 ? "as the game stores it" : "turned over", flipV > 0 ? 1 : 0);
        if (flipV != 0)
            settings.m_flipV = flipV > 0;
    }
    return true;
}

} // namespace meshimport
