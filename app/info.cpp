// The "info" command: what the reader found in a model, as text or JSON. It reads the model
// (without exporting textures) and writes no file. The JSON form is documented in README.md and
// kept stable: fields are only ever added.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands.h"
#include "base/platform.h"
#include "base/print.h"
#include "tmc/tmcreader.h"
#include "tmc/vertexformat.h"

using Json = nlohmann::ordered_json;

// Splits text at each newline and drops empty lines, so "\nFailed!!\n\n" gives the single line
// "Failed!!" and empty text gives an empty list. InfoOf uses it to turn the joined diagnostics
// into the "messages" array.
static std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // The last line may lack a newline. It then ends at the end of the text, and the step past
        // it stops the loop.
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Lists the sections in the order of m_sectionArr. "slot" is the index stored with the section,
// which need not equal its place in this list.
static Json SectionsOf(const TmcModel& m)
{
    Json sections = Json::array();
    for (const SectionHeader& s : m.m_sectionArr)
        sections.push_back({{"slot", s.m_tableIndex}, {"name", s.Name()}, {"position", s.m_filePos}, {"size", s.m_size}});
    return sections;
}

// Describes the companion file's blocks through four parallel arrays, where index k means the same
// block in each. "size" is what the model states, while "loaded" is the number of bytes held in
// memory, so the two can differ. It has to run before the model is cleared, or the loaded sizes
// are lost.
static Json CompanionOf(const TmcModel& m)
{
    const char* kinds[3] = {"texture", "vertex", "index"};
    const std::uint32_t offsets[3] = {m.m_texBlockOffset, m.m_vtxBlockOffset, m.m_idxBlockOffset};
    const std::uint32_t sizes[3] = {m.m_texBlockSize, m.m_vtxBlockSize, m.m_idxBlockSize};
    // The texture entry is a fixed 0: this command reads without exporting textures and reports no
    // loaded bytes for that block.
    const std::size_t loaded[3] = {0, m.m_vtxBlockData.size(), m.m_idxBlockData.size()};
    Json blocks = Json::array();
    // The header may give fewer than three block positions, and then only that many blocks are
    // listed. With two positions the list holds texture and vertex but no index block.
    for (std::size_t k = 0; k < 3 && k < BlockPositionsOf(m.m_lHeader).size(); ++k)
        blocks.push_back({{"index", k}, {"kind", kinds[k]}, {"position", offsets[k]}, {"size", sizes[k]},
                          {"loaded", loaded[k]}});
    return {{"path", m.m_tmclPath}, {"found", platform::PathExists(m.m_tmclPath)}, {"blocks", blocks}};
}

// Serves the vertex and the index layer alike. The entries carry no number of their own, so a
// buffer is identified by its place in the array and the order must be kept.
static Json BuffersOf(const std::vector<BufferInfo>& buffers)
{
    Json out = Json::array();
    for (const BufferInfo& b : buffers)
        out.push_back({{"offset", b.m_offset}, {"size", b.m_size}});
    return out;
}

// Builds the nested list of objects, each with its vertex declarations and its subsets. Numbers
// are copied as the model holds them, without checking that a subset's material or declaration
// exists, so the report also shows values that are out of range.
static Json GeometryOf(const TmcModel& m)
{
    Json objects = Json::array();
    for (std::size_t g = 0; g < m.m_mdlGeoArr.size(); ++g) {
        const ObjGeo& o = m.m_mdlGeoArr[g];
        Json decls = Json::array();
        for (std::size_t i = 0; i < o.m_declBlock.m_declArr.size(); ++i) {
            const VertexDecl& d = o.m_declBlock.m_declArr[i];
            Json elements = Json::array();
            for (const VertexElement& e : d.m_elementArr)
                elements.push_back({{"usage", e.m_usage}, {"usageName", VertexUsageName(e.m_usage)},
                                    {"usageIndex", e.m_usageIndex}, {"type", e.m_type}, {"offset", e.m_offset}});
            decls.push_back({{"index", i}, {"vertexBuffer", d.m_vtxBufferIndex}, {"indexBuffer", d.m_idxBufferIndex},
                             {"stride", d.m_stride}, {"elements", elements}});
        }
        Json subsets = Json::array();
        for (std::size_t s = 0; s < o.m_subsetArr.size(); ++s) {
            const Subset& sub = o.m_subsetArr[s];
            Json textures = Json::array();
            for (const TexRef& t : sub.m_texRefArr)
                textures.push_back({{"id", t.m_texId}, {"slotType", t.m_texType}});
            subsets.push_back({{"index", s}, {"vertexCount", sub.m_vertexCount}, {"baseVertex", sub.m_baseVertex},
                               {"indexCount", sub.m_indexCount}, {"startIndex", sub.m_startIndex},
                               {"material", sub.m_materialIndex}, {"declaration", sub.m_declIndex},
                               {"textures", textures}});
        }
        // "index" is the object's place in the array and "objectIndex" is the number stored in the
        // object itself; both are given because nothing here requires them to agree.
        objects.push_back({{"index", g}, {"name", o.m_name}, {"objectIndex", o.m_index}, {"declarations", decls},
                           {"subsets", subsets}});
    }
    return objects;
}

