#!/usr/bin/env bash
# End-to-end benchmark of the command line: two boxes of 599 136 quads each that touch
# through one quad, joined from OBJ files to an OBJ file.
#
#   bash bench/e2e/run.sh [MELDRAKIT] [DATA_DIR]
#
# MELDRAKIT defaults to build/bin/meldrakit; DATA_DIR (default a folder under /tmp) is
# filled by peer_gen.py unless it already holds a.obj and b.obj. Reports wall clock, peak
# resident memory and the import / join / export split, and checks them against the
# targets: at most 2.5 s and 600 MB, the join under half of the file I/O (CPU time).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
bin=${1:-$root/build/bin/meldrakit}
data=${2:-${TMPDIR:-/tmp}/meldrakit-e2e-600k}
gen=${PEER_GEN:-/work/shared/bench/peer_gen.py}
runs=${RUNS:-3}

[ -x "$bin" ] || { echo "no executable $bin (build the meldrakit target first)" >&2; exit 2; }
if [ ! -f "$data/a.obj" ] || [ ! -f "$data/b.obj" ]; then
  [ -f "$gen" ] || { echo "no generator $gen" >&2; exit 2; }
  echo "generating $data ..." >&2
  python3 "$gen" 600000 "$data" --variant single >/dev/null
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

python3 - "$bin" "$data" "$out" "$runs" <<'PY'
import json, os, resource, shutil, subprocess, sys, time

binary, data, out, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
expected = None
if os.path.exists(os.path.join(data, "expected.json")):
    expected = json.load(open(os.path.join(data, "expected.json")))
cmd = [binary, "join", os.path.join(data, "a.obj"), os.path.join(data, "b.obj"),
       "-o", os.path.join(out, "joined.obj"), "--json"]
timev = shutil.which("time") and os.path.exists("/usr/bin/time")
best = None
for i in range(runs):
    run = (["/usr/bin/time", "-v"] if timev else []) + cmd
    start = time.monotonic()
    p = subprocess.run(run, capture_output=True, text=True)
    wall = time.monotonic() - start
    if p.returncode != 0:
        sys.exit("meldrakit failed (%d):\n%s" % (p.returncode, p.stderr))
    report = json.loads(p.stdout)
    rss = report["peak_rss_mb"]
    cpu = ""
    if timev:
        times = {}
        for line in p.stderr.splitlines():
            key, _, value = line.strip().rpartition(": ")
            times[key] = value
        rss = int(times["Maximum resident set size (kbytes)"]) / 1024.0
        # CPU time tells a busy machine from a slow program.
        cpu = ", cpu user %s s sys %s s" % (times["User time (seconds)"], times["System time (seconds)"])
    s, c = report["seconds"], report["cpu_seconds"]
    row = dict(wall=wall, rss=rss, **s)
    row.update(("cpu_" + k, v) for k, v in c.items())
    print("run %d: wall %.3f s, peak RSS %.0f MB, import %.3f s, join %.3f s, export %.3f s%s"
          % (i + 1, wall, rss, s["import"], s["join"], s["export"], cpu))
    print("       cpu time: import %.3f s (two threads), join %.3f s, export %.3f s"
          % (c["import"], c["join"], c["export"]))
    if best is None or wall < best["wall"]:
        best = row
    last = report

o = last["output"]
try:
    print("load average: %.2f %.2f %.2f on %d cores" % (os.getloadavg() + (os.cpu_count(),)))
except OSError:
    pass
print("output: %d vertices, %d texture coordinates, %d faces" % (o["vertices"], o["uvs"], o["faces"]))
ok = True
if expected:
    want = (expected["single_pair_rule_V"], expected["single_pair_rule_F"])
    got = (o["vertices"], o["faces"])
    print("expected V, F: %s, got %s" % (want, got))
    ok &= want == got
# The join against the file I/O in CPU time: what each costs, whatever else the machine
# is doing (the import's two threads count twice).
io = best["cpu_import"] + best["cpu_export"]
checks = [("wall <= 2.5 s", best["wall"] <= 2.5), ("peak RSS <= 600 MB", best["rss"] <= 600),
          ("join < half of file I/O, cpu (%.3f s vs %.3f s)" % (best["cpu_join"], io / 2),
           best["cpu_join"] < io / 2)]
for name, passed in checks:
    print("%-50s %s" % (name, "ok" if passed else "MISSED"))
    ok &= passed
sys.exit(0 if ok else 1)
PY
