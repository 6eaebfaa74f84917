"""Blender script: imports a source model and what meldrakit wrote of it, and compares
them object by object (by name): every corner of the output must have a corner of the
source at its place (1e-4) with its normal within 1 degree, every UV map's coordinates
within 1e-5 and its colour within 1/255; every material its factors and base colour within
1e-3 and its base colour, metallic and roughness images equal pixel by pixel.
What the source's format does not hold, as Blender reads it, is left out of the comparison
by --without: 'normals' (Blender's PLY import makes its own), 'channels' (compares the
first texture coordinate channel only: its FBX import keeps one), 'roughness' (COLLADA
holds none), 'names' (every object of the output is looked up in all of the source's, for
a join or an assembly, whose objects are named after their first part).
Each output is compared with the source in turn ('COMPARE OK OUTPUT' or 'COMPARE FAILED
OUTPUT' and the differences); exits 1 when any differs.
  blender -b --factory-startup --python blender_compare.py -- SOURCE OUTPUT... [--without WHAT]..."""
import math
import os
import re
import sys

import bpy

try:  # Blender 3.4's glTF importer still names np.bool, gone from numpy 1.24
    import numpy
    if not hasattr(numpy, 'bool'):
        numpy.bool = bool
except ImportError:
    pass


def plain(name):
    """The name without the '.001' Blender adds to a name the file before took."""
    return re.sub(r'\.\d{3}$', '', name)


def upstream_image(node, depth=0):
    """The image node that feeds node, directly or through mixing nodes (Blender's glTF
    import multiplies the base colour image by the corner colours and by a base colour
    factor), and the product of the constant colours mixed in on the way (its tint)."""
    if node.type == 'TEX_IMAGE':
        return (node if node.image else None), (1.0, 1.0, 1.0)
    if depth > 4:
        return None, (1.0, 1.0, 1.0)
    tint = (1.0, 1.0, 1.0)
    found = None
    for socket in node.inputs:
        if socket.type == 'RGBA' and not socket.links and node.type in ('MIX_RGB', 'MIX'):
            tint = tuple(a * b for a, b in zip(tint, socket.default_value[:3]))
        for link in socket.links:
            image, t = upstream_image(link.from_node, depth + 1)
            if image and not found:
                found, tint = image, tuple(a * b for a, b in zip(tint, t))
    return found, tint


def factor(bsdf, name):
    """An input's value, or the pixels of the image that feeds it (its glTF import reads
    one channel of it through a separating node, its OBJ import the image as it is)."""
    links = bsdf.inputs[name].links
    if not links:
        return bsdf.inputs[name].default_value
    tex, _ = upstream_image(links[0].from_node)
    return ('image', list(tex.image.pixels) if tex else None)


def same_factor(a, b):
    if isinstance(a, tuple) or isinstance(b, tuple):
        return a == b
    return abs(a - b) <= 1e-3


def load(path):
    bpy.ops.object.select_all(action='SELECT')
    bpy.ops.object.delete()
    ext = os.path.splitext(path)[1].lower()
    if ext == '.obj':
        bpy.ops.wm.obj_import(filepath=path, forward_axis='Y', up_axis='Z')  # our OBJ is +Z up
    elif ext == '.fbx':
        bpy.ops.import_scene.fbx(filepath=path)
    elif ext == '.dae':
        bpy.ops.wm.collada_import(filepath=path)
    elif ext == '.ply':
        bpy.ops.import_mesh.ply(filepath=path)
    else:
        bpy.ops.import_scene.gltf(filepath=path)
    objects = {}
    for o in bpy.context.scene.objects:
        if o.type != 'MESH':
            continue
        me = o.data
        me.calc_normals_split()
        mw = o.matrix_world
        nw = mw.to_3x3().inverted().transposed()
        corners = []
        colors = me.color_attributes[0] if len(me.color_attributes) else None
        for loop in me.loops:
            p = mw @ me.vertices[loop.vertex_index].co
            n = (nw @ loop.normal).normalized()
            uvs = [tuple(layer.data[loop.index].uv) for layer in me.uv_layers]
            c = None
            if colors is not None:
                c = tuple(colors.data[loop.index if colors.domain == 'CORNER' else loop.vertex_index].color)
            corners.append((tuple(p), tuple(n), uvs, c))
        mats = {}
        for m in me.materials:
            if not m or not m.use_nodes:
                continue
            bsdf = next((n for n in m.node_tree.nodes if n.type == 'BSDF_PRINCIPLED'), None)
            if not bsdf:
                continue
            link = bsdf.inputs['Base Color'].links
            tex, tint = upstream_image(link[0].from_node) if link else (None, None)
            img = list(tex.image.pixels) if tex else None
            base = tint if link else tuple(bsdf.inputs['Base Color'].default_value[:3])
            e = bsdf.inputs['Emission'].default_value
            s = bsdf.inputs['Emission Strength'].default_value
            mats[plain(m.name)] = (factor(bsdf, 'Metallic'), factor(bsdf, 'Roughness'),
                                   tuple(x * s for x in e[:3]), img, base)
        objects[plain(o.name)] = (corners, mats)
    return objects


