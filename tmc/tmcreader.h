// TmcModel: everything read from one TMC and its companion data file (".tmcl", or ".ttgl" for
// game types 5 and 6). A model is read once by ReadTmc, used and cleared. Reading writes nothing:
// the textures are records of where their bytes lie (tmc/texture.h), written by the commands that
// write them (tmc/texturefiles.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "base/platform.h"
#include "tmc/acscls.h"
#include "base/bytereader.h"
#include "tmc/mdlgeo.h"
#include "tmc/mdlinfo.h"
#include "tmc/mtrcol.h"
#include "tmc/nodelayer.h"
#include "tmc/physicsfault.h"
#include "tmc/sectionheader.h"
#include "tmc/texture.h"
#include "tmc/vtxlayer.h"

// How a model is read.
struct TmcReadOptions {
    std::int32_t m_gameType = 0;
    // On: the companion's vertex and index blocks are copied into the model (m_vtxBlockData,
    // m_idxBlockData) and no file stays open after the read. Off: nothing is copied; the model
    // keeps the TMC and the companion mapped (m_tmcFile, m_companionFile) for readers that view
    // the bytes in place (the converter does).
    bool m_copyCompanionBlocks = true;
};

class TmcModel;

// Reads the TMC at `path` and its companion into `model` (cleared first). False when the file
// cannot be opened or is not a TMC; problems inside sections are reported into `diagnostics` and
// the read goes on.
bool ReadTmc(const std::string& path, const TmcReadOptions& options, Diagnostics& diagnostics, TmcModel& model);

class TmcModel {
public:
    std::int32_t m_gameType = 0; // the game type it was read as
    bool m_bigEndian = false;
    std::string m_tmcPath;
    std::string m_tmclPath;

    SectionHeader m_header;
    std::vector<SectionHeader> m_sectionArr;

    SectionHeader m_lHeader;
    std::vector<std::uint8_t> m_lHeaderBody;
    std::uint32_t m_texBlockOffset = 0;
    std::uint32_t m_texBlockSize = 0;
    std::uint32_t m_vtxBlockOffset = 0;
    std::uint32_t m_vtxBlockSize = 0;
    std::vector<std::uint8_t> m_vtxBlockData;
    std::uint32_t m_idxBlockOffset = 0;
    std::uint32_t m_idxBlockSize = 0;
    std::vector<std::uint8_t> m_idxBlockData;
    // Read with TmcReadOptions::m_copyCompanionBlocks off, the vertex and index blocks are not
    // copied: m_vtxBlockData and m_idxBlockData stay empty, and the files stay mapped here (the
    // companion when the LHeader had it opened).
    std::shared_ptr<platform::MappedFile> m_tmcFile;
    std::shared_ptr<platform::MappedFile> m_companionFile;
    std::uint32_t m_tmclBlockCount = 0;
    std::uint32_t m_tmclTotalSize = 0;

    SectionHeader m_mdlGeo;
    std::vector<ObjGeo> m_mdlGeoArr;
    SectionHeader m_mdlInfo;
    std::vector<MdlInfoObj> m_mdlInfoArr;
    VtxLayer m_vtxLayer;
    IdxLayer m_idxLayer;
    NodeLayer m_nodeLayer;
    HieLayer m_hieLayer;
    MatrixData m_glblMtx;
    MatrixData m_bnOfsMtx;
    std::vector<BoneExtraRecord> m_boneExtraArr; // the unnamed per-bone block
    MtrCol m_mtrCol;
    std::vector<MtrColRecord> m_mtrColArr;
    std::vector<TextureRecord> m_texArr;
    std::vector<GtxFile> m_gtxFileArr; // TTC: the GTX files that end with their end block
    std::uint32_t m_ttdlDataSize = 0;
    std::uint32_t m_ttdlTag = 0;
    AcsCls m_acsCls;

    // Releases everything the model holds.
    void Clear();

    // The companion path for a TMC path and game type.
    static std::string CompanionPathOf(const std::string& tmcPath, std::int32_t gameType);

    // Section parsers, run by ReadTmc. Positions are absolute in the TMC; each reports its
    // own messages (into the sink of the read) and never fails the read.
    void ParseVtxLayer(const ByteReader& tmc, std::uint32_t pos);
    void ParseIdxLayer(const ByteReader& tmc, std::uint32_t pos);
    void ParseObjGeo(const ByteReader& tmc, std::uint32_t pos, ObjGeo& object);
    void ParseVertexDecls(const ByteReader& tmc, std::uint32_t pos, VertexDeclBlock& block);
    void ParseMdlInfoObj(const ByteReader& tmc, std::uint32_t pos, MdlInfoObj& object);
    void ParseMtrCol(const ByteReader& tmc, std::uint32_t pos);
    void ParseNodeLayer(const ByteReader& tmc, std::uint32_t pos, NodeLayer& layer);
    void ParseNodeObj(const ByteReader& tmc, std::uint32_t pos, NodeObj& node);
    void ParseHierarchyLayer(const ByteReader& tmc, std::uint32_t pos, const NodeLayer& nodeLayer, HieLayer& hie);
    // Used for GlblMtx and BnOfsMtx alike.
    void ParseGlblMtx(const ByteReader& tmc, std::uint32_t pos, const NodeLayer& nodeLayer, MatrixData& matrices);
    void ParseBoneExtra(const ByteReader& tmc, std::uint32_t pos, std::uint32_t count,
                        std::vector<BoneExtraRecord>& records);

