/*
 * Keeps the material state the C interface needs: process-wide stamps, each polyhedron's
 * copy-on-write material list with its hash index and paint caches, and a locked registry of live
 * material objects. A material object loaded from a list records that list's version and index, so
 * Read can skip reloading and EntryOf can find the entry through the small known_ ring. Otherwise
 * the values are hashed and then matched bit for bit. Adding an entry gives the list a new
 * version, which ends every cached paint and load.
 */
#include "materials.hpp"

#include <atomic>
#include <bit>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_set>

namespace tsxhost {

uint64_t NextStamp() {
  static std::atomic<uint64_t> last{0};
  // Relaxed order is enough because only uniqueness matters; the +1 makes the first stamp 1, so 0
  // never names a list version.
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint64_t NewStampBlock() {
  static std::atomic<uint64_t> blocks{0};
  // The block number goes into the upper 32 bits: the first call gives 1<<32, the second 2<<32,
  // and the low 32 bits are left for the object's own changes.
  return (blocks.fetch_add(1, std::memory_order_relaxed) + 1) << 32;
}

namespace {

// ---- material identity: bitwise equal values, so that NaN and -0 dedupe too ----------

bool FloatsSame(const float* a, const float* b, int n) {
  // memcmp compares bit patterns, so two identical NaNs match while 0 and -0 differ, unlike ==.
  return std::memcmp(a, b, sizeof(float) * static_cast<std::size_t>(n)) == 0;
}

bool SameValues(const Material& a, const Material& b) {
  return a.name == b.name && FloatsSame(a.kd, b.kd, 3) && FloatsSame(a.ka, b.ka, 3) &&
         FloatsSame(a.ks, b.ks, 3) && FloatsSame(&a.ns, &b.ns, 1) && FloatsSame(&a.d, &b.d, 1) &&
         a.mapKd == b.mapKd && FloatsSame(&a.metallic, &b.metallic, 1) &&
         FloatsSame(&a.roughness, &b.roughness, 1) && FloatsSame(a.emission, b.emission, 3) &&
         FloatsSame(&a.emissionStrength, &b.emissionStrength, 1) && a.alphaMode == b.alphaMode &&
         FloatsSame(&a.alphaCutoff, &b.alphaCutoff, 1) &&
         FloatsSame(&a.normalScale, &b.normalScale, 1) && a.textures == b.textures;
}

uint64_t HashValues(const Material& m) {
  uint64_t h = std::hash<std::string>{}(m.name) ^ (std::hash<std::string>{}(m.mapKd) * 31);
  auto mix = [&h](float f) {
    // Mixing the bit pattern keeps the hash in step with SameValues: bitwise-equal values always
    // hash alike, and FindEntry settles collisions by comparing values.
    h ^= std::bit_cast<uint32_t>(f) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  };
  for (int i = 0; i < 3; ++i) {
    mix(m.kd[i]);
    mix(m.ka[i]);
    mix(m.ks[i]);
  }
  mix(m.ns);
  mix(m.d);
  mix(m.metallic);
  mix(m.roughness);
  for (float e : m.emission) mix(e);
  for (const Texture& t : m.textures)
    h ^= std::hash<std::string>{}(t.file) + (t.image ? t.image->size() : 0);
  return h;
}

}  // namespace

// ---- an object's list ------------------------------------------------------------------

std::vector<Material>& ObjectMaterials::Own() {
  // Copy-on-write: the shared list is copied once and released, so objects sharing it never see
  // this object's additions.
  if (shared_) {
    entries_ = *shared_;
    shared_.reset();
  }
  return entries_;
}

void ObjectMaterials::Load(int index, tsxMATERIAL_s* material) const {
  material->values = Entries()[static_cast<std::size_t>(index)];
  // The stamp rises inside the object's block until its low 32 bits are all ones (block 1<<32 runs
  // up to (1<<32)+0xFFFFFFFF); a fresh block is then taken, so no stamp is reused.
  material->stamp =
      (material->stamp & 0xFFFFFFFFu) != 0xFFFFFFFFu ? material->stamp + 1 : NewStampBlock();
  material->listVersion = version_;
  material->listIndex = index;
}

int ObjectMaterials::NewPaint(const tsxMATERIAL_s* material) {
  const int entry = EntryOf(*material);
  if (entry < 0) return -1;
  // These fields feed the fast path in PaintEntry.
  paintedWith_ = material;
  paintedStamp_ = material->stamp;
  paintedVersion_ = version_;
  paintedEntry_ = static_cast<uint16_t>(entry);
  return entry;
}

int ObjectMaterials::EntryOf(const tsxMATERIAL_s& material) {
  // 0 is never a stamp, so it marks values that did not come from a list entry.
  if (material.listVersion == 0) return EntryOf(material.values);
  // Stamps are unique in the process, so a version and an index name one fixed set of values, even
  // from another object's list.
  for (const KnownEntry& known : known_)
    if (known.listVersion == material.listVersion && known.listIndex == material.listIndex)
      return known.entry;
  const int entry = EntryOf(material.values);
  if (entry >= 0) {
    // Slots are replaced in turn, so a fifth distinct material overwrites the oldest slot.
    known_[nextKnown_] = {material.listVersion, material.listIndex, static_cast<uint16_t>(entry)};
    nextKnown_ = (nextKnown_ + 1) % std::size(known_);
  }
  return entry;
}

// List index of these values, adding an entry when the list has none; -1 when the list
// is full (material indices are 16-bit).
int ObjectMaterials::EntryOf(const Material& m) {
  if (!indexBuilt_) {
    index_.clear();
    const std::vector<Material>& entries = Entries();
    index_.reserve(entries.size());
    // Only the first of several bitwise-equal entries is indexed, so lookups return the lowest
    // index; indices above 0xFFFF are not indexed because uint16 cannot hold them.
    for (std::size_t i = 0; i < entries.size() && i <= 0xFFFF; ++i)
      if (FindEntry(entries[i], HashValues(entries[i])) < 0)
        index_.emplace(HashValues(entries[i]), static_cast<uint16_t>(i));
    indexBuilt_ = true;
  }
  const uint64_t h = HashValues(m);
  const int found = FindEntry(m, h);
  if (found >= 0) return found;
  // With 65536 entries, indices 0..65535 are taken and another would not fit in 16 bits.
  if (Entries().size() > 0xFFFF) return -1;
  std::vector<Material>& entries = Own();
  entries.push_back(m);
  // A new version makes every later Read reload and ends the fast path in PaintEntry.
  version_ = NextStamp();
  const auto index = static_cast<uint16_t>(entries.size() - 1);
  index_.emplace(h, index);
  return index;
}

int ObjectMaterials::FindEntry(const Material& m, uint64_t h) const {
  auto [lo, hi] = index_.equal_range(h);
  for (auto it = lo; it != hi; ++it)
    if (SameValues(Entries()[it->second], m)) return it->second;
  return -1;
}

// ---- material objects ------------------------------------------------------------------

namespace {

struct Registry {
  std::mutex lock;
  std::unordered_set<const tsxMATERIAL_s*> live;
  // Counts destructions, so that a thread's memory of the material it found live last
  // (a join asks about the same one for every face) is dropped when any is destroyed.
  std::atomic<uint64_t> destroyed{0};
};

// Never destroyed: plug-ins and static objects may call in while the process ends.
Registry& Materials() {
  static Registry* registry = new Registry;
  return *registry;
}

struct LastLive {
  const tsxMATERIAL_s* material = nullptr;
  uint64_t destroyed = 0;
};
// A per-thread cache, so the fast path in IsLiveMaterial takes no lock.
thread_local LastLive lastLive;

}  // namespace

int NewMaterialObject(tsxMATERIAL* material, const Material& values) {
  if (!material) return tsxERR_NULL_PTR;
  try {
    auto m = std::make_unique<tsxMATERIAL_s>();
    m->values = values;
    Registry& r = Materials();
    {
      std::lock_guard<std::mutex> hold(r.lock);
      // The object is registered before its pointer is handed out; if the insert throws,
      // unique_ptr frees it.
      r.live.insert(m.get());
    }
    *material = m.release();
    return tsxERR_SUCCESS;
  } catch (const std::bad_alloc&) {
    return tsxERR_NO_MEM;
  }
}

bool IsLiveMaterial(const tsxMATERIAL_s* material) {
  Registry& r = Materials();
  // The count is read before locking, so a destruction after this read leaves the cached count
  // behind and the next call checks again.
  const uint64_t destroyed = r.destroyed.load(std::memory_order_acquire);
  if (material != nullptr && material == lastLive.material && destroyed == lastLive.destroyed)
    return true;
  std::lock_guard<std::mutex> hold(r.lock);
  if (!r.live.count(material)) return false;
  lastLive = {material, destroyed};
  return true;
}

void DestroyMaterialObject(tsxMATERIAL material) {
  Registry& r = Materials();
  {
    std::lock_guard<std::mutex> hold(r.lock);
    // Unknown or already destroyed pointers stop here, so destroying twice does nothing.
    if (!r.live.erase(material)) return;
    // Raised before delete, so every thread's cached live material is invalidated before the
    // memory is freed.
    r.destroyed.fetch_add(1, std::memory_order_release);
  }
  delete material;
}

std::size_t LiveMaterials() {
  Registry& r = Materials();
  std::lock_guard<std::mutex> hold(r.lock);
  return r.live.size();
}

}  // namespace tsxhost
