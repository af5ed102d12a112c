// The bundled sample looks like a game's model: it stands upright with Y up (FBX and glTF readers
// take Y as up, and the converters write the model's coordinates as they are), keeps its textures
// in slot 1 and its LHeader in slot 7, and no texture is both a diffuse texture and a normal map.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include <glm/vec3.hpp>

#include "base/diagnostics.h"
#include "fixture/builder.h"
#include "fixture/capture.h"
#include "fixture/sample.h"
#include "scene/conversion.h"
#include "tmc/tmcreader.h"

using namespace fixture;

TEST(Sample, StandsUprightWithItsSectionsWhereTheGamesKeepThem)
{
    const std::string dir = ScratchDir("sample");
    WriteSampleModel(dir);

    TmcModel model;
    Diagnostics diagnostics;
    ASSERT_TRUE(ReadTmc(dir + "sample.tmc", TmcReadOptions {}, diagnostics, model));
    std::map<int, std::string> slots;
    for (const SectionHeader& s : model.m_sectionArr)
        slots[s.m_tableIndex] = s.Name();
    EXPECT_EQ(slots[1], "TTDM");
    EXPECT_EQ(slots[7], "LHeader");

    // Texture ids by what they are used as: 0 diffuse, 1 normal map.
    std::map<std::uint32_t, std::set<std::int32_t>> uses;
    for (const ObjGeo& object : model.m_mdlGeoArr)
        for (const Subset& subset : object.m_subsetArr)
            for (const TexRef& ref : subset.m_texRefArr)
                uses[ref.m_texType].insert(ref.m_texId);
    ASSERT_FALSE(uses[0].empty());
    ASSERT_FALSE(uses[1].empty());
    for (std::int32_t id : uses[1])
        EXPECT_EQ(uses[0].count(id), 0u) << "texture " << id << " is a diffuse texture and a normal map";
    model.Clear();

    // The meshes as the converters write them: taller along Y than deep along Z, the head above
    // the chest, all of it above the ground.
    scene::ConvertSettings settings;
    scene::ModelScene converted;
    Diagnostics messages;
    const bool ok = scene::ConvertModel(dir + "sample.tmc", settings, converted, messages);
    const std::string output = fixture::TextOf(messages);
    ASSERT_TRUE(ok) << output;
    glm::vec3 low(1e9f), high(-1e9f);
    std::map<std::string, float> middleY;
    for (const scene::Mesh& mesh : converted.m_scene.m_meshes) {
        scene::MeshValues values;
        mesh.m_make(values);
        float sum = 0;
        for (const glm::vec3& p : values.m_positions) {
            low = glm::min(low, p);
            high = glm::max(high, p);
            sum += p.y;
        }
        middleY[mesh.m_name] = sum / static_cast<float>(values.m_positions.size());
    }
    const glm::vec3 extent = high - low;
    EXPECT_GT(extent.y, 2 * extent.z) << "low " << low.y << " high " << high.y;
    EXPECT_GT(low.y, 0.0f);
    EXPECT_GT(middleY["body_00_01"], middleY["body_00_00"]); // the head over the chest
}

TEST(Sample, StandsUprightInBlender)
{
    // Blender's importers turn the files' Y up into its Z up: the sample is tall along Z there, and
    // above the ground, from the GLB and the FBX alike.
    if (std::system("command -v blender > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "blender is not installed";
    const std::string dir = ScratchDir("sample-blender");
    WriteSampleModel(dir);
    for (const char* command : {"tmc2glb", "tmc2fbx"})
        ASSERT_EQ(RunExe({command, dir + "sample.tmc", "0"}).exitCode, 0) << command;
    const std::string script = (std::filesystem::path(__FILE__).parent_path() / "sample_blender.py").string();
    const std::string command = "blender -b --factory-startup --python '" + script + "' -- '" + dir + "sample.tmc.glb' '" +
                                dir + "sample.tmc.fbx' > '" + dir + "blender.log' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const Bytes log = ReadFile(dir + "blender.log");
    const std::string text(log.begin(), log.end());
    int files = 0;
    for (std::size_t at = text.find("EXTENT "); at != std::string::npos; at = text.find("EXTENT ", at + 1)) {
        char path[512] = {};
        double dx = 0, dy = 0, dz = 0, lowZ = 0;
        ASSERT_EQ(std::sscanf(text.c_str() + at, "EXTENT %511s %lf %lf %lf %lf", path, &dx, &dy, &dz, &lowZ), 5);
        SCOPED_TRACE(path);
        EXPECT_GT(dz, 2 * dy); // (the arms span it wider than tall along X)
        EXPECT_GT(lowZ, 0.0);
        ++files;
    }
    EXPECT_EQ(files, 2) << text.substr(text.size() > 3000 ? text.size() - 3000 : 0);
}
