// Windows side of the platform layer. Paths are byte strings in the ANSI code page and go to
// the "A" functions of the file API, which accept both '/' and '\\' as separators.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <direct.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/faultpoint.h"
#include "base/platform.h"

namespace platform {

namespace {

// The largest piece handed to one ReadFile or WriteFile call.
constexpr std::size_t kChunk = 1u << 30;

// ExclusiveFile keeps its handle as an integer so that the shared header needs no Windows types;
// its closed value of -1 turns into INVALID_HANDLE_VALUE here.
HANDLE AsHandle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

// Moves the file pointer to a 64-bit position, passed as two 32-bit halves.
bool Seek(HANDLE file, std::uint64_t pos)
{
    LONG high = static_cast<LONG>(pos >> 32);
    DWORD low = SetFilePointer(file, static_cast<LONG>(pos & 0xFFFFFFFFu), &high, FILE_BEGIN);
    // The low half of a valid position can equal the error value: 0x1FFFFFFFF gives high 1 and low
    // 0xFFFFFFFF. Only the last error tells such a position from a failure.
    return !(low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR);
}

// Leaves `size` unchanged when it returns false.
bool SizeOf(HANDLE file, std::uint64_t& size)
{
    LARGE_INTEGER li {};
    if (!GetFileSizeEx(file, &li) || li.QuadPart < 0)
        return false;
    size = static_cast<std::uint64_t>(li.QuadPart);
    return true;
}

// Reads from the current file pointer, so callers seek first. It succeeds only when all `size`
// bytes arrive.
bool ReadAll(HANDLE file, void* data, std::size_t size)
{
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        // ReadFile takes a 32-bit count, so larger requests go in pieces: 3 GiB needs at least
        // three calls.
        DWORD want = static_cast<DWORD>(size < kChunk ? size : kChunk);
        DWORD got = 0;
        // A successful call that reads nothing means the end of the file; without this test the
        // loop would never finish.
        if (!ReadFile(file, p, want, &got, nullptr) || got == 0)
            return false;
        p += got;
        size -= got;
    }
    return true;
}

} // namespace

// Converts between two code pages through UTF-16; the text as it is when it does not convert.
static std::string Recoded(const std::string& text, UINT from, UINT to)
{
    // MultiByteToWideChar treats a length of zero as an error, so empty text never gets that far.
    if (text.empty())
        return text;
    const int length = static_cast<int>(text.size());
    // Each conversion runs twice: with no output buffer it returns the length needed, then it
    // fills a string of that size. As the input length is explicit, no terminator is counted in
    // either result.
    int wideLength = MultiByteToWideChar(from, 0, text.data(), length, nullptr, 0);
    if (wideLength <= 0)
        return text;
    std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
    MultiByteToWideChar(from, 0, text.data(), length, wide.data(), wideLength);
    int outLength = WideCharToMultiByte(to, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
    if (outLength <= 0)
        return text;
    std::string out(static_cast<std::size_t>(outLength), '\0');
    WideCharToMultiByte(to, 0, wide.data(), wideLength, out.data(), outLength, nullptr, nullptr);
    return out;
}

std::string AnsiToUtf8(const std::string& text) { return Recoded(text, CP_ACP, CP_UTF8); }

std::string Utf8ToAnsi(const std::string& text) { return Recoded(text, CP_UTF8, CP_ACP); }

bool ListDirectory(const std::string& folder, std::vector<DirEntry>& out)
{
    std::string pattern = folder;
    // Builds the search pattern: "in" becomes "in\*", and an empty folder becomes "*", which
    // searches the working directory.
    if (!pattern.empty() && pattern.back() != '/' && pattern.back() != '\\')
        pattern += '\\';
    pattern += '*';

    WIN32_FIND_DATAA data {};
    HANDLE search = FindFirstFileA(pattern.c_str(), &data);
    if (search == INVALID_HANDLE_VALUE)
        // An existing folder always yields at least "." and "..", except a drive's root,
        // which may be empty.
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    do {
        std::string name = data.cFileName;
        if (name == "." || name == "..")
            continue;
        DirEntry e;
        e.m_name = std::move(name);
        // The type comes with the search data, so no further call per entry is needed.
        e.m_isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        out.push_back(std::move(e));
    } while (FindNextFileA(search, &data));
    FindClose(search);
    return true;
}

bool IsTerminal(std::FILE* stream) { return stream && _isatty(_fileno(stream)) != 0; }

bool OwnsConsole()
{
    // A console shared with a command prompt lists that process too.
    DWORD processes[2];
    // The call returns the total number of processes even when the array is too small, so two
    // slots suffice to tell one from several. Without a console it returns 0, which gives false.
    return GetConsoleProcessList(processes, 2) == 1;
}

unsigned ProcessId() { return static_cast<unsigned>(GetCurrentProcessId()); }

void ReturnLargeBlocksWhenFreed() {}

std::string CurrentDirectory()
{
    // Asked without a buffer, the call returns the size including the terminator; the second call
    // returns the length without it. For "C:\in" these are 6 and 5, hence the comparison with n -
    // 1.
    DWORD n = GetCurrentDirectoryA(0, nullptr);
    std::string dir(n, '\0');
    // A different length, for example because the directory changed between the calls, also falls
    // back to ".".
    if (n == 0 || GetCurrentDirectoryA(n, dir.data()) != n - 1)
        return ".";
    // Cuts off the terminator that the call wrote into the string.
    dir.resize(n - 1);
    return dir;
}

bool PathExists(const std::string& path) { return _access(path.c_str(), 0) == 0; }

bool MakeDirectory(const std::string& path) { return _mkdir(path.c_str()) == 0; }

bool RemoveFile(const std::string& path) { return std::remove(path.c_str()) == 0; }

bool RemoveEmptyFolder(const std::string& path) { return _rmdir(path.c_str()) == 0; }

std::string TempDirectory()
{
    char buffer[MAX_PATH + 2] = {};
    DWORD n = GetTempPathA(MAX_PATH + 1, buffer);
    // A result larger than the buffer size passed in is the size required, not a length, and the
    // buffer then holds no usable path.
    if (n == 0 || n > MAX_PATH + 1)
        return ".\\";
    return std::string(buffer, n); // ends in a backslash
}

std::FILE* OpenFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

// A name in a code page as UTF-16; false when it does not convert.
static bool Widen(const std::string& text, UINT codePage, std::wstring& wide)
{
    wide.clear();
    if (text.empty())
        return true;
    const int length = static_cast<int>(text.size());
    int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    if (n <= 0)
        return false;
    wide.assign(static_cast<std::size_t>(n), L'\0');
    return MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(), n) == n;
}

