// TsxPlug: exports, tool descriptor and what happens when the module is loaded and
// unloaded. The exports work through the form base's class-level operations (ui/).
#include "tsxplug.hpp"

#include <QApplication>

#include <fenv.h>
#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <fpu_control.h>
#include <xmmintrin.h>
#endif

#include "tsxabout.hpp"
#include "tsxmain.hpp"

namespace meldra::plug {

char ToolName[32] = "MELDRAKIT";
char ToolMaker[64] = "VANTOREL";
int16_t ToolBitmapId = 101;
bool PlugFinalized = false;

namespace {

// All six exceptions masked, 64-bit precision, rounding to nearest: a fault gives an
// infinity or a NaN instead of a trap.
constexpr unsigned kDefaultControlWord = 0x133F;

// Text with its NUL, byte by byte; the bytes after the NUL are the host's.
void CopyText(unsigned char* to, const char* text) { std::memcpy(to, text, std::strlen(text) + 1); }

void WriteInt16(unsigned char* to, int16_t value) { std::memcpy(to, &value, sizeof value); }

}  // namespace

__attribute__((constructor)) static void InitTsxPlug() {
#if defined(__i386__) || defined(__x86_64__)
  fpu_control_t cw = kDefaultControlWord;
  _FPU_SETCW(cw);
  _mm_setcsr(_mm_getcsr() | _MM_MASK_MASK);  // the SSE unit does the double arithmetic
#else
  fedisableexcept(FE_ALL_EXCEPT);  // no trap on any floating-point exception
#endif
}

__attribute__((destructor)) static void FinalizeTsxPlug() {
  PlugFinalized = true;
  ToolName[0] = '\0';
  ToolMaker[0] = '\0';
  // The forms go with the module while the host's application still exists; at the
  // host's exit the application is gone and so are the windows' resources.
  if (QApplication::instance() != nullptr) {
    delete TsxMainForm;
    delete TsxAboutForm;
    TsxMainForm = nullptr;
    TsxAboutForm = nullptr;
  }
}

}  // namespace meldra::plug

// ---- exports -------------------------------------------------------------------------

extern "C" {

__attribute__((visibility("default"))) void tsxGetData(void* Data, uint32_t HostValue) {
  using namespace meldra::plug;
  auto* bytes = static_cast<unsigned char*>(Data);
  CopyText(bytes + tsxTOOL_NAME_OFFSET, ToolName);
  CopyText(bytes + tsxTOOL_MAKER_OFFSET, ToolMaker);
  WriteInt16(bytes + tsxTOOL_BITMAP_OFFSET, ToolBitmapId);
  WriteInt16(bytes + tsxTOOL_FLAG_OFFSET, 1);
  TTsxMainForm::FillToolData(Data, HostValue);
}

__attribute__((visibility("default"))) int32_t tsxOnLeftClick(void) {
  return TTsxMainForm::ActivateTool();
}

__attribute__((visibility("default"))) void tsxDeactivate(void) {
  if (meldra::plug::PlugFinalized) return;
  TTsxMainForm::DeactivateTool();
}

__attribute__((visibility("default"))) void tsxOnRightClick(void) { TTsxMainForm::ShowAboutBox(); }

}  // extern "C"
