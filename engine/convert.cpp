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

Split SplitTransform(const tsxTXMX& transform) {
  Split s{};
  tsxUnMatrix3f(&transform, &s.rotation, &s.scale);
  tsxGetMxTranslation3f(&s.translation, &transform);
  return s;
}

Split SplitTransform(tsxSOBJ obj) { return SplitTransform(TransformOf(obj)); }

bool IsZeroScale(const Vec3f& s) {
  // A NaN factor does not compare as a number: refused like 0.
  for (float f : {s.x, s.y, s.z})
    if (f == 0.0f || std::isnan(f)) return true;
  return false;
}

// The two directions of the vertex transform, for count points in place: the scale and
// the translation are single-precision steps of our own, the rotation is the host's.
// Every conversion of the engine goes through these two.
void ApplyLocalToWorld(const Split& s, Vec3f* points, int count) {
  for (int i = 0; i < count; ++i)
    points[i] = {points[i].x * s.scale.x, points[i].y * s.scale.y, points[i].z * s.scale.z};
  tsxRotateVecs3f(count, points, points, &s.rotation);
  for (int i = 0; i < count; ++i) tsxAddVec3f(&points[i], &s.translation);
}

// inverse: the host's inverse of s.rotation. The scale must not be zero (IsZeroScale).
void ApplyWorldToLocal(const Split& s, const tsxTXMX& inverse, Vec3f* points, int count) {
  for (int i = 0; i < count; ++i)
    points[i] = {points[i].x - s.translation.x, points[i].y - s.translation.y,
                 points[i].z - s.translation.z};
  tsxRotateVecs3f(count, points, points, &inverse);
  for (int i = 0; i < count; ++i)
    points[i] = {points[i].x / s.scale.x, points[i].y / s.scale.y, points[i].z / s.scale.z};
}

}  // namespace

tsxTXMX TransformOf(tsxSOBJ obj) {
  tsxTXMX buffer{};
  return *tsxPolyhGetVxTxmx(obj, &buffer);
}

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
  Vec3f p = local;  // read before the output is written: they may alias
  ApplyLocalToWorld(SplitTransform(obj), &p, 1);
  world = p;
}

void WorldToLocal(RunContext& ctx, tsxSOBJ obj, const Vec3f& world, Vec3f& local) {
  const Split s = SplitTransform(obj);
  if (IsZeroScale(s.scale)) {
    ctx.Report(kErrZeroScale);
    return;
  }
  tsxTXMX inverse{};
  tsxInvertMx3f(&inverse, &s.rotation);
  Vec3f p = world;
  ApplyWorldToLocal(s, inverse, &p, 1);
  local = p;
}

bool PointsCoincide(const Vec3f& a, const Vec3f& b, double accuracy) {
  const float d = tsxDistanceToPoint3f(&a, &b);
  return ToMilli(d) <= ToMilli(static_cast<float>(accuracy));
}

ObjectFrame::ObjectFrame(tsxSOBJ obj) : ObjectFrame(TransformOf(obj)) {}

ObjectFrame::ObjectFrame(const tsxTXMX& transform) {
  const Split s = SplitTransform(transform);
  rotation_ = s.rotation;
  scale_ = s.scale;
  translation_ = s.translation;
  tsxInvertMx3f(&inverse_, &rotation_);
}

void ObjectFrame::LocalToWorld(Vec3f* points, int count) const {
  ApplyLocalToWorld({rotation_, scale_, translation_}, points, count);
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
  ApplyWorldToLocal({rotation_, scale_, translation_}, inverse_, points, count);
  return true;
}

}  // namespace meldra
