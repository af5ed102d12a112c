// BuildSkeleton (Part 4.2): one skeleton node per bone, linked into the bone tree under the scene's root.
// A stub until issue 6 fills it: it builds nothing yet.
#include "fbx/gmd2fbx.h"

void Gmd2Fbx::BuildSkeleton(const GmdModel& model, std::vector<FbxNode*>& boneNodes)
{
    (void)model;
    (void)boneNodes;
}
