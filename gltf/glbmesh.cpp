// EncodeMesh: one mesh's values made once and turned into the bytes of its accessors, with what
// glTF asks of them: triangles whose three vertices differ and exist, finite positions, unit
// normals and tangents, the V rule, and skin weights of at most eight joints summing to 1.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include <glm/geometric.hpp>

#include "gltf/glbparts.h"

namespace gltf {

// The accessors' bytes are the values' own: glTF stores them little-endian.
static_assert(std::endian::native == std::endian::little, "GLB data are written in the host's byte order");
static_assert(sizeof(scene::Triangle) == 3 * sizeof(std::uint16_t), "triangles are written as they lie");

namespace {

float Finite(float v) { return std::isfinite(v) ? v : 0.0f; }

// A unit vector of `v`, or false when it has no direction (zero, or not finite).
bool UnitOf(const glm::dvec3& v, glm::vec3& out)
{
    const double length = glm::length(v);
    if (!(length > 0.0) || !std::isfinite(length))
        return false;
    out = glm::vec3(v / length);
    return true;
}

// A unit vector at right angles to the unit vector `n`.
glm::vec3 PerpendicularTo(const glm::vec3& n)
{
    const glm::dvec3 d(n);
    const glm::dvec3 axis = std::fabs(d.x) < 0.9 ? glm::dvec3(1, 0, 0) : glm::dvec3(0, 1, 0);
    glm::vec3 t;
    return UnitOf(axis - d * glm::dot(d, axis), t) ? t : glm::vec3(1, 0, 0);
}

// The triangles glTF can draw: indices inside the mesh, three different vertices.
std::vector<scene::Triangle> UsableTriangles(const std::vector<scene::Triangle>& triangles, std::size_t count)
{
    std::vector<scene::Triangle> out;
    out.reserve(triangles.size());
    for (const scene::Triangle& t : triangles)
        if (t[0] < count && t[1] < count && t[2] < count && t[0] != t[1] && t[1] != t[2] && t[0] != t[2])
            out.push_back(t);
    return out;
}

// Normals of unit length. A normal without a direction gets the area-weighted average of the
// normals of its triangles, and (0, 0, 1) when that has none either.
std::vector<glm::vec3> UnitNormals(const std::vector<glm::vec3>& decoded, const std::vector<glm::vec3>& positions,
                                   const std::vector<scene::Triangle>& triangles)
{
    const std::size_t count = positions.size();
    std::vector<glm::vec3> normals(count);
    std::vector<std::uint8_t> missing(count, 0);
    bool anyMissing = false;
    for (std::size_t v = 0; v < count; ++v)
        if (v >= decoded.size() || !UnitOf(glm::dvec3(decoded[v]), normals[v]))
            missing[v] = 1, anyMissing = true;
    if (!anyMissing)
        return normals;
    std::vector<glm::dvec3> sums(count, glm::dvec3(0.0));
    for (const scene::Triangle& t : triangles) {
        if (!missing[t[0]] && !missing[t[1]] && !missing[t[2]])
            continue;
        const glm::dvec3 a(positions[t[0]]), b(positions[t[1]]), c(positions[t[2]]);
        const glm::dvec3 face = glm::cross(b - a, c - a); // its length is twice the area
        for (std::uint16_t v : t)
            sums[v] += face;
    }
    for (std::size_t v = 0; v < count; ++v)
        if (missing[v] && !UnitOf(sums[v], normals[v]))
            normals[v] = glm::vec3(0, 0, 1);
    return normals;
}

// The mesh's own tangents: xyz made unit (at right angles to the normal when it has no
// direction), w the sign of the decoded w (+1 for 0).
std::vector<glm::vec4> DecodedTangents(const std::vector<glm::vec4>& decoded, const std::vector<glm::vec3>& normals)
{
    std::vector<glm::vec4> out(normals.size());
    for (std::size_t v = 0; v < normals.size(); ++v) {
        glm::vec3 t;
        const glm::vec4 d = v < decoded.size() ? decoded[v] : glm::vec4(0.0f);
        if (!UnitOf(glm::dvec3(d), t))
            t = PerpendicularTo(normals[v]);
        out[v] = glm::vec4(t, d.w < 0.0f ? -1.0f : 1.0f);
    }
    return out;
}

// Tangents from the positions and the texture coordinates of `uvs` as written: per triangle the
// directions in which u and v grow, summed per vertex, the u direction made orthogonal to the
// normal (Gram-Schmidt), and w such that the bitangent cross(normal, tangent) * w points where the
// written v falls: glTF's v grows downwards in the image, so that is the texture's up, the
// direction a normal map's green channel means.
std::vector<glm::vec4> ComputedTangents(const std::vector<glm::vec3>& positions, const std::vector<glm::vec3>& normals,
                                        const std::vector<glm::vec2>& uvs, const std::vector<scene::Triangle>& triangles)
{
    const std::size_t count = positions.size();
    std::vector<glm::dvec3> uDirs(count, glm::dvec3(0.0)), vDirs(count, glm::dvec3(0.0));
    for (const scene::Triangle& t : triangles) {
        const glm::dvec3 p0(positions[t[0]]), e1 = glm::dvec3(positions[t[1]]) - p0, e2 = glm::dvec3(positions[t[2]]) - p0;
        const glm::dvec2 w0(uvs[t[0]]), d1 = glm::dvec2(uvs[t[1]]) - w0, d2 = glm::dvec2(uvs[t[2]]) - w0;
        const double r = d1.x * d2.y - d2.x * d1.y;
        if (r == 0.0 || !std::isfinite(r))
            continue;
        const glm::dvec3 uDir = (e1 * d2.y - e2 * d1.y) / r;
        const glm::dvec3 vDir = (e2 * d1.x - e1 * d2.x) / r;
        if (!std::isfinite(glm::dot(uDir, uDir)) || !std::isfinite(glm::dot(vDir, vDir)))
            continue;
        for (std::uint16_t v : t)
            uDirs[v] += uDir, vDirs[v] += vDir;
    }
    std::vector<glm::vec4> out(count);
    for (std::size_t v = 0; v < count; ++v) {
        const glm::dvec3 n(normals[v]);
        glm::vec3 t;
        if (!UnitOf(uDirs[v] - n * glm::dot(n, uDirs[v]), t))
            t = PerpendicularTo(normals[v]);
        const double hand = glm::dot(glm::cross(n, glm::dvec3(t)), vDirs[v]);
        out[v] = glm::vec4(t, hand > 0.0 ? -1.0f : 1.0f);
    }
    return out;
}

// A set's texture coordinates as written: the game's v with flipV, 1 - v without (glTF's origin is
// the top-left corner, the FBX's the bottom-left); missing or non-finite values are 0.
std::vector<glm::vec2> WrittenUvs(const std::vector<glm::vec2>& game, std::size_t count, bool flipV)
{
    std::vector<glm::vec2> out(count, glm::vec2(0.0f));
    for (std::size_t v = 0; v < count && v < game.size(); ++v) {
        const float u = Finite(game[v].x), t = Finite(game[v].y);
        out[v] = glm::vec2(u, flipV ? t : 1.0f - t);
    }
    return out;
}

constexpr std::size_t kMaxInfluences = 8;

// Each vertex's joints and weights, 8 slots per vertex, the heaviest first; unused slots hold
// joint 0 with weight 0.
struct Binding {
    std::vector<std::uint16_t> m_joints;
    std::vector<float> m_weights;
    bool m_second = false; // some vertex has more than four influences
};

struct Influence {
    std::uint32_t m_joint;
    float m_weight;
};

// Merges a vertex's influences on the same joint, keeps the eight heaviest and scales them to
// sum to 1 (the float sum, up to rounding, the heaviest taking the rounding left over).
std::size_t KeepHeaviest(std::vector<Influence>& list, std::uint16_t* joints, float* weights)
{
    std::sort(list.begin(), list.end(), [](const Influence& a, const Influence& b) { return a.m_joint < b.m_joint; });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (kept > 0 && list[kept - 1].m_joint == list[i].m_joint)
            list[kept - 1].m_weight += list[i].m_weight;
        else
            list[kept++] = list[i];
    }
    list.resize(kept);
    std::sort(list.begin(), list.end(), [](const Influence& a, const Influence& b) {
        return a.m_weight != b.m_weight ? a.m_weight > b.m_weight : a.m_joint < b.m_joint;
    });
    const std::size_t n = std::min(list.size(), kMaxInfluences);
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        sum += list[i].m_weight;
    if (n == 0 || !(sum > 0.0) || !std::isfinite(sum))
        return 0;
    double written = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        joints[i] = static_cast<std::uint16_t>(list[i].m_joint);
        weights[i] = static_cast<float>(list[i].m_weight / sum);
        written += weights[i];
    }
    weights[0] = static_cast<float>(weights[0] + (1.0 - written));
    return n;
}