// "index" counts the bones in array order. The parent is given both as number and as name, each
// taken from the bone itself, not looked up from the other. PrintText marks a bone with a negative
// parent as a root.
static Json BonesOf(const TmcModel& m)
{
    Json bones = Json::array();
    for (std::size_t i = 0; i < m.m_hieLayer.m_boneArr.size(); ++i) {
        const BoneInfo& b = m.m_hieLayer.m_boneArr[i];
        bones.push_back({{"index", i}, {"name", b.m_name}, {"parent", b.m_parentBoneId}, {"parentName", b.m_parentName}});
    }
    return bones;
}

// The "id" is the texture's place in m_texArr, not a stored field, so skipping a record here would
// shift the ids of all that follow.
static Json TexturesOf(const TmcModel& m)
{
    Json textures = Json::array();
    for (std::size_t i = 0; i < m.m_texArr.size(); ++i) {
        const TextureRecord& t = m.m_texArr[i];
        textures.push_back({{"id", i}, {"name", t.m_name}, {"width", t.m_width}, {"height", t.m_height},
                            {"format", t.m_texFormat}, {"dataSize", t.m_dataSize}});
    }
    return textures;
}

// Gives the label for a physics type. The -1 that PhysicsOf uses for an object without an info
// entry falls into the default and reads "unknown", as does a number not listed here.
static const char* PhysicsTypeName(std::int32_t type)
{
    switch (type) {
    case 0: return "type 0";
    case 1: return "type 1";
    case kPhysicsMixer: return "mixer";
    case kPhysicsHair: return "hair";
    default: return "unknown";
    }
}

// Pairs each bone id with the name at the same index. The loop is bounded by the ids alone, so the
// list must hold at least as many names as ids.
static Json BoneListOf(const BoneList& list)
{
    Json bones = Json::array();
    for (std::size_t i = 0; i < list.m_boneIdArr.size(); ++i)
        bones.push_back({{"bone", list.m_boneIdArr[i]}, {"boneName", list.m_boneNameArr[i]}});
    return bones;
}

