// The command table: one command per process run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tmc/gametype.h"

enum ExitCode { kExitSuccess = 0, kExitFailure = 1, kExitUsage = 2 };

// Runs the command in args[0] with its arguments; returns the process exit code.
int RunCommand(const std::vector<std::string>& args);

// C strtoul / strtol (base 10) with a 32-bit long, as on Windows: text that is not a number
// gives 0, values out of range saturate.
std::uint32_t ParseUnsigned(const std::string& text);
std::int32_t ParseSigned(const std::string& text);

// A decimal integer: an optional sign and at least one digit, nothing else (no spaces). Values
// beyond 64 bits saturate. False when the text is not such a number.
bool ParseInteger(const std::string& text, std::int64_t& value);

// Prints the line of a usage error for an argument ("ERROR!! <name> is "<given>"; it must be
// <allowed>.") and returns kExitUsage.
int ArgumentError(const char* name, const std::string& given, const char* allowed);

// The game type a command reads the model at tmcPath with, from its argument: a number from 0 to
// 6, or "auto" (any letter case) to have it chosen (ChooseGameType), which prints
// "game type: auto -> N". A given type that reads with more structural problems than another type
// gets one warning line naming that type (CleanerGameTypeWarning); the command goes on with the
// type given. False,
// with exitCode set, when the argument is not allowed or auto finds no single type (usage
// errors); when no type can read the model at all, auto takes 0 and the command fails as it
// would with any type.
bool ResolveGameType(const std::string& arg, const std::string& tmcPath, GameTypeUse use, std::int32_t& type,
                     int& exitCode);

// A game type argument: a number from 0 to 6, or "auto" in any letter case (kAutoGameType).
// False, printing nothing, for anything else.
constexpr std::int32_t kAutoGameType = -1;
bool ParseGameType(const std::string& arg, std::int32_t& type);
// The usage error line (no line end) of auto when types that read equally clean give different
// models: it names them.
std::string AmbiguousGameTypeLine(const std::string& tmcPath, const GameTypeChoice& choice);
// The warning line (no line end) for a given game type that reads with structural problems while
// the types in `clean` read with fewer (`cleanly`: with none).
std::string CleanerGameTypeLine(const std::string& tmcPath, std::int32_t given, const std::vector<std::int32_t>& clean,
                                bool cleanly = true);
// That line for the model read as `given`, or empty when no other type reads it with fewer
// structural problems (whatever benign remarks the reads share).
std::string CleanerGameTypeWarning(const std::string& tmcPath, std::int32_t given, GameTypeUse use);

// A tmc2fbx switch is off only when given as exactly "0".
bool SwitchOn(const std::vector<std::string>& args, std::size_t index);

const char* UsageText();

// What a command's path argument must name.
enum class InputKind { kModel, kArchive, kGltf, kFile, kOutputFolder };
// Prints why a path argument cannot be used and returns false with exitCode set: nothing at the
// path ("ERROR!! Model not found: <path>", exit 1; an output folder "... is missing"), or a glTF
// file where a model is expected (exit 2).
bool CheckInput(const std::string& path, InputKind kind, int& exitCode);
// The outputs a command is about to write: each file must be missing or a regular file (not a
// folder, a symbolic link, a FIFO or a device), each folder missing or a folder. Prints
// "ERROR!! Cannot write <path>: <why>" for the first that is not and returns false, before
// anything is written.
bool CheckOutputs(const std::vector<std::string>& files, const std::vector<std::string>& folders);
// The folders a model's conversion writes besides its FBX or GLB: "_unpack/" and "dds/<stem>/"
// (with "dds/") beside it.
std::vector<std::string> ModelFoldersOf(const std::string& tmcPath);

// glb2tmc's inputs: each must exist, the glTF and the model must not be swapped, and the output
// model's folder must exist.
bool CheckGlb2TmcInputs(const std::string& gltfPath, const std::string& tmcPath, const std::string& outPath,
                        int& exitCode);
