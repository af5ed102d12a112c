// One model converted into the files of a batch: the FBX and/or the GLB, the textures the FBX
// refers to and, when asked, the model's sections, all placed in the model's output folder.
#pragma once

#include <string>
#include <vector>

#include "scene/conversion.h"

// Where one model's files go, and which.
struct ModelOutputs {
    std::string m_outDir;   // the output folder, ending in a separator
    std::string m_fileName; // the TMC's file name: the outputs are m_outDir + m_fileName + ".fbx" / ".glb"
    bool m_fbx = false;
    bool m_glb = true;
    bool m_unpack = false;  // the sections go to m_outDir + "_unpack/<stem>/"
    bool m_pngTextures = false; // each texture also as a PNG file in m_outDir + "dds/<stem>/"
};

// A new folder name under the system's temporary folder, "tmckit-<kind>-<process>-<n>/" (not
// created).
std::string ScratchFolder(const char* kind);

// Removes what runs that were killed left behind, once their process is gone: the temporary
// folders "tmckit-archive-<process>-<n>/" and "tmckit-textures-<process>-<n>/" of the system's
// temporary folder, and in each of `folders` the temporary files "<name>.tmckit-<process>-<n>.tmp".
// What a running process owns, and every other name, stays.
void RemoveLeftovers(const std::vector<std::string>& folders);

// The paths the model's outputs would take (files and folders), to tell when two models of a
// batch would write the same ones.
std::vector<std::string> OutputPathsOf(const ModelOutputs& outputs);

enum class ModelResult {
    kConverted,
    kFailed,
    kNoCompanion, // the model's LHeader names a companion that is not there: nothing to convert
};

// Converts the model at `tmcPath` (game type and switches from `settings`; texture folders are
// placed from `outputs`). A model that fails leaves none of its outputs behind. The messages go
// through Print.
ModelResult ConvertModelFiles(const std::string& tmcPath, scene::ConvertSettings settings, const ModelOutputs& outputs);
