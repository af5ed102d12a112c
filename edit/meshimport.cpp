// ImportGltf: reads the glTF and the original model, runs the stages (edit/meshimportparts.h)
// and writes the new files, each to a temporary file in its folder renamed over the target at the
// end, so that a failure leaves nothing behind.
#include "edit/meshimport.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>

#include "base/parallelfor.h"
#include "base/platform.h"
#include "base/paths.h"
#include "base/replacefile.h"
#include "scene/phases.h"
#include "tmc/numbers.h"
#include "edit/meshimportparts.h"
#include "edit/textureimport.h"

namespace meshimport {

// Keeps pointers into decl.m_elementArr, so the declaration must outlive the result and its array
// must not be resized. For a repeated position, normal, tangent or texture coordinate usage the
// last element wins; for weights and palettes the first one does.
DeclElements ElementsOf(const VertexDecl& decl)
{
    DeclElements e;
    for (const VertexElement& element : decl.m_elementArr) {
        switch (element.m_usage) {
        case kUsagePosition: e.m_position = &element; break;
        case kUsageNormal: e.m_normal = &element; break;
        // Usage index 0 goes to the first UV slot and every other index shares the second, so of
        // indices 1 and 2 the one listed later is kept.
        case kUsageTexCoord: (element.m_usageIndex == 0 ? e.m_uv0 : e.m_uv1) = &element; break;
        case kUsageTangent: e.m_tangent = &element; break;
        // The alternative tangent is only a fallback. It is taken while no tangent is set, and a
        // regular tangent that follows overwrites it, so the regular one wins in either order.
        case kUsageTangentAlt: if (!e.m_tangent) e.m_tangent = &element; break;
        case kUsageWeight:
            if (!e.m_weight)
                e.m_weight = &element;
            // Counts every weight element, although only the first is kept, so callers can tell
            // when a declaration spreads its weights over several elements.
            ++e.m_weightElements;
            break;
        case kUsagePalette: if (!e.m_palette) e.m_palette = &element; break;
        default: break;
        }
    }
    // Only the low 16 bits of m_offset are used as the offset: 0x0001000C gives 12. A missing
    // element gives 0, which is also a legal offset, so test the pointer and not the offset to
    // learn whether the element exists.
    auto low16 = [](const VertexElement* element) { return element ? element->m_offset & 0xFFFFu : 0u; };
    e.m_normalAt = low16(e.m_normal);
    e.m_tangentAt = low16(e.m_tangent);
    e.m_uv0At = low16(e.m_uv0);
    e.m_uv1At = low16(e.m_uv1);
    // A UV element can hold one or two half pairs. The first pair feeds the diffuse set and the
    // second, when the type has one, the normal set. An element of another type leaves both flags
    // as they were.
    if (e.m_uv0 && IsHalfPairUvType(e.m_uv0->m_type)) {
        e.m_uvSets[scene::kDiffuseUv] = true;
        e.m_uvSets[scene::kNormalUv] = HasSecondUvPair(e.m_uv0->m_type);
    }
    if (e.m_uv1 && IsHalfPairUvType(e.m_uv1->m_type)) {
        e.m_uvSets[scene::kDiffuseUv2] = true;
        e.m_uvSets[scene::kNormalUv2] = HasSecondUvPair(e.m_uv1->m_type);
    }
    return e;
}

// Starts from the declaration's own choice, then replaces position, normal, tangent and UVs with
// the elements the scene mesh used. Weights, their count and the palette element still come from
// the declaration.
DeclElements ElementsOf(const VertexDecl& decl, const scene::Mesh& mesh)
{
    DeclElements e = ElementsOf(decl);
    auto element = [&](const scene::Mesh::ElementUse& use, std::uint32_t& at) -> const VertexElement* {
        // A negative or out-of-range index means the mesh did not use such an element. The pointer
        // becomes null even if the declaration has one, while the offset keeps the value from the
        // first pass.
        if (use.m_index < 0 || static_cast<std::size_t>(use.m_index) >= decl.m_elementArr.size())
            return nullptr;
        at = use.m_offset;
        return &decl.m_elementArr[static_cast<std::size_t>(use.m_index)];
    };
    // The helper needs somewhere to put an offset, but the position's is not kept in the result,
    // so it goes into a local that is then dropped.
    std::uint32_t positionAt = 0;
    e.m_position = element(mesh.m_position, positionAt);
    e.m_normal = element(mesh.m_normal, e.m_normalAt);
    e.m_tangent = element(mesh.m_tangent, e.m_tangentAt);
    e.m_uv0 = element(mesh.m_uv0, e.m_uv0At);
    e.m_uv1 = element(mesh.m_uv1, e.m_uv1At);
    e.m_uvSets = mesh.m_hasUv;
    return e;
}

// Returns a pointer into the model's own node data, valid as long as that array is not changed.
// Null answers any index out of range, including the -1 that ListSubsets leaves for an object no
// node carries.
const std::vector<std::int32_t>* PaletteOf(const Original& original, std::int32_t node, std::int32_t record)
{
    const auto& nodes = original.m_model->m_nodeLayer.m_nodeObjArr;
    if (node < 0 || static_cast<std::size_t>(node) >= nodes.size() || record < 0 ||
        static_cast<std::size_t>(record) >= nodes[static_cast<std::size_t>(node)].m_objDataArr.size())
        return nullptr;
    return &nodes[static_cast<std::size_t>(node)].m_objDataArr[static_cast<std::size_t>(record)].m_boneIdArr;
}

} // namespace meshimport

