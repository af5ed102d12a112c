/*
 * Picks the game type under which a TMC reads best by reading it once per type and comparing the
 * results. ScoreRead collects the reader's own diagnostics, adds those of the Find...Faults
 * checks, and turns them into a score, a structural score and a digest of the values the intended
 * command uses. ChooseGameType keeps the readable types with the lowest score and folds those with
 * equal digests into one, so it is ambiguous only when equally good reads would give different
 * results. CleanerGameTypes uses the same table of scores to judge a type the caller has already
 * given.
 */
#include "tmc/gametype.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/platform.h"
#include "tmc/companion.h"
#include "tmc/tmcreader.h"
#include "tmc/vertexformat.h"

namespace {

// FNV-1a over the values a command writes from. Values enter in the host's byte order: a
// digest is only compared with others made in the same process.
class Digest {
public:
    // The order of the calls is part of the result, so two models compare equal only when the same
    // fields are fed in the same sequence. The product wraps at 64 bits, as the hash intends.
    void Bytes(const void* data, std::size_t n)
    {
        const auto* p = static_cast<const std::uint8_t*>(data);
        for (std::size_t i = 0; i < n; ++i)
            m_value = (m_value ^ p[i]) * 0x100000001B3ull;
    }
    void U32(std::uint32_t v) { Bytes(&v, sizeof v); }
    void I32(std::int32_t v) { Bytes(&v, sizeof v); }
    void Text(const std::string& s)
    {
        // The length goes in first so that neighbouring texts cannot trade characters: "ab" then
        // "c" differs from "a" then "bc".
        U64(s.size());
        Bytes(s.data(), s.size());
    }
    void U64(std::uint64_t v) { Bytes(&v, sizeof v); }
    // Takes the 16 floats by their bits, so 0.0 and -0.0 count as different.
    void Matrix(const glm::mat4& m) { Bytes(&m[0][0], sizeof(float) * 16); }
    void Header(const SectionHeader& s)
    {
        I32(s.m_tableIndex);
        Text(s.Name());
        U32(s.m_filePos);
        U32(s.m_size);
    }
    std::uint64_t Value() const { return m_value; }

private:
    std::uint64_t m_value = 0xCBF29CE484222325ull;
};

// The bytes an element of this usage and type code takes, as the converter decodes it; 0 for a
// usage it does not read or a type it does not know.
std::uint32_t ElementBytes(std::uint16_t usage, std::uint32_t type, bool ffFile)
{
    const VertexFormat* format = FindVertexFormat(usage, type, ffFile);
    return format ? format->m_bytes : 0;
}

// A name a file could hold: not empty, no control characters (bytes above 127 are the code
// page's).
bool IsPlainName(const std::string& name)
{
    if (name.empty())
        return false;
    for (char c : name) {
        // The cast matters where char is signed: 0xE9 would be negative there, fall below 0x20 and
        // make an accented name look like control characters.
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F)
            return false;
    }
    return true;
}

bool IsFinite(const glm::mat4& m)
{
    // An infinity or a NaN in one cell is enough to fail the whole matrix, and the caller then
    // reports it once.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            if (!std::isfinite(m[c][r]))
                return false;
    return true;
}

// A thing in a read that makes no sense, reported when `fault` holds.
void Fault(Diagnostics& found, bool fault, DiagCode code, const std::string& subject, const char* what)
{
    // The message is put together only when the fault holds, so the many checks that pass cost no
    // strings. Scores are counted from the codes, so the choice of code decides whether a fault
    // weighs on the score.
    if (fault)
        found.Report(Severity::kWarning, code, subject, subject + ": " + what);
}

