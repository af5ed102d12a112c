// BuildSkeleton: one limb node per bone with the bone's local transform, linked into the same
// tree as the model's hierarchy, the root bone hung under the scene's root.
#include "fbx/gmd2fbx.h"

#include <glm/gtx/matrix_decompose.hpp>

#include "tmc/matrix.h"

// The local transform of a bone as the node's properties. Angles go to degrees without a
// rounding back to single precision, so the node reproduces the matrix as closely as possible.
static void SetLocalTransform(FbxNode& node, const glm::mat4& matrix)
{
    glm::vec3 scale(1.0f), translation(0.0f), skew;
    glm::vec3 radians(0.0f);
    glm::quat orientation;
    glm::vec4 perspective;
    // A matrix without a decomposition (last value zero, singular 3x3 part) is taken as no
    // transform, as the skeleton reader takes it.
    if (glm::decompose(matrix, scale, orientation, translation, skew, perspective))
        radians = EulerRadians(orientation);
    else
        scale = glm::vec3(1.0f), translation = glm::vec3(0.0f);
    auto degrees = [](float r) { return static_cast<double>(r * 180.0f) / 3.141592653589793; };
    node.LclScaling.Set(FbxDouble3(scale.x, scale.y, scale.z));
    node.LclTranslation.Set(FbxDouble3(translation.x, translation.y, translation.z));
    node.LclRotation.Set(FbxDouble3(degrees(radians.x), degrees(radians.y), degrees(radians.z)));
}

void Gmd2Fbx::BuildSkeleton(const GmdModel& model, std::vector<FbxNode*>& boneNodes)
{
    const auto& nodes = model.m_nodeLayer.m_nodeObjArr;
    const auto& bones = model.m_hieLayer.m_boneArr;
    // The reader keeps the two parallel; a bone without its node (or the reverse) is not made.
    const std::size_t n = std::min(nodes.size(), bones.size());
    std::size_t root = 0;
    for (std::size_t i = 0; i < n; ++i) {
        FbxSkeleton* skeleton = FbxSkeleton::Create(m_scene, nodes[i].m_name.c_str());
        skeleton->SetSkeletonType(FbxSkeleton::eLimbNode);
        FbxNode* node = FbxNode::Create(m_scene, nodes[i].m_name.c_str());
        node->SetNodeAttribute(skeleton);
        SetLocalTransform(*node, bones[i].m_matrix);
        boneNodes.push_back(node);
        if (bones[i].m_parentBoneId < 0)
            root = i; // the last bone without a parent is the root
    }
    for (std::size_t i = 0; i < n; ++i) {
        std::int32_t parent = bones[i].m_parentBoneId;
        if (parent >= 0 && static_cast<std::size_t>(parent) < n)
            boneNodes[parent]->AddChild(boneNodes[i]);
    }
    if (!boneNodes.empty())
        m_scene->GetRootNode()->AddChild(boneNodes[root]);
}
