/*
 * Checks the splitting of a matrix into translation, rotation in degrees and scale, and the small
 * helpers around it. Results that pass through trigonometry are compared within a tolerance.
 * Zeros, the rounding order and the identity test are compared exactly, because a tolerance would
 * hide the very difference they are about.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "tmc/matrix.h"

namespace {

// The tolerance is absolute and applies to each component, whether it holds degrees or lengths.
void ExpectNear(const glm::vec3& got, const glm::vec3& want, float tolerance = 1e-4f)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(got[i], want[i], tolerance) << "component " << i;
}

} // namespace

TEST(MatrixDecomposition, KnownMatrices)
{
    // Quarter turns written with exact zeros and ones, column by column.
    const glm::mat4 turnX(1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1);
    // The first column sends the x axis to -z, which is a positive quarter turn about y.
    const glm::mat4 turnY(0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1);
    const glm::mat4 turnZ(0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    // The matrices are products of translation, rotation and scale in that order, so the scale
    // acts first. The transpose of a pure rotation is its inverse, hence -90 for the transposed
    // turn about z.
    struct Case {
        const char* name;
        glm::mat4 matrix;
        glm::vec3 translation, rotation, scale;
        // Used for the rotation only; translation and scale keep the default of ExpectNear.
        float tolerance = 1e-4f;
    } cases[] = {
        {"identity", glm::mat4(1.0f), glm::vec3(0), glm::vec3(0), glm::vec3(1)},
        {"90 about x", turnX, glm::vec3(0), {90, 0, 0}, glm::vec3(1)},
        // asin is steep near 1: in single precision a quarter turn about y reads 89.98 degrees.
        {"90 about y", turnY, glm::vec3(0), {0, 90, 0}, glm::vec3(1), 0.03f},
        {"90 about z", turnZ, glm::vec3(0), {0, 0, 90}, glm::vec3(1)},
        {"-90 about z", glm::transpose(turnZ), glm::vec3(0), {0, 0, -90}, glm::vec3(1)},
        {"mixed", glm::translate(glm::mat4(1.0f), glm::vec3(1, -2, 3)) *
                      glm::mat4_cast(glm::quat(glm::radians(glm::vec3(30, 20, 10)))) *
                      glm::scale(glm::mat4(1.0f), glm::vec3(2, 3, 0.5f)),
         {1, -2, 3}, {30, 20, 10}, {2, 3, 0.5f}},
        // A mirror: the columns form a left-handed frame, so all three scales are negated and
        // the rest is a half turn about x.
        {"negative determinant", glm::scale(glm::mat4(1.0f), glm::vec3(-1, 1, 1)), glm::vec3(0), {180, 0, 0},
         glm::vec3(-1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MatrixParts parts = DecomposeMatrix(c.matrix);
        EXPECT_TRUE(parts.m_decomposed);
        ExpectNear(parts.m_translation, c.translation);
        ExpectNear(parts.m_rotation, c.rotation, c.tolerance);
        ExpectNear(parts.m_scale, c.scale);
    }
}

// No tolerance here: an identity must not pick up tiny angles. A negative zero would still pass,
// since it compares equal to zero.
TEST(MatrixDecomposition, IdentityGivesExactZeros)
{
    MatrixParts parts = DecomposeMatrix(glm::mat4(1.0f));
    EXPECT_EQ(parts.m_rotation, glm::vec3(0));
    EXPECT_EQ(parts.m_scale, glm::vec3(1));
}

// The first two matrices carry the translation (5, 6, 7), so the zero expected below shows that a
// failed split hands out no partial result. One has a zero in the last corner, the other a zero
// scale along y and so no inverse.
TEST(MatrixDecomposition, NonDecomposableIsNoTransform)
{
    glm::mat4 lastZero = glm::translate(glm::mat4(1.0f), glm::vec3(5, 6, 7));
    lastZero[3][3] = 0.0f;
    glm::mat4 singular = glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(5, 6, 7)), glm::vec3(1, 0, 1));
    for (const glm::mat4& m : {lastZero, singular, glm::mat4(0.0f)}) {
        MatrixParts parts = DecomposeMatrix(m);
        EXPECT_FALSE(parts.m_decomposed);
        EXPECT_EQ(parts.m_translation, glm::vec3(0));
        EXPECT_EQ(parts.m_rotation, glm::vec3(0));
        EXPECT_EQ(parts.m_scale, glm::vec3(1));
    }
}

TEST(MatrixDecomposition, PitchSingularityAtExactZero)
{
    // A quarter turn about y makes both pitch arguments exactly +0.0: pitch is 2 atan2(x, w).
    const float h = std::sqrt(0.5f);
    glm::quat quarterY(h, 0.0f, h, 0.0f); // w, x, y, z
    EXPECT_EQ(EulerRadians(quarterY).x, 0.0f);
    // The wide tolerance allows for asin near 1, where a rounding error in its argument grows.
    EXPECT_NEAR(EulerRadians(quarterY).y, static_cast<float>(M_PI / 2), 1e-3f);
    // The sign of the zero matters: atan2 of -0 and -1 would give minus pi.
    glm::quat halfX(0.0f, 1.0f, 0.0f, 0.0f); // atan2(+0, -1)
    EXPECT_FLOAT_EQ(EulerRadians(halfX).x, static_cast<float>(M_PI));
}

TEST(MatrixDecomposition, DegreesRoundLikeTheTools)
{
    EXPECT_EQ(DegreesOf(0.0f), 0.0f);
    const float r = 1.2345678f;
    // The product is rounded in single precision, then divided in double and rounded once more.
    // Another order can change the last bit, and this comparison is exact.
    EXPECT_EQ(DegreesOf(r), static_cast<float>(static_cast<double>(r * 180.0f) / 3.141592653589793));
    EXPECT_FLOAT_EQ(DegreesOf(static_cast<float>(M_PI / 2)), 90.0f);
}

TEST(MatrixDecomposition, IdentityIsBitForBit)
{
    EXPECT_TRUE(IsIdentityBits(glm::mat4(1.0f)));
    glm::mat4 negativeZero(1.0f);
    // Compares equal to 0.0f as a number, so only a test on the bits can tell this matrix from the
    // identity.
    negativeZero[1][0] = -0.0f;
    EXPECT_FALSE(IsIdentityBits(negativeZero));
    // Values 12 to 15 form the fourth column, which holds the translation.
    std::array<float, 16> values {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 7, 8, 9, 1};
    EXPECT_EQ(MatrixFromValues(values)[3], glm::vec4(7, 8, 9, 1));
}
