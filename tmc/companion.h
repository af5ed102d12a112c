// Finding a TMC's companion data file on disk. The reader's name for it is the TMC's path with
// ".tmcl" (".ttgl" for game types 5 and 6) in place of the extension (TmcModel::CompanionPathOf),
// while ngpcUnpack writes archive companions as ".TMCL", so on a file system that tells letter
// cases apart the name the reader asks for is often not the name on disk.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/diagnostics.h"

// The file of `folderPrefix` (a path ending in a separator, or empty for the working folder)
// named `name`: the exact name when such a file exists, else the one file of the folder whose
// name differs from it only in letter case. `found` is empty when there is none; `clashes`
// lists the names (sorted) when more than one file differs only in letter case.
struct CompanionMatch {
    std::string m_found;
    std::vector<std::string> m_clashes;
};
CompanionMatch MatchFileName(const std::string& folderPrefix, const std::string& name);

// While one lives on a thread, the folder listings MatchFileName makes are kept and reused: a
// folder of many files (an archive's extraction) is listed once for the seven reads that choose a
// game type, not once per read. Files made in the folder meanwhile are not seen; an inner scope
// uses the outer one's listings.
class CompanionListingScope {
public:
    CompanionListingScope();
    ~CompanionListingScope();
    CompanionListingScope(const CompanionListingScope&) = delete;
    CompanionListingScope& operator=(const CompanionListingScope&) = delete;

private:
    std::map<std::string, std::vector<std::string>> m_listings;
    bool m_owner = false;
};

// The companion the reader opens for a TMC and game type, in `path`: the exact name, else the
// one file of that name in another letter case; for game types 5 and 6, when no ".ttgl" of any
// letter case exists, the ".tmcl" (ngpcUnpack's ".TMCL") found the same way. When nothing is
// found, `path` is the name TmcModel::CompanionPathOf gives. False, with one "ERROR!!" line
// naming the files, when two or more files could each be the companion.
bool FindCompanion(const std::string& tmcPath, std::int32_t gameType, std::string& path, Diagnostics& diagnostics);
