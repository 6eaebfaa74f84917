#!/usr/bin/env bash
# check_gltf.sh MELDRAKIT: writes glTF and GLB files of several kinds with the command
# line and has the Khronos glTF validator check each of them. The validator is a Node.js
# package that scripts/setup.sh installs into MELDRA_GLTF_VALIDATOR (default
# ~/.cache/meldrakit/gltf-validator) when npm is there. Without it the test is skipped
# (exit 77), unless MELDRA_REQUIRE_GLTF_VALIDATOR=1 (CI).
set -euo pipefail
meldrakit=$1
here=$(cd "$(dirname "$0")" && pwd)
validator=${MELDRA_GLTF_VALIDATOR:-$HOME/.cache/meldrakit/gltf-validator}
if ! command -v node >/dev/null 2>&1 || [ ! -f "$validator/node_modules/gltf-validator/index.js" ]; then
  if [ "${MELDRA_REQUIRE_GLTF_VALIDATOR:-0}" = 1 ]; then
    echo "the glTF validator is missing from $validator; bash scripts/setup.sh installs it" >&2
    exit 1
  fi
  echo "skipped: the glTF validator is not installed (bash scripts/setup.sh installs it)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The demo join: quads, texture coordinates, five materials.
"$meldrakit" demo -o "$work/demo.glb" >/dev/null
"$meldrakit" demo -o "$work/demo.gltf" >/dev/null

# A slab with a column standing inside its single top face, and a block half over its
# edge, neither with texture coordinates: the assembly gives the top face a hole and
# cuts a concave face, both written as triangles.
cat >"$work/kit.obj" <<'OBJ'
o slab
v 0 0 0
v 4 0 0
v 4 4 0
v 0 4 0
v 0 0 1
v 4 0 1
v 4 4 1
v 0 4 1
f 1 4 3 2
f 5 6 7 8
f 1 2 6 5
f 2 3 7 6
f 3 4 8 7
f 4 1 5 8
o column
v 1 1 1
v 2 1 1
v 2 2 1
v 1 2 1
v 1 1 3
v 2 1 3
v 2 2 3
v 1 2 3
f 9 12 11 10
f 13 14 15 16
f 9 10 14 13
f 10 11 15 14
f 11 12 16 15
f 12 9 13 16
o block
v 3 3 1
v 5 3 1
v 5 5 1
v 3 5 1
v 3 3 2
v 5 3 2
v 5 5 2
v 3 5 2
f 17 20 19 18
f 21 22 23 24
f 17 18 22 21
f 18 19 23 22
f 19 20 24 23
f 20 17 21 24
OBJ
"$meldrakit" assemble "$work/kit.obj" -o "$work/kit.glb" >/dev/null
"$meldrakit" assemble "$work/kit.obj" -o "$work/kit.gltf" >/dev/null

# Several objects in one file: two cubes of a stack joined, a third apart.
python3 "$here/../../bench/kit_gen.py" 2 "$work/cubes" >/dev/null
"$meldrakit" assemble "$work/cubes/kit.obj" "$work/kit.obj" -o "$work/many.glb" >/dev/null

# Models that carry split normals, two texture coordinate channels, corner colours, an
# embedded image and physically based materials: the kit assembled (two boxes touch),
# with each of the others as an object of its own.
models="$here/../attributes/models"
for ext in glb gltf; do
  "$meldrakit" assemble "$models/kit.glb" "$models/smooth_cylinder.glb" "$models/textured_box.glb" \
    "$models/pbr.glb" -o "$work/attributes.$ext" >/dev/null
done

# The same models as Blender wrote them in the other formats (FBX with its image
# embedded, COLLADA, PLY) converted, and the kit's two touching boxes joined from FBX and
# from OBJ.
for from in fbx dae ply; do
  for model in smooth_cylinder textured_box pbr kit; do
    for ext in glb gltf; do
      "$meldrakit" convert "$models/$model.$from" "$work/$model-$from.$ext" >/dev/null
    done
  done
done
for from in fbx obj; do
  for ext in glb gltf; do
    "$meldrakit" join "$models/kit_left.$from" "$models/kit_right.$from" \
      -o "$work/joined-$from.$ext" >/dev/null
  done
done

node "$here/validate.js" "$validator" "$work"/*.glb "$work"/*.gltf
