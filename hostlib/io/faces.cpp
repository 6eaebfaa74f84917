// Faces without area, one rule for every reader.
#include "io/faces.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace tsxhost {

namespace {

// A float holds each coordinate to half a unit in its last place, at most 2^-24 of it; a
// point rounded onto a line strays by such units of its own coordinates and of those of
// the points that carry the line (twice that, for margin).
constexpr double kUnits = 0x1p-23;

}  // namespace

bool EnclosesArea(const Vec3f* vertices, const tsxCORNER* corners, std::size_t count) {
  if (count < 3) return false;
  auto at = [&](std::size_t k) {
    const Vec3f& p = vertices[corners[k].vindex];
    return std::array<double, 3>{p.x, p.y, p.z};
  };
  // The line: from the first corner to the corner farthest from it.
  const std::array<double, 3> o = at(0);
  std::array<double, 3> far = o, d = {0, 0, 0};
  double far2 = 0;
  for (std::size_t k = 1; k < count; ++k) {
    const std::array<double, 3> p = at(k);
    const double v[3] = {p[0] - o[0], p[1] - o[1], p[2] - o[2]};
    const double l2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    if (l2 > far2) {
      far2 = l2;
      far = p;
      d = {v[0], v[1], v[2]};
    }
  }
  // How far each coordinate of the line's direction may be off.
  double ed[3];
  for (int i = 0; i < 3; ++i) ed[i] = kUnits * (std::fabs(far[i]) + std::fabs(o[i]));
  // A corner is off the line when a component of (corner - o) x d is larger than what
  // the coordinates' own imprecision can make of it.
  for (std::size_t k = 1; k < count; ++k) {
    const std::array<double, 3> p = at(k);
    double v[3], ev[3];
    for (int i = 0; i < 3; ++i) {
      v[i] = p[i] - o[i];
      ev[i] = kUnits * (std::fabs(p[i]) + std::fabs(o[i]));
    }
    for (int i = 0; i < 3; ++i) {
      const int a = (i + 1) % 3, b = (i + 2) % 3;
      const double c = v[a] * d[b] - v[b] * d[a];
      const double bound = std::fabs(v[a]) * ed[b] + ev[a] * std::fabs(d[b]) + std::fabs(v[b]) * ed[a] +
                           ev[b] * std::fabs(d[a]);
      if (std::fabs(c) > bound) return true;
    }
  }
  return false;
}

std::size_t DropFacesWithoutArea(MeshData* mesh) {
  const std::size_t before = mesh->faces.size();
  auto flat = [&](const FaceData& f) {
    return !EnclosesArea(mesh->vertices.data(), f.corners.data(), f.corners.size());
  };
  if (!mesh->attributes.empty()) {
    // The corners' attributes (listed per corner in face order) go with their faces.
    CornerAttributes& a = mesh->attributes;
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
      for (const auto& h : f.holes) keep(h.size(), kept);
    }
    if (!a.normals.empty()) a.normals.resize(to);
    if (!a.colors.empty()) a.colors.resize(to);
    for (auto& ch : a.uvChannels) ch.resize(to);
  }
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
