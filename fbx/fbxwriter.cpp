/*
 * Turns a scene into the tree of records that makes up an FBX document and passes that tree to the
 * binary encoder. A builder first gathers nodes, materials, textures and bind matrices, then fills
 * the top-level records, using ids handed out on first use to tie object records to the
 * connections between them. The large mesh and skin arrays stay out of the tree: their records
 * hold callbacks that fetch the values when the encoder reads them, so the scene must outlive the
 * tree. Object counts gathered while the objects are written feed the definitions record, which
 * stands earlier in the document but is filled last.
 */
#include "fbx/fbxwriter.h"

#include "base/paths.h"
#include "base/platform.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <deque>
#include <map>
#include <set>

namespace {

// Object names inside binary files: name, 0x00, 0x01, class.
std::string ObjectName(const std::string& name, const char* cls)
{
    std::string s = name;
    // The two marker bytes are pushed singly because a C string would end at the zero byte. "Cube"
    // with class "Model" gives 4 + 2 + 5 = 11 bytes.
    s.push_back('\0');
    s.push_back('\x01');
    s += cls;
    return s;
}

const char* MappingName(FbxLayerElement::EMappingMode mode)
{
    switch (mode) {
    case FbxLayerElement::eByControlPoint:
        return "ByVertice"; // importers reject the spelling "ByControlPoint"
    case FbxLayerElement::eByPolygonVertex:
        return "ByPolygonVertex";
    case FbxLayerElement::eByPolygon:
        return "ByPolygon";
    case FbxLayerElement::eByEdge:
        return "ByEdge";
    case FbxLayerElement::eAllSame:
        return "AllSame";
    default:
        return "NoMappingInformation";
    }
}

const char* ReferenceName(FbxLayerElement::EReferenceMode mode)
{
    switch (mode) {
    case FbxLayerElement::eIndex:
        return "Index";
    case FbxLayerElement::eIndexToDirect:
        return "IndexToDirect";
    // Takes in eDirect and any mode without a case above.
    default:
        return "Direct";
    }
}

bool IsAbsolute(const std::string& p)
{
    // "/a", "\\server\a" and "C:/a" count as absolute on every platform; "a/b" and the empty
    // string do not.
    return (!p.empty() && (p[0] == '/' || p[0] == '\\')) || (p.size() > 1 && p[1] == ':');
}

std::string FolderOf(const std::string& path)
{
    std::size_t k = path.find_last_of("/\\");
    // The trailing separator is kept so that a name can be appended directly: "out/a.fbx" gives
    // "out/", while "a.fbx" gives an empty string.
    return k == std::string::npos ? std::string() : path.substr(0, k + 1);
}

// The parts of a path between separators, without "." parts.
std::vector<std::string> PartsOf(const std::string& path)
{
    std::vector<std::string> parts;
    std::string part;
    // The separator added at the end flushes the last part, which would otherwise be lost. Leading
    // and doubled separators yield empty parts, which are dropped, so "/a//./b" gives "a" and "b".
    for (char c : path + "/") {
        if (c != '/' && c != '\\') {
            part += c;
            continue;
        }
        if (!part.empty() && part != ".")
            parts.push_back(part);
        part.clear();
    }
    return parts;
}

// The texture's name relative to the FBX file's folder (importers such as Blender join it to that
// folder): a relative name stays as given (it is meant relative to the FBX, as "dds/<stem>/" is);
// an absolute one is walked to from the FBX's folder, taken from the working directory when the
// FBX path is relative; one on another drive stays absolute.
std::string RelativeName(const std::string& file, const std::string& fbxPath)
{
    if (!IsAbsolute(file))
        return file;
    // Both names are UTF-8 (the FBX path, and the texture's as given to the scene); the working
    // directory is in the system's code page.
    const std::string folder = FolderOf(fbxPath);
    // An FBX path without a folder gives an empty string here, which counts as relative, so the
    // working directory itself becomes the starting point.
    std::vector<std::string> from =
        PartsOf(IsAbsolute(folder) ? folder : AnsiToUtf8(platform::CurrentDirectory()) + "/" + folder);
    std::vector<std::string> to = PartsOf(file);
    // Sizes are compared first so that std::equal cannot run past the end of b. The casts are
    // needed because tolower is undefined for negative values, which UTF-8 bytes above 127 become
    // where char is signed.
    auto same = [](const std::string& a, const std::string& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
               });
    };
    // The texture's name alone decides between the comparison without case and the exact one.
    bool drive = file.size() > 1 && file[1] == ':';
    // With a drive letter the first part is the drive itself, such as "C:". No run of "../" leads
    // from one drive to another, so the absolute name is returned.
    if (drive && (from.empty() || to.empty() || !same(from[0], to[0])))
        return file;
    // The "+ 1" in the loop keeps the file name out of the match, so it is still there to be
    // appended. From "/w/out/a.fbx" to "/w/tex/b.dds" the folders share "w", so common is 1, one
    // "../" leaves "out", and the result is "../tex/b.dds".
    std::size_t common = 0;
    // Windows names compare without case; elsewhere they must match exactly.
    while (common < from.size() && common + 1 < to.size() && (drive ? same(from[common], to[common]) : from[common] == to[common]))
        ++common;
    std::string relative;
    for (std::size_t i = common; i < from.size(); ++i)
        relative += "../";
    for (std::size_t i = common; i < to.size(); ++i)
        relative += to[i] + (i + 1 < to.size() ? "/" : "");
    return relative;
}

