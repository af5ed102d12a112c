// BuildMaterials: one Phong material per material name of the subsets, its colours from the
// subset's MtrCol record and its file textures, which name the files the texture step writes.
#include <map>

#include "base/paths.h"
#include "scene/phases.h"

namespace scene {

std::string MaterialNameOf(const Subset& subset)
{
    std::string name = FormatString("mat%u", subset.m_materialIndex);
    for (const TexRef& ref : subset.m_texRefArr)
        name += FormatString("-%d", ref.m_texId);
    return name;
}

namespace {

glm::vec4 Colour(const std::array<float, 4>& c) { return glm::vec4(c[0], c[1], c[2], c[3]); }

// The material input a texture reference drives.
Channel ChannelOf(const TexRef& ref)
{
    switch (ref.m_texType) {
    case 0:
        // A diffuse reference with a non-zero first word is some other kind of map the
        // games blend in; it drives nothing here.
        return ref.m_texWord0 == 0 ? Channel::kDiffuse : Channel::kNone;
    case 1: return Channel::kNormalMap;
    case 2: return Channel::kSpecular;
    case 3: return Channel::kAmbient;
    default: return Channel::kNone;
    }
}

struct MaterialBuilder {
    const TmcModel& m_model;
    const std::string& m_textureFolder;
    Scene& m_scene;
    Diagnostics& m_diagnostics;
    std::map<std::string, std::int32_t> m_materials;
    std::map<std::int32_t, std::int32_t> m_textures;

    std::int32_t TextureOf(std::int32_t id)
    {
        auto found = m_textures.find(id);
        if (found != m_textures.end())
            return found->second;
        if (id < 0 || static_cast<std::uint64_t>(id) >= m_model.m_texArr.size()) {
            m_diagnostics.Warning(DiagCode::kTextureId, m_model.m_tmcPath,
                                  "Warning! texId is too big, texId = %d, textArrSize = %u", id,
                                  static_cast<unsigned>(m_model.m_texArr.size()));
            return -1;
        }
        Texture texture;
        texture.m_id = id;
        texture.m_name = FormatString("tex-%02d", id);
        const std::string file = FileNameOf(m_model.m_texArr[static_cast<std::size_t>(id)].m_name);
        // Files refer to texture paths in UTF-8; on Windows the path of the texture file is in the
        // ANSI code page.
        texture.m_fileName = AnsiToUtf8(m_textureFolder + file);
        const auto index = static_cast<std::int32_t>(m_scene.m_textures.size());
        m_scene.m_textures.push_back(std::move(texture));
        m_textures[id] = index;
        return index;
    }

    void Add(const Subset& subset)
    {
        std::string name = MaterialNameOf(subset);
        if (m_materials.count(name))
            return;
        Material material;
        material.m_name = name;
        if (subset.m_materialIndex < m_model.m_mtrColArr.size()) {
            const auto& colors = m_model.m_mtrColArr[subset.m_materialIndex].m_colors;
            material.m_hasColours = true;
            material.m_ambient = Colour(colors[0]);
            material.m_diffuse = Colour(colors[1]);
            material.m_specular = Colour(colors[2]);
            material.m_emissive = Colour(colors[3]);
        } else {
            m_diagnostics.Warning(DiagCode::kMaterialColour, name,
                                  "Warning!! Material %s has no colour record (%u records); it keeps the default colours.",
                                  name.c_str(), static_cast<unsigned>(m_model.m_mtrColArr.size()));
        }
        for (const TexRef& ref : subset.m_texRefArr)
            material.m_textures.push_back(TextureUse {TextureOf(ref.m_texId), ChannelOf(ref)});
        m_materials[name] = static_cast<std::int32_t>(m_scene.m_materials.size());
        m_scene.m_materials.push_back(std::move(material));
    }
};

} // namespace

void BuildMaterials(const TmcModel& model, const std::string& textureFolder, Scene& out, Diagnostics& diagnostics)
{
    MaterialBuilder builder {model, textureFolder, out, diagnostics, {}, {}};
    for (const ObjGeo& object : model.m_mdlGeoArr)
        for (const Subset& subset : object.m_subsetArr)
            builder.Add(subset);
}

} // namespace scene
