/*
 * Both operations report failure: Open prints the path it was given and returns false, while
 * Import returns false without printing.
 */
#include "tools/databin.h"

#include "app/print.h"

bool DatabinArchive::Open(const std::string& path, bool extract)
{
    (void)extract;
    Print("ERROR!! Cannot open %s\n", path.c_str());
    return false;
}

bool DatabinArchive::Import(const std::string& filePath, const std::string& archivePath, std::uint32_t destFileId)
{
    (void)filePath;
    (void)archivePath;
    (void)destFileId;
    return false;
}
