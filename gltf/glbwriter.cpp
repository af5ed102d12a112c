// WriteGlb: the document of a scene, built in the order its binary chunk is laid out (the
// images, then each mesh's accessors, then the inverse bind matrices), and written as one GLB.
//
// Node order: one node per mesh, then one per bone (and the skeleton's common root when several
// bones have no parent). Texture coordinates: a mesh writes the sets it has values for, in set
// order, as TEXCOORD_0...; when its material has a base colour or normal texture it also writes
// its diffuse set (the constant one it holds when it has no texture coordinates), which is then
// TEXCOORD_0. The base colour texture reads TEXCOORD_0; the normal map reads the normal-map set
// (TEXCOORD_1) when every mesh of its material has one, else TEXCOORD_0.
//
// Memory: each mesh's values are made, encoded and dropped on a worker, meshes side by side; the
// encoded bytes are kept until the file is written, since the JSON chunk that comes first names
// every accessor's count and bounds. The peak is about the file's size plus the meshes in work.
#include "gltf/glbwriter.h"

#include <algorithm>
#include <thread>

#include "base/parallelfor.h"
#include "base/platform.h"
#include "base/threads.h"
#include "gltf/glbparts.h"

namespace gltf {

namespace {

constexpr const char* kGenerator = "tmckit GLB writer 1.0";
constexpr int kLinear = 9729, kLinearMipmapLinear = 9987, kRepeat = 10497;

unsigned ThreadsOf(unsigned requested) { return ThreadCountOf(requested); }

class DocumentBuilder {
public:
    DocumentBuilder(const scene::Scene& scene, const ImageSource& images, const GlbOptions& options,
                    Diagnostics& diagnostics)
        : m_scene(scene), m_images(images), m_options(options), m_diagnostics(diagnostics)
    {
    }

    bool Write(const std::string& path, std::string& error)
    {
        for (const scene::Material& m : m_scene.m_materials)
            m_uses.push_back(TexturesOf(m_scene, m));
        AddImages();
        AddMaterials();
        AddMeshes();
        AddSkin();
        Json doc;
        doc["asset"] = {{"generator", kGenerator}, {"version", "2.0"}};
        if (!m_sceneNodes.empty()) { // a scene cannot be empty
            doc["scene"] = 0;
            doc["scenes"] = Json::array({Json {{"nodes", m_sceneNodes}}});
        }
        for (auto& [name, list] : {std::pair<const char*, Json*> {"nodes", &m_nodes}, {"meshes", &m_meshes},
                                   {"materials", &m_materials}, {"skins", &m_skins}, {"textures", &m_textures},
                                   {"images", &m_imageList}, {"samplers", &m_samplers}, {"accessors", &m_accessors},
                                   {"bufferViews", &m_views}})
            if (!list->empty())
                doc[name] = std::move(*list);
        if (m_binLength)
            doc["buffers"] = Json::array({Json {{"byteLength", m_binLength}}});
        // Names are bytes of the model; bytes that are no UTF-8 become U+FFFD.
        return WriteGlbContainer(path, doc.dump(-1, ' ', false, Json::error_handler_t::replace), m_parts, error);
    }

private:
    std::int32_t AddView(const std::uint8_t* data, std::size_t size, int target)
    {
        Json view;
        view["buffer"] = 0;
        view["byteOffset"] = m_binLength;
        view["byteLength"] = size;
        if (target)
            view["target"] = target;
        m_views.push_back(std::move(view));
        m_parts.push_back(BinPart {data, size});
        m_binLength += Padded4(size);
        return static_cast<std::int32_t>(m_views.size() - 1);
    }

