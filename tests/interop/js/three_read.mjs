// three.js's reading of FBX and GLB files, dumped as JSON in the shape tests/interop/blender_read.py
// dumps, so that tests/interop/compare_scene.py checks it:
//
//   node three_read.mjs IN.fbx|IN.glb OUT.json [IN2 OUT2.json ...]
//
// One run reads every file given. FBX files go through FBXLoader, GLB files through GLTFLoader, both
// parsing an ArrayBuffer in Node without a browser. Images are not decoded: an FBX texture is recorded
// by the file name the loader resolved, an embedded GLB image by its MIME type, byte count and (for a
// PNG) the width and height of its header.
//
// What differs from Blender's dump, and is stated in the dump itself:
//   reader               "three.js"
//   format               "fbx" or "glb"
//   uv_origin            "bottom-left" (FBX; textures are flipped on upload) or "top-left" (glTF: the
//                        loader keeps glTF's texture coordinates and does not flip its textures)
//   meshes[].vertices_per_corner
//                        true when the geometry is not indexed (FBXLoader gives every polygon corner
//                        a vertex of its own), so "vertices" are corners and "polygons" their triples
//   meshes[].uv_sets     named "uv", "uv1", ... in the file's set order (three.js keeps no set names)
//   armatures            one pseudo-armature "three.js" with an identity matrix_world; each bone's
//                        matrix_local is its world matrix as loaded (scale included) and "binds" the
//                        inverses of its bone inverses, one per skin that uses the bone
//   materials[].principled
//                        "Base Color" (r, g, b, opacity), "Emission", "Alpha", and "Roughness" and
//                        "Metallic" (glTF) or "Shininess" and "Specular" (FBX Phong), as stored in the
//                        file (colours converted back from three.js's linear working space)
//   materials[].images   three.js map slot ("map", "normalMap", ...) -> image file paths (FBX) or
//                        image indices into "images" (GLB)
import { readFile, writeFile } from 'node:fs/promises';
import { resolveObjectURL } from 'node:buffer';
import path from 'node:path';
import { format as formatMessage } from 'node:util';

import {
    Color, LinearSRGBColorSpace, Loader, LoadingManager, Matrix4, SRGBColorSpace, Texture,
} from 'three';
import { FBXLoader } from 'three/examples/jsm/loaders/FBXLoader.js';
import { GLTFLoader } from 'three/examples/jsm/loaders/GLTFLoader.js';

// GLTFLoader turns an embedded image into an object URL through `self.URL`.
globalThis.self ??= globalThis;

const kMapSlots = ['map', 'normalMap', 'specularMap', 'emissiveMap', 'alphaMap', 'aoMap', 'bumpMap',
    'roughnessMap', 'metalnessMap', 'displacementMap', 'lightMap', 'envMap'];

// Stands in for TextureLoader: gives a Texture that records what it was asked to load.
class RecordingTextureLoader extends Loader {
    constructor(manager, images) {
        super(manager);
        this.images = images;
    }

    load(url, onLoad, _onProgress, onError) {
        const texture = new Texture();
        const record = { name: url, filepath: (this.path || '') + url };
        texture.userData.image = this.images.length;
        this.images.push(record);
        if (!url.startsWith('blob:')) {
            onLoad?.(texture);
            return texture;
        }
        // An embedded image: its bytes, read back from the object URL, are measured, not decoded.
        const blob = resolveObjectURL(url);
        if (!blob) {
            onError?.(new Error('no blob behind ' + url));
            return texture;
        }
        blob.arrayBuffer().then((buffer) => {
            Object.assign(record, { filepath: '', mime_type: blob.type, bytes: buffer.byteLength }, pngSize(buffer));
            onLoad?.(texture);
        }, onError);
        return texture;
    }
}

function pngSize(buffer) {
    const b = new Uint8Array(buffer);
    const signature = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
    if (b.length < 24 || signature.some((v, i) => b[i] !== v))
        return {};
    const view = new DataView(buffer);
    return { size: [view.getUint32(16), view.getUint32(20)] };
}

function rows(m) {
    const e = m.elements; // column-major
    return [0, 1, 2, 3].map((r) => [0, 1, 2, 3].map((c) => e[c * 4 + r]));
}

function attributeValues(attribute, index) {
    const out = [];
    for (let k = 0; k < attribute.itemSize; ++k)
        out.push(attribute.getComponent(index, k));
    return out;
}

