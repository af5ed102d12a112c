// A conversion's model and scene: reads the model, opens its data bytes and runs the phases
// (scene/phases.h). Every writer's command (tmc2fbx, tmc2glb) starts here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "scene/meshdata.h"
#include "scene/scene.h"
#include "scene/texturestep.h"
#include "tmc/tmcreader.h"

namespace scene {

// The switches of a conversion.
struct ConvertSettings {
    std::int32_t m_gameType = 0;
    bool m_exportSkeleton = true;
    bool m_flipV = true;
    bool m_relativeTexturePath = true; // textures named from the output file's folder
    bool m_triangleList = false;       // index buffers are lists (else strips)
    unsigned m_decodeThreads = 0;      // 0: one per core
    // Where the textures are written (ending in a separator); empty: "dds/<stem>/" beside the
    // TMC, named "dds/<stem>/" relative to the working directory when relative paths are asked for.
    std::string m_textureDir;
    // Off: the texture files are not written (a GLB holds their images); those that cannot be
    // taken are still reported, m_textureDir naming the folder.
    bool m_writeTextures = true;
    // The texture folder as the written file names it (ending in a separator); empty: from
    // m_textureDir and m_relativeTexturePath.
    std::string m_textureFolder;
};

// The model, the data bytes its meshes and skins are made from, and its scene. The scene's
// functions read the model and the data, so the three stay together, in one place.
struct ModelScene {
    ModelScene() = default;
    ~ModelScene();
    ModelScene(const ModelScene&) = delete;
    ModelScene& operator=(const ModelScene&) = delete;

    std::unique_ptr<TmcModel> m_model;
    std::string m_dataPath;  // the file the vertex and index bytes lie in
    MeshData m_data;
    ModelTextures m_textures;           // the model's texture files, as the texture folder holds them
    bool m_textureWriteFailed = false;  // a texture file could not be written (each is reported)
    Scene m_scene;
    bool m_skeletonLeftOut = false; // the model has bones, and the skeleton is not exported
    std::uint32_t m_subsets = 0;       // the subsets a mesh was tried for
    std::uint32_t m_failedSubsets = 0; // those that got none
};

// Reads the model at `tmcPath`, writes its texture files (the texture step, as the settings place
// it) and opens its data bytes. False, with the error reported, when the model or its data cannot
// be read. Everything the read, the texture step and the phases find goes into `diagnostics`, in
// order.
bool ReadModel(const std::string& tmcPath, const ConvertSettings& settings, ModelScene& out, Diagnostics& diagnostics);

// Runs the phases over the model read.
void BuildScene(const std::string& tmcPath, const ConvertSettings& settings, ModelScene& out, Diagnostics& diagnostics);

// ReadModel, then BuildScene; false, with the errors reported, when the model cannot be read, when
// it has subsets and none of them gets a mesh (as with a wrong game type), or when its scene has
// nothing to write (no mesh, and no skeleton). The data bytes are then let go from
// memory: a writer has each mesh's read again as it writes the mesh.
bool ConvertModel(const std::string& tmcPath, const ConvertSettings& settings, ModelScene& out,
                  Diagnostics& diagnostics);

// The bytes of a scene texture's file (a DDS file) as its texture folder holds them; empty when
// there is none. `made` keeps bytes made for it.
std::span<const std::uint8_t> TextureBytesOf(const ModelScene& read, const Texture& texture,
                                             std::vector<std::uint8_t>& made);

} // namespace scene
