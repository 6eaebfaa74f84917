// Only the low 8 bits of an object's type code tell a polyhedron. The host library has
// no objects with more bits set, so this binary puts a wrapper in front of its
// tsxSobjGetType that sets bits above the low byte.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "join.hpp"

namespace {
int gHighBits = 0;
}

extern "C" int tsxSobjGetType(tsxSOBJ obj) {
  using Fn = int (*)(tsxSOBJ);
  static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "tsxSobjGetType"));
  return real(obj) | gHighBits;
}

namespace meldra_test {
namespace {

class TypeBitsTest : public EngineTest {
 protected:
  void TearDown() override {
    gHighBits = 0;
    EngineTest::TearDown();
  }
};

TEST_F(TypeBitsTest, HighBitsAboveThePolyhedronCodeDoNotMatter) {
  const tsxSOBJ box = tsxhost::CreatePolyhedron(MakeBox({0, 0, 0}, {1, 1, 1}));
  const tsxSOBJ light = tsxhost::CreateLight();
  for (int bits : {0x100, 0x7F00, 0x12340000}) {
    SCOPED_TRACE(bits);
    gHighBits = bits;
    ASSERT_EQ(tsxSobjGetType(box), bits | tsxSOBJ_POLYHEDRON);
    ctx.ClearError();
    meldra::CheckObject(ctx, box, 1);
    EXPECT_EQ(ctx.LastError(), 0);
    meldra::CheckObject(ctx, light, 2);
    EXPECT_EQ(ctx.LastError(), meldra::kErrSecondNotSuitable);
  }
}

}  // namespace
}  // namespace meldra_test