function dumpMesh(mesh) {
    const g = mesh.geometry;
    const position = g.getAttribute('position');
    const count = position ? position.count : 0;
    const vertices = [];
    for (let i = 0; i < count; ++i)
        vertices.push(attributeValues(position, i));
    const loops = [];
    if (g.index) {
        for (let i = 0; i < g.index.count; ++i)
            loops.push(g.index.getX(i));
    } else {
        for (let i = 0; i < count; ++i)
            loops.push(i);
    }
    const polygons = [];
    for (let i = 0; i + 2 < loops.length; i += 3)
        polygons.push(loops.slice(i, i + 3));
    const perLoop = (attribute) => (attribute ? loops.map((v) => attributeValues(attribute, v)) : []);
    const uvSets = {};
    for (const name of Object.keys(g.attributes).filter((n) => /^uv\d*$/.test(n)).sort(byUvIndex))
        uvSets[name] = perLoop(g.getAttribute(name));
    const weights = {};
    const skinIndex = g.getAttribute('skinIndex'), skinWeight = g.getAttribute('skinWeight');
    if (mesh.isSkinnedMesh && skinIndex && skinWeight) {
        const bones = mesh.skeleton.bones;
        for (const b of bones)
            if (b) weights[b.name] ??= [];
        for (let v = 0; v < skinIndex.count; ++v) {
            for (let k = 0; k < skinIndex.itemSize; ++k) {
                const w = skinWeight.getComponent(v, k);
                const bone = bones[skinIndex.getComponent(v, k)];
                if (w !== 0 && bone)
                    weights[bone.name].push([v, w]);
            }
        }
    }
    const materials = Array.isArray(mesh.material) ? mesh.material : [mesh.material];
    return {
        name: mesh.name,
        mesh: g.name || mesh.name,
        parent: mesh.parent && !mesh.parent.isScene && mesh.parent.name ? mesh.parent.name : null,
        matrix_world: rows(mesh.matrixWorld),
        vertices_per_corner: !g.index,
        vertices,
        polygons,
        loops,
        uv_sets: uvSets,
        loop_normals: perLoop(g.getAttribute('normal')),
        tangents: perLoop(g.getAttribute('tangent')),
        materials: materials.map((m) => (m ? m.name : null)),
        vertex_groups: weights,
        skinned: !!mesh.isSkinnedMesh,
    };
}

function byUvIndex(a, b) {
    return Number(a.slice(2) || 0) - Number(b.slice(2) || 0);
}

// FBXLoader makes one Bone per skin that uses a bone, the copies nested in the first with the same ID:
// each bone is dumped once, with the bind matrices of every skin that uses it.
function dumpBones(root, meshes) {
    const key = (b) => (b.ID !== undefined ? b.ID : b.uuid);
    const binds = new Map();
    for (const mesh of meshes) {
        if (!mesh.isSkinnedMesh)
            continue;
        mesh.skeleton.bones.forEach((b, i) => {
            if (!b)
                return;
            if (!binds.has(key(b)))
                binds.set(key(b), []);
            binds.get(key(b)).push(rows(new Matrix4().copy(mesh.skeleton.boneInverses[i]).invert()));
        });
    }
    const bones = [], seen = new Set();
    root.traverse((o) => {
        if (!o.isBone || seen.has(key(o)))
            return;
        seen.add(key(o));
        let parent = o.parent;
        while (parent && parent.isBone && key(parent) === key(o))
            parent = parent.parent;
        bones.push({
            name: o.name,
            parent: parent && parent.isBone ? parent.name : null,
            matrix_local: rows(o.matrixWorld),
            binds: binds.get(key(o)) || [],
            head: [o.matrixWorld.elements[12], o.matrixWorld.elements[13], o.matrixWorld.elements[14]],
        });
    });
    return bones.length ? [{ name: 'three.js', matrix_world: rows(new Matrix4()), bones }] : [];
}