// Copies the 16 values into storage shared with the callback, because callers pass local or
// temporary matrices that are gone by the time the record is read.
void ArrayMatrix(FbxRecord& r, const char* name, const FbxAMatrix& m)
{
    auto values = std::make_shared<std::vector<double>>(m.Data(), m.Data() + 16);
    r.Add(name).Array('d', 16, [values](std::size_t first, std::size_t n, void* dst) {
        std::memcpy(dst, values->data() + first, n * sizeof(double));
    });
}

// Components [0, comps) of each element of the array that `base` returns when the values are
// read (elements of `stride` doubles), flattened. `arrays` holds the array's owner for each read
// when its arrays are made on demand.
template <class Base>
void StridedArray(FbxRecord& r, const char* name, FbxArraysOnDemand& arrays, Base base, std::size_t count,
                  std::size_t stride, std::size_t first, std::size_t comps)
{
    // The expected size is given in bytes of output, so components that are skipped by the stride
    // do not count. It is announced while the record is built, ahead of the first read.
    arrays.Expect(count * comps * sizeof(double));
    // The callback keeps a reference to `arrays` and copies of the rest, so the owner of the
    // arrays must live until the record has been read.
    r.Add(name).Array('d', count * comps, [=, &arrays](std::size_t start, std::size_t n, void* dst) {
        // Must come before base() is called: the pointer that base() returns may exist only while
        // the arrays are held.
        FbxArraysHeld held(arrays, n * sizeof(double));
        double* out = static_cast<double*>(dst);
        // A read may start in the middle of an element. With comps 3, stride 4 and first 0, start
        // 7 gives e = 2 and c = 1, so copying begins at base[9], the y of the third element.
        std::size_t e = start / comps, c = start % comps;
        const double* p = base() + e * stride + first;
        for (std::size_t k = 0; k < n; ++k) {
            out[k] = p[c];
            // After the last wanted component, p moves by the full stride, which steps over the
            // components that are left out.
            if (++c == comps) {
                c = 0;
                p += stride;
            }
        }
    });
}

// An array of `count` elements of type 'i' or 'd' copied from what `base` returns when read.
template <class T, class Base>
void HeldArray(FbxRecord& r, const char* name, char type, FbxArraysOnDemand& arrays, Base base, std::size_t count)
{
    // T must fit the type letter, a 32-bit integer for 'i' and a double for 'd'; nothing here
    // checks it. The source must be packed without gaps, since it is copied as one block.
    arrays.Expect(count * sizeof(T));
    r.Add(name).Array(type, count, [base, &arrays](std::size_t first, std::size_t n, void* dst) {
        FbxArraysHeld held(arrays, n * sizeof(T));
        std::memcpy(dst, base() + first, n * sizeof(T));
    });
}

// Gives objects their file ids, keyed by address. An object must be looked up by the same address
// it was entered with: an attribute is tested through its base pointer but entered as a mesh or
// skeleton, so both pointers must convert to one address.
struct Ids {
    std::map<const void*, std::int64_t> m_ids;
    // Zero is not handed out, as it stands for the scene's root in the connections and in the
    // document record.
    std::int64_t m_next = 1000000;
    std::int64_t Of(const void* object)
    {
        // Inserts only when the address is new: the first object gets 1000000, the next 1000001,
        // and asking for the first again returns 1000000. Ids follow the order of the calls and
        // not the addresses, so they repeat from run to run.
        auto [it, inserted] = m_ids.emplace(object, m_next);
        if (inserted)
            ++m_next;
        return it->second;
    }
    // Asks without handing out an id, which lets callers test whether an object has been entered
    // so far.
    bool Has(const void* object) const { return m_ids.count(object) != 0; }
};

// Meant for one Build per instance, since the lists, counts and ids pile up in the members. The
// records it returns refer to the scene's arrays but not to the builder, so the builder may be
// destroyed before they are read.
class DocumentBuilder {
public:
    DocumentBuilder(const FbxScene& scene, const std::string& path, const FbxWriteOptions& options)
        : m_scene(scene), m_path(path), m_options(options)
    {
    }

    // The deque matters: references to records already added stay valid as more are appended at
    // the end, and the three references below are used after later emplace_back calls. A vector
    // could move the records.
    std::deque<FbxRecord> Build()
    {
        // Has to run first, as the steps below work from the lists it fills.
        Collect();
        std::deque<FbxRecord> top;
        HeaderExtension(top.emplace_back("FBXHeaderExtension"));
        top.emplace_back("FileId").R(std::string("\x28\xb3\x2a\xeb\xb6\x24\xcc\xc2\xbf\xc8\xb0\x2a\xa9\x2b\xfc\xf1", 16));
        top.emplace_back("CreationTime").S("1970-01-01 10:00:00:000");
        top.emplace_back("Creator").S(kCreator);
        GlobalSettings(top.emplace_back("GlobalSettings"));
        Documents(top.emplace_back("Documents"));
        top.emplace_back("References");
        FbxRecord& definitions = top.emplace_back("Definitions");
        FbxRecord& objects = top.emplace_back("Objects");
        FbxRecord& connections = top.emplace_back("Connections");
        // Fills both records in one pass and counts the objects as it goes. Definitions needs
        // those counts, so it is called afterwards although its record stands first.
        Objects(objects, connections);
        Definitions(definitions);
        top.emplace_back("Takes").Add("Current").S("");
        return top;
    }

private:
    static constexpr const char* kCreator = "tmckit FBX writer 1.0";

