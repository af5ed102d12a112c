// Writes the inputs of the Linux/Windows comparison into the folder given on the command line.
// File names are UTF-8 on disk; under Wine the accented one reads as code page 1252.
#include <cmath>
#include <cstdio>
#include <string>

#include "fixture/acscls.h"
#include "fixture/builder.h"
#include "fixture/databin.h"
#include "fixture/model.h"
#include "fixture/sample.h"
#include "fixture/vertices.h"

using namespace fixture;

namespace {

Bytes Section(int slot, bool big)
{
    // Table and raw sections of odd lengths, so padding shows in the output.
    if (slot % 2 == 0) {
        Block b;
        b.name = "Sec" + std::to_string(slot);
        b.body = Bytes(static_cast<std::size_t>(13 + slot), static_cast<std::uint8_t>(slot));
        return BuildBlock(b, big);
    }
    return RawSection("Raw" + std::to_string(slot),
                      Bytes(static_cast<std::size_t>(7 + 3 * slot), static_cast<std::uint8_t>(slot + 0x40)));
}

// A model with a companion file located by its LHeader section, and sections on both sides of
// the 8 KiB page that the repack starts at slot 24.
void WriteModel(const std::string& path, bool big)
{
    Companion companion;
    companion.bigEndian = big;
    companion.texBlock = Bytes(40, 0x11);
    companion.vtxBlock = Bytes(96, 0x22);
    companion.idxBlock = Bytes(24, 0x33);
    CompanionLayout cl = BuildCompanion(companion);

    Tmc tmc;
    tmc.bigEndian = big;
    tmc.slotCount = 32;
    for (int slot : {0, 2, 3, 5, 23, 24, 25, 30})
        tmc.sections[slot] = Section(slot, big);
    tmc.sections[1] = LHeaderSection(cl, big);
    WriteFile(path, BuildTmc(tmc).bytes);
    std::string companionPath = path.substr(0, path.rfind('.')) + ".tmcl";
    WriteFile(companionPath, cl.bytes);
}

// Bytes that begin like a DDS file.
Bytes FakeDds(std::size_t size, std::uint8_t seed)
{
    Bytes dds = {'D', 'D', 'S', ' '};
    for (std::size_t i = dds.size(); i < size; ++i)
        dds.push_back(static_cast<std::uint8_t>(seed + 7 * i));
    return dds;
}

// A texture dictionary holding its DDS files itself: the TTDH sub-section right after the
// header, the files after it, tables 1 and 2 (file offsets, sizes) at the end.
Bytes TtdmSection(const std::vector<Bytes>& textures, bool big)
{
    Block ttdh;
    ttdh.name = "TTDH";
    std::vector<std::uint32_t> entries;
    for (std::size_t i = 0; i < textures.size(); ++i) {
        entries.push_back(static_cast<std::uint32_t>(48 + 8 * i));
        ByteWriter w(big);
        w.U32(0); // kept in the TMC
        w.U32(static_cast<std::uint32_t>(i));
        ttdh.body.insert(ttdh.body.end(), w.Bytes().begin(), w.Bytes().end());
    }
    ttdh.table1 = entries;
    Block ttdm;
    ttdm.name = "TTDM";
    ttdm.body = BuildBlock(ttdh, big);
    std::vector<std::uint32_t> offsets;
    for (const Bytes& t : textures) {
        while (ttdm.body.size() % 16)
            ttdm.body.push_back(0);
        offsets.push_back(static_cast<std::uint32_t>(48 + ttdm.body.size()));
        ttdm.table2.push_back(static_cast<std::uint32_t>(t.size()));
        ttdm.body.insert(ttdm.body.end(), t.begin(), t.end());
    }
    ttdm.table1 = offsets;
    ttdm.count2 = static_cast<std::uint32_t>(textures.size());
    return BuildBlock(ttdm, big);
}

// A model with textures: the dictionary in slot 1 and the LHeader in slot 7, where the DDS
// import expects them.
void WriteTexturedModel(const std::string& path, bool big)
{
    Companion companion;
    companion.bigEndian = big;
    companion.vtxBlock = Bytes(64, 0x22);
    companion.idxBlock = Bytes(16, 0x33);
    CompanionLayout cl = BuildCompanion(companion);
    Tmc tmc;
    tmc.bigEndian = big;
    tmc.sections[0] = BuildBlock(Block {.name = "MdlGeo"}, big);
    tmc.sections[1] = TtdmSection({FakeDds(200, 1), FakeDds(77, 2), FakeDds(128, 3)}, big);
    tmc.sections[3] = Section(3, big);
    tmc.sections[7] = LHeaderSection(cl, big);
    WriteFile(path, BuildTmc(tmc).bytes);
    WriteFile(path.substr(0, path.rfind('.')) + ".tmcl", cl.bytes);
}

// An archive with two models, each followed by its data file, a stored entry, and a compressed
// entry whose data ends the file.
void WriteArchive(const std::string& path)
{
    Databin archive;
    archive.entries = {{TmcEntry("body01", 400)}, {Filler(700, 1)}, {Filler(90, 2), false},
                       {TmcEntry("face", 300)},   {Filler(256, 4)}, {Filler(500, 3)}};
    for (std::size_t i = 0; i < archive.entries.size(); ++i)
        for (std::size_t k = 0; k < 16; ++k)
            archive.entries[i].extra[k] = static_cast<std::uint8_t>(0x40 * i + 13 * k + 1);
    WriteDatabin(path, BuildDatabin(archive));
}

// An archive of two models that convert, each followed by its companion, as a game's archive holds
// them.
void WriteModelArchive(const std::string& path, const std::vector<std::string>& models)
{
    Databin archive;
    for (const std::string& tmc : models) {
        archive.entries.push_back({ReadFile(tmc)});
        archive.entries.push_back({ReadFile(tmc.substr(0, tmc.rfind('.')) + ".tmcl")});
    }
    WriteDatabin(path, BuildDatabin(archive));
}

Matrix Placed(float angleDegrees, float x, float y, float z)
{
    // A turn about the axis (1, 2, 2) / 3 and a move: every Euler angle of the bone is non-zero.
    const float a = angleDegrees * 3.14159265358979f / 180.0f, c = std::cos(a), s = std::sin(a), t = 1 - c;
    const float ux = 1.0f / 3, uy = 2.0f / 3, uz = 2.0f / 3;
    return {t * ux * ux + c,      t * ux * uy + s * uz, t * ux * uz - s * uy, 0,
            t * ux * uy - s * uz, t * uy * uy + c,      t * uy * uz + s * ux, 0,
            t * ux * uz + s * uy, t * uy * uz - s * ux, t * uz * uz + c,      0,
            x,                    y,                    z,                    1};
}

// A skinned, textured model: one geometry object with two subsets (a strip and a list), a
// three-bone chain, material colours and a texture dictionary.
void WriteRichModel(const std::string& path, int gameType, bool big)
{
    ModelDesc d;
    d.gameType = gameType;
    d.bigEndian = big;
    DeclDesc decl = PackedDecl({{0, 2, kPosition, 0, 0}, {0, 2, kNormal, 0, 0}, {0, 0xA, kTexCoord, 0, 0},
                                {0, 3, kWeight, 0, 0}, {0, 5, kPalette, 0, 0}});
    std::vector<VertexValues> vertices;
    for (int i = 0; i < 8; ++i) {
        VertexValues v;
        float fi = static_cast<float>(i);
        v.position = {0.1f * fi - 0.35f, 1.0f / 3 + 0.7f * (i % 2), 0.2f * std::sin(fi)};
        float n = std::sqrt(1.0f + 0.01f * fi * fi);
        v.normal = {0.1f * fi / n, 0, 1 / n};
        v.uv[0] = {0.125f * fi, 1.0f - 0.0625f * fi};
        v.weights = {0.75f - 0.05f * fi, 0.25f + 0.05f * fi};
        v.palette = {static_cast<std::uint8_t>(i % 2), static_cast<std::uint8_t>(1 + i % 2)};
        vertices.push_back(v);
    }
    ObjectDesc object;
    object.name = "body";
    object.index = 0;
    object.decls = {decl};
    SubsetDesc strip;
    strip.texRefs = {{0, 0, 0}, {0, 1, 1}};
    strip.indexCount = 6;
    strip.vertexCount = 4;
    SubsetDesc list;
    list.materialIndex = 1;
    list.texRefs = {{0, 0, 1}};
    list.startIndex = 6;
    list.indexCount = 6;
    list.baseVertex = 4;
    list.vertexCount = 4;
    object.subsets = {strip, list};
    d.objects = {object};
    d.vertexBuffers = {EncodeVertices(decl, vertices, big)};
    d.indexBuffers = {IndexBuffer({0, 1, 2, 3, 2, 1, 4, 5, 6, 6, 5, 7}, big)};

    SkeletonDesc skeleton;
    skeleton.nodes = {{"root", 10, {}}, {"spine", 11, {{0, {}, {0, 1, 2}}}}, {"head", 12, {}}};
    LinkBones(skeleton, {-1, 0, 1});
    skeleton.bones[0].local = Placed(10, 0, 0.5f, 0);
    skeleton.bones[1].local = Placed(35, 0, 2, 0.1f);
    skeleton.bones[2].local = Placed(-20, 0.3f, 1.5f, 0.25f);
    d.skeleton = skeleton;

    MtrColDesc colour;
    for (std::size_t k = 0; k < colour.colors.size(); ++k)
        colour.colors[k] = {0.1f * static_cast<float>(k % 10), 0.5f, 1.0f / 3, 1};
    d.materials = {colour, colour};
    d.extraSections[11] = TtdmSection({FakeDds(96, 4), FakeDds(80, 5)}, big);
    if (gameType == 2) // the physics description is one of game type 2
        d.extraSections[12] = AcsClsSection(EveryPart(big), gameType, big);
    WriteModel(d, path);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_fixtures <folder>\n");
        return 2;
    }
    const std::string out = std::string(argv[1]) + "/";
    WriteModel(out + "model.tmc", false);
    WriteModel(out + "models/big.tmc", true);
    WriteModel(out + "sub/dir/mod\xC3\xA9l.tmc", false); // "modél", e with acute accent
    WriteFile(out + "notatmc.tmc", Bytes(64, 0x5A));
    fixture::WriteSampleModel(out + "sample/"); // the bundled sample
    WriteTexturedModel(out + "tex/textured.tmc", false);
    WriteTexturedModel(out + "tex/texbig.tmc", true);
    WriteTexturedModel(out + "sub/dir/tex\xC3\xA9.tmc", false);
    WriteFile(out + "newdds/b.dds", FakeDds(64, 9));
    WriteFile(out + "newdds/A.dds", FakeDds(33, 8));
    WriteFile(out + "newdds/c.DDS", FakeDds(100, 7));
    WriteFile(out + "newdds/notes.txt", Bytes(5, 'x'));
    WriteRichModel(out + "rich/body.tmc", 2, false);
    WriteRichModel(out + "rich/bodybig.tmc", 5, true);
    WriteRichModel(out + "rich/b\xC3\xA9" "b\xC3\xA9.tmc", 2, false); // "bébé"
    WriteRichModel(out + "dossier \xC3\xA9t\xC3\xA9/body.tmc", 2, false); // "dossier été"
    WriteArchive(out + "data/databin");
    WriteModelArchive(out + "data/models.databin", {out + "sample/sample.tmc", out + "rich/body.tmc"});
    WriteFile(out + "data/new.dat", Filler(1500, 21));
    WriteFile(out + "data/small.dat", Filler(20, 22));
    WriteFile(out + "data/empty.dat", {});
    return 0;
}
