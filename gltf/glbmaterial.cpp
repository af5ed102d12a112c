// Materials: a scene's Phong material as glTF's metallic-roughness one, the Phong values kept in
// its extras so that they come back unchanged.
#include <algorithm>
#include <cmath>

#include "gltf/glbparts.h"

namespace gltf {

MaterialTextures TexturesOf(const scene::Scene& scene, const scene::Material& material)
{
    MaterialTextures uses;
    for (const scene::TextureUse& use : material.m_textures) {
        if (use.m_texture < 0 || static_cast<std::size_t>(use.m_texture) >= scene.m_textures.size())
            continue;
        std::int32_t* slot = nullptr;
        switch (use.m_channel) {
        case scene::Channel::kDiffuse: slot = &uses.m_diffuse; break;
        case scene::Channel::kNormalMap: slot = &uses.m_normalMap; break;
        case scene::Channel::kSpecular: slot = &uses.m_specular; break;
        case scene::Channel::kAmbient: slot = &uses.m_ambient; break;
        case scene::Channel::kNone: break;
        }
        if (slot && *slot < 0)
            *slot = use.m_texture;
    }
    return uses;
}

namespace {

float Clamped(float v, float otherwise) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : otherwise; }

// glTF's roughness from the Blinn-Phong exponent s (the shininess): the Beckmann roughness whose
// highlight has the same width, roughness = sqrt(2 / (s + 2)), 1 for s <= 0 and towards 0 as s grows.
float RoughnessOf(float shininess)
{
    const double s = std::isfinite(shininess) ? std::max(0.0f, shininess) : 0.0;
    return std::clamp(static_cast<float>(std::sqrt(2.0 / (s + 2.0))), 0.0f, 1.0f);
}

Json Vec4Json(const glm::vec4& v) { return Json::array({v.x, v.y, v.z, v.w}); }

Json TextureInfo(std::int32_t index, int texCoord)
{
    Json info;
    info["index"] = index;
    info["texCoord"] = texCoord;
    return info;
}

} // namespace

Json MaterialJson(const scene::Material& material, const MaterialTextures& uses,
                  const std::vector<std::int32_t>& textures, int normalTexCoord)
{
    auto embedded = [&](std::int32_t texture) {
        return texture >= 0 && static_cast<std::size_t>(texture) < textures.size() ? textures[texture] : -1;
    };
    const std::int32_t diffuse = embedded(uses.m_diffuse), normalMap = embedded(uses.m_normalMap);
    Json m;
    m["name"] = material.m_name;
    // Without a colour record the glTF defaults stand: white, opaque, fully rough, no emission.
    const bool colours = material.m_hasColours;
    const glm::vec4& d = material.m_diffuse;
    // The record's fourth diffuse value is a transparency factor (the FBX's TransparencyFactor, which
    // FBX readers show as an opacity of 1 - factor): the glTF's alpha is that opacity.
    const float alpha = colours ? Clamped(1.0f - d.w, 1.0f) : 1.0f;
    Json pbr;
    if (colours)
        pbr["baseColorFactor"] = Json::array({Clamped(d.x, 1.0f), Clamped(d.y, 1.0f), Clamped(d.z, 1.0f), alpha});
    if (diffuse >= 0)
        pbr["baseColorTexture"] = TextureInfo(diffuse, 0);
    pbr["metallicFactor"] = 0.0;
    pbr["roughnessFactor"] = colours ? RoughnessOf(material.m_specular.w) : 1.0f;
    m["pbrMetallicRoughness"] = pbr;
    if (normalMap >= 0)
        m["normalTexture"] = TextureInfo(normalMap, normalTexCoord);
    if (colours) {
        const glm::vec4& e = material.m_emissive;
        m["emissiveFactor"] = Json::array({Clamped(e.x, 0.0f), Clamped(e.y, 0.0f), Clamped(e.z, 0.0f)});
    }
    if (alpha < 1.0f)
        m["alphaMode"] = "BLEND";
    // The colour record as read (colours 0 to 3: ambient, diffuse, specular, emissive; the diffuse
    // w is the transparency value, the specular w the shininess), and the glTF textures of the
    // channels metallic-roughness has no input for.
    Json extras;
    extras["hasColours"] = colours;
    extras["ambient"] = Vec4Json(material.m_ambient);
    extras["diffuse"] = Vec4Json(material.m_diffuse);
    extras["specular"] = Vec4Json(material.m_specular);
    extras["emissive"] = Vec4Json(material.m_emissive);
    extras["transparency"] = material.m_diffuse.w;
    extras["shininess"] = material.m_specular.w;
    extras["specularTexture"] = embedded(uses.m_specular);
    extras["ambientTexture"] = embedded(uses.m_ambient);
    m["extras"] = extras;
    return m;
}

} // namespace gltf
