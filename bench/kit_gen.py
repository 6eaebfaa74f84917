#!/usr/bin/env python3
"""kit_gen.py [--lean] N OUTDIR

Writes OUTDIR/kit.obj (+ kit.mtl) and OUTDIR/expected.json: a kit of N x N x N unit
cubes stacked into one block, each cube its own `o` object (cube_X_Y_Z) with 8 vertices,
6 outward quads, one texture coordinate per corner and two materials (sides, caps).
Every pair of touching cubes shares a junction, so the assembly of all parts is one
closed block: V = (N+1)^3 - (N-1)^3, F = 6 N^2, junctions = 3 N^2 (N-1),
welded vertices = 8 N^3 - (N+1)^3.
--lean: positions and faces only (no texture coordinates, no materials), about 300 bytes
a cube, as voxel exports write them.
"""
import json
import os
import sys

QUADS = [(0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2), (1, 3, 7, 5)]


def main():
    args = sys.argv[1:]
    lean = "--lean" in args
    args = [a for a in args if a != "--lean"]
    if len(args) != 2:
        sys.exit(__doc__)
    n, out = int(args[0]), args[1]
    os.makedirs(out, exist_ok=True)
    lines = [] if lean else ["mtllib kit.mtl"]
    v = vt = 0
    for z in range(n):
        for y in range(n):
            for x in range(n):
                lines.append("o cube_%d_%d_%d" % (x, y, z))
                for i in range(8):
                    lines.append("v %d %d %d" % (x + (i & 1), y + (i >> 1 & 1), z + (i >> 2 & 1)))
                if lean:
                    for quad in QUADS:
                        lines.append("f " + " ".join("%d" % (v + q + 1) for q in quad))
                    v += 8
                    continue
                for f in range(6):
                    lines.append("vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1")
                for f, quad in enumerate(QUADS):
                    lines.append("usemtl %s" % ("cap" if f < 2 else "side"))
                    lines.append("f " + " ".join("%d/%d" % (v + q + 1, vt + 4 * f + k + 1)
                                                 for k, q in enumerate(quad)))
                v += 8
                vt += 24
    with open(os.path.join(out, "kit.obj"), "w") as f:
        f.write("\n".join(lines) + "\n")
    if not lean:
        with open(os.path.join(out, "kit.mtl"), "w") as f:
            f.write("newmtl cap\nKd 0.8 0.7 0.5\n\nnewmtl side\nKd 0.5 0.6 0.8\n")
    expected = {"parts": n ** 3, "junctions": 3 * n * n * (n - 1),
                "welded_vertices": 8 * n ** 3 - (n + 1) ** 3,
                "vertices": (n + 1) ** 3 - (n - 1) ** 3, "faces": 6 * n * n}
    with open(os.path.join(out, "expected.json"), "w") as f:
        json.dump(expected, f, indent=1)


if __name__ == "__main__":
    main()
