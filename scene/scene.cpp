/*
 * Builds bone matrices afresh on each call from the scene's local transforms, the global one by
 * walking the parent links up to the root.
 */
#include "scene/scene.h"

#include <cmath>

namespace scene {

glm::dmat4 LocalMatrixOf(const Bone& bone)
{
    const double k = 3.141592653589793 / 180.0;
    const glm::dvec3& r = bone.m_rotation;
    const double cx = std::cos(r.x * k), sx = std::sin(r.x * k);
    const double cy = std::cos(r.y * k), sy = std::sin(r.y * k);
    const double cz = std::cos(r.z * k), sz = std::sin(r.z * k);
    glm::dmat4 rx(1.0), ry(1.0), rz(1.0);
    // glm indexes the column first: at 90 degrees column 1 becomes (0, 0, 1), so Y turns to Z.
    rx[1][1] = cx, rx[1][2] = sx, rx[2][1] = -sx, rx[2][2] = cx;
    ry[0][0] = cy, ry[0][2] = -sy, ry[2][0] = sy, ry[2][2] = cy;
    rz[0][0] = cz, rz[0][1] = sz, rz[1][0] = -sz, rz[1][1] = cz;
    glm::dmat4 m = rz * ry * rx; // X is applied first
    // Scaling the columns equals multiplying by S on the right, so scale acts before rotation.
    for (int c = 0; c < 3; ++c)
        m[c] *= bone.m_scale[c];
    m[3] = glm::dvec4(bone.m_translation, 1.0);
    return m;
}

glm::dmat4 GlobalMatrixOf(const Scene& scene, std::int32_t bone)
{
    const auto count = static_cast<std::int32_t>(scene.m_bones.size());
    // An index outside the skeleton, such as -1, gives the identity.
    if (bone < 0 || bone >= count)
        return glm::dmat4(1.0);
    glm::dmat4 m = LocalMatrixOf(scene.m_bones[static_cast<std::size_t>(bone)]);
    // The skeleton phase links no cycle; the walk is bounded all the same.
    std::int32_t p = scene.m_bones[static_cast<std::size_t>(bone)].m_parent;
    for (std::int32_t steps = 0; p >= 0 && p < count && steps < count; ++steps) {
        // Each ancestor goes on the left, giving root * ... * parent * own.
        m = LocalMatrixOf(scene.m_bones[static_cast<std::size_t>(p)]) * m;
        p = scene.m_bones[static_cast<std::size_t>(p)].m_parent;
    }
    return m;
}

} // namespace scene