    // One image, texture and PNG per texture a material refers to, in texture order.
    void AddImages()
    {
        std::vector<bool> used(m_scene.m_textures.size(), false);
        for (const MaterialTextures& u : m_uses)
            for (std::int32_t t : {u.m_diffuse, u.m_normalMap, u.m_specular, u.m_ambient})
                if (t >= 0)
                    used[static_cast<std::size_t>(t)] = true;
        m_textureIndex.assign(m_scene.m_textures.size(), -1);
        m_pngs.resize(m_scene.m_textures.size());
        // The images are made at once, one per thread; what is said of them, in texture order.
        std::vector<std::string> reasons(used.size());
        std::vector<char> made(used.size(), 0);
        ParallelFor(used.size(), ThreadsOf(m_options.m_threads), [&](std::size_t t) {
            if (used[t])
                made[t] = m_images ? m_images(m_scene.m_textures[t], m_pngs[t], reasons[t])
                                   : (reasons[t] = "no image decoder", false);
        });
        for (std::size_t t = 0; t < used.size(); ++t) {
            if (!used[t])
                continue;
            const scene::Texture& texture = m_scene.m_textures[t];
            std::string& reason = reasons[t];
            std::vector<std::uint8_t>& png = m_pngs[t];
            bool ok = made[t];
            if (ok && png.empty())
                ok = false, reason = "the image is empty";
            if (!ok) {
                png.clear();
                m_diagnostics.Warning(DiagCode::kTextureEmbed, texture.m_name,
                                      "Warning!! Texture %s (%s) cannot be embedded: %s; its materials go without it.",
                                      texture.m_name.c_str(), platform::Utf8ToAnsi(texture.m_fileName).c_str(),
                                      reason.c_str());
                continue;
            }
            Json image;
            image["name"] = texture.m_name;
            image["bufferView"] = AddView(png.data(), png.size(), 0);
            image["mimeType"] = "image/png";
            m_imageList.push_back(std::move(image));
            m_textureIndex[t] = static_cast<std::int32_t>(m_textures.size());
            m_textures.push_back(Json {{"name", texture.m_name}, {"sampler", 0},
                                       {"source", static_cast<std::int32_t>(m_imageList.size() - 1)}});
        }
        if (!m_textures.empty())
            m_samplers.push_back(Json {{"magFilter", kLinear}, {"minFilter", kLinearMipmapLinear},
                                       {"wrapS", kRepeat}, {"wrapT", kRepeat}});
    }

    bool Embedded(std::int32_t texture) const
    {
        return texture >= 0 && m_textureIndex[static_cast<std::size_t>(texture)] >= 0;
    }

    const scene::Material* MaterialOf(const scene::Mesh& mesh) const
    {
        return mesh.m_material >= 0 && static_cast<std::size_t>(mesh.m_material) < m_scene.m_materials.size()
                   ? &m_scene.m_materials[static_cast<std::size_t>(mesh.m_material)]
                   : nullptr;
    }

    void AddMaterials()
    {
        // The normal map reads the normal-map set when every mesh drawn with the material has one.
        m_normalSet.assign(m_scene.m_materials.size(), true);
        for (const scene::Mesh& mesh : m_scene.m_meshes)
            if (MaterialOf(mesh) && mesh.m_triangleCount > 0 && !mesh.m_hasUv[scene::kNormalUv])
                m_normalSet[static_cast<std::size_t>(mesh.m_material)] = false;
        for (std::size_t i = 0; i < m_scene.m_materials.size(); ++i)
            m_materials.push_back(MaterialJson(m_scene.m_materials[i], m_uses[i], m_textureIndex, m_normalSet[i] ? 1 : 0));
    }

    MeshLayout LayoutOf(std::size_t index) const
    {
        const scene::Mesh& mesh = m_scene.m_meshes[index];
        MeshLayout layout = DataLayoutOf(m_scene, index);
        if (MaterialOf(mesh)) {
            const auto material = static_cast<std::size_t>(mesh.m_material);
            const MaterialTextures& uses = m_uses[material];
            const bool normalMap = Embedded(uses.m_normalMap);
            if (normalMap || Embedded(uses.m_diffuse))
                layout.m_sets[scene::kDiffuseUv] = true;
            if (normalMap && !mesh.m_hasTangent) {
                layout.m_tangents = true;
                layout.m_tangentSet = m_normalSet[material] ? scene::kNormalUv : scene::kDiffuseUv;
            }
        }
        return layout;
    }

    void AddMeshes()
    {
        const std::size_t count = m_scene.m_meshes.size();
        m_encoded.resize(count);
        std::vector<MeshLayout> layouts(count);
        for (std::size_t i = 0; i < count; ++i)
            layouts[i] = LayoutOf(i);
        ParallelFor(count, ThreadsOf(m_options.m_threads),
                     [&](std::size_t i) { m_encoded[i] = EncodeMesh(m_scene.m_meshes[i], layouts[i]); });
        for (std::size_t i = 0; i < count; ++i) {
            const scene::Mesh& mesh = m_scene.m_meshes[i];
            Json node;
            node["name"] = mesh.m_name;
            if (!m_encoded[i].m_accessors.empty()) {
                node["mesh"] = m_meshes.size();
                m_meshes.push_back(MeshJson(mesh, m_encoded[i]));
                if (layouts[i].m_skin) {
                    node["skin"] = 0;
                    m_skinned = true;
                }
            }
            m_nodes.push_back(std::move(node));
            m_sceneNodes.push_back(static_cast<std::int32_t>(i));
        }
    }