Binding BindVertices(const scene::Skin& skin, std::size_t count, std::uint32_t boneCount, std::int32_t nodeBone)
{
    std::vector<scene::Influences> lists;
    if (skin.m_make)
        skin.m_make(lists);
    const std::size_t listCount = std::min(lists.size(), skin.m_bones.size());
    auto usable = [&](std::size_t k, const std::pair<std::int32_t, float>& p) {
        return skin.m_bones[k] >= 0 && static_cast<std::uint32_t>(skin.m_bones[k]) < boneCount && p.first >= 0 &&
               static_cast<std::size_t>(p.first) < count && p.second > 0.0f && std::isfinite(p.second);
    };
    // The influences grouped by vertex: counted, then placed.
    std::vector<std::size_t> first(count + 1, 0);
    for (std::size_t k = 0; k < listCount; ++k)
        for (const auto& p : lists[k])
            if (usable(k, p))
                ++first[static_cast<std::size_t>(p.first) + 1];
    for (std::size_t v = 0; v < count; ++v)
        first[v + 1] += first[v];
    std::vector<Influence> all(first[count]);
    std::vector<std::size_t> next(first.begin(), first.end() - 1);
    for (std::size_t k = 0; k < listCount; ++k)
        for (const auto& p : lists[k])
            if (usable(k, p))
                all[next[static_cast<std::size_t>(p.first)]++] = {static_cast<std::uint32_t>(skin.m_bones[k]), p.second};
    lists.clear();

    Binding b;
    b.m_joints.assign(count * kMaxInfluences, 0);
    b.m_weights.assign(count * kMaxInfluences, 0.0f);
    const std::uint16_t unbound =
        nodeBone >= 0 && static_cast<std::uint32_t>(nodeBone) < boneCount ? static_cast<std::uint16_t>(nodeBone) : 0;
    std::vector<Influence> list;
    for (std::size_t v = 0; v < count; ++v) {
        list.assign(all.begin() + static_cast<std::ptrdiff_t>(first[v]), all.begin() + static_cast<std::ptrdiff_t>(first[v + 1]));
        std::uint16_t* joints = &b.m_joints[v * kMaxInfluences];
        float* weights = &b.m_weights[v * kMaxInfluences];
        const std::size_t n = KeepHeaviest(list, joints, weights);
        if (n == 0)
            joints[0] = unbound, weights[0] = 1.0f;
        b.m_second = b.m_second || n > 4;
    }
    return b;
}

