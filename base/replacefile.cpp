/*
 * Writes a file through a temporary one and renames that over the target as the last step. A
 * writer goes through Open, then Write and WriteAt calls, then Commit; the destructor calls
 * Abandon, which removes what was not committed. The steps share the stream, the size so far and a
 * failed flag: after one failure later writes return false and Commit discards the temporary file.
 * ReplaceFile runs the whole sequence for a single buffer.
 */
#include "base/replacefile.h"

#include <atomic>
#include <cerrno>

#include "base/faultpoint.h"
#include "base/platform.h"

namespace {

bool Utf8(NameCoding coding) { return coding == NameCoding::kUtf8; }

int Seek(std::FILE* stream, std::uint64_t pos)
{
#ifdef _WIN32
    return _fseeki64(stream, static_cast<__int64>(pos), SEEK_SET);
#else
    return fseeko(stream, static_cast<off_t>(pos), SEEK_SET);
#endif
}

} // namespace

std::string TemporaryNameOf(const std::string& path)
{
    // Atomic, so threads that ask at the same moment get different numbers: in process 12, the
    // first two calls for a.glb end in -12-0.tmp and -12-1.tmp.
    static std::atomic<unsigned> next {0};
    return path + ".tmckit-" + std::to_string(platform::ProcessId()) + "-" + std::to_string(next++) + ".tmp";
}

std::string OutputRefusal(const std::string& path, NameCoding coding)
{
    switch (platform::KindOf(path, Utf8(coding))) {
    case platform::PathKind::kMissing:
    case platform::PathKind::kFile:
        return "";
    case platform::PathKind::kFolder:
        return "it is a folder";
    case platform::PathKind::kLink:
        return "it is a symbolic link";
    default:
        return "it is not a regular file";
    }
}

ReplacementFile::~ReplacementFile() { Abandon(); }

bool ReplacementFile::Fail(const std::string& what, const std::string& reason)
{
    // Keeps the first failure: a Commit after a failed Write still reports the write's reason, not
    // its own.
    if (m_error.empty()) {
        m_error = what + ": " + reason;
        m_reason = reason;
    }
    m_failed = true;
    return false;
}

bool ReplacementFile::Open(const std::string& path)
{
    // Comes first, as it needs the old m_temporary to remove a file an earlier Open left
    // uncommitted.
    Abandon();
    m_path = path;
    m_error.clear();
    m_reason.clear();
    m_failed = false;
    m_size = 0;
    const std::string refusal = OutputRefusal(path, m_coding);
    if (!refusal.empty())
        return Fail("cannot write " + path, refusal);
    m_temporary = TemporaryNameOf(path);
    std::string reason;
    m_stream = platform::CreateNewFile(m_temporary, Utf8(m_coding), reason);
    if (!m_stream) {
        // Cleared so that Abandon never removes a file this writer did not create.
        m_temporary.clear();
        return Fail("cannot write " + path, reason);
    }
    return true;
}

bool ReplacementFile::Write(const void* data, std::size_t size)
{
    if (!m_stream || m_failed)
        return false;
    if (size == 0)
        return true;
    if (platform::FaultHere() || std::fwrite(data, 1, size, m_stream) != size)
        return Fail("cannot write " + m_path, platform::ErrorText(errno));
    m_size += size;
    return true;
}

bool ReplacementFile::WriteAt(std::uint64_t pos, const void* data, std::size_t size)
{
    if (!m_stream || m_failed)
        return false;
    // With pos checked first, the subtraction cannot wrap, as pos + size could. After 100 bytes, 4
    // bytes at 96 pass and 5 are refused.
    if (pos > m_size || size > m_size - pos)
        return Fail("cannot write " + m_path, "a change past the end of what was written");
    // The last seek returns to the end, where the next Write expects to be; m_size stays, as only
    // existing bytes change.
    if (platform::FaultHere() || Seek(m_stream, pos) != 0 || std::fwrite(data, 1, size, m_stream) != size ||
        Seek(m_stream, m_size) != 0)
        return Fail("cannot write " + m_path, platform::ErrorText(errno));
    return true;
}

bool ReplacementFile::Commit()
{
    if (!m_stream || m_failed) {
        Abandon();
        return Fail("cannot write " + m_path, "the file was not written");
    }
    std::string reason;
    bool ok = m_durability == Durability::kSynced ? platform::SyncFile(m_stream, reason)
                                                  : platform::FlushFile(m_stream, reason);
    // fclose runs whatever ok holds, but its error is used only when the flush or sync succeeded,
    // so the earlier reason survives.
    if (std::fclose(m_stream) != 0 && ok) {
        reason = platform::ErrorText(errno);
        ok = false;
    }
    // The stream is gone even when fclose fails; Abandon must not close it again.
    m_stream = nullptr;
    if (!ok) {
        Abandon();
        return Fail("cannot write " + m_path, reason);
    }
    // The target may have changed kind since Open: a rename never replaces a folder's contents, and
    // one over a symbolic link would replace the link, not what it names.
    const std::string refusal = OutputRefusal(m_path, m_coding);
    if (!refusal.empty()) {
        Abandon();
        return Fail("cannot write " + m_path, refusal);
    }
    if (!platform::RenameOver(m_temporary, m_path, Utf8(m_coding), reason)) {
        Abandon();
        return Fail("cannot rename " + m_temporary + " to " + m_path, reason);
    }
    // Nothing bears the temporary name after the rename, so the destructor is left nothing to
    // remove.
    m_temporary.clear();
    return true;
}

void ReplacementFile::Abandon()
{
    if (m_stream)
        std::fclose(m_stream);
    m_stream = nullptr;
    if (!m_temporary.empty())
        platform::RemoveFileNamed(m_temporary, Utf8(m_coding));
    m_temporary.clear();
}

bool ReplaceFile(const std::string& path, const void* data, std::size_t size, std::string& error, NameCoding coding,
                 Durability durability)
{
    ReplacementFile file(coding, durability);
    if (!file.Open(path) || !file.Write(data, size) || !file.Commit()) {
        error = file.Error();
        return false;
    }
    return true;
}
