// BuildMeshes (Part 4.3): one mesh node per subset, with control points, polygons, normals, tangents, UV sets and its material.
// A stub until issue 6 fills it: it builds nothing yet.
#include "fbx/gmd2fbx.h"

void Gmd2Fbx::BuildMeshes(const GmdModel& model, bool exportSkeleton, bool flipV, MeshMap& meshMap)
{
    (void)model;
    (void)exportSkeleton;
    (void)flipV;
    (void)meshMap;
}
