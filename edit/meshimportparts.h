// The stages of ImportGltf (meshimport.cpp), one file each, in the order they run:
// - meshimportmatch.cpp: the glTF's meshes and nodes matched to the model's subsets by name,
//   their primitives joined, texture coordinate sets and joints mapped to the model's;
// - meshimportvertices.cpp: what tmc2glb writes for each original vertex, the incoming vertices
//   matched to them and encoded in the subset's declaration, the triangles as index lists or strips,
//   and the bones palettes have to gain;
// - meshimportlayout.cpp: the vertex and index buffers rebuilt, the files laid out again around
//   them, and every offset, size and count that depends on them updated;
// - textureimport.cpp (its own header, edit/textureimport.h): the glTF's changed images encoded
//   after the match, and placed into the rebuilt files after the layout.
// Each stage reports its own messages into the sink it is handed and returns false after reporting
// an error.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>

#include "base/diagnostics.h"
#include "base/platform.h"
#include "gltf/glbread.h"
#include "gltf/glbwritten.h"
#include "scene/conversion.h"
#include "scene/meshdata.h"
#include "scene/scene.h"
#include "scene/vertexdecode.h"
#include "tmc/tmcreader.h"
#include "edit/meshimport.h"

namespace meshimport {

// The elements of a declaration that tmc2glb reads (a later element of a kind replaces an earlier
// one, as in the mesh phase), with the texture coordinate sets they hold.
struct DeclElements {
    const VertexElement* m_position = nullptr;
    const VertexElement* m_normal = nullptr;
    const VertexElement* m_tangent = nullptr;
    const VertexElement* m_uv0 = nullptr;
    const VertexElement* m_uv1 = nullptr;
    const VertexElement* m_weight = nullptr;  // the first
    const VertexElement* m_palette = nullptr; // the first
    std::uint32_t m_weightElements = 0;
    std::array<bool, scene::kUvSetCount> m_uvSets {}; // sets with values from the data
    // Where the normal, tangent and texture coordinates lie in a vertex.
    std::uint32_t m_normalAt = 0, m_tangentAt = 0, m_uv0At = 0, m_uv1At = 0;
};
// As the mesh and skin phases pick them, for a subset they made no mesh of.
DeclElements ElementsOf(const VertexDecl& decl);
// As the scene's mesh records them (the weight and palette elements as the skin phase picks them).
DeclElements ElementsOf(const VertexDecl& decl, const scene::Mesh& mesh);

// A subset of the model as the import sees it.
struct SubsetInfo {
    std::uint32_t m_geometry = 0;
    std::uint32_t m_subset = 0;
    std::string m_name;                 // the name tmc2glb gives its mesh (the scene's, when it has one)
    const Subset* m_record = nullptr;
    const VertexDecl* m_decl = nullptr; // null: the subset names no declaration
    DeclElements m_elements;
    std::uint64_t m_recordPos = 0;      // of the subset record in the TMC
    glm::mat4 m_matrix {1.0f};          // the node matrix tmc2glb applies to its positions (the scene's)
    std::int32_t m_sceneMesh = -1;      // in Original::m_scene.m_meshes
    std::int32_t m_sceneSkin = -1;      // in Original::m_scene.m_skins
    // The palette record of the object (the scene's skin records it): node and record index.
    std::int32_t m_paletteNode = -1;
    std::int32_t m_paletteRecord = -1;
};

struct Original {
    // The model, its data bytes and its scene, read and built as tmc2glb's conversion reads and
    // builds them (scene/conversion.h).
    scene::ModelScene m_read;
    TmcModel* m_model = nullptr;          // m_read's
    MeshData& m_data = m_read.m_data;
    scene::Scene& m_scene = m_read.m_scene;
    std::string m_tmcPath;
    std::string m_companionPath;          // the reader's companion path
    platform::MappedFile m_tmcFile;       // the TMC's bytes
    // The companion's bytes: the mapping the reader keeps when it has one (the file is opened once).
    std::shared_ptr<platform::MappedFile> m_companionFile;
    bool m_hasCompanion = false;          // the model has an LHeader and its companion was read
    bool m_dataInCompanion = false;       // the vertex and index buffers lie in the companion
    bool m_ff = false;
    std::vector<SubsetInfo> m_subsets;
    std::map<std::string, std::size_t> m_subsetByName;
    std::map<std::string, std::int32_t> m_boneByName;

    Original() = default;
    Original(const Original&) = delete;
    Original& operator=(const Original&) = delete;