// The model's vertex bytes as the converter views them, with the data-file position of their
// first byte: the companion's vertex block, or the TMC itself.
ByteReader VertexData(const TmcModel& m, const ByteReader& tmc, std::uint64_t& origin)
{
    // Three cases: no vertex block gives the TMC with origin 0; a block without a mapped companion
    // gives an empty reader, in which no vertex fits; otherwise just the block, with origin set to
    // its offset. The last views the mapping the model holds, so the model must outlive the
    // reader.
    origin = 0;
    if (m.m_vtxBlockSize == 0)
        return tmc;
    origin = m.m_vtxBlockOffset;
    if (!m.m_companionFile)
        return ByteReader();
    const ByteReader file(m.m_companionFile->Data(), m.m_companionFile->Size(), m.m_bigEndian);
    auto block = file.Span(m.m_vtxBlockOffset, m.m_vtxBlockSize);
    return ByteReader(block.data(), block.size(), m.m_bigEndian);
}

// Elements that do not fit the declaration, or that the converter cannot read.
void FindDeclarationFaults(const TmcModel& m, const VertexDecl& d, bool ffFile, const std::string& object,
                           Diagnostics& found)
{
    Fault(found, d.m_stride == 0 || d.m_stride > 1024, DiagCode::kElement, object, "a declaration's stride");
    Fault(found, !BufferOf(m.m_vtxLayer.m_bufferArr, d.m_vtxBufferIndex), DiagCode::kReference, object,
          "a declaration's vertex buffer");
    Fault(found, !BufferOf(m.m_idxLayer.m_bufferArr, d.m_idxBufferIndex), DiagCode::kReference, object,
          "a declaration's index buffer");
    Fault(found, d.m_elementArr.empty() || d.m_elementArr.size() > 32, DiagCode::kCount, object,
          "a declaration's element count");
    bool position = false;
    // The loop stops at 32 elements because a wrong game type can yield a huge count; the count
    // itself has been reported above.
    for (std::size_t k = 0; k < d.m_elementArr.size() && k < 32; ++k) {
        const VertexElement& e = d.m_elementArr[k];
        const std::uint32_t bytes = ElementBytes(e.m_usage, e.m_type, ffFile);
        // A position counts only if its type can be decoded, so an unknown type brings both the
        // element fault and the missing position fault.
        position = position || (e.m_usage == 0 && bytes != 0);
        // Summed in 64 bits, since an offset of 0xFFFFFFFC plus 12 would wrap to 8 in 32 bits and
        // pass. At a stride of 32, an element of 12 bytes at offset 24 ends at 36 and is a fault.
        Fault(found, bytes == 0 || std::uint64_t(e.m_offset) + bytes > d.m_stride, DiagCode::kElement, object,
              "an element of unknown type, or past the stride");
    }
    Fault(found, !position, DiagCode::kElement, object, "a declaration without a position");
}

