/*
 * Builds a document as a tree of named records and writes it as a binary FBX file. Callers fill
 * the tree through chained methods that store scalars at once but arrays only as fill functions.
 * WriteFbxBinary then walks the tree twice in the same order: first to queue the larger arrays for
 * compression, then to write the records, taking each compressed array when its turn comes. The
 * tree and the buffers behind its arrays must stay alive and unmoved until it returns. Write
 * failures and oversize are remembered along the way and decide at the end whether the file
 * replaces the target.
 */
#include "fbx/fbxrecord.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "base/replacefile.h"
#include "fbx/fbxdeflate.h"

std::size_t FbxArray::ElementSize() const
{
    switch (m_type) {
    case 'd':
    case 'l':
        return 8;
    case 'f':
    case 'i':
        return 4;
    // 'b' lands here with one byte per element, as does any letter not listed above.
    default:
        return 1;
    }
}

FbxRecord& FbxRecord::Add(const std::string& name)
{
    if (!m_children)
        m_children = std::make_unique<std::deque<FbxRecord>>();
    // A deque does not move its elements when one is appended, so references returned earlier stay
    // usable while the tree grows.
    return m_children->emplace_back(name);
}

const std::deque<FbxRecord>& FbxRecord::Children() const
{
    // All records without children share this one empty list, so callers can iterate without a
    // null check and no deque is allocated for reading.
    static const std::deque<FbxRecord> none;
    return m_children ? *m_children : none;
}

// Integers and bools travel in m_int, floating-point values in m_double; the type letter tells
// WriteValue which of the two to read and how wide to write it.
static FbxValue Scalar(char type, std::int64_t i, double d)
{
    FbxValue v;
    v.m_type = type;
    v.m_int = i;
    v.m_double = d;
    return v;
}

FbxRecord& FbxRecord::Y(std::int16_t v) { m_values.push_back(Scalar('Y', v, 0)); return *this; }
FbxRecord& FbxRecord::C(bool v) { m_values.push_back(Scalar('C', v ? 1 : 0, 0)); return *this; }
FbxRecord& FbxRecord::I(std::int32_t v) { m_values.push_back(Scalar('I', v, 0)); return *this; }
FbxRecord& FbxRecord::F(float v) { m_values.push_back(Scalar('F', 0, v)); return *this; }
FbxRecord& FbxRecord::D(double v) { m_values.push_back(Scalar('D', 0, v)); return *this; }
FbxRecord& FbxRecord::L(std::int64_t v) { m_values.push_back(Scalar('L', v, 0)); return *this; }

FbxRecord& FbxRecord::S(const std::string& v)
{
    FbxValue value;
    value.m_type = 'S';
    value.m_bytes = v;
    m_values.push_back(std::move(value));
    return *this;
}

FbxRecord& FbxRecord::R(const std::string& v)
{
    // Raw bytes are stored just as a string is, so S does the work and only the type letter is
    // changed afterwards.
    S(v);
    m_values.back().m_type = 'R';
    return *this;
}

// Nothing is read here: `fill` runs during WriteFbxBinary and may be asked for any part of the
// array, so it must honour `first` and `n` rather than assume one call for the whole. Copies of
// the value share the same FbxArray.
FbxRecord& FbxRecord::Array(char type, std::size_t count, std::function<void(std::size_t, std::size_t, void*)> fill)
{
    FbxValue value;
    value.m_type = type;
    value.m_array = std::make_shared<FbxArray>();
    value.m_array->m_type = type;
    value.m_array->m_count = count;
    value.m_array->m_fill = std::move(fill);
    m_values.push_back(std::move(value));
    return *this;
}

// Captures the pointer, not the elements. The buffer must outlive the write, and later changes to
// its contents before then end up in the file.
FbxRecord& FbxRecord::ArrayOf(const double* values, std::size_t count)
{
    return Array('d', count, [values](std::size_t first, std::size_t n, void* dst) {
        std::memcpy(dst, values + first, n * sizeof(double));
    });
}

FbxRecord& FbxRecord::ArrayOf(const std::vector<double>& values)
{
    return ArrayOf(values.data(), values.size());
}

FbxRecord& FbxRecord::ArrayOf(const std::vector<std::int32_t>& values)
{
    // The lambda keeps the vector's data pointer, so the vector must not be a temporary, nor be
    // resized in a way that reallocates, before the file is written.
    const std::int32_t* p = values.data();
    return Array('i', values.size(), [p](std::size_t first, std::size_t n, void* dst) {
        std::memcpy(dst, p + first, n * sizeof(std::int32_t));
    });
}

