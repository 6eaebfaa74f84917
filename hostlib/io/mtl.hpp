// The material libraries (MTL) of an OBJ file: read into the file's material list, and
// written beside an OBJ output with the images its materials use.
#pragma once

#include <string>
#include <vector>

#include "io/outputset.hpp"
#include "io/results.hpp"
#include "tsxhost.hpp"

namespace tsxhost {

// Gives the materials of the list the values of the libraries the OBJ at objPath names
// (`mtllib`, in order; the first library that defines a name wins): Kd, Ka, Ks, Ke, Ns,
// d, Pr, Pm, and the images of map_Kd (the base colour as it is where no Kd is given),
// map_Ke, norm (bump), and map_Pr with map_Pm where they name one image with roughness in
// green and metallic in blue (-imfchan g and b), as textures. Only
// libraries and images inside the OBJ's folder are read (io/companions.hpp); those read
// are added to companions. A library that cannot be read or is malformed, an image
// outside the folder and a material no library defines are warnings: the materials keep
// their names with default values.
void ApplyMaterialLibraries(const std::string& objPath, const std::vector<std::string>& libraries,
                            std::vector<Material>* materials, std::vector<std::string>* companions,
                            std::vector<std::string>* warnings);

// Names that read back as the same list: one line each, not empty, unique in the file
// (a repeated name gets "_2", "_3", ...).
std::vector<std::string> MaterialFileNames(const std::vector<Material>& materials);

// Adds the library of the materials, named names[i], to the output as mtlPath, and each
// distinct image of their textures as `STEM_N.EXT` beside the OBJ at objPath (never a
// path outside its folder), named by map_Kd, map_Ke, norm, and by map_Pr -imfchan g with
// map_Pm -imfchan b (the metallic-roughness image); an image that cannot be read and an
// occlusion map, which OBJ has no key for, are warnings in result. False with result's error set
// when a file cannot join the output (the output set refuses it: a file to keep, a folder not
// writable).
bool WriteMaterialLibrary(const std::vector<Material>& materials,
                          const std::vector<std::string>& names, const std::string& objPath,
                          const std::string& mtlPath, OutputSet& output, ExportResult* result);

}  // namespace tsxhost
