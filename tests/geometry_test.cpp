/*
 * Builds small models from descriptions through the fixture, reads them back, and compares the
 * resulting geometry records and messages with what was described. BodyObject supplies the object
 * that several tests reuse or alter, while filler words show whether the remaining slots of each
 * record were read into the right places. The later tests take the reader outside plain input: raw
 * element bytes, unknown texture types, indices that name nothing, and a table that repeats one
 * object. The last one follows a declaration into the vertex data itself and decodes a vertex.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "fixture/model.h"

using namespace fixture;

namespace {

bool Has(const std::string& messages, const std::string& text) { return messages.find(text) != std::string::npos; }

// True when part occurs as one unbroken run of bytes at any alignment. An empty part matches any
// non-empty buffer, so callers should pass real content.
bool Contains(const Bytes& bytes, const Bytes& part)
{
    return std::search(bytes.begin(), bytes.end(), part.begin(), part.end()) != bytes.end();
}

// How many filler words landed in a record's array, and whether each sits in its own slot.
template <std::size_t N>
std::size_t FillersInPlace(const std::array<std::uint32_t, N>& words, std::uint32_t firstSlot = 0)
{
    std::size_t n = 0;
    for (std::size_t k = 0; k < N; ++k) {
        // Zero marks a slot the reader did not fill. Skipping it lets one array type serve layouts
        // that store different numbers of words, with the returned count telling them apart.
        if (words[k] == 0)
            continue;
        // The expected word depends on the slot, so a value read into its neighbour's place fails
        // even when the count is right. With firstSlot 100, words[2] must equal FillerWord(102).
        EXPECT_EQ(words[k], FillerWord(firstSlot + static_cast<std::uint32_t>(k))) << "slot " << k;
        ++n;
    }
    return n;
}

// Two subsets over three declarations, with the unused placeholder in the middle. Tests rely on
// these positions: subset 0 uses declaration 0 and vertex buffer 1, subset 1 uses declaration 2
// and vertex buffer 0. A model holding this object therefore needs two vertex buffers and one
// index buffer to read without warnings.
ObjectDesc BodyObject()
{
    ObjectDesc o;
    o.name = "body";
    o.index = 7;
    DeclDesc skinned;
    skinned.vtxBufferIndex = 1;
    skinned.idxBufferIndex = 0;
    skinned.stride = 40;
    // Each element is offset, type, usage, usage index and extra byte. The third, for example,
    // sits at 24 with type 7, usage 5 and usage index 1; the 9 appears only in the first, as a
    // marker for the extra byte.
    skinned.elements = {{0, 2, 0, 0, 9}, {12, 2, 3, 0, 0}, {24, 7, 5, 1, 0}, {32, 4, 1, 0, 0}, {36, 5, 2, 0, 0}};
    // Copied before the changes below, so it keeps stride 40 and, after the resize, just the first
    // element with its extra byte 9. The layout test checks both.
    DeclDesc placed = skinned;
    placed.bufferPartOffset = 64;
    placed.vtxBufferIndex = 0;
    placed.elements.resize(1);
    DeclDesc none;
    none.placeholder = true;
    o.decls = {skinned, none, placed};
    SubsetDesc first;
    first.materialIndex = 3;
    // Each reference is its first word, its type and its texture id, so the second one reads back
    // as 1, 1 and 6.
    first.texRefs = {{0, 0, 5}, {1, 1, 6}};
    first.declIndex = 0;
    first.startIndex = 6;
    first.indexCount = 12;
    first.baseVertex = 2;
    first.vertexCount = 8;
    SubsetDesc second;
    second.texRefCount = 0; // still one reference
    second.texRefs = {{0, 2, -1}};
    // Skips the placeholder at 1, which still takes up an index; a reader that dropped it would
    // resolve this subset to the wrong declaration.
    second.declIndex = 2;
    o.subsets = {first, second};
    return o;
}

} // namespace

// Runs 14 models, seven game types in two byte orders. Described values must come back the same in
// each, while the filler counts change with the game type because the records differ in size.
TEST(Geometry, LayoutsOfEveryGameTypeAndByteOrder)
{
    for (int gameType = 0; gameType <= 6; ++gameType) {
        for (bool bigEndian : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "game type " << gameType << (bigEndian ? " big" : " little"));
            const bool gt01 = gameType == 0 || gameType == 1;
            const bool gt013 = gt01 || gameType == 3;
            ModelDesc d;
            d.gameType = gameType;
            d.bigEndian = bigEndian;
            d.objects = {BodyObject(), BodyObject()};
            d.objects[1].name = "sixteen-char-nam"; // fills the field, no NUL
            d.objects[1].index = -2;
            // Two buffers, because the declarations name vertex buffers 0 and 1; with fewer, the
            // check for no warnings below would fail.
            d.vertexBuffers = {Bytes(64), Bytes(80)};
            d.indexBuffers = {IndexBuffer({0, 1, 2}, bigEndian)};
            ReadBack r = ReadModel(d);
            ASSERT_TRUE(r.ok);
            EXPECT_FALSE(Has(r.messages, "Warning")) << r.messages;
            const TmcModel& m = *r.model;
            EXPECT_EQ(m.m_mdlGeo.m_sectionIndex, 0);
            ASSERT_EQ(m.m_mdlGeoArr.size(), 2u);
            EXPECT_EQ(m.m_mdlGeoArr[1].m_name, "sixteen-char-nam");
            EXPECT_EQ(m.m_mdlGeoArr[1].m_index, -2);

            const ObjGeo& o = m.m_mdlGeoArr[0];
            EXPECT_EQ(o.m_name, "body");
            EXPECT_EQ(o.m_index, 7);
            EXPECT_EQ(o.m_objShorts[0], 0xA1A1);
            EXPECT_EQ(FillersInPlace(o.m_objWords), gt01 ? 6u : 2u);

            const auto& decls = o.m_declBlock.m_declArr;
            ASSERT_EQ(decls.size(), 3u);
            const VertexDecl& skinned = decls[0];
            EXPECT_EQ(skinned.m_vtxBufferIndex, 1u);
            EXPECT_EQ(skinned.m_stride, 40u);
            ASSERT_EQ(skinned.m_elementCount, 5u);
            ASSERT_EQ(skinned.m_elementArr.size(), 5u);
            const VertexElement& uv = skinned.m_elementArr[2];
            EXPECT_EQ(uv.m_offset, 24u);
            EXPECT_EQ(uv.m_type, 7u);
            EXPECT_EQ(uv.m_usage, 5);
            EXPECT_EQ(uv.m_usageIndex, 1);
            EXPECT_EQ(skinned.m_elementArr[0].m_extraByte, 9);
            EXPECT_EQ(skinned.m_elementArr[4].m_usage, 2);
            EXPECT_EQ(FillersInPlace(skinned.m_declWords), 10u); // no extra words without a placed part
            // The words of the part are numbered from 100, apart from the declaration's own, so a
            // mix-up between the two arrays shows up as a wrong value.
            EXPECT_EQ(FillersInPlace(skinned.m_partWords, 100), gt013 ? 3u : 1u);

            // The placeholder entry reads as an all-zero declaration.
            EXPECT_TRUE(decls[1].m_elementArr.empty());
            EXPECT_EQ(decls[1].m_stride, 0u);
            // A placed buffer part: four more words for game types 0 and 1, then the part at 64.
            EXPECT_EQ(decls[2].m_bufferPartOffset, 64u);
            EXPECT_EQ(FillersInPlace(decls[2].m_declWords), gt01 ? 14u : 10u);
            EXPECT_EQ(decls[2].m_stride, 40u);
            ASSERT_EQ(decls[2].m_elementArr.size(), 1u);
            EXPECT_EQ(decls[2].m_elementArr[0].m_extraByte, 9);

            ASSERT_EQ(o.m_subsetArr.size(), 2u);
            const Subset& s = o.m_subsetArr[0];
            EXPECT_EQ(s.m_materialIndex, 3u);
            EXPECT_EQ(s.m_texRefCount, 2u);
            EXPECT_EQ(s.m_declIndex, 0u);
            EXPECT_EQ(s.m_startIndex, 6u);
            EXPECT_EQ(s.m_indexCount, 12u);
            EXPECT_EQ(s.m_baseVertex, 2u);
            EXPECT_EQ(s.m_vertexCount, 8u);
            // Three sizes: game types 0 and 1 store 41 words, type 3 stores 39 and the others 35.
            // For type 3, gt01 is false and gt013 true, which selects 39.
            EXPECT_EQ(FillersInPlace(s.m_subsetWords), gt01 ? 41u : (gt013 ? 39u : 35u));
            ASSERT_EQ(s.m_texRefArr.size(), 2u);
            EXPECT_EQ(s.m_texRefArr[1].m_texWord0, 1u);
            EXPECT_EQ(s.m_texRefArr[1].m_texType, 1u);
            EXPECT_EQ(s.m_texRefArr[1].m_texId, 6);
            EXPECT_EQ(FillersInPlace(s.m_texRefArr[1].m_texRefWords), gt01 ? 33u : (gt013 ? 28u : 25u));

            const Subset& t = o.m_subsetArr[1];
            // The stored count stays 0 as written, although one reference is read. Code walking
            // the references should use the array's size, not this field.
            EXPECT_EQ(t.m_texRefCount, 0u);
            ASSERT_EQ(t.m_texRefArr.size(), 1u);
            EXPECT_EQ(t.m_texRefArr[0].m_texType, 2u);
            EXPECT_EQ(t.m_texRefArr[0].m_texId, -1);
            // Compares addresses, so DeclOf must return the entry inside the object's own array
            // and not merely an equal declaration.
            EXPECT_EQ(DeclOf(o, t), &decls[2]);
        }
    }
}

TEST(Geometry, ElementBytesOfBothForms)
{
    // Four encodings of one element: offset 16, type 2, usage 3, usage index 0. Game types 5 and 6
    // use a twelve-byte form, 0 and 2 an eight-byte form. In the short form the usage stays at
    // byte 6 in both byte orders, while the offset and type bytes swap places.
    struct Case {
        int gameType;
        bool bigEndian;
        Bytes stored;
    } cases[] = {
        {5, true, {0, 0, 0, 0x10, 0, 0, 0, 0x02, 0, 0x03, 0, 0}},
        {6, false, {0x10, 0, 0, 0, 0x02, 0, 0, 0, 0x03, 0, 0, 0}},
        {0, false, {0, 0, 0x10, 0, 0x02, 0, 0x03, 0}},
        {2, true, {0, 0, 0, 0x10, 0, 0x02, 0x03, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gameType);
        ModelDesc d;
        d.gameType = c.gameType;
        d.bigEndian = c.bigEndian;
        ObjectDesc o;
        DeclDesc decl;
        decl.elements = {{16, 2, 3, 0, 0}};
        o.decls = {decl};
        o.subsets = {SubsetDesc {}};
        d.objects = {o};
        ModelFiles files = BuildModel(d);
        // Checks the written bytes before reading them. A round trip alone would pass if the
        // fixture and the reader shared the same wrong layout.
        EXPECT_TRUE(Contains(files.tmc.bytes, c.stored));
        ReadBack r = ReadTmcBytes(files.tmc.bytes, c.gameType);
        const VertexElement& e = r.model->m_mdlGeoArr.at(0).m_declBlock.m_declArr.at(0).m_elementArr.at(0);
        EXPECT_EQ(e.m_offset, 16u);
        EXPECT_EQ(e.m_type, 2u);
        EXPECT_EQ(e.m_usage, 3);
        EXPECT_EQ(e.m_usageIndex, 0);
    }
}

TEST(Geometry, TextureReferences)
{
    ModelDesc d;
    ObjectDesc o = BodyObject();
    // Type 7 must be reported along with its id 4; type 3 is the counterpart that must pass
    // without a message.
    o.subsets[0].texRefs = {{0, 7, 4}, {0, 3, 5}};
    SubsetDesc many;
    many.texRefCount = 12; // only ten positions exist
    many.texRefs.assign(10, TexRefDesc {0, 1, 2});
    o.subsets.push_back(many);
    d.objects = {o};
    d.vertexBuffers = {Bytes(16), Bytes(16)};
    d.indexBuffers = {Bytes(16)};
    ReadBack r = ReadModel(d);
    EXPECT_TRUE(Has(r.messages, "Unknown texType = 7, texId = 4, model.tmc\n")) << r.messages;
    EXPECT_FALSE(Has(r.messages, "Unknown texType = 3"));
    const auto& subsets = r.model->m_mdlGeoArr.at(0).m_subsetArr;
    EXPECT_EQ(subsets[0].m_texRefArr.size(), 2u);
    // An unknown type is reported but the reference is kept, so the positions of later references
    // do not shift.
    EXPECT_EQ(subsets[0].m_texRefArr[0].m_texType, 7u);
    // The raw count survives as 12 while the array stops at the ten positions a subset has.
    EXPECT_EQ(subsets[2].m_texRefCount, 12u);
    EXPECT_EQ(subsets[2].m_texRefArr.size(), 10u);
}

TEST(Geometry, IndicesThatNameNothingAreReportedOnce)
{
    ModelDesc d;
    ObjectDesc o = BodyObject();
    o.subsets[0].declIndex = 5;
    // Reached through subset 1, which uses declaration 2, so the message names that subset and not
    // the declaration.
    o.decls[2].idxBufferIndex = 3;
    d.objects = {o};
    d.vertexBuffers = {Bytes(16)}; // declaration 0 names vertex buffer 1
    d.indexBuffers = {Bytes(16)};
    ReadBack r = ReadModel(d);
    const std::string& out = r.messages;
    EXPECT_TRUE(Has(out, "Warning! Geometry 0 subset 0 names declaration 5, but the object has 3.\n")) << out;
    EXPECT_TRUE(Has(out, "Warning! Geometry 0 subset 1 names index buffer 3, but the model has 1.\n")) << out;
    // Buffers are checked through the subsets that use them. Subset 0 now names declaration 5, so
    // nothing leads to declaration 0 and its absent vertex buffer 1 goes unreported.
    EXPECT_FALSE(Has(out, "vertex buffer"));
    const ObjGeo& obj = r.model->m_mdlGeoArr.at(0);
    // Both lookups answer an index out of range with null, so callers must test the result before
    // using it.
    EXPECT_EQ(DeclOf(obj, obj.m_subsetArr[0]), nullptr);
    EXPECT_EQ(BufferOf(r.model->m_idxLayer.m_bufferArr, 3), nullptr);
}

TEST(Geometry, OverlappingRecordsCannotMultiplyTheWork)
{
    // Every entry of a long object table names the same object, whose many subsets are all
    // one subset: a few hundred kilobytes that would stand for millions of records.
    ObjectDesc o;
    o.decls = {DeclDesc {}};
    o.subsets.assign(2000, SubsetDesc {});
    Bytes object = MdlGeoSection({o}, 2, false);
    Block mdlGeo;
    mdlGeo.name = "MdlGeo";
    const std::uint32_t objectPos = 48;
    mdlGeo.body.assign(object.begin() + 64, object.end()); // the object, without the one-entry section
    // 2000 entries of 2000 subsets each would come to four million subset records if every entry
    // were followed in full.
    mdlGeo.table1 = std::vector<std::uint32_t>(2000, objectPos);
    Tmc tmc;
    tmc.sections[0] = BuildBlock(mdlGeo, false);
    const Bytes bytes = BuildTmc(tmc).bytes;
    ReadBack r = ReadTmcBytes(bytes, 2);
    // Running into the limit is a warning, not a failure: the model still loads with the records
    // read so far.
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(Has(r.messages, "names more records than it can hold; the rest are skipped.\n")) << r.messages;
    std::size_t subsets = 0;
    for (const ObjGeo& g : r.model->m_mdlGeoArr)
        subsets += g.m_subsetArr.size();
    // The lower bound shows that more than one entry was followed before the limit; the upper one
    // ties the work to the file's size, at most one subset per byte.
    EXPECT_GT(subsets, 2000u);
    EXPECT_LE(subsets, bytes.size());
}

TEST(Geometry, SkinnedVerticesDecodeAsDescribed)
{
    // The fixture's skinned vertices, read back through the declaration the reader recorded.
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian);
        // Position, normal, texture coordinates, weights and joints, in that order. The checks
        // below expect distinctive values from the second vertex, such as its y of 5.5.
        std::vector<VertexDesc> vertices = {{{1, 2, 3}, {0, 1, 0}, {0.5f, 0.25f}, {0.75f, 0.25f, 0, 0}, {2, 1, 0, 0}},
                                            {{-4, 5.5f, 0}, {1, 0, 0}, {1, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}}};
        ModelDesc d;
        d.bigEndian = bigEndian;
        ObjectDesc o;
        o.decls = {SkinnedDecl(0, 0)};
        o.subsets = {SubsetDesc {0, {}, {}, 0, 0, 3, 0, 2}};
        d.objects = {o};
        d.vertexBuffers = {SkinnedVertices(vertices, bigEndian)};
        d.indexBuffers = {IndexBuffer({0, 1, 1}, bigEndian)};
        ReadBack r = ReadModel(d);
        const TmcModel& m = *r.model;
        const VertexDecl& decl = m.m_mdlGeoArr.at(0).m_declBlock.m_declArr.at(0);
        ASSERT_EQ(decl.m_stride, kSkinnedStride);
        ByteReader data(m.m_vtxBlockData, m.m_bigEndian);
        // Start of the second vertex: the buffer's offset within the vertex data plus one stride.
        // Element offsets are relative to this.
        const std::uint64_t v1 = m.m_vtxLayer.m_bufferArr.at(0).m_offset + kSkinnedStride;
        for (const VertexElement& e : decl.m_elementArr) {
            const std::uint64_t at = v1 + e.m_offset;
            switch (e.m_usage) {
            case 0: EXPECT_EQ(data.F32(at + 4), 5.5f); break;
            case 3: EXPECT_EQ(data.F32(at), 1.0f); break;
            case 5: EXPECT_EQ(data.U16(at), HalfOf(1.0f)); break;
            case 1: EXPECT_EQ(data.F32(at), 1.0f); break;
            // Steps back one stride to the first vertex, whose first joint is 2. The second
            // vertex's joints are all 0, which could not be told from bytes never written.
            case 2: EXPECT_EQ(data.U8(at - kSkinnedStride), 2); break;
            default: ADD_FAILURE() << e.m_usage;
            }
        }
        // Fixed bit patterns check HalfOf itself, since the texture coordinate check above takes
        // its expected value from it. For 0.5 the biased exponent is 14, and 14 shifted left by 10
        // is 0x3800; for -2 it is 16, giving 0x4000 plus the sign bit 0x8000.
        EXPECT_EQ(HalfOf(0.5f), 0x3800);
        EXPECT_EQ(HalfOf(-2.0f), 0xC000);
    }
}
