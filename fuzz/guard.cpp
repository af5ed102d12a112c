// The write guard. The fuzz targets are linked with -Wl,--wrap for the C library calls that
// create, change or remove files, so every such call made by the tool (which reaches the
// operating system only through these) comes here first. While an input runs, a path outside
// the scratch folder is a finding: it is reported and the process aborts.
//
// Paths are judged lexically, with '\\' as a separator and ".." taken back textually, the way
// Windows resolves them: a name that would climb out of the folder there is caught here even
// when the folders it names do not exist on this system.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "harness.h"

extern "C" {
FILE* __real_fopen(const char* path, const char* mode);
FILE* __real_fopen64(const char* path, const char* mode);
FILE* __real_freopen(const char* path, const char* mode, FILE* stream);
int __real_open(const char* path, int flags, ...);
int __real_open64(const char* path, int flags, ...);
int __real_openat(int dirfd, const char* path, int flags, ...);
int __real_creat(const char* path, mode_t mode);
int __real_mkdir(const char* path, mode_t mode);
int __real_rmdir(const char* path);
int __real_unlink(const char* path);
int __real_remove(const char* path);
int __real_rename(const char* from, const char* to);
int __real_truncate(const char* path, off_t size);
int __real_symlink(const char* target, const char* path);
int __real_link(const char* from, const char* to);
}

namespace fuzz {

namespace {
bool g_armed = false;
std::string g_root; // with a trailing '/'

std::string Normalize(const char* path)
{
    std::string p = path ? path : "";
    for (char& c : p)
        if (c == '\\')
            c = '/';
    if (p.empty() || p[0] != '/') {
        char buf[4096];
        std::string cwd = getcwd(buf, sizeof(buf)) ? buf : "/";
        p = cwd + "/" + p;
    }
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i <= p.size()) {
        std::size_t j = p.find('/', i);
        if (j == std::string::npos)
            j = p.size();
        std::string part = p.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out;
    for (const auto& part : parts)
        out += "/" + part;
    return out + "/";
}

// libFuzzer writes its own artifacts (crash-..., timeout-...) when an input fails; those are
// not the tool's writes.
bool IsFuzzerArtifact(const std::string& normalized)
{
    std::string name = normalized.substr(0, normalized.size() - 1);
    name = name.substr(name.rfind('/') + 1);
    for (const char* prefix : {"crash-", "leak-", "timeout-", "oom-", "slow-unit-"})
        if (name.rfind(prefix, 0) == 0)
            return true;
    return false;
}

void Check(const char* call, const char* path)
{
    if (!g_armed)
        return;
    // The common cases, cheaply: no "..", and either a path under the folder or a relative path
    // while the folder is the working directory (ScratchRun makes it so).
    if (path && !std::strstr(path, "..")) {
        if (std::strncmp(path, g_root.c_str(), g_root.size()) == 0)
            return;
        char buf[4096];
        if (path[0] != '/' && path[0] != '\\' && getcwd(buf, sizeof(buf)) && g_root.size() == std::strlen(buf) + 1 &&
            g_root.compare(0, g_root.size() - 1, buf) == 0)
            return;
    }
    std::string n = Normalize(path);
    if (n.rfind(g_root, 0) == 0 || n == "/dev/null/" || IsFuzzerArtifact(n))
        return;
    g_armed = false;
    std::fprintf(stderr, "==tmckit-fuzz== %s(\"%s\") writes outside the scratch folder %s\n", call, path ? path : "",
                 g_root.c_str());
    std::abort();
}

bool Writes(const char* mode) { return mode && (std::strpbrk(mode, "wa+") != nullptr); }
bool WritesFlags(int flags) { return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND)) != 0; }
} // namespace

void GuardArm(const std::string& root)
{
    g_root = root;
    g_armed = true;
}

void GuardDisarm() { g_armed = false; }

} // namespace fuzz

using fuzz::Check;

#define TMCKIT_MODE_ARG(flags)                                                                                         \
    mode_t mode = 0;                                                                                                   \
    if ((flags) & (O_CREAT | O_TMPFILE)) {                                                                             \
        va_list args;                                                                                                  \
        va_start(args, flags);                                                                                         \
        mode = static_cast<mode_t>(va_arg(args, int));                                                                 \
        va_end(args);                                                                                                  \
    }

extern "C" {
FILE* __wrap_fopen(const char* path, const char* mode)
{
    if (fuzz::Writes(mode))
        Check("fopen", path);
    return __real_fopen(path, mode);
}
FILE* __wrap_fopen64(const char* path, const char* mode)
{
    if (fuzz::Writes(mode))
        Check("fopen64", path);
    return __real_fopen64(path, mode);
}
FILE* __wrap_freopen(const char* path, const char* mode, FILE* stream)
{
    if (fuzz::Writes(mode))
        Check("freopen", path);
    return __real_freopen(path, mode, stream);
}
int __wrap_open(const char* path, int flags, ...)
{
    TMCKIT_MODE_ARG(flags)
    if (fuzz::WritesFlags(flags))
        Check("open", path);
    return __real_open(path, flags, mode);
}
int __wrap_open64(const char* path, int flags, ...)
{
    TMCKIT_MODE_ARG(flags)
    if (fuzz::WritesFlags(flags))
        Check("open64", path);
    return __real_open64(path, flags, mode);
}
int __wrap_openat(int dirfd, const char* path, int flags, ...)
{
    TMCKIT_MODE_ARG(flags)
    if (fuzz::WritesFlags(flags) && (dirfd == AT_FDCWD || (path && path[0] == '/')))
        Check("openat", path);
    else if (fuzz::WritesFlags(flags))
        Check("openat", "/<relative to a folder handle>");
    return __real_openat(dirfd, path, flags, mode);
}
int __wrap_creat(const char* path, mode_t mode)
{
    Check("creat", path);
    return __real_creat(path, mode);
}
int __wrap_mkdir(const char* path, mode_t mode)
{
    Check("mkdir", path);
    return __real_mkdir(path, mode);
}
int __wrap_rmdir(const char* path)
{
    Check("rmdir", path);
    return __real_rmdir(path);
}
int __wrap_unlink(const char* path)
{
    Check("unlink", path);
    return __real_unlink(path);
}
int __wrap_remove(const char* path)
{
    Check("remove", path);
    return __real_remove(path);
}
int __wrap_rename(const char* from, const char* to)
{
    Check("rename", from);
    Check("rename", to);
    return __real_rename(from, to);
}
int __wrap_truncate(const char* path, off_t size)
{
    Check("truncate", path);
    return __real_truncate(path, size);
}
int __wrap_symlink(const char* target, const char* path)
{
    Check("symlink", path);
    return __real_symlink(target, path);
}
int __wrap_link(const char* from, const char* to)
{
    Check("link", to);
    return __real_link(from, to);
}
}
