#!/usr/bin/env bash
# blender_check.sh MELDRAKIT: converts each Blender-made model of models/ from every
# format Blender wrote of it (GLB, FBX, COLLADA, PLY) to GLB, glTF and OBJ, joins the
# kit's two touching boxes (FBX and OBJ) and assembles the kit, and has Blender compare
# its own import of the source with its import of each output (blender_compare.py).
# OBJ holds neither a second texture coordinate channel nor corner colours, so the box
# that has them is compared as GLB and glTF only. What Blender's import of a source
# format does not hold is left out (see blender_compare.py). Skipped (exit 77) where
# Blender is not installed.
set -euo pipefail
meldrakit=$1
here=$(cd "$(dirname "$0")" && pwd)
models=$here/models
if ! command -v blender >/dev/null 2>&1; then
  echo "skipped: Blender is not installed"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

# compare LABEL SOURCE OUTPUT [--without WHAT]...
compare() {
  local label=$1 source=$2 output=$3
  shift 3
  if out=$(blender -b --factory-startup --python "$here/blender_compare.py" -- \
             "$source" "$output" "$@" 2>&1); then
    echo "$label: $(grep COMPARE <<<"$out")"
  else
    echo "$label:"; grep -A20 COMPARE <<<"$out" || tail -20 <<<"$out"
    status=1
  fi
}

# What Blender's import of each source format leaves out.
without() {
  case $1 in
    fbx) echo "--without channels" ;;
    dae) echo "--without roughness" ;;
    ply) echo "--without normals" ;;
  esac
}

for model in smooth_cylinder textured_box pbr kit; do
  for from in glb fbx dae ply; do
    for ext in glb gltf obj; do
      [ "$model/$ext" = textured_box/obj ] && continue
      out="$work/$model-$from.$ext"
      "$meldrakit" convert "$models/$model.$from" "$out" >/dev/null
      # shellcheck disable=SC2046
      compare "convert $model.$from to $ext" "$models/$model.$from" "$out" $(without "$from")
    done
  done
done

for from in fbx obj; do
  for ext in glb gltf obj; do
    out="$work/joined-$from.$ext"
    "$meldrakit" join "$models/kit_left.$from" "$models/kit_right.$from" -o "$out" >/dev/null
    # shellcheck disable=SC2046
    compare "join kit_left.$from kit_right.$from to $ext" "$models/kit.$from" "$out" \
      --without names $(without "$from")
  done
done
for from in glb fbx obj; do
  for ext in glb gltf obj; do
    out="$work/assembled-$from.$ext"
    "$meldrakit" assemble "$models/kit.$from" -o "$out" >/dev/null
    # shellcheck disable=SC2046
    compare "assemble kit.$from to $ext" "$models/kit.$from" "$out" --without names $(without "$from")
  done
done
exit $status
