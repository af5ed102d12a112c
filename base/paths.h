// Path and file utilities shared by every command. Paths are byte strings; both '/' and '\\'
// separate directories.
#pragma once

#include <string>
#include <vector>

#include "base/print.h"

bool IsSeparator(char c);

std::string FileNameOf(const std::string& path);
std::string StemOf(const std::string& path);
std::string ExtensionOf(const std::string& path);
std::string DirectoryOf(const std::string& path);
std::string UnpackDirOf(const std::string& path);
std::string TextureDirOf(const std::string& path); // "dds/<stem>/" beside the file (not created)
// The path from the root: a relative path is taken from the working directory.
std::string AbsolutePathOf(const std::string& path);

bool MakeDirs(const std::string& path);
// Removes a folder and everything in it (or a file); what cannot be removed stays.
void RemoveTree(const std::string& path);
// A path from the root with "." and ".." folded away and the platform's separator ('\\' on
// Windows, where the working directory is named so, '/' elsewhere); a folder's ends in one.
std::string NormalPathOf(const std::string& path, bool folder);
bool IsDirectory(const std::string& path);

// Appends folder + name of every file (not directory) matching the wildcard pattern ('*' and
// '?', letters compared case-insensitively). Names are sorted case-insensitively, ties
// byte-wise, so the order never depends on the file system. Prints
// "ERROR!! No texture files found. " when nothing matches.
void ListFiles(const std::string& folder, const std::string& pattern, std::vector<std::string>& out);
// The same for the files matching any of `patterns`, in one sorted list.
void ListFiles(const std::string& folder, const std::vector<std::string>& patterns, std::vector<std::string>& out);
// Removes the folder's files (not its folders), but for the temporary files ReplaceFile is writing
// there ("<name>.tmckit-<process>-<n>.tmp"), which belong to a writer that may still be at work.
void DeleteFilesIn(const std::string& folder);

// Case-insensitive wildcard match of the whole name ('*' any run, '?' one character).
bool WildcardMatch(const std::string& pattern, const std::string& name);

// printf-style formatting, at most 1023 characters (longer output is cut).
std::string FormatString(const char* fmt, ...) TMCKIT_PRINTF(1, 2);

std::string AnsiToUtf8(const std::string& path);

// Reads a whole file; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::vector<unsigned char>& out);
// Writes a whole file through ReplaceFile (base/replacefile.h): the old file or the whole new one
// is there whatever happens; false when any step fails, with the system's reason ("No space left on
// device") in `reason` when given.
bool WriteWholeFile(const std::string& path, const void* data, std::size_t size);
// `synced`: the bytes reach the disk before the rename (Durability::kSynced), for the user's work.
bool WriteWholeFile(const std::string& path, const void* data, std::size_t size, std::string& reason,
                    bool synced = false);
