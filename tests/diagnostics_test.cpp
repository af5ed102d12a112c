// The diagnostics sink: records in order with their counts by code, the listener told each one as
// it arrives (appended parts included), every code named.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/diagnostics.h"

TEST(Diagnostics, RecordsCountsAndListenerInOrder)
{
    Diagnostics sink;
    std::string heard;
    sink.SetListener([&](const Diagnostic& d) { heard += d.m_text + "|"; });
    sink.Warning(DiagCode::kBoneParent, "b", "Warning! Bone %s names parent %d.\n", "b", 7);
    Diagnostics part;
    part.Info(DiagCode::kReading, "m.tmc", "Info: Parsing %s....\n", "m.tmc");
    part.Error(DiagCode::kBoneParent, "", "no line end");
    sink.Append(part);

    ASSERT_EQ(sink.Records().size(), 3u);
    EXPECT_EQ(sink.Records()[0].m_text, "Warning! Bone b names parent 7.");
    EXPECT_EQ(sink.Records()[0].m_subject, "b");
    EXPECT_EQ(sink.Records()[2].m_text, "no line end");
    EXPECT_EQ(sink.Count(DiagCode::kBoneParent), 2u);
    EXPECT_EQ(sink.Count(DiagCode::kReading), 1u);
    EXPECT_EQ(sink.Count(Severity::kWarning), 1u);
    EXPECT_EQ(heard, "Warning! Bone b names parent 7.|Info: Parsing m.tmc....|no line end|");
    sink.Clear();
    EXPECT_TRUE(sink.Empty());
    EXPECT_EQ(sink.Count(DiagCode::kBoneParent), 0u);
}

TEST(Diagnostics, EveryCodeHasItsOwnName)
{
    std::set<std::string> names;
    for (std::size_t i = 0; i < kDiagCodeCount; ++i)
        names.insert(DiagCodeName(static_cast<DiagCode>(i)));
    EXPECT_EQ(names.size(), kDiagCodeCount);
    EXPECT_STREQ(DiagCodeName(DiagCode::kSectionOutsideFile), "section-outside-file");
}