    // Gathers what will be written before any record exists. When the options leave out materials
    // or textures, their lists stay empty, so those objects get no ids and the later id tests drop
    // their connections too.
    void Collect()
    {
        // Nodes depth first from the root, children in order.
        std::vector<const FbxNode*> stack;
        const FbxNode* root = m_scene.GetRootNode();
        // Children are pushed last to first because the stack hands back the newest entry. A root
        // with children A and B, where A has a child C, gives A, C, B, so a parent comes before
        // its children. The root itself is not listed.
        for (int i = root->GetChildCount() - 1; i >= 0; --i)
            stack.push_back(root->GetChild(i));
        while (!stack.empty()) {
            const FbxNode* n = stack.back();
            stack.pop_back();
            m_nodes.push_back(n);
            m_nodeSet.insert(n);
            for (int i = n->GetChildCount() - 1; i >= 0; --i)
                stack.push_back(n->GetChild(i));
        }
        for (const FbxObject* o : m_scene.Objects()) {
            if (m_options.m_materials)
                if (auto* m = dynamic_cast<const FbxSurfaceMaterial*>(o))
                    m_materials.push_back(m);
            if (m_options.m_textures)
                if (auto* t = dynamic_cast<const FbxFileTexture*>(o))
                    m_textures.push_back(t);
        }
        // Bind matrices: a bone at its clusters' TransformLink, a mesh node at its clusters' TransformMatrix.
        for (const FbxNode* n : m_nodes) {
            const FbxMesh* mesh = n->GetMesh();
            if (!mesh)
                continue;
            for (int d = 0; d < mesh->GetDeformerCount(); ++d) {
                auto* skin = dynamic_cast<const FbxSkin*>(mesh->GetDeformer(d));
                if (!skin)
                    continue;
                for (int c = 0; c < skin->GetClusterCount(); ++c) {
                    const FbxCluster* cl = skin->GetCluster(c);
                    // The same test as in Deformers, so a cluster that is not written adds no bind
                    // matrix either.
                    if (!cl->GetLink() || !m_nodeSet.count(cl->GetLink()))
                        continue;
                    FbxAMatrix m;
                    // emplace keeps the first matrix found, so a bone used by several clusters
                    // takes the one from the earliest. The map stores a copy, which is why m can
                    // be filled again on the next line.
                    m_bindMatrix.emplace(cl->GetLink(), cl->GetTransformLinkMatrix(m));
                    m_bindMatrix.emplace(n, cl->GetTransformMatrix(m));
                }
            }
        }
    }

    void HeaderExtension(FbxRecord& h)
    {
        h.Add("FBXHeaderVersion").I(1003);
        // The same version setting goes to the encoder along with the other encode options.
        h.Add("FBXVersion").I(static_cast<std::int32_t>(m_options.m_encode.m_version));
        h.Add("EncryptionType").I(0);
        FbxRecord& t = h.Add("CreationTimeStamp");
        t.Add("Version").I(1000);
        t.Add("Year").I(1970);
        t.Add("Month").I(1);
        t.Add("Day").I(1);
        t.Add("Hour").I(10);
        t.Add("Minute").I(0);
        t.Add("Second").I(0);
        t.Add("Millisecond").I(0);
        h.Add("Creator").S(kCreator);
        FbxRecord& info = h.Add("SceneInfo").S(ObjectName("GlobalInfo", "SceneInfo")).S("UserData");
        info.Add("Type").S("UserData");
        info.Add("Version").I(100);
        FbxRecord& meta = info.Add("MetaData");
        meta.Add("Version").I(100);
        for (const char* k : {"Title", "Subject", "Author", "Keywords", "Revision", "Comment"})
            meta.Add(k).S("");
        FbxRecord& props = info.Add("Properties70");
        // No DocumentUrl or file name: the bytes depend on the scene only, not on where they go.
        props.P("Original", "Compound", "", "");
        props.P("Original|ApplicationVendor", "KString", "", "").S("tmckit");
        props.P("Original|ApplicationName", "KString", "", "").S("tmckit");
        props.P("Original|ApplicationVersion", "KString", "", "").S("1.0");
        props.P("Original|DateTime_GMT", "DateTime", "", "").S("01/01/1970 10:00:00.000");
    }

    // The values are constants and the scene is not consulted.
    void GlobalSettings(FbxRecord& g)
    {
        g.Add("Version").I(1000);
        FbxRecord& p = g.Add("Properties70");
        // A new scene of the reference SDK: Y up, right-handed, centimetres.
        p.P("UpAxis", "int", "Integer", "").I(1);
        p.P("UpAxisSign", "int", "Integer", "").I(1);
        // Axes count from X as 0, so up is 1 (Y), front is 2 (Z) and the remaining one is 0 (X).
        p.P("FrontAxis", "int", "Integer", "").I(2);
        p.P("FrontAxisSign", "int", "Integer", "").I(1);
        p.P("CoordAxis", "int", "Integer", "").I(0);
        p.P("CoordAxisSign", "int", "Integer", "").I(1);
        p.P("OriginalUpAxis", "int", "Integer", "").I(1);
        p.P("OriginalUpAxisSign", "int", "Integer", "").I(1);
        p.P("UnitScaleFactor", "double", "Number", "").D(1.0);
        p.P("OriginalUnitScaleFactor", "double", "Number", "").D(1.0);
        p.P("AmbientColor", "ColorRGB", "Color", "").D(0).D(0).D(0);
        p.P("DefaultCamera", "KString", "", "").S("Producer Perspective");
        p.P("TimeMode", "enum", "", "").I(11);
        p.P("TimeProtocol", "enum", "", "").I(2);
        p.P("SnapOnFrameMode", "enum", "", "").I(0);
        p.P("TimeSpanStart", "KTime", "Time", "").L(0);
        p.P("TimeSpanStop", "KTime", "Time", "").L(46186158000LL);
        p.P("CustomFrameRate", "double", "Number", "").D(-1.0);
        p.P("TimeMarker", "Compound", "", "");
        p.P("CurrentTimeMarker", "int", "Integer", "").I(-1);
    }

