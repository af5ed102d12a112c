// The skeleton as glTF nodes: one per bone with its translation, rotation (a quaternion of the
// bone's degrees, X applied first) and scale, and the skin's inverse bind matrices from the
// bones' global matrices.
#include <cmath>

#include <glm/gtc/matrix_inverse.hpp>
#include <glm/gtc/quaternion.hpp>

#include "gltf/glbparts.h"

namespace gltf {

namespace {

double FiniteOr(double v, double otherwise) { return std::isfinite(v) ? v : otherwise; }

// R = Rz * Ry * Rx of the angles in degrees, as a unit quaternion.
glm::dquat RotationOf(const glm::dvec3& degrees)
{
    const double k = 3.141592653589793 / 180.0;
    const glm::dquat qx = glm::angleAxis(degrees.x * k, glm::dvec3(1, 0, 0));
    const glm::dquat qy = glm::angleAxis(degrees.y * k, glm::dvec3(0, 1, 0));
    const glm::dquat qz = glm::angleAxis(degrees.z * k, glm::dvec3(0, 0, 1));
    return glm::normalize(qz * qy * qx);
}

} // namespace

std::vector<scene::Bone> WrittenBones(const scene::Scene& scene)
{
    std::vector<scene::Bone> bones = scene.m_bones;
    const auto count = static_cast<std::int32_t>(bones.size());
    for (scene::Bone& b : bones) {
        if (b.m_parent < -1 || b.m_parent >= count)
            b.m_parent = -1;
        for (int c = 0; c < 3; ++c) {
            b.m_translation[c] = FiniteOr(b.m_translation[c], 0.0);
            b.m_rotation[c] = FiniteOr(b.m_rotation[c], 0.0);
            b.m_scale[c] = FiniteOr(b.m_scale[c], 1.0);
        }
    }
    // The first bone met of a circle of parents is cut from its parent, so that every bone's
    // parents end at one without a parent.
    for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t p = bones[static_cast<std::size_t>(i)].m_parent;
        for (std::int32_t steps = 0; p >= 0 && p != i && steps < count; ++steps)
            p = bones[static_cast<std::size_t>(p)].m_parent;
        if (p == i)
            bones[static_cast<std::size_t>(i)].m_parent = -1;
    }
    return bones;
}

std::int32_t AddBoneNodes(const std::vector<scene::Bone>& bones, std::size_t firstNode, Json& nodes,
                          std::vector<std::int32_t>& sceneNodes)
{
    std::vector<std::vector<std::int32_t>> children(bones.size());
    std::vector<std::int32_t> roots;
    for (std::size_t i = 0; i < bones.size(); ++i) {
        const auto node = static_cast<std::int32_t>(firstNode + i);
        if (bones[i].m_parent >= 0)
            children[static_cast<std::size_t>(bones[i].m_parent)].push_back(node);
        else
            roots.push_back(node);
    }
    for (std::size_t i = 0; i < bones.size(); ++i) {
        const scene::Bone& b = bones[i];
        const glm::dquat q = RotationOf(b.m_rotation);
        Json n;
        n["name"] = b.m_name;
        if (!children[i].empty())
            n["children"] = children[i];
        n["translation"] = Json::array({b.m_translation.x, b.m_translation.y, b.m_translation.z});
        n["rotation"] = Json::array({q.x, q.y, q.z, q.w});
        n["scale"] = Json::array({b.m_scale.x, b.m_scale.y, b.m_scale.z});
        nodes.push_back(std::move(n));
    }
    if (roots.empty())
        return -1;
    if (roots.size() == 1) {
        sceneNodes.push_back(roots[0]);
        return roots[0];
    }
    // The joints of a skin need a common root: several bones without a parent hang under one node
    // without a transform.
    const auto holder = static_cast<std::int32_t>(firstNode + bones.size());
    Json n;
    n["name"] = "skeleton";
    n["children"] = roots;
    nodes.push_back(std::move(n));
    sceneNodes.push_back(holder);
    return holder;
}

std::vector<float> InverseBindMatrices(const std::vector<scene::Bone>& bones)
{
    scene::Scene skeleton;
    skeleton.m_bones = bones;
    std::vector<float> out;
    out.reserve(bones.size() * 16);
    for (std::size_t i = 0; i < bones.size(); ++i) {
        const glm::dmat4 global = scene::GlobalMatrixOf(skeleton, static_cast<std::int32_t>(i));
        const double det = glm::determinant(global);
        glm::dmat4 inverse = glm::inverse(global);
        glm::mat4 m(1.0f);
        bool finite = det != 0.0 && std::isfinite(det);
        for (int c = 0; c < 4 && finite; ++c)
            for (int r = 0; r < 4; ++r) {
                m[c][r] = static_cast<float>(inverse[c][r]);
                finite = finite && std::isfinite(m[c][r]);
            }
        if (!finite)
            m = glm::mat4(1.0f);
        // glTF matrices are column-major, as glm's.
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r)
                out.push_back(m[c][r]);
    }
    return out;
}

} // namespace gltf
