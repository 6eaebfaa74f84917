#!/usr/bin/env python3
"""Times the command line on three workloads in one run, against the peer pipeline
(Blender, blender_join.py) where it applies, and checks every output's counts.

  python3 bench/workloads.py [--meldrakit PATH] [--data DIR] [--runs N]
                             [--blender-runs N] [--kits 20,40,80] [--only kits,single,full]

kits    many parts: lean kits of K x K x K unit cubes, one part each, in one file
        (bench/kit_gen.py --lean K), through `meldrakit assemble KIT -o OUT --json`.
        Per kit: median wall, MB/s (file size / wall), peak resident memory and its
        ratio to the file size, microseconds per part. Targets: the time per part of
        the largest kit at most 1.5 times that of the smallest; the largest kit's peak
        at most 4 times its file; its bytes per second at least 2/3 of the full
        workload's (a.obj + b.obj / wall), when that one runs too.
single  two boxes of 599 136 quads touching through one quad (peer_gen.py --variant
        single) through `meldrakit join A B -o OUT --json`. Targets: at least 40 times
        faster than the peer, at most 400 MB.
full    two boxes of 599 136 quads sharing a whole side (peer_gen.py --variant full)
        through `meldrakit assemble A B -o OUT --json`. Targets: at least 20 times
        faster than the peer, at most 500 MB.

The workloads run in the order full, single, kits (the kits compare with full). Each
runs the peer first where there is one (--blender-runs, median), then one warm-up run of
ours that is shown but not counted (on a virtual machine the memory a program frees
goes back to the host, and the next process to touch as much fresh memory pays for it
again; it also brings the input into the page cache), then --runs counted runs. Each
run is timed under /usr/bin/time -v (bench/timing.py): wall clock, user and system CPU,
peak resident memory, minor page faults; the stage times are the program's own.
MB means 2^20 bytes throughout.

--meldrakit  the executable (default build/bin/meldrakit under the repository)
--data       where the inputs live (default /tmp/meldrakit-workloads): leanK/ for the
             kits, single/ and full/ for the box pairs; whatever is there with its
             expected.json is reused, the rest is generated
--runs       counted runs of ours (default 5)
--blender-runs  peer runs (default 3); 0, or no `blender` on PATH, leaves the peer out
             and the ratios read n/a
PEER_BENCH   folder of peer_gen.py and blender_join.py (default ../shared/bench beside
             the repository, else /work/shared/bench)

Exit status: 0 when every output was right (a missed speed or memory target is
reported, not failed), 1 when an output was wrong or a tool failed, 2 bad usage or a
missing tool.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

BENCH = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(BENCH)
sys.path.insert(0, BENCH)
from timing import timed  # noqa: E402

MB = float(1 << 20)
PEER_N = 600000
WORKLOADS = ("kits", "single", "full")


class Failed(Exception):
    """A tool failed or wrote a wrong result: the workload stops, the run exits 1."""


def peer_folder():
    if os.environ.get("PEER_BENCH"):
        return os.environ["PEER_BENCH"]
    beside = os.path.normpath(os.path.join(ROOT, "..", "shared", "bench"))
    return beside if os.path.isdir(beside) else "/work/shared/bench"


def generate(cmd, folder, what):
    """Runs a generator unless folder already holds its expected.json, which the
    generators write last, so a folder cut short is made again."""
    if os.path.exists(os.path.join(folder, "expected.json")):
        return json.load(open(os.path.join(folder, "expected.json")))
    print("generating %s in %s ..." % (what, folder), flush=True)
    p = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if p.returncode != 0:
        raise Failed("generator failed (%d): %s\n%s" % (p.returncode, " ".join(cmd), p.stderr))
    return json.load(open(os.path.join(folder, "expected.json")))


def median(rows, get):
    return statistics.median(get(r) for r in rows)


def compare(name, got, want):
    """Raises Failed with both sides when the counts differ."""
    bad = {k: (got[k], want[k]) for k in want if got.get(k) != want[k]}
    if bad:
        raise Failed("%s: wrong output: %s" % (
            name, ", ".join("%s %s, expected %s" % (k, g, w) for k, (g, w) in bad.items())))


def run_ours(cmd, label, stages, check):
    """One timed run of ours: the JSON report parsed and checked, one line shown."""
    wall, p, use = timed(cmd)
    if p.returncode != 0:
        raise Failed("%s: meldrakit exited %d:\n%s" % (label, p.returncode, p.stderr[-2000:]))
    try:
        report = json.loads(p.stdout)
    except ValueError:
        raise Failed("%s: no JSON report on stdout:\n%s" % (label, p.stdout[-500:]))
    check(report)
    s = report["seconds"]
    print("  %-14s wall %7.3f s  user %6.2f s  sys %5.2f s  peak %6.0f MB  %8d faults  %s"
          % (label, wall, use["user"], use["sys"], use["rss"], use["faults"],
             "  ".join("%s %.3f" % (k, s[k]) for k in stages)), flush=True)
    return dict(wall=wall, report=report, **use)


def run_peer(blender, script, a, b, out, label, want):
    cmd = [blender, "-b", "--factory-startup", "--python", script, "--", a, b, out, "--no-verify"]
    wall, p, use = timed(cmd)
    if p.returncode != 0:
        raise Failed("%s: blender exited %d:\n%s" % (label, p.returncode, p.stderr[-2000:]))
    lines = [l for l in p.stdout.splitlines() if l.startswith("RESULT ")]
    if not lines:
        raise Failed("%s: no RESULT line from blender:\n%s" % (label, p.stdout[-2000:]))
    result = json.loads(lines[-1][len("RESULT "):])
    compare(label, {"vertices": result["V_out"], "faces": result["F_out"]}, want)
    g = result["groups"]
    print("  %-14s wall %7.3f s  user %6.2f s  sys %5.2f s  peak %6.0f MB  %8d faults  %s"
          % (label, wall, use["user"], use["sys"], use["rss"], use["faults"],
             "  ".join("%s %.2f" % (k, v) for k, v in g.items())), flush=True)
    return dict(wall=wall, result=result, **use)


def summary(rows, stage_key, stages):
    """Medians of the resource columns and of each stage."""
    m = {k: median(rows, lambda r, k=k: r[k]) for k in ("wall", "user", "sys", "rss", "faults")}
    m["stages"] = {k: median(rows, lambda r, k=k: stage_key(r)[k]) for k in stages}
    m["runs"] = len(rows)
    return m


def verdict(passed):
    return "n/a" if passed is None else ("PASS" if passed else "MISS")


def print_check(name, value, target, passed):
    print("  %-36s %-28s %-14s %s" % (name, value, target, verdict(passed)))


class Bench:
    def __init__(self, args, blender, peer_script, out):
        self.args, self.blender, self.peer_script, self.out = args, blender, peer_script, out
        self.results = {}

    # -- kits --------------------------------------------------------------------
    def kits(self):
        a = self.args
        rows = []
        print("\n== kits: lean K x K x K unit cubes, one part each, `meldrakit assemble`", flush=True)
        for k in a.kits:
            folder = os.path.join(a.data, "lean%d" % k)
            kit = os.path.join(folder, "kit.obj")
            want = generate([sys.executable, os.path.join(BENCH, "kit_gen.py"), "--lean", str(k), folder],
                            folder, "a lean kit of %d^3 cubes" % k)
            size = os.path.getsize(kit)
            expect = dict(parts=want["parts"], junctions=want["junctions"],
                          welded_vertices=want["welded_vertices"], vertices=want["vertices"],
                          faces=want["faces"], objects=1, closed=True)

            def check(r, k=k, expect=expect):
                o = r["objects"][0] if r["objects"] else {}
                compare("kit %d" % k, dict(parts=r["parts"], junctions=r["junctions"],
                                           welded_vertices=r["welded_vertices"],
                                           vertices=o.get("vertices"), faces=o.get("faces"),
                                           objects=len(r["objects"]), closed=o.get("closed")), expect)

            cmd = [a.meldrakit, "assemble", kit, "-o", os.path.join(self.out, "kit.obj"), "--json"]
            stages = ("import", "assemble", "export")
            run_ours(cmd, "K=%d warm-up" % k, stages, check)
            runs = [run_ours(cmd, "K=%d run %d" % (k, i + 1), stages, check) for i in range(a.runs)]
            m = summary(runs, lambda r: r["report"]["seconds"], stages)
            m.update(k=k, parts=want["parts"], size=size)
            rows.append(m)
        self.results["kits"] = rows

    def print_kits(self, rows):
        print("\n== kits (median of %d runs after a warm-up; `meldrakit assemble`)" % rows[0]["runs"])
        print("  %4s %8s %8s %8s %7s %6s %8s %8s %9s %9s %8s %8s %9s %7s"
              % ("K", "parts", "file MB", "wall s", "user s", "sys s", "MB/s", "peak MB", "peak/file",
                 "faults", "us/part", "import", "assemble", "export"))
        for m in rows:
            s = m["stages"]
            print("  %4d %8d %8.1f %8.3f %7.2f %6.2f %8.1f %8.0f %8.1fx %9d %8.2f %8.3f %9.3f %7.3f"
                  % (m["k"], m["parts"], m["size"] / MB, m["wall"], m["user"], m["sys"],
                     m["size"] / MB / m["wall"], m["rss"], m["rss"] * MB / m["size"], m["faults"],
                     1e6 * m["wall"] / m["parts"], s["import"], s["assemble"], s["export"]))
        small, large = rows[0], rows[-1]
        if len(rows) > 1:
            growth = (large["wall"] / large["parts"]) / (small["wall"] / small["parts"])
            inside = lambda m: sum(m["stages"].values()) / m["parts"]
            print_check("time per part K=%d -> K=%d (wall)" % (small["k"], large["k"]), "%.2fx" % growth,
                        "<= 1.5x", growth <= 1.5)
            print("  %-36s %.2fx (import + assemble + export, for reference)"
                  % ("  the same, stages only", inside(large) / inside(small)))
        else:
            print_check("time per part growth", "one kit only", "<= 1.5x", None)
        ratio = large["rss"] * MB / large["size"]
        print_check("peak / file size, K=%d" % large["k"], "%.0f MB / %.0f MB = %.1fx"
                    % (large["rss"], large["size"] / MB, ratio), "<= 4x", ratio <= 4)
        full = self.results.get("full")
        if full:
            kit_rate = large["size"] / large["wall"]
            full_rate = full["size"] / full["ours"]["wall"]
            r = kit_rate / full_rate
            print_check("bytes/s K=%d vs full two-part" % large["k"], "%.1f / %.1f MB/s = %.2f"
                        % (kit_rate / MB, full_rate / MB, r), ">= 0.67", r >= 2.0 / 3)
        else:
            print_check("bytes/s K=%d vs full two-part" % large["k"], "full not run", ">= 0.67", None)

    # -- the two box pairs ---------------------------------------------------------
    def pair(self, name, command, stage, expect_of, check_of, peer_target, rss_target, title):
        a = self.args
        folder = os.path.join(a.data, name)
        want = generate([sys.executable, os.path.join(self.args.peer, "peer_gen.py"), str(PEER_N), folder,
                         "--variant", name], folder, "two boxes (%s)" % name)
        if want.get("variant") != name:
            raise Failed("%s holds the %s variant, not %s" % (folder, want.get("variant"), name))
        fa, fb = os.path.join(folder, "a.obj"), os.path.join(folder, "b.obj")
        size = os.path.getsize(fa) + os.path.getsize(fb)
        expect = expect_of(want)
        print("\n== %s: %s" % (name, title), flush=True)
        peer = None
        if self.blender and a.blender_runs > 0:
            peer_want = dict(vertices=expect["vertices"], faces=expect["faces"])
            prow = [run_peer(self.blender, self.peer_script, fa, fb, os.path.join(self.out, "peer.obj"),
                             "blender %d" % (i + 1), peer_want) for i in range(a.blender_runs)]
            peer = summary(prow, lambda r: r["result"]["groups"], tuple(prow[0]["result"]["groups"]))
        cmd = [a.meldrakit, command, fa, fb, "-o", os.path.join(self.out, name + ".obj"), "--json"]
        stages = ("import", stage, "export")
        check = lambda r: compare(name, check_of(r), expect)
        run_ours(cmd, "warm-up", stages, check)
        rows = [run_ours(cmd, "run %d" % (i + 1), stages, check) for i in range(a.runs)]
        self.results[name] = dict(ours=summary(rows, lambda r: r["report"]["seconds"], stages),
                                  peer=peer, size=size, expect=expect, command=command,
                                  peer_target=peer_target, rss_target=rss_target, title=title)

    def single(self):
        self.pair("single", "join", "join",
                  lambda w: dict(vertices=w["single_pair_rule_V"], faces=w["single_pair_rule_F"]),
                  lambda r: dict(vertices=r["output"]["vertices"], faces=r["output"]["faces"]),
                  40, 400, "two boxes of 599 136 quads touching through one quad, `meldrakit join`")

    def full(self):
        def got(r):
            o = r["objects"][0] if r["objects"] else {}
            return dict(parts=r["parts"], junctions=r["junctions"], welded_vertices=r["welded_vertices"],
                        vertices=o.get("vertices"), faces=o.get("faces"), objects=len(r["objects"]),
                        closed=o.get("closed"))
        self.pair("full", "assemble", "assemble",
                  lambda w: dict(parts=2, junctions=w["coincident_face_pairs"],
                                 welded_vertices=w["welded_verts"], vertices=w["expected_V"],
                                 faces=w["expected_F"], objects=1, closed=True),
                  got, 20, 500, "two boxes of 599 136 quads sharing a whole side, `meldrakit assemble`")

    def print_pair(self, name, res):
        ours, peer = res["ours"], res["peer"]
        print("\n== %s: %s" % (name, res["title"]))
        print("  input %.1f MB (a.obj + b.obj); output %s" % (
            res["size"] / MB, ", ".join("%s %s" % kv for kv in res["expect"].items())))
        print("  %-10s %4s %8s %7s %6s %8s %9s %7s  %s" % ("", "runs", "wall s", "user s", "sys s",
                                                         "peak MB", "faults", "MB/s", "stages (median, s)"))
        for who, m in (("meldrakit", ours), ("blender", peer)):
            if m is None:
                print("  %-10s not run" % who)
                continue
            print("  %-10s %4d %8.3f %7.2f %6.2f %8.0f %9d %7.1f  %s"
                  % (who, m["runs"], m["wall"], m["user"], m["sys"], m["rss"], m["faults"],
                     res["size"] / MB / m["wall"],
                     "  ".join("%s %.3f" % kv for kv in m["stages"].items())))
        if peer:
            ratio = peer["wall"] / ours["wall"]
            print_check("blender / meldrakit (wall)", "%.1fx" % ratio, ">= %dx" % res["peer_target"],
                        ratio >= res["peer_target"])
        else:
            print_check("blender / meldrakit (wall)", "n/a", ">= %dx" % res["peer_target"], None)
        print_check("peak resident memory", "%.0f MB" % ours["rss"], "<= %d MB" % res["rss_target"],
                    ours["rss"] <= res["rss_target"])


def parse():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--meldrakit", default=os.path.join(ROOT, "build", "bin", "meldrakit"))
    p.add_argument("--data", default=os.path.join(tempfile.gettempdir(), "meldrakit-workloads"))
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--blender-runs", type=int, default=3)
    p.add_argument("--kits", default="20,40,80", help="kit sizes K, comma separated")
    p.add_argument("--only", default=",".join(WORKLOADS), help="workloads, of kits,single,full")
    a = p.parse_args()
    try:
        a.kits = sorted({int(k) for k in a.kits.split(",") if k.strip()})
    except ValueError:
        p.error("--kits takes whole numbers, comma separated")
    a.only = [w.strip() for w in a.only.split(",") if w.strip()]
    unknown = [w for w in a.only if w not in WORKLOADS]
    if unknown or not a.only:
        p.error("--only takes some of kits,single,full (got %s)" % ",".join(unknown or ["nothing"]))
    if a.runs < 1 or a.blender_runs < 0 or not a.kits or min(a.kits) < 1:
        p.error("--runs must be at least 1, --blender-runs at least 0, kit sizes at least 1")
    return a


def missing(text):
    print(text, file=sys.stderr)
    sys.exit(2)


def main():
    a = parse()
    a.meldrakit = os.path.abspath(a.meldrakit)
    a.peer = peer_folder()
    if not os.access(a.meldrakit, os.X_OK):
        missing("no executable %s (build the meldrakit target first)" % a.meldrakit)
    if not os.access("/usr/bin/time", os.X_OK):
        missing("no /usr/bin/time (Debian package time)")
    pairs = [w for w in a.only if w != "kits"]
    if pairs and not os.path.exists(os.path.join(a.peer, "peer_gen.py")):
        missing("no peer_gen.py in %s (set PEER_BENCH)" % a.peer)
    peer_script = os.path.join(a.peer, "blender_join.py")
    blender = shutil.which("blender") if os.path.exists(peer_script) else None
    if a.blender_runs and pairs and not blender:
        print("blender or %s not found: the peer is left out" % peer_script)

    os.makedirs(a.data, exist_ok=True)
    # Others may share the machine: the load before and after frames the figures.
    load_before = os.getloadavg()
    out = tempfile.mkdtemp(prefix="meldrakit-workloads-out-")
    bench = Bench(a, blender, peer_script, out)
    failures = []
    try:
        # The kits compare with the full workload, so full runs first when both are asked.
        for w in sorted(a.only, key=lambda w: ("full", "single", "kits").index(w)):
            try:
                getattr(bench, w)()
            except Failed as e:
                print("FAIL %s" % e, flush=True)
                failures.append(w)
    finally:
        shutil.rmtree(out, ignore_errors=True)

    print("\n" + "=" * 100)
    peer = "blender, runs %d" % a.blender_runs if blender and a.blender_runs and pairs else "not run"
    print("meldrakit %s; peer %s; data %s" % (a.meldrakit, peer, a.data))
    for w in a.only:
        if w in failures:
            print("\n== %s: FAIL (see above)" % w)
        elif w == "kits":
            bench.print_kits(bench.results["kits"])
        else:
            bench.print_pair(w, bench.results[w])
    try:
        print("\nload average (1, 5, 15 min): %.2f %.2f %.2f at the start, %.2f %.2f %.2f at the end, on %d cores"
              % (load_before + os.getloadavg() + (os.cpu_count(),)))
    except OSError:
        pass
    if failures:
        print("FAIL: %s" % ", ".join(failures))
        sys.exit(1)


if __name__ == "__main__":
    main()
