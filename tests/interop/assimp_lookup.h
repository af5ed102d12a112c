// Finding what Assimp read, by name.
#pragma once

#include <assimp/scene.h>
#include <string>

// The first mesh with the name wins; null means that none has it.
inline const aiMesh* MeshNamed(const aiScene* scene, const std::string& name)
{
    for (unsigned i = 0; i < scene->mNumMeshes; ++i)
        if (name == scene->mMeshes[i]->mName.C_Str())
            return scene->mMeshes[i];
    return nullptr;
}

// Depth first, a node before its children; null when the whole subtree has no such name.
inline const aiNode* NodeNamed(const aiNode* node, const std::string& name)
{
    if (name == node->mName.C_Str())
        return node;
    for (unsigned i = 0; i < node->mNumChildren; ++i)
        if (const aiNode* n = NodeNamed(node->mChildren[i], name))
            return n;
    return nullptr;
}