// The mesh's bytes, one accessor after the other.
class MeshBytes {
public:
    explicit MeshBytes(EncodedMesh& mesh) : m_mesh(mesh) {}

    Accessor& Add(const std::string& attribute, int componentType, const char* type, std::size_t count,
                  const void* data, std::size_t length)
    {
        Accessor& a = m_mesh.m_accessors.emplace_back();
        a.m_attribute = attribute;
        a.m_componentType = componentType;
        a.m_type = type;
        a.m_count = count;
        a.m_offset = m_mesh.m_bytes.size();
        a.m_length = length;
        m_mesh.m_bytes.resize(a.m_offset + Padded4(length), 0);
        if (length)
            std::memcpy(m_mesh.m_bytes.data() + a.m_offset, data, length);
        return a;
    }

    template <class T>
    Accessor& AddArray(const std::string& attribute, int componentType, const char* type, std::size_t count,
                       const std::vector<T>& values)
    {
        return Add(attribute, componentType, type, count, values.data(), values.size() * sizeof(T));
    }

private:
    EncodedMesh& m_mesh;
};

void AddIndices(MeshBytes& bytes, const std::vector<scene::Triangle>& triangles)
{
    // 65535 is the primitive restart value of unsigned short indices, which glTF forbids.
    bool wide = false;
    for (const scene::Triangle& t : triangles)
        wide = wide || t[0] == 0xFFFF || t[1] == 0xFFFF || t[2] == 0xFFFF;
    const std::size_t count = triangles.size() * 3;
    if (!wide) {
        bytes.Add("", kUnsignedShort, "SCALAR", count, triangles.data(), count * sizeof(std::uint16_t));
        return;
    }
    std::vector<std::uint32_t> wideIndices;
    wideIndices.reserve(count);
    for (const scene::Triangle& t : triangles)
        wideIndices.insert(wideIndices.end(), t.begin(), t.end());
    bytes.AddArray("", kUnsignedInt, "SCALAR", count, wideIndices);
}

void AddPositions(MeshBytes& bytes, std::vector<glm::vec3>& positions)
{
    glm::vec3 lo(0.0f), hi(0.0f);
    for (std::size_t v = 0; v < positions.size(); ++v) {
        glm::vec3& p = positions[v];
        p = glm::vec3(Finite(p.x), Finite(p.y), Finite(p.z));
        lo = v ? glm::min(lo, p) : p;
        hi = v ? glm::max(hi, p) : p;
    }
    Accessor& a = bytes.AddArray("POSITION", kFloat, "VEC3", positions.size(), positions);
    a.m_min = {lo.x, lo.y, lo.z};
    a.m_max = {hi.x, hi.y, hi.z};
}

