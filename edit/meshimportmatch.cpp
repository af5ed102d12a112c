// MatchMeshes: which glTF mesh replaces which subset. A mesh is taken by the name of the node that
// draws it (tmc2glb names node and mesh "<object>_<ii>_<jj>"), else by its own name; Blender's
// ".001" suffixes are ignored. Its primitives (one per material in Blender's files) are joined
// when their material is the subset's; its texture coordinate sets are taken back in tmc2glb's
// order; its joints are the model's bones by name. A node of a subset's name without a mesh (what
// Blender writes when every face of an object was deleted) empties that subset.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>
#include <glm/matrix.hpp>

#include "base/parallelfor.h"
#include "scene/phases.h"
#include "edit/meshimportparts.h"

namespace meshimport {

namespace {

constexpr std::size_t kMaxVertices = 65535;

// The name without a ".NNN" suffix (Blender's for a second object of one name).
std::string WithoutSuffix(const std::string& name)
{
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || name.size() - dot < 4)
        return name;
    for (std::size_t i = dot + 1; i < name.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(name[i])))
            return name;
    return name.substr(0, dot);
}

template <class Map>
auto FindByName(const Map& map, const std::string& name) -> decltype(map.end())
{
    auto found = map.find(name);
    return found != map.end() ? found : map.find(WithoutSuffix(name));
}

// A mesh (drawn by a node, or by none) that names a subset.
struct Source {
    std::int32_t m_mesh = -1;  // -1: a node without a mesh
    std::int32_t m_node = -1;
    std::string m_name;        // the name it matched by
};

// The model's bones for the joints of a node's skin (-1: a joint that is no bone of the model).
std::vector<std::int32_t> JointBones(const gltf::ReadDocument& doc, const Original& original, std::int32_t skin,
                                     std::vector<std::string>& names)
{
    std::vector<std::int32_t> bones;
    if (skin < 0)
        return bones;
    for (std::int32_t joint : doc.m_skins[static_cast<std::size_t>(skin)].m_joints) {
        const std::string& name = doc.m_nodes[static_cast<std::size_t>(joint)].m_name;
        auto found = FindByName(original.m_boneByName, name);
        bones.push_back(found != original.m_boneByName.end() ? found->second : -1);
        names.push_back(name);
    }
    return bones;
}

class Joiner {
public:
    // With `consume`, the mesh's primitives are taken (their arrays moved or let go as they are
    // joined): no other subset joins them.
    Joiner(gltf::ReadDocument& doc, const Original& original, const SubsetInfo& info, double scale, bool consume,
           Incoming& out, Diagnostics& diagnostics)
        : m_doc(doc), m_original(original), m_info(info), m_out(out), m_scale(scale), m_consume(consume),
          m_diagnostics(diagnostics)
    {
    }