// A path as UTF-16, from UTF-8 or from the ANSI code page.
static bool WidePath(const std::string& path, bool utf8, std::wstring& wide)
{
    return Widen(path, utf8 ? CP_UTF8 : CP_ACP, wide);
}

std::FILE* OpenUtf8(const std::string& utf8Path, const char* mode)
{
    std::wstring widePath, wideMode;
    if (!Widen(utf8Path, CP_UTF8, widePath) || !Widen(mode, CP_UTF8, wideMode))
        return nullptr;
    return _wfopen(widePath.c_str(), wideMode.c_str());
}

// The system's words for a Windows error code, without the closing line break.
static std::string SystemErrorText(DWORD code)
{
    char* text = nullptr;
    DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string out = n && text ? std::string(text, n) : "error " + std::to_string(code);
    if (text)
        LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
        out.pop_back();
    return out;
}

PathKind KindOf(const std::string& path, bool utf8)
{
    std::wstring wide;
    if (!WidePath(path, utf8, wide))
        return PathKind::kOther;
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? PathKind::kMissing : PathKind::kOther;
    }
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return PathKind::kLink;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return PathKind::kFolder;
    if (attributes & FILE_ATTRIBUTE_DEVICE)
        return PathKind::kOther;
    return PathKind::kFile;
}

std::string ErrorText(int errorNumber) { return std::strerror(errorNumber); }

std::FILE* CreateNewFile(const std::string& path, bool utf8, std::string& reason)
{
    if (FaultHere()) {
        reason = ErrorText(errno);
        return nullptr;
    }
    std::wstring wide;
    if (!WidePath(path, utf8, wide)) {
        reason = "the name cannot be converted";
        return nullptr;
    }
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        reason = SystemErrorText(GetLastError());
        return nullptr;
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        reason = ErrorText(errno);
        CloseHandle(file);
        DeleteFileW(wide.c_str());
        return nullptr;
    }
    std::FILE* stream = _fdopen(fd, "wb");
    if (!stream) {
        reason = ErrorText(errno);
        _close(fd);
        DeleteFileW(wide.c_str());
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
    if (FaultHere() || std::fflush(stream) != 0) {
        reason = ErrorText(errno);
        return false;
    }
    HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    if (file == INVALID_HANDLE_VALUE || !FlushFileBuffers(file)) {
        reason = SystemErrorText(GetLastError());
        return false;
    }
    return true;
}

bool RenameOver(const std::string& from, const std::string& to, bool utf8, std::string& reason)
{
    if (FaultHere()) {
        reason = ErrorText(errno);
        return false;
    }
    std::wstring wideFrom, wideTo;
    if (!WidePath(from, utf8, wideFrom) || !WidePath(to, utf8, wideTo)) {
        reason = "the name cannot be converted";
        return false;
    }
    // A scanner or an indexer may hold the target open for a moment: try again for about a second.
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        DWORD error = GetLastError();
        if (attempt >= 20 || (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION &&
                              error != ERROR_LOCK_VIOLATION)) {
            reason = SystemErrorText(error);
            return false;
        }
        Sleep(50);
    }
}

bool RemoveFileNamed(const std::string& path, bool utf8)
{
    std::wstring wide;
    return WidePath(path, utf8, wide) && DeleteFileW(wide.c_str());
}

