/*
 * Checks how paths are split into directory, file name, stem and extension, and where the unpack
 * directory lies.
 */
#include <gtest/gtest.h>

#include "base/paths.h"

TEST(Paths, NamePieces)
{
    // The extension starts at the last dot of the whole path, so "dir.old/model" gives
    // ".old/model", while the stem is cut from the file name. Without a separator the directory is
    // "./".
    struct Case {
        const char* path;
        const char* file;
        const char* stem;
        const char* ext;
        const char* dir;
    } cases[] = {
        {"dir.old/model", "model", "model", ".old/model", "dir.old/"},
        {"model.tmc", "model.tmc", "model", ".tmc", "./"},
        {"a\\b\\c.d.e", "c.d.e", "c.d", ".e", "a\\b\\"},
        {".hidden", ".hidden", "", ".hidden", "./"},
        {"noext", "noext", "noext", "", "./"},
        {"dir/", "", "", "", "dir/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FileNameOf(c.path), c.file);
        EXPECT_EQ(StemOf(c.path), c.stem);
        EXPECT_EQ(ExtensionOf(c.path), c.ext);
        EXPECT_EQ(DirectoryOf(c.path), c.dir);
    }
    EXPECT_EQ(UnpackDirOf("models/a.tmc"), "models/_unpack/");
    EXPECT_EQ(UnpackDirOf("a.tmc"), "./_unpack/");
}