FbxRecord& FbxRecord::P(const std::string& name, const std::string& type, const std::string& label,
                        const std::string& flags)
{
    // The chain returns the new row, not this record, so values the caller appends go into the row
    // after its four strings.
    return Add("P").S(name).S(type).S(label).S(flags);
}

FbxRecord* FbxRecord::Find(const std::string& name)
{
    if (!m_children)
        return nullptr;
    // A linear search of the direct children only; deeper records are not looked at, and null
    // means no match.
    for (auto& c : *m_children)
        if (c.m_name == name)
            return &c;
    return nullptr;
}

namespace {

// A file written front to back through a buffer, with 32-bit words patched in afterwards (record end
// offsets and compressed lengths are known only once what follows them has been written). It goes
// to a temporary file renamed over the target by Close, so a failed or interrupted write leaves the
// earlier file, never a part of a new one.
class PatchedFile {
public:
    bool Open(const std::string& path)
    {
        m_buffer.reserve(kBuffer);
        return m_file.Open(path);
    }
    // The logical position in the file, counting bytes still in the buffer. Record offsets and
    // patch positions are taken from it.
    std::uint64_t Tell() const { return m_flushed + m_buffer.size(); }
    void Write(const void* data, std::size_t size)
    {
        const std::uint8_t* p = static_cast<const std::uint8_t*>(data);
        // Blocks of 4 MiB or more bypass the buffer. What is buffered must go out first, or the
        // bytes would land in the wrong order.
        if (size >= kBuffer) {
            Flush();
            if (!m_file.Write(p, size))
                m_failed = true;
            m_flushed += size;
            return;
        }
        // Flushing before a piece that does not fit keeps small pieces whole: a four-byte word is
        // either entirely in the buffer or entirely in the file, which Patch relies on.
        if (m_buffer.size() + size > kBuffer)
            Flush();
        m_buffer.insert(m_buffer.end(), p, p + size);
    }
    void U8(std::uint8_t v) { Write(&v, 1); }
    void U32(std::uint32_t v)
    {
        // Low byte first: 7400 is 0x1CE8 and is written as E8 1C 00 00.
        std::uint8_t b[4] = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
        Write(b, 4);
    }
    void Patch(std::uint64_t at, std::uint32_t v)
    {
        std::uint8_t b[4] = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
        // A word still in the buffer is corrected in place. One already flushed is kept in
        // m_patches until Close, which avoids seeking back in the middle of the write.
        if (at >= m_flushed)
            std::memcpy(m_buffer.data() + (at - m_flushed), b, 4);
        else
            m_patches[at] = v;
    }
    // Writes what is left and the patches; with `keep` the file then replaces the target, otherwise
    // it is dropped.
    bool Close(bool keep)
    {
        // The flush comes before the patches because they overwrite bytes that must already be in
        // the file.
        Flush();
        for (auto& [at, v] : m_patches) {
            std::uint8_t b[4] = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
            if (!m_file.WriteAt(at, b, 4))
                m_failed = true;
        }
        if (!keep || m_failed) {
            m_file.Abandon();
            return false;
        }
        return m_file.Commit();
    }
    const std::string& Error() const { return m_file.Error(); }

private:
    void Flush()
    {
        if (!m_buffer.empty() && !m_file.Write(m_buffer.data(), m_buffer.size()))
            m_failed = true;
        // Advances even after a failed write, so Tell and Patch stay consistent; m_failed makes
        // Close drop the file anyway.
        m_flushed += m_buffer.size();
        m_buffer.clear();
    }
    static constexpr std::size_t kBuffer = std::size_t(4) << 20;
    ReplacementFile m_file {NameCoding::kUtf8}; // FBX file names are UTF-8
    std::vector<std::uint8_t> m_buffer;
    std::uint64_t m_flushed = 0;
    std::map<std::uint64_t, std::uint32_t> m_patches;
    bool m_failed = false;
};

class Encoder {
public:
    Encoder(const FbxEncodeOptions& options, FbxEncodeStats& stats)
        : m_options(options), m_stats(stats), m_deflater(options.m_level, options.m_threads)
    {
    }

