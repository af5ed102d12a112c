// The skeleton: node objects, hierarchy, global and bone-offset matrices. Every per-bone array
// is parallel: index i of m_nodeObjArr, m_boneArr and the matrix arrays is the same bone, and
// that index is the bone index used by palettes, parent and child links.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "tmc/sectionheader.h"

// One geometry object hanging on a node, with its bone palette.
struct NodeObjData {
    std::int32_t m_objGeoIndex = 0;
    std::uint32_t m_boneCount = 0;
    std::int32_t m_boneId2 = 0;
    std::int32_t m_objWord3 = 0;
    std::array<std::uint32_t, 4> m_objValues {}; // game types 0 and 1 only
    glm::mat4 m_matrix {0.0f};
    // Node indices into m_nodeObjArr; an index outside it in a damaged file is reported and
    // stored as -1.
    std::vector<std::int32_t> m_boneIdArr;
    std::vector<std::string> m_boneNameArr; // parallel to m_boneIdArr; empty for -1
};

// One node, one bone.
struct NodeObj : SectionHeader {
    std::int32_t m_nodeWord0 = 0;
    std::int32_t m_nodeWord1 = 0;
    std::int32_t m_boneId = -1; // -1 when the block is not a "NodeObj" block
    std::int32_t m_nodeWord3 = 0;
    std::array<std::uint32_t, 4> m_nodeValues {}; // game types 0 and 1 only
    std::string m_name;
    std::vector<NodeObjData> m_objDataArr;
};

struct NodeLayer : SectionHeader {
    std::vector<NodeObj> m_nodeObjArr;
    std::uint16_t m_extraWord0 = 0; // present only when the header's m_arrOffset1 is 64
    std::uint16_t m_extraWord1 = 0;
};

// One bone of the hierarchy.
struct BoneInfo {
    std::string m_name;
    glm::vec3 m_rotation {0.0f};    // Euler degrees (x, y, z) of m_matrix
    glm::vec3 m_translation {0.0f};
    glm::vec3 m_scale {1.0f};
    glm::mat4 m_matrix {0.0f};      // local transform, relative to the parent
    // -1 for none; an index outside the bones in a damaged file is reported and stored as -1.
    std::int32_t m_parentBoneId = -1;
    std::uint32_t m_childCount = 0;
    std::int32_t m_depth = 0;
    std::int32_t m_boneWord3 = 0;
    std::array<std::uint32_t, 4> m_boneValues {}; // game types 0 and 1 only
    std::vector<std::int32_t> m_childBoneIdArr;   // out-of-range indices stored as -1
    std::string m_parentName;
    std::vector<std::string> m_childNameArr;      // parallel to m_childBoneIdArr
};

struct HieLayer : SectionHeader {
    std::vector<BoneInfo> m_boneArr;
    std::array<std::int32_t, 8> m_unkArr {};
};

// GlblMtx (global matrices) or BnOfsMtx (bone offset matrices), one per bone.
struct MatrixData : SectionHeader {
    std::vector<glm::mat4> m_matrixArr;
    std::vector<std::string> m_nameArr;
};

// A record of the unnamed per-bone block: twenty words, not interpreted.
using BoneExtraRecord = std::array<std::uint32_t, 20>;