namespace {

using namespace meshimport;
namespace fs = std::filesystem;

// The scene tmc2glb makes of the model, by the conversion's own scene build (its messages were
// printed when tmc2glb ran).
void BuildOriginalScene(Original& o, const GltfImportSettings& settings)
{
    Diagnostics discarded;
    scene::ConvertSettings convert;
    convert.m_gameType = settings.m_gameType;
    convert.m_flipV = settings.m_flipV;
    convert.m_triangleList = settings.m_triangleList;
    scene::BuildScene(o.m_tmcPath, convert, o.m_read, discarded);
}

// Rebuilds the subset list and both name lookups from the model and the current scene. The list
// follows the model's objects and their subsets in order, whatever the scene holds, so a subset's
// index means the same after a second run, but pointers into the old list do not survive it.
void ListSubsets(Original& o)
{
    o.m_subsets.clear();
    o.m_subsetByName.clear();
    o.m_boneByName.clear();
    const TmcModel& model = *o.m_model;
    const auto& nodes = model.m_nodeLayer.m_nodeObjArr;
    // Both maps invert the scene's links: from geometry and subset to the mesh index, and from a
    // mesh index to its skin. They save a search through all meshes for each subset below.
    std::map<std::uint32_t, std::int32_t> meshOf, skinOf;
    for (std::size_t m = 0; m < o.m_scene.m_meshes.size(); ++m)
        meshOf[MeshKey(o.m_scene.m_meshes[m].m_geometry, o.m_scene.m_meshes[m].m_subset)] = static_cast<std::int32_t>(m);
    for (std::size_t k = 0; k < o.m_scene.m_skins.size(); ++k)
        skinOf[o.m_scene.m_skins[k].m_mesh] = static_cast<std::int32_t>(k);
    for (std::size_t g = 0; g < model.m_mdlGeoArr.size(); ++g) {
        const ObjGeo& object = model.m_mdlGeoArr[g];
        // The node matrix (the first node carrying the object by its index) and the palette
        // (the first node carrying it by its position), as the mesh and skin phases find them.
        glm::mat4 matrix(1.0f);
        std::int32_t paletteNode = -1, paletteRecord = -1;
        bool placed = false;
        for (std::size_t n = 0; n < nodes.size(); ++n)
            for (std::size_t r = 0; r < nodes[n].m_objDataArr.size(); ++r) {
                const NodeObjData& data = nodes[n].m_objDataArr[r];
                // Two different matches run in one pass: the matrix compares with the object's
                // stored m_index, the palette with its position g in the array. The two can
                // differ, so one test cannot stand in for the other.
                if (!placed && data.m_objGeoIndex == object.m_index) {
                    // Set before the matrix range check, so the first matching node settles the
                    // search. If that node has no global matrix, the identity stays and no later
                    // node is tried.
                    placed = true;
                    if (n < model.m_glblMtx.m_matrixArr.size())
                        matrix = model.m_glblMtx.m_matrixArr[n];
                }
                if (paletteNode < 0 && data.m_objGeoIndex >= 0 && static_cast<std::size_t>(data.m_objGeoIndex) == g) {
                    paletteNode = static_cast<std::int32_t>(n);
                    paletteRecord = static_cast<std::int32_t>(r);
                }
            }
        // Bounded by both arrays because each subset needs its record and its entry in
        // m_offsetArr1. With 3 records and 2 offsets, only subsets 0 and 1 are listed.
        for (std::size_t s = 0; s < object.m_subsetArr.size() && s < object.m_offsetArr1.size(); ++s) {
            // The reference stays good only until the next emplace_back, so nothing in this loop
            // body may add another subset while info is in use.
            SubsetInfo& info = o.m_subsets.emplace_back();
            info.m_geometry = static_cast<std::uint32_t>(g);
            info.m_subset = static_cast<std::uint32_t>(s);
            // Geometry and subset numbers are padded to two digits: an object named body at
            // position 2 gives body_02_00 for its first subset. Names are cut to 127 characters,
            // and a scene mesh's own name replaces this one below.
            info.m_name = FormatString("%s_%02d_%02d", object.m_name.c_str(), static_cast<int>(g), static_cast<int>(s))
                              .substr(0, 127);
            // Points into the model's array instead of copying, so the subset list depends on the
            // model staying loaded and its subset arrays keeping their size.
            info.m_record = &object.m_subsetArr[s];
            info.m_decl = DeclOf(object, object.m_subsetArr[s]);
            if (info.m_decl)
                info.m_elements = ElementsOf(*info.m_decl);
            info.m_recordPos = PositionOf(object.m_filePos, object.m_offsetArr1[s]);
            info.m_matrix = matrix;
            info.m_paletteNode = paletteNode;
            info.m_paletteRecord = paletteRecord;
            auto mesh = meshOf.find(MeshKey(info.m_geometry, info.m_subset));
            if (mesh != meshOf.end()) {
                // What the scene chose for its mesh: name, node matrix, elements, palette.
                info.m_sceneMesh = mesh->second;
                const scene::Mesh& m = o.m_scene.m_meshes[static_cast<std::size_t>(mesh->second)];
                info.m_name = m.m_name;
                info.m_matrix = m.m_matrix;
                if (info.m_decl)
                    info.m_elements = ElementsOf(*info.m_decl, m);
                auto skin = skinOf.find(static_cast<std::uint32_t>(mesh->second));
                info.m_sceneSkin = skin != skinOf.end() ? skin->second : -1;
                // Without a skin, the palette found through the nodes above stays in force. A skin
                // overrides both numbers together, since node and record only make sense as a
                // pair.
                if (info.m_sceneSkin >= 0) {
                    const scene::Skin& k = o.m_scene.m_skins[static_cast<std::size_t>(info.m_sceneSkin)];
                    info.m_paletteNode = k.m_paletteNode;
                    info.m_paletteRecord = k.m_paletteRecord;
                }
            }
            // emplace leaves an existing entry alone, so when two subsets share a name the lookup
            // finds the first; the later one can still be reached by index.
            o.m_subsetByName.emplace(info.m_name, o.m_subsets.size() - 1);
        }
    }
    // A bone needs both a node and a hierarchy entry, so the shorter array sets the limit: 60
    // nodes and 50 hierarchy entries give bones 0 to 49. For equal names the lowest index is kept.
    const std::size_t bones = std::min(nodes.size(), model.m_hieLayer.m_boneArr.size());
    for (std::size_t b = 0; b < bones; ++b)
        o.m_boneByName.emplace(nodes[b].m_name, static_cast<std::int32_t>(b));
}

// The scene of the model as tmc2glb makes it with these switches, and the subsets by name.
void PrepareScene(Original& o, const GltfImportSettings& settings)
{
    o.m_scene = scene::Scene();
    BuildOriginalScene(o, settings);
    ListSubsets(o);
}

} // namespace

