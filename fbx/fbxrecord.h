// The FBX document as a tree of records, and its binary encoding (FBX 7.4, little-endian).
//
// A record has a name, a list of typed properties and nested records. Array properties do not hold
// their values: they read them from the scene when the file is written (see FbxArray), so the scene's
// data is never copied whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// An array property: element type ('d' float64, 'f' float32, 'i' int32, 'l' int64, 'b' bool), count,
// and a function writing elements [first, first + n) in file layout to dst.
struct FbxArray {
    char m_type = 'd';
    std::size_t m_count = 0;
    std::function<void(std::size_t first, std::size_t n, void* dst)> m_fill;

    std::size_t ElementSize() const;
    std::size_t ByteSize() const { return m_count * ElementSize(); }
};

struct FbxValue {
    char m_type = 'I'; // Y C I F D L S R, or an array type
    std::int64_t m_int = 0;
    double m_double = 0.0;
    std::string m_bytes;              // S and R
    std::shared_ptr<FbxArray> m_array; // array types
};

class FbxRecord {
public:
    explicit FbxRecord(std::string name = "") : m_name(std::move(name)) {}

    // Appends a nested record and returns it (references stay valid as more are added).
    FbxRecord& Add(const std::string& name);

    FbxRecord& Y(std::int16_t v);
    FbxRecord& C(bool v);
    FbxRecord& I(std::int32_t v);
    FbxRecord& F(float v);
    FbxRecord& D(double v);
    FbxRecord& L(std::int64_t v);
    FbxRecord& S(const std::string& v);
    FbxRecord& R(const std::string& v);
    FbxRecord& Array(char type, std::size_t count, std::function<void(std::size_t, std::size_t, void*)> fill);
    // An array copied from a contiguous buffer of elements.
    FbxRecord& ArrayOf(const std::vector<double>& values);
    FbxRecord& ArrayOf(const std::vector<std::int32_t>& values);
    FbxRecord& ArrayOf(const double* values, std::size_t count);

    // A "P" row of a Properties70 list: name, type, label, flags, then values (appended by the caller).
    FbxRecord& P(const std::string& name, const std::string& type, const std::string& label, const std::string& flags);

    const std::string& Name() const { return m_name; }
    const std::vector<FbxValue>& Values() const { return m_values; }
    const std::deque<FbxRecord>& Children() const;
    FbxRecord* Find(const std::string& name); // first nested record of that name

private:
    std::string m_name;
    std::vector<FbxValue> m_values;
    // Made on the first nested record: most records have none, and an empty deque already holds a
    // block of its own (a document of many clusters has some hundred thousand records).
    std::unique_ptr<std::deque<FbxRecord>> m_children;
};

struct FbxEncodeOptions {
    std::uint32_t m_version = 7400;
    int m_level = 1;               // zlib level of compressed arrays
    std::size_t m_minCompress = 256; // arrays of at least this many bytes are compressed
    unsigned m_threads = 0;        // compression threads; 0: one per core (at most 16)
};

struct FbxEncodeStats {
    std::uint64_t m_fileSize = 0;
    std::uint64_t m_arrayBytes = 0;      // raw bytes of every array
    std::uint64_t m_compressedBytes = 0; // what the compressed arrays became
    std::uint64_t m_arrayCount = 0;
    std::uint64_t m_compressedCount = 0;
};

// Writes the header, the top-level records, the closing null record and the footer to `path`.
// False with a message in `error` when the file cannot be written.
bool WriteFbxBinary(const std::deque<FbxRecord>& top, const std::string& path, const FbxEncodeOptions& options,
                    FbxEncodeStats* stats, std::string& error);
