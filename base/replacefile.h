// The one way a file is written: whoever reads it, whenever, finds the old file or the whole new
// one, never a part.
//
// The bytes go to a temporary file beside the target, named for this process and this writer
// ("<target>.tmckit-<process>-<n>.tmp", so two runs or two threads never share one); once complete
// it is flushed and renamed over the target in one step. A kill or a crash of the process at any
// moment leaves the old file or the new one whole. Files that hold the user's own work (the model
// glb2tmc writes, the section files and the model ngpcImportDDS and tmcrepack write) are also synced
// to the disk before the rename, so a power loss keeps them too; files made again by running the
// command once more (conversions, unpacked sections, extracted entries, textures) are not, as one
// sync per file would make unpacking an archive of thousands of entries take minutes. A target that exists and is
// not a regular file (a folder, a symbolic link, a FIFO, a device) is refused before anything is
// written. On any failure the temporary file is removed and the target stays as it was; the error
// names the file and the system's reason ("cannot write m.glb: No space left on device").
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// How a path's bytes are to be read on Windows: in the ANSI code page, as every command names its
// files, or in UTF-8 (the GLB and FBX names). Elsewhere both are the same.
enum class NameCoding { kAnsi, kUtf8 };

// Whether the bytes reach the disk before the rename (the user's work), or only the system.
enum class Durability { kFlushed, kSynced };

class ReplacementFile {
public:
    explicit ReplacementFile(NameCoding coding = NameCoding::kAnsi, Durability durability = Durability::kFlushed)
        : m_coding(coding), m_durability(durability)
    {
    }
    ~ReplacementFile(); // an uncommitted file is abandoned
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Refuses a target that is not a regular file and creates the temporary file.
    bool Open(const std::string& path);
    // Appends bytes.
    bool Write(const void* data, std::size_t size);
    // Writes over bytes already written (at most up to the end); the next Write still appends.
    bool WriteAt(std::uint64_t pos, const void* data, std::size_t size);
    std::uint64_t Size() const { return m_size; }
    // Flushes the file to the disk, closes it and renames it over the target.
    bool Commit();
    // Closes and removes the temporary file; the target is untouched.
    void Abandon();

    bool IsOpen() const { return m_stream != nullptr; }
    // "cannot write <target>: <reason>" once a step failed; the reason alone ("No space left on
    // device", "it is a folder").
    const std::string& Error() const { return m_error; }
    const std::string& Reason() const { return m_reason; }
    const std::string& TemporaryPath() const { return m_temporary; }

private:
    bool Fail(const std::string& what, const std::string& reason);

    NameCoding m_coding;
    Durability m_durability;
    std::FILE* m_stream = nullptr;
    std::string m_path;
    std::string m_temporary;
    std::string m_error;
    std::string m_reason;
    std::uint64_t m_size = 0;
    bool m_failed = false;
};

// The whole file in one call; false with the reason in `error`.
bool ReplaceFile(const std::string& path, const void* data, std::size_t size, std::string& error,
                 NameCoding coding = NameCoding::kAnsi, Durability durability = Durability::kFlushed);

// Why `path` cannot be an output ("it is a folder", "it is a symbolic link", "it is not a regular
// file"), or "" when it does not exist or is a regular file.
std::string OutputRefusal(const std::string& path, NameCoding coding = NameCoding::kAnsi);

// The temporary name for `path` a new writer of this process takes.
std::string TemporaryNameOf(const std::string& path);
