// The GLB writer's stages, one file each, run by WriteGlb (glbwriter.cpp) in this order:
// - glbmaterial.cpp: which textures the materials use, and the materials' JSON;
// - glbskeleton.cpp: the bones' nodes and the skin's inverse bind matrices;
// - glbmesh.cpp: one mesh's values, made once and encoded as the bytes of its accessors;
// - glbfile.cpp: the GLB container, written to a temporary file renamed over the target.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "gltf/glbwritten.h"
#include "scene/scene.h"

namespace gltf {

using Json = nlohmann::ordered_json;

// Accessor component types and buffer view targets.
enum : int {
    kUnsignedByte = 5121,
    kUnsignedShort = 5123,
    kUnsignedInt = 5125,
    kFloat = 5126,
    kArrayBuffer = 34962,
    kElementArrayBuffer = 34963,
};

// ---- glbmaterial.cpp

// A material as glTF has it. `textures` maps a scene texture to its glTF texture (-1: not
// embedded); `normalTexCoord` is the TEXCOORD number its normal map reads.
Json MaterialJson(const scene::Material& material, const MaterialTextures& uses,
                  const std::vector<std::int32_t>& textures, int normalTexCoord);

// ---- glbskeleton.cpp

// The bones as they are written: parents that form no cycle, and finite transforms.
std::vector<scene::Bone> WrittenBones(const scene::Scene& scene);

// One node per bone, appended to `nodes` (the first is node `firstNode`), children as the bones
// link them. Adds the node of the bones' common root to `sceneNodes` and returns its index: the
// bone without a parent, or when several bones have none, a node "skeleton" holding them.
std::int32_t AddBoneNodes(const std::vector<scene::Bone>& bones, std::size_t firstNode, Json& nodes,
                          std::vector<std::int32_t>& sceneNodes);

// The inverse of each bone's global matrix, as 16 floats per bone (identity for a matrix that
// has no finite inverse).
std::vector<float> InverseBindMatrices(const std::vector<scene::Bone>& bones);

// ---- glbmesh.cpp

// How one mesh is written, decided before its values are made.
struct MeshLayout {
    std::array<bool, scene::kUvSetCount> m_sets {}; // the sets written, TEXCOORD_0... in set order
    bool m_tangents = false;    // TANGENT is written
    int m_tangentSet = -1;      // the set tangents are computed from; -1: the mesh's own are written
    bool m_flipV = true;        // the scene's flipV switch
    // The sets whose values come from the data; the others hold a constant, which is written as
    // the FBX shows it (not turned over by flipV).
    std::array<bool, scene::kUvSetCount> m_fromData {};
    const scene::Skin* m_skin = nullptr;
    std::uint32_t m_boneCount = 0;
    std::int32_t m_nodeBone = -1; // the bone of vertices without influence (-1: joint 0)
};

// One accessor of an encoded mesh, with the buffer view of its own that holds it.
struct Accessor {
    std::string m_attribute;  // empty: the indices
    std::size_t m_offset = 0; // in EncodedMesh::m_bytes, a multiple of 4
    std::size_t m_length = 0;
    int m_componentType = kFloat;
    const char* m_type = "SCALAR";
    std::size_t m_count = 0;
    std::vector<float> m_min, m_max; // POSITION only
};

struct EncodedMesh {
    std::vector<std::uint8_t> m_bytes;    // its length is a multiple of 4
    std::vector<Accessor> m_accessors;    // the indices first; none when no triangle is left
};

// Makes the mesh's values (and its skin's weights) once and encodes them.
EncodedMesh EncodeMesh(const scene::Mesh& mesh, const MeshLayout& layout);

// A mesh's layout from its own data alone: the sets it has, its own tangents, the V rule and its
// skin. The writer adds what its material's textures need (the diffuse set, computed tangents).
MeshLayout DataLayoutOf(const scene::Scene& scene, std::size_t index);

// ---- glbfile.cpp

// A run of bytes of the binary chunk; each starts at a multiple of 4 (zeros pad the gaps).
struct BinPart {
    const std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
};
inline std::size_t Padded4(std::size_t n) { return (n + 3) & ~std::size_t(3); }

// Writes the GLB of `json` and the parts to a temporary file beside `path` and renames it over
// `path`; on failure no file is left. False with a reason in `error`.
bool WriteGlbContainer(const std::string& path, const std::string& json, const std::vector<BinPart>& parts,
                  std::string& error);

} // namespace gltf