// Fills o in a fixed order: the model, its companion, the place of the mesh data, then the scene
// and subset list, which read what the earlier steps stored. On false, o may be partly filled and
// should not be used.
bool meshimport::ReadOriginal(const std::string& tmcPath, const GltfImportSettings& settings, Original& o,
                              Diagnostics& diagnostics)
{
    o.m_tmcPath = tmcPath;
    o.m_read.m_model = std::make_unique<TmcModel>();
    // A plain pointer to the model that m_read owns, so it is valid only as long as m_read keeps
    // that same object.
    o.m_model = o.m_read.m_model.get();
    TmcModel& model = *o.m_model;
    TmcReadOptions options;
    options.m_gameType = settings.m_gameType;
    options.m_copyCompanionBlocks = false;
    if (!ReadTmc(tmcPath, options, diagnostics, model) || !o.m_tmcFile.Open(tmcPath)) {
        diagnostics.Error(DiagCode::kImportModel, {}, "ERROR!! The model %s cannot be read.\n", tmcPath.c_str());
        return false;
    }
    o.m_companionPath = model.m_tmclPath;
    // The companion is looked for only when a section really named LHeader with at least one
    // offset is there; otherwise m_hasCompanion is not set here, whatever path the model reports.
    const bool lHeader = model.m_lHeader.NameIs("LHeader") && !model.m_lHeader.m_offsetArr1.empty();
    if (lHeader) {
        // Shares the mapping the reader already opened, if there is one, and opens the path itself
        // only when there is none.
        o.m_companionFile = model.m_companionFile;
        if (!o.m_companionFile) {
            o.m_companionFile = std::make_shared<platform::MappedFile>();
            if (!o.m_companionFile->Open(o.m_companionPath))
                o.m_companionFile.reset();
        }
        o.m_hasCompanion = o.m_companionFile != nullptr;
        // A companion that will not open is fatal only if the model says it holds data there. With
        // all three block sizes at 0 the import goes on without one.
        if (!o.m_hasCompanion && (model.m_texBlockSize || model.m_vtxBlockSize || model.m_idxBlockSize)) {
            diagnostics.Error(DiagCode::kImportModel, {},
                              "ERROR!! The model's companion %s cannot be read.\n", o.m_companionPath.c_str());
            return false;
        }
    }
    o.m_dataInCompanion = model.m_vtxBlockSize > 0;
    // One flag describes where both kinds of buffer live, so they must agree. A vertex block of
    // 4096 bytes beside an index block of 0 is refused. The test is skipped if either layer has no
    // buffers, since there is then nothing to disagree about.
    if (!model.m_idxLayer.m_bufferArr.empty() && !model.m_vtxLayer.m_bufferArr.empty() &&
        o.m_dataInCompanion != (model.m_idxBlockSize > 0)) {
        diagnostics.Error(DiagCode::kImportModel, {},
                          "ERROR!! The model keeps its vertex and index buffers in different files; it cannot be rebuilt.\n");
        return false;
    }
    o.m_ff = scene::IsFfFile(model);
    if (!OpenMeshData(model, o.m_dataInCompanion ? o.m_companionPath : tmcPath, o.m_data)) {
        diagnostics.Error(DiagCode::kImportModel, {}, "ERROR!! The model's data file cannot be opened.\n");
        return false;
    }
    PrepareScene(o, settings);
    return true;
}

