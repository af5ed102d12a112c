// BuildMaterials: one Phong material per material name of the subsets, its colours from the
// subset's MtrCol record and its file textures, which point at the files the texture parsers
// wrote (never embedded).
#include "fbx/gmd2fbx.h"

#include "app/paths.h"

std::string MaterialNameOf(const Subset& subset)
{
    std::string name = FormatString("mat%u", subset.m_materialIndex);
    for (const TexRef& ref : subset.m_texRefArr)
        name += FormatString("-%d", ref.m_texId);
    return name;
}

void Gmd2Fbx::BuildMaterials(const GmdModel& model)
{
    // With relative paths the folder is "dds/<stem>/", meant to be found beside the FBX. Without,
    // it is the folder the textures were written to, named from the root so that the FBX finds
    // them whatever the working directory was.
    std::string textureFolder =
        m_relativeTexturePath ? TextureDirOf(FileNameOf(m_tmcPath)) : AbsolutePathOf(TextureDirOf(m_tmcPath));
    for (const ObjGeo& object : model.m_mdlGeoArr)
        for (const Subset& subset : object.m_subsetArr)
            BuildMaterial(model, subset, textureFolder);
}

static FbxDouble3 Rgb(const std::array<float, 4>& color) { return FbxDouble3(color[0], color[1], color[2]); }

// The material channel a texture reference drives; null for none.
static FbxProperty* ChannelOf(FbxSurfacePhong& material, const TexRef& ref)
{
    switch (ref.m_texType) {
    case 0:
        // A diffuse reference with a non-zero first word is some other kind of map the
        // games blend in; it drives nothing here.
        return ref.m_texWord0 == 0 ? &material.Diffuse : nullptr;
    case 1:
        return &material.NormalMap;
    case 2:
        return &material.Specular;
    case 3:
        return &material.Ambient;
    default:
        return nullptr;
    }
}

void Gmd2Fbx::BuildMaterial(const GmdModel& model, const Subset& subset, const std::string& textureFolder)
{
    std::string name = MaterialNameOf(subset);
    if (m_materialMap.count(name))
        return;

    FbxSurfacePhong* material = FbxSurfacePhong::Create(m_scene, name.c_str());
    if (subset.m_materialIndex < model.m_mtrColArr.size()) {
        const auto& colors = model.m_mtrColArr[subset.m_materialIndex].m_colors;
        material->Emissive.Set(Rgb(colors[3]));
        material->Ambient.Set(Rgb(colors[0]));
        material->Diffuse.Set(Rgb(colors[1]));
        material->TransparencyFactor.Set(colors[1][3]);
        material->Specular.Set(Rgb(colors[2]));
        material->Shininess.Set(colors[2][3]);
    } else {
        Print("Warning!! Material %s has no colour record (%u records); it keeps the default colours.\n", name.c_str(),
              static_cast<unsigned>(model.m_mtrColArr.size()));
    }
    material->ShadingModel.Set("Phong");

    for (const TexRef& ref : subset.m_texRefArr) {
        std::int32_t id = ref.m_texId;
        FbxFileTexture* texture = nullptr;
        auto found = m_textureMap.find(id);
        if (found != m_textureMap.end()) {
            texture = found->second;
        } else if (id < 0 || static_cast<std::uint64_t>(id) >= model.m_texArr.size()) {
            Print("Warning! texId is too big, texId = %d, textArrSize = %u\n", id,
                  static_cast<unsigned>(model.m_texArr.size()));
        } else {
            texture = FbxFileTexture::Create(m_scene, FormatString("tex-%02d", id).c_str());
            // FBX strings are UTF-8, like the FBX file's own name; on Windows the path of the
            // texture file is in the ANSI code page.
            texture->SetFileName(AnsiToUtf8(textureFolder + FileNameOf(model.m_texArr[id].m_name)).c_str());
            texture->SetTextureUse(FbxTexture::eStandard);
            texture->SetMappingType(FbxTexture::eUV);
            texture->SetMaterialUse(FbxFileTexture::eModelMaterial);
            texture->SetSwapUV(false);
            texture->SetTranslation(0.0, 0.0);
            texture->SetScale(1.0, 1.0);
            texture->SetRotation(0.0, 0.0, 0.0);
            m_textureMap[id] = texture;
        }
        if (FbxProperty* channel = ChannelOf(*material, ref))
            channel->ConnectSrcObject(texture);
    }
    m_materialMap[name] = material;
}
