// Corner attribute tables and their registry; see cornertables.hpp.
#include "cornertables.hpp"

#include <cmath>
#include <mutex>
#include <unordered_map>

namespace tsxhost {
namespace {

// Live tables by id. Readers may build meshes on threads of their own, hence the lock.
struct Registry {
  // Guards lastId and live; every registry function and the table destructor take it before
  // touching either.
  std::mutex lock;
  uint32_t lastId = 0;
  // Weak references, so the registry never keeps a table alive; a table leaves the map in its own
  // destructor.
  std::unordered_map<uint32_t, std::weak_ptr<CornerTable>> live;
};

// Never destroyed: tables may die while the process ends.
Registry& Reg() {
  // Allocated once and never freed, so a table destroyed late in process exit still finds a
  // registry to leave.
  static Registry* r = new Registry;
  return *r;
}

// The colour a corner gets where its table has no colour column: opaque white.
constexpr std::array<float, 4> kWhite{1.0f, 1.0f, 1.0f, 1.0f};

}  // namespace

std::shared_ptr<CornerTable> NewCornerTable() {
  auto t = std::make_shared<CornerTable>();
  Registry& r = Reg();
  std::lock_guard<std::mutex> hold(r.lock);
  // Ids count up under the lock and skip 0, 0xFFFFFFFF and any id still in the map, so even after
  // the counter wraps no live table's id is handed out twice.
  do t->id = ++r.lastId;
  while (t->id == 0 || t->id == 0xFFFFFFFFu ||
         r.live.count(t->id));  // 0: none; ~0: a file's normal
  // Kept as a weak_ptr: only the returned shared_ptr and its copies decide how long the table
  // lives.
  r.live.emplace(t->id, t);
  return t;
}

CornerTable::~CornerTable() {
  // A table that never got an id was never entered, so there is nothing to erase.
  if (id == 0) return;
  Registry& r = Reg();
  std::lock_guard<std::mutex> hold(r.lock);
  r.live.erase(id);
}

bool AnyCornerTables() {
  Registry& r = Reg();
  std::lock_guard<std::mutex> hold(r.lock);
  return !r.live.empty();
}

std::shared_ptr<const CornerTable> FindCornerTable(uint32_t id) {
  Registry& r = Reg();
  std::lock_guard<std::mutex> hold(r.lock);
  auto it = r.live.find(id);
  if (it == r.live.end()) return nullptr;
  // A table whose last owner is gone but whose destructor has not yet taken the lock is still in
  // the map; lock() then yields nil, so a dying table is never handed out.
  return it->second.lock();
}

std::shared_ptr<const CornerTable> MakeCornerTable(const CornerAttributes& attrs,
                                                   std::size_t cornerCount) {
  // With no table the corners keep table id 0 and name no record.
  if (attrs.empty()) return nullptr;
  auto t = NewCornerTable();
  t->records = cornerCount;
  // A column whose length differs from cornerCount is left out rather than misaligned with the
  // corners.
  if (attrs.normals.size() == cornerCount) t->normals = attrs.normals;
  if (attrs.colors.size() == cornerCount) t->colors = attrs.colors;
  int channels = 0;
  // Only full-length channels are kept, packed in their order of appearance with short ones
  // skipped.
  for (const auto& ch : attrs.uvChannels)
    if (ch.size() == cornerCount) ++channels;
  if (channels > 0) {
    t->uvChannels = channels;
    t->uvs.resize(cornerCount * static_cast<std::size_t>(channels));
    int k = 0;
    for (const auto& ch : attrs.uvChannels) {
      if (ch.size() != cornerCount) continue;
      // Interleaved by record: with 3 corners and 2 kept channels, corner 2's second channel lands
      // at uvs[2 * 2 + 1] = uvs[5].
      for (std::size_t c = 0; c < cornerCount; ++c) t->uvs[c * channels + k] = ch[c];
      ++k;
    }
  }
  return t;
}

const CornerTable* CornerLookup::Find(const tsxCORNER& c, std::size_t* record) const {
  const CornerRef ref = RefOf(c);
  if (ref.table == 0) return nullptr;
  // Consecutive corners mostly name the same table, so the last one found is tried before a linear
  // scan of tables_.
  const CornerTable* t = last_;
  if (!t || t->id != ref.table) {
    t = nullptr;
    for (const auto& held : tables_)
      if (held->id == ref.table) t = held.get();
    // An id outside this object's tables gives nil and leaves last_ unchanged.
    if (!t) return nullptr;
    last_ = t;
  }
  // A record number past the table's end counts as no record; *record is written only on success.
  if (ref.record >= t->records) return nullptr;
  *record = ref.record;
  return t;
}

namespace {

// Calls fn(corner) for every corner of the faces in face order: outer ring, then holes.
template <class Fn>
void ForEachCorner(tsxFACE* const* faces, int count, Fn fn) {
  // Null faces, non-positive counts and missing arrays are skipped; this visit order is the one
  // MakeCornerTable numbers records by, and GatherAttributes relies on it.
  for (int i = 0; i < count; ++i) {
    const tsxFACE* f = faces[i];
    if (!f) continue;
    if (f->nbrCorners > 0 && f->corners)
      for (int16_t k = 0; k < f->nbrCorners; ++k) fn(f->corners[k]);
    if (f->nbrHoles > 0 && f->holes)
      for (int32_t h = 0; h < f->nbrHoles; ++h) {
        const tsxHOLE* hole = f->holes[h];
        if (hole && hole->nbrCorners > 0 && hole->corners)
          for (int16_t k = 0; k < hole->nbrCorners; ++k) fn(hole->corners[k]);
      }
  }
}

}  // namespace

CornerTables TablesNamed(tsxFACE* const* faces, int count) {
  CornerTables out;
  // With no live table no corner can name one, so the scan is skipped.
  if (!AnyCornerTables()) return out;
  uint32_t last = 0;
  ForEachCorner(faces, count, [&](const tsxCORNER& c) {
    const uint32_t id = RefOf(c).table;
    // last skips runs of corners naming the same table without scanning out again.
    if (id == 0 || id == last) return;
    last = id;
    for (const auto& t : out)
      if (t->id == id) return;
    // Ids whose table has died are dropped.
    if (auto t = FindCornerTable(id)) out.push_back(std::move(t));
  });
  return out;
}

CornerAttributes GatherAttributes(const CornerTables& tables, tsxFACE* const* faces, int count) {
  CornerAttributes a;
  if (tables.empty()) return a;
  bool normals = false, colors = false;
  int channels = 0;
  // The columns gathered are the union over all tables, and the channel count is the largest any
  // table has.
  for (const auto& t : tables) {
    normals = normals || !t->normals.empty();
    colors = colors || !t->colors.empty();
    channels = std::max(channels, t->uvChannels);
  }
  a.uvChannels.resize(static_cast<std::size_t>(channels));
  CornerLookup lookup(tables);
  ForEachCorner(faces, count, [&](const tsxCORNER& c) {
    std::size_t r = 0;
    const CornerTable* t = lookup.Find(c, &r);
    // Every corner adds one entry to each column, a zero normal, white or (0, 0) where it names no
    // record or its table lacks the column, so entry i always belongs to the i-th corner in face
    // order.
    if (normals) a.normals.push_back(t && !t->normals.empty() ? t->normals[r] : Vec3f{0, 0, 0});
    if (colors) a.colors.push_back(t && !t->colors.empty() ? t->colors[r] : kWhite);
    for (int k = 0; k < channels; ++k)
      a.uvChannels[static_cast<std::size_t>(k)].push_back(
          t && k < t->uvChannels
              ? t->uvs[r * static_cast<std::size_t>(t->uvChannels) + static_cast<std::size_t>(k)]
              : tsxUV{0, 0});
  });
  return a;
}

void NormalsToWorld(const tsxTXMX& m, Vec3f* normals, std::size_t count) {
  // cof is det times the inverse transpose of the linear part; the det factor drops out on
  // normalising, and multiplying by its sign keeps mirrored normals correct. For diag(-1, 1, 1):
  // cof = diag(1, -1, -1), det = -1, so (1, 0, 0) becomes (-1, 0, 0); a uniform scale of 2 gives
  // cof = 4I and leaves normals unchanged.
  double a[3][3], cof[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) a[r][c] = m.m[r][c];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      cof[r][c] = a[(r + 1) % 3][(c + 1) % 3] * a[(r + 2) % 3][(c + 2) % 3] -
                  a[(r + 1) % 3][(c + 2) % 3] * a[(r + 2) % 3][(c + 1) % 3];
  const double det = a[0][0] * cof[0][0] + a[0][1] * cof[0][1] + a[0][2] * cof[0][2];
  const double sign = det < 0 ? -1.0 : 1.0;
  for (std::size_t i = 0; i < count; ++i) {
    Vec3f& n = normals[i];
    // A zero normal means none and stays zero.
    if (n.x == 0 && n.y == 0 && n.z == 0) continue;
    double w[3];
    for (int r = 0; r < 3; ++r) w[r] = sign * (cof[r][0] * n.x + cof[r][1] * n.y + cof[r][2] * n.z);
    const double len = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    // A singular linear part gives length 0 and overflow gives a non-finite length; either yields
    // (0, 0, 0).
    n = len > 0 && std::isfinite(len)
            ? Vec3f{static_cast<float>(w[0] / len), static_cast<float>(w[1] / len),
                    static_cast<float>(w[2] / len)}
            : Vec3f{0, 0, 0};
  }
}

// ---- blending ------------------------------------------------------------------------

struct CornerBlender::Table {
  // Each blender gets its own output table, registered when this Table is built.
  std::shared_ptr<CornerTable> table = NewCornerTable();
  // Holding these keeps the raw table pointers in Blend's Source list valid.
  CornerTables sources;                  // the tables blended from, held while the blender lives
  bool normals = false, colors = false;  // the table has these columns (records entries)
};

CornerBlender::CornerBlender() = default;
CornerBlender::~CornerBlender() = default;

void CornerBlender::Blend(const tsxCORNER* corners, const double* weights, int count,
                          tsxCORNER& out) {
  // Cleared first, so on every early return out names no record.
  SetRef(out, {});
  if (!AnyCornerTables()) return;
  // The source records, through the registry (the corners may come from any object).
  struct Source {
    const CornerTable* t;
    std::size_t r;
    double w;
  };
  std::vector<Source> from;
  // Built on the first blend, so a blender that is never used registers no table.
  if (!table_) table_ = std::make_shared<Table>();
  for (int i = 0; i < count; ++i) {
    const CornerRef ref = RefOf(corners[i]);
    if (ref.table == 0) continue;
    const CornerTable* t = nullptr;
    for (const auto& held : table_->sources)
      if (held->id == ref.table) t = held.get();
    // A corner naming the blender's own output table (a blend of blends) reads from that table
    // directly instead of going through the registry.
    if (!t && ref.table != table_->table->id) {
      auto found = FindCornerTable(ref.table);
      if (!found) continue;
      t = found.get();
      table_->sources.push_back(std::move(found));
    }
    if (ref.table == table_->table->id) t = table_->table.get();
    // Dead tables and out-of-range records are skipped, and their weights drop out.
    if (!t || ref.record >= t->records) continue;
    from.push_back({t, ref.record, weights[i]});
  }
  if (from.empty()) return;
  CornerTable& out_t = *table_->table;
  bool normals = false, colors = false;
  int channels = 0;
  for (const Source& s : from) {
    normals = normals || !s.t->normals.empty();
    colors = colors || !s.t->colors.empty();
    channels = std::max(channels, s.t->uvChannels);
  }
  // r is both the current record count and the number of the record being appended.
  const std::size_t r = out_t.records;
  // Columns come into being (and channels grow) as the first source that has them.
  if (normals && !table_->normals) out_t.normals.assign(r, Vec3f{0, 0, 0});
  if (colors && !table_->colors) out_t.colors.assign(r, kWhite);
  table_->normals = table_->normals || normals;
  table_->colors = table_->colors || colors;
  // Channels only grow; existing records are repacked into the wider stride with (0, 0) in new
  // channels. Growing 1 to 2 channels with r = 2 moves uvs[0] and uvs[1] to grown[0] and grown[2].
  if (channels > out_t.uvChannels) {
    std::vector<tsxUV> grown(r * static_cast<std::size_t>(channels), tsxUV{0, 0});
    for (std::size_t i = 0; i < r; ++i)
      for (int k = 0; k < out_t.uvChannels; ++k)
        grown[i * channels + k] = out_t.uvs[i * out_t.uvChannels + k];
    out_t.uvs = std::move(grown);
    out_t.uvChannels = channels;
  }
  // Normals are a weighted sum, then normalised; sources without normals add nothing, and a zero
  // sum gives (0, 0, 0).
  if (table_->normals) {
    double n[3] = {0, 0, 0};
    for (const Source& s : from)
      if (!s.t->normals.empty()) {
        const Vec3f v = s.t->normals[s.r];
        n[0] += s.w * v.x, n[1] += s.w * v.y, n[2] += s.w * v.z;
      }
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    out_t.normals.push_back(len > 0 ? Vec3f{static_cast<float>(n[0] / len),
                                            static_cast<float>(n[1] / len),
                                            static_cast<float>(n[2] / len)}
                                    : Vec3f{0, 0, 0});
  }
  // Colours and UVs are plain weighted sums, not normalised; a source without colours counts as
  // white. Weights 0.5 and 0.5 over red (1, 0, 0, 1) and a colourless source give (1, 0.5, 0.5,
  // 1).
  if (table_->colors) {
    double c[4] = {0, 0, 0, 0};
    for (const Source& s : from) {
      const auto& v = s.t->colors.empty() ? kWhite : s.t->colors[s.r];
      for (int k = 0; k < 4; ++k) c[k] += s.w * v[k];
    }
    out_t.colors.push_back({static_cast<float>(c[0]), static_cast<float>(c[1]),
                            static_cast<float>(c[2]), static_cast<float>(c[3])});
  }
  // A source lacking channel k adds nothing to it, so its weight is simply missing from that
  // channel's sum.
  for (int k = 0; k < out_t.uvChannels; ++k) {
    double u = 0, v = 0;
    for (const Source& s : from)
      if (k < s.t->uvChannels) {
        const tsxUV uv = s.t->uvs[s.r * s.t->uvChannels + k];
        u += s.w * uv.u, v += s.w * uv.v;
      }
    out_t.uvs.push_back({static_cast<float>(u), static_cast<float>(v)});
  }
  // records grows only after every column has its new entry.
  out_t.records = r + 1;
  SetRef(out, {out_t.id, static_cast<uint32_t>(r)});
}

}  // namespace tsxhost
