/* The host extension interface: every scene, mesh, material, vector and memory
 * operation a plug-in may call, with C linkage, and the host mesh records.
 *
 * Ownership: object handles, the arrays the host returns and face records belong to
 * the host. Arrays handed over with tsxPolyhSetVxs, tsxPolyhSetUVArray and
 * tsxPolyhSetFaces must come from tsxMalloc and pass to the host with the call.
 *
 * Errors: calls that can fail return 0 / nil or a negative host code (tsxERR_*). */
#ifndef TSXAPI_H
#define TSXAPI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define TSXAPI __attribute__((visibility("default")))
#else
#define TSXAPI
#endif

/* ---- basic types ------------------------------------------------------------------ */

/* Opaque 32-bit reference to a scene object; 0 means none. */
typedef uint32_t tsxSOBJ;

/* Native window handle of a host window (a Qt WId on this platform). */
typedef uintptr_t tsxHWND;

/* Opaque material object; 0 means none. */
typedef struct tsxMATERIAL_s* tsxMATERIAL;

/* Object type codes (low byte of tsxSobjGetType). */
enum { tsxSOBJ_POLYHEDRON = 201, tsxSOBJ_LIGHT = 202, tsxSOBJ_GROUP = 203 };

/* Host error codes. */
enum {
  tsxERR_SUCCESS = 0,
  tsxERR_GENERAL = -1,
  tsxERR_NO_MEM = -2,
  tsxERR_NULL_PTR = -3,
  tsxERR_BAD_INPUT = -4,
  tsxERR_BAD_FORMAT = -5,
  tsxERR_USER_ABORT = -8,
  tsxERR_REPORTED = -10,
  tsxERR_UNIMPLEMENTED = -11,
  tsxERR_BAD_ID = -12,
  tsxERR_WRONG_VERSION = -13,
  tsxERR_NOT_FOUND = -14,
  tsxERR_OVERFLOW = -15,
  tsxERR_OUT_OF_RANGE = -16,
  tsxERR_NOT_INITIALIZED = -18,
  tsxERR_IO = -50,
  tsxERR_WINDOWS = -51
};

/* ---- host mesh records ------------------------------------------------------------ */

/* Point and vector: 12 bytes. */
typedef struct Vec3f {
  float x, y, z;
} Vec3f;

/* Texture coordinate entry: 8 bytes, copied unchanged by plug-ins. */
typedef struct tsxUV {
  float u, v;
} tsxUV;

/* Corner of a face or hole: 16 bytes. */
typedef struct tsxCORNER {
  int32_t vindex;  /* vertex index */
  int32_t uvindex; /* texture coordinate index; below 0: the corner has none */
  uint8_t data[8]; /* host data, carried unchanged */
} tsxCORNER;

/* Hole of a face. */
typedef struct tsxHOLE {
  int16_t nbrCorners; /* corner count */
  tsxCORNER* corners; /* owned by the hole */
} tsxHOLE;

/* Face record. */
typedef struct tsxFACE {
  int16_t nbrCorners;     /* corner count, signed */
  tsxCORNER* corners;     /* owned by the face */
  int32_t nbrHoles;       /* hole count */
  tsxHOLE** holes;        /* nbrHoles hole pointers, owned by the face */
  uint16_t materialIndex; /* index into the object's material list */
} tsxFACE;

/* Transform record, 48 bytes: a 3x4 matrix, world = m[.][0..2] * p + m[.][3]. */
typedef struct tsxTXMX {
  float m[3][4];
} tsxTXMX;

/* ---- windows, version, selection -------------------------------------------------- */

TSXAPI tsxHWND tsxGetMainViewHwnd(void);
/* first: 320 = 3.2, 410 = 4.1 (410 unless the host sets it). */
TSXAPI void tsxGetTsVersionNbrs(int16_t* first, int16_t* second);
TSXAPI tsxSOBJ tsxGetCurrentSelection(void);

/* ---- scene objects ---------------------------------------------------------------- */

/* Type code; low byte 201 for a polyhedron; 0 for a stale handle. */
TSXAPI int tsxSobjGetType(tsxSOBJ obj);
/* Removes the object, in the scene or not. */
TSXAPI int tsxSobjDelete(tsxSOBJ obj);
/* *copy = deep copy of obj (outside the scene), keeping vertex, texture coordinate and
 * face order; *copy is left alone when no copy can be made. */
TSXAPI int tsxGNodeCopy(tsxSOBJ obj, tsxSOBJ* copy);
TSXAPI int tsxGNodeGetAxesPosition(tsxSOBJ obj, Vec3f* position);
TSXAPI int tsxSceneAddObject(tsxSOBJ obj, int flags);

/* ---- polyhedra -------------------------------------------------------------------- */

