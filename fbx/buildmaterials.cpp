// BuildMaterials (Part 4.5): one Phong material per material name, with its file textures.
// A stub until issue 6 fills it: it builds nothing yet.
#include "fbx/gmd2fbx.h"

void Gmd2Fbx::BuildMaterials(const GmdModel& model)
{
    (void)model;
}
