// WrittenMeshOf: the mesh encoded as the writer encodes it, and its accessors read back.
#include "gltf/glbwritten.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "gltf/glbparts.h"

namespace gltf {

namespace {

// Copies an accessor's bytes out of the encoded mesh as m_count values of T. T must have the exact
// layout of one stored element, since the bytes are neither converted nor checked against the
// component type.
template <class T>
std::vector<T> ValuesOf(const EncodedMesh& mesh, const Accessor& a)
{
    std::vector<T> out(a.m_count);
    // The smaller of the two sizes bounds the copy, so a length that disagrees with the count
    // cannot write past the vector.
    std::memcpy(static_cast<void*>(out.data()), mesh.m_bytes.data() + a.m_offset, std::min(a.m_length, out.size() * sizeof(T)));
    return out;
}

// Widens both joint encodings to 16 bits, flattened to four entries per vertex: entry 6 is
// component 2 of vertex 1.
std::vector<std::uint16_t> JointsOf(const EncodedMesh& mesh, const Accessor& a)
{
    std::vector<std::uint16_t> out(a.m_count * 4);
    if (a.m_componentType == kUnsignedByte) {
        const auto bytes = ValuesOf<std::array<std::uint8_t, 4>>(mesh, a);
        for (std::size_t k = 0; k < out.size(); ++k)
            out[k] = bytes[k / 4][k % 4];
    } else {
        const auto shorts = ValuesOf<std::array<std::uint16_t, 4>>(mesh, a);
        for (std::size_t k = 0; k < out.size(); ++k)
            out[k] = shorts[k / 4][k % 4];
    }
    return out;
}

// The influences of every vertex from its JOINTS_n / WEIGHTS_n: the skin's joints are the bones in
// bone order, so a joint is a bone.
void ReadInfluences(const EncodedMesh& mesh, const std::vector<const Accessor*>& joints,
                    const std::vector<const Accessor*>& weights, std::size_t count, WrittenMesh& out)
{
    // The leading 0 gives count + 1 offsets: vertices with 2, 0 and 3 influences yield 0, 2, 2, 5.
    // Without joint sets every offset is 0.
    out.m_influenceStart.assign(1, 0);
    std::vector<std::vector<std::uint16_t>> jointSets;
    std::vector<std::vector<glm::vec4>> weightSets;
    // Sets pair by position, so the n-th joints accessor must belong to the n-th weights accessor.
    for (std::size_t k = 0; k < joints.size() && k < weights.size(); ++k) {
        jointSets.push_back(JointsOf(mesh, *joints[k]));
        weightSets.push_back(ValuesOf<glm::vec4>(mesh, *weights[k]));
    }
    std::vector<BoneWeight> list;
    for (std::size_t v = 0; v < count; ++v) {
        list.clear();
        // Slots with zero weight carry no influence and are dropped, whatever joint they name.
        for (std::size_t k = 0; k < jointSets.size(); ++k)
            for (int c = 0; c < 4; ++c)
                if (v < weightSets[k].size() && weightSets[k][v][c] > 0.0f)
                    list.push_back({jointSets[k][v * 4 + c], weightSets[k][v][c]});
        // Breaking ties by bone makes the order independent of the slots the influences were
        // stored in.
        std::sort(list.begin(), list.end(), [](const BoneWeight& a, const BoneWeight& b) {
            return a.m_weight != b.m_weight ? a.m_weight > b.m_weight : a.m_bone < b.m_bone;
        });
        out.m_influences.insert(out.m_influences.end(), list.begin(), list.end());
        out.m_influenceStart.push_back(static_cast<std::uint32_t>(out.m_influences.size()));
    }
}

} // namespace

bool WrittenMeshOf(const scene::Scene& scene, std::size_t index, WrittenMesh& out)
{
    // Clears results of an earlier call, so both early failures leave an empty mesh.
    out = WrittenMesh();
    if (index >= scene.m_meshes.size())
        return false;
    const scene::Mesh& mesh = scene.m_meshes[index];
    // The writer's layout, without what it adds for a material's textures.
    const MeshLayout layout = DataLayoutOf(scene, index);
    const EncodedMesh encoded = EncodeMesh(mesh, layout);
    if (encoded.m_accessors.empty())
        return false;
    // TEXCOORD_n counts only the sets present, so this list maps n back to the scene's set: with
    // sets 0 and 2 present, TEXCOORD_1 goes to m_uvs[2].
    std::vector<int> sets;
    for (int s = 0; s < scene::kUvSetCount; ++s)
        if (layout.m_sets[s])
            sets.push_back(s);
    // These point into encoded.m_accessors, which stays unchanged until ReadInfluences has used
    // them.
    std::vector<const Accessor*> joints, weights;
    for (const Accessor& a : encoded.m_accessors) {
        // The accessor without an attribute name holds the triangle indices, in 16 or 32 bits.
        if (a.m_attribute.empty()) {
            std::vector<std::uint32_t> indices(a.m_count);
            if (a.m_componentType == kUnsignedShort) {
                const auto shorts = ValuesOf<std::uint16_t>(encoded, a);
                std::copy(shorts.begin(), shorts.end(), indices.begin());
            } else {
                indices = ValuesOf<std::uint32_t>(encoded, a);
            }
            // Adding 2 to t, rather than subtracting from the size, keeps the test right for an
            // empty list.
            for (std::size_t t = 0; t + 2 < indices.size(); t += 3)
                out.m_triangles.push_back({indices[t], indices[t + 1], indices[t + 2]});
        } else if (a.m_attribute == "POSITION") {
            out.m_positions = ValuesOf<glm::vec3>(encoded, a);
        } else if (a.m_attribute == "NORMAL") {
            out.m_normals = ValuesOf<glm::vec3>(encoded, a);
        } else if (a.m_attribute == "TANGENT") {
            out.m_tangents = ValuesOf<glm::vec4>(encoded, a);
        } else if (a.m_attribute.rfind("TEXCOORD_", 0) == 0) {
            // The number starts after the nine characters of "TEXCOORD_".
            const std::size_t k = std::stoul(a.m_attribute.substr(9));
            if (k < sets.size())
                out.m_uvs[static_cast<std::size_t>(sets[k])] = ValuesOf<glm::vec2>(encoded, a);
        } else if (a.m_attribute.rfind("JOINTS_", 0) == 0) {
            joints.push_back(&a);
        } else if (a.m_attribute.rfind("WEIGHTS_", 0) == 0) {
            weights.push_back(&a);
        }
    }
    // Runs after the loop because it needs the vertex count and every joint and weight set, in
    // whatever order the accessors came.
    ReadInfluences(encoded, joints, weights, out.m_positions.size(), out);
    return true;
}

} // namespace gltf