    // Queues every array to compress, in the order the records will be written.
    void Queue(const FbxRecord& record)
    {
        // Own values first, then children, which is the order WriteRecord follows. Arrays below
        // m_minCompress still count in the statistics but are left for WriteArray to store raw: at
        // the default of 256, 31 doubles (248 bytes) stay raw and 32 are compressed.
        for (const FbxValue& v : record.Values()) {
            if (!v.m_array)
                continue;
            const FbxArray& a = *v.m_array;
            ++m_stats.m_arrayCount;
            m_stats.m_arrayBytes += a.ByteSize();
            if (a.ByteSize() < m_options.m_minCompress)
                continue;
            std::size_t elem = a.ElementSize();
            const FbxArray* array = &a;
            // Chunks are whole bytes of the array; elements may straddle them, so fill whole elements
            // into a scratch buffer and copy out the part asked for.
            m_queued[&a] = m_deflater.Add(a.ByteSize(), [array, elem](std::size_t offset, std::size_t length,
                                                                       std::uint8_t* dst) {
                // Rounds the byte range outward to whole elements. With 8-byte elements, offset 10
                // and length 10 give first 1 and last 3, so bytes 8 to 24 are filled and 10 bytes
                // are copied from position 2 of the scratch buffer.
                std::size_t first = offset / elem;
                std::size_t last = (offset + length + elem - 1) / elem;
                if (first * elem == offset && last * elem == offset + length) {
                    array->m_fill(first, last - first, dst);
                    return;
                }
                std::vector<std::uint8_t> scratch((last - first) * elem);
                array->m_fill(first, last - first, scratch.data());
                std::memcpy(dst, scratch.data() + (offset - first * elem), length);
            });
        }
        for (const FbxRecord& c : record.Children())
            Queue(c);
    }

    void Start() { m_deflater.Start(); }

    void WriteList(const std::deque<FbxRecord>& list)
    {
        for (std::size_t i = 0; i < list.size(); ++i)
            WriteRecord(list[i], i + 1 == list.size());
    }

    void WriteRecord(const FbxRecord& r, bool lastInList)
    {
        // The header is end offset, value count, byte length of the values, then name length and
        // name. The first and third are zero until the record is written. The end offset is
        // absolute in the file, not relative to the record.
        std::uint64_t start = m_out.Tell();
        m_out.U32(0);
        m_out.U32(static_cast<std::uint32_t>(r.Values().size()));
        m_out.U32(0);
        m_out.U8(static_cast<std::uint8_t>(r.Name().size()));
        m_out.Write(r.Name().data(), r.Name().size());
        std::uint64_t propStart = m_out.Tell();
        for (const FbxValue& v : r.Values())
            WriteValue(v);
        std::uint64_t propEnd = m_out.Tell();
        WriteList(r.Children());
        // Nested lists end with a null record; so does an empty record that is not last in its list.
        if (!r.Children().empty() || (r.Values().empty() && !lastInList))
            WriteNull();
        // Version 7400 keeps positions in 32 bits.
        if (m_out.Tell() > 0xFFFFFFFFu)
            m_tooLarge = true;
        m_out.Patch(start, static_cast<std::uint32_t>(m_out.Tell()));
        m_out.Patch(start + 8, static_cast<std::uint32_t>(propEnd - propStart));
    }

    void WriteNull()
    {
        // Thirteen zero bytes are a record header with no name: three 32-bit words and the
        // one-byte name length.
        static const std::uint8_t zeros[13] = {};
        m_out.Write(zeros, sizeof zeros);
    }

    void WriteValue(const FbxValue& v)
    {
        m_out.U8(static_cast<std::uint8_t>(v.m_type));
        switch (v.m_type) {
        case 'Y': {
            std::uint16_t x = static_cast<std::uint16_t>(v.m_int);
            std::uint8_t b[2] = {std::uint8_t(x), std::uint8_t(x >> 8)};
            m_out.Write(b, 2);
            break;
        }
        case 'C':
            m_out.U8(v.m_int ? 1 : 0);
            break;
        case 'I':
            m_out.U32(static_cast<std::uint32_t>(v.m_int));
            break;
        case 'F': {
            // The value came from a float, so narrowing it back from double loses nothing.
            float f = static_cast<float>(v.m_double);
            m_out.Write(&f, 4);
            break;
        }
        case 'D':
            m_out.Write(&v.m_double, 8);
            break;
        case 'L':
            m_out.Write(&v.m_int, 8);
            break;
        case 'S':
        case 'R':
            m_out.U32(static_cast<std::uint32_t>(v.m_bytes.size()));
            m_out.Write(v.m_bytes.data(), v.m_bytes.size());
            break;
        default:
            // Array types reach this point and need m_array set, as FbxRecord::Array does.
            WriteArray(*v.m_array);
            break;
        }
    }

