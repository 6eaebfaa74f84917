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

# compare SOURCE OUTPUT... [--without WHAT]...: one Blender run for all the outputs.
compare() {
  if out=$(blender -b --factory-startup --python "$here/blender_compare.py" -- "$@" 2>&1); then
    grep -E '^(COMPARE|  - )' <<<"$out"
  else
    grep -E '^(COMPARE|  - )' <<<"$out" || tail -20 <<<"$out"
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
    outs=()
    for ext in glb gltf obj; do
      [ "$model/$ext" = textured_box/obj ] && continue
      outs+=("$work/$model-$from.$ext")
      "$meldrakit" convert "$models/$model.$from" "${outs[-1]}" >/dev/null
    done
    # shellcheck disable=SC2046
    compare "$models/$model.$from" "${outs[@]}" $(without "$from")
  done
done

# The join and the assembly, each object looked up among all of the source's.
for from in fbx obj; do
  outs=()
  for ext in glb gltf obj; do
    outs+=("$work/joined-$from.$ext")
    "$meldrakit" join "$models/kit_left.$from" "$models/kit_right.$from" -o "${outs[-1]}" >/dev/null
  done
  # shellcheck disable=SC2046
  compare "$models/kit.$from" "${outs[@]}" --without names $(without "$from")
done
for from in glb fbx obj; do
  outs=()
  for ext in glb gltf obj; do
    outs+=("$work/assembled-$from.$ext")
    "$meldrakit" assemble "$models/kit.$from" -o "${outs[-1]}" >/dev/null
  done
  # shellcheck disable=SC2046
  compare "$models/kit.$from" "${outs[@]}" --without names $(without "$from")
done
exit $status
