// "tmckit convert": many models at once, in parallel, with a progress display on a terminal and a
// summary at the end.
#pragma once

#include <string>
#include <vector>

// args[0] is "convert". Returns the exit code.
int RunConvert(const std::vector<std::string>& args);

const char* ConvertUsageText();
