// The interop scene: built through the FBX layer and described as what was built, so that what an
// importer reads back can be compared with it. Two meshes with normals, tangents and two named UV
// sets; two Phong materials with textures on the diffuse, normal-map, specular and ambient channels;
// a four-bone chain with rotations and non-uniform scale; one skin per mesh.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include "fbx/fbxscene.h"

namespace interop {

struct ExpectedMesh {
    std::string m_name;
    std::vector<std::array<double, 3>> m_points;
    std::vector<std::array<int, 3>> m_triangles;
    std::vector<std::array<double, 3>> m_normals;             // per control point
    std::vector<std::array<double, 4>> m_tangents;            // per control point
    std::map<std::string, std::vector<std::array<double, 2>>> m_uvSets; // per control point, by set name
    std::string m_material;
    std::map<std::string, std::map<int, double>> m_weights; // bone -> control point -> weight
};

struct ExpectedBone {
    std::string m_name;
    std::string m_parent; // empty for the chain's root
    std::array<double, 16> m_bind; // global matrix at bind time, column-major
};

struct ExpectedMaterial {
    std::string m_name;
    std::array<double, 3> m_emissive, m_ambient, m_diffuse, m_specular;
    double m_transparency = 0, m_shininess = 0;
    std::map<std::string, std::string> m_textures; // file channel ("DiffuseColor", ...) -> file name
};

struct Expected {
    std::vector<ExpectedMesh> m_meshes;
    std::vector<ExpectedBone> m_bones;
    std::vector<ExpectedMaterial> m_materials;
};

// Builds the scene into `scene` and returns what was built.
Expected BuildInteropScene(FbxScene* scene);

// The description as JSON (the format tests/interop/compare_scene.py reads).
std::string ExpectedJson(const Expected& expected);

} // namespace interop
