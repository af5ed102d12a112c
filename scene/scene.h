// The scene of one conversion in plain records: the meshes, the skeleton, the skin and the
// materials of a model as every writer sees them. The converter's phases (scene/build*.cpp) fill
// it from a model, and all the decoding of vertices, triangles, weights and materials happens
// there; the FBX layer (fbx/) and the glTF writer (gltf/) each turn it into their file.
//
// A mesh's vertex values and a skin's weights are not kept in the scene: each holds a function
// that makes them from the model's data bytes when a writer asks (from any thread, as often as it
// asks), so a large model's values are never all in memory. The model and its data bytes live
// with the converter for as long as the scene does.
//
// Everything is in the model's own space and units; texture coordinates are the game's (origin
// at the top-left corner, v growing downwards), and each writer applies its own V rule.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

namespace scene {

// The material input a texture reference drives.
enum class Channel : std::uint8_t { kNone, kDiffuse, kNormalMap, kSpecular, kAmbient };

// A texture file that a material uses, made once per texture id, in the order materials first
// name them.
struct Texture {
    std::int32_t m_id = -1;  // the model's texture id
    std::string m_name;      // "tex-%02d" of the id
    std::string m_fileName;  // the name a file refers to it by (UTF-8): the texture folder + the file's name
};

// One texture reference of a material, in the subset's reference order.
struct TextureUse {
    std::int32_t m_texture = -1;          // index in Scene::m_textures; -1: the reference names no texture
    Channel m_channel = Channel::kNone;   // kNone: the texture is made but drives nothing
};

// One material per material name ("mat3-12-40") of the subsets, in the order subsets first name it.
struct Material {
    std::string m_name;
    bool m_hasColours = false;  // false: no colour record; writers keep their default colours
    // Colours 0 to 3 of the colour record. m_diffuse.w is the transparency value, m_specular.w the
    // shininess.
    glm::vec4 m_ambient {0.0f};
    glm::vec4 m_diffuse {0.0f};
    glm::vec4 m_specular {0.0f};
    glm::vec4 m_emissive {0.0f};
    std::vector<TextureUse> m_textures;
};

// Texture coordinate sets, in this order; the names are those the FBX gives them.
enum UvSet : int { kDiffuseUv = 0, kNormalUv = 1, kDiffuseUv2 = 2, kNormalUv2 = 3, kUvSetCount = 4 };
inline const char* UvSetName(int set)
{
    static const char* const kNames[kUvSetCount] = {"DiffuseUV", "NomalUV", "DiffuseUV2", "NomalUV2"};
    return kNames[set];
}

using Triangle = std::array<std::uint16_t, 3>;

// The values of one mesh, made on demand. Every array holds one entry per vertex.
struct MeshValues {
    std::vector<glm::vec3> m_positions;  // the node matrix applied
    std::vector<glm::vec3> m_normals;    // as decoded (not normalised); (0, 0, 1) without a normal element
    std::vector<glm::vec4> m_tangents;   // as decoded; (1, 1, 1, 1) without a tangent element
    std::array<std::vector<glm::vec2>, kUvSetCount> m_uvs; // the sets the mesh has; the game's (u, v)
    std::vector<Triangle> m_triangles;   // only triangles whose vertices the mesh has, in index order
};

// One mesh per subset that the mesh phase could make, in subset order.
struct Mesh {
    std::string m_name;               // "<object>_<ii>_<jj>" of the object's name, geometry and subset index
    std::uint32_t m_geometry = 0;     // the object's position in the model's geometry list
    std::uint32_t m_subset = 0;       // the subset's position in its object
    std::int32_t m_material = -1;     // index in Scene::m_materials; -1: none
    std::uint32_t m_vertexCount = 0;
    std::uint32_t m_triangleCount = 0;
    // What the declaration holds. A mesh always has (1, 1) texture coordinates in its diffuse set
    // when it has no texture coordinate element (the FBX keeps such a set); m_hasUv tells which
    // sets come from the data.
    bool m_hasNormal = false;
    bool m_hasTangent = false;
    std::array<bool, kUvSetCount> m_hasUv {};   // sets with values from the data
    std::array<bool, kUvSetCount> m_uvSets {};  // sets the mesh has (the diffuse set always)
    glm::mat4 m_matrix {1.0f};        // the node matrix its positions carry
    std::int32_t m_nodeBone = -1;     // the bone of the node that carries its object; -1: none
    // The declaration elements its values are read from (a later element of a kind replaces an
    // earlier one), by their place in the declaration (-1: none) and where each lies in a vertex:
    // what the way back (edit/) writes edited values into.
    struct ElementUse {
        std::int32_t m_index = -1;
        std::uint32_t m_offset = 0;
    };
    ElementUse m_position, m_normal, m_tangent, m_uv0, m_uv1;
    std::function<void(MeshValues&)> m_make;
};

// One bone per skeleton node, in bone order: its name and its local transform as the FBX node
// holds it (translation, rotation in degrees with X applied first, scale; T * R * S).
struct Bone {
    std::string m_name;
    std::int32_t m_parent = -1;  // a bone index; -1: no parent in the skeleton
    glm::dvec3 m_translation {0.0};
    glm::dvec3 m_rotation {0.0};
    glm::dvec3 m_scale {1.0};
};

// A bone's influences on the vertices of one mesh: (vertex, weight) pairs in vertex order.
using Influences = std::vector<std::pair<std::int32_t, float>>;

// The skin of one mesh: the bones its vertices name, in the order they first name them, with how
// many weights each has. m_make fills one list per bone, in the same order.
struct Skin {
    std::uint32_t m_mesh = 0;  // index in Scene::m_meshes
    // The node record whose bone palette the weights name (node and record index).
    std::int32_t m_paletteNode = -1;
    std::int32_t m_paletteRecord = -1;
    std::vector<std::int32_t> m_bones;
    std::vector<std::uint32_t> m_counts;
    std::function<void(std::vector<Influences>&)> m_make;
};

struct Scene {
    std::vector<Texture> m_textures;
    std::vector<Material> m_materials;
    std::vector<Mesh> m_meshes;
    // The skeleton, when it is exported; empty otherwise. Only m_rootBone hangs under the scene's
    // root: another bone without a parent stays outside the scene's tree (as in the FBX).
    std::vector<Bone> m_bones;
    std::int32_t m_rootBone = -1;
    std::vector<Skin> m_skins;  // in mesh order; meshes of objects no node carries have none
    bool m_flipV = true;        // the flipV switch: writers show the texture as the flipped FBX does
};

// A bone's local matrix from its translation, rotation and scale (T * R * S, X rotated first),
// and its global matrix (its parent's global times its own), as FBX readers compute them.
glm::dmat4 LocalMatrixOf(const Bone& bone);
glm::dmat4 GlobalMatrixOf(const Scene& scene, std::int32_t bone);

} // namespace scene