// The ACSCLS section: each physics object with the type its info entry gives (-1 without an
// entry), each attachment, and the two bone lists.
static Json PhysicsOf(const TmcModel& m)
{
    const AcsCls& a = m.m_acsCls;
    Json objects = Json::array();
    for (std::size_t i = 0; i < a.m_physObjSet.m_physObjArr.size(); ++i) {
        const PhysicsObj& o = a.m_physObjSet.m_physObjArr[i];
        const std::int32_t type = i < a.m_physObjInfo.m_infoArr.size() ? a.m_physObjInfo.m_infoArr[i].m_type : -1;
        // Adds up the entries of the object's mixer blocks: two blocks with 3 and 2 entries give a
        // mixerEntryCount of 5 beside a mixerBlockCount of 2. An object without blocks gives 0 for
        // both.
        std::size_t entries = 0;
        for (const MixerBlock& b : o.m_mixerArr)
            entries += b.m_entryArr.size();
        objects.push_back({{"index", i}, {"type", type}, {"typeName", PhysicsTypeName(type)}, {"bone", o.m_boneId},
                           {"boneName", o.m_boneName}, {"pointCount", o.m_pointArr.size()},
                           {"springCount", o.m_springArr.size()}, {"mixerBlockCount", o.m_mixerArr.size()},
                           {"mixerEntryCount", entries}});
    }
    Json attachments = Json::array();
    for (std::size_t i = 0; i < a.m_attachSet.m_attachArr.size(); ++i) {
        const Attachment& t = a.m_attachSet.m_attachArr[i];
        const std::int32_t type = i < a.m_attachInfo.m_infoArr.size() ? a.m_attachInfo.m_infoArr[i].m_type : -1;
        attachments.push_back({{"index", i}, {"type", type}, {"bone", t.m_boneId}, {"boneName", t.m_boneName},
                               {"rotation", {t.m_rotationDeg.x, t.m_rotationDeg.y, t.m_rotationDeg.z}}});
    }
    return {{"objects", objects}, {"attachments", attachments}, {"boneListA", BoneListOf(a.m_boneListA)},
            {"boneListB", BoneListOf(a.m_boneListB)}};
}

// The reader's records: severity, the code's name, subject and text.
static Json DiagnosticsOf(const Diagnostics& diagnostics)
{
    Json out = Json::array();
    for (const Diagnostic& d : diagnostics.Records())
        for (std::uint32_t k = 0; k < d.m_repeat; ++k) // one entry per line, as messages[] has
            out.push_back({{"severity", SeverityName(d.m_severity)},
                           {"code", DiagCodeName(d.m_code)},
                           {"subject", d.m_subject},
                           {"text", d.m_text}});
    return out;
}

// Builds the whole report as one JSON value, which both output forms then use. The JSON type keeps
// keys in the order they are inserted, so the order of the assignments below is the order in the
// output. It copies what it needs, and the model may be cleared afterwards.
static Json InfoOf(const TmcModel& m, bool ok, const Diagnostics& diagnostics)
{
    // The texts are joined and split again, not added one by one, because a text may hold newlines
    // of its own: "a\nb" becomes two messages, and blank lines vanish. A record that was repeated
    // three times contributes its text three times.
    std::string messages; // the lines as they print
    for (const Diagnostic& d : diagnostics.Records())
        for (std::uint32_t k = 0; k < d.m_repeat; ++k)
            messages += d.m_text + "\n";
    Json info;
    info["tool"] = "tmckit info";
    // ReportAmbiguous writes the same number in its shorter report, so the two have to be changed
    // together.
    info["formatVersion"] = 1;
    info["path"] = m.m_tmcPath;
    info["gameType"] = m.m_gameType;
    info["ok"] = ok;
    // A failed read leaves out every key that describes the model's content. The messages and
    // diagnostics below are added either way, so a failed report still says why. PrintText relies
    // on these keys and must not be called without them.
    if (ok) {
        info["bigEndian"] = m.m_bigEndian;
        info["sections"] = SectionsOf(m);
        info["companion"] = CompanionOf(m);
        info["vertexBuffers"] = BuffersOf(m.m_vtxLayer.m_bufferArr);
        info["indexBuffers"] = BuffersOf(m.m_idxLayer.m_bufferArr);
        info["geometry"] = GeometryOf(m);
        info["nodeCount"] = m.m_nodeLayer.m_nodeObjArr.size();
        info["bones"] = BonesOf(m);
        info["textures"] = TexturesOf(m);
        info["materialColourCount"] = m.m_mtrColArr.size();
        info["physics"] = PhysicsOf(m);
    }
    info["messages"] = LinesOf(messages);
    info["diagnostics"] = DiagnosticsOf(diagnostics);
    return info;
}

