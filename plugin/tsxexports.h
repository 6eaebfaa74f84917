/* The four entry points of a plug-in module (C linkage, found by name) and the tool
 * descriptor they fill, as a host uses them. */
#ifndef TSXEXPORTS_H
#define TSXEXPORTS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Tool descriptor: a record of at least tsxTOOL_DATA_SIZE bytes owned by the host. */
enum {
  tsxTOOL_NAME_OFFSET = 0,    /* NUL-terminated tool name, at most 31 characters */
  tsxTOOL_MAKER_OFFSET = 32,  /* NUL-terminated maker name, at most 63 characters */
  tsxTOOL_BITMAP_OFFSET = 96, /* int16: resource id of the toolbar button image */
  tsxTOOL_FLAG_OFFSET = 98,   /* int16: 1 */
  tsxTOOL_DATA_SIZE = 100
};

typedef void (*tsxGetDataProc)(void* data, uint32_t hostValue);
typedef int32_t (*tsxOnLeftClickProc)(void);
typedef void (*tsxDeactivateProc)(void);
typedef void (*tsxOnRightClickProc)(void);

/* A loaded module's Qt resources live under this prefix; the toolbar image of
 * resource id N is ":/<module>/bitmap/N", e.g. ":/MDR0030/bitmap/101". */
#define MDR0030_RESOURCE_PREFIX ":/MDR0030/"

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* TSXEXPORTS_H */
