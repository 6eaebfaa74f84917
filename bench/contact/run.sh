#!/usr/bin/env bash
# End-to-end benchmark of contact regions: two boxes of 599 136 quads sharing a whole
# side, one box's touching side triangulated (so no face pairs up as a junction), against
# the exact assembly of the untriangulated pair, in the same run.
#
#   bash bench/contact/run.sh [MELDRAKIT] [DATA_DIR]
#
# Runs the two alternately (RUNS times each, default 3), reports wall clock, CPU time and
# peak memory, checks that both give the same closed box, and the ratio of the best
# times against the target: at most twice the exact assembly.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
bin=${1:-$root/build/bin/meldrakit}
data=${2:-${TMPDIR:-/tmp}/meldrakit-contact}
shared=${SHARED_BENCH:-/work/shared/bench}
runs=${RUNS:-3}

[ -x "$bin" ] || { echo "no executable $bin (build the meldrakit target first)" >&2; exit 2; }
if [ ! -f "$data/b_tri.obj" ]; then
  echo "generating $data ..." >&2
  python3 "$shared/peer_gen.py" 600000 "$data" --variant full >/dev/null
  # B's -x side lies at x = n * cell.
  side=$(python3 -c "import json; e = json.load(open('$data/expected.json')); print(e['n'] * e['cell'])")
  python3 "$root/bench/contact/triangulate_side.py" "$data/b.obj" "$data/b_tri.obj" x "$side" >&2
  sed 's/^mtllib b\.mtl$/mtllib b_tri.mtl/' "$data/b_tri.obj" > "$data/b_tri.tmp" && mv "$data/b_tri.tmp" "$data/b_tri.obj"
  cp "$data/b.mtl" "$data/b_tri.mtl"
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

python3 - "$bin" "$data" "$out" "$runs" <<'PY'
import json, os, subprocess, sys, time

binary, data, out, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
expected = json.load(open(os.path.join(data, "expected.json")))
cases = {"exact": "b.obj", "triangulated": "b_tri.obj"}
best = {}
for i in range(runs):
    for name, second in cases.items():
        cmd = ["/usr/bin/time", "-f", "%M %U %S", binary, "assemble", os.path.join(data, "a.obj"),
               os.path.join(data, second), "-o", os.path.join(out, name + ".obj"), "--json"]
        start = time.monotonic()
        p = subprocess.run(cmd, capture_output=True, text=True)
        wall = time.monotonic() - start
        if p.returncode != 0:
            sys.exit("meldrakit failed (%d):\n%s" % (p.returncode, p.stderr))
        rss_kb, user, system = p.stderr.strip().splitlines()[-1].split()
        r = json.loads(p.stdout)
        cpu = float(user) + float(system)
        s = r["seconds"]
        print("%-12s run %d: wall %.3f s, cpu %.2f s, peak RSS %.0f MB; import %.3f / assemble %.3f"
              " / export %.3f s; %d junctions, %d contacts"
              % (name, i + 1, wall, cpu, int(rss_kb) / 1024, s["import"], s["assemble"], s["export"],
                 r["junctions"], r["contacts"]))
        row = dict(wall=wall, cpu=cpu, assemble=s["assemble"], rss=int(rss_kb) / 1024, report=r)
        if name not in best or wall < best[name]["wall"]:
            best[name] = row
ok = True
for name, row in best.items():
    o = row["report"]["objects"]
    got = (len(o), o[0]["vertices"], o[0]["faces"], o[0]["closed"])
    want = (1, expected["expected_V"], expected["expected_F"], True)
    print("%-12s objects, vertices, faces, closed: %s%s" % (name, got, "" if got == want else " MISSED, expected %s" % (want,)))
    ok &= got == want
ratio = best["triangulated"]["wall"] / best["exact"]["wall"]
cpu_ratio = best["triangulated"]["cpu"] / best["exact"]["cpu"]
print("best wall: exact %.3f s, triangulated %.3f s: ratio %.2f (cpu %.2f)"
      % (best["exact"]["wall"], best["triangulated"]["wall"], ratio, cpu_ratio))
print("%-50s %s" % ("triangulated <= 2 x exact (wall)", "ok" if ratio <= 2 else "MISSED"))
ok &= ratio <= 2
print("load average: %.2f %.2f %.2f on %d cores" % (os.getloadavg() + (os.cpu_count(),)))
sys.exit(0 if ok else 1)
PY
