// Writes the seed corpora of the fuzz targets, one folder per target, from models, section sets,
// archives and DDS files made by the fixture builder. Seeds are small and made fresh for each run,
// so no corpus is kept in the repository.
// Usage: make_fuzz_seeds <folder>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>
#include <zlib.h>

#include "fixture/acscls.h"
#include "fixture/builder.h"
#include "fixture/character.h"
#include "fixture/databin.h"
#include "fixture/dds.h"
#include "fixture/model.h"
#include "fixture/textures.h"
#include "gltf/tmc2glb.h"
#include "harness.h"
#include "image/pngencode.h"
#include "base/print.h"
#include "tmc/tmcreader.h"

using namespace fixture;
namespace fs = std::filesystem;

namespace {

// Ends with '/' once main has set it, because Seed appends the target name directly.
std::string g_out;
int g_count = 0;

// Lays a seed out as the targets read it: the selector byte, then the parts joined by the marker.
// An empty part still gets its marker, so a model without a companion reaches the target as two
// parts, the second of zero length. A part that contained the marker itself would be split in the
// wrong place.
void Seed(const std::string& target, const std::string& name, std::uint8_t selector, const std::vector<Bytes>& parts)
{
    Bytes bytes(1, selector);
    Bytes joined = fuzz::JoinParts(parts);
    bytes.insert(bytes.end(), joined.begin(), joined.end());
    WriteFile(g_out + target + "/" + name, bytes);
    ++g_count;
}

// A built model with what later seeds need from it: an empty companion means there is none, and
// the layout's section positions let SectionSet cut the TMC apart again.
struct Model {
    Bytes tmc;
    Bytes companion;
    TmcLayout layout;
    int gameType = -1; // the game type it was built for; -1: any
};

// A block whose body is `count` identity matrices, 64 bytes each: of the 16 floats, those at 0, 5,
// 10 and 15 are 1, which is the diagonal.
Block Matrices(const std::string& name, int count)
{
    Block b;
    b.name = name;
    for (int i = 0; i < count; ++i) {
        ByteWriter w(false);
        for (int k = 0; k < 16; ++k)
            w.F32(k % 5 == 0 ? 1.0f : 0.0f);
        b.body.insert(b.body.end(), w.Bytes().begin(), w.Bytes().end());
    }
    return b;
}

// The smallest model, mostly filler bytes in the sections. Its game type stays -1, so main seeds
// it under several game types and leaves it out of the glb2tmc seeds.
Model BasicModel(bool big, bool skeleton)
{
    Companion c;
    c.bigEndian = big;
    c.texBlock = Bytes(64, 0x11);
    c.vtxBlock = Bytes(96, 1);
    c.idxBlock = Bytes(32, 2);
    // Built before the TMC, because the LHeader section in slot 7 is made from the companion's
    // layout.
    CompanionLayout companion = BuildCompanion(c);
    Tmc tmc;
    tmc.bigEndian = big;
    Block geo;
    geo.name = "MdlGeo";
    geo.children.push_back(Block {.name = "ObjGeo"});
    tmc.sections[0] = BuildBlock(geo, big);
    tmc.sections[1] = RawSection("BldRev", Bytes(20, 3));
    tmc.sections[5] = RawSection("IA", Bytes(12, 0));
    tmc.sections[7] = LHeaderSection(companion, big);
    // Slots 9 to 12 go together: two nodes, their hierarchy, and two matrices in each of the
    // matrix blocks. A change to the node count has to be made in both matrix calls as well.
    if (skeleton) {
        Block node;
        node.name = "NodeLay";
        node.children.push_back(Block {.name = "NodeObj", .body = Bytes(32, 0)});
        node.children.push_back(Block {.name = "NodeObj", .body = Bytes(32, 0)});
        tmc.sections[9] = BuildBlock(node, big);
        Block hie;
        hie.name = "HieLay";
        hie.body = Bytes(16, 0);
        tmc.sections[10] = BuildBlock(hie, big);
        tmc.sections[11] = BuildBlock(Matrices("GlblMtx", 2), big);
        tmc.sections[12] = BuildBlock(Matrices("BnOfsMtx", 2), big);
    }
    Model m;
    m.layout = BuildTmc(tmc);
    m.tmc = m.layout.bytes;
    m.companion = companion.bytes;
    return m;
}

// A whole model: one geometry object with a declaration, subsets and texture references, its
// buffers in the companion (or in the TMC), a three-bone skeleton, a material and model info.
Model FullModel(int gameType, bool big, bool buffersInCompanion)
{
    ModelDesc d;
    d.gameType = gameType;
    d.bigEndian = big;
    d.buffersInCompanion = buffersInCompanion;
    DeclDesc decl;
    // The stride has to equal the bytes written per vertex in the loop below: 12 for the three
    // floats, then five groups of 4, which makes 32. The last group starts at 28, where no element
    // begins, and only fills up the stride.
    decl.stride = 32;
    decl.elements = {{0, 0x2A23B9, 0, 0}, {12, 0x2A2190, 3, 0}, {16, 0x1A2360, 5, 0}, {20, 0x1A2286, 1, 0},
                     {24, 0x1A2286, 2, 0}};
    ObjectDesc object;
    object.name = "body";
    object.decls = {decl};
    SubsetDesc subset;
    subset.texRefs = {{0, 0, 0}, {0, 1, 1}};
    // The counts match the buffers below, six indices over four vertices; both subsets use the
    // same description.
    subset.indexCount = 6;
    subset.vertexCount = 4;
    object.subsets = {subset, subset};
    d.objects = {object};
    ByteWriter v(big);
    // The low bit of i gives x and the next bit y, so the vertices are (0,0), (1,0), (0,1) and
    // (1,1) at z 0.5. The indices 0 1 2 and 2 1 3 then cover this square with two triangles.
    for (int i = 0; i < 4; ++i) {
        v.F32(static_cast<float>(i & 1));
        v.F32(static_cast<float>(i >> 1));
        v.F32(0.5f);
        v.U32(0x7F7F7F7F);
        v.U16(0x3C00);
        v.U16(0x3800);
        v.U32(0x000000FF);
        v.U32(0x00010203);
        v.U32(0);
    }
    d.vertexBuffers = {v.Bytes()};
    d.indexBuffers = {IndexBuffer({0, 1, 2, 2, 1, 3}, big)};
    SkeletonDesc skeleton;
    skeleton.nodes = {{"root", 10, {}}, {"spine", 11, {{0, {}, {0, 1, 2}}}}, {"head", 12, {}}};
    LinkBones(skeleton, {-1, 0, 1});
    d.skeleton = skeleton;
    MtrColDesc material;
    material.colors[0] = {1.0f, 0.5f, 0.25f, 1.0f};
    material.pairs = {{0, 1}};
    d.materials = {material, material};
    d.info = {InfoDesc {0, {{1, 2, 3, 4}}}};
    d.texBlock = Bytes(64, 0x22);
    ModelFiles files = BuildModel(d);
    Model m;
    m.gameType = gameType;
    m.layout = files.tmc;
    m.tmc = files.tmc.bytes;
    // Without a companion the field stays empty, and main tests that to skip the model for
    // glb2tmc.
    if (files.hasCompanion)
        m.companion = files.companion.bytes;
    return m;
}

// A six-bone skeleton followed by an ACSCLS section with every part filled.
Model PhysicsSetsModel(int gameType, bool big)
{
    ModelFiles files = BuildModel(PhysicsModel(EveryPart(big), gameType, big));
    Model m;
    m.gameType = gameType;
    m.layout = files.tmc;
    m.tmc = files.tmc.bytes;
    return m;
}

// Builds any description and carries its game type along, so main seeds the model only under the
// type it was built for.
Model FromDesc(const ModelDesc& d)
{
    ModelFiles files = BuildModel(d);
    Model m;
    m.gameType = d.gameType;
    m.layout = files.tmc;
    m.tmc = files.tmc.bytes;
    if (files.hasCompanion)
        m.companion = files.companion.bytes;
    return m;
}

// A model with texture sections, laid out as the texture fixture does (LHeader in slot 7).
Model TextureModel(int gameType, bool big, std::map<int, Bytes> sections, const Bytes& texBlock)
{
    // `sections` is a copy that gets completed here: slots 7 and 0 are overwritten if the caller
    // filled them. `texBlock` has to be the block that belongs to the texture section passed in,
    // since the section and the companion data are built apart and only meet here.
    Companion c;
    c.bigEndian = big;
    c.texBlock = texBlock;
    c.vtxBlock = Bytes(96, 0x5A);
    c.idxBlock = Bytes(40, 0x1D);
    CompanionLayout companion = BuildCompanion(c);
    sections[7] = LHeaderSection(companion, big);
    sections[0] = RawSection("MdlGeo", Bytes(32, 0));
    Tmc tmc;
    tmc.bigEndian = big;
    tmc.sections = std::move(sections);
    Model m;
    m.gameType = gameType;
    m.layout = BuildTmc(tmc);
    m.tmc = m.layout.bytes;
    m.companion = companion.bytes;
    return m;
}

// Gives eight models: two kinds of TTDM section in both byte orders, one TTX, one TTC, and the
// sample character twice.
std::vector<Model> TextureModels()
{
    std::vector<Model> models;
    for (bool big : {false, true}) {
        Ttdm ttdm;
        // The third texture is 40 equal bytes without the "DDS " signature, so the texture code
        // also meets data that is not a DDS file.
        ttdm.textures = {{SolidDds(0xF800), false}, {SolidDds(0x07E0), true}, {Bytes(40, 0xEE), false}};
        TtdmLayout t = BuildTtdm(ttdm, big);
        models.push_back(TextureModel(big ? 2 : 0, big, {{1, t.section}}, t.texBlock));
        Ttdm inCompanion;
        inCompanion.textures = {{SolidDds(0x001F), true}};
        inCompanion.ttdlHeaderSize = 48;
        TtdmLayout t3 = BuildTtdm(inCompanion, big);
        models.push_back(TextureModel(3, big, {{1, t3.section}}, t3.texBlock));
    }
    std::vector<XprTexture> xpr(2);
    xpr[0].name = "skin";
    // 32 x 32 pixels are 8 x 8 blocks of 4 x 4 pixels; at 8 bytes a block that makes 512 bytes.
    xpr[0].data = Bytes(8 * 8 * 8, 0x33);
    xpr[0].width = xpr[0].height = 32;
    xpr[1].name = "eye";
    xpr[1].format = 0x53;
    xpr[1].data = Bytes(16 * 16, 0x44);
    TtxLayout ttx = BuildTtx(xpr, true);
    models.push_back(TextureModel(1, true, {{1, ttx.section}}, ttx.texBlock));
    Bytes gtx1 = BuildGtx({{11, Bytes(32, 1)}, {12, Bytes(64, 2)}});
    Bytes gtx2 = BuildGtx({{12, Bytes(16, 3)}}, false);
    models.push_back(TextureModel(4, true, {{1, BuildTtc({gtx1, gtx2}, true)}}, Bytes(64, 0)));
    models.push_back(FromDesc(CharacterModel(SampleCharacter())));
    CharacterDesc big = SampleCharacter();
    big.bigEndian = true;
    big.gameType = 3;
    models.push_back(FromDesc(CharacterModel(big)));
    return models;
}

// The DDS file that `dds` describes, with `bytes` bytes of made-up pixels (every level's).
Bytes MadeUpDds(Dds dds, std::size_t bytes, std::uint8_t seed)
{
    // The size is taken from the caller and not checked against the format or the mip count.
    // Values wrap at 256: with seed 1 the bytes start 1, 38, 75, and byte 8 is 1 + 296 + 1 = 298,
    // stored as 42. The i >> 3 term keeps the pattern from repeating every 256 bytes.
    dds.data.resize(bytes);
    for (std::size_t i = 0; i < bytes; ++i)
        dds.data[i] = static_cast<std::uint8_t>(seed + 37 * i + (i >> 3));
    return BuildDds(dds);
}

// The sample character with its three textures in other formats, which the GLB decodes: block
// formats, mip levels, a cube map, masks, luminance, a DX10 header, and one it cannot decode.
std::vector<Model> ImageModels()
{
    const std::uint32_t rgba = kDdpfRgb | kDdpfAlphaPixels;
    Dds dxt5 {.width = 8, .height = 8, .format = DdsFourCc("DXT5"), .mipCount = 4};
    Dds ati2 {.format = DdsFourCc("ATI2")};
    Dds cube {.width = 2, .height = 2, .format = DdsMasks(rgba, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000), .caps2 = 0xFE00};
    Dds dxt3 {.width = 13, .height = 7, .format = DdsFourCc("DXT3")};
    Dds l8 {.width = 5, .height = 3, .format = DdsMasks(kDdpfLuminance, 8, 0xFF, 0, 0)};
    Dds bc7 {.format = {}, .dxgiFormat = 98};
    Dds ati1 {.width = 4, .height = 8, .format = DdsFourCc("ATI1")};
    Dds r5g6b5 {.width = 3, .height = 3, .format = DdsMasks(kDdpfRgb, 16, 0xF800, 0x7E0, 0x1F)};
    Dds bc3 {.width = 4, .height = 4, .format = {}, .dxgiFormat = 77};
    // Byte counts follow from size and format. DXT5 at 8 x 8 has four 16-byte blocks, then one
    // block for each of the 4 x 4, 2 x 2 and 1 x 1 levels: 112 bytes. DXT3 at 13 x 7 rounds up to
    // 4 x 2 blocks, or 128 bytes. The cube has six faces of 2 x 2 pixels at 4 bytes, and the 3 x 3
    // 16-bit image takes 18 bytes.
    const std::vector<std::vector<Bytes>> sets = {
        {MadeUpDds(dxt5, 16 * 4 + 16 + 16 + 16, 1), MadeUpDds(ati2, 16, 2), MadeUpDds(cube, 6 * 16, 3)},
        {MadeUpDds(dxt3, 16 * 8, 4), MadeUpDds(l8, 15, 5), MadeUpDds(bc7, 16, 6)},
        {MadeUpDds(ati1, 16, 7), MadeUpDds(r5g6b5, 18, 8), MadeUpDds(bc3, 16, 9)},
    };
    std::vector<Model> models;
    for (std::size_t k = 0; k < sets.size(); ++k) {
        CharacterDesc c = SampleCharacter();
        c.textures = sets[k];
        // The first set is little-endian for game type 0, the second little-endian for type 2, the
        // third big-endian for type 0.
        c.gameType = k == 1 ? 2 : 0;
        c.bigEndian = k == 2;
        models.push_back(FromDesc(CharacterModel(c)));
    }
    return models;
}

// The order matters: main picks models 0 and 4 by index for the databin seeds, and the index is
// also part of the seed names. Append new models at the end.
std::vector<Model> Models()
{
    return {BasicModel(false, false), BasicModel(true, false), BasicModel(false, true), BasicModel(true, true),
            FullModel(0, false, true), FullModel(2, true, true), FullModel(3, false, false), FullModel(5, false, true),
            PhysicsSetsModel(2, false), PhysicsSetsModel(6, true)};
}

// The unpacked set of a model: "_hdr.dat" and one part per section, its first byte the slot.
std::vector<Bytes> SectionSet(const Model& m)
{
    std::vector<Bytes> parts;
    // Everything before the first section is the header; with no sections at all, that is the
    // whole file.
    std::uint32_t first = m.layout.positions.empty() ? static_cast<std::uint32_t>(m.tmc.size()) : m.layout.positions.begin()->second;
    parts.emplace_back(m.tmc.begin(), m.tmc.begin() + first);
    for (auto it = m.layout.positions.begin(); it != m.layout.positions.end(); ++it) {
        auto next = std::next(it);
        std::uint32_t end = next == m.layout.positions.end() ? static_cast<std::uint32_t>(m.tmc.size()) : next->second;
        Bytes part(1, static_cast<std::uint8_t>(it->first));
        part.insert(part.end(), m.tmc.begin() + it->second, m.tmc.begin() + end);
        parts.push_back(part);
    }
    return parts;
}

// A databin archive: the 48-byte header, the table of record positions, the 32-byte records and
// the entries' data, compressed where that is smaller.
Bytes Archive(const std::vector<Bytes>& entries, std::uint32_t base16, std::uint32_t base20)
{
    const std::uint32_t count = static_cast<std::uint32_t>(entries.size());
    // For two entries the table ends at 56, the records lie at 56 and 88, and the data starts at
    // 128, the first multiple of 16 from 120 on.
    const std::uint32_t tableEnd = 48 + 4 * count;
    ByteWriter w(false);
    w.Zeros(48);
    w.PutU32(16, base16);
    w.PutU32(20, base20);
    // The databin target reads the entry count back from this offset to find the last entry.
    w.PutU32(32, count);
    // Table positions are relative to base16: with a base of 16 the record at 56 is listed as 40.
    for (std::uint32_t i = 0; i < count; ++i)
        w.U32(tableEnd + 32 * i - base16);
    // Reserved as zeros first, because offsets and sizes are only known once each entry has been
    // packed.
    w.Zeros(32 * count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const Bytes& data = entries[i];
        // compress needs a buffer of the worst-case size and sets `length` to the bytes it really
        // used, so the buffer is cut down afterwards.
        uLongf length = compressBound(static_cast<uLong>(data.size()));
        Bytes packed(length);
        compress(packed.data(), &length, data.data(), static_cast<uLong>(data.size()));
        packed.resize(length);
        // Tiny or empty entries grow under zlib and are kept raw; the record's two sizes are then
        // equal. The three-byte entry of the "stored" seed takes this path.
        const Bytes& stored = packed.size() < data.size() ? packed : data;
        w.AlignTo(16);
        // Data offsets are relative to both bases together: in the "bases" seed (16 and 32) the
        // data at 128 is recorded as 80. The sum of the bases must not exceed the data's position,
        // or the subtraction wraps.
        std::uint64_t offset = w.Size() - base16 - base20;
        std::size_t record = tableEnd + 32 * i;
        w.PutU32(record, static_cast<std::uint32_t>(offset));
        w.PutU32(record + 4, static_cast<std::uint32_t>(offset >> 32));
        w.PutU32(record + 8, static_cast<std::uint32_t>(data.size()));
        w.PutU32(record + 12, static_cast<std::uint32_t>(stored.size()));
        // Fills the second half of the 32-byte record with the recognizable run E0 to EF; the
        // offset and the two sizes take up the first 16 bytes.
        for (int k = 0; k < 16; ++k)
            w.Bytes()[record + 16 + k] = static_cast<std::uint8_t>(0xE0 + k);
        w.Raw(stored);
    }
    return w.Bytes();
}

// A DDS file whose pixel format fields are all zero. The header's size of 124 excludes the
// signature but includes the four words written here, so 108 zero bytes complete it. Height comes
// before width in the file, the reverse of the parameters.
Bytes BlankDds(std::uint32_t width, std::uint32_t height, std::size_t dataSize)
{
    ByteWriter w(false);
    w.Raw("DDS ", 4);
    w.U32(124);
    w.U32(0x1007);
    w.U32(height);
    w.U32(width);
    w.Zeros(124 - 16);
    w.Zeros(dataSize);
    return w.Bytes();
}

} // namespace