// Vertex and index ranges past their buffers, vertices outside the data, positions that are
// not finite (a few vertices of the subset are looked at).
void FindSubsetDataFaults(const TmcModel& m, const VertexDecl& d, const Subset& s, const ByteReader& data,
                          std::uint64_t origin, bool ffFile, const std::string& object, Diagnostics& found)
{
    const std::uint64_t stride = d.m_stride;
    // Indices take 2 bytes each: a buffer of 300 bytes holds 150, so a subset that starts at 100
    // with 60 indices runs past it.
    if (const BufferInfo* b = BufferOf(m.m_idxLayer.m_bufferArr, d.m_idxBufferIndex))
        Fault(found, std::uint64_t(s.m_startIndex) + s.m_indexCount > b->m_size / 2, DiagCode::kOverrun, object,
              "a subset's indices past their buffer");
    const BufferInfo* b = BufferOf(m.m_vtxLayer.m_bufferArr, d.m_vtxBufferIndex);
    // Without a buffer or a stride no vertex can be placed; both were reported with the
    // declaration.
    if (!b || stride == 0)
        return;
    // The buffer's size is divided by the stride, so a partial vertex at its end does not count:
    // 1000 bytes at a stride of 32 hold 31.
    Fault(found, std::uint64_t(s.m_baseVertex) + s.m_vertexCount > b->m_size / stride, DiagCode::kOverrun, object,
          "a subset's vertices past their buffer");

    // A subset whose first vertex lies past the data has none inside it.
    const std::uint64_t start = std::uint64_t(b->m_offset) + m.m_vtxBlockOffset;
    const std::uint64_t skip = std::uint64_t(s.m_baseVertex) * stride;
    // Turns a position in the data file into one in the reader. With the block at 4096, the buffer
    // at 256 in it, base vertex 10 and stride 32, this gives 4352 - 4096 + 320 = 576. The test on
    // start keeps the subtraction from wrapping; a start before the origin is treated as past the
    // end.
    const std::uint64_t first = start >= origin && skip <= data.Size() ? start - origin + skip : data.Size();
    const std::uint64_t inside = data.Fit(first, s.m_vertexCount, stride);
    Fault(found, inside < s.m_vertexCount, DiagCode::kOverrun, object, "a subset's vertices past the data");

    const VertexElement* position = nullptr;
    for (const VertexElement& e : d.m_elementArr)
        if (e.m_usage == kUsagePosition && ElementBytes(kUsagePosition, e.m_type, ffFile) != 0) {
            position = &e;
            break;
        }
    if (!position || inside == 0)
        return;
    // Eight vertices spread over those inside the data.
    constexpr std::uint64_t kSamples = 8;
    // Looks at eight vertices at most, which keeps the cost per subset small whatever its size.
    for (std::uint64_t k = 0; k < kSamples && k < inside; ++k) {
        // Spreads the samples from the first vertex to the last: 100 vertices give 0, 14, 28, 42,
        // 56, 70, 84 and 99. With eight or fewer, each one is looked at.
        const std::uint64_t i = inside <= kSamples ? k : k * (inside - 1) / (kSamples - 1);
        const std::uint64_t at = first + i * stride + position->m_offset;
        if (!data.Has(at, 12))
            break; // an element past its stride, counted with the declaration
        const float v[3] = {data.F32(at), data.F32(at + 4), data.F32(at + 8)};
        // The bound of 1e7 also catches finite but absurd values, as appear when other bytes are
        // taken for floats. The loop ends at the first bad vertex, so a subset adds one such
        // fault, not up to eight.
        if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2]) || std::fabs(v[0]) > 1e7f ||
            std::fabs(v[1]) > 1e7f || std::fabs(v[2]) > 1e7f) {
            Fault(found, true, DiagCode::kNotFinite, object, "a subset's positions");
            break;
        }
    }
}

void FindGeometryFaults(const TmcModel& m, const ByteReader& tmc, Diagnostics& found)
{
    // The flag goes down to FindVertexFormat, where it takes part in choosing the format of an
    // element.
    const bool ffFile = m.m_header.m_version[0] == 0xFF;
    std::uint64_t origin = 0;
    const ByteReader data = VertexData(m, tmc, origin);
    for (const ObjGeo& o : m.m_mdlGeoArr) {
        Fault(found, !IsPlainName(o.m_name), DiagCode::kName, o.m_name, "an object's name");
        for (const VertexDecl& d : o.m_declBlock.m_declArr)
            if (d.m_stride != 0 || !d.m_elementArr.empty()) // an empty entry stands for none
                FindDeclarationFaults(m, d, ffFile, o.m_name, found);
        for (const Subset& s : o.m_subsetArr) {
            const VertexDecl* d = DeclOf(o, s);
            Fault(found, !d, DiagCode::kReference, o.m_name, "a subset's declaration");
            // Material indexes are checked only when the model has material records; without them
            // there is no range to check against.
            Fault(found, !m.m_mtrColArr.empty() && s.m_materialIndex >= m.m_mtrColArr.size(), DiagCode::kReference,
                  o.m_name, "a subset's material");
            Fault(found, s.m_texRefCount > 10, DiagCode::kCount, o.m_name, "a subset's texture count");
            // Gathered into one flag so that a subset with several bad references counts once. A
            // negative id is not held against it; with 20 textures, ids 20 and up are.
            bool badTexture = false;
            for (const TexRef& t : s.m_texRefArr)
                badTexture = badTexture || (t.m_texId >= 0 && std::uint64_t(t.m_texId) >= m.m_texArr.size());
            Fault(found, badTexture, DiagCode::kReference, o.m_name, "a subset's texture");
            if (d)
                FindSubsetDataFaults(m, *d, s, data, origin, ffFile, o.m_name, found);
        }
    }
}