def close(a, b, eps):
    return all(abs(x - y) <= eps for x, y in zip(a, b))


def compare(source, output):
    """What differs between the two imports, as lines."""
    problems = []
    if 'names' in without:
        source = {name: ([c for cs, _ in source.values() for c in cs],
                         {k: v for _, ms in source.values() for k, v in ms.items()})
                  for name in output}
    for name, (corners, mats) in output.items():
        if name not in source:
            problems.append('object %s is not in the source' % name)
            continue
        src, smats = source[name]
        by_place = {}
        for c in src:
            by_place.setdefault(tuple(round(x, 4) for x in c[0]), []).append(c)
        worst = 0.0
        for p, n, uvs, col in corners:
            cands = by_place.get(tuple(round(x, 4) for x in p), [])
            ok = False
            for _, sn, suvs, scol in cands:
                ang = math.degrees(math.acos(max(-1.0, min(1.0, sum(a * b for a, b in zip(n, sn))))))
                if 'normals' not in without and ang > 1.0:
                    continue
                if 'channels' in without:
                    uvs, suvs = uvs[:1], suvs[:1]
                if len(suvs) != len(uvs):
                    continue
                if not all(close(a, b, 1e-5) for a, b in zip(uvs, suvs)):
                    continue
                if (col is None) != (scol is None) or (col is not None and not close(col, scol, 1 / 255)):
                    continue
                ok = True
                break
            if not ok:
                worst += 1
        if worst:
            problems.append('%s: %d of %d corners differ from the source' % (name, worst, len(corners)))
        for mname, (metal, rough, emit, img, base) in mats.items():
            if mname not in smats:
                if mname == 'default' and not smats:
                    continue  # what we write for a source without materials
                problems.append('material %s is not in the source' % mname)
                continue
            sm = smats[mname]
            if 'roughness' in without:
                rough = sm[1]
            if not same_factor(metal, sm[0]) or not same_factor(rough, sm[1]) or not close(emit, sm[2], 1e-3):
                problems.append('%s: metallic, roughness or emission differ' % mname)
            if (img is None) != (sm[3] is None) or (img is not None and img != sm[3]):
                problems.append('%s: the base colour image differs' % mname)
            if (base is None) != (sm[4] is None) or (base is not None and not close(base, sm[4], 1e-3)):
                problems.append('%s: base colour %s differs from %s' % (mname, base, sm[4]))
    return problems


args = sys.argv[sys.argv.index('--') + 1:]
without = {args[i + 1] for i, a in enumerate(args) if a == '--without'}
paths = [a for i, a in enumerate(args) if a != '--without' and (i == 0 or args[i - 1] != '--without')]
source = load(paths[0])
failed = False
for path in paths[1:]:
    problems = compare(source, load(path))
    failed = failed or bool(problems)
    print(('COMPARE OK ' if not problems else 'COMPARE FAILED ') + path + ''.join('\n  - ' + p for p in problems))
sys.exit(1 if failed else 0)
