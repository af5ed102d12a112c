/*
 * Resolves the data file that belongs to a TMC when letter case on disk may differ from the name
 * asked for. FindCompanion builds the nominal path, MatchPath splits it, and MatchFileName tries
 * the exact name before it compares the folder's listing. Listings come from FilesIn, which shares
 * them through a thread-local pointer while a CompanionListingScope is alive.
 */
#include "tmc/companion.h"

#include <algorithm>
#include <map>

#include "base/paths.h"
#include "base/platform.h"
#include "tmc/tmcreader.h"

static bool SameIgnoringCase(const std::string& a, const std::string& b)
{
    // Folds A to Z alone, without the locale; bytes above 127 must be equal, so accented letters
    // that differ in case do not match.
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

namespace {
// The file names of listed folders, kept while a CompanionListingScope lives on the thread.
thread_local std::map<std::string, std::vector<std::string>>* t_listings = nullptr;
} // namespace

CompanionListingScope::CompanionListingScope()
{
    // The first scope on the thread lends its own map and becomes the owner. Inner scopes leave
    // the pointer as it is, and their destructors must not clear it while the outer one still
    // needs it.
    if (!t_listings) {
        t_listings = &m_listings;
        m_owner = true;
    }
}

CompanionListingScope::~CompanionListingScope()
{
    if (m_owner)
        t_listings = nullptr;
}

// The names of the files (not folders) in a folder; empty when it cannot be listed.
static std::vector<std::string> FilesIn(const std::string& folder)
{
    if (t_listings) {
        auto kept = t_listings->find(folder);
        if (kept != t_listings->end())
            return kept->second;
    }
    std::vector<platform::DirEntry> entries;
    std::vector<std::string> names;
    if (platform::ListDirectory(folder, entries))
        for (const platform::DirEntry& e : entries)
            if (!e.m_isDirectory)
                names.push_back(e.m_name);
    // A folder that could not be listed is kept too, as an empty list, so it is not tried again
    // within the scope.
    if (t_listings)
        (*t_listings)[folder] = names;
    return names;
}

CompanionMatch MatchFileName(const std::string& folderPrefix, const std::string& name)
{
    CompanionMatch match;
    if (platform::PathExists(folderPrefix + name)) {
        match.m_found = folderPrefix + name;
        return match;
    }
    std::vector<std::string> names;
    // An empty prefix is listed as "./", but the result is built from the prefix as given, so it
    // stays a bare file name.
    for (const std::string& file : FilesIn(folderPrefix.empty() ? std::string("./") : folderPrefix))
        if (SameIgnoringCase(file, name))
            names.push_back(file);
    if (names.size() == 1)
        match.m_found = folderPrefix + names[0];
    else if (names.size() > 1) {
        std::sort(names.begin(), names.end());
        match.m_clashes = std::move(names);
    }
    return match;
}

// The path split into the folder part (kept as given) and the file name.
static CompanionMatch MatchPath(const std::string& path)
{
    const std::string name = FileNameOf(path);
    return MatchFileName(path.substr(0, path.size() - name.size()), name);
}

static void ReportClash(const std::string& tmcPath, const std::string& nominal, const std::vector<std::string>& names,
                        Diagnostics& diagnostics)
{
    std::string list;
    for (const std::string& n : names)
        list += (list.empty() ? "" : ", ") + n;
    diagnostics.Error(DiagCode::kCompanionCase, tmcPath,
                      "ERROR!! %s has no companion file %s, but several that differ from it only in letter case: %s. " "Keep one of them.",
                      tmcPath.c_str(), FileNameOf(nominal).c_str(), list.c_str());
}

bool FindCompanion(const std::string& tmcPath, std::int32_t gameType, std::string& path, Diagnostics& diagnostics)
{
    CompanionListingScope listings; // the fallback looks in the same folder
    const std::string nominal = TmcModel::CompanionPathOf(tmcPath, gameType);
    std::string asked = nominal;
    CompanionMatch match = MatchPath(nominal);
    // A clash among ".ttgl" names stops here: falling back would hide it behind another file.
    if (match.m_found.empty() && match.m_clashes.empty() && (gameType == 5 || gameType == 6)) {
        // No ".ttgl" in any letter case: the companion as an archive extraction names it.
        asked = TmcModel::CompanionPathOf(tmcPath, 0);
        match = MatchPath(asked);
    }
    // With nothing found the path is the nominal one, even after the fallback, and the result is
    // still true; true means no clash, not that the file exists.
    path = match.m_found.empty() ? nominal : match.m_found;
    if (match.m_clashes.empty())
        return true;
    ReportClash(tmcPath, asked, match.m_clashes, diagnostics);
    return false;
}