    void Documents(FbxRecord& d)
    {
        d.Add("Count").I(1);
        // This is the first id asked for, so the scene gets 1000000 and the models start at
        // 1000001.
        FbxRecord& doc = d.Add("Document").L(m_ids.Of(&m_scene)).S(m_scene.GetName()).S("Scene");
        FbxRecord& p = doc.Add("Properties70");
        p.P("SourceObject", "object", "", "");
        p.P("ActiveAnimStackName", "KString", "", "").S("");
        // Matches the parent id 0 that Connect writes for top-level nodes.
        doc.Add("RootNode").L(0);
    }

    // Links child to parent, in that order; a null parent becomes id 0. Of hands out an id to an
    // object it has not met, so callers must make sure that both ends have a record, or the link
    // would point at nothing. Objects has to set m_connections first.
    void Connect(const void* child, const void* parent)
    {
        m_connections->Add("C").S("OO").L(m_ids.Of(child)).L(parent ? m_ids.Of(parent) : 0);
    }

    // Writes the objects group by group along with their connections. The order counts, because
    // several steps test for an id to find out whether an object has been written.
    void Objects(FbxRecord& objects, FbxRecord& connections)
    {
        m_connections = &connections;
        // Models first (their connections to parents), then what hangs on them.
        for (const FbxNode* n : m_nodes)
            Model(objects, *n);
        for (const FbxNode* n : m_nodes) {
            const FbxNodeAttribute* a = n->GetNodeAttribute();
            // Attributes other than meshes and skeletons are not written, and their nodes go out
            // as "Null" models.
            if (!a || (!n->GetMesh() && !n->GetSkeleton()))
                continue;
            // An attribute shared by several nodes is written once and connected to each.
            if (!m_ids.Has(a)) {
                if (auto* mesh = n->GetMesh())
                    Geometry(objects, *mesh);
                else
                    Skeleton(objects, *n->GetSkeleton());
            }
            // Must follow the id test above: Connect would hand out an id itself, and the
            // attribute would then pass for written.
            Connect(a, n);
        }
        for (const FbxSurfaceMaterial* m : m_materials)
            Material(objects, *m);
        // A node can refer to a material that was not written, for example when the options leave
        // materials out; the id test skips it.
        for (const FbxNode* n : m_nodes)
            for (int i = 0; i < n->GetMaterialCount(); ++i)
                if (m_ids.Has(n->GetMaterial(i)))
                    Connect(n->GetMaterial(i), n);
        for (const FbxFileTexture* t : m_textures)
            Texture(objects, *t);
        // Texture links are of kind "OP" and carry a further value, the name of the material
        // channel that the texture feeds.
        for (const FbxSurfaceMaterial* m : m_materials)
            for (const FbxProperty* p : m->Channels())
                for (int i = 0; i < p->GetSrcObjectCount(); ++i)
                    if (m_ids.Has(p->GetSrcObject(i)))
                        connections.Add("C").S("OP").L(m_ids.Of(p->GetSrcObject(i))).L(m_ids.Of(m)).S(p->GetFileName());
        // A mesh shared by several nodes comes up once for each; Deformers itself skips skins that
        // are already written.
        for (const FbxNode* n : m_nodes)
            if (const FbxMesh* mesh = n->GetMesh())
                Deformers(objects, *mesh);
        BindPose(objects);
    }

    // Writes the node's record and its link to the parent. The nodes come parents first, so the
    // parent already has its record and id.
    void Model(FbxRecord& objects, const FbxNode& n)
    {
        // Stays "Null" for a node with neither mesh nor skeleton, such as a plain group.
        const char* cls = "Null";
        if (n.GetMesh())
            cls = "Mesh";
        else if (const FbxSkeleton* sk = n.GetSkeleton())
            cls = sk->GetSkeletonType() == FbxSkeleton::eRoot   ? "Root"
                  : sk->GetSkeletonType() == FbxSkeleton::eLimb ? "Limb"
                                                                 : "LimbNode";
        if (n.GetSkeleton())
            m_bones.push_back(&n);
        ++m_counts["Model"];
        FbxRecord& m = objects.Add("Model").L(m_ids.Of(&n)).S(ObjectName(n.GetName(), "Model")).S(cls);
        m.Add("Version").I(232);
        FbxRecord& p = m.Add("Properties70");
        p.P("InheritType", "enum", "", "").I(1);
        // A node holds at most one attribute here, so the index is 0 when there is one and -1 when
        // there is none.
        p.P("DefaultAttributeIndex", "int", "Integer", "").I(n.GetNodeAttribute() ? 0 : -1);
        // The property's file name is written twice, as its name and as its type.
        for (const FbxPropertyT<FbxDouble3>* t : {&n.LclTranslation, &n.LclRotation, &n.LclScaling}) {
            FbxDouble3 v = t->Get();
            p.P(t->GetFileName(), t->GetFileName(), "", "A").D(v.x).D(v.y).D(v.z);
        }
        m.Add("Shading").C(n.GetShadingMode() != FbxNode::eHardShading && n.GetShadingMode() != FbxNode::eWireFrame);
        m.Add("Culling").S("CullingOff");
        const FbxNode* parent = n.GetParent();
        // The root has no record, so its children connect to null, which becomes id 0. Passing the
        // root itself would give it an id that no record carries.
        Connect(&n, parent == m_scene.GetRootNode() ? nullptr : parent);
    }

