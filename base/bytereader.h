// The one way file bytes are read: a bounds-checked, byte-order-aware view over a buffer that
// is in memory or mapped. A read that reaches past the end yields zeros for the missing bytes
// and marks the reader (and every view made from it) as overrun, so a caller can warn once.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

class ByteReader {
public:
    ByteReader() : m_overrun(std::make_shared<bool>(false)) {}
    ByteReader(const std::uint8_t* data, std::uint64_t size, bool bigEndian = false)
        : m_data(data), m_size(data ? size : 0), m_bigEndian(bigEndian), m_overrun(std::make_shared<bool>(false))
    {
    }
    explicit ByteReader(const std::vector<std::uint8_t>& bytes, bool bigEndian = false)
        : ByteReader(bytes.data(), bytes.size(), bigEndian)
    {
    }
    // A view must not outlive its bytes.
    ByteReader(std::vector<std::uint8_t>&&, bool = false) = delete;

    const std::uint8_t* Data() const { return m_data; }
    std::uint64_t Size() const { return m_size; }
    bool BigEndian() const { return m_bigEndian; }
    void SetBigEndian(bool bigEndian) { m_bigEndian = bigEndian; }

    // Whether [pos, pos + n) lies inside the buffer.
    bool Has(std::uint64_t pos, std::uint64_t n) const { return pos <= m_size && n <= m_size - pos; }
    // How many of `count` elements of `elemSize` bytes, starting at pos, lie inside the buffer.
    std::uint64_t Fit(std::uint64_t pos, std::uint64_t count, std::uint64_t elemSize) const
    {
        if (elemSize == 0)
            return pos <= m_size ? count : 0;
        if (pos >= m_size)
            return 0;
        std::uint64_t room = (m_size - pos) / elemSize;
        return count < room ? count : room;
    }

    bool Overrun() const { return *m_overrun; }
    void ClearOverrun() const { *m_overrun = false; }
    void MarkOverrun() const { *m_overrun = true; }

    // Copies n bytes at pos; bytes past the end read as zero.
    void Read(std::uint64_t pos, void* out, std::size_t n) const
    {
        auto* dst = static_cast<std::uint8_t*>(out);
        std::size_t avail = 0;
        if (pos < m_size)
            avail = static_cast<std::size_t>(std::min<std::uint64_t>(n, m_size - pos));
        if (avail)
            std::memcpy(dst, m_data + pos, avail);
        if (avail < n) {
            std::memset(dst + avail, 0, n - avail);
            *m_overrun = true;
        }
    }

    std::uint8_t U8(std::uint64_t pos) const
    {
        if (pos < m_size)
            return m_data[pos];
        *m_overrun = true;
        return 0;
    }
    std::uint16_t U16(std::uint64_t pos) const { return U16(pos, m_bigEndian); }
    std::uint32_t U32(std::uint64_t pos) const { return U32(pos, m_bigEndian); }
    std::uint64_t U64(std::uint64_t pos) const { return U64(pos, m_bigEndian); }
    std::int16_t I16(std::uint64_t pos) const { return static_cast<std::int16_t>(U16(pos)); }
    std::int32_t I32(std::uint64_t pos) const { return static_cast<std::int32_t>(U32(pos)); }
    float F32(std::uint64_t pos) const { return F32(pos, m_bigEndian); }

