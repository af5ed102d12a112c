// Turns a scene into the records of a binary FBX 7.4 document and writes it (fbxrecord.h encodes).
//
// What is written, for the objects reachable from the scene:
// - Models: every node reachable from the root (class "Mesh", "LimbNode"/"Limb"/"Root" for skeletons,
//   "Null" otherwise) with Lcl Translation/Rotation/Scaling and InheritType 1 (parent global times
//   child local, as EvaluateGlobalTransform computes). Nodes outside the root's tree are not written,
//   nor clusters whose link is such a node.
// - Geometry per mesh: Vertices, PolygonVertexIndex, and per element kind k-th element in Layer k:
//   normals (with NormalsW), tangents (with TangentsW), UV sets by name, material indices.
// - NodeAttribute per skeleton (TypeFlags "Skeleton").
// - Materials (all Phong materials of the scene) unless IO setting Material is false; textures and one
//   Video ("Clip") per texture unless Texture is false, each connected to the channel it drives.
// - Skins and their clusters (Indexes, Weights, Transform = inverse(TransformLink) * TransformMatrix,
//   TransformLink), and one "BindPose" pose with every bone and mesh node at its bind matrix: a bone
//   at its clusters' TransformLink (its global transform when no cluster links it), a mesh node at its
//   clusters' TransformMatrix (its global transform when unskinned).
// Ids are given in writing order, the creation time and FileId are fixed: the same scene always gives
// the same bytes, whatever the number of compression threads.
#pragma once

#include <string>

#include "fbx/fbxrecord.h"
#include "fbx/fbxscene.h"

struct FbxWriteOptions {
    bool m_materials = true;
    bool m_textures = true;
    FbxEncodeOptions m_encode;
};

// The writer's options from IO settings (null: the defaults).
FbxWriteOptions WriteOptionsOf(const FbxIOSettings* ios);

// Builds the document of `scene` as the file `path` will hold it (texture relative names are taken
// relative to the folder of `path`).
std::deque<FbxRecord> BuildFbxDocument(const FbxScene& scene, const std::string& path, const FbxWriteOptions& options);

// Builds and writes; false with a message in `error` when the file could not be written.
bool WriteFbxScene(const FbxScene& scene, const std::string& path, const FbxWriteOptions& options,
                   FbxEncodeStats* stats, std::string& error);
