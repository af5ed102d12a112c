// Writes the interop scene: make_interop_fbx OUT.fbx EXPECTED.json
#include <cstdio>
#include <fstream>

#include "interop_scene.h"

// Returns 2 for wrong arguments and 1 for a failed export, in which case the JSON is not written.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_interop_fbx OUT.fbx EXPECTED.json\n");
        return 2;
    }
    FbxManager* manager = FbxManager::Create();
    manager->SetIOSettings(FbxIOSettings::Create(manager, IOSROOT));
    FbxScene* scene = FbxScene::Create(manager, "My Scene");
    interop::Expected expected = interop::BuildInteropScene(scene);
    FbxExporter* exporter = FbxExporter::Create(manager, "");
    if (!exporter->Initialize(argv[1], -1, manager->GetIOSettings()) || !exporter->Export(scene)) {
        // The error text is fetched before Destroy, which frees the exporter along with the
        // manager.
        std::fprintf(stderr, "export failed: %s\n", exporter->GetStatus().GetErrorString());
        manager->Destroy();
        return 1;
    }
    // The expectation owns its strings and numbers, so it outlives the scene.
    manager->Destroy();
    std::ofstream(argv[2]) << interop::ExpectedJson(expected);
    return 0;
}
