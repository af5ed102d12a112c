#include "app/commands.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "app/paths.h"
#include "fbx/gmd2fbx.h"
#include "tmc/gmdparser.h"
#include "tools/databin.h"
#include "tools/ddsimport.h"
#include "tools/repack.h"
#include "tools/unpack.h"

std::uint32_t ParseUnsigned(const std::string& text)
{
    errno = 0;
    unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
    const char* p = text.c_str();
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = *p == '-';
    if (errno == ERANGE)
        return std::numeric_limits<std::uint32_t>::max();
    // strtoull has already negated a leading '-'; recover the magnitude to test the range.
    unsigned long long magnitude = negative ? (0 - v) : v;
    if (magnitude > std::numeric_limits<std::uint32_t>::max())
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(negative ? 0u - static_cast<std::uint32_t>(magnitude) : magnitude);
}

std::int32_t ParseSigned(const std::string& text)
{
    long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (v > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (v < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

bool SwitchOn(const std::vector<std::string>& args, std::size_t index)
{
    return index >= args.size() || args[index] != "0";
}

const char* UsageText()
{
    return "usage: tmckit <command> <arguments>\n"
           "\n"
           "commands (matched in any letter case):\n"
           "  tmc2fbx <tmc> <gameType> [exportSkeleton flipV relativeTexturePath triangleList]\n"
           "                        convert a model to <tmc>.fbx; switches are on unless given as 0\n"
           "  tmcunpack <tmc> <gameType>\n"
           "                        write the model's sections into _unpack/ beside it, textures into dds/\n"
           "  tmcrepack [unused [lastSlot]]\n"
           "                        rebuild _repack.tmc from ./_unpack/ (slots 0 to lastSlot, default all)\n"
           "  ngpcImportDDS <ddsFolder> <tmc> <unpackFolder> <gameType>\n"
           "                        replace the model's textures with the folder's DDS files, then repack\n"
           "  ngpcUnpack <databin>  extract the archive's models and their data files into _outData/\n"
           "  ngpcImport <file> <databin> <entry>\n"
           "                        compress a file into an entry of the archive, in place\n"
           "  info <tmc> <gameType> [--json]\n"
           "                        print what the reader finds in a model; writes nothing\n"
           "\n"
           "gameType is 0 to 6. Exit status: 0 success, 1 failure, 2 usage error.\n";
}

static int Outcome(bool ok)
{
    Print(ok ? "\nSuccess!!\n\n" : "\nFailed!!\n\n");
    return ok ? kExitSuccess : kExitFailure;
}

static int RunNgpcUnpack(const std::vector<std::string>& args)
{
    DatabinArchive archive;
    return archive.Open(args[1], true) ? kExitSuccess : kExitFailure;
}

static int RunNgpcImport(const std::vector<std::string>& args)
{
    DatabinArchive archive;
    return archive.Import(args[1], args[2], ParseUnsigned(args[3])) ? kExitSuccess : kExitFailure;
}

static int RunNgpcImportDds(const std::vector<std::string>& args)
{
    GmdModel model;
    model.m_gameType = static_cast<std::int32_t>(ParseUnsigned(args[4]));
    model.m_exportTextures = false;
    bool ok = model.ParseTmcFile(args[2]) && ImportDds(args[1], model, args[3]) && RepackTmc("_repack.tmc", -1);
    model.Clear();
    return Outcome(ok);
}

static int RunTmc2Fbx(const std::vector<std::string>& args)
{
    bool exportSkeleton = SwitchOn(args, 3);
    bool flipV = SwitchOn(args, 4);
    bool relativeTexturePath = SwitchOn(args, 5);
    bool triangleList = SwitchOn(args, 6);
    std::string fbxPath = AnsiToUtf8(args[1]) + ".fbx";

    Gmd2Fbx converter;
    if (!converter.Convert(args[1], fbxPath, static_cast<std::int32_t>(ParseUnsigned(args[2])), exportSkeleton, flipV,
                           relativeTexturePath, triangleList))
        return kExitFailure;
    bool ok = UnpackTmc(*converter.m_model);
    return Outcome(ok && !converter.m_model->m_textureWriteFailed);
}

static int RunTmcUnpack(const std::vector<std::string>& args)
{
    GmdModel model;
    model.m_gameType = static_cast<std::int32_t>(ParseUnsigned(args[2]));
    model.m_exportTextures = true;
    bool ok = model.ParseTmcFile(args[1]) && UnpackTmc(model) && !model.m_textureWriteFailed;
    model.Clear();
    return Outcome(ok);
}

static int RunTmcRepack(const std::vector<std::string>& args)
{
    std::int32_t lastSlot = args.size() > 2 ? ParseSigned(args[2]) : -1;
    return Outcome(RepackTmc("_repack.tmc", lastSlot));
}

int RunInfo(const std::vector<std::string>& args); // app/info.cpp

struct Command {
    const char* m_name;
    std::size_t m_count;
    int (*m_run)(const std::vector<std::string>&);
};

static const Command kCommands[] = {
    {"ngpcUnpack", 2, RunNgpcUnpack}, {"ngpcImport", 4, RunNgpcImport}, {"ngpcImportDDS", 5, RunNgpcImportDds},
    {"tmc2fbx", 3, RunTmc2Fbx},       {"tmcunpack", 3, RunTmcUnpack},   {"tmcrepack", 1, RunTmcRepack},
    {"info", 3, RunInfo},
};

static bool EqualsIgnoreCase(const std::string& a, const char* b)
{
    std::size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

int RunCommand(const std::vector<std::string>& args)
{
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        Print("%s", UsageText());
        return args.empty() ? kExitUsage : kExitSuccess;
    }
    for (const Command& command : kCommands) {
        if (!EqualsIgnoreCase(args[0], command.m_name))
            continue;
        if (args.size() < command.m_count) {
            Print("%s", UsageText());
            return kExitUsage;
        }
        int code = command.m_run(args);
        std::fflush(stdout);
        return code;
    }
    Print("%s", UsageText());
    return kExitUsage;
}
