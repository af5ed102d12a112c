// A command writes what it was asked to and nothing else: the executable runs under strace, which
// lists every file and folder it makes, writes, renames or removes (and every texture file it
// opens), and each must be one of the command's outputs. Skipped where strace is missing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "fixture/builder.h"
#include "fixture/sample.h"

using namespace fixture;

namespace {

// The paths a traced call writes to ("" when it only reads), relative to `dir` where they lie in it.
std::vector<std::string> WrittenPaths(const std::string& line, const std::string& dir)
{
    static const std::regex call(R"(^\d+\s+(\w+)\((.*)\)\s+=\s+(-?\d+)(.*)$)");
    static const std::regex quoted(R"re("((?:[^"\\]|\\.)*)")re");
    std::smatch m;
    if (!std::regex_match(line, m, call))
        return {};
    const std::string name = m[1];
    const std::string args = m[2];
    const std::string error = m[4];
    bool writes = false;
    if (name == "open" || name == "openat" || name == "creat")
        writes = name == "creat" || args.find("O_WRONLY") != std::string::npos ||
                 args.find("O_RDWR") != std::string::npos || args.find("O_CREAT") != std::string::npos;
    else if (name.rfind("mkdir", 0) == 0)
        writes = error.find("EEXIST") == std::string::npos;
    else
        writes = name.rfind("rename", 0) == 0 || name.rfind("unlink", 0) == 0 || name == "rmdir" ||
                 name.rfind("link", 0) == 0 || name.rfind("symlink", 0) == 0 || name == "truncate";
    if (!writes)
        return {};
    std::vector<std::string> paths;
    for (auto it = std::sregex_iterator(args.begin(), args.end(), quoted); it != std::sregex_iterator(); ++it) {
        std::string path = (*it)[1];
        if (path.rfind(dir, 0) == 0)
            path = path.substr(dir.size());
        paths.push_back(path);
    }
    return paths;
}

struct Traced {
    int exitCode = -1;
    std::vector<std::string> lines;
};

Traced RunTraced(const std::vector<std::string>& args)
{
    // LeakSanitizer cannot run under ptrace: a sanitizer build's traced run checks no leaks.
    std::string command = "strace -f -qq -E ASAN_OPTIONS=detect_leaks=0 -e trace=%file -o trace.txt " TMCKIT_EXE;
    for (const std::string& a : args)
        command += " '" + a + "'";
    command += " > output.txt";
    Traced traced;
    const int status = std::system(command.c_str());
    traced.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in("trace.txt");
    for (std::string line; std::getline(in, line);)
        traced.lines.push_back(line);
    return traced;
}

} // namespace

TEST(NoWrites, CommandsWriteTheirOutputsAndNothingInTheWorkingFolder)
{
    if (std::system("strace -V > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace is not installed";
    struct Case {
        std::vector<std::string> args;
        const char* allowed; // every written path, relative to the working folder
    } cases[] = {
        {{"tmc2glb", "sub/sample.tmc", "0"}, R"(sub/(sample\.tmc\.glb|dds/|dds/sample/|dds/sample/\d\d\.dds|_unpack/|_unpack/\w+\.dat))"},
        {{"tmc2fbx", "sub/sample.tmc", "0"}, R"(sub/(sample\.tmc\.fbx|dds/|dds/sample/|dds/sample/\d\d\.dds|_unpack/|_unpack/\w+\.dat))"},
        {{"tmcunpack", "sub/sample.tmc", "0"}, R"(sub/(dds/|dds/sample/|dds/sample/\d\d\.dds|_unpack/|_unpack/\w+\.dat))"},
        // A GLB alone: no texture folder, not even a scratch one.
        {{"convert", "--out", "out", "sub/sample.tmc"}, R"(out/(sample\.tmc\.glb)?)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const std::string dir = ScratchDir("nowrites");
        WriteSampleModel(dir + "sub/");
        const Traced traced = RunTraced(c.args);
        ASSERT_EQ(traced.exitCode, 0);
        ASSERT_FALSE(traced.lines.empty());
        const std::regex allowed(c.allowed);
        // A temporary file beside an output, renamed over it, counts as that output.
        const std::regex temporary(R"((\.tmckit-\d+-\d+)?\.tmp$)");
        int written = 0;
        for (const std::string& line : traced.lines) {
            for (const std::string& path : WrittenPaths(line, dir)) {
                if (path == "trace.txt" || path == "output.txt" || path.rfind("/dev/", 0) == 0)
                    continue;
                EXPECT_TRUE(std::regex_match(std::regex_replace(path, temporary, ""), allowed)) << line;
                ++written;
            }
            // The texture files are written, never read back.
            if (line.find("open") != std::string::npos && line.find("dds/sample/") != std::string::npos)
                EXPECT_FALSE(WrittenPaths(line, dir).empty()) << line;
        }
        EXPECT_GT(written, 0);
    }
}