// The image target: a PNG and DDS files of several formats, each encoded like each original.
void ImageSeeds()
{
    // One loop step per pixel of the 16 x 16 picture; the channel values wrap at 256. The picture
    // has to stay within 128 x 128 pixels, or the image target stops after decoding and never
    // encodes.
    image::Rgba8Image picture {16, 16, {}};
    for (int i = 0; i < 256; ++i)
        picture.m_pixels.insert(picture.m_pixels.end(), {std::uint8_t(i), std::uint8_t(i * 7), std::uint8_t(255 - i), std::uint8_t(i * 3)});
    const Bytes png = image::EncodePng(picture);
    struct Original {
        const char* name;
        Dds dds;
        std::size_t bytes; // of all levels and faces
    };
    // Sizes count blocks: the DXT1 levels of 16, 8, 4, 2 and 1 pixels have 16, 4, 1, 1 and 1
    // blocks of 8 bytes, 184 in all. The ATI2 cube has six faces of 16 blocks at 16 bytes, 1536 in
    // all.
    const Original originals[] = {
        {"dxt1-mips", {.width = 16, .height = 16, .format = DdsFourCc("DXT1"), .mipCount = 5}, 8 * (16 + 4 + 1 + 1 + 1)},
        {"dxt5", {.width = 16, .height = 16, .format = DdsFourCc("DXT5")}, 16 * 16},
        {"ati1", {.width = 16, .height = 16, .format = DdsFourCc("ATI1")}, 8 * 16},
        {"ati2-cube", {.width = 16, .height = 16, .format = DdsFourCc("ATI2"), .caps2 = 0xFE00}, 6 * 16 * 16},
        {"a8r8g8b8", {.width = 16, .height = 16, .format = DdsMasks(0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000)}, 4 * 256},
        {"bc7", {.width = 16, .height = 16, .dxgiFormat = 98}, 16 * 16},
    };
    for (const Original& o : originals) {
        Dds dds = o.dds;
        dds.data = Filler(o.bytes, 7);
        const Bytes file = BuildDds(dds);
        // Selector 0 has the first part decoded as PNG or JPEG, selector 1 as DDS. In the second
        // seed the same file is both the picture and the original to encode like.
        Seed("image", std::string("png-") + o.name, 0, {png, file});
        Seed("image", std::string("dds-") + o.name, 1, {file, file});
    }
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds <folder>\n");
        return 2;
    }
    g_out = argv[1];
    if (g_out.back() != '/')
        g_out += '/';

    // All models are collected before seeding starts, as the references taken further down would
    // dangle if the vector grew again.
    std::vector<Model> models = Models();
    for (Model& m : TextureModels())
        models.push_back(std::move(m));
    for (Model& m : ImageModels())
        models.push_back(std::move(m));
    for (std::size_t i = 0; i < models.size(); ++i) {
        const Model& m = models[i];
        std::string n = "model" + std::to_string(i);
        // A model built for no particular game type is tried under these four; the others get only
        // their own.
        std::vector<std::uint8_t> gameTypes = {0, 1, 3, 5};
        if (m.gameType >= 0)
            gameTypes = {static_cast<std::uint8_t>(m.gameType)};
        for (std::uint8_t gameType : gameTypes) {
            Seed("tmc", n + "-gt" + std::to_string(gameType), gameType, {m.tmc, m.companion});
            Seed("tmc2fbx", n + "-gt" + std::to_string(gameType), gameType, {m.tmc, m.companion});
        }
        // 0x78 sets bits 3 to 6, which turns off all four switches, and leaves bits 0 to 2 zero,
        // so the conversion runs as game type 0 whatever the model was built for.
        Seed("tmc2fbx", n + "-switches-off", 0x78, {m.tmc, m.companion});
        // The selector is read as a signed byte: 0xFF is -1 and takes every slot, while the 3 of
        // the next seed stops at slot 3.
        Seed("repack", n, 0xFF, SectionSet(m));
        Seed("repack", n + "-last3", 3, SectionSet(m));
        // The three blank DDS files become textures 00 to 02 in the target's folder. The last
        // holds 33 bytes, one more than the four 8-byte blocks that would cover 16 x 4 pixels.
        for (std::uint8_t gameType : m.gameType >= 0 ? std::vector<std::uint8_t> {static_cast<std::uint8_t>(m.gameType)}
                                                      : std::vector<std::uint8_t> {0, 3})
            Seed("ddsimport", n + "-gt" + std::to_string(gameType), gameType,
                 {m.tmc, m.companion, BlankDds(4, 4, 8), BlankDds(8, 8, 32), BlankDds(16, 4, 33)});
    }

    const Model& m = models[0];
    const Model& full = models[4];
    Bytes data(300, 0x5A);
    // Selector 255 means the last entry: with five entries the import replaces entry 4, the full
    // model's companion, by the 300 filler bytes.
    Seed("databin", "models", 255, {Archive({m.tmc, m.companion, data, full.tmc, full.companion}, 0, 0), data});
    {
        Databin archive;
        archive.entries = {{TmcEntry("body01", 200)}, {Filler(300, 1)}, {Filler(64, 2), false}, {TmcEntry("x", 96)},
                           {TmcEntry("y", 128)}, {Filler(40, 3)}};
        Seed("databin", "fixture", 1, {BuildDatabin(archive).bytes, Filler(500, 4)});
        Seed("databin", "fixture-last", 255, {BuildDatabin(archive).bytes, Filler(10, 5)});
    }
    Seed("databin", "bases", 0, {Archive({m.tmc, m.companion}, 16, 32), Bytes(40, 1)});
    // With no entries at all, entry 0 is already one past the end.
    Seed("databin", "empty", 0, {Archive({}, 0, 0), Bytes()});
    Seed("databin", "stored", 1, {Archive({Bytes {1, 2, 3}, m.tmc}, 0, 0), m.companion});

    // The way back starts from a model and the GLB tmc2glb writes of it.
    for (std::size_t i = 0; i < models.size(); ++i) {
        const Model& model = models[i];
        // The import target needs a glTF made for a known game type, and its seeds carry a
        // companion as third part.
        if (model.gameType < 0 || model.companion.empty())
            continue;
        const std::string dir = g_out + "glb2tmc-work/";
        fs::create_directories(dir);
        const std::string tmc = dir + "m.tmc";
        WriteFile(tmc, model.tmc);
        // The companion's name is derived from the TMC path and the game type, so both must be the
        // ones given to the conversion.
        WriteFile(TmcModel::CompanionPathOf(tmc, model.gameType), model.companion);
        scene::ConvertSettings settings;
        settings.m_gameType = model.gameType;
        settings.m_decodeThreads = 1;
        TmcToGlb converter;
        Diagnostics quiet; // the conversion's messages, unread
        // A model that does not convert yields no seed, and the run goes on. The selector is the
        // bare game type: with bits 3 and 4 clear, the target imports with flipV and triangleList
        // on.
        const bool written = converter.Convert(tmc, tmc + ".glb", settings, quiet);
        if (written)
            Seed("glb2tmc", "model" + std::to_string(i), static_cast<std::uint8_t>(model.gameType),
                 {ReadFile(tmc + ".glb"), model.tmc, model.companion});
        // Removed after each model, so no file of one conversion is left for the next and the work
        // folder does not remain among the corpora.
        fs::remove_all(dir);
    }

    ImageSeeds();
    std::printf("%d seeds written to %s\n", g_count, g_out.c_str());
    return 0;
}
