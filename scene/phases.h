// The converter's phases, each in its own file, run in this order: BuildMaterials
// (buildmaterials.cpp), BuildMeshes (buildmeshes.cpp), BuildSkeleton (buildskeleton.cpp),
// BuildSkin (buildskin.cpp). Each fills its part of a scene from the model and reports what it
// finds into the sink it is given, in the same order whatever the number of threads; the writers
// report nothing of the model's content.
#pragma once

#include <cstdint>
#include <string>

#include "base/diagnostics.h"
#include "scene/meshdata.h"
#include "scene/scene.h"
#include "tmc/tmcreader.h"

namespace scene {

// "mat%u" of the subset's material index, then "-%d" per texture reference: the name under which
// subsets share a material.
std::string MaterialNameOf(const Subset& subset);

// Whether the model's element type codes are those of the 0xFF family (first byte of its version).
bool IsFfFile(const TmcModel& model);

// Threads decoding the subsets' vertices and triangles: `requested`, or with 0 one per core (at
// most 16). The scene and the messages do not depend on it.
unsigned DecodeThreadsOf(unsigned requested);

// One material per material name; a texture's m_fileName is `textureFolder` + the texture file's
// name.
void BuildMaterials(const TmcModel& model, const std::string& textureFolder, Scene& out, Diagnostics& diagnostics);

struct MeshOptions {
    bool m_strips = true;          // index buffers are strips (else triangle lists)
    unsigned m_threads = 0;
};
// One mesh per subset that can be made; the vertices are placed by the global matrix of the node
// that carries their object. `data` is used from the meshes' m_make for as long as the scene lives.
// The subsets a mesh was tried for (those of more than one vertex, outside motion-blur copies),
// and those of them that got none.
struct MeshCounts {
    std::uint32_t m_subsets = 0;
    std::uint32_t m_failed = 0;
};
MeshCounts BuildMeshes(const TmcModel& model, MeshData& data, const MeshOptions& options, Scene& out,
                       Diagnostics& diagnostics);

// One bone per skeleton node, linked as the model's hierarchy links them.
void BuildSkeleton(const TmcModel& model, Scene& out);

// The skin of every mesh whose object a node carries, from the vertices' weights and the node's
// bone palette. Needs the skeleton.
void BuildSkin(const TmcModel& model, const MeshData& data, unsigned threads, Scene& out, Diagnostics& diagnostics);

} // namespace scene
