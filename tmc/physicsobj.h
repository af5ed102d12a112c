// Physics objects of the ACSCLS section: hair-like systems of bone-bound points linked into
// trees, with springs between them (types 0, 1 and 3 = hair), and mixers, lists of bone-bound
// rotations (type 2). Nothing else in the tool consumes them; they are read and reported.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "tmc/sectionheader.h"

using Vec4 = std::array<float, 4>;

// One point of a hair-like object. Game types 5 and 6 store it in a short layout without
// m_vec3 and m_word1, which then stay zero.
struct PhysPoint {
    glm::mat4 m_matrix {0.0f};
    Vec4 m_vec0 {};
    Vec4 m_vec1 {};
    Vec4 m_vec2 {};
    Vec4 m_vec3 {};
    std::uint32_t m_word0 = 0;
    std::uint32_t m_word1 = 0;
    std::int32_t m_boneId = 0;
    std::int16_t m_short0 = 0;
    std::uint16_t m_parentIndex = 0; // a point that is its own parent is a root
    std::int16_t m_short2 = 0;
    std::string m_boneName;
    std::string m_parentBoneName; // empty for a root
    // 1 for a root, the parent's level + 1 below it; 0 when it cannot be known (a parent that
    // is not in the object, stored after its child or part of a loop).
    std::int32_t m_level = 0;
    glm::vec3 m_translation {0.0f};
    glm::vec3 m_scale {1.0f};
    glm::vec3 m_rotation {0.0f}; // degrees
};

// A spring between points A and B (C-D is a second pair).
struct PhysSpring {
    Vec4 m_vec0 {};
    Vec4 m_vec1 {};
    Vec4 m_vec2 {};
    Vec4 m_vec3 {};
    Vec4 m_vec4 {};
    std::uint16_t m_pointA = 0;
    std::uint16_t m_pointB = 0;
    std::uint16_t m_pointC = 0;
    std::uint16_t m_pointD = 0;
    std::int32_t m_word0 = 0;
    std::int32_t m_word1 = 0;
    Vec4 m_vec5 {}; // game types 5 and 6 only
    std::uint8_t m_marked = 0;
    std::uint8_t m_rootAttached = 0;
    std::uint8_t m_duplicate = 0; // another spring of the object joins the same points in the same order
    std::int32_t m_levelA = 0;
    std::int32_t m_levelB = 0;
    std::int32_t m_levelC = 0;
    std::int32_t m_levelD = 0;
    // Distance between the global bone matrices at the indices m_pointA and m_pointB; 0 when
    // either index has no matrix.
    float m_restLength = 0.0f;
};

struct MixerEntry {
    Vec4 m_rotation {}; // quaternion x, y, z, w
    Vec4 m_vector1 {};
    Vec4 m_vector2 {};
    std::int32_t m_boneId = 0;
    std::uint16_t m_word0 = 0;
    std::uint16_t m_word1 = 0;
    std::int32_t m_value0 = 0;
    std::int32_t m_value1 = 0;
    glm::vec3 m_rotationDeg {0.0f}; // pitch, yaw, roll
    std::string m_boneName;
};

struct MixerBlock : SectionHeader {
    std::vector<MixerEntry> m_entryArr;
};

using Triple = std::array<std::uint16_t, 3>;

struct PhysicsObj : SectionHeader {
    std::vector<float> m_paramArr;
    std::int32_t m_boneId = 0;
    std::uint16_t m_word0 = 0;
    std::uint16_t m_word1 = 0;
    std::int32_t m_value = 0;
    std::string m_boneName;

    SectionHeader m_pointBlock;
    std::vector<PhysPoint> m_pointArr;
    SectionHeader m_linkHeader;
    SectionHeader m_concreteHeader;
    std::vector<std::uint16_t> m_concreteArr;

    SectionHeader m_springBlock;
    std::vector<PhysSpring> m_springArr;
    // Springs grouped by "pointA_pointB"; the lists hold indices into m_springArr, so they stay
    // valid when the object is copied or moved.
    std::map<std::string, std::vector<std::size_t>> m_springMap;
    SectionHeader m_springLinkHeader;
    SectionHeader m_markHeader;
    std::vector<std::uint16_t> m_markArr;

    SectionHeader m_tripleHeader;
    std::vector<Triple> m_tripleArr;
    SectionHeader m_disColHeader;
    std::vector<std::int32_t> m_disColArr;
    SectionHeader m_enaColHeader;
    std::vector<std::int32_t> m_enaColArr;

    std::vector<MixerBlock> m_mixerArr; // mixers only
};

// Physics object types as the set's info table gives them.
enum PhysicsObjType : std::int32_t { kPhysicsMixer = 2, kPhysicsHair = 3 };