    // Explicit byte order, for data whose order is fixed whatever the file's.
    std::uint16_t U16(std::uint64_t pos, bool bigEndian) const
    {
        std::uint8_t tmp[2];
        const std::uint8_t* b = At(pos, tmp, 2);
        return bigEndian ? static_cast<std::uint16_t>(b[0] << 8 | b[1]) : static_cast<std::uint16_t>(b[1] << 8 | b[0]);
    }
    std::uint32_t U32(std::uint64_t pos, bool bigEndian) const
    {
        std::uint8_t tmp[4];
        const std::uint8_t* b = At(pos, tmp, 4);
        if (bigEndian)
            return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
        return std::uint32_t(b[3]) << 24 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[1]) << 8 | b[0];
    }
    std::uint64_t U64(std::uint64_t pos, bool bigEndian) const
    {
        std::uint64_t lo = U32(pos + (bigEndian ? 4 : 0), bigEndian);
        std::uint64_t hi = U32(pos + (bigEndian ? 0 : 4), bigEndian);
        return hi << 32 | lo;
    }
    float F32(std::uint64_t pos, bool bigEndian) const
    {
        std::uint32_t bits = U32(pos, bigEndian);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }

    // n 32-bit words (or floats) from pos on, in the reader's byte order: one bounds check for
    // them all when they lie inside the buffer.
    void U32s(std::uint64_t pos, std::uint32_t* out, std::size_t n) const
    {
        if (pos < m_size && (m_size - pos) / 4 >= n) {
            const std::uint8_t* b = m_data + pos;
            for (std::size_t i = 0; i < n; ++i, b += 4)
                out[i] = m_bigEndian
                             ? std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3]
                             : std::uint32_t(b[3]) << 24 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[1]) << 8 | b[0];
            return;
        }
        for (std::size_t i = 0; i < n; ++i)
            out[i] = U32(pos + 4 * i);
    }
    void F32s(std::uint64_t pos, float* out, std::size_t n) const
    {
        static_assert(sizeof(float) == 4);
        std::uint32_t bits[64];
        for (std::size_t i = 0; i < n; i += 64) {
            const std::size_t k = n - i < 64 ? n - i : 64;
            U32s(pos + 4 * i, bits, k);
            std::memcpy(out + i, bits, 4 * k);
        }
    }

    // A 4x4 matrix of 16 floats, column by column.
    std::array<float, 16> Matrix(std::uint64_t pos) const
    {
        std::array<float, 16> m {};
        for (int i = 0; i < 16; ++i)
            m[i] = F32(pos + 4u * i);
        return m;
    }

    // The bytes of [pos, pos + n) that lie inside the buffer (possibly fewer than n).
    std::span<const std::uint8_t> Span(std::uint64_t pos, std::uint64_t n) const
    {
        if (pos >= m_size)
            return {};
        return {m_data + pos, static_cast<std::size_t>(std::min<std::uint64_t>(n, m_size - pos))};
    }
    // Text up to the first NUL within [pos, pos + maxLen) (and within the buffer).
    std::string CString(std::uint64_t pos, std::uint64_t maxLen) const
    {
        auto s = Span(pos, maxLen);
        std::size_t len = 0;
        while (len < s.size() && s[len] != 0)
            ++len;
        return std::string(reinterpret_cast<const char*>(s.data()), len);
    }

    // A view of the same bytes with an overrun mark of its own (for a thread of its own).
    ByteReader Detached() const { return ByteReader(m_data, m_size, m_bigEndian); }

    // A view of [pos, pos + n) clipped to the buffer, with the same byte order; its overruns
    // mark this reader too.
    ByteReader Sub(std::uint64_t pos, std::uint64_t n) const
    {
        auto s = Span(pos, n);
        ByteReader r(s.data(), s.size(), m_bigEndian);
        r.m_overrun = m_overrun;
        return r;
    }

private:
    // The n bytes at pos: in the buffer when they all lie inside it (the common case, read in
    // place), otherwise copied into tmp with zeros for the missing ones.
    const std::uint8_t* At(std::uint64_t pos, std::uint8_t* tmp, std::size_t n) const
    {
        if (pos < m_size && m_size - pos >= n)
            return m_data + pos;
        Read(pos, tmp, n);
        return tmp;
    }

    const std::uint8_t* m_data = nullptr;
    std::uint64_t m_size = 0;
    bool m_bigEndian = false;
    std::shared_ptr<bool> m_overrun;
};

// Sequential reads over a ByteReader.
class ByteCursor {
public:
    ByteCursor(const ByteReader& reader, std::uint64_t pos) : m_reader(&reader), m_pos(pos) {}
    std::uint64_t Pos() const { return m_pos; }
    void Seek(std::uint64_t pos) { m_pos = pos; }
    void Skip(std::uint64_t n) { m_pos += n; }
    std::uint8_t U8() { return m_reader->U8(m_pos++); }
    std::uint16_t U16() { auto v = m_reader->U16(m_pos); m_pos += 2; return v; }
    std::uint32_t U32() { auto v = m_reader->U32(m_pos); m_pos += 4; return v; }
    std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
    float F32() { auto v = m_reader->F32(m_pos); m_pos += 4; return v; }
    std::array<float, 16> Matrix() { auto m = m_reader->Matrix(m_pos); m_pos += 64; return m; }
    void Read(void* out, std::size_t n) { m_reader->Read(m_pos, out, n); m_pos += n; }
    void U32s(std::uint32_t* out, std::size_t n) { m_reader->U32s(m_pos, out, n); m_pos += 4 * n; }
    void F32s(float* out, std::size_t n) { m_reader->F32s(m_pos, out, n); m_pos += 4 * n; }

private:
    const ByteReader* m_reader;
    std::uint64_t m_pos;
};
