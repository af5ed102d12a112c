#include "app/convertplan.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>

#include "base/paths.h"
#include "base/platform.h"
#include "tools/databin.h"

namespace fs = std::filesystem;

namespace {

std::string Lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool HasTmcExtension(const fs::path& path) { return Lower(path.extension().string()) == ".tmc"; }

// A folder path as the outputs are named from: absolute, normalised, ending in a separator.
std::string FolderOf(fs::path folder)
{
    if (folder.empty())
        folder = ".";
    std::error_code ec;
    fs::path absolute = fs::absolute(folder, ec);
    std::string text = (ec ? folder : absolute).lexically_normal().string();
    if (text.empty() || !IsSeparator(text.back()))
        text += "/";
    return text;
}

bool StartsAsTmc(const std::string& path)
{
    std::vector<unsigned char> head(4, 0);
    std::FILE* f = platform::OpenFile(path, "rb");
    if (!f)
        return false;
    const std::size_t n = std::fread(head.data(), 1, head.size(), f);
    std::fclose(f);
    return n == 4 && std::memcmp(head.data(), "TMC\0", 4) == 0;
}

// The TMC files under a folder, in name order.
std::vector<fs::path> TmcFilesUnder(const fs::path& folder)
{
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (it->is_regular_file(typeError) && HasTmcExtension(it->path()))
            files.push_back(it->path());
    }
    std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
        const std::string la = Lower(a.generic_string()), lb = Lower(b.generic_string());
        return la != lb ? la < lb : a.generic_string() < b.generic_string();
    });
    return files;
}

struct Planner {
    const ConvertOptions& m_options;
    ConvertPlan m_plan;

    // The output folder of a model found at `relative` (its path below the folder of its input).
    std::string OutDirOf(const fs::path& besideFolder, const fs::path& relative) const
    {
        if (m_options.m_outDir.empty())
            return FolderOf(besideFolder / relative.parent_path());
        return FolderOf(fs::path(m_options.m_outDir) / relative.parent_path());
    }

    void Add(const fs::path& tmc, const std::string& shown, const std::string& outDir)
    {
        PlannedModel& m = m_plan.m_models.emplace_back();
        m.m_tmcPath = tmc.string();
        m.m_shown = shown;
        m.m_outputs.m_outDir = outDir;
        m.m_outputs.m_fileName = tmc.filename().string();
        m.m_outputs.m_fbx = m_options.m_fbx;
        m.m_outputs.m_glb = m_options.m_glb;
        m.m_outputs.m_unpack = m_options.m_unpack;
    }

    void Skip(const std::string& shown, const std::string& reason)
    {
        PlannedModel& m = m_plan.m_models.emplace_back();
        m.m_shown = shown;
        m.m_skipped = reason;
    }

    void AddFolder(const fs::path& folder)
    {
        for (const fs::path& file : TmcFilesUnder(folder)) {
            if (!StartsAsTmc(file.string())) {
                Skip(file.string(), "not a TMC model");
                continue;
            }
            const fs::path relative = file.lexically_relative(folder);
            Add(file, file.string(), m_options.m_outDir.empty() ? FolderOf(file.parent_path()) : OutDirOf(folder, relative));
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
            archive.ExtractModels(path, scratch);
        }
        std::vector<fs::path> files = TmcFilesUnder(scratch);
        if (archive.m_entryArr.empty() || files.empty())
            return false;
        m_plan.m_messages += messages;
        const fs::path archivePath(path);
        // A folder named after the archive: its stem, or for a name without an extension (such as
        // "databin", which could not have a folder of its own name beside it) the name + "_out".
        const fs::path named = archivePath.has_extension() && !archivePath.stem().empty()
                                   ? archivePath.stem()
                                   : fs::path(archivePath.filename().string() + "_out");
        const fs::path base = m_options.m_outDir.empty() ? archivePath.parent_path() : fs::path(m_options.m_outDir);
        const std::string outDir = FolderOf(base / named);
        for (const fs::path& file : files)
            Add(file, path + ":" + file.filename().string(), outDir);
        return true;
    }

    void AddInput(const std::string& input)
    {
        const fs::path path(input);
        std::error_code ec;
        if (fs::is_directory(path, ec)) {
            AddFolder(path);
        } else if (StartsAsTmc(input)) {
            Add(path, input, m_options.m_outDir.empty() ? FolderOf(path.parent_path()) : FolderOf(m_options.m_outDir));
        } else if (!AddArchive(input)) {
            Skip(input, "not a TMC model or an archive of models");
        }
    }

    // Marks every model whose outputs an earlier model of the run takes.
    void FindClashes()
    {
        std::map<std::string, std::size_t> owners;
        for (std::size_t i = 0; i < m_plan.m_models.size(); ++i) {
            PlannedModel& m = m_plan.m_models[i];
            if (!m.m_skipped.empty())
                continue;
            const std::vector<std::string> paths = OutputPathsOf(m.m_outputs);
            for (const std::string& p : paths) {
#ifdef _WIN32
                auto found = owners.find(Lower(p));
#else
                auto found = owners.find(p);
#endif
                if (found != owners.end()) {
                    m.m_clash = m_plan.m_models[found->second].m_shown;
                    break;
                }
            }
            if (!m.m_clash.empty())
                continue;
            for (const std::string& p : paths)
#ifdef _WIN32
                owners.emplace(Lower(p), i);
#else
                owners.emplace(p, i);
#endif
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
    for (const std::string& dir : plan.m_scratchDirs) {
        std::error_code ec;
        fs::remove_all(fs::path(dir), ec);
    }
}
