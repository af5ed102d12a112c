// The converter behind "tmc2fbx": reads a model and writes it as an FBX scene.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tmc/gmdparser.h"

class Gmd2Fbx {
public:
    bool Convert(const std::string& tmcPath, const std::string& fbxPath, std::int32_t gameType, bool exportSkeleton,
                 bool flipV, bool relativeTexturePath, bool triangleList);

    bool m_flipV = false;
    bool m_relativeTexturePath = false;
    std::int32_t m_primitiveType = 4;
    std::string m_tmcPath;
    std::unique_ptr<GmdModel> m_model;
};
