/*
 * Path strings are cut, joined and folded here by plain text work, and the file system is asked
 * only through the platform layer. Folder results end in a separator, so a name can be appended
 * directly; the listing and removal functions rely on this. Name matching and sorting share one
 * ASCII lower-casing, which keeps both independent of the locale. Whole files are read through a
 * mapping and written through a replacement file that takes effect at its commit.
 */
#include "base/paths.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "base/platform.h"
#include "base/replacefile.h"

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

static std::size_t LastSeparator(const std::string& path)
{
    std::size_t pos = path.find_last_of("/\\");
    return pos;
}

// A path that ends in a separator gives an empty name.
std::string FileNameOf(const std::string& path)
{
    std::size_t sep = LastSeparator(path);
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

// The last dot cuts: "x/a.b.tmc" gives "a.b". The folders are taken off first, so a dot in a
// folder name does not count.
std::string StemOf(const std::string& path)
{
    std::string name = FileNameOf(path);
    std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string ExtensionOf(const std::string& path)
{
    std::size_t dot = path.rfind('.');
    return dot == std::string::npos ? std::string() : path.substr(dot);
}

std::string DirectoryOf(const std::string& path)
{
    std::size_t sep = LastSeparator(path);
    return sep == std::string::npos ? std::string("./") : path.substr(0, sep + 1);
}

std::string AbsolutePathOf(const std::string& path)
{
    bool absolute = (!path.empty() && IsSeparator(path[0])) || (path.size() > 1 && path[1] == ':');
    if (absolute)
        return path;
    std::string rest = path;
    // "././a" becomes "a", while a leading ".." stays in the result; NormalPathOf folds that away.
    while (rest.size() >= 2 && rest[0] == '.' && IsSeparator(rest[1]))
        rest.erase(0, 2);
    return platform::CurrentDirectory() + "/" + rest;
}

std::string UnpackDirOf(const std::string& path) { return DirectoryOf(path) + "_unpack/"; }

std::string TextureDirOf(const std::string& path)
{
    std::string dir = DirectoryOf(path);
    // A bare "b.tmc" gives "dds/b/", without "./" in front; "a/b.tmc" gives "a/dds/b/".
    if (dir == "./")
        dir.clear();
    return dir + "dds/" + StemOf(path) + "/";
}

// Parents come before children: "a/b/c" tries "a/", "a/b/" and then the whole path. Single
// failures are passed over because the last existence check decides, so a folder that another
// process makes in the meantime still counts as success. An empty path gives false.
bool MakeDirs(const std::string& path)
{
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (!IsSeparator(path[i]))
            continue;
        std::string prefix = path.substr(0, i + 1);
        if (!platform::PathExists(prefix))
            platform::MakeDirectory(prefix);
    }
    if (!path.empty() && !platform::PathExists(path))
        platform::MakeDirectory(path);
    return !path.empty() && platform::PathExists(path);
}

// The contents go first, by recursion, because the folder itself can be removed only once it is
// empty.
void RemoveTree(const std::string& path)
{
    if (!IsDirectory(path)) {
        platform::RemoveFile(path);
        return;
    }
    std::string folder = path;
    if (!IsSeparator(folder.back()))
        folder += '/';
    std::vector<platform::DirEntry> entries;
    platform::ListDirectory(folder, entries);
    for (const platform::DirEntry& e : entries)
        RemoveTree(folder + e.m_name);
    platform::RemoveEmptyFolder(path);
}

std::string NormalPathOf(const std::string& path, bool folder)
{
#ifdef _WIN32
    const char separator = '\\';
#else
    const char separator = '/';
#endif
    const std::string absolute = AbsolutePathOf(path.empty() ? std::string(".") : path);
    // The root: "/", "\\", or a drive "C:" with its separator.
    std::size_t start = 0;
    std::string root;
    if (absolute.size() > 1 && absolute[1] == ':') {
        root = absolute.substr(0, 2) + separator;
        start = 2;
    } else {
        root = std::string(1, separator);
    }
    std::vector<std::string> parts;
    std::string part;
    // The loop runs one step past the end so that a last part without a separator after it is
    // stored too. "/a/./b/../c" leaves the parts "a" and "c"; a ".." at the root has nothing to
    // drop and is ignored.
    for (std::size_t i = start; i <= absolute.size(); ++i) {
        if (i < absolute.size() && !IsSeparator(absolute[i])) {
            part += absolute[i];
            continue;
        }
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        part.clear();
    }
    std::string out = root;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += separator;
        out += parts[i];
    }
    // With no parts left the root already ends in the separator, which must not be doubled.
    if (folder && out.back() != separator)
        out += separator;
    return out;
}

