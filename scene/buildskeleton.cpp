// BuildSkeleton: one bone per skeleton node with the bone's local transform, linked into the same
// tree as the model's hierarchy, the root bone hung under the scene's root.
#include <glm/gtx/matrix_decompose.hpp>

#include "scene/phases.h"
#include "tmc/matrix.h"

namespace scene {
namespace {

// The local transform of a bone as translation, rotation and scale. Angles go to degrees without a
// rounding back to single precision, so that the transform reproduces the matrix as closely as
// possible.
void SetLocalTransform(Bone& bone, const glm::mat4& matrix)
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
    bone.m_scale = glm::dvec3(scale.x, scale.y, scale.z);
    bone.m_translation = glm::dvec3(translation.x, translation.y, translation.z);
    bone.m_rotation = glm::dvec3(degrees(radians.x), degrees(radians.y), degrees(radians.z));
}

// Whether `bone` is `of` or one of its ancestors in the links made so far.
bool IsAncestor(const std::vector<Bone>& bones, std::int32_t bone, std::int32_t of)
{
    for (std::size_t steps = 0; of >= 0 && steps <= bones.size(); ++steps) {
        if (of == bone)
            return true;
        of = bones[static_cast<std::size_t>(of)].m_parent;
    }
    return false;
}

} // namespace

void BuildSkeleton(const TmcModel& model, Scene& out)
{
    const auto& nodes = model.m_nodeLayer.m_nodeObjArr;
    const auto& bones = model.m_hieLayer.m_boneArr;
    // The reader keeps the two parallel; a bone without its node (or the reverse) is not made.
    const std::size_t n = std::min(nodes.size(), bones.size());
    std::size_t root = 0;
    out.m_bones.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        out.m_bones[i].m_name = nodes[i].m_name;
        SetLocalTransform(out.m_bones[i], bones[i].m_matrix);
        if (bones[i].m_parentBoneId < 0)
            root = i; // the last bone without a parent is the root
    }
    // Links in bone order; a link that would close a loop is not made.
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t parent = bones[i].m_parentBoneId;
        if (parent >= 0 && static_cast<std::size_t>(parent) < n &&
            !IsAncestor(out.m_bones, static_cast<std::int32_t>(i), parent))
            out.m_bones[i].m_parent = parent;
    }
    // The root hangs under the scene's root, whatever parent it had.
    if (n > 0) {
        out.m_rootBone = static_cast<std::int32_t>(root);
        out.m_bones[root].m_parent = -1;
    }
}

} // namespace scene
