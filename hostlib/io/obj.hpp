// OBJ + MTL import and export for the host. One file is one polyhedron.
//
// Import keeps polygons with their corner order; `vt` lines are the texture coordinates
// in file order and each corner keeps its own vertex and texture coordinate index (-1
// when the corner has none); `usemtl` names form the material list in order of first
// use, each with the MTL's values where the file has them (mtl.hpp); a corner that names
// a `vn` normal keeps it (MeshData::attributes).
// A part (an `o` object, or the faces before the first) with a face of fewer than 3
// corners or an index out of range is skipped with a warning naming it; faces without
// area are left out with a warning (faces.hpp). A bad file, or one whose only parts are
// broken, yields one error naming the file, the line and the problem, and nothing enters
// the scene. UTF-16 text with its byte-order mark is read as the same text.
//
// Export writes the vertices (world space unless local), the `vt` lines, the faces and
// a `usemtl` per run of faces, with an MTL beside the OBJ; a face with holes goes out as
// the triangles of its constrained triangulation (OBJ has no holes), covering the same
// area. The OBJ and its MTL are one output set (io/outputset.hpp): both in place, or
// neither.
#pragma once

#include <string>
#include <vector>

#include "io/results.hpp"
#include "tsxhost.hpp"

namespace tsxhost {

// Reads the file into mesh data (nothing enters the scene).
ImportResult ReadObjFile(const std::string& path);

// Reads the file as parts: one per `o` object that has faces, named after it; faces
// before the first `o` (all faces of a file without `o`) form a part named after the
// file. Each part keeps only the vertices, texture coordinates and materials its faces
// use, in the file's order; a file of one part keeps everything it has.
PartsResult ReadObjParts(const std::string& path);

// Reads the file and adds it to the scene as one polyhedron named after the file.
// Returns the handle, or 0 with error set.
tsxSOBJ ImportObj(const std::string& path, std::string* error,
                  std::vector<std::string>* warnings = nullptr);

// Reads the files at once, one thread each, and adds each one that reads to the scene
// as ImportObj does, in the order given; the scene is touched on the calling thread
// only. One entry per path: the handle, or 0 with error set.
std::vector<ObjImport> ImportObjFiles(const std::vector<std::string>& paths);

// The same for parts (ReadObjParts): each file's parts enter the scene in order. One
// entry per path: the parts' handles, or none with error set. With keepRanges, a file
// whose parts PartRanges can hold (results.hpp) stays in ranges instead, nothing of it in
// the scene.
std::vector<PartsImport> ImportObjPartFiles(const std::vector<std::string>& paths,
                                            bool keepRanges = false);

ExportResult ExportObj(tsxSOBJ obj, const std::string& path, const ExportOptions& options = {});
// The objects in one file, one `o` group each in order, sharing one MTL (materials of
// equal values and name are one entry). ExportObj is this for one object.
ExportResult ExportObjs(const std::vector<tsxSOBJ>& objs, const std::string& path,
                        const ExportOptions& options = {});

}  // namespace tsxhost
