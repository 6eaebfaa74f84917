#!/usr/bin/env bash
# blender_check.sh MELDRAKIT: converts each Blender-made model of models/ to GLB, glTF
# and OBJ and has Blender compare its own import of the source with its import of each
# output (blender_compare.py). OBJ holds neither a second texture coordinate channel nor
# corner colours, so the box that has them is compared as GLB and glTF only. Skipped
# (exit 77) where Blender is not installed.
set -euo pipefail
meldrakit=$1
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v blender >/dev/null 2>&1; then
  echo "skipped: Blender is not installed"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for model in smooth_cylinder textured_box pbr kit; do
  for ext in glb gltf obj; do
    [ "$model/$ext" = textured_box/obj ] && continue
    "$meldrakit" convert "$here/models/$model.glb" "$work/$model.$ext" >/dev/null
    if out=$(blender -b --factory-startup --python "$here/blender_compare.py" -- \
               "$here/models/$model.glb" "$work/$model.$ext" 2>&1); then
      echo "$model.$ext: $(grep COMPARE <<<"$out")"
    else
      echo "$model.$ext:"; grep -A20 COMPARE <<<"$out" || tail -20 <<<"$out"
      status=1
    fi
  done
done
exit $status
