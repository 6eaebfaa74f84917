// Points between an object's local frame and world space, and the tolerance rule.
#pragma once

#include <cstdint>

#include "runcontext.hpp"
#include "tsxapi.h"

namespace meldra {

// value * 1000 rounded to the nearest whole number, halves away from zero. Throws
// ConversionError (the integer conversion error) beyond the int32 range or for a
// non-finite value.
int32_t ToMilli(float value);

// world = R(S * local) + T, through the host's split of the vertex transform.
void LocalToWorld(tsxSOBJ obj, const Vec3f& local, Vec3f& world);
// local = R^-1 (world - T) / S; reports -1009 to ctx on a zero scale factor and leaves
// local as it was.
void WorldToLocal(RunContext& ctx, tsxSOBJ obj, const Vec3f& world, Vec3f& local);
// ToMilli(distance) <= ToMilli(accuracy as single). Throws ConversionError where either
// leaves the int32 thousandths range.
bool PointsCoincide(const Vec3f& a, const Vec3f& b, double accuracy);

// An object's vertex transform split once, for stages that convert many points. Gives
// bit-for-bit the results of LocalToWorld / WorldToLocal while the transform does not
// change: same host split, same single-precision steps, the host's own rotation.
// The object's vertex transform, local to world.
tsxTXMX TransformOf(tsxSOBJ obj);

class ObjectFrame {
 public:
  explicit ObjectFrame(tsxSOBJ obj);
  // The frame of a vertex transform (the object's, as tsxPolyhGetVxTxmx gives it).
  explicit ObjectFrame(const tsxTXMX& transform);
  // In place, for count points: LocalToWorld of each.
  void LocalToWorld(Vec3f* points, int count) const;
  Vec3f LocalToWorld(const Vec3f& local) const;
  // WorldToLocal of one point; false (after reporting -1009 to ctx) on a zero scale
  // factor.
  bool WorldToLocal(const Vec3f& world, Vec3f& local, RunContext& ctx) const;
  // In place, for count points: WorldToLocal of each; false (after reporting -1009 to
  // ctx once, the points left as they were) on a zero scale factor.
  bool WorldToLocal(Vec3f* points, int count, RunContext& ctx) const;

 private:
  tsxTXMX rotation_{};
  tsxTXMX inverse_{};
  Vec3f scale_{};
  Vec3f translation_{};
};

}  // namespace meldra