    void Skeleton(FbxRecord& objects, const FbxSkeleton& sk)
    {
        ++m_counts["NodeAttribute"];
        // The same choice as in Model, so a bone's model and its attribute carry the same class
        // name.
        const char* cls = sk.GetSkeletonType() == FbxSkeleton::eRoot   ? "Root"
                          : sk.GetSkeletonType() == FbxSkeleton::eLimb ? "Limb"
                                                                        : "LimbNode";
        FbxRecord& a = objects.Add("NodeAttribute").L(m_ids.Of(&sk)).S(ObjectName(sk.GetName(), "NodeAttribute")).S(cls);
        a.Add("Properties70").P("Size", "double", "Number", "").D(sk.Size.Get());
        a.Add("TypeFlags").S("Skeleton");
    }

    template <class Element>
    FbxRecord& ElementHeader(FbxRecord& g, const char* kind, int index, int version, const Element& e)
    {
        FbxRecord& r = g.Add(kind).I(index);
        r.Add("Version").I(version);
        r.Add("Name").S(e.GetName());
        r.Add("MappingInformationType").S(MappingName(e.GetMappingMode()));
        r.Add("ReferenceInformationType").S(ReferenceName(e.GetReferenceMode()));
        return r;
    }

    void IndexArray(FbxRecord& r, const char* name, const FbxLayerElement& e)
    {
        // Direct elements have no index record at all; their values are taken in mapping order.
        if (e.GetReferenceMode() != FbxLayerElement::eDirect)
            r.Add(name).ArrayOf(e.GetIndexArray().Items());
    }

    // A mesh's arrays made on demand are not there while the document is built: their lengths
    // are the declared control point count.
    static std::size_t ElementCount(const FbxMesh& mesh, std::size_t items)
    {
        // For a deferred mesh this relies on one value per control point in each element. An
        // element with a value per polygon corner would need a different count.
        return mesh.ArraysOnDemand().Deferred() ? static_cast<std::size_t>(mesh.GetControlPointsCount()) : items;
    }

    void Vector4Element(FbxRecord& g, const char* kind, const char* values, const char* valuesW,
                        const char* index, int layer, const FbxMesh& mesh,
                        const FbxLayerElementTemplate<FbxVector4>& e)
    {
        // The scene keeps four doubles per value, while the file wants x, y, z in one array and w
        // in another. Two normals therefore become 6 values and 2 values, both read from the same
        // source.
        FbxRecord& r = ElementHeader(g, kind, layer, 102, e);
        const std::size_t count = ElementCount(mesh, e.GetDirectArray().Items().size());
        // Looks up the data pointer at each read and not now, because arrays made on demand may
        // not exist yet and may sit elsewhere the next time.
        auto base = [&e] { return &e.GetDirectArray().Items().data()->x; };
        StridedArray(r, values, mesh.ArraysOnDemand(), base, count, 4, 0, 3);
        StridedArray(r, valuesW, mesh.ArraysOnDemand(), base, count, 4, 3, 1);
        IndexArray(r, index, e);
    }