    bool Join(const Source& source)
    {
        gltf::ReadMesh& mesh = m_doc.m_meshes[static_cast<std::size_t>(source.m_mesh)];
        const gltf::ReadNode* node = source.m_node >= 0 ? &m_doc.m_nodes[static_cast<std::size_t>(source.m_node)] : nullptr;
        const bool skinned = node && node->m_skin >= 0;
        // A skinned mesh's vertices are in the skeleton's space whatever its node's transform.
        m_transform = node && !skinned && !node->m_identity;
        if (m_transform)
            m_matrix = node->m_global;
        m_jointBones = JointBones(m_doc, m_original, skinned ? node->m_skin : -1, m_jointNames);
        m_skinned = skinned;
        const std::string material = scene::MaterialNameOf(*m_info.m_record);
        std::size_t left = 0;
        for (std::size_t k = 0; k < mesh.m_primitives.size(); ++k) {
            gltf::ReadPrimitive& p = mesh.m_primitives[k];
            if (p.m_pointsOrLines >= 0) {
                ++left;
                continue;
            }
            if (p.m_material >= 0) {
                const std::string& name = m_doc.m_materials[static_cast<std::size_t>(p.m_material)].m_name;
                if (name != material && WithoutSuffix(name) != material) {
                    m_diagnostics.Error(DiagCode::kImportMatch, {},
                                        "ERROR!! Mesh %s (primitive %zu) uses the material %s, but subset %s is drawn with %s.\n",
                                        m_out.m_source.c_str(), k, name.c_str(), m_info.m_name.c_str(), material.c_str());
                    return false;
                }
                if (std::find(m_out.m_materials.begin(), m_out.m_materials.end(), p.m_material) == m_out.m_materials.end())
                    m_out.m_materials.push_back(p.m_material);
            }
            if (!AddPrimitive(p))
                return false;
            if (m_consume)
                p = gltf::ReadPrimitive();
        }
        if (left)
            m_diagnostics.Info(DiagCode::kImportMatch, {},
                               "Info: Mesh %s: %zu of its primitives draw points or lines, not triangles; they are left out.\n",
                               m_out.m_source.c_str(), left);
        if (m_out.m_positions.size() > kMaxVertices) {
            m_diagnostics.Error(DiagCode::kImportMatch, {},
                                "ERROR!! Mesh %s has %zu vertices; a subset holds at most %zu.\n", m_out.m_source.c_str(),
                                m_out.m_positions.size(), kMaxVertices);
            return false;
        }
        if (m_out.m_triangles.empty())
            m_out.m_empty = true;
        return true;
    }

private:
    // The set each TEXCOORD_n holds: tmc2glb writes the sets with values in set order, after the
    // constant diffuse set when the mesh has none and its material has a texture.
    std::vector<int> SetsOf(const gltf::ReadPrimitive& p) const
    {
        std::vector<int> sets;
        for (int s = 0; s < scene::kUvSetCount; ++s)
            if (m_info.m_elements.m_uvSets[s])
                sets.push_back(s);
        const bool textured = p.m_material >= 0 && (m_doc.m_materials[static_cast<std::size_t>(p.m_material)].m_baseColorTexture ||
                                                     m_doc.m_materials[static_cast<std::size_t>(p.m_material)].m_normalTexture);
        if (!m_info.m_elements.m_uvSets[scene::kDiffuseUv] && (textured || p.m_texCoords.size() > sets.size()))
            sets.insert(sets.begin(), -1);
        return sets;
    }

    bool Finite(const glm::vec4& v) const
    {
        return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
    }

