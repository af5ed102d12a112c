#include "app/convertplan.h"
#include "app/diagnosticsprint.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "base/paths.h"
#include "base/platform.h"
#include "archive/databin.h"

// Paths are the byte strings the rest of the tool uses (the ANSI code page on Windows), walked with
// the platform layer, so that names with accents reach the reader as any other command gets them.
namespace {

std::string Lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool HasTmcExtension(const std::string& name) { return Lower(ExtensionOf(FileNameOf(name))) == ".tmc"; }

std::string Joined(const std::string& folder, const std::string& name)
{
    if (folder.empty() || IsSeparator(folder.back()))
        return folder + name;
    return folder + "/" + name;
}

// The folder part of a path below an input ("sub/deep/" of "sub/deep/c.tmc"; "" for a name).
std::string FolderPartOf(const std::string& relative)
{
    const std::size_t sep = relative.find_last_of("/\\");
    return sep == std::string::npos ? std::string() : relative.substr(0, sep + 1);
}

bool StartsAsTmc(const std::string& path)
{
    unsigned char head[4] = {};
    std::FILE* f = platform::OpenFile(path, "rb");
    if (!f)
        return false;
    const std::size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    return n == 4 && std::memcmp(head, "TMC\0", 4) == 0;
}

// The TMC files below a folder, as paths relative to it, in name order. Folders nested deeper than
// 64 levels (a link back up the tree) are not walked.
void FindTmcFiles(const std::string& root, const std::string& relative, int depth, std::vector<std::string>& out)
{
    std::vector<platform::DirEntry> entries;
    if (depth > 64 || !platform::ListDirectory(Joined(root, relative), entries))
        return;
    for (const platform::DirEntry& e : entries) {
        const std::string path = relative + e.m_name;
        if (e.m_isDirectory)
            FindTmcFiles(root, path + "/", depth + 1, out);
        else if (HasTmcExtension(e.m_name))
            out.push_back(path);
    }
}

std::vector<std::string> TmcFilesUnder(const std::string& root)
{
    std::vector<std::string> files;
    FindTmcFiles(root, "", 0, files);
    std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
        const std::string la = Lower(a), lb = Lower(b);
        return la != lb ? la < lb : a < b;
    });
    return files;
}

struct Planner {
    const ConvertOptions& m_options;
    ConvertPlan m_plan;

    // The output folder of a model at `relative` below the input folder `besides`.
    std::string OutDirOf(const std::string& besides, const std::string& relative) const
    {
        const std::string base = m_options.m_outDir.empty() ? besides : m_options.m_outDir;
        return NormalPathOf(Joined(base, FolderPartOf(relative)), true);
    }

    void Add(const std::string& tmc, const std::string& shown, const std::string& outDir)
    {
        PlannedModel& m = m_plan.m_models.emplace_back();
        m.m_tmcPath = tmc;
        m.m_shown = shown;
        m.m_outputs.m_outDir = outDir;
        m.m_outputs.m_fileName = FileNameOf(tmc);
        m.m_outputs.m_fbx = m_options.m_fbx;
        m.m_outputs.m_glb = m_options.m_glb;
        m.m_outputs.m_unpack = m_options.m_unpack;
        m.m_outputs.m_pngTextures = m_options.m_pngTextures;
    }

    void Skip(const std::string& shown, const std::string& reason)
    {
        PlannedModel& m = m_plan.m_models.emplace_back();
        m.m_shown = shown;
        m.m_skipped = reason;
    }

    void AddFolder(const std::string& folder)
    {
        for (const std::string& relative : TmcFilesUnder(folder)) {
            const std::string file = Joined(folder, relative);
            if (StartsAsTmc(file))
                Add(file, file, OutDirOf(folder, relative));
            else
                Skip(file, "not a TMC model");
        }
    }

    // An archive's models, extracted to a folder of their own; their outputs go to a folder named
    // after the archive.
    bool AddArchive(const std::string& path)
    {
        DatabinArchive archive;
        const std::string scratch = ScratchFolder("archive");
        MakeDirs(scratch);
        m_plan.m_scratchDirs.push_back(scratch);
        std::string messages;
        {
            PrintCaptureScope capture(&messages);
            Diagnostics diagnostics; // printed as they come, into the capture
            PrintAsReported(diagnostics);
            archive.ExtractModels(path, scratch, diagnostics);
        }
        const std::vector<std::string> files = TmcFilesUnder(scratch);
        if (!archive.m_writeFailure.empty()) {
            // Most often the temporary folder is full: no model of the archive is taken.
            m_plan.m_messages += messages;
            const std::string reason = "ERROR!! Cannot extract the archive's models into the temporary folder " + scratch +
                                       ": " + archive.m_writeFailure;
            m_plan.m_messages += reason + "\n";
            PlannedModel& m = m_plan.m_models.emplace_back();
            m.m_shown = path;
            m.m_failure = reason;
            return true;
        }
        if (archive.m_entryArr.empty() || files.empty())
            return false;
        m_plan.m_messages += messages;
        // A folder named after the archive: its stem, or for a name without an extension (such as
        // "databin", which could not have a folder of its own name beside it) the name + "_out".
        const std::string name = FileNameOf(path);
        const std::string stem = StemOf(name);
        const std::string named = !stem.empty() && stem != name ? stem : name + "_out";
        const std::string base = m_options.m_outDir.empty() ? DirectoryOf(path) : m_options.m_outDir;
        const std::string outDir = NormalPathOf(Joined(base, named), true);
        for (const std::string& file : files)
            Add(scratch + file, path + ":" + file, outDir);
        return true;
    }

    void AddInput(const std::string& input)
    {
        if (IsDirectory(input))
            AddFolder(input);
        else if (StartsAsTmc(input))
            Add(input, input, OutDirOf(DirectoryOf(input), FileNameOf(input)));
        else if (!AddArchive(input))
            Skip(input, "not a TMC model or an archive of models");
    }

    // Marks every model whose outputs an earlier model of the run takes.
    void FindClashes()
    {
        std::map<std::string, std::size_t> owners;
        auto key = [](const std::string& p) {
#ifdef _WIN32
            return Lower(p); // names differing in letter case are one file there
#else
            return p;
#endif
        };
        for (std::size_t i = 0; i < m_plan.m_models.size(); ++i) {
            PlannedModel& m = m_plan.m_models[i];
            if (!m.m_skipped.empty() || !m.m_failure.empty())
                continue;
            const std::vector<std::string> paths = OutputPathsOf(m.m_outputs);
            for (const std::string& p : paths) {
                auto found = owners.find(key(p));
                if (found != owners.end()) {
                    m.m_clash = m_plan.m_models[found->second].m_shown;
                    break;
                }
            }
            if (m.m_clash.empty())
                for (const std::string& p : paths)
                    owners.emplace(key(p), i);
        }
    }
};

} // namespace

ConvertPlan PlanConversion(const ConvertOptions& options)
{
    Planner planner {options, {}};
    for (const std::string& input : options.m_inputs)
        planner.AddInput(input);
    planner.FindClashes();
    return std::move(planner.m_plan);
}

void RemoveScratch(const ConvertPlan& plan)
{
    for (const std::string& dir : plan.m_scratchDirs)
        RemoveTree(dir);
}
