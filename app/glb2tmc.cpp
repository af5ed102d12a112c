#include "app/glb2tmc.h"

#include "app/commands.h"
#include "base/print.h"
#include "edit/meshimport.h"

int RunGlb2Tmc(const std::vector<std::string>& args)
{
    if (args.size() < 4) {
        Print("%s", UsageText());
        return kExitUsage;
    }
    GltfImportSettings settings;
    int exitCode = kExitUsage;
    if (!ResolveGameType(args[3], args[2], GameTypeUse::kConvert, settings.m_gameType, exitCode))
        return exitCode;
    const std::string outPath = args.size() > 4 && !args[4].empty() ? args[4] : ModifiedModelPathOf(args[2]);
    // The switches tmc2glb wrote the glTF with.
    settings.m_flipV = SwitchOn(args, 5);
    settings.m_triangleList = SwitchOn(args, 6);
    const bool ok = ImportGltf(args[1], args[2], outPath, settings);
    Print(ok ? "\nSuccess!!\n\n" : "\nFailed!!\n\n");
    return ok ? kExitSuccess : kExitFailure;
}
