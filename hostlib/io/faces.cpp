// Faces without area, one rule for every reader.
#include "io/faces.hpp"

#include <algorithm>
#include <vector>

#include "ring_area.hpp"

namespace tsxhost {

// Gives the ring test one position per corner, looked up through its vindex, without copying the
// positions.
bool EnclosesArea(const Vec3f* vertices, const tsxCORNER* corners, std::size_t count) {
  return meldra_ring::EnclosesArea(static_cast<int64_t>(count),
                                   [&](int64_t k) { return vertices[corners[k].vindex]; });
}

bool EnclosesArea(const Vec3f* vertices, const int32_t* vertexIndices, std::size_t count) {
  return meldra_ring::EnclosesArea(static_cast<int64_t>(count),
                                   [&](int64_t k) { return vertices[vertexIndices[k]]; });
}

std::size_t DropFacesWithoutArea(MeshData* mesh) {
  const std::size_t before = mesh->faces.size();
  // A face counts as flat by its outer ring alone; its holes never enter the test.
  auto flat = [&](const FaceData& f) {
    return !EnclosesArea(mesh->vertices.data(), f.corners.data(), f.corners.size());
  };
  if (!mesh->attributes.empty()) {
    // The corners' attributes (listed per corner in face order) go with their faces.
    CornerAttributes& a = mesh->attributes;
    // from walks every corner of every ring, holes included, in face order; to counts only kept
    // corners, so kept attributes slide down over those of dropped faces. With faces of 3, 4 and 3
    // corners and the middle one flat, the last face's attributes move from 7 to 9 down to 3 to 5.
    std::size_t from = 0, to = 0;
    auto keep = [&](std::size_t n, bool kept) {
      for (std::size_t k = 0; kept && k < n; ++k, ++to) {
        if (!a.normals.empty()) a.normals[to] = a.normals[from + k];
        if (!a.colors.empty()) a.colors[to] = a.colors[from + k];
        for (auto& ch : a.uvChannels) ch[to] = ch[from + k];
      }
      from += n;
    };
    for (const FaceData& f : mesh->faces) {
      const bool kept = !flat(f);
      keep(f.corners.size(), kept);
      // Holes share their face's verdict, so their attributes go or stay with it.
      for (const auto& h : f.holes) keep(h.size(), kept);
    }
    if (!a.normals.empty()) a.normals.resize(to);
    if (!a.colors.empty()) a.colors.resize(to);
    for (auto& ch : a.uvChannels) ch.resize(to);
  }
  mesh->faces.erase(std::remove_if(mesh->faces.begin(), mesh->faces.end(), flat),
                    mesh->faces.end());
  return before - mesh->faces.size();
}

std::size_t DropFaces(FlatMesh* mesh, const std::function<bool(std::size_t)>& drop) {
  const std::size_t n = mesh->faceMaterial.size();
  std::size_t kept = 0, corner = 0;
  // New number of each `o` statement's first face: the faces kept before it.
  std::vector<std::size_t> keptBefore(n + 1, 0);
  for (std::size_t i = 0; i < n; ++i) {
    // Taken before the drop test, so a dropped face maps to the number of the next kept face.
    keptBefore[i] = kept;
    const std::size_t from = mesh->faceStart[i], to = mesh->faceStart[i + 1];
    if (drop(i)) continue;
    auto keep = [&](auto& corners) {
      // Copies only once an earlier face has gone, and skips an array that is empty for this mesh;
      // the destination is never past the source, so no corner is overwritten before it is read.
      if (corner != from && !corners.empty())
        std::copy(corners.data() + from, corners.data() + to, corners.data() + corner);
    };
    keep(mesh->corners);
    keep(mesh->cornerVertex);
    keep(mesh->cornerUv);
    corner += to - from;
    mesh->faceMaterial[kept] = mesh->faceMaterial[i];
    // kept + 1 never exceeds i + 1, and when they meet no face has gone yet, so the start it
    // overwrites already holds the same value.
    mesh->faceStart[kept + 1] = corner;
    ++kept;
  }
  keptBefore[n] = kept;
  mesh->faceMaterial.resize(kept);
  mesh->faceStart.resize(kept + 1);
  mesh->corners.truncate(corner);
  mesh->cornerVertex.truncate(corner);
  mesh->cornerUv.truncate(corner);
  // A firstFace past the last face is clamped to n and takes the total kept. With faces 0 to 4 and
  // faces 1 and 2 dropped, a firstFace of 3 becomes 1.
  for (ObjObject& o : mesh->objects) o.firstFace = keptBefore[std::min(o.firstFace, n)];
  return n - kept;
}

std::size_t DropFacesWithoutArea(FlatMesh* mesh) {
  const Vec3f* v = mesh->vertices.data();
  // Tested up front: DropFaces moves corners as it goes.
  std::vector<char> flat(mesh->faceMaterial.size());
  std::size_t count = 0;
  for (std::size_t i = 0; i < flat.size(); ++i) {
    const std::size_t from = mesh->faceStart[i];
    const std::size_t n = mesh->faceStart[i + 1] - from;
    flat[i] = mesh->indexCorners ? !EnclosesArea(v, mesh->cornerVertex.data() + from, n)
                                 : !EnclosesArea(v, mesh->corners.data() + from, n);
    count += flat[i];
  }
  if (count == 0) return 0;
  return DropFaces(mesh, [&](std::size_t i) { return flat[i] != 0; });
}

std::string CountText(std::size_t n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before each digit that has a multiple of three digits to its right: 1234567
    // gives "1,234,567".
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string FacesWithoutAreaWarning(const std::string& where, std::size_t count) {
  return where + ": " + CountText(count) + (count == 1 ? " face" : " faces") +
         " without area left out";
}

}  // namespace tsxhost
