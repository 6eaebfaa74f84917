#include "convert.hpp"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "errors.hpp"

namespace meldra {
namespace {

// The host's split of an object's vertex transform into R, S and T.
struct Split {
  tsxTXMX rotation;
  Vec3f scale;
  Vec3f translation;
};

Split SplitTransform(tsxSOBJ obj) {
  tsxTXMX buffer{};
  const tsxTXMX transform = *tsxPolyhGetVxTxmx(obj, &buffer);
  Split s{};
  tsxUnMatrix3f(&transform, &s.rotation, &s.scale);
  tsxGetMxTranslation3f(&s.translation, &transform);
  return s;
}

// Scale and translation are single-precision steps of our own; the rotation is the host's.
Vec3f Scaled(const Vec3f& p, const Vec3f& s) { return {p.x * s.x, p.y * s.y, p.z * s.z}; }
void Translate(Vec3f& p, const Vec3f& t) { tsxAddVec3f(&p, &t); }

bool IsZeroScale(const Vec3f& s) {
  // A NaN factor does not compare as a number: refused like 0.
  for (float f : {s.x, s.y, s.z})
    if (f == 0.0f || std::isnan(f)) return true;
  return false;
}

Vec3f Unscaled(const Vec3f& p, const Vec3f& s) { return {p.x / s.x, p.y / s.y, p.z / s.z}; }

}  // namespace

int32_t ToMilli(float value) {
  const double product = static_cast<double>(value) * 1000.0;  // exact in double
  const double whole = std::round(product);                    // halves away from zero
  if (!std::isfinite(whole) || whole > std::numeric_limits<int32_t>::max() ||
      whole < std::numeric_limits<int32_t>::min()) {
    char digits[64];
    if (std::isnan(whole))
      std::snprintf(digits, sizeof digits, "NAN");
    else if (std::isinf(whole))
      std::snprintf(digits, sizeof digits, "%sINF", whole < 0 ? "-" : "");
    else
      std::snprintf(digits, sizeof digits, "%.0f", whole);
    throw ConversionError("'" + std::string(digits) + "' は整数ではありません");
  }
  return static_cast<int32_t>(whole);
}

void LocalToWorld(tsxSOBJ obj, const Vec3f& local, Vec3f& world) {
  const Vec3f in = local;  // read before the output is written: they may alias
  const Split s = SplitTransform(obj);
  Vec3f p = Scaled(in, s.scale);
  tsxRotateVecs3f(1, &p, &p, &s.rotation);
  Translate(p, s.translation);
  world = p;
}

void WorldToLocal(RunContext& ctx, tsxSOBJ obj, const Vec3f& world, Vec3f& local) {
  const Split s = SplitTransform(obj);
  Vec3f p{world.x - s.translation.x, world.y - s.translation.y, world.z - s.translation.z};
  tsxTXMX inverse{};
  tsxInvertMx3f(&inverse, &s.rotation);
  tsxRotateVecs3f(1, &p, &p, &inverse);
  if (IsZeroScale(s.scale)) {
    ctx.Report(kErrZeroScale);
    return;
  }
  local = Unscaled(p, s.scale);
}

bool PointsCoincide(const Vec3f& a, const Vec3f& b, double accuracy) {
  const float d = tsxDistanceToPoint3f(&a, &b);
  return ToMilli(d) <= ToMilli(static_cast<float>(accuracy));
}

ObjectFrame::ObjectFrame(tsxSOBJ obj) {
  const Split s = SplitTransform(obj);
  rotation_ = s.rotation;
  scale_ = s.scale;
  translation_ = s.translation;
  tsxInvertMx3f(&inverse_, &rotation_);
}

void ObjectFrame::LocalToWorld(Vec3f* points, int count) const {
  for (int i = 0; i < count; ++i) points[i] = Scaled(points[i], scale_);
  tsxRotateVecs3f(count, points, points, &rotation_);
  for (int i = 0; i < count; ++i) Translate(points[i], translation_);
}

Vec3f ObjectFrame::LocalToWorld(const Vec3f& local) const {
  Vec3f p = local;
  LocalToWorld(&p, 1);
  return p;
}

bool ObjectFrame::WorldToLocal(const Vec3f& world, Vec3f& local, RunContext& ctx) const {
  Vec3f p = world;
  if (!WorldToLocal(&p, 1, ctx)) return false;
  local = p;
  return true;
}

bool ObjectFrame::WorldToLocal(Vec3f* points, int count, RunContext& ctx) const {
  if (count <= 0) return true;
  if (IsZeroScale(scale_)) {
    ctx.Report(kErrZeroScale);
    return false;
  }
  for (int i = 0; i < count; ++i)
    points[i] = {points[i].x - translation_.x, points[i].y - translation_.y,
                 points[i].z - translation_.z};
  tsxRotateVecs3f(count, points, points, &inverse_);
  for (int i = 0; i < count; ++i) points[i] = Unscaled(points[i], scale_);
  return true;
}

}  // namespace meldra
