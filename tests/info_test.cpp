/*
 * Writes a small model to disk, runs the `info` command on it as a user would, and checks exit
 * code and output against the description the model was built from. SmallModel supplies that
 * description to both tests, so a value changed there must be changed in their expectations too.
 * The first test walks through the JSON report and checks that the directory gains no files; the
 * second looks for lines of the plain text report and covers a missing file and one that isn't a
 * TMC.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "fixture/capture.h"
#include "fixture/model.h"

using namespace fixture;
using Json = nlohmann::json;

namespace {

// Values that could be confused differ on purpose of the checks: the object is number 0 in the
// list but has index 7, and its subset uses material 1 of two.
ModelDesc SmallModel()
{
    ModelDesc d;
    d.gameType = 3;
    d.bigEndian = true;
    ObjectDesc o;
    o.name = "body";
    o.index = 7;
    DeclDesc decl;
    decl.stride = 20;
    // Each element is offset, type, usage: the second lies at byte 12 with type 7, and its usage 5
    // is reported as "texCoord".
    decl.elements = {{0, 2, 0}, {12, 7, 5}};
    o.decls = {decl};
    SubsetDesc s;
    s.materialIndex = 1;
    s.texRefs = {{0, 0, 2}, {0, 9, 3}}; // slot type 9 makes the reader print a message
    s.indexCount = 3;
    s.vertexCount = 3;
    o.subsets = {s};
    d.objects = {o};
    // Three vertices of stride 20 make 60 bytes, the count the JSON test expects as loaded for the
    // vertex block.
    d.vertexBuffers = {Bytes(60)};
    d.indexBuffers = {IndexBuffer({0, 1, 2}, true)};
    d.materials = {MtrColDesc {}, MtrColDesc {}};
    SkeletonDesc sk;
    sk.nodes = {{"root", 0, {{0, {}, {0, 1}}}}, {"arm", 1, {}}};
    // One parent for each node: -1 makes "root" the top, and 0 puts "arm" below it.
    LinkBones(sk, {-1, 0});
    d.skeleton = sk;
    return d;
}

} // namespace

TEST(InfoCommand, JsonDescribesTheModel)
{
    std::string dir = ScratchDir("info", false);
    std::string path = dir + "m.tmc";
    ModelFiles files = WriteModel(SmallModel(), path);
    // Counted after the model is written and before the command runs, so that the count at the end
    // of the test differs if `info` leaves a file behind.
    auto before = std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator());

    CommandResult r = RunExe({"info", path, "3", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // Not const, so [] on a missing key yields null and the comparison fails with a message. On
    // the const references taken further down, a missing key is an error in the caller, not a
    // null.
    Json info = Json::parse(r.output);
    EXPECT_EQ(info["ok"], true);
    EXPECT_EQ(info["bigEndian"], true);
    EXPECT_EQ(info["gameType"], 3);
    ASSERT_EQ(info["sections"].size(), files.tmc.positions.size());
    EXPECT_EQ(info["sections"][0]["name"], "MdlGeo");
    EXPECT_EQ(info["sections"][0]["slot"], 0);
    EXPECT_EQ(info["sections"][0]["position"], files.tmc.positions.at(kSlotMdlGeo));
    EXPECT_EQ(info["companion"]["found"], true);
    EXPECT_EQ(info["companion"]["blocks"][1]["kind"], "vertex");
    EXPECT_EQ(info["companion"]["blocks"][1]["loaded"], 60);

    const Json& object = info["geometry"][0];
    EXPECT_EQ(object["name"], "body");
    EXPECT_EQ(object["objectIndex"], 7);
    EXPECT_EQ(object["declarations"][0]["elements"][1]["usageName"], "texCoord");
    EXPECT_EQ(object["declarations"][0]["elements"][1]["offset"], 12);
    EXPECT_EQ(object["declarations"][0]["elements"][1]["type"], 7);
    const Json& subset = object["subsets"][0];
    EXPECT_EQ(subset["vertexCount"], 3);
    EXPECT_EQ(subset["material"], 1);
    EXPECT_EQ(subset["textures"][1]["id"], 3);

    ASSERT_EQ(info["bones"].size(), 2u);
    EXPECT_EQ(info["bones"][1]["name"], "arm");
    EXPECT_EQ(info["bones"][1]["parent"], 0);
    EXPECT_EQ(info["materialColourCount"], 2);
    EXPECT_TRUE(info["textures"].empty());
    const Json& messages = info["messages"];
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Unknown texType = 9, texId = 3, m.tmc"), messages.end());
    EXPECT_NE(std::find(messages.begin(), messages.end(), "m.tmc bone count: 2"), messages.end());
    // The same lines as records: one per line, in order, each with its severity and kind.
    const Json& diagnostics = info["diagnostics"];
    // Fatal, because the loop below uses one index for both arrays.
    ASSERT_EQ(diagnostics.size(), messages.size());
    for (std::size_t i = 0; i < messages.size(); ++i)
        EXPECT_EQ(diagnostics[i]["text"], messages[i]);
    EXPECT_EQ(diagnostics[0]["code"], "reading");
    EXPECT_EQ(diagnostics[0]["severity"], "info");
    const auto texType = std::find_if(diagnostics.begin(), diagnostics.end(),
                                      [](const Json& d) { return d["code"] == "unknown-texture-type"; });
    // Must stop the test when nothing was found, as the iterator is dereferenced next.
    ASSERT_NE(texType, diagnostics.end());
    EXPECT_EQ((*texType)["severity"], "warning");
    EXPECT_EQ((*texType)["text"], "Unknown texType = 9, texId = 3, m.tmc");

    // Nothing was written beside the model.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), before);
}

TEST(InfoCommand, TextAndFailures)
{
    std::string dir = ScratchDir("info", false);
    WriteModel(SmallModel(), dir + "m.tmc");
    CommandResult text = RunTool({"info", dir + "m.tmc", "3"});
    EXPECT_EQ(text.exitCode, 0);
    for (const char* part : {"sections: ", "  object 0 \"body\" (index 7): 1 declarations, 1 subsets",
                             "texCoord", "bone 1 \"arm\" parent 0", "material colours: 2", "messages: ",
                             "  Unknown texType = 9, texId = 3, m.tmc"})
        EXPECT_NE(text.output.find(part), std::string::npos) << part << "\n" << text.output;

    // With --json a failure still prints a JSON object, with "ok" false, so a script can parse the
    // output whatever the exit code.
    CommandResult missing = RunTool({"info", dir + "none.tmc", "0", "--json"});
    EXPECT_EQ(missing.exitCode, 1);
    Json failed = Json::parse(missing.output);
    EXPECT_EQ(failed["ok"], false);

    // 64 bytes are there to read but none form a TMC header, so this reaches the format check
    // rather than the missing-file path.
    WriteFile(dir + "bad.tmc", Bytes(64, 'x'));
    CommandResult notTmc = RunTool({"info", dir + "bad.tmc", "0"});
    EXPECT_EQ(notTmc.exitCode, 1);
    EXPECT_NE(notTmc.output.find("  Not a TMC file."), std::string::npos) << notTmc.output;
    EXPECT_NE(notTmc.output.find("Failed!!"), std::string::npos);
}
