// glb2tmc takes what it matches from the scene tmc2glb builds: each subset that has a mesh there is
// named, placed, read and skinned as that mesh records (its name, node matrix, declaration
// elements and their places, texture coordinate sets, palette record), so the two cannot drift.
// Nothing is changed: the test looks at what the import reads, on the sample and on characters of
// both type families with and without a skeleton.
#include <gtest/gtest.h>

#include "base/diagnostics.h"
#include "edit/meshimportparts.h"
#include "fixture/glbedit.h"
#include "gltf/glbparts.h"

using namespace fixture;

namespace {

struct SceneCase {
    std::string name;
    CharacterDesc character;
};

class Glb2TmcScene : public testing::TestWithParam<SceneCase> {};

TEST_P(Glb2TmcScene, NamesAndLayoutsComeFromTheScene)
{
    const SceneCase& c = GetParam();
    const std::string dir = ScratchDir("glb2tmc-scene");
    WriteCharacter(c.character, dir + "m.tmc");
    GltfImportSettings settings;
    settings.m_gameType = c.character.gameType;
    meshimport::Original o;
    Diagnostics diagnostics;
    ASSERT_TRUE(meshimport::ReadOriginal(dir + "m.tmc", settings, o, diagnostics));
    std::size_t meshes = 0;
    for (const meshimport::SubsetInfo& info : o.m_subsets) {
        if (info.m_sceneMesh < 0)
            continue;
        ++meshes;
        const scene::Mesh& mesh = o.m_scene.m_meshes[static_cast<std::size_t>(info.m_sceneMesh)];
        SCOPED_TRACE(mesh.m_name);
        EXPECT_EQ(info.m_name, mesh.m_name);
        EXPECT_EQ(o.m_subsetByName.at(mesh.m_name), static_cast<std::size_t>(&info - o.m_subsets.data()));
        EXPECT_EQ(info.m_matrix, mesh.m_matrix);
        EXPECT_EQ(info.m_geometry, mesh.m_geometry);
        EXPECT_EQ(info.m_subset, mesh.m_subset);
        const auto& elements = info.m_decl->m_elementArr;
        auto indexOf = [&](const VertexElement* e) { return e ? static_cast<std::int32_t>(e - elements.data()) : -1; };
        EXPECT_EQ(indexOf(info.m_elements.m_position), mesh.m_position.m_index);
        EXPECT_EQ(indexOf(info.m_elements.m_normal), mesh.m_normal.m_index);
        EXPECT_EQ(indexOf(info.m_elements.m_tangent), mesh.m_tangent.m_index);
        EXPECT_EQ(indexOf(info.m_elements.m_uv0), mesh.m_uv0.m_index);
        EXPECT_EQ(indexOf(info.m_elements.m_uv1), mesh.m_uv1.m_index);
        if (mesh.m_normal.m_index >= 0)
            EXPECT_EQ(info.m_elements.m_normalAt, mesh.m_normal.m_offset);
        if (mesh.m_uv0.m_index >= 0)
            EXPECT_EQ(info.m_elements.m_uv0At, mesh.m_uv0.m_offset);
        // The texture coordinate sets it maps TEXCOORD_n to are those the writer writes from data.
        const gltf::MeshLayout layout = gltf::DataLayoutOf(o.m_scene, static_cast<std::size_t>(info.m_sceneMesh));
        EXPECT_EQ(info.m_elements.m_uvSets, layout.m_fromData);
        if (info.m_sceneSkin >= 0) {
            const scene::Skin& skin = o.m_scene.m_skins[static_cast<std::size_t>(info.m_sceneSkin)];
            EXPECT_EQ(skin.m_mesh, static_cast<std::uint32_t>(info.m_sceneMesh));
            EXPECT_EQ(info.m_paletteNode, skin.m_paletteNode);
            EXPECT_EQ(info.m_paletteRecord, skin.m_paletteRecord);
            EXPECT_GE(skin.m_paletteNode, 0);
        }
    }
    EXPECT_GT(meshes, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Models, Glb2TmcScene,
    testing::Values(SceneCase {"sample", SampleCharacter()},
                    SceneCase {"halves_gt0_be", ImportCharacter({3, 11, kTangent2, 0x20B, 0x80F, 0x80F, 11, 2, 0x10A}, false, 0,
                                                               true, true, false)},
                    SceneCase {"ff_packed_gt6", ImportCharacter({0x2A23B9, 0x2A2190, kTangent, 0x1A2187, 0x1A2360, 0,
                                                                0x1A2086, 1, 0x1A2286},
                                                               true, 6, false, true, true)},
                    SceneCase {"static_gt3", ImportCharacter({}, false, 3, true, false, true, false)}),
    [](const testing::TestParamInfo<SceneCase>& info) { return info.param.name; });

} // namespace