void FindSkeletonFaults(const TmcModel& m, Diagnostics& found)
{
    const auto& nodes = m.m_nodeLayer.m_nodeObjArr;
    // Compares the count the node layer's header states with the nodes actually read, and only
    // when both layers are present.
    if (m.m_nodeLayer.m_sectionIndex != -1 && m.m_hieLayer.m_sectionIndex != -1)
        Fault(found, m.m_nodeLayer.m_count1 != nodes.size(), DiagCode::kCount, m.m_tmcPath, "the bone count");
    for (const NodeObj& node : nodes)
        Fault(found, !node.NameIs("NodeObj") || !IsPlainName(node.m_name), DiagCode::kName, node.m_name,
              "a bone's name");
    const auto& bones = m.m_hieLayer.m_boneArr;
    for (std::size_t i = 0; i < bones.size(); ++i) {
        // The link must hold both ways: if bone 2 lists child 5, bone 5 must name 2 as its parent.
        // The range tests come first in the chain, because they guard the lookup in bones.
        bool linked = true;
        for (std::int32_t c : bones[i].m_childBoneIdArr)
            linked = linked && c >= 0 && std::size_t(c) < bones.size() &&
                     bones[std::size_t(c)].m_parentBoneId == static_cast<std::int32_t>(i);
        Fault(found, !linked, DiagCode::kLink, bones[i].m_name, "a bone's children");
        Fault(found, !IsFinite(bones[i].m_matrix), DiagCode::kNotFinite, bones[i].m_name, "a bone's matrix");
    }
    // One fault per matrix section, however many of its matrices are bad, so a large skeleton does
    // not outweigh the other findings.
    for (const MatrixData* matrices : {&m.m_glblMtx, &m.m_bnOfsMtx}) {
        bool finite = true;
        for (const glm::mat4& x : matrices->m_matrixArr)
            finite = finite && IsFinite(x);
        Fault(found, !finite, DiagCode::kNotFinite, matrices->Name(), "the bone matrices");
    }
}

void FindSectionFaults(const TmcModel& m, const ByteReader& tmc, Diagnostics& found)
{
    // Position and size are added in 64 bits, since two large 32-bit values could wrap to a sum
    // that seems to lie inside the file.
    for (const SectionHeader& s : m.m_sectionArr)
        Fault(found, std::uint64_t(s.m_filePos) + s.m_size > tmc.Size(), DiagCode::kOverrun, s.Name(),
              "a section past the file");
    // An LHeader places blocks in a companion that is not there.
    Fault(found, m.m_lHeader.NameIs("LHeader") && !platform::PathExists(m.m_tmclPath), DiagCode::kMissingCompanion,
          m.m_tmclPath, "the companion");
}

void DigestSections(const TmcModel& m, Digest& d)
{
    // The byte order and each section's place and size open the digest for every use, so reads
    // that lay the file out differently do not compare equal.
    d.U32(m.m_bigEndian);
    d.U64(m.m_sectionArr.size());
    for (const SectionHeader& s : m.m_sectionArr)
        d.Header(s);
}

void DigestCompanion(const TmcModel& m, Digest& d)
{
    // The companion's name matters only when something is read from it.
    if (m.m_lHeader.NameIs("LHeader") || !m.m_texArr.empty())
        d.Text(m.m_tmclPath);
    for (std::uint32_t v : {m.m_texBlockOffset, m.m_texBlockSize, m.m_vtxBlockOffset, m.m_vtxBlockSize,
                            m.m_idxBlockOffset, m.m_idxBlockSize})
        d.U32(v);
}

