// glb2tmc's import reports into the sink it is handed and prints nothing itself: handed a sink
// without a listener it prints not a line, its records carry the codes of what they say, and
// their lines are what glb2tmc prints before its verdict, in the same order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "base/print.h"
#include "edit/meshimport.h"
#include "fixture/glbedit.h"

using namespace fixture;

namespace {

TEST(Glb2TmcDiagnostics, TheImportReportsIntoItsSinkWhatGlb2TmcPrints)
{
    const std::string dir = ScratchDir("glb2tmc-diagnostics");
    WriteCharacter(ImportCharacter({}, false, 2, false, true, true), dir + "m.tmc");
    ASSERT_EQ(RunTmc2Glb(dir + "m.tmc", 2, true, true).exitCode, 0);
    Glb glb = Glb::Read(dir + "m.tmc.glb");
    const int wa = glb.AccessorOf("body_00_00", "WEIGHTS_0");
    std::vector<float> w = glb.Floats(wa);
    w[4] = -0.5f; // a weight glTF does not allow: the glTF reader says so
    w[5] = 1.5f;
    glb.SetFloats(wa, w);
    glb.Write(dir + "edited.glb");

    GltfImportSettings settings;
    settings.m_gameType = 2;
    Diagnostics diagnostics;
    std::string printed;
    bool ok = false;
    {
        PrintCaptureScope capture(&printed);
        ok = ImportGltf(dir + "edited.glb", dir + "m.tmc", dir + "direct.tmc", settings, diagnostics);
    }
    ASSERT_TRUE(ok);
    EXPECT_EQ(printed, "");
    ASSERT_FALSE(diagnostics.Empty());
    EXPECT_EQ(diagnostics.Records().front().m_code, DiagCode::kImportReading);
    EXPECT_EQ(diagnostics.Records().back().m_code, DiagCode::kImportWrote);
    EXPECT_EQ(diagnostics.Count(DiagCode::kGltfWeights), 1u);
    EXPECT_EQ(diagnostics.Count(Severity::kError), 0u);

    const CommandResult r = RunGlb2TmcTool({"glb2tmc", dir + "edited.glb", dir + "m.tmc", "2", dir + "direct.tmc"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::string lines;
    for (const Diagnostic& d : diagnostics.Records())
        for (std::uint32_t k = 0; k < d.m_repeat; ++k)
            lines += d.m_text + "\n";
    EXPECT_EQ(r.output, lines + "\nSuccess!!\n\n");
}

} // namespace
