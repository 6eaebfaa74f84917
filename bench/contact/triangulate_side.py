#!/usr/bin/env python3
"""triangulate_side.py IN.obj OUT.obj AXIS VALUE

Copies an OBJ file, splitting every quad whose corners all lie on the plane
AXIS = VALUE (AXIS x, y or z; compared within 1e-6) into two triangles along its
first diagonal, as a file format that stores triangles would. Other lines pass
unchanged.
"""
import sys


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    src, dst, axis, value = sys.argv[1], sys.argv[2], "xyz".index(sys.argv[3]), float(sys.argv[4])
    coords = []
    split = 0
    with open(src) as f, open(dst, "w") as out:
        for line in f:
            if line.startswith("v "):
                coords.append(float(line.split()[1 + axis]))
            elif line.startswith("f "):
                corners = line.split()[1:]
                if len(corners) == 4 and all(
                        abs(coords[int(c.split("/")[0]) - 1] - value) < 1e-6 for c in corners):
                    a, b, c, d = corners
                    out.write("f %s %s %s\nf %s %s %s\n" % (a, b, c, a, c, d))
                    split += 1
                    continue
            out.write(line)
    print("%d quads split" % split)


if __name__ == "__main__":
    main()
