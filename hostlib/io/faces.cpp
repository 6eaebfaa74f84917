// Faces without area, one rule for every reader.
#include "io/faces.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tsxhost {

bool EnclosesArea(const Vec3f* vertices, const tsxCORNER* corners, std::size_t count) {
  if (count < 3) return false;
  auto at = [&](std::size_t k) { return vertices[corners[k].vindex]; };
  double largest = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const Vec3f p = at(k);
    largest = std::max({largest, std::fabs(double(p.x)), std::fabs(double(p.y)), std::fabs(double(p.z))});
  }
  // A float holds a coordinate to half a unit in its last place, 2^-24 of it; a point
  // rounded onto a line may stray a few such units off it.
  const double slack = std::max(largest * 0x1p-21, 1e-38);
  // The line: from the first corner to the corner farthest from it.
  const Vec3f o = at(0);
  double far2 = 0;
  double d[3] = {0, 0, 0};
  for (std::size_t k = 1; k < count; ++k) {
    const Vec3f p = at(k);
    const double v[3] = {double(p.x) - o.x, double(p.y) - o.y, double(p.z) - o.z};
    const double l2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    if (l2 > far2) {
      far2 = l2;
      d[0] = v[0];
      d[1] = v[1];
      d[2] = v[2];
    }
  }
  if (far2 <= slack * slack) return false;  // every corner at one place
  const double len = std::sqrt(far2);
  for (double& c : d) c /= len;
  for (std::size_t k = 1; k < count; ++k) {
    const Vec3f p = at(k);
    const double v[3] = {double(p.x) - o.x, double(p.y) - o.y, double(p.z) - o.z};
    const double c[3] = {v[1] * d[2] - v[2] * d[1], v[2] * d[0] - v[0] * d[2], v[0] * d[1] - v[1] * d[0]};
    if (c[0] * c[0] + c[1] * c[1] + c[2] * c[2] > slack * slack) return true;  // off the line
  }
  return false;
}

std::size_t DropFacesWithoutArea(MeshData* mesh) {
  const std::size_t before = mesh->faces.size();
  auto flat = [&](const FaceData& f) {
    return !EnclosesArea(mesh->vertices.data(), f.corners.data(), f.corners.size());
  };
  mesh->faces.erase(std::remove_if(mesh->faces.begin(), mesh->faces.end(), flat), mesh->faces.end());
  return before - mesh->faces.size();
}

std::size_t DropFaces(FlatMesh* mesh, const std::function<bool(std::size_t)>& drop) {
  const std::size_t n = mesh->faceMaterial.size();
  std::size_t kept = 0, corner = 0;
  // New number of each `o` statement's first face: the faces kept before it.
  std::vector<std::size_t> keptBefore(n + 1, 0);
  for (std::size_t i = 0; i < n; ++i) {
    keptBefore[i] = kept;
    const std::size_t from = mesh->faceStart[i], to = mesh->faceStart[i + 1];
    if (drop(i)) continue;
    if (corner != from) std::copy(mesh->corners.data() + from, mesh->corners.data() + to, mesh->corners.data() + corner);
    corner += to - from;
    mesh->faceMaterial[kept] = mesh->faceMaterial[i];
    mesh->faceStart[kept + 1] = corner;
    ++kept;
  }
  keptBefore[n] = kept;
  mesh->faceMaterial.resize(kept);
  mesh->faceStart.resize(kept + 1);
  mesh->corners.truncate(corner);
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
    flat[i] = !EnclosesArea(v, mesh->corners.data() + from, mesh->faceStart[i + 1] - from);
    count += flat[i];
  }
  if (count == 0) return 0;
  return DropFaces(mesh, [&](std::size_t i) { return flat[i] != 0; });
}

std::string CountText(std::size_t n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string FacesWithoutAreaWarning(const std::string& where, std::size_t count) {
  return where + ": " + CountText(count) + (count == 1 ? " face" : " faces") + " without area left out";
}

}  // namespace tsxhost
