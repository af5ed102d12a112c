// Diagnostics: what the libraries below the front end have to say about their work, as records.
// A library is handed a sink and reports into it; it prints nothing itself. Each record says how
// bad the matter is (severity), what kind of matter it is (code: what programs act on, game type
// auto's scoring among them), what it is about (subject: a file, a mesh, a bone; may be empty)
// and the line a person reads (text: the whole line as the front end prints it, without its line
// end). The front end prints the records, or lists them (info --json); a listener set on a sink
// sees each record as it arrives, so that records print in order with the front end's own lines.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/print.h" // TMCKIT_PRINTF

enum class Severity : std::uint8_t {
    kInfo,    // what was found or done; nothing is wrong
    kWarning, // something is wrong or left out, and the work goes on
    kError,   // the work (or a part of it) failed
};

// The kinds of matter, each with the name info --json gives it. Adding a kind is one line here.
// The structural kinds (reference, overrun, element, ...) are also what game type auto's scorer
// finds in a read; the others are the messages of the reader, the phases and the tools.
#define TMCKIT_DIAG_CODES(X)                                                                                 \
    /* the model reader */                                                                                  \
    X(kNotTmc, "not-tmc")                                   /* the file is not a TMC model */               \
    X(kReading, "reading")                                  /* the reader starts on a file */               \
    X(kFileShort, "file-short")                             /* the file is shorter than it says */          \
    X(kSectionEndsBeforeStart, "section-ends-before-start")                                                 \
    X(kSectionOutsideFile, "section-outside-file")          /* a section or texture past its file */        \
    X(kRecordsPastSection, "records-past-section")          /* more records named than fit */               \
    X(kSectionCountMismatch, "section-count-mismatch")      /* a layer's records and the nodes differ */    \
    X(kLayerTables, "layer-tables")                         /* a buffer layer's two tables differ */        \
    X(kPhysicsSetCount, "physics-set-count")                /* ACSCLS holds fewer than its four sets */     \
    X(kHierarchyWithoutNodes, "hierarchy-without-nodes")                                                    \
    X(kBoneCount, "bone-count")                             /* how many bones the node layer holds */       \
    X(kSubsetReference, "subset-reference")                 /* a subset names a record that is not there */ \
    X(kPaletteBone, "palette-bone")                         /* a bone palette names a bone that is not there */ \
    X(kBoneParent, "bone-parent")                           /* a bone names a parent that is not there */   \
    X(kBoneChild, "bone-child")                             /* a bone names a child that is not there */    \
    X(kNodeBoneMismatch, "node-bone-mismatch")              /* a node's object names another bone */        \
    X(kNodeMatrix, "node-matrix")                           /* a node's object matrix is not the identity */ \
    X(kRootBoneMatrix, "root-bone-matrix")                  /* the root bone's matrix is not the identity */ \
    X(kNodeObjects, "node-objects")                         /* a node holds more than one object */         \
    X(kHierarchyCount, "hierarchy-count")                   /* a hierarchy record says more than 8 */       \
    X(kUnknownTextureType, "unknown-texture-type")                                                          \
    X(kPhysics, "physics")                                  /* the physics sets found */                    \
    X(kPhysicsFault, "physics-fault")                       /* a physics record makes no sense */           \
    X(kUnknownPhysicsType, "unknown-physics-type")                                                          \
    X(kCompanionCase, "companion-case")                     /* only companions differing in letter case */  \
    X(kCompanionOpen, "companion-open")                     /* the companion cannot be opened */            \
    X(kTextureNoName, "texture-no-name")                                                                    \
    X(kTextureWrite, "texture-write")                       /* a texture file cannot be written */          \
    X(kTextureOutsideCompanion, "texture-outside-companion")                                                \
    /* what game type auto's scorer finds in a read */                                                      \
    X(kReference, "reference")                              /* an index past the records it names */        \
    X(kOverrun, "overrun")                                  /* a range past its buffer or file */           \
    X(kElement, "element")                                  /* a vertex element that cannot be read */      \
    X(kNotFinite, "not-finite")                             /* positions or matrices not finite */          \
    X(kName, "name")                                        /* a name no file could hold */                 \
    X(kCount, "count")                                      /* counts that do not agree */                  \
    X(kLink, "link")                                        /* bones whose parent and child links disagree */ \
    X(kMissingCompanion, "missing-companion")               /* blocks placed in a companion not there */    \
    /* the scene phases */                                                                                  \
    X(kTextureId, "texture-id")                             /* a texture reference past the textures */     \
    X(kMaterialColour, "material-colour")                   /* a material without its colour record */      \
    X(kUnknownNormalType, "unknown-normal-type")                                                            \
    X(kUnknownUvType, "unknown-uv-type")                                                                    \
    X(kVertexOverrun, "vertex-overrun")                     /* a mesh reads past its vertex data */         \
    X(kIndexOverrun, "index-overrun")                       /* a mesh reads past its index data */          \
    X(kTriangleVertex, "triangle-vertex")                   /* triangles with vertices outside the mesh */  \
    X(kIndexLayout, "index-layout")                         /* lists that look like strips */               \
    X(kDataReused, "data-reused")                           /* data decoded many times over is cut */       \
    X(kUnknownWeightType, "unknown-weight-type")                                                            \
    X(kUnknownPaletteType, "unknown-palette-type")                                                          \
    X(kWeightCount, "weight-count")                         /* a vertex with more than four weights */      \
    X(kPaletteSlot, "palette-slot")                         /* weights whose palette slot names no bone */  \
    X(kSkin, "skin")                                        /* what the skin phase reports */               \
    X(kMesh, "mesh")                                        /* what the mesh phase reports */               \
    X(kSkeletonLeftOut, "skeleton-left-out")                                                                \
    X(kNoMesh, "no-mesh")                                   /* nothing can be converted */                  \
    X(kReadFailed, "read-failed")                           /* the model or its data cannot be read */      \
    X(kConvertFailed, "convert-failed")                                                                     \
    /* the writers and the tools */                                                                         \
    X(kWriteFailed, "write-failed")                         /* an output cannot be written */               \
    X(kTextureEmbed, "texture-embed")                       /* a texture cannot go into the GLB */          \
    X(kOpenFailed, "open-failed")                           /* an input cannot be opened */                 \
    X(kArchive, "archive")                                  /* what the archive tools report */             \
    X(kImport, "import")                                    /* what the way back reports */                 \
    X(kGltfWeights, "gltf-weights")                         /* skin weights glTF does not allow, kept */    \
    X(kImportReading, "import-reading")                     /* glb2tmc starts on a glTF */                  \
    X(kImportGltf, "import-gltf")                           /* the glTF cannot be imported */               \
    X(kImportModel, "import-model")                         /* the model cannot be taken as it is */        \
    X(kImportOutput, "import-output")                       /* an output would replace an input */          \
    X(kImportMatch, "import-match")                         /* the glTF's meshes against the subsets */     \
    X(kImportSwitch, "import-switch")                       /* how tmc2glb wrote the glTF, found or not */  \
    X(kImportSubset, "import-subset")                       /* a subset kept, emptied or not writable */    \
    X(kImportPalette, "import-palette")                     /* bone palettes gaining bones, or unable to */ \
    X(kImportLayout, "import-layout")                       /* the files cannot be laid out again */        \
    X(kImportTexture, "import-texture")                     /* the glTF's images against the textures */    \
    X(kImportWrote, "import-wrote")                         /* what the import changed and wrote */         \
    X(kImportFailed, "import-failed")                       /* the import stopped on an exception */        \
    X(kNote, "note")                                        /* any other line */