    bool AddPrimitive(gltf::ReadPrimitive& p)
    {
        const std::size_t first = m_out.m_positions.size(), count = p.m_positions.size();
        if (first + count > 4 * kMaxVertices) {
            m_diagnostics.Error(DiagCode::kImportMatch, {},
                                "ERROR!! Mesh %s has more than %zu vertices; a subset holds at most %zu.\n", m_out.m_source.c_str(),
                                4 * kMaxVertices, kMaxVertices);
            return false;
        }
        const glm::dmat3 linear(m_matrix);
        const glm::dmat3 normalMatrix = glm::transpose(glm::inverse(linear));
        const double hand = glm::determinant(linear) < 0.0 ? -1.0 : 1.0;
        const std::vector<int> sets = SetsOf(p);
        const bool normals = !p.m_normals.empty(), tangents = !p.m_tangents.empty();
        // The first primitive of a mesh taken whole gives its arrays as they are (one copy of the
        // values); each value is then made in place.
        if (m_consume && first == 0) {
            m_out.m_positions = std::move(p.m_positions);
            if (normals)
                m_out.m_normals = std::move(p.m_normals);
            if (tangents)
                m_out.m_tangents = std::move(p.m_tangents);
            for (std::size_t t = 0; t < p.m_texCoords.size() && t < sets.size(); ++t)
                if (sets[t] >= 0)
                    m_out.m_uvs[static_cast<std::size_t>(sets[t])] = std::move(p.m_texCoords[t]);
        }
        const bool moved = m_consume && first == 0;
        const std::vector<glm::vec3>& positions = moved ? m_out.m_positions : p.m_positions;
        const std::vector<glm::vec3>& normalsIn = moved ? m_out.m_normals : p.m_normals;
        const std::vector<glm::vec4>& tangentsIn = moved ? m_out.m_tangents : p.m_tangents;
        auto uvsOf = [&](std::size_t t) -> const std::vector<glm::vec2>& {
            return moved ? m_out.m_uvs[static_cast<std::size_t>(sets[t])] : p.m_texCoords[t];
        };
        m_out.m_positions.resize(first + count);
        m_out.m_normals.resize(first + count, glm::vec3(0.0f));
        m_out.m_tangents.resize(first + count, glm::vec4(0.0f));
        for (auto& uvs : m_out.m_uvs)
            uvs.resize(first + count, glm::vec2(0.0f));
        m_out.m_has.resize(first + count, 0);
        for (std::size_t v = 0; v < count; ++v) {
            glm::vec3 position = m_scale == 1.0 ? positions[v] : glm::vec3(glm::dvec3(positions[v]) * m_scale);
            std::uint8_t has = 0;
            glm::vec3 normal(0.0f);
            glm::vec4 tangent(0.0f);
            if (normals)
                normal = normalsIn[v], has |= kHasNormal;
            if (tangents)
                tangent = tangentsIn[v], has |= kHasTangent;
            if (m_transform) {
                position = glm::vec3(m_matrix * glm::dvec4(position, 1.0));
                normal = glm::vec3(glm::normalize(normalMatrix * glm::dvec3(normal)));
                tangent = glm::vec4(glm::vec3(glm::normalize(linear * glm::dvec3(tangent))), tangent.w * hand);
            }
            if (!Finite(glm::vec4(position, 0.0f)) || ((has & kHasNormal) && !Finite(glm::vec4(normal, 0.0f))) ||
                ((has & kHasTangent) && !Finite(tangent))) {
                m_diagnostics.Error(DiagCode::kImportMatch, {},
                                    "ERROR!! Mesh %s has a vertex whose place in the model is not finite.\n", m_out.m_source.c_str());
                return false;
            }
            m_out.m_positions[first + v] = position;
            m_out.m_normals[first + v] = normal;
            m_out.m_tangents[first + v] = tangent;
            for (std::size_t t = 0; t < p.m_texCoords.size() && t < sets.size(); ++t)
                if (sets[t] >= 0) {
                    m_out.m_uvs[static_cast<std::size_t>(sets[t])][first + v] = uvsOf(t)[v];
                    has |= static_cast<std::uint8_t>(kHasUv << sets[t]);
                }
            m_out.m_has[first + v] = has;
        }
        if (!AddInfluences(p, first, count))
            return false;
        for (const auto& t : p.m_triangles)
            if (t[0] != t[1] && t[1] != t[2] && t[0] != t[2])
                m_out.m_triangles.push_back({static_cast<std::uint32_t>(first + t[0]), static_cast<std::uint32_t>(first + t[1]),
                                             static_cast<std::uint32_t>(first + t[2])});
        return true;
    }

