/*
 * Turns stored matrices into translation, scale and Euler angles in degrees. DecomposeMatrix lets
 * GLM split the matrix, then passes the quaternion through EulerRadians and DegreesOf; skew and
 * perspective are dropped, so a sheared matrix cannot be rebuilt from the parts.
 */
#include "tmc/matrix.h"

#include <cmath>
#include <cstring>

#include <glm/gtc/type_ptr.hpp>
#include <glm/gtx/matrix_decompose.hpp>

glm::mat4 MatrixFromValues(const std::array<float, 16>& values) { return glm::make_mat4(values.data()); }

bool IsIdentityBits(const glm::mat4& m)
{
    const glm::mat4 identity(1.0f);
    return std::memcmp(glm::value_ptr(m), glm::value_ptr(identity), sizeof(float) * 16) == 0;
}

// -0.0f == 0.0f is true, so the sign bit has to be tested separately.
static bool IsPositiveZero(float v) { return v == 0.0f && !std::signbit(v); }

glm::vec3 EulerRadians(const glm::quat& q)
{
    float roll = std::atan2(2.0f * (q.x * q.y + q.w * q.z), q.w * q.w + q.x * q.x - q.y * q.y - q.z * q.z);
    float sinYaw = -2.0f * (q.x * q.z - q.w * q.y);
    // Rounding can push the sine just past 1, where asin would return NaN.
    float yaw = std::asin(sinYaw < -1.0f ? -1.0f : (sinYaw > 1.0f ? 1.0f : sinYaw));
    float py = 2.0f * (q.y * q.z + q.w * q.x);
    float px = q.w * q.w - q.x * q.x - q.y * q.y + q.z * q.z;
    // When both arguments are zero, atan2 cannot tell the angle. A quarter turn about y, with w
    // and y equal and x and z zero, gives yaw 90 degrees and takes this branch to pitch 0.
    float pitch = (IsPositiveZero(px) && IsPositiveZero(py)) ? 2.0f * std::atan2(q.x, q.w) : std::atan2(py, px);
    return {pitch, yaw, roll};
}

float DegreesOf(float radians)
{
    float times180 = radians * 180.0f;
    return static_cast<float>(static_cast<double>(times180) / 3.141592653589793);
}

glm::vec3 DegreesOf(const glm::vec3& radians) { return {DegreesOf(radians.x), DegreesOf(radians.y), DegreesOf(radians.z)}; }

MatrixParts DecomposeMatrix(const glm::mat4& m)
{
    MatrixParts parts;
    glm::vec3 scale, translation, skew;
    glm::quat orientation;
    glm::vec4 perspective;
    // A matrix whose last value is zero or whose upper 3x3 part is singular has no
    // decomposition; it is taken as no transform at all.
    if (!glm::decompose(m, scale, orientation, translation, skew, perspective))
        return parts;
    parts.m_translation = translation;
    parts.m_scale = scale;
    parts.m_rotation = DegreesOf(EulerRadians(orientation));
    parts.m_decomposed = true;
    return parts;
}