void DigestTextures(const TmcModel& m, Digest& d)
{
    // The count precedes the records, here and in the other lists, so that the end of one list
    // cannot be mistaken for the start of the next.
    d.U64(m.m_texArr.size());
    for (const TextureRecord& t : m.m_texArr) {
        d.Text(t.m_name);
        d.Bytes(t.m_resType, sizeof t.m_resType);
        for (std::uint32_t v : {t.m_resOffset, t.m_resSize, t.m_dataOffset, t.m_dataSize, t.m_texFormat, t.m_width,
                                t.m_height})
            d.U32(v);
    }
}

void DigestGeometry(const TmcModel& m, Digest& d)
{
    // Values enter field by field, not as whole structs, because padding between fields has no
    // defined content and could make equal reads differ.
    for (const std::vector<BufferInfo>* buffers : {&m.m_vtxLayer.m_bufferArr, &m.m_idxLayer.m_bufferArr}) {
        d.U64(buffers->size());
        for (const BufferInfo& b : *buffers) {
            d.U32(b.m_offset);
            d.U32(b.m_size);
        }
    }
    d.U64(m.m_mdlGeoArr.size());
    for (const ObjGeo& o : m.m_mdlGeoArr) {
        d.Text(o.m_name);
        d.I32(o.m_index);
        d.U64(o.m_declBlock.m_declArr.size());
        for (const VertexDecl& x : o.m_declBlock.m_declArr) {
            for (std::uint32_t v : {x.m_vtxBufferIndex, x.m_idxBufferIndex, x.m_stride})
                d.U32(v);
            d.U64(x.m_elementArr.size());
            for (const VertexElement& e : x.m_elementArr)
                for (std::uint32_t v : {e.m_offset, e.m_type, std::uint32_t(e.m_usage), std::uint32_t(e.m_usageIndex)})
                    d.U32(v);
        }
        d.U64(o.m_subsetArr.size());
        for (const Subset& s : o.m_subsetArr) {
            for (std::uint32_t v : {s.m_materialIndex, s.m_declIndex, s.m_startIndex, s.m_indexCount, s.m_baseVertex,
                                    s.m_vertexCount})
                d.U32(v);
            d.U64(s.m_texRefArr.size());
            for (const TexRef& t : s.m_texRefArr) {
                d.U32(t.m_texType);
                d.I32(t.m_texId);
            }
        }
    }
    d.U64(m.m_mtrColArr.size());
    for (const MtrColRecord& r : m.m_mtrColArr)
        d.Bytes(r.m_colors.data(), sizeof r.m_colors);
}

void DigestSkeleton(const TmcModel& m, Digest& d)
{
    d.U64(m.m_nodeLayer.m_nodeObjArr.size());
    for (const NodeObj& node : m.m_nodeLayer.m_nodeObjArr) {
        d.Text(node.m_name);
        d.I32(node.m_boneId);
        d.U64(node.m_objDataArr.size());
        for (const NodeObjData& o : node.m_objDataArr) {
            d.I32(o.m_objGeoIndex);
            d.Matrix(o.m_matrix);
            d.U64(o.m_boneIdArr.size());
            for (std::int32_t b : o.m_boneIdArr)
                d.I32(b);
        }
    }
    d.U64(m.m_hieLayer.m_boneArr.size());
    for (const BoneInfo& b : m.m_hieLayer.m_boneArr) {
        d.Matrix(b.m_matrix);
        d.I32(b.m_parentBoneId);
        d.U64(b.m_childBoneIdArr.size());
        for (std::int32_t c : b.m_childBoneIdArr)
            d.I32(c);
    }
    for (const MatrixData* matrices : {&m.m_glblMtx, &m.m_bnOfsMtx}) {
        d.U64(matrices->m_matrixArr.size());
        for (const glm::mat4& x : matrices->m_matrixArr)
            d.Matrix(x);
    }
}