// Gives a string value as its plain bytes, without the quotes and escapes dump() would add; other
// values come out as JSON, so the number 5 becomes "5". Taking strings directly also matters
// because dump() throws on bytes that are not valid UTF-8, and names are still in the ANSI code
// page here.
static std::string Text(const Json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

// Prints from the JSON, not from the model, which RunInfo has cleared by then. The keys must match
// those PhysicsOf writes, because reading a missing key of a const JSON object is undefined.
static void PrintPhysics(const Json& physics)
{
    Print("physics objects: %zu\n", physics["objects"].size());
    for (const Json& o : physics["objects"]) {
        Print("  object %d %s on bone %d \"%s\": ", o["index"].get<int>(), Text(o["typeName"]).c_str(),
              o["bone"].get<int>(), Text(o["boneName"]).c_str());
        // The JSON carries both pairs of counts for every object; the text shows blocks and
        // entries for a mixer and points and springs for the rest.
        if (o["type"] == kPhysicsMixer)
            Print("%zu blocks, %zu entries\n", o["mixerBlockCount"].get<std::size_t>(),
                  o["mixerEntryCount"].get<std::size_t>());
        else
            Print("%zu points, %zu springs\n", o["pointCount"].get<std::size_t>(), o["springCount"].get<std::size_t>());
    }
    Print("attachments: %zu\n", physics["attachments"].size());
    for (const Json& t : physics["attachments"])
        Print("  attachment %d type %d on bone %d \"%s\": rotation %g %g %g\n", t["index"].get<int>(),
              t["type"].get<int>(), t["bone"].get<int>(), Text(t["boneName"]).c_str(), t["rotation"][0].get<double>(),
              t["rotation"][1].get<double>(), t["rotation"][2].get<double>());
    // The strings serve both as the JSON keys and as the printed labels. Each name brings its own
    // leading space, so a list of two prints as "boneListA: 2 a b" and an empty one as "boneListA:
    // 0".
    for (const char* list : {"boneListA", "boneListB"}) {
        std::string names;
        for (const Json& b : physics[list])
            names += " " + Text(b["boneName"]);
        Print("%s: %zu%s\n", list, physics[list].size(), names.c_str());
    }
}

// Prints the report of a successful read as text. It needs the keys InfoOf adds only when ok is
// true. Strings are printed as they are, since the conversion to UTF-8 belongs to the JSON output
// alone.
static void PrintText(const Json& info)
{
    Print("model: %s (game type %d, %s)\n", Text(info["path"]).c_str(), info["gameType"].get<int>(),
          info["bigEndian"].get<bool>() ? "big-endian" : "little-endian");
    Print("sections: %zu\n", info["sections"].size());
    for (const Json& s : info["sections"])
        Print("  slot %3d  %-8s  at 0x%08X  size %u\n", s["slot"].get<int>(), Text(s["name"]).c_str(),
              s["position"].get<unsigned>(), s["size"].get<unsigned>());
    const Json& c = info["companion"];
    Print("companion: %s%s\n", Text(c["path"]).c_str(), c["found"].get<bool>() ? "" : " (not found)");
    for (const Json& b : c["blocks"])
        Print("  block %d (%s): at 0x%08X  size %u  loaded %zu\n", b["index"].get<int>(), Text(b["kind"]).c_str(),
              b["position"].get<unsigned>(), b["size"].get<unsigned>(), b["loaded"].get<std::size_t>());
    Print("buffers: %zu vertex, %zu index\n", info["vertexBuffers"].size(), info["indexBuffers"].size());
    Print("geometry objects: %zu\n", info["geometry"].size());
    for (const Json& o : info["geometry"]) {
        Print("  object %d \"%s\" (index %d): %zu declarations, %zu subsets\n", o["index"].get<int>(),
              Text(o["name"]).c_str(), o["objectIndex"].get<int>(), o["declarations"].size(), o["subsets"].size());
        for (const Json& d : o["declarations"]) {
            Print("    declaration %d: vertex buffer %u, index buffer %u, stride %u\n", d["index"].get<int>(),
                  d["vertexBuffer"].get<unsigned>(), d["indexBuffer"].get<unsigned>(), d["stride"].get<unsigned>());
            for (const Json& e : d["elements"])
                Print("      %-12s usage %2u.%u  type 0x%X  offset %u\n", Text(e["usageName"]).c_str(),
                      e["usage"].get<unsigned>(), e["usageIndex"].get<unsigned>(), e["type"].get<unsigned>(),
                      e["offset"].get<unsigned>());
        }
        for (const Json& s : o["subsets"]) {
            // Collects the texture ids with a space before each, so ids 3 and 7 print as "textures
            // 3 7"; a subset without textures prints "textures none".
            std::string ids;
            for (const Json& t : s["textures"])
                ids += " " + Text(t["id"]);
            Print("    subset %d: %u vertices from %u, %u indices from %u, material %u, declaration %u, textures%s\n",
                  s["index"].get<int>(), s["vertexCount"].get<unsigned>(), s["baseVertex"].get<unsigned>(),
                  s["indexCount"].get<unsigned>(), s["startIndex"].get<unsigned>(), s["material"].get<unsigned>(),
                  s["declaration"].get<unsigned>(), ids.empty() ? " none" : ids.c_str());
        }
    }
    Print("bones: %zu (nodes: %zu)\n", info["bones"].size(), info["nodeCount"].get<std::size_t>());
    for (const Json& b : info["bones"])
        Print("  bone %d \"%s\" parent %d%s\n", b["index"].get<int>(), Text(b["name"]).c_str(), b["parent"].get<int>(),
              b["parent"].get<int>() < 0 ? " (root)" : "");
    Print("textures: %zu\n", info["textures"].size());
    for (const Json& t : info["textures"])
        Print("  texture %d \"%s\" %ux%u format 0x%X, %u bytes\n", t["id"].get<int>(), Text(t["name"]).c_str(),
              t["width"].get<unsigned>(), t["height"].get<unsigned>(), t["format"].get<unsigned>(),
              t["dataSize"].get<unsigned>());
    Print("material colours: %zu\n", info["materialColourCount"].get<std::size_t>());
    PrintPhysics(info["physics"]);
}

// JSON text is UTF-8, while paths and names are bytes in the system's ANSI code page.
static void ToUtf8(Json& value)
{
    // Walks the value recursively and converts strings in place; numbers and booleans stay as they
    // are. Iterating over an object visits its values only, so keys are not converted and have to
    // be ASCII. It must run once per value, because a second pass would take the UTF-8 bytes for
    // ANSI ones and garble them.
    if (value.is_string())
        value = platform::AnsiToUtf8(value.get<std::string>());
    else if (value.is_structured())
        for (Json& item : value)
            ToUtf8(item);
}

// Works for failed reads too, since InfoOf always fills "messages". Each entry is a single line
// without a newline, which keeps the indentation even.
static void PrintMessages(const Json& info)
{
    Print("messages: %zu\n", info["messages"].size());
    for (const Json& line : info["messages"])
        Print("  %s\n", Text(line).c_str());
}

// Auto's choice: the type taken and every type's score.
static Json ChoiceOf(const GameTypeChoice& choice)
{
    Json candidates = Json::array();
    for (const GameTypeScore& s : choice.m_scores) {
        Json entry = {{"gameType", s.m_type}, {"read", s.m_read}};
        // Score and sameAs mean something only for a type that could be read. Leaving them out
        // keeps a type that was not read apart from one that scored a clean 0.
        if (s.m_read) {
            entry["score"] = s.m_score;
            entry["sameAs"] = s.m_sameAs;
        }
        candidates.push_back(entry);
    }
    // "given" is fixed because this is called only when the user asked for auto; a type given as a
    // number never gets this object.
    return {{"given", "auto"}, {"detected", choice.m_type}, {"ambiguous", choice.m_ambiguous},
            {"cleanest", choice.m_candidates}, {"candidates", candidates}};
}

// Prints one line per type tried. A type whose sameAs names another type gave the same model as
// that one: type 3 with score 4 and sameAs 1 prints "type 3: 4 (the same model as type 1)".
static void PrintScores(const GameTypeChoice& choice)
{
    Print("game type scores (problems found reading with each type; 0 is clean):\n");
    for (const GameTypeScore& s : choice.m_scores) {
        if (!s.m_read)
            Print("  type %d: not read\n", s.m_type);
        else if (s.m_sameAs != s.m_type)
            Print("  type %d: %u (the same model as type %d)\n", s.m_type, s.m_score, s.m_sameAs);
        else
            Print("  type %d: %u\n", s.m_type, s.m_score);
    }
}

// Changes its argument: the strings are UTF-8 afterwards, so this has to be the last use of the
// value.
static void PrintJson(Json& info)
{
    ToUtf8(info);
    Print("%s\n", info.dump(2, ' ', false, Json::error_handler_t::replace).c_str());
}

// Auto found types that read equally clean into different models: nothing is read further.
static int ReportAmbiguous(const std::string& path, const GameTypeChoice& choice, bool json)
{
    // The JSON begins with the same keys as InfoOf's report, with ok false and the explanation as
    // the only message, so a consumer can treat it like another failed read. It has no
    // "diagnostics", as no model was read for the report. The exit code is the usage one, which
    // separates this case from a read that failed.
    const std::string line = AmbiguousGameTypeLine(path, choice);
    if (json) {
        Json info;
        info["tool"] = "tmckit info";
        info["formatVersion"] = 1;
        info["path"] = path;
        info["gameType"] = choice.m_type;
        info["ok"] = false;
        info["messages"] = Json::array({line});
        info["gameTypeChoice"] = ChoiceOf(choice);
        PrintJson(info);
    } else {
        Print("%s\n", line.c_str());
        PrintScores(choice);
    }
    return kExitUsage;
}

// Runs the command: args[1] is the model, args[2] the game type or "auto", and args[3] may be
// "--json". The first three elements must exist, as they are read without a check. The order is
// fixed: settle the game type, read the model, build the report, then print it in one of the two
// forms.
int RunInfo(const std::vector<std::string>& args)
{
    const bool json = args.size() > 3 && args[3] == "--json";
    int exitCode = kExitFailure;
    // With --json this check is skipped, so that an input that cannot be read still reaches
    // ReadTmc and ends in a JSON report with ok false, not in plain text. CheckInput sets the exit
    // code when it refuses the file.
    if (!json && !CheckInput(args[1], InputKind::kModel, exitCode))
        return exitCode;
    std::int32_t gameType = 0;
    if (!ParseGameType(args[2], gameType))
        return ArgumentError("gameType", args[2], "a number from 0 to 6, or auto");
    const bool chosen = gameType == kAutoGameType;
    GameTypeChoice choice;
    std::string note; // auto's choice, or the warning for a given type that another reads cleaner than
    if (chosen) {
        choice = ChooseGameType(args[1], GameTypeUse::kInfo);
        if (choice.m_ambiguous)
            return ReportAmbiguous(args[1], choice, json);
        // A negative type means auto found none. Type 0 is then used so that the read below still
        // runs and its diagnostics explain the failure; the note stays empty, since no choice was
        // made.
        gameType = choice.m_type < 0 ? 0 : choice.m_type;
        if (choice.m_type >= 0)
            note = "game type: auto -> " + std::to_string(gameType);
    } else {
        // The warning does not change the type: the model is read with the one the user gave.
        note = CleanerGameTypeWarning(args[1], gameType, GameTypeUse::kInfo);
    }

    TmcModel model;
    TmcReadOptions options;
    options.m_gameType = gameType;
    Diagnostics diagnostics; // listed, not printed as they come
    const bool ok = ReadTmc(args[1], options, diagnostics, model);
    if (!ok && model.m_tmcPath.empty())
        model.m_tmcPath = args[1]; // the file could not be opened
    // Must come before Clear(), since the report takes its names, counts and loaded sizes from the
    // model.
    Json info = InfoOf(model, ok, diagnostics);
    model.Clear();
    // A report holds at most one of these two keys: the full choice for auto, or the warning for a
    // given type. Auto's own note goes into the text output only.
    if (chosen)
        info["gameTypeChoice"] = ChoiceOf(choice);
    else if (!note.empty())
        info["gameTypeWarning"] = note;

    if (json) {
        PrintJson(info);
    } else {
        if (!note.empty())
            Print("%s\n", note.c_str());
        // A failed read has no content keys to print, so the text goes straight on to the scores
        // and the messages, which hold the reason.
        if (ok)
            PrintText(info);
        if (chosen)
            PrintScores(choice);
        PrintMessages(info);
        if (!ok)
            Print("\nFailed!!\n\n");
    }
    return ok ? kExitSuccess : kExitFailure;
}
