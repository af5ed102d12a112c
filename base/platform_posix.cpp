#include "base/platform.h"

#include <csignal>
#include <cstring>

#include "base/faultpoint.h"

#include <algorithm>

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::string AnsiToUtf8(const std::string& text) { return text; }

std::string Utf8ToAnsi(const std::string& text) { return text; }

// Paths written for Windows use '\\' as a separator too.
static std::string Native(const std::string& path)
{
    std::string p = path;
    for (char& c : p)
        if (c == '\\')
            c = '/';
    return p;
}

bool ListDirectory(const std::string& folder, std::vector<DirEntry>& out)
{
    const std::string native = Native(folder);
    // An empty folder name means the working directory; the entries' own paths below then stay
    // relative to it.
    DIR* dir = opendir(native.empty() ? "." : native.c_str());
    if (!dir)
        return false;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st {};
        std::string full = native;
        if (!full.empty() && full.back() != '/')
            full += '/';
        full += name;
        DirEntry e;
        e.m_name = name;
        // stat follows symbolic links, so a link to a folder counts as a folder. An entry that
        // stat cannot reach, such as a dangling link, is listed as a file.
        e.m_isDirectory = stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        out.push_back(std::move(e));
    }
    closedir(dir);
    return true;
}

bool IsTerminal(std::FILE* stream) { return stream && isatty(fileno(stream)) == 1; }

bool OwnsConsole() { return false; }

unsigned ProcessId() { return static_cast<unsigned>(getpid()); }

void ReturnLargeBlocksWhenFreed()
{
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 1 << 20); // fixed: glibc's own threshold grows with what is freed
#endif
}

std::string CurrentDirectory()
{
    std::vector<char> buf(4096);
    while (!getcwd(buf.data(), buf.size())) {
        // Only a buffer that is too small is worth another try. The size doubles from 4096 up to 2
        // MiB; after that, or on another error, "." stands in for the directory.
        if (errno != ERANGE || buf.size() > (1u << 20))
            return ".";
        buf.resize(buf.size() * 2);
    }
    return buf.data();
}

bool PathExists(const std::string& path) { return access(Native(path).c_str(), F_OK) == 0; }

// The process's umask takes its bits away from 0777.
bool MakeDirectory(const std::string& path) { return mkdir(Native(path).c_str(), 0777) == 0; }

bool RemoveFile(const std::string& path) { return unlink(Native(path).c_str()) == 0; }

bool RemoveEmptyFolder(const std::string& path) { return rmdir(Native(path).c_str()) == 0; }

std::string TempDirectory()
{
    const char* dir = std::getenv("TMPDIR");
    // An unset and an empty TMPDIR both fall back to "/tmp", so `folder` has a last character to
    // look at.
    std::string folder = dir && *dir ? dir : "/tmp";
    if (folder.back() != '/')
        folder += '/';
    return folder;
}

std::FILE* OpenFile(const std::string& path, const char* mode) { return std::fopen(Native(path).c_str(), mode); }

std::FILE* OpenUtf8(const std::string& utf8Path, const char* mode) { return std::fopen(Native(utf8Path).c_str(), mode); }