void DigestPhysics(const TmcModel& m, Digest& d)
{
    // For points, springs and mixers only the counts enter: two reads that differ just in those
    // records' values share a digest.
    const AcsCls& a = m.m_acsCls;
    d.U64(a.m_physObjSet.m_physObjArr.size());
    for (std::size_t i = 0; i < a.m_physObjSet.m_physObjArr.size(); ++i) {
        const PhysicsObj& o = a.m_physObjSet.m_physObjArr[i];
        // -1 stands in for an object without an info entry, so each object feeds the same number
        // of values.
        d.I32(i < a.m_physObjInfo.m_infoArr.size() ? a.m_physObjInfo.m_infoArr[i].m_type : -1);
        d.I32(o.m_boneId);
        for (std::size_t v : {o.m_pointArr.size(), o.m_springArr.size(), o.m_mixerArr.size()})
            d.U64(v);
    }
    d.U64(a.m_attachSet.m_attachArr.size());
    for (std::size_t i = 0; i < a.m_attachSet.m_attachArr.size(); ++i) {
        const Attachment& t = a.m_attachSet.m_attachArr[i];
        d.I32(i < a.m_attachInfo.m_infoArr.size() ? a.m_attachInfo.m_infoArr[i].m_type : -1);
        d.I32(t.m_boneId);
        d.Bytes(&t.m_rotationDeg, sizeof t.m_rotationDeg);
    }
    for (const BoneList* list : {&a.m_boneListA, &a.m_boneListB}) {
        d.U64(list->m_boneIdArr.size());
        for (std::int32_t b : list->m_boneIdArr)
            d.I32(b);
    }
}

std::uint64_t DigestOf(const TmcModel& m, GameTypeUse use)
{
    Digest d;
    DigestSections(m, d);
    DigestCompanion(m, d);
    DigestTextures(m, d);
    // The use decides what counts as a difference: unpacking stops at the textures, converting
    // adds geometry and skeleton, and info adds physics on top. Digests can therefore be compared
    // only when made for the same use.
    switch (use) {
    case GameTypeUse::kImportDds:
        // Game type 3 moves the textures into a new companion: its files differ from any other's.
        d.U32(m.m_gameType == 3);
        d.Bytes(m.m_lHeaderBody.data(), m.m_lHeaderBody.size());
        d.U32(m.m_ttdlDataSize);
        d.U32(m.m_ttdlTag);
        break;
    case GameTypeUse::kUnpack:
        break;
    case GameTypeUse::kConvert:
    case GameTypeUse::kInfo:
        DigestGeometry(m, d);
        DigestSkeleton(m, d);
        if (use == GameTypeUse::kInfo)
            DigestPhysics(m, d);
        break;
    }
    return d.Value();
}

GameTypeScore ScoreRead(const std::string& tmcPath, const platform::MappedFile& file, std::int32_t gameType,
                        GameTypeUse use)
{
    // The mapping must be of the file at tmcPath: ReadTmc opens the path itself, while the mapping
    // serves the range checks afterwards.
    GameTypeScore score;
    score.m_type = gameType;
    TmcModel model;
    TmcReadOptions options;
    options.m_gameType = gameType;
    options.m_copyCompanionBlocks = false; // the blocks are looked at where they are mapped
    Diagnostics found; // held back: nothing of a scoring read is printed
    score.m_read = ReadTmc(tmcPath, options, found, model);
    // A failed read carries no score or digest; callers must test m_read before they compare
    // either.
    if (!score.m_read)
        return score;
    // The byte order is known only after the read, so this reader is made anew for each game type.
    const ByteReader tmc(file.Data(), file.Size(), model.m_bigEndian);
    FindSectionFaults(model, tmc, found);
    FindGeometryFaults(model, tmc, found);
    FindSkeletonFaults(model, found);
    // Both scores count what is in the list at this moment, so they must come after the three
    // Find...Faults calls.
    score.m_score = ReadScore(found);
    score.m_structural = StructuralScore(found);
    score.m_digest = DigestOf(model, use);
    return score;
}

} // namespace

