#!/usr/bin/env python3
"""Writes the demo pair beside this script: pedestal.obj/.mtl and column.obj/.mtl.

The pedestal is a stepped block (z up): a granite base, a marble step with a brass
frame on top and, in the middle of the top, a square marble face. The column is a
square shaft with a wider capital. The column's bottom face is exactly the pedestal's
middle square, facing the other way, so that the tool finds the junction there.

Every face is a ring in counter-clockwise order seen from outside and has texture
coordinates of its own (a planar projection along its normal).

Joined: 20 + 16 - 4 = 32 vertices, 18 + 14 - 2 = 30 faces.
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))

BASE, STEP, SHAFT, CAPITAL = 1.0, 0.7, 0.3, 0.45   # half widths
Z_BASE, Z_STEP, Z_SHAFT, Z_TOP = 0.5, 0.8, 3.0, 3.3


def square(half, z):
    return [(-half, -half, z), (half, -half, z), (half, half, z), (-half, half, z)]


def newell(ring):
    n = [0.0, 0.0, 0.0]
    for i, a in enumerate(ring):
        b = ring[(i + 1) % len(ring)]
        n[0] += (a[1] - b[1]) * (a[2] + b[2])
        n[1] += (a[2] - b[2]) * (a[0] + b[0])
        n[2] += (a[0] - b[0]) * (a[1] + b[1])
    return n


class Mesh:
    def __init__(self, name):
        self.name = name
        self.vertices, self.index = [], {}
        self.uvs, self.faces = [], []   # faces: (material, [(v, vt)...])

    def vertex(self, p):
        if p not in self.index:
            self.index[p] = len(self.vertices)
            self.vertices.append(p)
        return self.index[p]

    def face(self, material, ring, outward):
        n = newell(ring)
        if sum(n[k] * outward[k] for k in range(3)) < 0:
            ring = ring[::-1]
        axis = max(range(3), key=lambda k: abs(outward[k]))
        u_axis, v_axis = [k for k in range(3) if k != axis]
        corners = []
        for p in ring:
            self.uvs.append((p[u_axis] * 0.5 + 0.5, p[v_axis] * 0.5 + 0.5))
            corners.append((self.vertex(p), len(self.uvs) - 1))
        self.faces.append((material, corners))

    def band(self, material, lower, upper):
        """Quads between two parallel rings of 4, facing away from the axis."""
        for i in range(4):
            j = (i + 1) % 4
            mid = [(lower[i][k] + lower[j][k]) / 2 for k in range(3)]
            self.face(material, [lower[i], lower[j], upper[j], upper[i]], (mid[0], mid[1], 0.0))

    def frame(self, material, outer, inner, up):
        """The flat ring between two nested squares of one height."""
        for i in range(4):
            j = (i + 1) % 4
            self.face(material, [outer[i], outer[j], inner[j], inner[i]], (0.0, 0.0, up))

    def write(self, materials):
        with open(os.path.join(HERE, self.name + ".mtl"), "w") as f:
            for name, kd, ks, ns in materials:
                f.write("newmtl %s\nKa 0.1 0.1 0.1\nKd %s\nKs %s\nNs %g\nd 1\nillum 2\n\n"
                        % (name, kd, ks, ns))
        with open(os.path.join(HERE, self.name + ".obj"), "w") as f:
            f.write("# MELDRAKIT demo object, written by make_demo.py\n")
            f.write("mtllib %s.mtl\no %s\n" % (self.name, self.name))
            for p in self.vertices:
                f.write("v %g %g %g\n" % p)
            for uv in self.uvs:
                f.write("vt %g %g\n" % uv)
            current = None
            for material, corners in self.faces:
                if material != current:
                    f.write("usemtl %s\n" % material)
                    current = material
                f.write("f %s\n" % " ".join("%d/%d" % (v + 1, t + 1) for v, t in corners))


def pedestal():
    m = Mesh("pedestal")
    m.face("granite", square(BASE, 0.0), (0, 0, -1))
    m.band("granite", square(BASE, 0.0), square(BASE, Z_BASE))
    m.frame("granite", square(BASE, Z_BASE), square(STEP, Z_BASE), 1)
    m.band("marble", square(STEP, Z_BASE), square(STEP, Z_STEP))
    m.frame("brass", square(STEP, Z_STEP), square(SHAFT, Z_STEP), 1)
    m.face("marble", square(SHAFT, Z_STEP), (0, 0, 1))        # where the column stands
    m.write([("granite", "0.35 0.33 0.32", "0.1 0.1 0.1", 10),
             ("marble", "0.92 0.90 0.86", "0.5 0.5 0.5", 80),
             ("brass", "0.78 0.60 0.22", "0.9 0.8 0.5", 200)])
    return m


def column():
    m = Mesh("column")
    m.face("limestone", square(SHAFT, Z_STEP), (0, 0, -1))    # meets the pedestal
    m.band("limestone", square(SHAFT, Z_STEP), square(SHAFT, Z_SHAFT))
    m.frame("gilding", square(CAPITAL, Z_SHAFT), square(SHAFT, Z_SHAFT), -1)
    m.band("gilding", square(CAPITAL, Z_SHAFT), square(CAPITAL, Z_TOP))
    m.face("gilding", square(CAPITAL, Z_TOP), (0, 0, 1))
    m.write([("limestone", "0.85 0.82 0.70", "0.2 0.2 0.2", 20),
             ("gilding", "0.95 0.75 0.20", "1 0.9 0.6", 300)])
    return m


if __name__ == "__main__":
    for mesh in (pedestal(), column()):
        print("%s: %d vertices, %d texture coordinates, %d faces"
              % (mesh.name, len(mesh.vertices), len(mesh.uvs), len(mesh.faces)))
