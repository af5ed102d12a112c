// The games' "databin" archive: a header, a table of entry positions and one record per entry
// pointing at zlib-compressed or stored data.
#pragma once

#include <cstdint>
#include <string>

class DatabinArchive {
public:
    bool Open(const std::string& path, bool extract);
    bool Import(const std::string& filePath, const std::string& archivePath, std::uint32_t destFileId);
};