    // Physics sets (tmc/acscls.cpp, tmc/physicsobj.cpp), read after the skeleton layers;
    // every bone index is named through `nodeLayer`.
    void ParseAcsCls(const ByteReader& tmc, std::uint32_t pos, const NodeLayer& nodeLayer, AcsCls& acsCls);
    void ParsePhysicsObjSet(const ByteReader& tmc, std::uint32_t pos, const NodeLayer& nodeLayer, PhysicsObjSet& set,
                            PhysicsInfoTable& info);
    void ParseAttachSet(const ByteReader& tmc, std::uint32_t pos, const NodeLayer& nodeLayer, AttachSet& set,
                        PhysicsInfoTable& info);
    void ParseBoneList(const ByteReader& tmc, std::uint32_t pos, const NodeLayer& nodeLayer, BoneList& list);
    void ParsePhysicsObj(const ByteReader& tmc, std::uint32_t pos, std::int32_t type, const NodeLayer& nodeLayer,
                         PhysicsObj& object);
    void ParsePhysicsPoints(const ByteReader& tmc, std::uint32_t pos, const NodeLayer& nodeLayer, PhysicsObj& object);
    void ParsePhysicsSprings(const ByteReader& tmc, std::uint32_t pos, PhysicsObj& object);
    void ParseU16List(const ByteReader& tmc, std::uint32_t pos, SectionHeader& header, std::vector<std::uint16_t>& out);

private:
    // The name of a bone for the physics sets; empty, and reported, when the node layer has no
    // such bone.
    std::string PhysicsBoneName(const NodeLayer& nodeLayer, std::int32_t boneId);
    void ReportPhysicsFault(PhysicsFault fault);
    // How many of `count` records of `length` bytes, `stride` bytes apart from pos, may be read:
    // those inside the file (a cut marks the overrun) and within the record budget, which
    // physics records are charged by their bytes so that overlapping parts in a damaged file
    // cannot multiply the memory they take.
    std::uint64_t CountableBytes(const ByteReader& tmc, std::uint64_t pos, std::uint64_t count, std::uint64_t stride,
                                 std::uint64_t length);
    // How many of `count` records that stand for `size` bytes each the record budget allows.
    std::uint64_t TakeBytes(std::uint64_t count, std::uint64_t size);
    std::uint32_t m_physicsFaults = 0;
    void ParseLHeader(const ByteReader& tmc, bool copyCompanionBlocks);
    void SizeRawSections();
    void DispatchSection(const ByteReader& tmc, std::size_t j);
    void PostProcess(const ByteReader& tmc);
    friend bool ReadTmc(const std::string& path, const TmcReadOptions& options, Diagnostics& diagnostics,
                        TmcModel& model);
    bool Read(const std::string& path, const TmcReadOptions& options, Diagnostics& diagnostics);
    // Texture sections (tmc/ttdm.cpp, tmc/ttx.cpp, tmc/ttc.cpp), the section at index `section`
    // of m_sectionArr: append to m_texArr (and m_gtxFileArr).
    void ParseTtdm(const ByteReader& tmc, const SectionHeader& header, std::int32_t section);
    void ParseTtx(const ByteReader& tmc, const SectionHeader& header, std::int32_t section);
    void ParseTtc(const ByteReader& tmc, const SectionHeader& header, std::int32_t section);
    // Whether a raw section is the unnamed per-bone block, which only its size tells.
    bool IsBoneExtraBlock(const SectionHeader& section) const;
    // Reports declaration and buffer indices that name nothing, once, after the read.
    void CheckReferences();

    // Overlapping records in a damaged file could multiply the work without bound; all records
    // together may not outnumber the TMC's bytes. Returns how many of `wanted` may be read.
    std::uint64_t TakeRecords(std::uint64_t wanted);
    // `count` elements of `size` bytes at pos, clipped to the file (marking it overrun) and to
    // the record budget.
    std::uint64_t Countable(const ByteReader& tmc, std::uint64_t pos, std::uint64_t count, std::uint64_t size);
    // ReadSectionHeader for a record inside a section: the table entries it copies count against
    // the record budget too (records sharing one large table would otherwise each copy it).
    void ReadRecordHeader(const ByteReader& tmc, std::uint32_t pos, SectionHeader& header);
    std::uint64_t m_recordBudget = 0;
    bool m_budgetReported = false;
    // Reports, once per file, that data past its end was read as zero.
    void WarnOverrun(const ByteReader& reader, const std::string& path);
    // The sink of the read under way (one that nobody reads outside a read).
    Diagnostics& Diag() { return m_diagnostics ? *m_diagnostics : m_unread; }
    Diagnostics* m_diagnostics = nullptr;
    Diagnostics m_unread;
};

// Whether a section record is a table section (its header words come from the file).
bool IsTableSection(const SectionHeader& section);