    std::span<const std::uint8_t> Tmc() const { return {m_tmcFile.Data(), static_cast<std::size_t>(m_tmcFile.Size())}; }
    std::span<const std::uint8_t> Companion() const
    {
        if (!m_companionFile)
            return {};
        return {m_companionFile->Data(), static_cast<std::size_t>(m_companionFile->Size())};
    }
    // The file the buffers lie in.
    std::span<const std::uint8_t> Data() const { return m_dataInCompanion ? Companion() : Tmc(); }
};

// ---- meshimport.cpp

// The model at `tmcPath` read, and its scene built as tmc2glb builds it with these switches: every
// subset with what the scene chose for it. False after reporting an error.
bool ReadOriginal(const std::string& tmcPath, const GltfImportSettings& settings, Original& original,
                  Diagnostics& diagnostics);

// ---- meshimportmatch.cpp

// Per-vertex flags of the values a joined primitive brought.
enum : std::uint8_t { kHasNormal = 1, kHasTangent = 2, kHasSkin = 4, kHasUv = 8 /* << set */ };

using Influence = gltf::BoneWeight;

// What a glTF mesh brings for one subset: its primitives joined, values as the glTF holds them
// (tmc2glb's space: node matrix applied, its V rule), texture coordinates by the model's sets.
struct Incoming {
    std::size_t m_subset = 0;  // in Original::m_subsets
    std::string m_source;      // the glTF name it came from
    bool m_empty = false;      // the subset is emptied
    bool m_missing = false;    // ... because the glTF does not hold it (--empty-missing)
    std::vector<glm::vec3> m_positions;
    std::vector<glm::vec3> m_normals;
    std::vector<glm::vec4> m_tangents;
    std::array<std::vector<glm::vec2>, scene::kUvSetCount> m_uvs;
    std::vector<std::uint8_t> m_has;
    // Each vertex's influences, heaviest first, bones merged: [m_influenceStart[v], [v + 1]).
    std::vector<std::uint32_t> m_influenceStart;
    std::vector<Influence> m_influences;
    std::vector<std::array<std::uint32_t, 3>> m_triangles; // without repeated vertices
    std::vector<std::int32_t> m_materials; // the glTF materials of its primitives, each once
};

// The glTF's meshes matched to subsets (one Incoming per subset they replace or empty).
// Positions are multiplied by `scale` first.
// The primitives of a mesh that only one subset takes are taken from `doc` (moved, or let go once
// joined).
bool MatchMeshes(gltf::ReadDocument& doc, const Original& original, double scale, std::vector<Incoming>& out,
                 Diagnostics& diagnostics);

// Values that equal what tmc2glb writes within the noise of another program's import and export
// (Blender moves floats in their last bits): positions within 1e-5 of their magnitude, unit
// vectors (normals, tangents) within 1e-4 in each component.
bool NearPosition(const glm::vec3& value, const glm::vec3& written);
bool NearUnit(const glm::vec3& value, const glm::vec3& written);

// ---- meshimportdetect.cpp

// What the glTF says of how tmc2glb wrote it, from the matched meshes against their subsets: the
// scale (every mesh scaled by one common power of ten is refused: the edit came from the FBX), the
// reading of the index buffers and the V rule (a switch given stands; one the glTF clearly
// contradicts is an error). `settings` takes what was found; false after reporting an error.
bool DetectSwitches(const Original& original, const std::vector<Incoming>& incoming, GltfImportSettings& settings,
                    Diagnostics& diagnostics);

// ---- meshimportvertices.cpp

// Whether tmc2glb writes a mesh for the subset.
bool WroteMesh(const Original& original, const SubsetInfo& info);

// Bones an object's palette has to gain: appended to the palette record of `node`, `record`.
struct PaletteGrowth {
    std::int32_t m_node = -1;
    std::int32_t m_record = -1;
    std::vector<std::int32_t> m_bones;
};

// The palettes of the objects the incoming meshes use, extended by the bones their influences
// name (in the order first named); false, with the error reported, when a palette cannot hold them.
bool PlanPalettes(const Original& original, const std::vector<Incoming>& incoming, std::vector<PaletteGrowth>& out,
                  Diagnostics& diagnostics);

struct SubsetEdit {
    std::size_t m_subset = 0;
    std::uint32_t m_vertexCount = 0;
    std::vector<std::uint8_t> m_vertices;   // m_vertexCount * stride bytes
    bool m_keepIndices = false;             // the triangles are the original's: its index bytes stay
    std::vector<std::uint16_t> m_indices;   // subset-relative; 0xFFFF restarts a strip
};

bool BuildEdit(const Original& original, const Incoming& incoming, const std::vector<PaletteGrowth>& palettes,
               const GltfImportSettings& settings, SubsetEdit& out, Diagnostics& diagnostics);

// ---- meshimportlayout.cpp

struct RebuiltFiles {
    std::vector<std::uint8_t> m_tmc;
    std::vector<std::uint8_t> m_companion; // when m_companionChanged; else the original's bytes stay
    bool m_companionChanged = false;
    std::size_t m_changedSubsets = 0;
};

// The model's files with the edits, the palettes grown and every dependent value updated.
bool RebuildFiles(const Original& original, const std::vector<SubsetEdit>& edits,
                  const std::vector<PaletteGrowth>& palettes, RebuiltFiles& out, Diagnostics& diagnostics);

// The palette (bone indices) of a palette record.
const std::vector<std::int32_t>* PaletteOf(const Original& original, std::int32_t node, std::int32_t record);

} // namespace meshimport
