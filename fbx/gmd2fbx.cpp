#include "fbx/gmd2fbx.h"

#include "app/print.h"

bool Gmd2Fbx::Convert(const std::string& tmcPath, const std::string& fbxPath, std::int32_t gameType,
                      bool exportSkeleton, bool flipV, bool relativeTexturePath, bool triangleList)
{
    (void)fbxPath;
    (void)exportSkeleton;
    m_model = std::make_unique<GmdModel>();
    m_model->m_gameType = gameType;
    m_model->m_exportTextures = true;
    if (!m_model->ParseTmcFile(tmcPath)) {
        Print("ERROR! parse gmd failed. %s\n", tmcPath.c_str());
        return false;
    }
    m_primitiveType = triangleList ? 7 : 4;
    m_tmcPath = tmcPath;
    m_flipV = flipV;
    m_relativeTexturePath = relativeTexturePath;
    Print("ERROR! Convert failed. %s\n", tmcPath.c_str());
    return false;
}
