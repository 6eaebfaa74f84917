// Material transfer: the faces of the third object are painted, in the merge's face
// order, with the materials of the faces they came from.
#include "materials.hpp"

#include <cstdint>
#include <string_view>

#include "errors.hpp"
#include "progress.hpp"

namespace meldra {
namespace {

// Hosts before 4.1 are never asked to release a material object: the same rule for the
// working material at the end and for one that a fallback copy replaces.
bool HostReleasesMaterials(int16_t hostVersion) { return hostVersion >= 410; }

void ReleaseMaterial(tsxMATERIAL material, int16_t hostVersion) {
  if (material != nullptr && HostReleasesMaterials(hostVersion)) tsxMaterialDestroy(material);
}

// Paints the faces of source but its junction face onto the third object from target
// face `target` on, one tick per source face. False when LastError stopped it.
bool PaintFrom(RunContext& ctx, tsxSOBJ third, tsxSOBJ source, int32_t junction, int32_t target,
               WorkingMaterial& working, std::string_view caption) {
  const int32_t count = tsxPolyhGetNbrFaces(source);
  tsxFACE** faces = tsxPolyhGetFaceptrArray(source);
  ctx.Tick(0, caption, 1);
  ctx.ResetTickCount();
  for (int32_t i = 0; i < count; ++i) {
    if (i != junction) {
      working.Load(source, faces[i]->materialIndex);
      tsxPolyhPaintFace(third, target, working.Get(), 0);
      ++target;
    }
    ctx.Tick(20, caption, 20);
    if (ctx.LastError() != 0) return false;
  }
  return true;
}

}  // namespace

WorkingMaterial::WorkingMaterial(int16_t hostVersion) : hostVersion_(hostVersion) {
  tsxMaterialCreate(&material_);
}
WorkingMaterial::~WorkingMaterial() { ReleaseMaterial(material_, hostVersion_); }

void WorkingMaterial::ReplaceByActiveCopy() {
  const tsxMATERIAL replaced = material_;
  material_ = nullptr;
  tsxMaterialCreateCopyActive(&material_);
  ReleaseMaterial(replaced, hostVersion_);
}

bool WorkingMaterial::Load(tsxSOBJ source, int index) {
  if (tsxPolyhGetMaterial(source, index, material_) != 0) return true;
  ReplaceByActiveCopy();
  return false;
}

void CopyMaterials(const ToolState& state, RunContext& ctx, tsxSOBJ third, tsxSOBJ first,
                   tsxSOBJ second) {
  const int32_t F1 = tsxPolyhGetNbrFaces(first);
  bool done = false;
  {
    WorkingMaterial working(state.HostVersion);
    done =
        PaintFrom(ctx, third, first, state.JunctionFace1, 0, working, "Copying materials(1)...") &&
        PaintFrom(ctx, third, second, state.JunctionFace2, F1 - 1, working,
                  "Copying materials(2)...");
  }
  // Only an abort stops the transfer; the half-painted object goes.
  if (!done && third != 0) tsxSobjDelete(third);
}

}  // namespace meldra
