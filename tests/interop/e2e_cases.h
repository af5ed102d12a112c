// The end-to-end cases shared by the FBX and GLB tests: characters written by the fixture builder
// that cover every element type code of both type families, game types 0 to 6, both byte orders,
// buffers in the companion and in the TMC, strips and lists; the scene a converter should make of
// each, from the fixture's own description; and the runs of the tool and of the readers that dump
// what they read (Blender and three.js, one run for the whole batch each) for compare_scene.py.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fixture/builder.h"
#include "fixture/capture.h"
#include "fixture/character.h"
#include "interop_scene.h"

namespace e2e {

struct Case {
    std::string name;
    fixture::CharacterDesc character;
    bool flipV = false;
    bool relativeTexturePath = false;
    bool triangleList = false;
    bool exportSkeleton = true;
    std::string folder; // set when written
};

// The element type codes of a character's declaration (0: no such element).
struct Types {
    std::uint32_t position = 2;
    std::uint32_t normal = 3;
    std::uint16_t tangentUsage = fixture::kTangent;
    std::uint32_t tangent = 0;
    std::uint32_t uv0 = 0xA;
    std::uint32_t uv1 = 0; // the second set
    std::uint32_t weight = 13;
    std::uint32_t weightElements = 1;
    std::uint32_t palette = 5;
};

// A four-bone character of two objects: "body" (two box subsets, carried by bone 1) and "prop"
// (one subset, carried by no node), with every vertex weighted to two bones through the palette.
fixture::CharacterDesc Character(const Types& t, bool ff, int gameType, bool big, bool inCompanion);

// The decoding table, the relative-path and skipped-mesh case, the bundled sample and the
// mesh-only scenes.
std::vector<Case> DecodingCases();

// The scene the converter should make of the case (texture files named as written into the case's
// folder), in the FBX's terms: UVs as the FBX stores them (bottom-left origin).
interop::Expected ExpectedScene(const Case& c);

struct Converted {
    fixture::CommandResult result;
    std::string file; // the file written: <folder>m.tmc.<extension>
};

// Writes the case's model into root/<name>/ and runs `tmckit <command>` on it with the case's
// switches ("tmc2fbx" writes m.tmc.fbx, "tmc2glb" m.tmc.glb); changes the working directory.
Converted Convert(Case& c, const std::string& root, const std::string& command, const std::string& extension);

enum class Reader { kBlender, kThree };

// Has the reader read every case's m.tmc.<extension> (one run for the whole batch: Blender through
// blender_read.py, three.js through js/three_read.mjs), then compare_scene.py check each reading
// against ExpectedScene; one failure per case that differs. Skips when the reader is not installed.
void CheckReadings(Reader reader, const std::vector<Case>& cases, const std::string& root,
                   const std::string& extension);

} // namespace e2e
