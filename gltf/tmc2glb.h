// The converter behind "tmc2glb": reads a model into a scene (scene/conversion.h) and writes it as
// a binary glTF file (gltf/glbwriter.h) with its textures embedded as PNG images.
#pragma once

#include <memory>
#include <string>

#include "scene/conversion.h"

class TmcToGlb {
public:
    // Everything the read, the phases and the writer find goes into `diagnostics`, in order.
    bool Convert(const std::string& tmcPath, const std::string& glbPath, const scene::ConvertSettings& settings,
                 Diagnostics& diagnostics);

    // The model, its data and its scene, kept after Convert (the commands unpack the model).
    std::unique_ptr<scene::ModelScene> m_read;
    TmcModel* m_model = nullptr; // m_read's model, once read
};

// Writes the GLB file of a model's scene, its textures' images made from the bytes of their
// texture files (held in memory, never read back from a folder); false, with the error reported,
// when it cannot be written.
bool WriteGlbFile(const scene::ModelScene& read, const std::string& glbPath, Diagnostics& diagnostics,
                  unsigned threads = 0);

// The PNG image of a texture's file (a DDS file): false, with the reason, when there is no such
// file or it cannot be decoded.
bool TexturePng(const scene::ModelScene& read, const scene::Texture& texture, std::vector<std::uint8_t>& png,
                std::string& error);