bool ProcessAlive(unsigned processId)
{
    if (processId == 0)
        return true;
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
    if (!process)
        return GetLastError() != ERROR_INVALID_PARAMETER; // no such process
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

MappedFile::~MappedFile() { Close(); }

void MappedFile::Evict(std::uint64_t offset, std::uint64_t length) const
{
    if (!m_handle || offset >= m_size || m_size < m_evictFrom)
        return;
    length = std::min(length, m_size - offset);
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const std::uint64_t page = info.dwPageSize;
    const std::uint64_t begin = (reinterpret_cast<std::uintptr_t>(m_data) + offset + page - 1) / page * page;
    const std::uint64_t end = (reinterpret_cast<std::uintptr_t>(m_data) + offset + length) / page * page;
    // Unlocking pages that are not locked takes them out of the working set.
    if (end > begin)
        VirtualUnlock(reinterpret_cast<void*>(begin), static_cast<SIZE_T>(end - begin));
}

bool MappedFile::Map(const std::string& path)
{
    Close();
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    std::uint64_t size = 0;
    if (GetFileType(file) != FILE_TYPE_DISK || !SizeOf(file, size)) {
        CloseHandle(file);
        return false;
    }
    m_size = size;
    m_open = true;
    if (m_size > 0) {
        void* view = nullptr;
        HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
        if (mapping) {
            view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
            CloseHandle(mapping); // the view keeps the mapping alive
        }
        if (view) {
            m_data = static_cast<const std::uint8_t*>(view);
            m_handle = view;
        } else if (m_size <= SIZE_MAX) {
            // Some files cannot be mapped (network shares, odd file systems); read them instead.
            m_fallback.resize(static_cast<std::size_t>(m_size));
            if (!Seek(file, 0) || !ReadAll(file, m_fallback.data(), m_fallback.size())) {
                CloseHandle(file);
                Close();
                return false;
            }
            m_data = m_fallback.data();
        } else {
            CloseHandle(file);
            Close();
            return false;
        }
    }
    CloseHandle(file);
    return true;
}

void MappedFile::Close()
{
    if (m_handle && !m_shared)
        UnmapViewOfFile(m_handle);
    m_shared.reset();
    m_handle = nullptr;
    m_data = nullptr;
    m_size = 0;
    m_open = false;
    m_fallback.clear();
    m_fallback.shrink_to_fit();
}

ExclusiveFile::~ExclusiveFile() { Close(); }

bool ExclusiveFile::Open(const std::string& path)
{
    // Gives up the file held so far. Otherwise opening the same path again would be refused by
    // this object's own exclusive handle.
    Close();
    // Share mode 0: nobody else may open the file, for reading or writing, while we hold it.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        return false;
    }
    m_fd = reinterpret_cast<std::intptr_t>(file);
    return true;
}

void ExclusiveFile::Close()
{
    // Closing the handle also ends the exclusive hold; the reset to -1 keeps a second Close from
    // closing it twice.
    if (IsOpen())
        CloseHandle(AsHandle(m_fd));
    m_fd = -1;
}

// Both -1 and 0 count as closed, since Windows calls use either value for a failed handle.
bool ExclusiveFile::IsOpen() const { return AsHandle(m_fd) != INVALID_HANDLE_VALUE && m_fd != 0; }

std::uint64_t ExclusiveFile::Size() const
{
    std::uint64_t size = 0;
    // An error and an empty file both give 0; IsOpen tells a closed file apart.
    if (!IsOpen() || !SizeOf(AsHandle(m_fd), size))
        return 0;
    return size;
}

bool ExclusiveFile::Failed()
{
    const DWORD code = GetLastError();
    m_error = code ? SystemErrorText(code) : ErrorText(errno);
    return false;
}

bool ExclusiveFile::ReadAt(std::uint64_t pos, void* data, std::size_t size)
{
    if (!IsOpen() || (size > 0 && !data))
        return false;
    SetLastError(0);
    return (Seek(AsHandle(m_fd), pos) && ReadAll(AsHandle(m_fd), data, size)) || Failed();
}

bool ExclusiveFile::WriteAt(std::uint64_t pos, const void* data, std::size_t size)
{
    SetLastError(0);
    if (FaultHere())
        return Failed();
    if (!IsOpen() || (size > 0 && !data))
        return false;
    HANDLE file = AsHandle(m_fd);
    if (!Seek(file, pos))
        return Failed();
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        DWORD want = static_cast<DWORD>(size < kChunk ? size : kChunk);
        DWORD written = 0;
        if (!WriteFile(file, p, want, &written, nullptr) || written == 0)
            return Failed();
        p += written;
        size -= written;
    }
    return true;
}

bool ExclusiveFile::Truncate(std::uint64_t size)
{
    SetLastError(0);
    if (FaultHere())
        return Failed();
    if (!IsOpen())
        return false;
    return (Seek(AsHandle(m_fd), size) && SetEndOfFile(AsHandle(m_fd))) || Failed();
}

bool ExclusiveFile::Flush()
{
    SetLastError(0);
    if (!IsOpen())
        return false;
    if (FaultHere() || !FlushFileBuffers(AsHandle(m_fd)))
        return Failed();
    return true;
}

} // namespace platform
