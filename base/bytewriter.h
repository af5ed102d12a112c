// Builds byte buffers in a chosen byte order; used wherever the tool writes TMC, companion,
// texture or archive bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

// Appends numbers, text and padding to one growing byte vector, so the current size is also the
// offset where the next append lands. Multi-byte numbers follow the byte order fixed at
// construction, while raw bytes and text are copied unchanged. A caller can leave room for a word,
// note its offset through Size() and fill it in with PutU32 or PutF32 once the value is known.
class ByteWriter {
public:
    explicit ByteWriter(bool bigEndian = false) : m_bigEndian(bigEndian) {}

    bool BigEndian() const { return m_bigEndian; }
    std::size_t Size() const { return m_bytes.size(); }
    const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }
    std::vector<std::uint8_t>& Bytes() { return m_bytes; }

    void U8(std::uint8_t v) { m_bytes.push_back(v); }
    void U16(std::uint16_t v)
    {
        if (m_bigEndian) { U8(static_cast<std::uint8_t>(v >> 8)); U8(static_cast<std::uint8_t>(v)); }
        else { U8(static_cast<std::uint8_t>(v)); U8(static_cast<std::uint8_t>(v >> 8)); }
    }
    void U32(std::uint32_t v)
    {
        std::size_t at = m_bytes.size();
        m_bytes.resize(at + 4);
        PutU32(at, v);
    }
    void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
    void F32(float f)
    {
        std::uint32_t bits;
        // Copies the bit pattern without converting the value: 1.0f is 0x3F800000 and is stored as
        // 00 00 80 3F in little-endian order.
        std::memcpy(&bits, &f, 4);
        U32(bits);
    }
    void Raw(const void* data, std::size_t n)
    {
        const auto* p = static_cast<const std::uint8_t*>(data);
        m_bytes.insert(m_bytes.end(), p, p + n);
    }
    void Raw(const std::vector<std::uint8_t>& data) { m_bytes.insert(m_bytes.end(), data.begin(), data.end()); }
    // Text in a fixed-width field, NUL-padded (cut when longer).
    void Name(std::string_view text, std::size_t width)
    {
        // A text of exactly `width` bytes fills the field and leaves no NUL after it.
        std::size_t at = m_bytes.size();
        m_bytes.resize(at + width, 0);
        std::memcpy(m_bytes.data() + at, text.data(), text.size() < width ? text.size() : width);
    }
    void Zeros(std::size_t n) { m_bytes.resize(m_bytes.size() + n, 0); }
    void AlignTo(std::size_t alignment)
    {
        // Size 13 with alignment 8 gains 3 zeros to reach 16. Testing `alignment` first keeps a
        // zero from reaching the modulo.
        if (alignment && m_bytes.size() % alignment)
            Zeros(alignment - m_bytes.size() % alignment);
    }
    void PadTo(std::size_t size)
    {
        if (m_bytes.size() < size)
            m_bytes.resize(size, 0);
    }

    // Overwrites a 32-bit word at a position already written (or grows the buffer to it).
    void PutU32(std::size_t at, std::uint32_t v)
    {
        if (m_bytes.size() < at + 4)
            m_bytes.resize(at + 4, 0);
        for (int i = 0; i < 4; ++i) {
            // For 0x11223344 the shifts run 24, 16, 8, 0 in big-endian order and 0, 8, 16, 24 in
            // little-endian order.
            int shift = m_bigEndian ? 24 - 8 * i : 8 * i;
            m_bytes[at + i] = static_cast<std::uint8_t>(v >> shift);
        }
    }
    void PutF32(std::size_t at, float f)
    {
        std::uint32_t bits;
        std::memcpy(&bits, &f, 4);
        PutU32(at, bits);
    }

private:
    bool m_bigEndian;
    std::vector<std::uint8_t> m_bytes;
};
