// Physics and collision sets: the "ACSCLS" section. It holds a set of physics objects with a
// table of their types and bones, a set of bone-bound attachments with a matching table, and
// two lists of bones. Every bone index is resolved to a name through the node layer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "tmc/physicsobj.h"
#include "tmc/sectionheader.h"

struct PhysicsInfo {
    std::int32_t m_type = 0; // for physics objects: 0, 1, 2 = mixer, 3 = hair
    std::int32_t m_boneId = 0;
    std::int32_t m_value = 0;
    std::string m_boneName;
};

struct PhysicsInfoTable : SectionHeader {
    std::vector<PhysicsInfo> m_infoArr;
};

struct PhysicsObjSet : SectionHeader {
    std::vector<PhysicsObj> m_physObjArr;
};

struct Attachment {
    Vec4 m_rotationRad {}; // Euler angles x, y, z in radians; the fourth value as stored
    Vec4 m_vector1 {};
    Vec4 m_vector2 {};
    std::int32_t m_boneId = 0;
    std::int32_t m_value = 0;
    glm::vec3 m_rotationDeg {0.0f};
    std::string m_boneName;
};

struct AttachSet : SectionHeader {
    std::vector<Attachment> m_attachArr;
};

struct BoneList : SectionHeader {
    std::vector<std::int32_t> m_boneIdArr;
    std::vector<std::string> m_boneNameArr;
};

struct AcsCls : SectionHeader {
    std::int32_t m_value0 = 0;
    std::int32_t m_value1 = 0;
    PhysicsObjSet m_physObjSet;        // part 0
    PhysicsInfoTable m_physObjInfo;    // part 0: one entry per physics object
    AttachSet m_attachSet;             // part 1
    PhysicsInfoTable m_attachInfo;     // part 1: one entry per attachment
    BoneList m_boneListA;              // part 2
    BoneList m_boneListB;              // part 3
};