PathKind KindOf(const std::string& path, bool /*utf8*/)
{
    struct stat st {};
    if (lstat(Native(path).c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? PathKind::kMissing : PathKind::kOther;
    if (S_ISLNK(st.st_mode))
        return PathKind::kLink;
    if (S_ISDIR(st.st_mode))
        return PathKind::kFolder;
    return S_ISREG(st.st_mode) ? PathKind::kFile : PathKind::kOther;
}

std::string ErrorText(int errorNumber) { return std::strerror(errorNumber); }

std::FILE* CreateNewFile(const std::string& path, bool /*utf8*/, std::string& reason)
{
    if (FaultHere()) {
        reason = ErrorText(errno);
        return nullptr;
    }
    int fd = open(Native(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        reason = ErrorText(errno);
        return nullptr;
    }
    std::FILE* stream = fdopen(fd, "wb");
    if (!stream) {
        reason = ErrorText(errno);
        close(fd);
        unlink(Native(path).c_str());
    }
    return stream;
}

bool FlushFile(std::FILE* stream, std::string& reason)
{
    if (FaultHere() || std::fflush(stream) != 0) {
        reason = ErrorText(errno);
        return false;
    }
    return true;
}

bool SyncFile(std::FILE* stream, std::string& reason)
{
    if (FaultHere() || std::fflush(stream) != 0 || fsync(fileno(stream)) != 0) {
        reason = ErrorText(errno);
        return false;
    }
    return true;
}

bool RenameOver(const std::string& from, const std::string& to, bool /*utf8*/, std::string& reason)
{
    if (FaultHere() || std::rename(Native(from).c_str(), Native(to).c_str()) != 0) {
        reason = ErrorText(errno);
        return false;
    }
    return true;
}

bool RemoveFileNamed(const std::string& path, bool /*utf8*/) { return unlink(Native(path).c_str()) == 0; }

bool ProcessAlive(unsigned processId)
{
    if (processId == 0)
        return true;
    return kill(static_cast<pid_t>(processId), 0) == 0 || errno != ESRCH;
}

MappedFile::~MappedFile() { Close(); }

bool MappedFile::Map(const std::string& path)
{
    Close();
    int fd = open(Native(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return false;
    }
    m_size = static_cast<std::uint64_t>(st.st_size);
    m_open = true;
    if (m_size > 0) {
        void* p = mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (p == MAP_FAILED) {
            // Some file systems cannot map; read the file instead.
            m_fallback.resize(m_size);
            std::uint64_t done = 0;
            while (done < m_size) {
                ssize_t n = pread(fd, m_fallback.data() + done, m_size - done, static_cast<off_t>(done));
                if (n <= 0)
                    break;
                done += static_cast<std::uint64_t>(n);
            }
            m_fallback.resize(done);
            m_size = done;
            m_data = m_fallback.data();
        } else {
            m_data = static_cast<const std::uint8_t*>(p);
            m_handle = p;
        }
    }
    close(fd);
    return true;
}

void MappedFile::Close()
{
    if (m_handle && !m_shared)
        munmap(m_handle, m_size);
    m_shared.reset();
    m_handle = nullptr;
    m_data = nullptr;
    m_size = 0;
    m_open = false;
    m_fallback.clear();
    m_fallback.shrink_to_fit();
}

void MappedFile::Evict(std::uint64_t offset, std::uint64_t length) const
{
    if (!m_handle || offset >= m_size || m_size < m_evictFrom)
        return;
    length = std::min(length, m_size - offset);
    const std::uint64_t page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    const std::uint64_t begin = (reinterpret_cast<std::uintptr_t>(m_data) + offset + page - 1) / page * page;
    const std::uint64_t end = (reinterpret_cast<std::uintptr_t>(m_data) + offset + length) / page * page;
    // The mapping is private and never written: dropped pages come back with the file's bytes.
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

ExclusiveFile::~ExclusiveFile() { Close(); }

bool ExclusiveFile::Open(const std::string& path)
{
    Close();
    int fd = open(Native(path).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    // LOCK_NB makes a second opener fail at once instead of waiting. The lock is advisory: it
    // holds off only those who also ask for it with flock.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

void ExclusiveFile::Close()
{
    if (m_fd >= 0) {
        flock(static_cast<int>(m_fd), LOCK_UN);
        close(static_cast<int>(m_fd));
    }
    m_fd = -1;
}

bool ExclusiveFile::IsOpen() const { return m_fd >= 0; }

std::uint64_t ExclusiveFile::Size() const
{
    struct stat st {};
    if (m_fd < 0 || fstat(static_cast<int>(m_fd), &st) != 0)
        return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

bool ExclusiveFile::Failed()
{
    m_error = ErrorText(errno);
    return false;
}

bool ExclusiveFile::ReadAt(std::uint64_t pos, void* data, std::size_t size)
{
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        ssize_t n = pread(static_cast<int>(m_fd), p, size, static_cast<off_t>(pos));
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            errno = EIO; // the file ends before
        if (n <= 0)
            return Failed();
        p += n;
        pos += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool ExclusiveFile::WriteAt(std::uint64_t pos, const void* data, std::size_t size)
{
    if (FaultHere())
        return Failed();
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = pwrite(static_cast<int>(m_fd), p, size, static_cast<off_t>(pos));
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            errno = ENOSPC;
        if (n <= 0)
            return Failed();
        p += n;
        pos += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool ExclusiveFile::Truncate(std::uint64_t size)
{
    if (FaultHere() || ftruncate(static_cast<int>(m_fd), static_cast<off_t>(size)) != 0)
        return Failed();
    return true;
}

bool ExclusiveFile::Flush()
{
    if (FaultHere() || fsync(static_cast<int>(m_fd)) != 0)
        return Failed();
    return true;
}

} // namespace platform
