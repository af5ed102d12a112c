// The GLB writer: a scene as one binary glTF 2.0 file, its images embedded.
//
// What the file holds:
// - One node and one mesh of one triangle primitive per scene mesh, in mesh order, named as the
//   mesh, at the scene root without a transform (the positions carry the node matrix). A mesh with no
//   triangle gets a node of its name and no mesh.
// - Attributes: POSITION (with min and max), NORMAL (unit length), TANGENT (xyz unit, w +1 or -1)
//   when the mesh has tangents or its material a normal map, TEXCOORD_n for the texture coordinate
//   sets, JOINTS_0/WEIGHTS_0 (and JOINTS_1/WEIGHTS_1 past four influences) for a skinned mesh.
// - With bones: one node per bone (name, translation, rotation, scale), linked as the skeleton is,
//   and one skin of all bones in bone order used by every skinned mesh.
// - One material per scene material (metallic-roughness, the Phong values in its extras), and one
//   image (PNG in the binary chunk), texture and the one sampler per texture a material uses.
// The same scene always gives the same bytes, whatever the number of threads.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "scene/scene.h"

namespace gltf {

// Makes the PNG bytes of a texture file. False with a reason when the file cannot be decoded: the
// writer then prints one line naming the texture and leaves that texture out of its materials
// (which stay valid). Called for several textures at once, each on a thread of its own.
using ImageSource =
    std::function<bool(const scene::Texture& texture, std::vector<std::uint8_t>& png, std::string& error)>;

struct GlbOptions {
    unsigned m_threads = 0; // threads encoding the meshes and the images; 0: one per core (at most 16)
};

// Writes the scene as a binary glTF 2.0 file at `path` (UTF-8): to a temporary file in the same
// folder, renamed over `path` at the end, so that a failure leaves no partial file. False with a
// reason in `error`. A texture whose image cannot be made is reported into `diagnostics` and left
// out.
bool WriteGlb(const scene::Scene& scene, const ImageSource& images, const std::string& path,
              const GlbOptions& options, std::string& error, Diagnostics& diagnostics);

} // namespace gltf