bool CountsAgainstRead(DiagCode code)
{
    // A code that is not listed falls to the default and does not weigh on the score; a new code
    // that marks a bad read has to be added here.
    switch (code) {
    // What the reader reports as wrong.
    case DiagCode::kFileShort:
    case DiagCode::kSectionEndsBeforeStart:
    case DiagCode::kSectionOutsideFile:
    case DiagCode::kRecordsPastSection:
    case DiagCode::kSectionCountMismatch:
    case DiagCode::kPhysicsSetCount:
    case DiagCode::kHierarchyWithoutNodes:
    case DiagCode::kSubsetReference:
    case DiagCode::kPaletteBone:
    case DiagCode::kBoneParent:
    case DiagCode::kBoneChild:
    case DiagCode::kNodeBoneMismatch:
    case DiagCode::kNodeMatrix:
    case DiagCode::kRootBoneMatrix:
    case DiagCode::kHierarchyCount:
    case DiagCode::kUnknownTextureType:
    case DiagCode::kPhysicsFault:
    case DiagCode::kUnknownPhysicsType:
    case DiagCode::kCompanionCase:
    case DiagCode::kCompanionOpen:
    case DiagCode::kTextureNoName:
    case DiagCode::kTextureWrite:
    case DiagCode::kTextureOutsideCompanion:
    // What the scorer finds in the records read.
    case DiagCode::kReference:
    case DiagCode::kOverrun:
    case DiagCode::kElement:
    case DiagCode::kNotFinite:
    case DiagCode::kName:
    case DiagCode::kCount:
    case DiagCode::kLink:
    case DiagCode::kMissingCompanion:
        return true;
    default:
        return false;
    }
}

// How many of the records found carry a code the rule takes.
static std::uint32_t CountWhere(const Diagnostics& found, bool (*takes)(DiagCode))
{
    // Walks the codes by number, so it relies on DiagCode running from 0 to kDiagCodeCount - 1.
    std::uint32_t n = 0;
    for (std::size_t i = 0; i < kDiagCodeCount; ++i)
        if (takes(static_cast<DiagCode>(i)))
            n += static_cast<std::uint32_t>(found.Count(static_cast<DiagCode>(i)));
    return n;
}

std::uint32_t ReadScore(const Diagnostics& found)
{
    return CountWhere(found, CountsAgainstRead);
}

bool IsStructural(DiagCode code)
{
    // Each code here is also in CountsAgainstRead, so the structural score cannot exceed the read
    // score. Findings on physics, node matrices, or opening the companion and choosing among its
    // names are left out.
    switch (code) {
    case DiagCode::kFileShort:
    case DiagCode::kSectionEndsBeforeStart:
    case DiagCode::kSectionOutsideFile:
    case DiagCode::kRecordsPastSection:
    case DiagCode::kSectionCountMismatch:
    case DiagCode::kSubsetReference:
    case DiagCode::kPaletteBone:
    case DiagCode::kBoneParent:
    case DiagCode::kBoneChild:
    case DiagCode::kTextureOutsideCompanion:
    case DiagCode::kReference:
    case DiagCode::kOverrun:
    case DiagCode::kElement:
    case DiagCode::kNotFinite:
    case DiagCode::kName:
    case DiagCode::kCount:
    case DiagCode::kLink:
    case DiagCode::kMissingCompanion:
        return true;
    default:
        return false;
    }
}

std::uint32_t StructuralScore(const Diagnostics& found)
{
    return CountWhere(found, IsStructural);
}

