// Reading and writing 3D files by their extension: the one entry for every place that
// reads or writes a file (command line, desktop host, tests).
//
// Reading. `.obj` goes to our own OBJ reader (obj.hpp). Every other extension the
// Open Asset Import Library knows (glTF 2.0 `.gltf`/`.glb`, FBX, PLY, STL, COLLADA
// `.dae`, 3DS and the rest) goes through it:
//   - node transforms are applied (a mirroring transform reverses the corner order, so
//     faces keep facing outwards); every format lands in our frame (+Z up, metres) where
//     Blender's importer puts it (assimpread.cpp, FileToOurs);
//   - corners whose positions are bit for bit equal share one vertex (0 and -0 are one
//     position); texture coordinates come from the first channel, one entry per distinct
//     value, and stay per corner;
//   - polygons stay polygons; points and lines are left out, counted in a warning;
//   - a node whose mesh cannot be read is skipped, named in a warning; faces that enclose
//     no area are left out, counted in a warning (faces.hpp);
//   - materials bring their names, base (or diffuse) colour and opacity.
// A file that cannot be read gives error "FILE: reason" (the OBJ reader's "FILE:LINE:
// problem") and no mesh. Only regular files are opened, and the files a file names only
// inside its folder (io/companions.hpp); the results list those read (companions).
//
// Writing. `.obj` (+ `.mtl`), `.gltf` (+ `.bin`), `.glb`, `.ply` (binary, polygons kept,
// texture coordinates per vertex, no materials), `.stl` (binary, triangles, no texture
// coordinates nor materials). A face with holes becomes hole-free faces covering the same
// area in every format (triangulate.hpp); glTF and STL get every face triangulated. The
// files of one output are written whole or not at all, as a set (outputset.hpp).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "io/obj.hpp"
#include "tsxhost.hpp"

namespace tsxhost {

// Whether the extension of path is one that ReadFile / WriteFile take (case-insensitive).
bool CanRead(const std::string& path);
bool CanWrite(const std::string& path);

// Reads the file as one object named after the file: every mesh of every node, placed
// by its node, in one mesh.
ImportResult ReadFile(const std::string& path);

// Reads the file as parts (PartsResult of results.hpp): one per node with a mesh, named
// after the node (the file's name, with a number after the first, when the node has
// none); an OBJ file gives one part per `o` object (ReadObjParts).
PartsResult ReadParts(const std::string& path);

// The same over bytes in memory, for the formats the library reads; extension ("glb",
// "ply", ...) chooses the reader as a file's would. Files a format refers to (a .gltf's
// buffers) are refused: bytes in memory have no folder. Used by the fuzz targets.
PartsResult ReadPartsFromMemory(const void* data, std::size_t size, const std::string& extension);

// Reads the file as one object into the scene, named after the file; returns its handle,
// or 0 with error set. The desktop host's Import and dropped files come here.
tsxSOBJ ImportFile(const std::string& path, std::string* error,
                   std::vector<std::string>* warnings = nullptr);

// Reads the files into the scene, one object each, in order; OBJ files are read at once
// on their own threads (ImportObjFiles), the others one after the other. Each result
// holds the handle, or 0 with its error.
std::vector<ObjImport> ImportFiles(const std::vector<std::string>& paths);
// The same for parts (ReadParts): each file's parts enter the scene in order; OBJ files
// at once as ImportObjPartFiles reads them, the others two at a time. One entry per
// path: the parts' handles, or none with error set. With keepRanges and OBJ files only,
// a file whose parts PartRanges can hold stays in ranges (ImportObjPartFiles).
std::vector<PartsImport> ImportPartFiles(const std::vector<std::string>& paths,
                                         bool keepRanges = false);
// The files that writing to path creates: path itself and its companion (`.mtl` beside
// an `.obj`, `.bin` beside a `.gltf`, named as CompanionPath in outputset.hpp says).
// Used to refuse an output that would overwrite an input or a file an input read.
std::vector<std::string> FilesWritten(const std::string& path);

// Writes the objects to path in the format of its extension (world space unless
// options.local): OBJ one `o` group each (ExportObjs), glTF one node each, PLY and STL
// one mesh of them all (a warning says so, and what else the format cannot hold).
ExportResult WriteFile(const std::vector<tsxSOBJ>& objects, const std::string& path,
                       const ExportOptions& options = {});

// File dialog filters, "Name (*.a *.b);;..." with every format first: what can be read,
// and what can be written.
std::string ReadFilter();
std::string WriteFilter();

}  // namespace tsxhost
