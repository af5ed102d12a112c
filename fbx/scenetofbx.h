// The FBX objects of a scene: materials and their file textures, one mesh node per mesh, the
// skeleton's limb nodes and a skin per skinned mesh, created in that order (the file's order).
// Mesh values and skin weights are made on demand, while the writer reads them.
#pragma once

#include "fbx/fbxscene.h"
#include "scene/scene.h"

// Creates the scene's objects in `out`. The scene must outlive `out`'s export.
void BuildFbxScene(const scene::Scene& source, FbxScene& out);
