// 4x4 matrices as the TMC stores them (16 float32 values, column by column, translation in
// values 12..14) and their decomposition into translation, rotation in degrees and scale.
// Shared by the skeleton reader, the physics sets and the FBX export, so every part turns a
// matrix into the same numbers.
#pragma once

#include <array>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

// The 16 stored values as a column-major matrix.
glm::mat4 MatrixFromValues(const std::array<float, 16>& values);

// Identity bit for bit: a -0.0 element counts as different, as the game tools see it.
bool IsIdentityBits(const glm::mat4& m);

struct MatrixParts {
    glm::vec3 m_translation {0.0f};
    glm::vec3 m_rotation {0.0f}; // Euler angles in degrees: (pitch about x, yaw about y, roll about z)
    glm::vec3 m_scale {1.0f};
    bool m_decomposed = false;   // false: the matrix could not be decomposed and the parts are T 0, R 0, S 1
};

// GLM's decompose, then the Euler angles of its quaternion in degrees.
MatrixParts DecomposeMatrix(const glm::mat4& m);

// Euler angles (pitch, yaw, roll) in radians of a quaternion, GLM's formulas with its guard for
// the pitch singularity taken at exactly +0.0.
glm::vec3 EulerRadians(const glm::quat& q);

// Radians to degrees as the tools compute it: the product by 180 in single precision, the
// division by pi in double, the result rounded to single.
float DegreesOf(float radians);
glm::vec3 DegreesOf(const glm::vec3& radians);
