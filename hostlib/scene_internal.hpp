// What the readers and writers of this library (io/) need from the scene beyond the
// public C++ side. Not installed; used inside hostlib only.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <memory>
#include <vector>

#include "cornertables.hpp"
#include "huge_blocks.hpp"
#include "tsxhost.hpp"

namespace tsxhost {

// The object's material list, nil when the handle is stale or no polyhedron.
const std::vector<Material>* MaterialList(tsxSOBJ obj);
// The attribute tables the object's corners name, nil when the handle is stale or no
// polyhedron.
const CornerTables* ObjectCornerTables(tsxSOBJ obj);

// A growable array of plain records in one heap block (huge pages when large), so that an object
// can take the block over as it is instead of copying it. Growth throws std::bad_alloc.
template <class T>
class HostArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  HostArray() = default;
  HostArray(HostArray&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  HostArray& operator=(HostArray&& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    return *this;
  }
  ~HostArray() { hugeblocks::Free(data_); }

  void reserve(std::size_t n) {
    if (n <= capacity_) return;
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    auto* grown = static_cast<T*>(hugeblocks::Allocate(n * sizeof(T)));
    if (!grown) throw std::bad_alloc();
    if (size_ > 0) std::memcpy(grown, data_, size_ * sizeof(T));
    hugeblocks::Free(data_);
    data_ = grown;
    capacity_ = n;
  }
  void push_back(const T& value) {
    if (size_ == capacity_) reserve(capacity_ < 16 ? 16 : 2 * capacity_);
    data_[size_++] = value;
  }
  // Appends n entries from p (not from this array).
  void append(const T* p, std::size_t n) {
    if (n == 0) return;
    reserve(size_ + n);
    std::memcpy(data_ + size_, p, n * sizeof(T));
    size_ += n;
  }
  // Drops the entries from n on (n at most the size).
  void truncate(std::size_t n) { size_ = n < size_ ? n : size_; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  // The block passes to the caller (free it with std::free); the array is empty after.
  T* release() {
    size_ = capacity_ = 0;
    return std::exchange(data_, nullptr);
  }

 private:
  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// A corner read from a file names its normal in the file's list (FlatMesh::normals) by
// this marker in data bytes 0..3 and the normal's index in bytes 4..7, until the mesh
// becomes an object (its normals then a table of the object) or MeshData.
constexpr uint32_t kFileNormal = 0xFFFFFFFFu;
inline void SetFileNormal(tsxCORNER& c, int32_t index) {
  SetRef(c, {kFileNormal, static_cast<uint32_t>(index)});
}
// The file normal the corner names, -1 for none.
inline int32_t FileNormalOf(const tsxCORNER& c) {
  const CornerRef r = RefOf(c);
  return r.table == kFileNormal ? static_cast<int32_t>(r.record) : -1;
}

// A polyhedron without holes as flat arrays: face i has the corners
// faceStart[i] .. faceStart[i + 1] - 1 and the material faceMaterial[i].
struct FlatMesh {
  std::string name;
  HostArray<Vec3f> vertices;
  HostArray<tsxUV> uvs;
  HostArray<tsxCORNER> corners;
  // Corners as indices alone, where the reader knows that none carries data: corners is
  // then empty, and corner c is on vertex cornerVertex[c] and texture coordinate
  // cornerUv[c] (below 0: none; cornerUv empty: none has one). Only OBJ reading for a
  // caller that keeps parts in ranges (KeepAsRanges) makes such a mesh.
  bool indexCorners = false;
  HostArray<int32_t> cornerVertex, cornerUv;
  std::vector<std::size_t, hugeblocks::Allocator<std::size_t>> faceStart{0};
  std::vector<uint16_t, hugeblocks::Allocator<uint16_t>> faceMaterial;
  std::vector<Material> materials;
  // When set, the material list in place of materials: one list that parts of a file
  // which use the same materials share.
  std::shared_ptr<const std::vector<Material>> sharedMaterials;
  std::vector<ObjObject> objects;  // the file's `o` statements
  HostArray<Vec3f> normals;        // the file's `vn` lines, named by corners (kFileNormal)

  const std::vector<Material>& Materials() const {
    return sharedMaterials ? *sharedMaterials : materials;
  }
};
tsxSOBJ CreatePolyhedron(const FlatMesh& mesh, bool addToScene);
// The same, the object taking over the vertex, texture coordinate and corner blocks
// (the mesh is spent either way).
tsxSOBJ CreatePolyhedron(FlatMesh&& mesh, bool addToScene);

}  // namespace tsxhost
