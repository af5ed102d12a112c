// A command that only reads its model (convert: each model's job) opens the TMC once and its companion
// once: the input check, the game type (given or auto), the read, the scene build, the texture and section
// files and glb2tmc's rebuild all use that one view. The executable runs under strace, which
// lists every file it opens. Skipped where strace is missing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "fixture/builder.h"
#include "fixture/character.h"
#include "fixture/sample.h"

using namespace fixture;

namespace {

struct Opens {
    int exitCode = -1;
    int tmc = 0;       // successful opens of the TMC
    int companion = 0; // ... of the companion
};

// Runs the command in the working folder under strace and counts the opens of the two files.
Opens RunCounted(const std::vector<std::string>& args, const std::string& tmc, const std::string& companion)
{
    // LeakSanitizer cannot run under ptrace: a sanitizer build's traced run checks no leaks.
    std::string command = "strace -f -qq -E ASAN_OPTIONS=detect_leaks=0 -e trace=open,openat -o trace.txt " TMCKIT_EXE;
    for (const std::string& a : args)
        command += " '" + a + "'";
    command += " > output.txt";
    Opens opens;
    const int status = std::system(command.c_str());
    opens.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in("trace.txt");
    for (std::string line; std::getline(in, line);) {
        if (line.find("= -1") != std::string::npos)
            continue; // a name that was looked for and not there
        opens.tmc += line.find("\"" + tmc + "\"") != std::string::npos;
        opens.companion += line.find("\"" + companion + "\"") != std::string::npos;
    }
    return opens;
}

} // namespace

TEST(Opens, ReadingCommandsOpenTheModelAndItsCompanionOnce)
{
    if (std::system("strace -V > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace is not installed";
    CharacterDesc ttgl = SampleCharacter(); // game type 5: the companion is a .ttgl holding the textures too
    ttgl.gameType = 5;
    ttgl.texturesInCompanion = true;
    struct Model {
        const char* name;
        const char* type;
        const char* companion;
    } models[] = {{"sample.tmc", "0", "sample.tmcl"}, {"ttgl.tmc", "5", "ttgl.ttgl"}};
    for (const Model& m : models) {
        SCOPED_TRACE(m.name);
        ScratchDir("opens");
        if (std::string(m.name) == "sample.tmc")
            WriteSampleModel("./");
        else
            WriteCharacter(ttgl, m.name);
        const std::string glb = std::string(m.name) + ".glb";
        struct Command {
            std::vector<std::string> args;
            int tmcOpens;
        } commands[] = {
            {{"tmc2glb", m.name, m.type}, 1},
            {{"tmc2fbx", m.name, m.type}, 1},
            {{"tmcunpack", m.name, m.type}, 1},
            {{"glb2tmc", glb, m.name, m.type, "out.tmc"}, 1},
            {{"tmc2glb", m.name, "auto"}, 1},
            {{"info", m.name, "auto", "--json"}, 1},
            // The plan looks at the file's first bytes before the model's job opens it.
            {{"convert", "--game", m.type, "--format", "fbx,glb", "--unpack", "--out", "converted", m.name}, 2},
        };
        for (const Command& c : commands) {
            SCOPED_TRACE(c.args[0] + " " + c.args[c.args[0] == "glb2tmc" ? 3 : 2]);
            const Opens opens = RunCounted(c.args, m.name, m.companion);
            ASSERT_EQ(opens.exitCode, 0);
            EXPECT_EQ(opens.tmc, c.tmcOpens);
            EXPECT_EQ(opens.companion, 1);
        }
    }
}