GameTypeScore ScoreGameType(const std::string& tmcPath, std::int32_t gameType, GameTypeUse use)
{
    platform::MappedFile file;
    if (!file.Open(tmcPath)) {
        // A file that cannot be opened gives a score that carries nothing but the type asked for.
        GameTypeScore none;
        none.m_type = gameType;
        return none;
    }
    return ScoreRead(tmcPath, file, gameType, use);
}

GameTypeChoice ChooseGameType(const std::string& tmcPath, GameTypeUse use)
{
    GameTypeChoice choice;
    CompanionListingScope listings; // each read looks for its companion in the same folder
    platform::MappedFile file;
    const bool opened = file.Open(tmcPath);
    // Each type gets an entry, read or not, so that a type is also its index in m_scores; the
    // lookups below and in CleanerGameTypes depend on that.
    for (std::int32_t t = 0; t < kGameTypeCount; ++t) {
        GameTypeScore score;
        score.m_type = t;
        if (opened)
            score = ScoreRead(tmcPath, file, t, use);
        choice.m_scores.push_back(score);
    }

    bool any = false;
    for (GameTypeScore& s : choice.m_scores) {
        if (!s.m_read)
            continue;
        // The search runs upwards and finds the entry itself at the latest, so m_sameAs is the
        // lowest type with this digest, and equals the own type when no lower one matches.
        for (const GameTypeScore& lower : choice.m_scores)
            if (lower.m_read && lower.m_digest == s.m_digest) {
                s.m_sameAs = lower.m_type;
                break;
            }
        // The first readable type sets the best score outright; the minimum applies from the
        // second one on.
        choice.m_bestScore = any ? std::min(choice.m_bestScore, s.m_score) : s.m_score;
        any = true;
    }
    if (!any)
        return choice;
    // With scores 4, 0, 0 and 2 the types 1 and 2 are best. If their digests agree, 1 is the sole
    // candidate and the choice; if not, both are candidates and the type is -1.
    for (const GameTypeScore& s : choice.m_scores) {
        if (!s.m_read || s.m_score != choice.m_bestScore)
            continue;
        bool seen = false;
        for (std::int32_t c : choice.m_candidates)
            seen = seen || choice.m_scores[std::size_t(c)].m_digest == s.m_digest;
        if (!seen)
            choice.m_candidates.push_back(s.m_type);
    }
    choice.m_ambiguous = choice.m_candidates.size() > 1;
    // The list has at least one entry here: some type was read, and the best score is that of a
    // readable type.
    choice.m_type = choice.m_ambiguous ? -1 : choice.m_candidates[0];
    return choice;
}

std::vector<std::int32_t> CleanerGameTypes(const GameTypeChoice& choice, std::int32_t given)
{
    std::vector<std::int32_t> cleaner;
    // The range test also covers -1, the value an ambiguous choice carries, and guards the lookup
    // below.
    if (given < 0 || given >= static_cast<std::int32_t>(choice.m_scores.size()))
        return cleaner;
    const GameTypeScore& mine = choice.m_scores[std::size_t(given)];
    if (!mine.m_read || mine.m_structural == 0)
        return cleaner;
    std::uint32_t fewest = mine.m_structural;
    for (const GameTypeScore& s : choice.m_scores)
        if (s.m_read)
            fewest = std::min(fewest, s.m_structural);
    // Only strictly fewer structural faults count as cleaner. A given type with 3 gets an empty
    // list when the others have 3 or more; if two others have 1 each and equal digests, the lower
    // of the two is returned.
    if (fewest == mine.m_structural)
        return cleaner;
    for (const GameTypeScore& s : choice.m_scores) {
        if (!s.m_read || s.m_structural != fewest)
            continue;
        bool seen = false;
        for (std::int32_t c : cleaner)
            seen = seen || choice.m_scores[std::size_t(c)].m_digest == s.m_digest;
        if (!seen)
            cleaner.push_back(s.m_type);
    }
    return cleaner;
}
