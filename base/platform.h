// The few operating-system services the tool needs. Each platform supplies its own
// platform_<name>.cpp; everything else in the project stays portable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Converts a path in the system's ANSI code page to UTF-8. On POSIX systems names are
// already UTF-8 (or plain bytes), so they pass through unchanged.
std::string AnsiToUtf8(const std::string& text);
// The reverse, for UTF-8 names shown on the console (characters the code page lacks become "?").
std::string Utf8ToAnsi(const std::string& text);

struct DirEntry {
    std::string m_name;
    bool m_isDirectory = false;
};

// Lists the entries of a folder (without "." and ".."), in no particular order.
// Returns false when the folder cannot be opened.
bool ListDirectory(const std::string& folder, std::vector<DirEntry>& out);

bool PathExists(const std::string& path);     // like _access(path, 0) == 0
std::string CurrentDirectory();               // the working directory, without a trailing separator
bool MakeDirectory(const std::string& path);  // like _mkdir(path) == 0
bool RemoveFile(const std::string& path);
bool RemoveEmptyFolder(const std::string& path); // an empty one
// The system's folder for temporary files, ending in a separator.
std::string TempDirectory();
// fopen with the platform's path rules ('\\' separates directories everywhere).
std::FILE* OpenFile(const std::string& path, const char* mode);

// fopen for a name given in UTF-8 rather than the ANSI code page (the FBX output name).
std::FILE* OpenUtf8(const std::string& utf8Path, const char* mode);

// What a name in the file system is, without following a symbolic link.
enum class PathKind { kMissing, kFile, kFolder, kLink, kOther };
PathKind KindOf(const std::string& path, bool utf8 = false);

// The system's words for an error number (strerror), e.g. "No space left on device".
std::string ErrorText(int errorNumber);

// Creates a file that must not exist yet, for writing in binary, named in UTF-8 when `utf8`
// (else in the ANSI code page). Null with the system's reason when it cannot be made.
std::FILE* CreateNewFile(const std::string& path, bool utf8, std::string& reason);
// Writes what the stream buffers to the system; false with the reason.
bool FlushFile(std::FILE* stream, std::string& reason);
// The same, and makes it durable (fsync); false with the reason.
bool SyncFile(std::FILE* stream, std::string& reason);
// Renames `from` over `to` (replacing a file of that name) in one step; false with the reason.
bool RenameOver(const std::string& from, const std::string& to, bool utf8, std::string& reason);
bool RemoveFileNamed(const std::string& path, bool utf8);
// Whether a process of that id is running (false only when it is known to be gone).
bool ProcessAlive(unsigned processId);

// Whether the stream is a terminal (a console window on Windows), not a file or a pipe.
bool IsTerminal(std::FILE* stream);
// Whether the process has its console window to itself: started by double-click or by a drop
// on the executable in Explorer, so that the window closes when the process ends. False on
// systems without such windows.
bool OwnsConsole();
unsigned ProcessId();
// For a process that converts many models, each on many threads: blocks of 1 MiB or more are
// given back to the system as soon as they are freed. glibc otherwise keeps them in the arena of
// the thread that made them, for that arena alone, and a long run of short-lived threads lets
// them pile up (twice the memory the models need at once, or more). Nothing elsewhere.
void ReturnLargeBlocksWhenFreed();

// A read-only view of a whole file, memory-mapped where the platform allows it.
class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Maps the file; while a MappedFileScope lives on the thread, the view of that path the scope
    // keeps (the file is opened once for the scope).
    bool Open(const std::string& path);
    void Close();
    const std::uint8_t* Data() const { return m_data; }
    std::uint64_t Size() const { return m_size; }
    bool IsOpen() const { return m_open; }
    // Lets the pages wholly inside [offset, offset + length) go from the process's memory; they
    // are read again from the file when next touched. Nothing happens for a file that could not
    // be mapped (it was read into memory), nor for one smaller than the eviction threshold:
    // letting pages go costs every thread of the process a flush of its address cache, more time
    // than the memory of a small file is worth.
    void Evict(std::uint64_t offset, std::uint64_t length) const;
    // Files of at least this many bytes have their pages let go (kEvictFileBytes unless set).
    void SetEvictThreshold(std::uint64_t bytes) { m_evictFrom = bytes; }
    static constexpr std::uint64_t kEvictFileBytes = std::uint64_t(64) << 20;

private:
    bool Map(const std::string& path); // opens and maps the file itself (platform specific)
    const std::uint8_t* m_data = nullptr;
    std::uint64_t m_size = 0;
    bool m_open = false;
    void* m_handle = nullptr; // platform specific
    std::vector<std::uint8_t> m_fallback;
    std::uint64_t m_evictFrom = kEvictFileBytes;
    std::shared_ptr<const MappedFile> m_shared; // the scope's view this one shows, which owns the mapping
};

// While one lives on a thread, MappedFile::Open opens each path once and every later Open of it
// shows the same view: a command reads its model and companion once for the game-type check, the
// read, the scene build and the rebuild. The files must not change meanwhile (the commands never
// write over their inputs); an inner scope uses the outer one's views.
class MappedFileScope {
public:
    MappedFileScope();
    ~MappedFileScope();
    MappedFileScope(const MappedFileScope&) = delete;
    MappedFileScope& operator=(const MappedFileScope&) = delete;

private:
    std::map<std::string, std::shared_ptr<const MappedFile>> m_views;
    bool m_owner = false;
    friend class MappedFile;
};

// A file opened for in-place updates, held exclusively for as long as it is open: a second
// opener (in this process or another) fails instead of interleaving its writes.
class ExclusiveFile {
public:
    ExclusiveFile() = default;
    ~ExclusiveFile();
    ExclusiveFile(const ExclusiveFile&) = delete;
    ExclusiveFile& operator=(const ExclusiveFile&) = delete;

    bool Open(const std::string& path); // read and write, existing file only
    void Close();
    bool IsOpen() const;
    std::uint64_t Size() const;
    bool ReadAt(std::uint64_t pos, void* data, std::size_t size);
    bool WriteAt(std::uint64_t pos, const void* data, std::size_t size);
    bool Truncate(std::uint64_t size); // sets the end of the file
    bool Flush();                      // data reaches the disk before this returns
    // The system's reason for the last step that failed ("No space left on device").
    const std::string& Error() const { return m_error; }

private:
    bool Failed(); // records the reason, returns false
    std::intptr_t m_fd = -1;
    std::string m_error;
};

} // namespace platform
