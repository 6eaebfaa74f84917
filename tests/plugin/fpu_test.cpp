// Loading MDR0030.tsx masks every floating-point exception on the loading thread: a
// division by zero gives an infinity, even where the host had unmasked it.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fenv.h>

#include <cmath>

#if defined(__i386__) || defined(__x86_64__)
#include <fpu_control.h>
#include <xmmintrin.h>
#endif

namespace {

TEST(PluginLoad, MasksFloatingPointExceptions) {
  feenableexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW);
  ASSERT_NE(fegetexcept(), 0);
  void* handle = dlopen(MELDRA_PLUGIN_FILE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  EXPECT_EQ(fegetexcept(), 0);
#if defined(__i386__) || defined(__x86_64__)
  fpu_control_t cw = 0;
  _FPU_GETCW(cw);
  // Six masks, 64-bit precision, rounding to nearest.
  EXPECT_EQ(cw & 0x0F3F, 0x033F);
  EXPECT_EQ(_mm_getcsr() & _MM_MASK_MASK, static_cast<unsigned>(_MM_MASK_MASK));
#endif
  volatile double zero = 0.0;
  volatile double one = 1.0;
  const double q = one / zero;
  EXPECT_TRUE(std::isinf(q));
  volatile long double lzero = 0.0L;
  const long double lq = 1.0L / lzero;  // the x87 unit
  EXPECT_TRUE(std::isinf(lq));
  // Left loaded: unloading would take Qt with it in this Qt-free program, and with it
  // the roots of Qt's own start-up allocations.
}

}  // namespace