enum class DiagCode : std::uint16_t {
#define TMCKIT_DIAG_ENUM(name, text) name,
    TMCKIT_DIAG_CODES(TMCKIT_DIAG_ENUM)
#undef TMCKIT_DIAG_ENUM
        kCodeCount
};

constexpr std::size_t kDiagCodeCount = static_cast<std::size_t>(DiagCode::kCodeCount);

// The code's name ("section-outside-file"), and the severity's ("info", "warning", "error").
const char* DiagCodeName(DiagCode code);
const char* SeverityName(Severity severity);

struct Diagnostic {
    Severity m_severity = Severity::kInfo;
    DiagCode m_code = DiagCode::kNote;
    std::string m_subject;
    std::string m_text; // the line as printed, without its line end
    // How many times the line came in a row (a damaged mesh can say the same of each vertex): one
    // record stands for them all, and is printed and counted that many times.
    std::uint32_t m_repeat = 1;
};

// A sink of records for one piece of work (one model's read and conversion, one import). Not
// shared between threads: work split over threads reports into a sink per part, and the parts
// are appended in order (Append).
class Diagnostics {
public:
    using Listener = std::function<void(const Diagnostic&)>;

    // Told each record as it is reported or appended; an empty listener stops that.
    void SetListener(Listener listener) { m_listener = std::move(listener); }

    void Report(Severity severity, DiagCode code, std::string subject, std::string text);
    // printf-style: the format makes the whole line; one line end at its end is dropped.
    void Info(DiagCode code, std::string subject, const char* fmt, ...) TMCKIT_PRINTF(4, 5);
    void Warning(DiagCode code, std::string subject, const char* fmt, ...) TMCKIT_PRINTF(4, 5);
    void Error(DiagCode code, std::string subject, const char* fmt, ...) TMCKIT_PRINTF(4, 5);

    // The records of another sink, after this one's, each told to the listener.
    void Append(const Diagnostics& other);

    const std::vector<Diagnostic>& Records() const { return m_records; }
    bool Empty() const { return m_records.empty(); }
    // Counts take each repeat of a record as one.
    std::size_t Count(DiagCode code) const { return m_byCode[static_cast<std::size_t>(code)]; }
    std::size_t Count(Severity severity) const;
    void Clear();

private:
    void Add(Diagnostic record);

    std::vector<Diagnostic> m_records;
    std::array<std::size_t, kDiagCodeCount> m_byCode{};
    Listener m_listener;
};