    void Geometry(FbxRecord& objects, const FbxMesh& mesh)
    {
        ++m_counts["Geometry"];
        FbxRecord& g = objects.Add("Geometry").L(m_ids.Of(&mesh)).S(ObjectName(mesh.GetName(), "Geometry")).S("Mesh");
        g.Add("GeometryVersion").I(124);
        FbxArraysOnDemand& arrays = mesh.ArraysOnDemand();
        // Control points have four components and the fourth is left out, so 8 points give 24
        // values.
        StridedArray(g, "Vertices", arrays, [&mesh] { return &mesh.GetControlPoints()->x; },
                     static_cast<std::size_t>(mesh.GetControlPointsCount()), 4, 0, 3);

        // The mesh keeps its polygons as the file stores them (last corner of each as -(index + 1)).
        HeldArray<std::int32_t>(g, "PolygonVertexIndex", 'i', arrays,
                                [&mesh] { return mesh.GetPolygonIndexArray().data(); },
                                static_cast<std::size_t>(mesh.GetPolygonVertexCount()));

        // Remembers which elements were written, so that the Layer records at the end can refer to
        // them by kind and index.
        std::vector<std::pair<std::string, int>> layers; // element kind, typed index
        for (int i = 0; i < mesh.GetElementNormalCount(); ++i) {
            Vector4Element(g, "LayerElementNormal", "Normals", "NormalsW", "NormalsIndex", i, mesh,
                           *mesh.GetElementNormal(i));
            layers.emplace_back("LayerElementNormal", i);
        }
        for (int i = 0; i < mesh.GetElementTangentCount(); ++i) {
            Vector4Element(g, "LayerElementTangent", "Tangents", "TangentsW", "TangentsIndex", i, mesh,
                           *mesh.GetElementTangent(i));
            layers.emplace_back("LayerElementTangent", i);
        }
        for (int i = 0; i < mesh.GetElementUVCount(); ++i) {
            const FbxGeometryElementUV& e = *mesh.GetElementUV(i);
            FbxRecord& r = ElementHeader(g, "LayerElementUV", i, 101, e);
            // A UV is two doubles side by side, so the array can be copied as one block of twice
            // the element count.
            HeldArray<double>(r, "UV", 'd', arrays, [&e] { return &e.GetDirectArray().Items().data()->x; },
                              ElementCount(mesh, e.GetDirectArray().Items().size()) * 2);
            IndexArray(r, "UVIndex", e);
            layers.emplace_back("LayerElementUV", i);
        }
        for (int i = 0; i < mesh.GetElementMaterialCount(); ++i) {
            const FbxGeometryElementMaterial& e = *mesh.GetElementMaterial(i);
            FbxRecord& r = g.Add("LayerElementMaterial").I(i);
            r.Add("Version").I(101);
            r.Add("Name").S(e.GetName());
            r.Add("MappingInformationType").S(MappingName(e.GetMappingMode()));
            r.Add("ReferenceInformationType").S("IndexToDirect");
            // Unlike the arrays above, this one is copied while the document is built, since it
            // may need an entry added.
            std::vector<std::int32_t> indices = e.GetIndexArray().Items();
            // One material for the whole mesh may come without indices. A single 0 is then
            // written, which picks the first material connected to the node.
            if (indices.empty() && e.GetMappingMode() == FbxLayerElement::eAllSame)
                indices.push_back(0);
            auto shared = std::make_shared<std::vector<std::int32_t>>(std::move(indices));
            r.Add("Materials").Array('i', shared->size(), [shared](std::size_t first, std::size_t n, void* dst) {
                std::memcpy(dst, shared->data() + first, n * sizeof(std::int32_t));
            });
            layers.emplace_back("LayerElementMaterial", i);
        }
        // Elements with the same index share a layer, and the highest index sets how many layers
        // there are. With one normal and two UV elements, layer 0 lists the normal and UV 0, and
        // layer 1 lists UV 1 alone.
        int layerCount = 0;
        for (auto& [kind, index] : layers)
            layerCount = std::max(layerCount, index + 1);
        for (int k = 0; k < layerCount; ++k) {
            FbxRecord& layer = g.Add("Layer").I(k);
            layer.Add("Version").I(100);
            for (auto& [kind, index] : layers) {
                if (index != k)
                    continue;
                FbxRecord& le = layer.Add("LayerElement");
                le.Add("Type").S(kind);
                le.Add("TypedIndex").I(index);
            }
        }
    }

    void Material(FbxRecord& objects, const FbxSurfaceMaterial& m)
    {
        ++m_counts["Material"];
        FbxRecord& r = objects.Add("Material").L(m_ids.Of(&m)).S(ObjectName(m.GetName(), "Material")).S("");
        r.Add("Version").I(102);
        // Readers compare the shading model in lower case ("phong", "lambert").
        std::string model = m.ShadingModel.Get();
        // The lambda takes an unsigned char because tolower is undefined for negative values.
        std::transform(model.begin(), model.end(), model.begin(), [](unsigned char c) { return std::tolower(c); });
        r.Add("ShadingModel").S(model);
        r.Add("MultiLayer").I(0);
        FbxRecord& p = r.Add("Properties70");
        // Only the channels that were set are written: a reader then takes its own default for the rest,
        // as it would take the SDK's defaults from a template (Blender, for one, turns the default
        // ReflectionFactor 1 into a metallic surface).
        const FbxPropertyT<FbxDouble>* shininess = nullptr;
        // Handles channels of three doubles and of one double; a channel of another type is passed
        // over.
        for (const FbxProperty* prop : m.Channels()) {
            if (auto* c = dynamic_cast<const FbxPropertyT<FbxDouble3>*>(prop)) {
                if (!c->IsSet())
                    continue;
                FbxDouble3 v = c->Get();
                // Normal and bump values are directions and not colours, so they are typed as
                // vectors and go without the "A" flag of the colours.
                bool vector = std::strcmp(prop->GetFileName(), "NormalMap") == 0 || std::strcmp(prop->GetFileName(), "Bump") == 0;
                p.P(prop->GetFileName(), vector ? "Vector3D" : "Color", vector ? "Vector" : "", vector ? "" : "A")
                    .D(v.x).D(v.y).D(v.z);
            } else if (auto* d = dynamic_cast<const FbxPropertyT<FbxDouble>*>(prop)) {
                if (!d->IsSet())
                    continue;
                bool plain = std::strcmp(prop->GetFileName(), "BumpFactor") == 0;
                p.P(prop->GetFileName(), plain ? "double" : "Number", plain ? "Number" : "", plain ? "" : "A").D(d->Get());
                // Reached only when the exponent was set, so an unset one leaves the pointer null
                // and adds no "Shininess" below.
                if (std::strcmp(prop->GetFileName(), "ShininessExponent") == 0)
                    shininess = d;
            }
        }
        // The SDK also writes the exponent as "Shininess", and that is the one Blender and three.js read.
        if (shininess)
            p.P("Shininess", "double", "Number", "").D(shininess->Get());
    }

