// ReadGltf: the glTF container and document checked and parsed, then turned into records.
//
// Before tinygltf sees the document: a GLB's header and chunks are checked against the file's
// length (through the bounds-checked ByteReader), the JSON is refused when it nests deeper than
// any glTF needs (a parser that recurses would run out of stack), and its images are taken out
// when one names a view outside its buffer (a loader would read where the view says). External
// buffers and images are read only from the glTF's own folder. After it: every accessor a record reads is
// checked against its view and buffer, and the values against what glTF allows.
#include "gltf/glbread.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream> // the loader's writing half needs it even without its file functions
#include <limits>
#include <type_traits>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <nlohmann/json.hpp>

#include "base/paths.h"
#include "base/platform.h"
#include "base/bytereader.h"
#include "base/parallelfor.h"
#include "scene/phases.h"

// Our own copy of the loader under a name of its own, so that it never meets another copy of
// tinygltf linked into the same program (a test may compile one).
#define tinygltf tmckit_tinygltf
#define TINYGLTF_IMPLEMENTATION
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_FS
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#include <tiny_gltf.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace gltf {

namespace {

namespace tg = tmckit_tinygltf;

constexpr std::uint32_t kGlbMagic = 0x46546C67;  // "glTF"
constexpr std::uint32_t kJsonChunk = 0x4E4F534A; // "JSON"
constexpr std::uint32_t kBinChunk = 0x004E4942;  // "BIN\0"
// A file of exactly 2147483648 bytes still passes the check in LoadDocument, and that size fits
// the 32-bit unsigned the loader is given.
constexpr std::size_t kMaxFile = std::size_t(1) << 31;  // the loader counts bytes in 32 bits
// A document whose deepest value sits 64 levels down is accepted; level 65 is refused by
// PrepareJson.
constexpr int kMaxDepth = 64;                    // glTF itself nests a handful of levels
// The most elements one accessor may claim, 16777216. Elements compares the claimed count with it
// before allocating, because the count is a number in the JSON and needs no bytes behind it.
constexpr std::size_t kMaxCount = std::size_t(1) << 24;

// ---- the container and the JSON

// The deepest nesting of arrays and objects in JSON text (strings skipped).
int NestingOf(const char* text, std::size_t size)
{
    // One pass with a counter and no recursion, so the depth of the text costs no stack here. It
    // does not check that brackets match: a surplus closing bracket takes the depth below 0, and
    // such text is left for the parser to refuse. For {"a":[[1]]} the depth goes 1, 2, 3, so the
    // result is 3.
    int depth = 0, deepest = 0;
    bool inString = false;
    for (std::size_t i = 0; i < size; ++i) {
        const char c = text[i];
        if (inString) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string. Without this, brackets in the rest of the string would be counted as
            // nesting.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

// A whole number in [0, 2^53) of a JSON value, or false.
bool Count(const nlohmann::json& v, std::uint64_t& out)
{
    // The value may be stored as unsigned or as a signed number that is not negative; both are
    // taken. A number written with a fraction, such as 3.0, is stored as floating point and
    // refused.
    if (!v.is_number_unsigned() && !(v.is_number_integer() && v.get<std::int64_t>() >= 0))
        return false;
    out = v.get<std::uint64_t>();
    // The bound also lets callers add two such numbers without overflow: the sum stays below 2^54.
    return out < (std::uint64_t(1) << 53);
}

// Whether every image that lies in a buffer view names a view that lies inside its buffer (as its
// byteLength declares it; the loader checks that the data holds that many bytes). The loader hands
// such views to the image callback, which reads nothing, but forms their address first.
bool ImagesInsideTheirViews(const nlohmann::json& doc)
{
    // A document without images has nothing to check. An "images" entry that is no array counts as
    // a failure, which makes PrepareJson drop it.
    const auto images = doc.find("images");
    if (images == doc.end())
        return true;
    if (!images->is_array())
        return false;
    const auto views = doc.find("bufferViews"), buffers = doc.find("buffers");
    for (const nlohmann::json& image : *images) {
        // An image given by a URI has no view, so it has no place here that could be wrong.
        if (!image.is_object() || !image.contains("bufferView"))
            continue;
        std::uint64_t v = 0, b = 0, offset = 0, length = 0, size = 0;
        // The order of the tests matters: the view number is read first, then the array is shown
        // to exist and to be longer than that number, and after that it is indexed. The buffer
        // number below is handled the same way.
        if (!Count(image["bufferView"], v) || views == doc.end() || !views->is_array() || v >= views->size())
            return false;
        const nlohmann::json& view = (*views)[v];
        // byteOffset may be absent and then stays 0, as glTF defines it; byteLength and buffer are
        // required.
        if (!view.is_object() || !view.contains("buffer") || !Count(view["buffer"], b) || buffers == doc.end() ||
            !buffers->is_array() || b >= buffers->size() || !view.contains("byteLength") || !Count(view["byteLength"], length) ||
            (view.contains("byteOffset") && !Count(view["byteOffset"], offset)))
            return false;
        const nlohmann::json& buffer = (*buffers)[b];
        // Example: offset 100 and length 50 in a buffer of 120 bytes end at 150, so the images are
        // refused. A view that ends exactly at the buffer's length passes.
        if (!buffer.is_object() || !buffer.contains("byteLength") || !Count(buffer["byteLength"], size) ||
            offset + length > size)
            return false;
    }
    return true;
}

// Checks the JSON text. `out` is empty when the text can be loaded as it is, else it holds the
// document without its images. False when it is no JSON object or nests too deeply.
bool PrepareJson(const char* text, std::size_t size, std::string& out, std::string& error)
{
    out.clear();
    // The depth is measured on the raw text, before any parser runs on it.
    if (NestingOf(text, size) > kMaxDepth) {
        error = "its JSON nests deeper than a glTF file does";
        return false;
    }
    // The last argument turns exceptions off: bad syntax gives a discarded value, which is tested
    // next.
    nlohmann::json doc = nlohmann::json::parse(text, text + size, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        error = "its JSON cannot be parsed";
        return false;
    }
    // `out` stays empty here, which tells LoadDocument to hand the loader the caller's own bytes
    // and spares a second copy of the document.
    if (ImagesInsideTheirViews(doc))
        return true;
    // Just the image list goes; the textures keep their source numbers. ReadRecords then finds no
    // image behind them and gives -1, so a material still says that it has a texture but names no
    // image. Geometry and nodes load as before.
    doc.erase("images");
    // Bytes that are not valid UTF-8 are replaced in the text instead of making dump throw, so a
    // badly encoded name does not stop the file from loading.
    out = doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return true;
}

// The JSON and binary chunks of a GLB, checked against the file's length.
bool SplitGlb(const std::uint8_t* data, std::size_t size, std::string& json, const std::uint8_t*& bin,
              std::size_t& binSize, std::string& error)
{
    const ByteReader r(data, size, false);
    // 20 bytes are the 12 of the header (magic, version, length) and the 8 that open the first
    // chunk (length, type). The fixed reads up to offset 16 below rely on this.
    if (size < 20) {
        error = "the GLB is shorter than its header";
        return false;
    }
    if (r.U32(4) != 2) {
        error = "the GLB is not of version 2";
        return false;
    }
    // Held in 64 bits, as the chunk lengths are, so that sums such as 20 + jsonLength cannot wrap
    // around before they are compared.
    const std::uint64_t length = r.U32(8);
    // The declared length may be less than the file's, so bytes after it are tolerated; the chunks
    // are then checked against the declared length, not the file's.
    if (length > size || length < 20) {
        error = "the GLB's length (" + std::to_string(length) + " bytes) does not fit the file (" +
                std::to_string(size) + " bytes)";
        return false;
    }
    const std::uint64_t jsonLength = r.U32(12);
    if (r.U32(16) != kJsonChunk || jsonLength == 0 || 20 + jsonLength > length) {
        error = "the GLB's first chunk is not a JSON chunk inside the file";
        return false;
    }
    bin = nullptr;
    binSize = 0;
    // The next chunk starts at the following multiple of 4. With a JSON length of 5 the chunk ends
    // at 25, and (25 + 3) with its low two bits cleared gives 28.
    const std::uint64_t next = (20 + jsonLength + 3) & ~std::uint64_t(3);
    // The binary chunk is optional: with no room for another chunk header, or with a chunk of
    // another type there, `bin` stays null and `binSize` 0, and that is no error.
    if (next + 8 <= length) {
        const std::uint64_t binLength = r.U32(next);
        if (r.U32(next + 4) == kBinChunk) {
            if (next + 8 + binLength > length) {
                error = "the GLB's binary chunk runs past the end of the file";
                return false;
            }
            bin = data + next + 8;
            binSize = static_cast<std::size_t>(binLength);
        }
    }
    // `json` comes back empty when the GLB can be loaded as it stands; LoadDocument branches on
    // that.
    return PrepareJson(reinterpret_cast<const char*>(data + 20), static_cast<std::size_t>(jsonLength), json, error);
}

// ---- external buffers: relative names in the glTF's folder only

struct FolderAccess {
    std::string m_prefix;  // the folder, ending in '/'
    std::vector<std::string>* m_files = nullptr;
};

// Refuses an empty name, one that starts at a root, one with a colon (a drive letter or a URI
// scheme) and one with ".." as a whole component. InFolder passes it the part of a path after the
// folder's prefix.
bool IsSafeRelative(const std::string& name)
{
    if (name.empty() || IsSeparator(name[0]) || name.find(':') != std::string::npos)
        return false;
    std::size_t start = 0;
    // Walks the components between separators. For "a/../b" it compares "a", then "..", and stops
    // with false; "..a" passes, since the whole component is compared. The loop also runs once
    // with `start` at the end of the name, where the component is empty, and ends when `start`
    // goes beyond it.
    while (start <= name.size()) {
        std::size_t end = start;
        while (end < name.size() && !IsSeparator(name[end]))
            ++end;
        if (name.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

// A regular file whose real path lies in the folder: a relative name without "..", no symbolic link
// on the way (a folder or the file itself that is one could lead anywhere), and no FIFO or device
// (reading one could wait forever).
bool InFolder(const std::string& path, const FolderAccess& access)
{
    // The prefix ends in '/', so a neighbouring folder whose name merely begins with the same
    // letters does not match: with the prefix "m/" the path "m2/a.bin" is refused.
    if (path.compare(0, access.m_prefix.size(), access.m_prefix) != 0 || !IsSafeRelative(path.substr(access.m_prefix.size())))
        return false;
    // Looks at every folder between the prefix and the file, one separator at a time: for
    // "m/x/y.bin" with the prefix "m/" it asks about "m/x". The prefix itself is not asked about,
    // since the caller chose that folder.
    for (std::size_t i = access.m_prefix.size(); i < path.size(); ++i)
        if (IsSeparator(path[i]) && platform::KindOf(path.substr(0, i)) != platform::PathKind::kFolder)
            return false;
    return platform::KindOf(path) == platform::PathKind::kFile;
}

// The loader's path expansion hook, here made to change nothing: a '~' or a variable in a buffer's
// name stays plain text, so the path checked by InFolder is the one the document gave.
std::string KeepPath(const std::string& path, void*) { return path; }

// The loader asks this before it reads. A refused name looks the same to it as a missing file,
// which is why Loaded adds a hint about the folder to that message.
bool FolderFileExists(const std::string& path, void* user)
{
    const auto& access = *static_cast<const FolderAccess*>(user);
    return InFolder(path, access) && platform::PathExists(path) && !IsDirectory(path);
}

// Checks the path again itself instead of relying on FolderFileExists having been asked. Files
// that were read are added to the list behind `m_files`, which LoadDocument points at the
// document's m_bufferFiles.
bool ReadFolderFile(std::vector<unsigned char>* out, std::string* err, const std::string& path, void* user)
{
    auto& access = *static_cast<FolderAccess*>(user);
    if (!InFolder(path, access) || !::ReadWholeFile(path, *out)) {
        if (err)
            *err += "cannot read " + path;
        return false;
    }
    access.m_files->push_back(path);
    return true;
}

// Fills the loader's slot for writing files; reading a document must not create any, so it reports
// failure.
bool WriteNothing(std::string*, const std::string&, const std::vector<unsigned char>&, void*) { return false; }

// Images are not decoded: their bytes are kept as they are (ReadDocument::m_images).
bool KeepImageBytes(tg::Image*, const int index, std::string*, std::string*, int, int, const unsigned char* bytes, int size,
                    void* user)
{
    auto& images = *static_cast<std::vector<ReadImage>*>(user);
    // Returning true lets the load go on; false would make an image that cannot be kept fail the
    // whole document.
    if (index < 0 || size < 0)
        return true;
    // The slot is chosen by the image's number, not by order of arrival: if image 2 arrives first,
    // slots 0 and 1 are made empty, with their m_read left at its default. KeepImages later brings
    // the list to its full length.
    if (images.size() <= static_cast<std::size_t>(index))
        images.resize(static_cast<std::size_t>(index) + 1);
    ReadImage& image = images[static_cast<std::size_t>(index)];
    // The bytes are copied because the pointer belongs to the loader and is good just for this
    // call.
    image.m_bytes.assign(bytes, bytes + size);
    image.m_read = true;
    return true;
}

// ---- accessors

// A budget of values made from the buffers: views shared by many accessors cannot make the records
// outgrow the file many times over.
struct Budget {
    std::atomic<std::uint64_t> m_left {0};
    bool Take(std::uint64_t values)
    {
        // Several threads take from one budget, so the test and the subtraction must be one step.
        // With 10 left and two threads asking for 6, one leaves 4 and the other then sees 4 and is
        // refused. A plain subtraction could wrap below 0 and leave an almost endless budget. A
        // refused request takes nothing.
        std::uint64_t left = m_left.load();
        do {
            if (values > left)
                return false;
        } while (!m_left.compare_exchange_weak(left, left - values));
        return true;
    }
};

// Short names for the lists of allowed types given to Reader::Elements, where a minus sign marks
// the normalised form: -kUByte means unsigned bytes that stand for 0 to 1.
constexpr int kUByte = TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE;
constexpr int kUShort = TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT;
constexpr int kUInt = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
constexpr int kFloat = TINYGLTF_COMPONENT_TYPE_FLOAT;

// Bytes of one component, or 0 for a type not handled here. ApplySparse tests for the 0; Elements
// calls this after its check of allowed types, so there the result is not 0 and can be divided by.
std::size_t ComponentSize(int type)
{
    switch (type) {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return 1;
    case TINYGLTF_COMPONENT_TYPE_SHORT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return 2;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
    case TINYGLTF_COMPONENT_TYPE_FLOAT: return 4;
    default: return 0;
    }
}

// A component of a little-endian buffer as a double, normalised when the accessor says so.
double ComponentAt(const std::uint8_t* p, int type, bool normalized)
{
    // Bytes are put together one by one, so `p` needs no alignment. A double holds each of these
    // types exactly, unsigned 32-bit integers included, so indices pass through unchanged. The
    // caller has to make sure that the component's bytes exist.
    switch (type) {
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return normalized ? p[0] / 255.0 : p[0];
    case TINYGLTF_COMPONENT_TYPE_BYTE: {
        const auto v = static_cast<std::int8_t>(p[0]);
        // The signed range has one more value below 0 than above: -128 / 127 is about -1.008, so
        // it is clamped to -1. The 16-bit case does the same for -32768.
        return normalized ? std::max(v / 127.0, -1.0) : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
        const unsigned v = p[0] | unsigned(p[1]) << 8;
        return normalized ? v / 65535.0 : v;
    }
    case TINYGLTF_COMPONENT_TYPE_SHORT: {
        const auto v = static_cast<std::int16_t>(p[0] | p[1] << 8);
        return normalized ? std::max(v / 32767.0, -1.0) : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
        return static_cast<double>(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                                   std::uint32_t(p[3]) << 24);
    // Whatever is not an integer type above is read as a 32-bit float, so the type must have been
    // checked before the call. The bits are copied with memcpy because reading them through a
    // float pointer would break the aliasing rules.
    default: {
        const std::uint32_t bits = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                                   std::uint32_t(p[3]) << 24;
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    }
}

// Reads accessors for one primitive. The model is shared and not changed, the budget is shared and
// atomic, and the error string belongs to one job, so ReadRecords can run one Reader per job on
// several threads without a lock.
struct Reader {
    const tg::Model& m_model;
    Budget& m_budget;
    std::string& m_error;

    // Returns false so that a check can end with "return Fail(...)". A later call replaces the
    // earlier message.
    bool Fail(const std::string& what)
    {
        m_error = what;
        return false;
    }

    // The bytes of `count` elements of `elementSize` bytes, `stride` apart, at `offset` in a view.
    bool ViewBytes(int viewIndex, std::uint64_t offset, std::uint64_t count, std::uint64_t elementSize,
                   std::uint64_t stride, const std::uint8_t*& out, const std::string& name)
    {
        // Three nested ranges are checked from the outside in: the view and buffer numbers exist,
        // the view lies in the buffer's real data, and the elements lie in the view. `out` points
        // into the model's buffer and is set just on success.
        if (viewIndex < 0 || static_cast<std::size_t>(viewIndex) >= m_model.bufferViews.size())
            return Fail(name + " names buffer view " + std::to_string(viewIndex) + ", which does not exist");
        const tg::BufferView& view = m_model.bufferViews[static_cast<std::size_t>(viewIndex)];
        if (view.buffer < 0 || static_cast<std::size_t>(view.buffer) >= m_model.buffers.size())
            return Fail("buffer view " + std::to_string(viewIndex) + " names a buffer that does not exist");
        const std::vector<unsigned char>& buffer = m_model.buffers[static_cast<std::size_t>(view.buffer)].data;
        const std::uint64_t viewOffset = view.byteOffset, viewLength = view.byteLength;
        // Written as a subtraction after the first test so that nothing can overflow: offset +
        // length could wrap for huge values and look small.
        if (viewOffset > buffer.size() || viewLength > buffer.size() - viewOffset)
            return Fail("buffer view " + std::to_string(viewIndex) + " runs past the end of its buffer");
        // count <= kMaxCount and stride <= 2^32 keep the product far below 2^64.
        const std::uint64_t need = count == 0 ? 0 : offset + stride * (count - 1) + elementSize;
        // The last element needs its own size and not a full stride: 3 elements of 12 bytes with a
        // stride of 16 need 16 * 2 + 12 = 44 bytes, not 48. The offset is tested by itself too,
        // which covers a count of 0, where `need` is 0, and an offset so large that the sum
        // wrapped.
        if (offset > viewLength || need > viewLength)
            return Fail(name + " runs past the end of buffer view " + std::to_string(viewIndex));
        out = buffer.data() + viewOffset + offset;
        return true;
    }

    // The accessor's elements (`type`: SCALAR, VEC2 ...) into `out`, whose element is that many
    // scalars of `Scalar` side by side. `allowed` lists the component types (normalised ones marked
    // by a negative type) the use allows.
    template <class Scalar, class Elem>
    bool Elements(int index, int type, std::initializer_list<int> allowed, std::vector<Elem>& out, const std::string& name)
    {
        // The checks run from cheap to costly: number, type, count, budget, and then the
        // allocation. On failure `out` may be partly filled; ReadGltfBytes throws the whole
        // document away in that case.
        if (index < 0 || static_cast<std::size_t>(index) >= m_model.accessors.size())
            return Fail(name + " names accessor " + std::to_string(index) + ", which does not exist");
        const tg::Accessor& a = m_model.accessors[static_cast<std::size_t>(index)];
        const std::string what = name + " (accessor " + std::to_string(index) + ")";
        bool typeAllowed = false;
        // With {kFloat, -kUByte, -kUShort}, floats pass when not normalised, and unsigned bytes
        // and shorts pass when normalised. Plain unsigned bytes as texture coordinates are
        // refused, and so are normalised floats.
        for (int t : allowed)
            typeAllowed = typeAllowed || (t == a.componentType && !a.normalized) || (-t == a.componentType && a.normalized);
        if (a.type != type || !typeAllowed)
            return Fail(what + " has a type or component type glTF does not allow for it");
        const std::size_t components = static_cast<std::size_t>(tg::GetNumComponentsInType(static_cast<std::uint32_t>(type)));
        // The vector is filled below through a pointer to its scalars, so an element must be
        // exactly its components with no padding: a VEC3 of floats needs 12 bytes.
        if (sizeof(Elem) != components * sizeof(Scalar))
            return Fail(what + " cannot be read here");
        const std::size_t size = ComponentSize(a.componentType);
        if (a.count > kMaxCount)
            return Fail(what + " has more elements (" + std::to_string(a.count) + ") than this reader takes");
        if (a.count == 0)
            return Fail(what + " has a count of 0 (glTF requires at least 1)");
        // Counted in scalars, not elements: 1000 VEC4 elements take 4000. This comes before the
        // allocation, so that many accessors over the same small view cannot add up to a huge
        // amount of memory.
        if (!m_budget.Take(std::uint64_t(a.count) * components))
            return Fail("the file's accessors name more values than its buffers could hold");
        // Every value starts at 0. glTF defines an accessor without a buffer view as zeros, so
        // such an accessor is complete here unless a sparse part changes it.
        out.assign(a.count, Elem {});
        Scalar* values = reinterpret_cast<Scalar*>(static_cast<void*>(out.data()));
        const std::uint64_t elementSize = components * size;
        if (a.bufferView >= 0) {
            std::uint64_t stride = elementSize;
            // Just guards the lookup of the stride; a view number out of range is reported by
            // ViewBytes below. A stride of 0 means that the elements lie side by side.
            if (static_cast<std::size_t>(a.bufferView) < m_model.bufferViews.size()) {
                const std::uint64_t given = m_model.bufferViews[static_cast<std::size_t>(a.bufferView)].byteStride;
                if (given) {
                    // For a VEC3 of floats (12 bytes, components of 4) a stride of 16 passes, 8 is
                    // refused because elements would overlap, and 14 because it is no multiple of
                    // 4.
                    if (given < elementSize || given % size)
                        return Fail(what + " lies in a view whose stride does not fit its elements");
                    stride = given;
                }
            }
            const std::uint8_t* bytes = nullptr;
            if (!ViewBytes(a.bufferView, a.byteOffset, a.count, elementSize, stride, bytes, what))
                return false;
            // The quick way applies to tightly packed floats read as floats. With any other stride
            // or component type the values are converted one at a time below.
            if (std::is_same_v<Scalar, float> && a.componentType == kFloat && stride == elementSize) {
                // Little-endian floats as they lie (the host's order, as the writer assumes too).
                std::memcpy(values, bytes, a.count * elementSize);
            } else {
                for (std::size_t e = 0; e < a.count; ++e)
                    for (std::size_t c = 0; c < components; ++c)
                        values[e * components + c] =
                            static_cast<Scalar>(ComponentAt(bytes + e * stride + c * size, a.componentType, a.normalized));
            }
        }
        // The sparse part replaces values that are already in place, so it has to come after the
        // dense ones and before the check for finite numbers, which then sees the final values.
        if (a.sparse.isSparse && !ApplySparse(a, components, size, values, what))
            return false;
        // NaN or infinity is stopped here, so code that works with the records need not expect it
        // in float attributes. Integer scalars cannot hold such values and skip the loop.
        if constexpr (std::is_same_v<Scalar, float>) {
            for (std::size_t k = 0; k < a.count * components; ++k)
                if (!std::isfinite(values[k]))
                    return Fail(what + " holds a value that is not a finite number");
        }
        return true;
    }

    // Overwrites single elements of `out`, which already holds a.count elements. The sparse part
    // has two tightly packed arrays: the element numbers, and the new values in the accessor's own
    // component type. If a number appears twice, the later value stays.
    template <class Scalar>
    bool ApplySparse(const tg::Accessor& a, std::size_t components, std::size_t size, Scalar* out, const std::string& what)
    {
        const auto& s = a.sparse;
        // The loader keeps the count and the offsets as signed numbers. Negative ones must be
        // refused before the casts below, which would turn them into huge unsigned values.
        if (s.count < 0 || static_cast<std::size_t>(s.count) > a.count || s.indices.byteOffset < 0 ||
            s.values.byteOffset < 0)
            return Fail(what + " has a sparse part that does not fit it");
        const std::size_t indexSize = ComponentSize(s.indices.componentType);
        // Leaves unsigned bytes, shorts and 32-bit integers, so the conversion of an index below
        // cannot meet a negative number or a fraction.
        if (indexSize == 0 || s.indices.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT ||
            s.indices.componentType == TINYGLTF_COMPONENT_TYPE_BYTE || s.indices.componentType == TINYGLTF_COMPONENT_TYPE_SHORT)
            return Fail(what + " has sparse indices of a type glTF does not allow");
        const std::uint8_t* indices = nullptr;
        const std::uint8_t* values = nullptr;
        const std::uint64_t n = static_cast<std::uint64_t>(s.count);
        if (!ViewBytes(s.indices.bufferView, static_cast<std::uint64_t>(s.indices.byteOffset), n, indexSize, indexSize,
                       indices, what + " (sparse indices)") ||
            !ViewBytes(s.values.bufferView, static_cast<std::uint64_t>(s.values.byteOffset), n, components * size,
                       components * size, values, what + " (sparse values)"))
            return false;
        for (std::size_t k = 0; k < n; ++k) {
            const auto at = static_cast<std::uint64_t>(ComponentAt(indices + k * indexSize, s.indices.componentType, false));
            // The element number comes from the buffer's data, so it has to be checked before it
            // becomes a write position. With 4 elements, 3 is the largest allowed.
            if (at >= a.count)
                return Fail(what + " has a sparse index past its elements");
            for (std::size_t c = 0; c < components; ++c)
                out[at * components + c] =
                    static_cast<Scalar>(ComponentAt(values + (k * components + c) * size, a.componentType, a.normalized));
        }
        return true;
    }
};

// The triangles of a primitive's indices (or, without indices, of its vertices in order) in its mode.
bool Triangles(const std::vector<std::uint32_t>* indices, std::size_t vertices, int mode, ReadPrimitive& out, Reader& r,
               const std::string& name)
{
    // Gives both kinds of primitive one way to ask for the k-th corner: through the index list, or
    // k itself when there is none.
    auto at = [&](std::size_t k) { return indices ? (*indices)[k] : static_cast<std::uint32_t>(k); };
    const std::size_t n = indices ? indices->size() : vertices;
    // All indices are checked before the mode is looked at, so the triangles made below name
    // existing vertices and points and lines are checked as well.
    for (std::size_t k = 0; indices && k < n; ++k)
        if ((*indices)[k] >= vertices)
            return r.Fail(name + " has an index (" + std::to_string(at(k)) + ") past its " + std::to_string(vertices) +
                          " vertices");
    if (mode == TINYGLTF_MODE_TRIANGLES) {
        if (n % 3)
            return r.Fail(name + " draws triangles from a number of indices that is not a multiple of 3");
        for (std::size_t k = 0; k + 2 < n; k += 3)
            out.m_triangles.push_back({at(k), at(k + 1), at(k + 2)});
    } else if (mode == TINYGLTF_MODE_TRIANGLE_STRIP) {
        // Each corner from the third on adds a triangle, and every second one has its last two
        // corners swapped to keep the same facing. Corners 0 1 2 3 give (0, 1, 2) and (1, 3, 2).
        // The bound adds to k instead of subtracting from n, which would wrap when n is below 2.
        for (std::size_t k = 0; k + 2 < n; ++k)
            out.m_triangles.push_back(k % 2 ? std::array<std::uint32_t, 3> {at(k), at(k + 2), at(k + 1)}
                                            : std::array<std::uint32_t, 3> {at(k), at(k + 1), at(k + 2)});
    } else if (mode == TINYGLTF_MODE_TRIANGLE_FAN) {
        // Every triangle shares corner 0, which is put last: corners 0 1 2 3 give (1, 2, 0) and
        // (2, 3, 0). The facing is the same as with corner 0 first.
        for (std::size_t k = 1; k + 1 < n; ++k)
            out.m_triangles.push_back({at(k), at(k + 1), at(0)});
    } else {
        // Points and lines: read and checked, but they give no triangle.
        out.m_pointsOrLines = mode;
    }
    return true;
}

// POSITION is read first because its length is the vertex count that the other attributes must
// match; the indices come last and are checked against that same count. The first failure ends the
// read with its reason in the Reader's error string.
bool ReadPrimitiveRecord(const tg::Primitive& p, const std::string& name, Reader& r, ReadPrimitive& out)
{
    auto attribute = [&](const std::string& key) {
        auto found = p.attributes.find(key);
        // -1 stands for a missing attribute, and also for "no accessor" in the tests below.
        return found == p.attributes.end() ? -1 : found->second;
    };
    const int position = attribute("POSITION");
    if (position < 0)
        return r.Fail(name + " has no POSITION");
    if (!r.Elements<float>(position, TINYGLTF_TYPE_VEC3, {kFloat}, out.m_positions, name + " POSITION"))
        return false;
    const std::size_t count = out.m_positions.size();
    auto same = [&](std::size_t n, const std::string& key) {
        return n == count || r.Fail(name + " " + key + " has " + std::to_string(n) + " elements, POSITION " +
                                    std::to_string(count));
    };
    if (attribute("NORMAL") >= 0 &&
        (!r.Elements<float>(attribute("NORMAL"), TINYGLTF_TYPE_VEC3, {kFloat}, out.m_normals, name + " NORMAL") ||
         !same(out.m_normals.size(), "NORMAL")))
        return false;
    if (attribute("TANGENT") >= 0 &&
        (!r.Elements<float>(attribute("TANGENT"), TINYGLTF_TYPE_VEC4, {kFloat}, out.m_tangents, name + " TANGENT") ||
         !same(out.m_tangents.size(), "TANGENT")))
        return false;
    // The sets are read from 0 upwards until one is missing: with TEXCOORD_0 and TEXCOORD_2 alone,
    // just set 0 is kept. This way a set's place in m_texCoords is its number.
    for (int set = 0; attribute("TEXCOORD_" + std::to_string(set)) >= 0; ++set) {
        const std::string key = "TEXCOORD_" + std::to_string(set);
        if (!r.Elements<float>(attribute(key), TINYGLTF_TYPE_VEC2, {kFloat, -kUByte, -kUShort}, out.m_texCoords.emplace_back(),
                               name + " " + key) ||
            !same(out.m_texCoords.back().size(), key))
            return false;
    }
    // A set counts when both its joints and its weights are there, so m_joints and m_weights have
    // the same length and belong together by position.
    for (int set = 0; attribute("JOINTS_" + std::to_string(set)) >= 0 && attribute("WEIGHTS_" + std::to_string(set)) >= 0;
         ++set) {
        const std::string joints = "JOINTS_" + std::to_string(set), weights = "WEIGHTS_" + std::to_string(set);
        // Joints are numbers into a skin's joint list and may not be normalised, while weights are
        // floats or normalised integers that stand for 0 to 1.
        if (!r.Elements<std::uint16_t>(attribute(joints), TINYGLTF_TYPE_VEC4, {kUByte, kUShort}, out.m_joints.emplace_back(),
                                       name + " " + joints) ||
            !same(out.m_joints.back().size(), joints) ||
            !r.Elements<float>(attribute(weights), TINYGLTF_TYPE_VEC4, {kFloat, -kUByte, -kUShort},
                               out.m_weights.emplace_back(), name + " " + weights) ||
            !same(out.m_weights.back().size(), weights))
            return false;
    }
    std::vector<std::uint32_t> indices;
    if (p.indices >= 0 &&
        !r.Elements<std::uint32_t>(p.indices, TINYGLTF_TYPE_SCALAR, {kUByte, kUShort, kUInt}, indices, name + " indices"))
        return false;
    out.m_material = p.material;
    // A negative number means that the primitive has no material and passes through as it is; a
    // number past the list is refused.
    if (out.m_material >= static_cast<int>(r.m_model.materials.size()))
        return r.Fail(name + " names material " + std::to_string(out.m_material) + ", which does not exist");
    // The pointer is null when the primitive has no indices, which makes Triangles take the
    // vertices in order.
    return Triangles(p.indices >= 0 ? &indices : nullptr, count, p.mode, out, r, name);
}

// ---- nodes

bool LocalMatrix(const tg::Node& n, glm::dmat4& out, bool& identity)
{
    identity = true;
    out = glm::dmat4(1.0);
    auto finite = [](const std::vector<double>& v) {
        for (double x : v)
            if (!std::isfinite(x))
                return false;
        return true;
    };
    // The parts are tested before any product, since one NaN or infinity would spread into the
    // matrices of all the nodes below this one.
    if (!finite(n.matrix) || !finite(n.translation) || !finite(n.rotation) || !finite(n.scale))
        return false;
    if (n.matrix.size() == 16) {
        // glTF and glm both store matrices column by column, so the 16 numbers are taken in the
        // order they have.
        out = glm::make_mat4(n.matrix.data());
    } else {
        glm::dmat4 t(1.0), r(1.0), s(1.0);
        if (n.translation.size() == 3)
            t[3] = glm::dvec4(n.translation[0], n.translation[1], n.translation[2], 1.0);
        // glTF stores a quaternion as x, y, z, w, while this glm constructor takes w first.
        if (n.rotation.size() == 4)
            r = glm::mat4_cast(glm::dquat(n.rotation[3], n.rotation[0], n.rotation[1], n.rotation[2]));
        if (n.scale.size() == 3)
            s = glm::scale(glm::dmat4(1.0), glm::dvec3(n.scale[0], n.scale[1], n.scale[2]));
        // Scale acts first, then rotation, then translation: with scale 2 and translation (1, 0,
        // 0) the point (1, 0, 0) goes to (3, 0, 0). A part the node does not give stays the
        // identity.
        out = t * r * s;
    }
    // An exact comparison, so a matrix that differs by a rounding error does not count as
    // identity.
    identity = out == glm::dmat4(1.0);
    return true;
}

// Each node's world matrix, once, from the roots down: a parent's is known before its children's,
// so a chain of any length takes one product per node, and nothing is held per node beyond the node
// itself and its place in the walk. A node no root reaches lies on a cycle.
bool WorldMatrices(const tg::Model& model, ReadDocument& out, std::string& error)
{
    // `order` is both the queue and the count of nodes reached. It starts with the roots and grows
    // while it is walked, so it is indexed by number and not by iterator.
    std::vector<std::int32_t> order;
    order.reserve(out.m_nodes.size());
    for (std::size_t i = 0; i < out.m_nodes.size(); ++i)
        if (out.m_nodes[i].m_parent < 0)
            order.push_back(static_cast<std::int32_t>(i));
    for (std::size_t k = 0; k < order.size(); ++k) {
        const ReadNode& parent = out.m_nodes[static_cast<std::size_t>(order[k])];
        for (int c : model.nodes[static_cast<std::size_t>(order[k])].children) {
            ReadNode& child = out.m_nodes[static_cast<std::size_t>(c)];
            // On entry m_global holds the node's local matrix, and this product turns it into the
            // world matrix in place. It may happen just once per node, which holds because
            // ReadNodes refuses a node with two parents.
            child.m_global = parent.m_global * child.m_global;
            child.m_identity = child.m_identity && parent.m_identity;
            order.push_back(c);
        }
    }
    // Nodes on a cycle all have a parent, so none of them starts the walk: with 0 and 1 as each
    // other's child and 2 alone, `order` ends with 1 entry against 3 nodes.
    if (order.size() != out.m_nodes.size()) {
        error = "the nodes' children form a cycle";
        return false;
    }
    return true;
}

// Fills the nodes in two steps. The loop stores local matrices, checks the numbers a node names
// and enters the parent links; WorldMatrices needs all links in place, so it runs after the loop.
// The skins' joints are checked last, against the same node count.
bool ReadNodes(const tg::Model& model, ReadDocument& out, std::string& error)
{
    const std::size_t count = model.nodes.size();
    out.m_nodes.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const tg::Node& n = model.nodes[i];
        ReadNode& node = out.m_nodes[i];
        node.m_name = n.name;
        node.m_mesh = n.mesh;
        node.m_skin = n.skin;
        if (!LocalMatrix(n, node.m_global, node.m_identity)) {
            error = "node " + std::to_string(i) + " has a transform that is not finite";
            return false;
        }
        // A negative number means no mesh or no skin and is let through.
        if ((n.mesh >= 0 && static_cast<std::size_t>(n.mesh) >= model.meshes.size()) ||
            (n.skin >= 0 && static_cast<std::size_t>(n.skin) >= model.skins.size())) {
            error = "node " + std::to_string(i) + " names a mesh or skin that does not exist";
            return false;
        }
        for (int c : n.children) {
            // A parent already set also catches a child listed twice under the same node. Together
            // with the range test this is what lets WorldMatrices index the children without
            // checks of its own.
            if (c < 0 || static_cast<std::size_t>(c) >= count || out.m_nodes[static_cast<std::size_t>(c)].m_parent >= 0 ||
                static_cast<std::size_t>(c) == i) {
                error = "node " + std::to_string(i) + " has a child that does not exist or has another parent";
                return false;
            }
            out.m_nodes[static_cast<std::size_t>(c)].m_parent = static_cast<std::int32_t>(i);
        }
    }
    if (!WorldMatrices(model, out, error))
        return false;
    for (const tg::Skin& s : model.skins) {
        ReadSkin& skin = out.m_skins.emplace_back();
        for (int j : s.joints) {
            if (j < 0 || static_cast<std::size_t>(j) >= count) {
                error = "a skin names joint node " + std::to_string(j) + ", which does not exist";
                return false;
            }
            skin.m_joints.push_back(j);
        }
    }
    return true;
}

// glTF wants a skinned vertex's weights to be at least 0 and not all 0; such weights are kept as
// they are, and said once per primitive.
void WarnOfWeights(const ReadPrimitive& p, const tg::Mesh& mesh, std::size_t meshIndex, std::size_t primitive,
                   Diagnostics& diagnostics)
{
    if (p.m_weights.empty())
        return;
    // Counts vertices, not values, and looks at all the sets of a vertex together: zeros in set 0
    // with 0.5 in set 1 is not "only weights of 0".
    std::size_t negative = 0, zero = 0;
    for (std::size_t v = 0; v < p.m_weights.front().size(); ++v) {
        bool anyNegative = false, allZero = true;
        for (const std::vector<glm::vec4>& set : p.m_weights)
            for (int c = 0; c < 4 && v < set.size(); ++c) {
                anyNegative = anyNegative || set[v][c] < 0.0f;
                allZero = allZero && set[v][c] == 0.0f;
            }
        negative += anyNegative;
        zero += allZero;
    }
    if (negative || zero)
        diagnostics.Warning(DiagCode::kGltfWeights, {},
                            "Warning! mesh %s primitive %zu: %zu vertices have negative weights and %zu only weights of 0, which glTF "
                            "does not allow; they are kept as they are.\n",
                            mesh.name.empty() ? std::to_string(meshIndex).c_str() : mesh.name.c_str(), primitive, negative, zero);
}

// "2" or "2.<digits>": the versions of glTF 2.
bool IsVersion2(const std::string& version)
{
    // "2", "2.0" and "2.1" pass; "2." is too short, "20" has no dot, and "2.0.1" has a character
    // after the dot that is no digit.
    if (version == "2")
        return true;
    if (version.size() < 3 || version.compare(0, 2, "2.") != 0)
        return false;
    return std::all_of(version.begin() + 2, version.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Turns the loaded model into records: version and required extensions first, since without them
// the rest cannot be relied on to mean what this code expects, then materials, primitives and
// nodes.
bool ReadRecords(const tg::Model& model, std::uint64_t fileSize, ReadDocument& out, std::string& error,
                 Diagnostics& diagnostics)
{
    if (!IsVersion2(model.asset.version)) {
        error = "its asset.version is \"" + model.asset.version + "\", not 2.x: it is no glTF 2.0 file";
        return false;
    }
    // The loop ends in its first pass: a single required extension is enough to refuse the file,
    // and the first one is named.
    for (const std::string& required : model.extensionsRequired) {
        error = "it requires the extension " + required + ", which this reader does not have";
        return false;
    }
    Budget budget;
    // The budget covers all the primitives together. For an input of 1 MiB it is 16 * 1048576 +
    // 4194304 = 20971520 values; the fixed part leaves room for small files.
    budget.m_left = 16 * fileSize + (std::uint64_t(1) << 22);
    // Goes from a texture to its source image, with -1 when either number is missing or out of
    // range. That is also the result when PrepareJson has taken the images out.
    auto imageOf = [&](int texture) {
        if (texture < 0 || static_cast<std::size_t>(texture) >= model.textures.size())
            return -1;
        const int source = model.textures[static_cast<std::size_t>(texture)].source;
        return source >= 0 && static_cast<std::size_t>(source) < model.images.size() ? source : -1;
    };
    for (const tg::Material& m : model.materials)
        out.m_materials.push_back({m.name, m.pbrMetallicRoughness.baseColorTexture.index >= 0, m.normalTexture.index >= 0,
                                   imageOf(m.pbrMetallicRoughness.baseColorTexture.index), imageOf(m.normalTexture.index)});
    // The primitives are read on several threads; the first one (in file order) that fails says why.
    struct Job {
        std::size_t m_mesh, m_primitive;
        std::string m_error;
        bool m_ok = false;
    };
    // All records and jobs are made before the threads start. Each job then writes to its own
    // primitive and its own error string, and no vector that holds them grows while a reference
    // into it is in use.
    std::vector<Job> jobs;
    for (std::size_t i = 0; i < model.meshes.size(); ++i) {
        ReadMesh& mesh = out.m_meshes.emplace_back();
        mesh.m_name = model.meshes[i].name;
        mesh.m_primitives.resize(model.meshes[i].primitives.size());
        for (std::size_t k = 0; k < mesh.m_primitives.size(); ++k)
            jobs.push_back({i, k, {}, false});
    }
    ParallelFor(jobs.size(), scene::DecodeThreadsOf(0), [&](std::size_t j) {
        Job& job = jobs[j];
        const tg::Mesh& m = model.meshes[job.m_mesh];
        const std::string name = "mesh " + (m.name.empty() ? std::to_string(job.m_mesh) : m.name) + " primitive " +
                                 std::to_string(job.m_primitive);
        Reader r {model, budget, job.m_error};
        job.m_ok = ReadPrimitiveRecord(m.primitives[job.m_primitive], name, r,
                                       out.m_meshes[job.m_mesh].m_primitives[job.m_primitive]);
    });
    // Jobs are in file order, so the reason given is that of the first failed job in the list, not
    // of the first one to finish.
    for (const Job& job : jobs)
        if (!job.m_ok) {
            error = job.m_error;
            return false;
        }
    // The warnings come after all the jobs have succeeded, in a plain loop, so they appear in file
    // order and the threads do not touch `diagnostics`.
    for (const Job& job : jobs)
        WarnOfWeights(out.m_meshes[job.m_mesh].m_primitives[job.m_primitive], model.meshes[job.m_mesh], job.m_mesh,
                      job.m_primitive, diagnostics);
    return ReadNodes(model, out, error);
}

// The loader's verdict as our reason.
bool Loaded(bool loaded, std::string err, std::string& error)
{
    if (loaded)
        return true;
    // `err` is a copy so that it can be trimmed: the loader's messages may end in a full stop and
    // a line break, which would not fit where the reason is put into a sentence.
    while (!err.empty() && (err.back() == '\n' || err.back() == ' ' || err.back() == '.'))
        err.pop_back();
    error = err.empty() ? "it is not a glTF 2.0 file" : err;
    if (err.find("File not found") != std::string::npos)
        error += " (buffers are read from the glTF's own folder, by names without \"..\")";
    return false;
}

// The images with their names, one per image of the document.
bool KeepImages(const tg::Model& model, std::vector<ReadImage>& images, ReadDocument& out)
{
    // The callback may have skipped images at the end of the list. After the resize there is one
    // entry per image of the document, so the image numbers in the materials fit m_images; an
    // image without bytes still gets its name.
    images.resize(model.images.size());
    for (std::size_t i = 0; i < images.size(); ++i)
        images[i].m_name = model.images[i].name;
    out.m_images = std::move(images);
    return true;
}

// Writes the lowest byte first, whatever the host's own order: kGlbMagic becomes 67 6C 54 46 in
// hex, which reads "glTF".
void PutWords(std::vector<std::uint8_t>& out, std::initializer_list<std::uint32_t> words)
{
    for (std::uint32_t w : words)
        for (int k = 0; k < 4; ++k)
            out.push_back(static_cast<std::uint8_t>(w >> (8 * k)));
}

// Sets up the loader, picks the GLB or the plain JSON way by the first four bytes, and then runs
// Loaded, ReadRecords and KeepImages in that order, each just when the one before succeeded.
// `folder` is where external files may be read from; an empty one means the current folder.
bool LoadDocument(const std::uint8_t* data, std::size_t size, const std::string& folder, ReadDocument& out,
                  std::string& error, Diagnostics& diagnostics)
{
    if (size > kMaxFile) {
        error = "the file is larger than 2 GiB";
        return false;
    }
    // The loader joins the folder and a buffer's name with '/' (no '/' after a root folder).
    std::string base = folder.empty() ? std::string(".") : folder;
    // Trailing separators go, because the loader adds its own and InFolder compares text with the
    // prefix. The last character stays, so a root folder "/" remains itself and gets no second '/'
    // below.
    while (base.size() > 1 && IsSeparator(base.back()))
        base.pop_back();
    FolderAccess access;
    access.m_prefix = IsSeparator(base.back()) ? base : base + "/";
    access.m_files = &out.m_bufferFiles;
    // The loader keeps the addresses of `access` and `images`, so both have to live as long as it
    // is used to load.
    tg::FsCallbacks fs {FolderFileExists, KeepPath, ReadFolderFile, WriteNothing, &access};
    tg::TinyGLTF loader;
    loader.SetFsCallbacks(fs);
    std::vector<ReadImage> images;
    loader.SetImageLoader(KeepImageBytes, &images);
    tg::Model model;
    std::string err, warn, json;
    bool loaded = false;
    ByteReader magic(data, size, false);
    if (size >= 4 && magic.U32(0) == kGlbMagic) {
        const std::uint8_t* bin = nullptr;
        std::size_t binSize = 0;
        if (!SplitGlb(data, size, json, bin, binSize, error))
            return false;
        // An empty text means that PrepareJson changed nothing, so the loader gets the original
        // bytes.
        if (json.empty()) {
            loaded = loader.LoadBinaryFromMemory(&model, &err, &warn, data, static_cast<unsigned>(size), base);
            return Loaded(loaded, err, error) && ReadRecords(model, size, out, error, diagnostics) && KeepImages(model, images, out);
        }
        // The GLB again, with the JSON made here.
        const std::size_t jsonPadded = (json.size() + 3) & ~std::size_t(3);
        std::vector<std::uint8_t> glb;
        glb.reserve(28 + jsonPadded + binSize);
        // The third word is the total length, not known yet; it is written as 0 and filled in at
        // offset 8 once the GLB is complete.
        PutWords(glb, {kGlbMagic, 2u, 0u, static_cast<std::uint32_t>(jsonPadded), kJsonChunk});
        glb.insert(glb.end(), json.begin(), json.end());
        // 20 is where the JSON begins, and the JSON chunk is padded with spaces as the GLB format
        // asks, so a parser sees just trailing blanks. A text of 5 bytes is padded to 8; with 12
        // binary bytes the GLB has 20 + 8 + 8 + 12 = 48.
        glb.resize(20 + jsonPadded, ' ');
        if (bin) {
            PutWords(glb, {static_cast<std::uint32_t>(binSize), kBinChunk});
            glb.insert(glb.end(), bin, bin + binSize);
        }
        const auto total = static_cast<std::uint32_t>(glb.size());
        std::memcpy(glb.data() + 8, &total, 4);
        loaded = loader.LoadBinaryFromMemory(&model, &err, &warn, glb.data(), total, base);
    } else {
        if (!PrepareJson(reinterpret_cast<const char*>(data), size, json, error))
            return false;
        // Without a change to the document the caller's text is used directly, and the length
        // passed below has to be chosen by the same test.
        const char* text = json.empty() ? reinterpret_cast<const char*>(data) : json.data();
        loaded = loader.LoadASCIIFromString(&model, &err, &warn, text, static_cast<unsigned>(json.empty() ? size : json.size()),
                                            base);
    }
    return Loaded(loaded, err, error) && ReadRecords(model, size, out, error, diagnostics) && KeepImages(model, images, out);
}

} // namespace

// The entry point for bytes already in memory. `out` is cleared at the start, so nothing from an
// earlier read remains, and again on failure, so the caller gets either a whole document or an
// empty one with the reason in `error`.
bool ReadGltfBytes(const std::uint8_t* data, std::size_t size, const std::string& folder, ReadDocument& out,
                   std::string& error, Diagnostics& diagnostics)
{
    out = ReadDocument();
    // Exceptions from the loader, the JSON library or an allocation end here and become a reason.
    // std::bad_alloc is itself a std::exception, so its handler has to stand first to give the
    // plainer message.
    try {
        if (LoadDocument(data, size, folder, out, error, diagnostics))
            return true;
    } catch (const std::bad_alloc&) {
        error = "out of memory";
    } catch (const std::exception& e) {
        error = e.what();
    }
    out = ReadDocument();
    return false;
}

bool ReadGltf(const std::string& path, ReadDocument& out, std::string& error, Diagnostics& diagnostics)
{
    // The mapping has to stay open until ReadGltfBytes returns, since the loading works directly
    // on its bytes. The file's own folder is passed along as the place for external buffers and
    // images.
    platform::MappedFile file;
    if (!file.Open(path)) {
        error = "the file cannot be opened";
        return false;
    }
    return ReadGltfBytes(file.Data(), static_cast<std::size_t>(file.Size()), DirectoryOf(path), out, error, diagnostics);
}

} // namespace gltf
