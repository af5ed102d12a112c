// Inputs found by the fuzz targets (fuzz/), kept as tests once fixed.
#include <gtest/gtest.h>

#include "fixture/builder.h"
#include "fixture/capture.h"
#include "tmc/tmcreader.h"

using namespace fixture;

namespace {

std::uint32_t AlignUp(std::uint32_t v, std::uint32_t a) { return (v + a - 1) / a * a; }

// A MdlGeo whose `objects` table entries all name one ObjGeo with a table of `entries` entries.
Bytes SharedObjectGeo(std::uint32_t objects, std::uint32_t entries)
{
    Block object;
    object.name = "ObjGeo";
    object.table1 = std::vector<std::uint32_t>(entries, 0);
    Block geo;
    geo.name = "MdlGeo";
    geo.table1 = std::vector<std::uint32_t>(objects, AlignUp(48 + 4 * objects, 16));
    geo.children.push_back(object);
    return BuildBlock(geo, false);
}

} // namespace

// Many records sharing one large table made each record copy it: the work and memory grew with
// the square of the file's size (a 1 KB input took seconds and hundreds of MB). Table entries
// copied into records now count against the same budget as the records.
TEST(FuzzFound, RecordsSharingATableStayWithinTheFileSize)
{
    ScratchDir("fuzzfound");
    Tmc tmc;
    tmc.sections[0] = SharedObjectGeo(3000, 3000);
    Bytes bytes = BuildTmc(tmc).bytes;
    WriteFile("m.tmc", bytes);

    TmcModel model;
    Diagnostics diagnostics;
    ASSERT_TRUE(ReadTmc("m.tmc", TmcReadOptions {}, diagnostics, model));
    std::string out = fixture::TextOf(diagnostics);
    std::uint64_t copied = 0;
    for (const ObjGeo& object : model.m_mdlGeoArr)
        copied += object.m_offsetArr1.size() + object.m_offsetArr2.size() + object.m_offsetArr3.size() +
                  object.m_declBlock.m_offsetArr1.size() + object.m_declBlock.m_offsetArr2.size() +
                  object.m_declBlock.m_offsetArr3.size();
    EXPECT_LE(copied, bytes.size());
    EXPECT_NE(out.find("names more records than it can hold"), std::string::npos) << out;
}

// The same through the top-level table: every slot naming one section with a large table.
TEST(FuzzFound, SlotsSharingASectionStayWithinTheFileSize)
{
    ScratchDir("fuzzfound");
    Block layer;
    layer.name = "NodeLay";
    layer.table1 = std::vector<std::uint32_t>(3000, 0);
    Tmc tmc;
    tmc.slotCount = 3000;
    tmc.sections[0] = BuildBlock(layer, false);
    TmcLayout layout = BuildTmc(tmc);
    ByteWriter w(false);
    w.Bytes() = layout.bytes;
    for (std::uint32_t i = 0; i < tmc.slotCount; ++i)
        w.PutU32(96 + 4 * i, layout.positions.at(0));
    WriteFile("m.tmc", w.Bytes());

    TmcModel model;
    Diagnostics diagnostics;
    ASSERT_TRUE(ReadTmc("m.tmc", TmcReadOptions {}, diagnostics, model));
    std::string out = fixture::TextOf(diagnostics);
    ASSERT_EQ(model.m_sectionArr.size(), 3000u);
    std::uint64_t copied = 0;
    for (const SectionHeader& section : model.m_sectionArr)
        copied += section.m_offsetArr1.size();
    EXPECT_LE(copied, w.Size());
    EXPECT_NE(out.find("names more records than it can hold"), std::string::npos) << out;
}