void AddSkin(MeshBytes& bytes, const Binding& binding, std::size_t count, std::uint32_t boneCount)
{
    const bool narrow = boneCount <= 256;
    for (std::size_t set = 0; set < (binding.m_second ? 2u : 1u); ++set) {
        std::vector<std::uint8_t> joints8;
        std::vector<std::uint16_t> joints16;
        std::vector<float> weights(count * 4);
        (narrow ? joints8.resize(count * 4) : joints16.resize(count * 4));
        for (std::size_t v = 0; v < count; ++v)
            for (std::size_t k = 0; k < 4; ++k) {
                const std::size_t from = v * kMaxInfluences + set * 4 + k;
                if (narrow)
                    joints8[v * 4 + k] = static_cast<std::uint8_t>(binding.m_joints[from]);
                else
                    joints16[v * 4 + k] = binding.m_joints[from];
                weights[v * 4 + k] = binding.m_weights[from];
            }
        const std::string n = std::to_string(set);
        if (narrow)
            bytes.AddArray("JOINTS_" + n, kUnsignedByte, "VEC4", count, joints8);
        else
            bytes.AddArray("JOINTS_" + n, kUnsignedShort, "VEC4", count, joints16);
        bytes.AddArray("WEIGHTS_" + n, kFloat, "VEC4", count, weights);
    }
}

} // namespace

EncodedMesh EncodeMesh(const scene::Mesh& mesh, const MeshLayout& layout)
{
    EncodedMesh encoded;
    if (mesh.m_triangleCount == 0 || !mesh.m_make)
        return encoded;
    scene::MeshValues values;
    mesh.m_make(values);
    const std::size_t count = values.m_positions.size();
    const std::vector<scene::Triangle> triangles = UsableTriangles(values.m_triangles, count);
    if (triangles.empty())
        return encoded;
    MeshBytes bytes(encoded);
    AddIndices(bytes, triangles);
    AddPositions(bytes, values.m_positions);
    const std::vector<glm::vec3> normals = UnitNormals(values.m_normals, values.m_positions, triangles);
    bytes.AddArray("NORMAL", kFloat, "VEC3", count, normals);
    std::array<std::vector<glm::vec2>, scene::kUvSetCount> uvs;
    for (int set = 0; set < scene::kUvSetCount; ++set)
        if (layout.m_sets[set] || set == layout.m_tangentSet)
            uvs[set] = WrittenUvs(values.m_uvs[set], count, layout.m_flipV && layout.m_fromData[set]);
    if (layout.m_tangents) {
        const std::vector<glm::vec4> tangents =
            layout.m_tangentSet >= 0 && layout.m_tangentSet < scene::kUvSetCount
                ? ComputedTangents(values.m_positions, normals, uvs[layout.m_tangentSet], triangles)
                : DecodedTangents(values.m_tangents, normals);
        bytes.AddArray("TANGENT", kFloat, "VEC4", count, tangents);
    }
    values = scene::MeshValues();
    int texCoord = 0;
    for (int set = 0; set < scene::kUvSetCount; ++set)
        if (layout.m_sets[set])
            bytes.AddArray("TEXCOORD_" + std::to_string(texCoord++), kFloat, "VEC2", count, uvs[set]);
    if (layout.m_skin && layout.m_boneCount > 0)
        AddSkin(bytes, BindVertices(*layout.m_skin, count, layout.m_boneCount, layout.m_nodeBone), count,
                layout.m_boneCount);
    return encoded;
}

MeshLayout DataLayoutOf(const scene::Scene& scene, std::size_t index)
{
    const scene::Mesh& mesh = scene.m_meshes[index];
    MeshLayout layout;
    layout.m_sets = mesh.m_hasUv;
    layout.m_fromData = mesh.m_hasUv;
    layout.m_tangents = mesh.m_hasTangent;
    layout.m_flipV = scene.m_flipV;
    if (!scene.m_bones.empty()) {
        for (const scene::Skin& skin : scene.m_skins)
            if (skin.m_mesh == index) {
                layout.m_skin = &skin;
                break;
            }
        layout.m_boneCount = static_cast<std::uint32_t>(scene.m_bones.size());
        layout.m_nodeBone = mesh.m_nodeBone;
    }
    return layout;
}

} // namespace gltf
