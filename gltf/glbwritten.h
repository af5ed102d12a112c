// What the GLB writer writes for one mesh of a scene, as values: the way back from an edited glTF
// (edit/meshimport.h) keeps a model's bytes wherever the edited values are still these.
//
// Only the values that come from the model are given: the texture coordinate sets with data (not
// the constant set a textured mesh without texture coordinates gets), the mesh's own tangents (not
// tangents computed for a normal map), the influences by bone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "scene/scene.h"

namespace gltf {

struct BoneWeight {
    std::int32_t m_bone = 0;
    float m_weight = 0.0f;
    bool operator==(const BoneWeight& o) const { return m_bone == o.m_bone && m_weight == o.m_weight; }
};

struct WrittenMesh {
    std::vector<glm::vec3> m_positions;
    std::vector<glm::vec3> m_normals;
    std::vector<glm::vec4> m_tangents;  // empty when the mesh has none of its own
    std::array<std::vector<glm::vec2>, scene::kUvSetCount> m_uvs; // the sets with data, V rule applied
    // Each vertex's influences, heaviest first (ties by bone): [m_influenceStart[v], [v + 1]).
    std::vector<std::uint32_t> m_influenceStart;
    std::vector<BoneWeight> m_influences;
    std::vector<std::array<std::uint32_t, 3>> m_triangles;
};

// The values written for scene mesh `mesh` (with the scene's flipV and skin); false when the writer
// writes no mesh for it (a node without a mesh: no triangle is left).
bool WrittenMeshOf(const scene::Scene& scene, std::size_t mesh, WrittenMesh& out);

// The textures a material's glTF form refers to: the first use of each channel that names a
// texture (indices in Scene::m_textures, -1: none).
struct MaterialTextures {
    std::int32_t m_diffuse = -1;
    std::int32_t m_normalMap = -1;
    std::int32_t m_specular = -1;
    std::int32_t m_ambient = -1;
};
MaterialTextures TexturesOf(const scene::Scene& scene, const scene::Material& material);

} // namespace gltf