namespace {

fs::path PathOf(const std::string& path) { return fs::path(path); }

// Whether two names name the same file: the same file on disk when both exist, else the same
// canonical path (letter case aside on Windows).
bool SameFile(const std::string& a, const std::string& b)
{
    std::error_code ec;
    const fs::path pa = PathOf(a), pb = PathOf(b);
    // Asking the file system also recognises links, where two different paths lead to one file. If
    // that query fails, the comparison of path text below decides.
    if (fs::exists(pa, ec) && fs::exists(pb, ec)) {
        const bool same = fs::equivalent(pa, pb, ec);
        if (!ec)
            return same;
    }
    // weakly_canonical accepts a path whose last parts do not exist yet, which is usual for an
    // output. If it fails, the absolute path is used, so out/../a.tmc and a.tmc still compare
    // equal.
    std::string ca = fs::weakly_canonical(pa, ec).lexically_normal().string();
    if (ec)
        ca = fs::absolute(pa, ec).lexically_normal().string();
    std::string cb = fs::weakly_canonical(pb, ec).lexically_normal().string();
    if (ec)
        cb = fs::absolute(pb, ec).lexically_normal().string();
#ifdef _WIN32
    auto lower = [](std::string s) {
        // The parameter is unsigned char because tolower is undefined for negative values, which a
        // plain char above 127 can be.
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return s;
    };
    return lower(ca) == lower(cb);
#else
    return ca == cb;
#endif
}

// False, with the error reported, when an output would replace one of the inputs.
bool CheckOutputs(const std::vector<std::string>& outputs, const std::vector<std::pair<std::string, const char*>>& inputs,
                  Diagnostics& diagnostics)
{
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        for (const auto& [input, what] : inputs)
            if (!input.empty() && SameFile(outputs[i], input)) {
                diagnostics.Error(DiagCode::kImportOutput, {},
                                  "ERROR!! The output %s is %s; it is never written over.\n", outputs[i].c_str(), what);
                return false;
            }
        for (std::size_t j = i + 1; j < outputs.size(); ++j)
            if (SameFile(outputs[i], outputs[j])) {
                diagnostics.Error(DiagCode::kImportOutput, {},
                                  "ERROR!! The output %s would be both the model and its companion.\n", outputs[i].c_str());
                return false;
            }
    }
    return true;
}