    Json MeshJson(const scene::Mesh& mesh, const EncodedMesh& encoded)
    {
        Json attributes, primitive;
        for (const Accessor& a : encoded.m_accessors) {
            const int target = a.m_attribute.empty() ? kElementArrayBuffer : kArrayBuffer;
            Json accessor;
            accessor["bufferView"] = AddView(encoded.m_bytes.data() + a.m_offset, a.m_length, target);
            accessor["componentType"] = a.m_componentType;
            accessor["count"] = a.m_count;
            accessor["type"] = a.m_type;
            if (!a.m_min.empty()) {
                accessor["min"] = a.m_min;
                accessor["max"] = a.m_max;
            }
            const auto index = static_cast<std::int32_t>(m_accessors.size());
            m_accessors.push_back(std::move(accessor));
            if (a.m_attribute.empty())
                primitive["indices"] = index;
            else
                attributes[a.m_attribute] = index;
        }
        primitive["attributes"] = attributes;
        if (MaterialOf(mesh))
            primitive["material"] = mesh.m_material;
        primitive["mode"] = 4;
        Json out;
        out["name"] = mesh.m_name;
        out["primitives"] = Json::array({primitive});
        return out;
    }

    void AddSkin()
    {
        if (m_scene.m_bones.empty())
            return;
        const std::vector<scene::Bone> bones = WrittenBones(m_scene);
        const std::size_t firstBone = m_nodes.size();
        const std::int32_t root = AddBoneNodes(bones, firstBone, m_nodes, m_sceneNodes);
        if (!m_skinned)
            return;
        m_inverseBind = InverseBindMatrices(bones);
        Json accessor;
        accessor["bufferView"] =
            AddView(reinterpret_cast<const std::uint8_t*>(m_inverseBind.data()), m_inverseBind.size() * sizeof(float), 0);
        accessor["componentType"] = kFloat;
        accessor["count"] = bones.size();
        accessor["type"] = "MAT4";
        m_accessors.push_back(std::move(accessor));
        Json joints = Json::array();
        for (std::size_t b = 0; b < bones.size(); ++b)
            joints.push_back(firstBone + b);
        Json skin;
        skin["inverseBindMatrices"] = m_accessors.size() - 1;
        skin["joints"] = std::move(joints);
        if (root >= 0)
            skin["skeleton"] = root;
        m_skins.push_back(std::move(skin));
    }

    const scene::Scene& m_scene;
    const ImageSource& m_images;
    const GlbOptions& m_options;
    Diagnostics& m_diagnostics;
    std::vector<MaterialTextures> m_uses;      // per material
    std::vector<bool> m_normalSet;             // per material: its normal map reads TEXCOORD_1
    std::vector<std::int32_t> m_textureIndex;  // per scene texture: its glTF texture, -1: none
    std::vector<std::vector<std::uint8_t>> m_pngs;
    std::vector<EncodedMesh> m_encoded;
    std::vector<float> m_inverseBind;
    bool m_skinned = false;
    Json m_nodes = Json::array(), m_meshes = Json::array(), m_materials = Json::array(), m_skins = Json::array();
    Json m_textures = Json::array(), m_imageList = Json::array(), m_samplers = Json::array();
    Json m_accessors = Json::array(), m_views = Json::array();
    std::vector<std::int32_t> m_sceneNodes;
    std::vector<BinPart> m_parts;
    std::size_t m_binLength = 0;
};

} // namespace

bool WriteGlb(const scene::Scene& scene, const ImageSource& images, const std::string& path,
              const GlbOptions& options, std::string& error, Diagnostics& diagnostics)
{
    try {
        return DocumentBuilder(scene, images, options, diagnostics).Write(path, error);
    } catch (const std::bad_alloc&) {
        error = "out of memory";
    } catch (const std::exception& e) {
        error = e.what();
    }
    return false;
}

} // namespace gltf
