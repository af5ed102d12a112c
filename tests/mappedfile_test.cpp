// A mapped file whose pages are let go still reads the file's bytes.
#include <gtest/gtest.h>

#include "base/platform.h"
#include "fixture/builder.h"

TEST(MappedFile, EvictedPagesReadBackTheFilesBytes)
{
    std::string dir = fixture::ScratchDir("mappedfile_evict", false);
    fixture::Bytes bytes(3 * 1024 * 1024 + 123);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + (i >> 12));
    fixture::WriteFile(dir + "/f.bin", bytes);

    platform::MappedFile file;
    ASSERT_TRUE(file.Open(dir + "/f.bin"));
    file.SetEvictThreshold(0); // a small file's pages go too
    ASSERT_EQ(file.Size(), bytes.size());
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 4096)
        sum += file.Data()[i];
    EXPECT_GT(sum, 0u);
    // Ranges that do not start or end on a page, the whole file, and ranges past its end.
    file.Evict(5000, 1024 * 1024 + 17);
    file.Evict(0, file.Size());
    file.Evict(file.Size() - 10, 1000);
    file.Evict(file.Size() + 1, 10);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), file.Data()));
}

// Within a scope every Open of a path shows the one view, which outlives the scope and any of the
// files showing it; outside a scope each Open maps the file anew.
TEST(MappedFile, ScopeSharesOneViewPerPath)
{
    std::string dir = fixture::ScratchDir("mappedfile_scope", false);
    const fixture::Bytes bytes = {1, 2, 3, 4, 5};
    fixture::WriteFile(dir + "/f.bin", bytes);
    platform::MappedFile outer;
    platform::MappedFile later;
    {
        platform::MappedFileScope scope;
        platform::MappedFile first;
        ASSERT_TRUE(first.Open(dir + "/f.bin"));
        ASSERT_TRUE(outer.Open(dir + "/f.bin"));
        EXPECT_EQ(outer.Data(), first.Data());
        EXPECT_EQ(outer.Size(), bytes.size());
        EXPECT_FALSE(later.Open(dir + "/missing.bin"));
        fixture::WriteFile(dir + "/missing.bin", bytes); // a name not found is looked for again
        EXPECT_TRUE(later.Open(dir + "/missing.bin"));
        first.Close();
    }
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), outer.Data()));
    platform::MappedFile again;
    ASSERT_TRUE(again.Open(dir + "/f.bin"));
    EXPECT_NE(again.Data(), outer.Data());
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), again.Data()));
}
