// The diagnostics sink: records in order with their counts by code, the listener told each one as
// it arrives (appended parts included), every code named.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/diagnostics.h"
#include "tmc/gametype.h"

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

TEST(Diagnostics, ALineRepeatedInARowIsOneRecordCountedAndHeardEachTime)
{
    Diagnostics sink;
    int heard = 0;
    sink.SetListener([&](const Diagnostic&) { ++heard; });
    for (int i = 0; i < 1000; ++i)
        sink.Warning(DiagCode::kUnknownNormalType, "mesh", "WARNING!! Unknown normal type 0x%08x, %s", 7u, "mesh");
    sink.Warning(DiagCode::kUnknownUvType, "mesh", "WARNING!! Unknown UV type 0x%08x", 7u);
    ASSERT_EQ(sink.Records().size(), 2u);
    EXPECT_EQ(sink.Records()[0].m_repeat, 1000u);
    EXPECT_EQ(sink.Count(DiagCode::kUnknownNormalType), 1000u);
    EXPECT_EQ(sink.Count(Severity::kWarning), 1001u);
    EXPECT_EQ(heard, 1001);
}

// Game type auto scores a read by the codes of its records: the text plays no part, so a line
// reworded (or one that happens to begin with "Warning") scores as before.
TEST(Diagnostics, ReadsAreScoredByCodesNotByText)
{
    Diagnostics found;
    found.Info(DiagCode::kReading, "m.tmc", "Info: Parsing m.tmc....");
    found.Info(DiagCode::kBoneCount, "m.tmc", "Warning: worded like a warning, told as a count");
    found.Info(DiagCode::kPhysics, "m.tmc", "Info: EnaCol found, m.tmc");
    EXPECT_EQ(ReadScore(found), 0u);
    found.Warning(DiagCode::kBoneParent, "arm", "a bone names a parent that is not there, in any words");
    found.Warning(DiagCode::kReference, "body", "body: a subset's material");
    found.Warning(DiagCode::kRootBoneMatrix, "root", "Warning! Root bone mat != 1.0, boneName: root");
    EXPECT_EQ(ReadScore(found), 3u);
    // A remark on plausible data counts against the read, but is no structural problem.
    EXPECT_FALSE(IsStructural(DiagCode::kRootBoneMatrix));
    EXPECT_TRUE(IsStructural(DiagCode::kReference));
    EXPECT_LT(StructuralScore(found), ReadScore(found));
    for (std::size_t i = 0; i < kDiagCodeCount; ++i) // what is structural counts against the read
        if (IsStructural(static_cast<DiagCode>(i)))
            EXPECT_TRUE(CountsAgainstRead(static_cast<DiagCode>(i))) << DiagCodeName(static_cast<DiagCode>(i));
}
