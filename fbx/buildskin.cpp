// BuildSkin (Part 4.4): one skin per exported subset, with one cluster per bone it uses.
// A stub until issue 6 fills it: it builds nothing yet.
#include "fbx/gmd2fbx.h"

void Gmd2Fbx::BuildSkin(const GmdModel& model, const std::vector<FbxNode*>& boneNodes, const MeshMap& meshMap)
{
    (void)model;
    (void)boneNodes;
    (void)meshMap;
}