// Colours as the file stores them: FBX colours are sRGB, glTF factors linear.
function dumpMaterial(m, fileSpace) {
    const colour = (c) => {
        const out = new Color();
        c.getRGB(out, fileSpace);
        return [out.r, out.g, out.b];
    };
    const p = {};
    if (m.color) p['Base Color'] = [...colour(m.color), m.opacity];
    if (m.emissive) p['Emission'] = colour(m.emissive);
    p['Alpha'] = m.opacity;
    if (m.roughness !== undefined) p['Roughness'] = m.roughness;
    if (m.metalness !== undefined) p['Metallic'] = m.metalness;
    if (m.shininess !== undefined) p['Shininess'] = m.shininess;
    if (m.specular) p['Specular'] = colour(m.specular);
    const images = {};
    for (const slot of kMapSlots) {
        const t = m[slot];
        if (t && t.userData.image !== undefined)
            images[slot] = [t.userData.image];
    }
    return { name: m.name, type: m.type, transparent: m.transparent, principled: p, images };
}

async function parse(file, manager, images) {
    const bytes = await readFile(file);
    const buffer = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
    if (file.toLowerCase().endsWith('.fbx')) {
        manager.addHandler(/./, new RecordingTextureLoader(manager, images));
        // Texture names resolve against the FBX's folder, as FBXLoader.load resolves them against the URL's.
        const root = new FBXLoader(manager).parse(buffer, path.dirname(path.resolve(file)) + '/');
        return { root, format: 'fbx', uvOrigin: 'bottom-left' };
    }
    const loader = new GLTFLoader(manager);
    const recorder = new RecordingTextureLoader(manager, images);
    // Every texture is loaded through the recorder instead of the browser's image decoding.
    loader.register((parser) => ({
        name: 'tmckit_recorded_images',
        loadTexture: (index) => parser.loadTextureImage(index, parser.json.textures[index].source, recorder),
    }));
    const gltf = await loader.parseAsync(buffer, path.dirname(file) + '/');
    return { root: gltf.scene, format: 'glb', uvOrigin: 'top-left' };
}

async function read(file) {
    const messages = [];
    const saved = { warn: console.warn, error: console.error, log: console.log };
    const capture = (level) => (...args) => messages.push((level ? level + ': ' : '') + formatMessage(...args));
    console.warn = capture('WARNING');
    console.error = capture('ERROR');
    console.log = capture('');
    const images = [];
    let result = ['FINISHED'], root = null, format = '', uvOrigin = '';
    try {
        ({ root, format, uvOrigin } = await parse(file, new LoadingManager(), images));
        root.updateMatrixWorld(true);
    } catch (e) {
        messages.push(`ERROR: import raised ${e && e.name}: ${e && e.message}`);
        result = ['EXCEPTION'];
    } finally {
        Object.assign(console, saved);
    }
    const meshes = [], materials = new Map();
    root?.traverse((o) => {
        if (o.isMesh)
            meshes.push(o);
    });
    // An embedded image is known by its texture's name once loaded, not by its object URL.
    root?.traverse((o) => {
        for (const m of o.isMesh ? [o.material].flat() : [])
            for (const slot of kMapSlots)
                if (m && m[slot] && m[slot].userData.image !== undefined && images[m[slot].userData.image].filepath === '')
                    images[m[slot].userData.image].name = m[slot].name;
    });
    const fileSpace = format === 'fbx' ? SRGBColorSpace : LinearSRGBColorSpace;
    for (const mesh of meshes)
        for (const m of Array.isArray(mesh.material) ? mesh.material : [mesh.material])
            if (m && !materials.has(m.name)) materials.set(m.name, dumpMaterial(m, fileSpace));
    const dumpedMaterials = [...materials.values()];
    // FBX textures are named by file: give the slots the file paths, as Blender's dump does.
    if (format === 'fbx')
        for (const m of dumpedMaterials)
            for (const slot of Object.keys(m.images))
                m.images[slot] = m.images[slot].map((i) => images[i].filepath);
    return {
        file,
        reader: 'three.js',
        format,
        uv_origin: uvOrigin,
        result,
        messages: messages.filter((l) => l.trim()),
        meshes: meshes.map(dumpMesh),
        armatures: root ? dumpBones(root, meshes) : [],
        materials: dumpedMaterials,
        images,
        empties: [],
    };
}

async function main(args) {
    if (!args.length || args.length % 2) {
        console.error('usage: node three_read.mjs IN.fbx|IN.glb OUT.json [IN2 OUT2.json ...]');
        return 2;
    }
    for (let i = 0; i < args.length; i += 2)
        await writeFile(args[i + 1], JSON.stringify(await read(args[i]), null, 1));
    return 0;
}

process.exitCode = await main(process.argv.slice(2));
