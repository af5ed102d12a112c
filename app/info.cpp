#include <string>
#include <vector>

#include "app/commands.h"
#include "app/print.h"
#include "tmc/gmdparser.h"

// Prints what the reader found in a model, without writing any file.
int RunInfo(const std::vector<std::string>& args)
{
    GmdModel model;
    model.m_gameType = static_cast<std::int32_t>(ParseUnsigned(args[2]));
    if (!model.ParseTmcFile(args[1])) {
        Print("\nFailed!!\n\n");
        return kExitFailure;
    }
    Print("sections: %zu\n", model.m_sectionArr.size());
    for (const SectionHeader& s : model.m_sectionArr)
        Print("  slot %d %-8s at 0x%X size %u\n", s.m_tableIndex, s.Name().c_str(), s.m_filePos, s.m_size);
    return kExitSuccess;
}