    // One scene texture becomes two records: a Video that names the image file and a Texture that
    // holds its placement and use. Both carry the same file names.
    void Texture(FbxRecord& objects, const FbxFileTexture& t)
    {
        std::string file = t.GetFileName();
        std::string relative = RelativeName(file, m_path);
        ++m_counts["Video"];
        // The video has no object of its own in the scene, and the texture's address already
        // stands for the Texture record. The address of this slot supplies a second, distinct key.
        m_videos.push_back(&t);
        const void* video = &m_videos.back(); // a deque keeps it in place: the video's identity
        std::string videoName = t.GetName();
        FbxRecord& v = objects.Add("Video").L(m_ids.Of(video)).S(ObjectName(videoName, "Video")).S("Clip");
        v.Add("Type").S("Clip");
        v.Add("Properties70").P("Path", "KString", "XRefUrl", "").S(file);
        v.Add("UseMipMap").I(0);
        v.Add("Filename").S(file);
        v.Add("RelativeFilename").S(relative);

        ++m_counts["Texture"];
        FbxRecord& r = objects.Add("Texture").L(m_ids.Of(&t)).S(ObjectName(t.GetName(), "Texture")).S("");
        r.Add("Type").S("TextureVideoClip");
        r.Add("Version").I(202);
        r.Add("TextureName").S(ObjectName(t.GetName(), "Texture"));
        FbxRecord& p = r.Add("Properties70");
        p.P("UseMaterial", "bool", "", "").I(t.GetMaterialUse() == FbxFileTexture::eModelMaterial ? 1 : 0);
        // From here to the scaling, a property is written only when it differs from the value
        // tested for, so an ordinary texture adds none of them.
        if (t.GetTextureUse() != FbxTexture::eStandard)
            p.P("TextureTypeUse", "enum", "", "").I(static_cast<int>(t.GetTextureUse()));
        if (t.GetMappingType() != FbxTexture::eUV)
            p.P("CurrentMappingType", "enum", "", "").I(static_cast<int>(t.GetMappingType()));
        if (t.GetSwapUV())
            p.P("UVSwap", "bool", "", "").I(1);
        FbxDouble2 tr = t.GetTranslation(), sc = t.GetScale();
        FbxDouble3 ro = t.GetRotation();
        // Texture placement is two-dimensional, so the third component is filled in with 0 here
        // and with 1 for the scaling.
        if (tr != FbxDouble2(0, 0))
            p.P("Translation", "Vector", "", "A").D(tr.x).D(tr.y).D(0);
        if (ro != FbxDouble3(0, 0, 0))
            p.P("Rotation", "Vector", "", "A").D(ro.x).D(ro.y).D(ro.z);
        if (sc != FbxDouble2(1, 1))
            p.P("Scaling", "Vector", "", "A").D(sc.x).D(sc.y).D(1);
        // Has to equal the name given to the Video record above, as it refers to the video by
        // name.
        r.Add("Media").S(ObjectName(videoName, "Video"));
        r.Add("FileName").S(file);
        r.Add("RelativeFilename").S(relative);
        r.Add("ModelUVTranslation").D(tr.x).D(tr.y);
        r.Add("ModelUVScaling").D(sc.x).D(sc.y);
        r.Add("Texture_Alpha_Source").S("None");
        r.Add("Cropping").I(0).I(0).I(0).I(0);
        // Links the video to its texture. The link from the texture to a material is made in
        // Objects, once the textures have their ids.
        Connect(video, &t);
    }

    void Deformers(FbxRecord& objects, const FbxMesh& mesh)
    {
        for (int d = 0; d < mesh.GetDeformerCount(); ++d) {
            auto* skin = dynamic_cast<const FbxSkin*>(mesh.GetDeformer(d));
            // Passes over deformers that are not skins, and skins already written through another
            // node with the same mesh.
            if (!skin || m_ids.Has(skin))
                continue;
            ++m_counts["Deformer"];
            FbxRecord& s = objects.Add("Deformer").L(m_ids.Of(skin)).S(ObjectName(skin->GetName(), "Deformer")).S("Skin");
            s.Add("Version").I(101);
            s.Add("Link_DeformAcuracy").D(50.0);
            s.Add("SkinningType").S("Linear");
            Connect(skin, &mesh);
            for (int c = 0; c < skin->GetClusterCount(); ++c) {
                const FbxCluster* cl = skin->GetCluster(c);
                // Leaves out a cluster whose bone is missing or outside the written nodes; linking
                // it would give the bone an id without a record.
                if (!cl->GetLink() || !m_nodeSet.count(cl->GetLink()))
                    continue;
                // Skins and clusters are both "Deformer" records, so they share one count: a skin
                // with 3 written clusters adds 4.
                ++m_counts["Deformer"];
                FbxRecord& r = objects.Add("Deformer").L(m_ids.Of(cl)).S(ObjectName(cl->GetName(), "SubDeformer")).S("Cluster");
                r.Add("Version").I(100);
                r.Add("UserData").S("").S("");
                std::size_t n = static_cast<std::size_t>(cl->GetControlPointIndicesCount());
                // A cluster without control points keeps its record and matrices but gets no index
                // or weight arrays.
                if (n) {
                    // The skin owns the cluster arrays, so the skin and not the mesh has to be
                    // held while they are read.
                    FbxArraysOnDemand& arrays = skin->ArraysOnDemand();
                    HeldArray<std::int32_t>(r, "Indexes", 'i', arrays, [cl] { return cl->GetControlPointIndices(); }, n);
                    HeldArray<double>(r, "Weights", 'd', arrays, [cl] { return cl->GetControlPointWeights(); }, n);
                }
                FbxAMatrix transform, link;
                // For a mesh bound at the origin and a bone bound at x = 5, the Transform written
                // below moves by -5, which places the mesh relative to the bone. Multiplying
                // TransformLink by it gives the mesh's matrix back.
                cl->GetTransformMatrix(transform);
                cl->GetTransformLinkMatrix(link);
                // The file holds inverse(TransformLink) * Transform, as the reference SDK writes it.
                ArrayMatrix(r, "Transform", FbxAMatrix(glm::inverse(static_cast<const glm::dmat4&>(link)) *
                                                       static_cast<const glm::dmat4&>(transform)));
                ArrayMatrix(r, "TransformLink", link);
                Connect(cl, skin);
                // The bone is the child in this link and the cluster the parent, so a bone can
                // hang under several clusters besides its own parent node.
                Connect(cl->GetLink(), cl);
            }
        }
    }

