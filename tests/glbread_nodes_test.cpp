// The glTF reader's node tree: each node's world matrix is its parents' product, computed once from
// the roots down, so a chain of a hundred thousand nodes reads like a flat list; a cycle is refused.
#include <gtest/gtest.h>

#include <string>

#include "fixture/builder.h"
#include "gltf/glbread.h"

namespace {

// A .gltf of `count` nodes, each moved 1 along x and scaled 1 (a chain when `chain`, node i the
// parent of node i + 1, else a flat list); `cycle` makes the last node the parent of the first.
std::string Nodes(std::size_t count, bool chain, bool cycle = false)
{
    std::string json = R"({"asset":{"version":"2.0"},"nodes":[)";
    for (std::size_t i = 0; i < count; ++i) {
        json += i ? "," : "";
        json += R"({"translation":[1,0,0])";
        if ((chain && i + 1 < count) || (cycle && i + 1 == count))
            json += R"(,"children":[)" + std::to_string(i + 1 < count ? i + 1 : 0) + "]";
        json += "}";
    }
    json += "]}";
    return json;
}

bool Read(const std::string& json, gltf::ReadDocument& doc, std::string& error)
{
    Diagnostics diagnostics;
    return gltf::ReadGltfBytes(reinterpret_cast<const std::uint8_t*>(json.data()), json.size(), "", doc, error, diagnostics);
}

TEST(GlbReadNodes, DeepChainsAndFlatListsGetTheirWorldMatricesAndCyclesAreRefused)
{
    const struct {
        std::size_t count;
        bool chain;
    } cases[] = {{100000, true}, {200000, false}, {3, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + (c.chain ? " in a chain" : " side by side"));
        gltf::ReadDocument doc;
        std::string error;
        ASSERT_TRUE(Read(Nodes(c.count, c.chain), doc, error)) << error;
        ASSERT_EQ(doc.m_nodes.size(), c.count);
        const double far = c.chain ? double(c.count) : 1.0;
        EXPECT_EQ(doc.m_nodes.back().m_global[3][0], far);
        EXPECT_EQ(doc.m_nodes.front().m_global[3][0], 1.0);
        EXPECT_FALSE(doc.m_nodes.back().m_identity);
    }
    gltf::ReadDocument doc;
    std::string error;
    EXPECT_FALSE(Read(Nodes(5, true, true), doc, error));
    EXPECT_NE(error.find("cycle"), std::string::npos) << error;
}

} // namespace
