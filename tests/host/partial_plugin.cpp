// A module with three of a plug-in's four exports: tsxOnRightClick is missing.
#include <cstdint>

extern "C" {
__attribute__((visibility("default"))) void tsxGetData(void*, uint32_t) {}
__attribute__((visibility("default"))) int32_t tsxOnLeftClick(void) { return 0; }
__attribute__((visibility("default"))) void tsxDeactivate(void) {}
}
