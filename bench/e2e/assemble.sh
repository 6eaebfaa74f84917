#!/usr/bin/env bash
# End-to-end benchmark of `meldrakit assemble` on its two workloads:
#   two boxes of 599 136 quads sharing a whole side (99 856 junctions), from peer_gen.py;
#   a block of 10 x 10 x 10 unit cubes in one file (1000 parts), from bench/kit_gen.py.
#
#   bash bench/e2e/assemble.sh [MELDRAKIT] [DATA_DIR]
#
# Reports wall clock, CPU time and peak resident memory of each, checks the result
# against the generator's expected counts and the targets (boxes: 1.8 s and 600 MB;
# cubes: 0.5 s). BLENDER=1 also runs the generator's Blender pipeline on the boxes.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
bin=${1:-$root/build/bin/meldrakit}
data=${2:-${TMPDIR:-/tmp}/meldrakit-assemble}
shared=${SHARED_BENCH:-/work/shared/bench}
runs=${RUNS:-3}

[ -x "$bin" ] || { echo "no executable $bin (build the meldrakit target first)" >&2; exit 2; }
if [ ! -f "$data/boxes/a.obj" ]; then
  echo "generating $data/boxes ..." >&2
  python3 "$shared/peer_gen.py" 600000 "$data/boxes" --variant full >/dev/null
fi
[ -f "$data/cubes/kit.obj" ] || python3 "$root/bench/kit_gen.py" 10 "$data/cubes"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

status=0
python3 - "$bin" "$data" "$out" "$runs" "$root/bench" <<'PY' || status=$?
import json, os, sys

sys.path.insert(0, sys.argv[5])
from timing import timed

binary, data, out, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])


def measure(name, inputs, expect, wall_target, rss_target):
    best = None
    for i in range(runs):
        wall, p, use = timed([binary, "assemble", *inputs, "-o", os.path.join(out, name + ".obj"), "--json"])
        if p.returncode != 0:
            sys.exit("meldrakit failed (%d):\n%s" % (p.returncode, p.stderr))
        r = json.loads(p.stdout)
        s, c = r["seconds"], r["cpu_seconds"]
        print("%s run %d: wall %.3f s (cpu %.2f s), peak RSS %.0f MB; import %.3f / assemble %.3f"
              " / export %.3f s wall, %.3f / %.3f / %.3f s cpu"
              % (name, i + 1, wall, use["user"] + use["sys"], use["rss"], s["import"],
                 s["assemble"], s["export"], c["import"], c["assemble"], c["export"]))
        if best is None or wall < best[0]:
            best = (wall, use["rss"], r)
    wall, rss, r = best
    o = r["objects"][0]
    got = dict(junctions=r["junctions"], welded_vertices=r["welded_vertices"],
               vertices=o["vertices"], faces=o["faces"], closed=o["closed"], objects=len(r["objects"]))
    ok = got == expect
    print("%s: %s%s" % (name, got, "" if ok else " MISSED, expected %s" % expect))
    for check, passed in [("%s wall <= %.1f s (best %.3f s)" % (name, wall_target, wall), wall <= wall_target),
                          ("%s peak RSS <= %d MB (%.0f MB)" % (name, rss_target, rss), rss <= rss_target)]:
        print("%-50s %s" % (check, "ok" if passed else "MISSED"))
        ok &= passed
    return ok


boxes = json.load(open(os.path.join(data, "boxes", "expected.json")))
cubes = json.load(open(os.path.join(data, "cubes", "expected.json")))
ok = measure("boxes", [os.path.join(data, "boxes", f) for f in ("a.obj", "b.obj")],
             dict(junctions=boxes["coincident_face_pairs"], welded_vertices=boxes["welded_verts"],
                  vertices=boxes["expected_V"], faces=boxes["expected_F"], closed=True, objects=1),
             1.8, 600)
ok &= measure("cubes", [os.path.join(data, "cubes", "kit.obj")],
              dict(junctions=cubes["junctions"], welded_vertices=cubes["welded_vertices"],
                   vertices=cubes["vertices"], faces=cubes["faces"], closed=True, objects=1),
              0.5, 600)
print("load average: %.2f %.2f %.2f on %d cores" % (os.getloadavg() + (os.cpu_count(),)))
sys.exit(0 if ok else 1)
PY
if [ "${BLENDER:-0}" = 1 ]; then
  /usr/bin/time -f "blender: wall %e s, cpu %U+%S s, peak RSS %M KB" \
    blender -b --factory-startup --python "$shared/blender_join.py" -- \
    "$data/boxes/a.obj" "$data/boxes/b.obj" "$out/blender.obj" 2>&1 | grep -E "^(RESULT|blender:)"
fi
exit $status