    bool AddInfluences(const gltf::ReadPrimitive& p, std::size_t first, std::size_t count)
    {
        if (m_out.m_influenceStart.empty())
            m_out.m_influenceStart.push_back(0);
        const bool skinned = m_skinned && !p.m_joints.empty();
        std::vector<Influence> list;
        for (std::size_t v = 0; v < count; ++v) {
            list.clear();
            for (std::size_t set = 0; skinned && set < p.m_joints.size(); ++set)
                for (int c = 0; c < 4; ++c) {
                    const float w = p.m_weights[set][v][c];
                    if (!(w > 0.0f))
                        continue;
                    const std::uint16_t joint = p.m_joints[set][v][c];
                    if (joint >= m_jointBones.size()) {
                        m_diagnostics.Error(DiagCode::kImportMatch, {},
                                            "ERROR!! Mesh %s names joint %u, but its skin has %zu joints.\n", m_out.m_source.c_str(),
                                            static_cast<unsigned>(joint), m_jointBones.size());
                        return false;
                    }
                    if (m_jointBones[joint] < 0) {
                        m_diagnostics.Error(DiagCode::kImportMatch, {},
                                            "ERROR!! Mesh %s is weighted to the joint %s, which is not a bone of the model.\n",
                                            m_out.m_source.c_str(), m_jointNames[joint].c_str());
                        return false;
                    }
                    list.push_back({m_jointBones[joint], w});
                }
            // One influence per bone, heaviest first (ties by bone), as tmc2glb orders them.
            std::sort(list.begin(), list.end(), [](const Influence& a, const Influence& b) { return a.m_bone < b.m_bone; });
            std::size_t kept = 0;
            for (std::size_t i = 0; i < list.size(); ++i) {
                if (kept > 0 && list[kept - 1].m_bone == list[i].m_bone)
                    // Summed in double and kept finite: weights of any size must not overflow.
                    list[kept - 1].m_weight = static_cast<float>(std::min<double>(
                        double(list[kept - 1].m_weight) + list[i].m_weight, std::numeric_limits<float>::max()));
                else
                    list[kept++] = list[i];
            }
            list.resize(kept);
            std::sort(list.begin(), list.end(), [](const Influence& a, const Influence& b) {
                return a.m_weight != b.m_weight ? a.m_weight > b.m_weight : a.m_bone < b.m_bone;
            });
            m_out.m_influences.insert(m_out.m_influences.end(), list.begin(), list.end());
            m_out.m_influenceStart.push_back(static_cast<std::uint32_t>(m_out.m_influences.size()));
            if (skinned)
                m_out.m_has[first + v] |= kHasSkin;
        }
        return true;
    }

    gltf::ReadDocument& m_doc;
    const Original& m_original;
    const SubsetInfo& m_info;
    Incoming& m_out;
    const double m_scale;
    const bool m_consume;
    Diagnostics& m_diagnostics;
    bool m_transform = false;
    glm::dmat4 m_matrix {1.0};
    bool m_skinned = false;
    std::vector<std::int32_t> m_jointBones;
    std::vector<std::string> m_jointNames;
};

// The subset a name stands for, or npos.
std::size_t SubsetNamed(const Original& original, const std::string& name)
{
    auto found = FindByName(original.m_subsetByName, name);
    return found != original.m_subsetByName.end() ? found->second : std::string::npos;
}

} // namespace