// "cannot write ..." as the start of a message.
std::string Capitalized(std::string text)
{
    // Only ASCII a to z is changed, so the locale has no say and a message starting with any other
    // byte is returned as it is.
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

// Writes every file whole beside its target, then renames them all over their targets; on failure
// the targets renamed so far are removed and none of the others is touched.
bool WriteFiles(const std::vector<std::pair<std::string, std::span<const std::uint8_t>>>& files, Diagnostics& diagnostics)
{
    // Entry k belongs to files[k], which the clean-up below relies on. All files are written in
    // full before the first Commit, so a full disk or a bad path shows up while every target is
    // still untouched.
    std::vector<std::unique_ptr<ReplacementFile>> written;
    for (const auto& [path, bytes] : files) {
        written.push_back(std::make_unique<ReplacementFile>(NameCoding::kAnsi, Durability::kSynced));
        if (!written.back()->Open(path) || !written.back()->Write(bytes.data(), bytes.size())) {
            diagnostics.Error(DiagCode::kWriteFailed, {}, "ERROR!! %s\n", Capitalized(written.back()->Error()).c_str());
            return false;
        }
    }
    for (std::size_t k = 0; k < written.size(); ++k)
        if (!written[k]->Commit()) {
            diagnostics.Error(DiagCode::kWriteFailed, {}, "ERROR!! %s\n", Capitalized(written[k]->Error()).c_str());
            // If the second of two renames fails, k is 1 and the first target is removed, so that
            // a new model is not left beside a companion that does not match it.
            for (std::size_t r = 0; r < k; ++r)
                platform::RemoveFile(files[r].first);
            return false;
        }
    return true;
}

} // namespace