/* Counts; 0 for a stale handle or an object that is no polyhedron. */
TSXAPI int tsxPolyhGetNbrVxs(tsxSOBJ obj);
TSXAPI int tsxPolyhGetNbrUV(tsxSOBJ obj);
TSXAPI int tsxPolyhGetNbrFaces(tsxSOBJ obj);
/* The host's arrays; the vertex array is nil when the object is gone. */
TSXAPI Vec3f* tsxPolyhGetVxArray(tsxSOBJ obj);
TSXAPI tsxUV* tsxPolyhGetUVArray(tsxSOBJ obj);
TSXAPI tsxFACE** tsxPolyhGetFaceptrArray(tsxSOBJ obj);
/* Copies the vertex transform into buffer and returns buffer (identity when gone). */
TSXAPI tsxTXMX* tsxPolyhGetVxTxmx(tsxSOBJ obj, tsxTXMX* buffer);
/* The host takes the array over (it must come from tsxMalloc). */
TSXAPI int tsxPolyhSetVxs(tsxSOBJ obj, int count, Vec3f* vertices);
TSXAPI int tsxPolyhSetUVArray(tsxSOBJ obj, int count, tsxUV* uvs);
TSXAPI int tsxPolyhSetFaces(tsxSOBJ obj, int count, tsxFACE** faces);
TSXAPI int tsxPolyhComputeFaceAdjacency(tsxSOBJ obj);
TSXAPI int tsxPolyhMarkTopologyChange(tsxSOBJ obj);
TSXAPI int tsxPolyhMarkGeomChange(tsxSOBJ obj);
TSXAPI int tsxPolyhInitializeMaterials(tsxSOBJ obj);
TSXAPI int tsxPolyhMarkMaterialChange(tsxSOBJ obj);
/* Fills material with entry index of the object's material list; 0 when there is none. */
TSXAPI int tsxPolyhGetMaterial(tsxSOBJ obj, int index, tsxMATERIAL material);
/* The face takes the material's current values (later changes of material do not
 * reach it). */
TSXAPI int tsxPolyhPaintFace(tsxSOBJ obj, int face, tsxMATERIAL material, int flags);

/* ---- materials -------------------------------------------------------------------- */

TSXAPI int tsxMaterialCreate(tsxMATERIAL* material);
TSXAPI int tsxMaterialCreateCopyActive(tsxMATERIAL* material);
TSXAPI void tsxMaterialDestroy(tsxMATERIAL material);

/* ---- faces ------------------------------------------------------------------------ */

/* *slot = deep copy of face (corners and holes); 0 on success, else a host code. */
TSXAPI int tsxFaceCopy(tsxFACE** slot, tsxFACE* face);
TSXAPI int tsxFaceGetNbrHoles(tsxFACE* face);
TSXAPI tsxHOLE** tsxFaceGetHoleptrArray(tsxFACE* face);
/* Releases a face copy that no object took over (nil is ignored). */
TSXAPI void tsxFaceFree(tsxFACE* face);

/* ---- memory ----------------------------------------------------------------------- */

/* Host heap; nil = no memory. tsxMalloc(0) returns a valid block. */
TSXAPI void* tsxMalloc(size_t size);
TSXAPI void tsxFree(void* block);

/* ---- vectors and matrices ----------------------------------------------------------- */

TSXAPI void tsxAddVec3f(Vec3f* a, const Vec3f* b); /* a += b */
TSXAPI void tsxMulScalar3f(Vec3f* a, float s);     /* a *= s */
TSXAPI float tsxDistanceToPoint3f(const Vec3f* a, const Vec3f* b);
/* Splits m into a rotation (translation 0) and a per-axis scale; a zero scale axis
 * comes back as exactly 0.0. */
TSXAPI void tsxUnMatrix3f(const tsxTXMX* m, tsxTXMX* rotation, Vec3f* scale);
/* out[i] = rotation applied to in[i]; in and out may be the same array. */
TSXAPI void tsxRotateVecs3f(int count, const Vec3f* in, Vec3f* out, const tsxTXMX* rotation);
TSXAPI void tsxGetMxTranslation3f(Vec3f* translation, const tsxTXMX* m);
TSXAPI void tsxInvertMx3f(tsxTXMX* out, const tsxTXMX* m);

#ifdef __cplusplus
} /* extern "C" */

static_assert(sizeof(Vec3f) == 12, "vertex entry");
static_assert(sizeof(tsxUV) == 8, "texture coordinate entry");
static_assert(sizeof(tsxCORNER) == 16 && offsetof(tsxCORNER, vindex) == 0 &&
                  offsetof(tsxCORNER, uvindex) == 4 && offsetof(tsxCORNER, data) == 8,
              "corner record");
static_assert(offsetof(tsxHOLE, nbrCorners) == 0 && offsetof(tsxHOLE, corners) == sizeof(void*),
              "hole record");
static_assert(offsetof(tsxFACE, nbrCorners) == 0 && offsetof(tsxFACE, corners) == sizeof(void*) &&
                  offsetof(tsxFACE, nbrHoles) == 2 * sizeof(void*) &&
                  offsetof(tsxFACE, holes) == 3 * sizeof(void*) &&
                  offsetof(tsxFACE, materialIndex) == 4 * sizeof(void*),
              "face record");
static_assert(sizeof(tsxTXMX) == 48, "transform record");
#endif

#endif /* TSXAPI_H */
