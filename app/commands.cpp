/*
 * Turns a command line into one run of the tool and an exit code. RunCommand looks the first
 * argument up in a constant table, checks the argument count, then the path arguments the table
 * lists, and calls the handler. The handlers settle the game type or other numbers and test that
 * their outputs can be written before they do the work, so a refused argument or blocked output
 * costs no half-written result. Where a check needs to choose between a failure and a usage error,
 * it does so through an exitCode reference. The number and game type parsing is also used by the
 * batch converter, so a change here affects both.
 */
#include "app/commands.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <limits>
#include <optional>

#include "base/paths.h"
#include "base/replacefile.h"
#include "base/platform.h"
#include "app/convert.h"
#include "app/diagnosticsprint.h"
#include "app/glb2tmc.h"
#include "fbx/tmc2fbx.h"
#include "gltf/tmc2glb.h"
#include "scene/texturestep.h"
#include "tmc/tmcreader.h"
#include "archive/databin.h"
#include "edit/ddsimport.h"
#include "edit/repack.h"
#include "edit/texturepngs.h"
#include "edit/unpack.h"

// Follows C's wrap-around for negative text within 32 bits: "-5" gives 4294967291, while
// "5000000000" and "-4294967296" both give 4294967295. Text without digits gives 0.
std::uint32_t ParseUnsigned(const std::string& text)
{
    // strtoull sets errno on overflow but doesn't clear it on success, so an old ERANGE would
    // otherwise be taken for this call's.
    errno = 0;
    unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
    const char* p = text.c_str();
    // Skips the same white space that strtoull skips (space, and tab to carriage return), so that
    // the sign is looked for where strtoull found it.
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = *p == '-';
    if (errno == ERANGE)
        return std::numeric_limits<std::uint32_t>::max();
    // strtoull has already negated a leading '-'; recover the magnitude to test the range.
    unsigned long long magnitude = negative ? (0 - v) : v;
    if (magnitude > std::numeric_limits<std::uint32_t>::max())
        return std::numeric_limits<std::uint32_t>::max();
    // The magnitude fits 32 bits here, so the negation is done in 32-bit arithmetic, where it
    // wraps modulo 2^32.
    return static_cast<std::uint32_t>(negative ? 0u - static_cast<std::uint32_t>(magnitude) : magnitude);
}