bool MatchMeshes(gltf::ReadDocument& doc, const Original& original, double scale, std::vector<Incoming>& out,
                 Diagnostics& diagnostics)
{
    std::vector<bool> isJoint(doc.m_nodes.size(), false), drawn(doc.m_meshes.size(), false);
    for (const gltf::ReadSkin& skin : doc.m_skins)
        for (std::int32_t j : skin.m_joints)
            isJoint[static_cast<std::size_t>(j)] = true;
    std::map<std::size_t, Source> sources;   // by subset
    std::map<std::size_t, Source> empties;   // nodes without a mesh, by subset
    std::vector<bool> matched(doc.m_meshes.size(), false);
    auto claim = [&](std::map<std::size_t, Source>& into, std::size_t subset, const Source& s) {
        auto [at, added] = into.emplace(subset, s);
        if (added)
            return true;
        diagnostics.Error(DiagCode::kImportMatch, {},
                          "ERROR!! Both %s and %s are named after subset %s.\n", at->second.m_name.c_str(), s.m_name.c_str(),
                          original.m_subsets[subset].m_name.c_str());
        return false;
    };
    for (std::size_t n = 0; n < doc.m_nodes.size(); ++n) {
        const gltf::ReadNode& node = doc.m_nodes[n];
        if (node.m_mesh < 0) {
            const std::size_t subset = isJoint[n] ? std::string::npos : SubsetNamed(original, node.m_name);
            if (subset != std::string::npos && !claim(empties, subset, {-1, static_cast<std::int32_t>(n), node.m_name}))
                return false;
            continue;
        }
        drawn[static_cast<std::size_t>(node.m_mesh)] = true;
        const std::string& meshName = doc.m_meshes[static_cast<std::size_t>(node.m_mesh)].m_name;
        std::size_t subset = SubsetNamed(original, node.m_name);
        Source s {node.m_mesh, static_cast<std::int32_t>(n), node.m_name};
        if (subset == std::string::npos)
            subset = SubsetNamed(original, meshName), s.m_name = meshName;
        if (subset == std::string::npos)
            continue;
        if (!claim(sources, subset, s))
            return false;
        matched[static_cast<std::size_t>(node.m_mesh)] = true;
    }
    for (std::size_t m = 0; m < doc.m_meshes.size(); ++m) {
        // A mesh no node draws counts only for a subset no node is named after.
        const std::size_t subset = drawn[m] ? std::string::npos : SubsetNamed(original, doc.m_meshes[m].m_name);
        if (subset != std::string::npos && !empties.count(subset)) {
            if (!claim(sources, subset, {static_cast<std::int32_t>(m), -1, doc.m_meshes[m].m_name}))
                return false;
            matched[m] = true;
        }
    }
    // A mesh that matches no subset, named by the nodes that draw it and its own name.
    std::vector<std::vector<std::string>> drawers(doc.m_meshes.size());
    for (const gltf::ReadNode& node : doc.m_nodes)
        if (node.m_mesh >= 0)
            drawers[static_cast<std::size_t>(node.m_mesh)].push_back(node.m_name);
    for (std::size_t m = 0; m < doc.m_meshes.size(); ++m) {
        if (matched[m])
            continue;
        const std::string mesh = doc.m_meshes[m].m_name.empty() ? std::to_string(m) : doc.m_meshes[m].m_name;
        if (drawers[m].empty()) {
            diagnostics.Info(DiagCode::kImportMatch, {},
                             "Info: glTF mesh %s is named after no subset of the model; it is not imported.\n", mesh.c_str());
            continue;
        }
        for (const std::string& node : drawers[m])
            diagnostics.Info(DiagCode::kImportMatch, {},
                             "Info: glTF node %s (mesh %s) is named after no subset of the model; it is not imported.\n",
                             node.c_str(), mesh.c_str());
    }

    // The meshes are joined on several threads, each into its own sink, appended in subset order.
    std::vector<const Source*> joins;
    for (const auto& [subset, source] : sources) {
        Incoming& incoming = out.emplace_back();
        incoming.m_subset = subset;
        incoming.m_source = source.m_name;
        joins.push_back(&source);
    }
    std::vector<std::size_t> uses(doc.m_meshes.size(), 0);
    for (const Source* source : joins)
        ++uses[static_cast<std::size_t>(source->m_mesh)];
    std::vector<Diagnostics> notes(joins.size());
    std::vector<char> joined(joins.size(), 0);
    ParallelFor(joins.size(), scene::DecodeThreadsOf(0), [&](std::size_t k) {
        const bool once = uses[static_cast<std::size_t>(joins[k]->m_mesh)] == 1;
        joined[k] = Joiner(doc, original, original.m_subsets[out[k].m_subset], scale, once, out[k], notes[k])
                        .Join(*joins[k]);
    });
    for (std::size_t k = 0; k < joins.size(); ++k) {
        diagnostics.Append(notes[k]);
        if (!joined[k])
            return false;
    }
    for (const auto& [subset, source] : empties) {
        // A node without a mesh stands for a mesh whose faces were all deleted only when tmc2glb
        // wrote a mesh for the subset.
        if (sources.count(subset) || !WroteMesh(original, original.m_subsets[subset]))
            continue;
        Incoming& incoming = out.emplace_back();
        incoming.m_subset = subset;
        incoming.m_source = source.m_name;
        incoming.m_empty = true;
        incoming.m_influenceStart.push_back(0);
    }
    std::sort(out.begin(), out.end(), [](const Incoming& a, const Incoming& b) { return a.m_subset < b.m_subset; });
    return true;
}

} // namespace meshimport
