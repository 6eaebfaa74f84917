#!/usr/bin/env bash
# End-to-end benchmark of the command line: two boxes of 599 136 quads each that touch
# through one quad, joined from OBJ files to an OBJ file, and the peer pipeline on the
# same files in the same run.
#
#   bash bench/e2e/run.sh [MELDRAKIT] [DATA_DIR]
#
# MELDRAKIT defaults to build/bin/meldrakit; DATA_DIR (default a folder under /tmp) is
# filled by peer_gen.py unless it already holds a.obj and b.obj. Each run reports wall
# clock, CPU time, peak resident memory, minor page faults and the import / join /
# export split; the medians are checked against the targets: at most 400 MB, and, when
# `blender` is installed, at least 25 times faster than its pipeline (blender_join.py)
# timed in the same run, before its own runs. Without blender the wall clock must stay within 2.5 s.
#   RUNS=N          meldrakit runs (default 5)
#   BLENDER_RUNS=N  peer runs (default 2; 0 leaves the peer out)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
bin=${1:-$root/build/bin/meldrakit}
data=${2:-${TMPDIR:-/tmp}/meldrakit-e2e-600k}
shared=${PEER_BENCH:-/work/shared/bench}
gen=${PEER_GEN:-$shared/peer_gen.py}
peer=${PEER_JOIN:-$shared/blender_join.py}
runs=${RUNS:-5}
peerRuns=${BLENDER_RUNS:-2}

[ -x "$bin" ] || { echo "no executable $bin (build the meldrakit target first)" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "no /usr/bin/time (Debian package time)" >&2; exit 2; }
if [ ! -f "$data/a.obj" ] || [ ! -f "$data/b.obj" ]; then
  [ -f "$gen" ] || { echo "no generator $gen" >&2; exit 2; }
  echo "generating $data ..." >&2
  python3 "$gen" 600000 "$data" --variant single >/dev/null
fi
blender=$(command -v blender || true)
if [ -z "$blender" ] || [ ! -f "$peer" ]; then peerRuns=0; fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

python3 - "$bin" "$data" "$out" "$runs" "$blender" "$peer" "$peerRuns" "$root/bench" <<'PY'
import json, os, statistics, sys

sys.path.insert(0, sys.argv[8])
from timing import timed

binary, data, out, runs, blender, peer, peer_runs = sys.argv[1:8]
runs, peer_runs = int(runs), int(peer_runs)
a, b = os.path.join(data, "a.obj"), os.path.join(data, "b.obj")
expected = None
if os.path.exists(os.path.join(data, "expected.json")):
    expected = json.load(open(os.path.join(data, "expected.json")))


def meldrakit_run(i):
    wall, p, use = timed([binary, "join", a, b, "-o", os.path.join(out, "joined.obj"), "--json"])
    if p.returncode != 0:
        sys.exit("meldrakit failed (%d):\n%s" % (p.returncode, p.stderr))
    report = json.loads(p.stdout)
    row = dict(wall=wall, report=report, **use)
    s, c = report["seconds"], report["cpu_seconds"]
    print("run %d: wall %.3f s, cpu user %.2f s sys %.2f s, peak RSS %.0f MB, %d minor faults"
          % (i, wall, row["user"], row["sys"], row["rss"], row["faults"]))
    print("       stages wall: import %.3f s, join %.3f s, export %.3f s;"
          " cpu: import %.3f s (two threads), join %.3f s, export %.3f s (two threads)"
          % (s["import"], s["join"], s["export"], c["import"], c["join"], c["export"]))
    return row


def peer_run(i):
    cmd = [blender, "-b", "--factory-startup", "--python", peer, "--", a, b,
           os.path.join(out, "peer.obj"), "--no-verify"]
    wall, p, use = timed(cmd)
    if p.returncode != 0:
        sys.exit("blender failed (%d):\n%s" % (p.returncode, p.stderr[-2000:]))
    stages = " ".join("%s %.2f s" % (l.split()[1], float(l.split()[2]))
                      for l in p.stdout.splitlines() if l.startswith("STAGE "))
    print("peer %d: wall %.3f s, peak RSS %.0f MB (%s)"
          % (i, wall, use["rss"], stages))
    return wall


# The peer runs first, then one warm-up run that is shown but not counted, then the
# counted runs. On a virtual machine the memory a program frees goes back to the host,
# and the next process to touch that much fresh memory pays for it again (seen here:
# 0.8 s of system time instead of 0.1 s right after the peer); the warm-up takes that
# cost, as a warm-up run of any benchmark tool would.
peer_walls = [peer_run(i + 1) for i in range(peer_runs)]
if peer_runs:
    warm = meldrakit_run(0)
    print("       (warm-up run, not counted: wall %.3f s)" % warm["wall"])
rows = [meldrakit_run(i + 1) for i in range(runs)]

med = lambda key: statistics.median(r[key] for r in rows)
stage = lambda kind, name: statistics.median(r["report"][kind][name] for r in rows)
wall, rss, faults = med("wall"), med("rss"), med("faults")
try:
    print("load average: %.2f %.2f %.2f on %d cores" % (os.getloadavg() + (os.cpu_count(),)))
except OSError:
    pass
print("median of %d: wall %.3f s, peak RSS %.0f MB, %d minor faults; stages import %.3f s,"
      " join %.3f s, export %.3f s" % (len(rows), wall, rss, faults, stage("seconds", "import"),
                                     stage("seconds", "join"), stage("seconds", "export")))
o = rows[-1]["report"]["output"]
print("output: %d vertices, %d texture coordinates, %d faces" % (o["vertices"], o["uvs"], o["faces"]))
ok = True
if expected:
    want = (expected["single_pair_rule_V"], expected["single_pair_rule_F"])
    got = (o["vertices"], o["faces"])
    print("expected V, F: %s, got %s" % (want, got))
    ok &= want == got
checks = [("peak RSS <= 400 MB (%.0f MB)" % rss, rss <= 400)]
if peer_walls:
    peer_wall = statistics.median(peer_walls)
    ratio = peer_wall / wall
    print("peer (blender) median of %d: wall %.3f s; ratio %.1f" % (len(peer_walls), peer_wall, ratio))
    checks.append(("at least 25 times faster than the peer (%.1f)" % ratio, ratio >= 25))
else:
    print("peer (blender) not run")
    checks.append(("wall <= 2.5 s (%.3f s)" % wall, wall <= 2.5))
for name, passed in checks:
    print("%-50s %s" % (name, "ok" if passed else "MISSED"))
    ok &= passed
sys.exit(0 if ok else 1)
PY