std::int32_t ParseSigned(const std::string& text)
{
    // No errno test is needed: strtoll saturates at the 64-bit limits, and the two tests below
    // bring those to the 32-bit ones.
    long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (v > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (v < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

// Leaves value untouched when it returns false. Unlike ParseUnsigned and ParseSigned it lets the
// caller tell "0" from text that is no number.
bool ParseInteger(const std::string& text, std::int64_t& value)
{
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+'))
        ++i;
    // Catches both the empty text and a sign standing alone.
    if (i == text.size())
        return false;
    // The magnitude saturates at 2^63, which is INT64_MIN's and one past INT64_MAX's.
    const std::uint64_t limit = negative ? std::uint64_t(1) << 63 : (std::uint64_t(1) << 63) - 1;
    std::uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        const unsigned digit = static_cast<unsigned>(text[i] - '0');
        // The test is made before multiplying, so nothing wraps. With the positive limit
        // 9223372036854775807 and 922337203685477580 read so far, a 7 still fits exactly, but an 8
        // saturates. Once at the limit the magnitude stays there, while the loop goes on checking
        // that the rest are digits.
        magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
    }
    // Negating in unsigned arithmetic also covers the magnitude 2^63, which has no positive
    // std::int64_t; it becomes INT64_MIN.
    value = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    return true;
}

// Returns the exit code so that a caller can print the error and leave in one return statement.
int ArgumentError(const char* name, const std::string& given, const char* allowed)
{
    Print("ERROR!! %s is \"%s\"; it must be %s.\n", name, given.c_str(), allowed);
    return kExitUsage;
}

static bool EqualsIgnoreCase(const std::string& a, const char* b);

// The number -1 is refused although kAutoGameType has that value: auto can be asked for by its
// word alone. type is left untouched on failure.
bool ParseGameType(const std::string& arg, std::int32_t& type)
{
    if (EqualsIgnoreCase(arg, "auto")) {
        type = kAutoGameType;
        return true;
    }
    std::int64_t value = 0;
    // The range is tested on the 64-bit value, before narrowing; 4294967296 would otherwise turn
    // into type 0.
    if (!ParseInteger(arg, value) || value < 0 || value >= kGameTypeCount)
        return false;
    type = static_cast<std::int32_t>(value);
    return true;
}

// "3", "3 and 5", "0, 3 and 5".
static std::string ListOfTypes(const std::vector<std::int32_t>& types, const char* last)
{
    std::string text;
    for (std::size_t i = 0; i < types.size(); ++i) {
        // The separator goes before an item, so the last item is the one that gets the closing
        // word. With two items that is the sole separator: "3 and 5".
        if (i > 0)
            text += i + 1 == types.size() ? last : ", ";
        text += std::to_string(types[i]);
    }
    return text;
}

std::string AmbiguousGameTypeLine(const std::string& tmcPath, const GameTypeChoice& choice)
{
    return "ERROR!! game type: auto cannot tell which game " + tmcPath + " comes from: game types " +
           ListOfTypes(choice.m_candidates, " and ") +
           " read it equally well into different models. Give one of them as the game type.";
}

std::string CleanerGameTypeLine(const std::string& tmcPath, std::int32_t given, const std::vector<std::int32_t>& clean,
                                bool cleanly)
{
    return "Warning! " + tmcPath + " reads with errors as game type " + std::to_string(given) +
           (cleanly ? " but cleanly as game type " : " but with fewer errors as game type ") +
           ListOfTypes(clean, " or ") + "; going on with game type " + std::to_string(given) + ".";
}

// Scores the given type first, and tries the rest only if that score shows structural problems, so
// a good choice costs one scoring and not a full search.
std::string CleanerGameTypeWarning(const std::string& tmcPath, std::int32_t given, GameTypeUse use)
{
    // The other types are only tried when the one given reads with structural problems.
    const GameTypeScore mine = ScoreGameType(tmcPath, given, use);
    // A model that can't be read as this type gives no warning either; the caller goes on to its
    // own read.
    if (!mine.m_read || mine.m_structural == 0)
        return std::string();
    const GameTypeChoice choice = ChooseGameType(tmcPath, use);
    const std::vector<std::int32_t> cleaner = CleanerGameTypes(choice, given);
    if (cleaner.empty())
        return std::string();
    // m_scores is indexed by game type, not by position in the list. The wording "cleanly" or
    // "with fewer errors" follows the score of the first type listed.
    return CleanerGameTypeLine(tmcPath, given, cleaner, choice.m_scores[std::size_t(cleaner[0])].m_structural == 0);
}

// The range is written out in words, so it has to be kept in step with kGameTypeCount, which
// ParseGameType tests against.
static const char kGameTypesAllowed[] = "a number from 0 to 6, or auto";

// exitCode is written only when this returns false, and type only when it returns true. The model
// is examined even for a given type, so this must run while the file is still as the command will
// read it.
bool ResolveGameType(const std::string& arg, const std::string& tmcPath, GameTypeUse use, std::int32_t& type,
                     int& exitCode)
{
    std::int32_t given = 0;
    if (!ParseGameType(arg, given)) {
        exitCode = ArgumentError("gameType", arg, kGameTypesAllowed);
        return false;
    }
    // A given type is final: the warning is printed, but the result stays true and the type isn't
    // replaced.
    if (given != kAutoGameType) {
        type = given;
        const std::string warning = CleanerGameTypeWarning(tmcPath, given, use);
        if (!warning.empty())
            Print("%s\n", warning.c_str());
        return true;
    }
    const GameTypeChoice choice = ChooseGameType(tmcPath, use);
    // Tested before m_type is used, so an ambiguous result ends as a usage error and doesn't fall
    // through to a pick.
    if (choice.m_ambiguous) {
        Print("%s\n", AmbiguousGameTypeLine(tmcPath, choice).c_str());
        exitCode = kExitUsage;
        return false;
    }
    // No type reads the model: the command reports that as it would for any type.
    type = choice.m_type < 0 ? 0 : choice.m_type;
    // Printed only for a type that was really found, so the fallback to 0 isn't shown as a choice.
    if (choice.m_type >= 0)
        Print("game type: auto -> %d\n", type);
    return true;
}

// A missing argument counts as on, so callers can ask for a fixed index without looking at the
// argument count. "00" and an empty argument are on too.
bool SwitchOn(const std::vector<std::string>& args, std::size_t index)
{
    return index >= args.size() || args[index] != "0";
}

// The commands are listed here by hand, apart from kCommands: a new command or a changed argument
// has to be entered in both.
const char* UsageText()
{
    return "usage: tmckit <command> <arguments>\n"
           "\n"
           "commands (matched in any letter case):\n"
           "  tmc2fbx <tmc> <gameType> [exportSkeleton flipV relativeTexturePath triangleList]\n"
           "                        convert a model to <tmc>.fbx; switches are on unless given as 0\n"
           "  tmc2glb <tmc> <gameType> [exportSkeleton flipV relativeTexturePath triangleList]\n"
           "                        convert a model to <tmc>.glb, its textures inside; switches as tmc2fbx's\n"
           "  glb2tmc <edited.glb|.gltf> <original.tmc> <gameType> [<out.tmc> [flipV triangleList]]\n"
           "                        write the model with the glTF's meshes in place of its subsets'\n"
           "                        (default <original stem>.mod.tmc beside it, and its companion);\n"
           "                        options anywhere: --scale F (positions times F), --empty-missing\n"
           "  tmcunpack <tmc> <gameType> [png]\n"
           "                        write the model's sections into _unpack/ beside it, textures into dds/\n"
           "                        (with png also as PNG files)\n"
           "  tmcrepack [unused [lastSlot]]\n"
           "                        rebuild _repack.tmc from ./_unpack/ (slots 0 to lastSlot, default all)\n"
           "  ngpcImportDDS <ddsFolder> <tmc> <unpackFolder> <gameType>\n"
           "                        replace the model's textures with the folder's DDS files, then repack\n"
           "  ngpcUnpack <databin>  extract the archive's models and their data files into _outData/\n"
           "  ngpcImport <file> <databin> <entry>\n"
           "                        compress a file into an entry of the archive, in place\n"
           "  convert [options] INPUT...\n"
           "                        convert models, folders of models and archives (convert --help)\n"
           "  info <tmc> <gameType> [--json]\n"
           "                        print what the reader finds in a model; writes nothing\n"
           "\n"
           "gameType is 0 to 6, or auto to have it found from the model. Numbers are decimal;\n"
           "anything else is a usage error. Exit status: 0 success, 1 failure, 2 usage error.\n";
}

namespace {

enum class FileKind { kOther, kTmc, kGltf };

// What a file's first bytes say it is: a TMC ("TMC\0"), a glTF (a GLB's "glTF", or JSON's '{').
FileKind KindOf(const std::string& path)
{
    platform::MappedFile file;
    // A folder or a file that can't be opened is kOther, not an error; KindOf serves to recognise
    // a wrong file, and leaves other complaints to its callers.
    if (IsDirectory(path) || !file.Open(path))
        return FileKind::kOther;
    const ByteReader data(file.Data(), file.Size());
    // Compares four bytes including the zero, so a text file that merely starts with "TMC" doesn't
    // match.
    if (data.Has(0, 4) && std::memcmp(data.Data(), "TMC\0", 4) == 0)
        return FileKind::kTmc;
    if (data.Has(0, 4) && std::memcmp(data.Data(), "glTF", 4) == 0)
        return FileKind::kGltf;
    // JSON has no signature, so the first 64 bytes are searched for an opening brace, passing over
    // white space and, in the first three places, the bytes of a UTF-8 byte order mark. EF BB BF
    // 20 7B is found at i = 4; any other byte before the brace ends the search.
    for (std::uint64_t i = 0; i < 64 && data.Has(i, 1); ++i) {
        const std::uint8_t c = data.U8(i);
        if (c == '{')
            return FileKind::kGltf;
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && !(i < 3 && (c == 0xEF || c == 0xBB || c == 0xBF)))
            break;
    }
    return FileKind::kOther;
}

// The folder part of a path ("" for a bare name).
std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of("/\\");
    // The separator is kept, so "out/a.tmc" gives "out/" and "/a.tmc" gives "/", not an empty
    // string that would mean the current folder.
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

} // namespace

bool CheckInput(const std::string& path, InputKind kind, int& exitCode)
{
    // Set before the checks and left so on success, so a caller that goes on must not read
    // exitCode as the result of its run.
    exitCode = kExitFailure;
    if (kind == InputKind::kOutputFolder) {
        // A file where the folder should be is reported when the command writes into it.
        const std::size_t end = path.find_last_not_of("/\\");
        // An empty path (the current folder) and one made of separators alone (the root) have no
        // last ordinary character and are accepted without a lookup. Otherwise the trailing
        // separators are cut first: "out/" is looked up as "out".
        if (end == std::string::npos || platform::PathExists(path.substr(0, end + 1)))
            return true;
        Print("ERROR!! The output folder %s is missing.\n", path.c_str());
        return false;
    }
    if (!platform::PathExists(path)) {
        // Indexed by the value of InputKind, so the order must match the enum. kOutputFolder, its
        // last value, has returned above and needs no name.
        static const char* const kNames[] = {"Model", "Archive", "glTF file", "File"};
        Print("ERROR!! %s not found: %s\n", kNames[static_cast<int>(kind)], path.c_str());
        return false;
    }
    // Only a recognised glTF is turned away. A file of unknown content passes, and is left to the
    // command's reader to judge.
    if (kind == InputKind::kModel && KindOf(path) == FileKind::kGltf) {
        Print("ERROR!! %s is a glTF file, not a TMC model: give the model (.tmc) here.\n", path.c_str());
        exitCode = kExitUsage;
        return false;
    }
    return true;
}

bool CheckGlb2TmcInputs(const std::string& gltfPath, const std::string& tmcPath, const std::string& outPath,
                        int& exitCode)
{
    if (!CheckInput(gltfPath, InputKind::kGltf, exitCode))
        return false;
    // Must come before the model's own check, which would also refuse the glTF but couldn't say
    // that the two are swapped. Both files have to be recognised for this message; a glTF given
    // twice gets the general one.
    if (platform::PathExists(tmcPath) && KindOf(tmcPath) == FileKind::kGltf && KindOf(gltfPath) == FileKind::kTmc) {
        Print("ERROR!! The glTF and the model are swapped: %s is a glTF file and %s a TMC model; glb2tmc takes the "
              "edited glTF first, then the original model.\n",
              tmcPath.c_str(), gltfPath.c_str());
        exitCode = kExitUsage;
        return false;
    }
    if (!CheckInput(tmcPath, InputKind::kModel, exitCode) ||
        !CheckInput(FolderOf(outPath), InputKind::kOutputFolder, exitCode))
        return false;
    // CheckOutputs reports no exit code of its own, so the one for a refused output is set ahead
    // of it.
    exitCode = kExitFailure;
    return CheckOutputs({outPath}, {});
}

bool CheckOutputs(const std::vector<std::string>& files, const std::vector<std::string>& folders)
{
    for (const std::string& file : files) {
        const std::string refusal = OutputRefusal(file);
        if (!refusal.empty()) {
            Print("ERROR!! Cannot write %s: %s\n", file.c_str(), refusal.c_str());
            return false;
        }
    }
    for (const std::string& folder : folders) {
        std::string path = folder;
        // Cut so that the entry itself is looked up: "_outData/" is tested as "_outData", where a
        // plain file can be found. The size test keeps "/" from becoming empty.
        while (path.size() > 1 && IsSeparator(path.back()))
            path.pop_back();
        if (platform::KindOf(path) != platform::PathKind::kMissing && !IsDirectory(path)) {
            Print("ERROR!! Cannot write %s: it is not a folder\n", folder.c_str());
            return false;
        }
    }
    return true;
}

// For "m/a.tmc" the last two are "m/dds/" and "m/dds/a/". The parent is listed as well because a
// plain file named dds would block the folder below it.
std::vector<std::string> ModelFoldersOf(const std::string& tmcPath)
{
    std::string dir = DirectoryOf(tmcPath);
    if (dir == "./")
        dir.clear();
    return {UnpackDirOf(tmcPath), dir + "dds/", dir + "dds/" + StemOf(tmcPath) + "/"};
}

static int Outcome(bool ok)
{
    Print(ok ? "\nSuccess!!\n\n" : "\nFailed!!\n\n");
    return ok ? kExitSuccess : kExitFailure;
}

static int RunNgpcUnpack(const std::vector<std::string>& args)
{
    if (!CheckOutputs({}, {"_outData/"}))
        return kExitFailure;
    Diagnostics diagnostics;
    PrintAsReported(diagnostics);
    DatabinArchive archive;
    return archive.Open(args[1], true, diagnostics) ? kExitSuccess : kExitFailure;
}

static int RunNgpcImport(const std::vector<std::string>& args)
{
    std::int64_t entry = 0;
    // Checked as 64 bits before the cast below, so 4294967296 is refused and can't wrap round to
    // entry 0, which would then be overwritten.
    if (!ParseInteger(args[3], entry) || entry < 0 || entry > 0xFFFFFFFFll)
        return ArgumentError("entry", args[3], "a number from 0 to 4294967295");
    Diagnostics diagnostics;
    PrintAsReported(diagnostics);
    DatabinArchive archive;
    return archive.Import(args[1], args[2], static_cast<std::uint32_t>(entry), diagnostics) ? kExitSuccess
                                                                                              : kExitFailure;
}

// The unpack folder is checked here, not through kCommands, and must already exist. "_repack.tmc"
// is a bare name, so the result goes to the current folder.
static int RunNgpcImportDds(const std::vector<std::string>& args)
{
    std::int32_t gameType = 0;
    int exitCode = kExitUsage;
    if (!ResolveGameType(args[4], args[2], GameTypeUse::kImportDds, gameType, exitCode) ||
        !CheckInput(args[3], InputKind::kOutputFolder, exitCode))
        return exitCode;
    if (!CheckOutputs({"_repack.tmc"}, {args[3]}))
        return Outcome(false);
    Diagnostics diagnostics;
    PrintAsReported(diagnostics);
    TmcModel model;
    TmcReadOptions options;
    options.m_gameType = gameType;
    // The order matters: the import works on the model just read, and the repack runs after the
    // import has succeeded. The -1 takes all slots.
    bool ok = ReadTmc(args[2], options, diagnostics, model) && ImportDds(args[1], model, args[3], diagnostics) &&
              RepackTmc("_repack.tmc", -1, diagnostics);
    model.Clear();
    return Outcome(ok);
}

// The switches of tmc2fbx and tmc2glb, after the game type: each is on unless given as "0".
static bool ConvertSettingsOf(const std::vector<std::string>& args, scene::ConvertSettings& settings, int& exitCode)
{
    // The switches go by position: with "tmc2fbx a.tmc 3 1 0" the skeleton is on, flipV is off,
    // and the two not given are on.
    exitCode = kExitUsage;
    if (!ResolveGameType(args[2], args[1], GameTypeUse::kConvert, settings.m_gameType, exitCode))
        return false;
    settings.m_exportSkeleton = SwitchOn(args, 3);
    settings.m_flipV = SwitchOn(args, 4);
    settings.m_relativeTexturePath = SwitchOn(args, 5); // names no file in a GLB: the images are inside
    settings.m_triangleList = SwitchOn(args, 6);
    return true;
}

// tmc2fbx and tmc2glb: the model converted to "<tmc><extension>" by the converter, then unpacked.
template <class Converter>
static int RunConversion(const std::vector<std::string>& args, const char* extension)
{
    scene::ConvertSettings settings;
    int exitCode = kExitUsage;
    if (!ConvertSettingsOf(args, settings, exitCode))
        return exitCode;
    // The extension is added to the whole name, so "a.tmc" becomes "a.tmc.fbx". The folders are
    // tested too, before the conversion starts, as the unpacking comes last.
    if (!CheckOutputs({args[1] + extension}, ModelFoldersOf(args[1])))
        return kExitFailure;
    Diagnostics diagnostics;
    PrintAsReported(diagnostics);
    Converter converter;
    if (!converter.Convert(args[1], AnsiToUtf8(args[1]) + extension, settings, diagnostics))
        return kExitFailure;
    // Unpacks the model the converter still holds, which saves a second read; the converter must
    // therefore outlive this call.
    bool ok = UnpackTmc(*converter.m_model, diagnostics);
    // A texture that couldn't be written doesn't stop the conversion or the unpacking, but it does
    // turn the result into a failure.
    return Outcome(ok && !converter.m_read->m_textureWriteFailed);
}

static int RunTmc2Fbx(const std::vector<std::string>& args)
{
    return RunConversion<TmcToFbx>(args, ".fbx");
}

static int RunTmc2Glb(const std::vector<std::string>& args)
{
    return RunConversion<TmcToGlb>(args, ".glb");
}

static int RunTmcUnpack(const std::vector<std::string>& args)
{
    std::int32_t gameType = 0;
    int exitCode = kExitUsage;
    if (!ResolveGameType(args[2], args[1], GameTypeUse::kUnpack, gameType, exitCode))
        return exitCode;
    // "png" after the game type: each texture also as a PNG file beside its DDS file.
    const bool png = args.size() > 3 && args[3] == "png";
    // The word must be exactly "png" in lower case. It is looked at after the game type, so an
    // error in that is reported first.
    if (args.size() > 3 && !png)
        return ArgumentError("the word after gameType", args[3], "png");
    if (!CheckOutputs({}, ModelFoldersOf(args[1])))
        return Outcome(false);
    Diagnostics diagnostics;
    PrintAsReported(diagnostics);
    TmcModel model;
    TmcReadOptions options;
    options.m_gameType = gameType;
    bool ok = ReadTmc(args[1], options, diagnostics, model);
    // Kept apart from ok so that a failed texture still lets the sections be unpacked; the two are
    // joined at the end.
    bool texturesWritten = true;
    if (ok) {
        scene::ModelTextures textures = scene::ModelTexturesOf(model);
        texturesWritten = scene::WriteTextureFiles(model, textures, TextureDirOf(args[1]), true, diagnostics);
        // The call stands left of the && so that the PNG files are written even if a DDS file
        // failed, without losing that failure.
        if (png)
            texturesWritten = WriteTexturePngs(model, textures, TextureDirOf(args[1]), diagnostics) && texturesWritten;
    }
    // UnpackTmc comes before texturesWritten for the same reason: the other way round, a failed
    // texture would skip it.
    ok = ok && UnpackTmc(model, diagnostics) && texturesWritten;
    model.Clear();
    return Outcome(ok);
}

// args[1] is accepted and ignored, so the last slot is the second argument: "tmcrepack x 5" stops
// at slot 5.
static int RunTmcRepack(const std::vector<std::string>& args)
{
    std::int32_t lastSlot = -1;
    if (args.size() > 2) {
        // Any whole number: a negative one, or one past the last slot, takes them all.
        std::int64_t value = 0;
        if (!ParseInteger(args[2], value))
            return ArgumentError("lastSlot", args[2], "a whole number (negative for all slots)");
        // Clamped before narrowing: 4294967297 becomes INT32_MAX and still means all slots, where
        // a plain cast would give 1.
        lastSlot = static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
    }
    Diagnostics diagnostics;
    PrintAsReported(diagnostics);
    return Outcome(CheckOutputs({"_repack.tmc"}, {}) && RepackTmc("_repack.tmc", lastSlot, diagnostics));
}

int RunInfo(const std::vector<std::string>& args); // app/info.cpp

// A path argument a command checks before it runs.
struct CommandInput {
    std::size_t m_index = 0; // 0: none
    InputKind m_kind = InputKind::kFile;
};

// A row of the table. The handler may use arguments below m_count without testing for them, as
// RunCommand has checked the count by then; those beyond it are optional and need their own test.
struct Command {
    const char* m_name;
    // Counts the command name too: 3 means the name and two arguments.
    std::size_t m_count;
    int (*m_run)(const std::vector<std::string>&);
    // Indexes must be below m_count, because RunCommand uses them with no further check. Entries
    // left out have index 0, which is the command name's own place, and are skipped.
    CommandInput m_inputs[2] = {};
    // The command only reads its model: each file is opened once for the checks, the game type,
    // the read and what follows (platform::MappedFileScope).
    bool m_opensOnce = false;
};

// glb2tmc checks its own inputs (its options may stand between them).
static const Command kCommands[] = {
    {"ngpcUnpack", 2, RunNgpcUnpack, {{1, InputKind::kArchive}}},
    {"ngpcImport", 4, RunNgpcImport, {{1, InputKind::kFile}, {2, InputKind::kArchive}}},
    {"ngpcImportDDS", 5, RunNgpcImportDds, {{2, InputKind::kModel}}},
    {"tmc2fbx", 3, RunTmc2Fbx, {{1, InputKind::kModel}}, true},
    {"tmc2glb", 3, RunTmc2Glb, {{1, InputKind::kModel}}, true},
    {"tmcunpack", 3, RunTmcUnpack, {{1, InputKind::kModel}}, true},
    {"tmcrepack", 1, RunTmcRepack},
    {"info", 3, RunInfo, {}, true}, // checks its model itself: --json reports a missing one as JSON
    {"convert", 1, RunConvert},
    {"glb2tmc", 4, RunGlb2Tmc},
};

static bool EqualsIgnoreCase(const std::string& a, const char* b)
{
    // The lengths are compared first, so the loop can't run past the end of either text, and a
    // mere prefix such as "tmc2" doesn't match.
    std::size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        // Folds only A to Z, so the result doesn't depend on the locale.
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// A model dropped on the executable in Explorer: its path is the only argument. It is converted
// as "convert" does with its defaults; a console window that closes when the program ends waits
// for Enter first, so that the result can be read.
static int RunDropped(const std::vector<std::string>& args)
{
    // Stands in for a typed command line. The first element is needed because RunConvert starts
    // reading its options at index 1.
    int code = RunConvert({"convert", args[0]});
    std::fflush(stdout);
    if (platform::OwnsConsole()) {
        std::printf("\nPress Enter to close this window.");
        std::fflush(stdout);
        std::getchar();
    }
    return code;
}

int RunCommand(const std::vector<std::string>& args)
{
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        Print("%s", UsageText());
        // The same text is a usage error when nothing was given, but a success when it was asked
        // for.
        return args.empty() ? kExitUsage : kExitSuccess;
    }
    if (args[0] == "--version") {
        Print("tmckit %s\n", TMCKIT_VERSION);
        return kExitSuccess;
    }
    for (const Command& command : kCommands) {
        if (!EqualsIgnoreCase(args[0], command.m_name))
            continue;
        // Only too few arguments are refused here; extra ones are passed on to the handler.
        if (args.size() < command.m_count) {
            Print("%s", UsageText());
            return kExitUsage;
        }
        // Declared outside the if so that the scope lasts through the checks and the handler,
        // until this function returns. Commands that don't set m_opensOnce run without one.
        std::optional<platform::MappedFileScope> views;
        if (command.m_opensOnce)
            views.emplace();
        for (const CommandInput& input : command.m_inputs) {
            int code = kExitFailure;
            if (input.m_index != 0 && !CheckInput(args[input.m_index], input.m_kind, code))
                return code;
        }
        int code = command.m_run(args);
        std::fflush(stdout);
        return code;
    }
    // Reached only when no command matched, so a file that is named like a command, such as
    // "info", runs the command and isn't converted.
    if (args.size() == 1 && platform::PathExists(args[0]))
        return RunDropped(args);
    Print("ERROR!! Unknown command \"%s\".\n%s", args[0].c_str(), UsageText());
    return kExitUsage;
}
