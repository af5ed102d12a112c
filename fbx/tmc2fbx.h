// The converter behind "tmc2fbx": reads a model into a scene (scene/conversion.h) and writes it as
// an FBX file through the project's FBX layer (fbx/fbxscene.h, fbx/scenetofbx.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "scene/conversion.h"

class TmcToFbx {
public:
    // Everything the read, the phases and the writer find goes into `diagnostics`, in order.
    bool Convert(const std::string& tmcPath, const std::string& fbxPath, std::int32_t gameType, bool exportSkeleton,
                 bool flipV, bool relativeTexturePath, bool triangleList, Diagnostics& diagnostics);
    bool Convert(const std::string& tmcPath, const std::string& fbxPath, const scene::ConvertSettings& settings,
                 Diagnostics& diagnostics);

    // Threads decoding the subsets' vertices and triangles (0: one per core, at most 16). The FBX
    // bytes and the messages do not depend on it.
    unsigned m_decodeThreads = 0;

    // The model, its data and its scene, kept after Convert (the commands unpack the model).
    std::unique_ptr<scene::ModelScene> m_read;
    TmcModel* m_model = nullptr; // m_read's model, once read
};

// Writes the FBX file of a scene (compressing on `threads` threads; 0: one per core); false, with
// the error reported, when it cannot be written.
bool WriteFbxFile(const scene::Scene& source, const std::string& fbxPath, Diagnostics& diagnostics,
                  unsigned threads = 0);
