// The command table: one command per process run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum ExitCode { kExitSuccess = 0, kExitFailure = 1, kExitUsage = 2 };

// Runs the command in args[0] with its arguments; returns the process exit code.
int RunCommand(const std::vector<std::string>& args);

// C strtoul / strtol (base 10) with a 32-bit long, as on Windows: text that is not a number
// gives 0, values out of range saturate.
std::uint32_t ParseUnsigned(const std::string& text);
std::int32_t ParseSigned(const std::string& text);

// A tmc2fbx switch is off only when given as exactly "0".
bool SwitchOn(const std::vector<std::string>& args, std::size_t index);

const char* UsageText();