// Puts the result in the source's folder: for models/a.tmc the scan stops at 7, just after the
// separator, giving models/a.mod.tmc. Without a separator the folder part is empty and the name
// stays relative.
std::string ModifiedModelPathOf(const std::string& tmcPath)
{
    std::size_t sep = tmcPath.size();
    while (sep > 0 && !IsSeparator(tmcPath[sep - 1]))
        --sep;
    return tmcPath.substr(0, sep) + StemOf(tmcPath) + ".mod.tmc";
}

namespace {

// Each subset tmc2glb writes a mesh for that the glTF does not hold: said, or emptied with
// --empty-missing.
void AddMissing(const Original& original, const GltfImportSettings& settings, std::vector<Incoming>& incoming,
                Diagnostics& diagnostics)
{
    std::vector<bool> held(original.m_subsets.size(), false);
    for (const Incoming& in : incoming)
        held[in.m_subset] = true;
    bool added = false;
    for (std::size_t s = 0; s < original.m_subsets.size(); ++s) {
        const SubsetInfo& info = original.m_subsets[s];
        if (held[s] || !WroteMesh(original, info))
            continue;
        if (!settings.m_emptyMissing) {
            diagnostics.Info(DiagCode::kImportSubset, {},
                             "Info: Subset %s is kept as it was: not in the glTF.\n", info.m_name.c_str());
            continue;
        }
        Incoming& in = incoming.emplace_back();
        in.m_subset = s;
        in.m_empty = true;
        in.m_missing = true;
        // The start table gets its leading 0 although the subset has no vertices, so it is not
        // empty for code that reads its first entry.
        in.m_influenceStart.push_back(0);
        added = true;
    }
    // The new entries were added at the end. Sorting puts them back among the others by subset
    // index, the order in which edits and their messages are handled later.
    if (added)
        std::sort(incoming.begin(), incoming.end(), [](const Incoming& a, const Incoming& b) { return a.m_subset < b.m_subset; });
}

// Runs the stages in order and stops at the first that fails. Nothing is written to disk before
// WriteFiles, so each earlier return leaves the output paths alone.
bool Import(const std::string& gltfPath, const std::string& tmcPath, const std::string& outPath,
            const GltfImportSettings& settings, Diagnostics& diagnostics)
{
    diagnostics.Info(DiagCode::kImportReading, {}, "Info: Reading %s....\n", gltfPath.c_str());
    gltf::ReadDocument doc;
    std::string error;
    if (!gltf::ReadGltf(gltfPath, doc, error, diagnostics)) {
        diagnostics.Error(DiagCode::kImportGltf, {},
                          "ERROR!! %s cannot be imported: %s.\n", gltfPath.c_str(), error.c_str());
        return false;
    }
    Original original;
    if (!ReadOriginal(tmcPath, settings, original, diagnostics))
        return false;
    const std::string outCompanion =
        original.m_hasCompanion ? TmcModel::CompanionPathOf(outPath, settings.m_gameType) : std::string();
    std::vector<std::string> outputs {outPath};
    if (!outCompanion.empty())
        outputs.push_back(outCompanion);
    std::vector<std::pair<std::string, const char*>> inputs {
        {tmcPath, "the original model"}, {original.m_hasCompanion ? original.m_companionPath : "", "the model's companion"},
        {gltfPath, "the glTF file"}};
    for (const std::string& buffer : doc.m_bufferFiles)
        inputs.emplace_back(buffer, "a buffer of the glTF file");
    // Checked before matching and encoding, so a wrong output path is reported early. The glTF's
    // buffer files count as inputs too, which is why this has to wait until the document is read.
    if (!CheckOutputs(outputs, inputs, diagnostics))
        return false;

    std::vector<Incoming> incoming;
    if (!MatchMeshes(doc, original, settings.m_scale, incoming, diagnostics))
        return false;
    std::vector<TextureReplacement> textures; // the glTF's changed images, encoded
    if (!PlanTextures(doc, original, incoming, textures, diagnostics))
        return false;
    // Frees the document before the memory-heavy stages. Nothing after this line may read doc, so
    // a stage that needs it belongs above.
    doc = gltf::ReadDocument(); // its values are in the incoming meshes now
    if (incoming.empty()) {
        diagnostics.Error(DiagCode::kImportMatch, {},
                          "ERROR!! No mesh or node of %s is named after a subset of the model.\n", gltfPath.c_str());
        return false;
    }
    GltfImportSettings found = settings;
    if (!DetectSwitches(original, incoming, found, diagnostics))
        return false;
    // The scene depends on these two switches, so it is rebuilt only if detection changed one. The
    // incoming meshes refer to subsets by index, which the rebuild keeps.
    if (found.m_triangleList != settings.m_triangleList || found.m_flipV != settings.m_flipV)
        PrepareScene(original, found);
    AddMissing(original, found, incoming, diagnostics);
    std::vector<PaletteGrowth> palettes;
    // Planned for all subsets before encoding starts, because the parallel tasks share this one
    // list and RebuildFiles works from it as well.
    if (!PlanPalettes(original, incoming, palettes, diagnostics))
        return false;
    // The subsets are encoded on several threads, each into its own sink, appended in subset order.
    std::vector<SubsetEdit> edits(incoming.size());
    std::vector<Diagnostics> notes(incoming.size());
    // char and not bool: vector<bool> packs several flags into one byte, and threads setting
    // neighbouring flags would then race.
    std::vector<char> built(incoming.size(), 0);
    ParallelFor(incoming.size(), scene::DecodeThreadsOf(0), [&](std::size_t i) {
        built[i] = BuildEdit(original, incoming[i], palettes, found, edits[i], notes[i]);
        // Releases each mesh as soon as it is encoded, which lowers peak memory. Only the size of
        // incoming may be used after the loop.
        incoming[i] = Incoming(); // what it brought is in the edit now
    });
    for (std::size_t i = 0; i < incoming.size(); ++i) {
        diagnostics.Append(notes[i]);
        // Messages up to and including the first failed subset are passed on; those of later
        // subsets are dropped, though they were encoded too.
        if (!built[i])
            return false;
    }
    RebuiltFiles files;
    if (!RebuildFiles(original, edits, palettes, files, diagnostics) ||
        !ApplyTextures(original, textures, files, diagnostics))
        return false;

    // The spans only view bytes held by files and original, so both must stay alive and unchanged
    // until WriteFiles returns.
    std::vector<std::pair<std::string, std::span<const std::uint8_t>>> targets {{outPath, files.m_tmc}};
    // The companion is written even if nothing in it changed, then with the original's bytes, so
    // the new model has its partner under the matching name.
    if (!outCompanion.empty())
        targets.emplace_back(outCompanion, files.m_companionChanged ? std::span<const std::uint8_t>(files.m_companion)
                                                                    : original.Companion());
    if (!WriteFiles(targets, diagnostics))
        return false;
    diagnostics.Info(DiagCode::kImportWrote, {},
                     "Info: %zu of the model's subsets changed. Wrote %s%s%s.\n", files.m_changedSubsets, outPath.c_str(),
                     outCompanion.empty() ? "" : " and ", outCompanion.c_str());
    return true;
}

} // namespace

bool ImportGltf(const std::string& gltfPath, const std::string& tmcPath, const std::string& outPath,
                const GltfImportSettings& settings, Diagnostics& diagnostics)
{
    try {
        return Import(gltfPath, tmcPath, outPath, settings, diagnostics);
    } catch (const std::bad_alloc&) {
        diagnostics.Error(DiagCode::kImportFailed, {}, "ERROR!! Out of memory while importing %s.\n", gltfPath.c_str());
    } catch (const std::exception& e) {
        diagnostics.Error(DiagCode::kImportFailed, {}, "ERROR!! Importing %s failed: %s\n", gltfPath.c_str(), e.what());
    }
    return false;
}
