#include "app/glb2tmc.h"

#include <cmath>
#include <cstdlib>

#include "app/commands.h"
#include "app/diagnosticsprint.h"
#include "base/platform.h"
#include "base/print.h"
#include "edit/meshimport.h"

namespace {

// A positive finite number, as strtod reads it whole.
bool ParseScale(const std::string& text, double& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && std::isfinite(value) && value > 0.0;
}

} // namespace

int RunGlb2Tmc(const std::vector<std::string>& all)
{
    // The model and its companion are opened once, for the checks, the game type, the read and
    // the rebuild.
    platform::MappedFileScope views;
    // The options may stand anywhere after the command's name; the rest are positional.
    GltfImportSettings settings;
    std::vector<std::string> args;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (i > 0 && all[i] == "--scale") {
            if (i + 1 >= all.size() || !ParseScale(all[i + 1], settings.m_scale))
                return ArgumentError("--scale", i + 1 < all.size() ? all[i + 1] : "", "a number greater than 0");
            ++i;
        } else if (i > 0 && all[i] == "--empty-missing") {
            settings.m_emptyMissing = true;
        } else {
            args.push_back(all[i]);
        }
    }
    if (args.size() < 4) {
        Print("%s", UsageText());
        return kExitUsage;
    }
    int exitCode = kExitUsage;
    if (!CheckGlb2TmcInputs(args[1], args[2], args.size() > 4 ? args[4] : std::string(), exitCode))
        return exitCode;
    if (!ResolveGameType(args[3], args[2], GameTypeUse::kConvert, settings.m_gameType, exitCode))
        return exitCode;
    const std::string outPath = args.size() > 4 && !args[4].empty() ? args[4] : ModifiedModelPathOf(args[2]);
    // The switches tmc2glb wrote the glTF with: found from the glTF unless given.
    settings.m_flipV = SwitchOn(args, 5);
    settings.m_flipVGiven = args.size() > 5;
    settings.m_triangleList = SwitchOn(args, 6);
    settings.m_triangleListGiven = args.size() > 6;
    Diagnostics diagnostics;
    PrintAsReported(diagnostics);
    const bool ok = ImportGltf(args[1], args[2], outPath, settings, diagnostics);
    Print(ok ? "\nSuccess!!\n\n" : "\nFailed!!\n\n");
    return ok ? kExitSuccess : kExitFailure;
}