    // Writes one pose that lists the bones and, when the scene is skinned, the mesh nodes. It runs
    // last in Objects and reads what Collect and Model have gathered.
    void BindPose(FbxRecord& objects)
    {
        std::vector<const FbxNode*> members;
        // At least one cluster with a written bone left its matrices in the map.
        bool skinned = !m_bindMatrix.empty();
        for (const FbxNode* n : m_nodes)
            if (n->GetSkeleton() || (n->GetMesh() && skinned))
                members.push_back(n);
        // A scene with neither bones nor skinning gets no pose.
        if (members.empty() || (!skinned && m_bones.empty()))
            return;
        ++m_counts["Pose"];
        // The pose has no object in the scene, so the address of this static serves as its key;
        // the value is not used.
        static const int kPoseKey = 0;
        FbxRecord& pose = objects.Add("Pose").L(m_ids.Of(&kPoseKey)).S(ObjectName("BindPose", "Pose")).S("BindPose");
        pose.Add("Type").S("BindPose");
        pose.Add("Version").I(100);
        // Taken from the same list as the loop below, so the number agrees with the PoseNode
        // records.
        pose.Add("NbPoseNodes").I(static_cast<std::int32_t>(members.size()));
        for (const FbxNode* n : members) {
            FbxRecord& pn = pose.Add("PoseNode");
            pn.Add("Node").L(m_ids.Of(n));
            auto it = m_bindMatrix.find(n);
            // A bone without a cluster, or a mesh without a skin, has no bind matrix and takes its
            // evaluated global transform. That may be a temporary, which is fine because
            // ArrayMatrix copies the values.
            ArrayMatrix(pn, "Matrix", it != m_bindMatrix.end() ? it->second : n->EvaluateGlobalTransform());
        }
    }

    void Definitions(FbxRecord& d)
    {
        d.Add("Version").I(100);
        // Starts at 1 for GlobalSettings, which m_counts does not hold. Two models and one
        // geometry give a total of 4.
        int total = 1;
        for (auto& [name, count] : m_counts)
            total += count;
        d.Add("Count").I(total);
        d.Add("ObjectType").S("GlobalSettings").Add("Count").I(1);
        // Sets the order of the entries. A new kind counted in m_counts must be added here as
        // well, or the total would exceed the sum of the entries.
        for (const char* name : {"NodeAttribute", "Geometry", "Model", "Pose", "Deformer", "Material", "Video", "Texture"}) {
            auto it = m_counts.find(name);
            if (it != m_counts.end() && it->second > 0)
                d.Add("ObjectType").S(name).Add("Count").I(it->second);
        }
    }

    const FbxScene& m_scene;
    // Used to work out the textures' relative names; the builder does not open the file.
    std::string m_path;
    // Held by reference like the scene, so both must outlive the builder.
    const FbxWriteOptions& m_options;
    Ids m_ids;
    std::vector<const FbxNode*> m_nodes;
    std::set<const FbxNode*> m_nodeSet;
    // Filled by Model, so it is complete only after the first loop in Objects.
    std::vector<const FbxNode*> m_bones;
    std::vector<const FbxSurfaceMaterial*> m_materials;
    std::vector<const FbxFileTexture*> m_textures;
    std::deque<const FbxFileTexture*> m_videos;
    std::map<const FbxNode*, FbxAMatrix> m_bindMatrix;
    std::map<std::string, int> m_counts;
    // Null until Objects sets it, so Connect must not be called earlier.
    FbxRecord* m_connections = nullptr;
};

} // namespace

FbxWriteOptions WriteOptionsOf(const FbxIOSettings* ios)
{
    FbxWriteOptions o;
    // Without settings the defaults of FbxWriteOptions stand. With them, just these two switches
    // are taken over, and the encode options keep their defaults.
    if (ios) {
        o.m_materials = ios->GetBoolProp(EXP_FBX_MATERIAL, true);
        o.m_textures = ios->GetBoolProp(EXP_FBX_TEXTURE, true);
    }
    return o;
}

std::deque<FbxRecord> BuildFbxDocument(const FbxScene& scene, const std::string& path, const FbxWriteOptions& options)
{
    // The builder is gone when this returns, but the records still read from the scene, which must
    // stay alive and unchanged until they are encoded.
    return DocumentBuilder(scene, path, options).Build();
}

bool WriteFbxScene(const FbxScene& scene, const std::string& path, const FbxWriteOptions& options,
                   FbxEncodeStats* stats, std::string& error)
{
    // The tree is complete before the encoder is called, and it lives until the encoder returns,
    // so the callbacks can run during the write. The result and the error text are the encoder's.
    std::deque<FbxRecord> document = BuildFbxDocument(scene, path, options);
    return WriteFbxBinary(document, path, options.m_encode, stats, error);
}
