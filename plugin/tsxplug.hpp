// TsxPlug: the module state of the plug-in and its four exports.
#pragma once

#include <cstdint>

#include "tsxexports.h"

namespace meldra::plug {

// Fixed buffers, so that finalisation has nothing left to destroy.
extern char ToolName[32];     // "MELDRAKIT"
extern char ToolMaker[64];    // "VANTOREL"
extern int16_t ToolBitmapId;  // 101
extern bool PlugFinalized;    // unloading has begun

}  // namespace meldra::plug

extern "C" {
void tsxGetData(void* Data, uint32_t HostValue);
int32_t tsxOnLeftClick(void);
void tsxDeactivate(void);
void tsxOnRightClick(void);
}
