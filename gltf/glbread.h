// Reading an edited glTF 2.0 file (.glb or .gltf) into plain records: meshes by name with each
// primitive's attributes as float arrays and its triangles, the materials' names, the nodes with
// their names, meshes, skins and global matrices, and the skins' joints. The way back from an
// edited model (edit/meshimport.h) works on these records alone.
//
// The document is parsed by tinygltf; everything the records take from the buffers is checked
// here first: accessors inside their buffer views, views inside their buffers, counts that fit,
// component types the attribute may have, finite values, indices inside the primitive, an
// asset.version of 2.x. A file
// that breaks any of them is refused with a reason; nothing is half read. External buffers of a
// .gltf and its external images must lie in the glTF's own folder (a relative URI without ".."); images
// are kept as their bytes, not decoded (an image file that is missing or lies elsewhere is not read).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "base/diagnostics.h"

namespace gltf {

// One primitive, its triangles made from any of the triangle modes (lists, strips, fans). A
// primitive of points or lines is read and checked as the others but has no triangles.
struct ReadPrimitive {
    std::int32_t m_material = -1;  // index in ReadDocument::m_materials; -1: none
    int m_pointsOrLines = -1;      // the glTF mode of a primitive of points or lines; -1: triangles
    std::vector<glm::vec3> m_positions;
    std::vector<glm::vec3> m_normals;   // empty when the primitive has none
    std::vector<glm::vec4> m_tangents;  // empty when the primitive has none
    // TEXCOORD_0, TEXCOORD_1 ... up to the first number the primitive does not have.
    std::vector<std::vector<glm::vec2>> m_texCoords;
    // JOINTS_n and WEIGHTS_n, in pairs, up to the first pair the primitive does not have both of.
    std::vector<std::vector<std::array<std::uint16_t, 4>>> m_joints;
    std::vector<std::vector<glm::vec4>> m_weights;
    std::vector<std::array<std::uint32_t, 3>> m_triangles;  // vertex numbers of the primitive
};

struct ReadMesh {
    std::string m_name;
    std::vector<ReadPrimitive> m_primitives;
};

struct ReadMaterial {
    std::string m_name;
    bool m_baseColorTexture = false;
    bool m_normalTexture = false;
    // The images (in ReadDocument::m_images) those textures show; -1: none, or one not in the file.
    std::int32_t m_baseColorImage = -1;
    std::int32_t m_normalImage = -1;
};

struct ReadNode {
    std::string m_name;
    std::int32_t m_mesh = -1;
    std::int32_t m_skin = -1;
    std::int32_t m_parent = -1;
    glm::dmat4 m_global {1.0};  // the product of the node's and its parents' transforms
    bool m_identity = true;     // m_global is the identity (no node on the way has a transform)
};

struct ReadSkin {
    std::vector<std::int32_t> m_joints;  // node indices
};

// An image as the file holds it (PNG, JPEG ...), not decoded.
struct ReadImage {
    std::string m_name;
    std::vector<std::uint8_t> m_bytes;
    bool m_read = false;  // its bytes were found (in a buffer view, a data URI or a file beside the glTF)
};

struct ReadDocument {
    std::vector<ReadMesh> m_meshes;
    std::vector<ReadMaterial> m_materials;
    std::vector<ReadNode> m_nodes;
    std::vector<ReadSkin> m_skins;
    std::vector<ReadImage> m_images;
    std::vector<std::string> m_bufferFiles;  // the external buffer and image files read (of a .gltf)
};

// Reads the file at `path` (a GLB, or a glTF JSON file with its buffers). False with the reason in
// `error` when it cannot be read or is not a glTF 2.0 file this reader accepts. What it keeps as it
// is though glTF does not allow it is reported into `diagnostics`.
bool ReadGltf(const std::string& path, ReadDocument& out, std::string& error, Diagnostics& diagnostics);

// The same from bytes in memory; external buffers are looked up in `folder` (ending in a
// separator, or empty for the working directory).
bool ReadGltfBytes(const std::uint8_t* data, std::size_t size, const std::string& folder, ReadDocument& out,
                   std::string& error, Diagnostics& diagnostics);

} // namespace gltf
