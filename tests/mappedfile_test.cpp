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