bool IsDirectory(const std::string& path)
{
    if (path.empty() || !platform::PathExists(path))
        return false;
    if (IsSeparator(path.back()))
        return true;
    // The added separator makes the lookup fail for a plain file.
    return platform::PathExists(path + "/");
}

// Bytes outside A to Z stay as they are, so the bytes of a multi-byte character are never altered.
static char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool WildcardMatch(const std::string& pattern, const std::string& name)
{
    // As on Windows, "*.*" matches every name, with or without a dot.
    if (pattern == "*.*")
        return true;
    // starP and starN remember the latest '*' and where its run began. On a mismatch that run
    // grows by one character and matching resumes behind the star: "*ab" on "aab" fails at the
    // second 'a', goes back with the star taking one 'a', and then matches.
    std::size_t p = 0, n = 0, starP = std::string::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || LowerAscii(pattern[p]) == LowerAscii(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::string::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Stars left over match an empty run, so "a*" matches "a".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

static bool NameLess(const std::string& a, const std::string& b)
{
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        char x = LowerAscii(a[i]), y = LowerAscii(b[i]);
        // Compared as unsigned, bytes above 127 sort after ASCII whether or not char is signed.
        if (x != y)
            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    }
    if (a.size() != b.size())
        return a.size() < b.size();
    return a < b;
}

void ListFiles(const std::string& folder, const std::string& pattern, std::vector<std::string>& out)
{
    ListFiles(folder, std::vector<std::string> {pattern}, out);
}

void ListFiles(const std::string& folder, const std::vector<std::string>& patterns, std::vector<std::string>& out)
{
    if (folder.empty())
        return;
    std::string dir = folder;
    if (!IsSeparator(dir.back()))
        dir += '/';

    std::vector<platform::DirEntry> entries;
    bool found = false;
    std::vector<std::string> names;
    if (platform::ListDirectory(dir, entries)) {
        // The Windows search also reports "." and ".." when the pattern matches them.
        auto matches = [&](const std::string& name) {
            return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& p) { return WildcardMatch(p, name); });
        };
        // With "*.*" an empty folder that can be read therefore counts as found and prints no
        // error; with "*.dds" it does print one.
        found = matches(".") || matches("..");
        for (const auto& e : entries) {
            if (!matches(e.m_name))
                continue;
            found = true;
            if (!e.m_isDirectory)
                names.push_back(e.m_name);
        }
    }
    if (!found) {
        PrintLine("ERROR!! No texture files found. ", "");
        return;
    }
    std::sort(names.begin(), names.end(), NameLess);
    for (const auto& name : names)
        out.push_back(dir + name);
}

void DeleteFilesIn(const std::string& folder)
{
    std::vector<std::string> files;
    ListFiles(folder, "*.*", files);
    for (const auto& f : files)
        if (!WildcardMatch("*.tmckit-*.tmp", FileNameOf(f)))
            platform::RemoveFile(f);
}

std::string FormatString(const char* fmt, ...)
{
    char buffer[1024] = {};
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buffer, sizeof(buffer), fmt, args);
    va_end(args);
    return std::string(buffer);
}

std::string AnsiToUtf8(const std::string& path) { return platform::AnsiToUtf8(path); }

bool ReadWholeFile(const std::string& path, std::vector<unsigned char>& out)
{
    platform::MappedFile file;
    if (!file.Open(path))
        return false;
    // The bytes are copied because the view ends with this function. When the open fails, `out`
    // keeps its old contents.
    out.assign(file.Data(), file.Data() + file.Size());
    return true;
}

bool WriteWholeFile(const std::string& path, const void* data, std::size_t size, std::string& reason, bool synced)
{
    ReplacementFile file(NameCoding::kAnsi, synced ? Durability::kSynced : Durability::kFlushed);
    // Each step runs only if the one before it succeeded, and the reason is fetched while the file
    // object still exists. On success `reason` is left untouched.
    if (file.Open(path) && file.Write(data, size) && file.Commit())
        return true;
    reason = file.Reason();
    return false;
}

bool WriteWholeFile(const std::string& path, const void* data, std::size_t size)
{
    std::string reason;
    return WriteWholeFile(path, data, size, reason);
}
