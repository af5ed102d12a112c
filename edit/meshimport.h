// The way back from an edited glTF to a model ("glb2tmc"): the meshes of a glTF file written by
// tmc2glb and edited elsewhere replace the vertices and triangles of the subsets they are named
// after, and a new TMC (with its companion) is written; every byte that does not depend on the
// edited buffers stays as it was.
//
// What is undone: the node matrix tmc2glb applies to positions, its V rule, its reading of the
// index buffers (lists or strips, found from the glTF or given as tmc2glb's switch). Each vertex is encoded in its
// subset's declaration; an element whose glTF value equals what tmc2glb writes for the original
// vertex keeps the original bytes, so a glTF that was not edited gives back the model byte for byte.
//
// Index buffers read as strips are written as strips: each triangle continues the strip before it
// when it shares that strip's last edge in the winding the strip gives it, and starts a new strip
// after a 0xFFFF restart otherwise. Read back as strips, they give the glTF's triangles in the
// glTF's order (each possibly rotated, which keeps its winding).
#pragma once

#include <cstdint>
#include <string>

#include "base/diagnostics.h"

struct GltfImportSettings {
    std::int32_t m_gameType = 0;
    // The switches the glTF was written with (tmc2glb's): texture V as the game stores it (on) or
    // 1 - v, index buffers read as triangle lists (on) or strips. Unless given, each is found from
    // the glTF (its triangles and texture coordinates against the model's under either reading);
    // these values stand when the glTF cannot tell. A given switch the glTF clearly contradicts
    // is an error.
    bool m_flipV = true;
    bool m_triangleList = true;
    bool m_flipVGiven = false;
    bool m_triangleListGiven = false;
    double m_scale = 1.0;        // the glTF's positions are multiplied by it before anything else
    bool m_emptyMissing = false; // subsets the glTF does not hold are emptied (else kept as they were)
};

// The default output of the model at `tmcPath`: "<stem>.mod.tmc" beside it.
std::string ModifiedModelPathOf(const std::string& tmcPath);

// Reads the glTF at `gltfPath` and the model at `tmcPath` (with its companion) and writes the
// model with the glTF's meshes at `outPath`, and its companion (the reader's name for it beside
// `outPath`) when the model has one. Reports what it does into `diagnostics`; false, with the reason reported and
// nothing written, when the glTF cannot be imported, or when `outPath` or its companion would be
// the original model, its companion or the glTF.
bool ImportGltf(const std::string& gltfPath, const std::string& tmcPath, const std::string& outPath,
                const GltfImportSettings& settings, Diagnostics& diagnostics);
