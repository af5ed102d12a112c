// Finding a TMC's companion data file on disk. The reader's name for it is the TMC's path with
// ".tmcl" (".ttgl" for game types 5 and 6) in place of the extension (GmdModel::CompanionPathOf),
// while ngpcUnpack writes archive companions as ".TMCL", so on a file system that tells letter
// cases apart the name the reader asks for is often not the name on disk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The file of `folderPrefix` (a path ending in a separator, or empty for the working folder)
// named `name`: the exact name when such a file exists, else the one file of the folder whose
// name differs from it only in letter case. `found` is empty when there is none; `clashes`
// lists the names (sorted) when more than one file differs only in letter case.
struct CompanionMatch {
    std::string m_found;
    std::vector<std::string> m_clashes;
};
CompanionMatch MatchFileName(const std::string& folderPrefix, const std::string& name);

// The companion the reader opens for a TMC and game type, in `path`: the exact name, else the
// one file of that name in another letter case; for game types 5 and 6, when no ".ttgl" of any
// letter case exists, the ".tmcl" (ngpcUnpack's ".TMCL") found the same way. When nothing is
// found, `path` is the name GmdModel::CompanionPathOf gives. False, with one "ERROR!!" line
// naming the files, when two or more files could each be the companion.
bool FindCompanion(const std::string& tmcPath, std::int32_t gameType, std::string& path);