    void WriteArray(const FbxArray& a)
    {
        m_out.U32(static_cast<std::uint32_t>(a.m_count));
        auto it = m_queued.find(&a);
        // Not queued means below the compression threshold: encoding 0, with the stored length
        // equal to the raw length.
        if (it == m_queued.end()) {
            m_out.U32(0);
            m_out.U32(static_cast<std::uint32_t>(a.ByteSize()));
            std::vector<std::uint8_t> raw(a.ByteSize());
            if (a.m_count)
                a.m_fill(0, a.m_count, raw.data());
            m_out.Write(raw.data(), raw.size());
            return;
        }
        m_out.U32(1);
        std::uint64_t lengthAt = m_out.Tell();
        m_out.U32(0);
        // The compressed size is known only after the last piece has been written, so the length
        // word before the data is patched afterwards.
        std::size_t length = m_deflater.Take(it->second, [&](const std::uint8_t* p, std::size_t n) { m_out.Write(p, n); });
        m_out.Patch(lengthAt, static_cast<std::uint32_t>(length));
        ++m_stats.m_compressedCount;
        m_stats.m_compressedBytes += length;
    }

    // Public because WriteFbxBinary writes the file header and footer through it, around the
    // records.
    PatchedFile m_out;
    bool m_tooLarge = false;

private:
    const FbxEncodeOptions& m_options;
    FbxEncodeStats& m_stats;
    ParallelDeflater m_deflater;
    std::map<const FbxArray*, std::size_t> m_queued;
};

} // namespace

bool WriteFbxBinary(const std::deque<FbxRecord>& top, const std::string& path, const FbxEncodeOptions& options,
                    FbxEncodeStats* stats, std::string& error)
{
    FbxEncodeStats local;
    FbxEncodeStats& s = stats ? *stats : local;
    // Cleared first, so a caller's struct reused for several files does not add up their counts.
    s = FbxEncodeStats();
    Encoder encoder(options, s);
    if (!encoder.m_out.Open(path)) {
        error = encoder.m_out.Error();
        return false;
    }
    for (const FbxRecord& r : top)
        encoder.Queue(r);
    encoder.Start();

    // The final 0x00 is the literal's own terminator, which makes exactly 23 bytes.
    static const char magic[23] = "Kaydara FBX Binary  \0\x1a";
    encoder.m_out.Write(magic, 23); // the text, two spaces, NUL, then 0x1A 0x00
    encoder.m_out.U32(options.m_version);
    encoder.WriteList(top);
    encoder.WriteNull();

    static const std::uint8_t footId[16] = {0xFA, 0xBC, 0xAB, 0x09, 0xD0, 0xC8, 0xD4, 0x66,
                                            0xB1, 0x76, 0xFB, 0x83, 0x1C, 0xF7, 0x26, 0x7E};
    static const std::uint8_t footEnd[16] = {0xF8, 0x5A, 0x8C, 0x6A, 0xDE, 0xF5, 0xD9, 0x7E,
                                             0xEC, 0xE9, 0x0C, 0xE3, 0x75, 0x8F, 0x29, 0x0B};
    static const std::uint8_t zeros[120] = {};
    encoder.m_out.Write(footId, 16);
    // Pads to a multiple of 16, with a full 16 when already aligned: position 100 gets 12 zeros,
    // position 96 gets 16.
    std::size_t pad = static_cast<std::size_t>(((encoder.m_out.Tell() + 15) & ~std::uint64_t(15)) - encoder.m_out.Tell());
    encoder.m_out.Write(zeros, pad ? pad : 16);
    encoder.m_out.U32(options.m_version);
    encoder.m_out.Write(zeros, 120);
    encoder.m_out.Write(footEnd, 16);
    s.m_fileSize = encoder.m_out.Tell();
    // An oversized file is closed with keep false, so its truncated 32-bit offsets never reach the
    // target. Close then returns false without an I/O error, which is why m_tooLarge is tested
    // first for the message.
    if (!encoder.m_out.Close(!encoder.m_tooLarge)) {
        error = encoder.m_tooLarge ? "the scene needs more than 4 GiB, beyond what FBX 7.4 can address"
                                   : encoder.m_out.Error();
        return false;
    }
    return true;
}
