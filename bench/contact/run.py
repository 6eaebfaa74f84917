#!/usr/bin/env python3
"""End-to-end benchmark of contact regions.

    python3 bench/contact/run.py [MELDRAKIT] [DATA_DIR]

Two boxes of 599 136 quads sharing a whole side (peer_gen.py --variant full); in a copy
of the second box its touching side is triangulated along each quad's first diagonal, as
a format that stores triangles would, so no face pairs up as a junction and the whole
side is one contact. Runs `meldrakit assemble` on the triangulated pair and on the exact
pair alternately (RUNS times each, default 3), reports wall clock, CPU time and peak
memory, checks that both give the same closed box, and the ratio of the best times
against the target: at most twice the exact assembly.
"""
import json
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "bench"))
from timing import timed  # noqa: E402


def triangulate_side(src, dst, axis, value):
    """Copies an OBJ file, splitting every quad whose corners all lie on the plane
    axis = value into two triangles; the MTL reference follows the new name."""
    coords, split = [], 0
    mtl = os.path.splitext(os.path.basename(dst))[0] + ".mtl"
    with open(src) as f, open(dst, "w") as out:
        for line in f:
            if line.startswith("v "):
                coords.append(float(line.split()[1 + axis]))
            elif line.startswith("mtllib "):
                line = "mtllib %s\n" % mtl
            elif line.startswith("f "):
                corners = line.split()[1:]
                if len(corners) == 4 and all(
                        abs(coords[int(c.split("/")[0]) - 1] - value) < 1e-6 for c in corners):
                    a, b, c, d = corners
                    out.write("f %s %s %s\nf %s %s %s\n" % (a, b, c, a, c, d))
                    split += 1
                    continue
            out.write(line)
    with open(os.path.splitext(src)[0] + ".mtl") as f, open(os.path.join(os.path.dirname(dst), mtl), "w") as out:
        out.write(f.read())
    return split


def run(binary, inputs, output):
    wall, p, use = timed([binary, "assemble", *inputs, "-o", output, "--json"])
    if p.returncode != 0:
        sys.exit("meldrakit failed (%d):\n%s" % (p.returncode, p.stderr))
    return dict(wall=wall, cpu=use["user"] + use["sys"], rss=use["rss"], report=json.loads(p.stdout))


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "bin", "meldrakit")
    data = sys.argv[2] if len(sys.argv) > 2 else os.path.join(tempfile.gettempdir(), "meldrakit-contact")
    gen = os.path.join(os.environ.get("SHARED_BENCH", "/work/shared/bench"), "peer_gen.py")
    runs = int(os.environ.get("RUNS", "3"))
    if not os.access(binary, os.X_OK):
        sys.exit("no executable %s (build the meldrakit target first)" % binary)
    if not os.path.exists(os.path.join(data, "b_tri.obj")):
        print("generating %s ..." % data, file=sys.stderr)
        subprocess.run([sys.executable, gen, "600000", data, "--variant", "full"], check=True,
                       stdout=subprocess.DEVNULL)
        e = json.load(open(os.path.join(data, "expected.json")))
        # B's -x side lies at x = n * cell.
        n = triangulate_side(os.path.join(data, "b.obj"), os.path.join(data, "b_tri.obj"), 0, e["n"] * e["cell"])
        print("%d quads split" % n, file=sys.stderr)
    expected = json.load(open(os.path.join(data, "expected.json")))
    best = {}
    with tempfile.TemporaryDirectory() as out:
        for i in range(runs):
            for name, second in (("exact", "b.obj"), ("triangulated", "b_tri.obj")):
                row = run(binary, [os.path.join(data, "a.obj"), os.path.join(data, second)],
                          os.path.join(out, name + ".obj"))
                r, s = row["report"], row["report"]["seconds"]
                print("%-12s run %d: wall %.3f s, cpu %.2f s, peak RSS %.0f MB; import %.3f / assemble %.3f"
                      " / export %.3f s; %d junctions, %d contacts"
                      % (name, i + 1, row["wall"], row["cpu"], row["rss"], s["import"], s["assemble"],
                         s["export"], r["junctions"], r["contacts"]))
                if name not in best or row["wall"] < best[name]["wall"]:
                    best[name] = row
    ok = True
    want = (1, expected["expected_V"], expected["expected_F"], True)
    for name, row in best.items():
        o = row["report"]["objects"]
        got = (len(o), o[0]["vertices"], o[0]["faces"], o[0]["closed"])
        print("%-12s objects, vertices, faces, closed: %s%s"
              % (name, got, "" if got == want else " MISSED, expected %s" % (want,)))
        ok &= got == want
    ratio = best["triangulated"]["wall"] / best["exact"]["wall"]
    cpu_ratio = best["triangulated"]["cpu"] / best["exact"]["cpu"]
    print("best wall: exact %.3f s, triangulated %.3f s: ratio %.2f (cpu %.2f s vs %.2f s: %.2f)"
          % (best["exact"]["wall"], best["triangulated"]["wall"], ratio, best["exact"]["cpu"],
             best["triangulated"]["cpu"], cpu_ratio))
    print("%-50s %s" % ("triangulated <= 2 x exact (wall)", "ok" if ratio <= 2 else "MISSED"))
    ok &= ratio <= 2
    print("load average: %.2f %.2f %.2f on %d cores" % (os.getloadavg() + (os.cpu_count(),)))
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
