"""Writes one asymmetric object in every format this Blender writes, then reads each file
back with Blender's own importer (default options) and records where it lands.

  blender -b --factory-startup --python tests/formats/make_orientation.py -- OUTDIR

OUTDIR receives wedge.<ext> for each format and blender_bbox.txt: one line per file,
"FILE minx miny minz maxx maxy maxz", the world-space bounding box of every mesh
Blender's importer made from it. Files already in OUTDIR that this script does not
write (a hand-written COLLADA) are read and recorded too. The tests compare our reading
of each file with these boxes, so they need no Blender."""
import math
import os
import sys

import addon_utils
import bmesh
import bpy
from mathutils import Matrix, Vector

try:  # Blender 3.4's glTF importer still names np.bool, gone from numpy 1.24
    import numpy
    if not hasattr(numpy, 'bool'):
        numpy.bool = bool
except ImportError:
    pass

out = os.path.abspath(sys.argv[sys.argv.index('--') + 1])
os.makedirs(out, exist_ok=True)
for addon in ('io_mesh_ply', 'io_mesh_stl', 'io_scene_fbx', 'io_scene_gltf2', 'io_scene_x3d',
              'io_export_dxf', 'io_import_dxf'):
    addon_utils.enable(addon, default_set=True)


def clear():
    bpy.ops.object.select_all(action='SELECT')
    bpy.ops.object.delete()
    for m in list(bpy.data.meshes):
        bpy.data.meshes.remove(m)


def make_wedge():
    """An L-shaped block with a sloped end: no two axes alike, no mirror symmetry. It
    sits off the origin, turned about all three axes, so that a file's axes, its unit and
    the object's placement all show in the bounding box."""
    mesh = bpy.data.meshes.new('wedge')
    bm = bmesh.new()
    outline = [(0, 0), (3, 0), (3, 1), (1, 1), (1, 2), (0, 2)]  # L in x, y
    low = [bm.verts.new((x, y, 0)) for x, y in outline]
    high = [bm.verts.new((x, y, 0.5 + 0.25 * x)) for x, y in outline]  # roof slopes up in x
    bm.faces.new(list(reversed(low)))
    bm.faces.new(high)
    n = len(outline)
    for i in range(n):
        j = (i + 1) % n
        bm.faces.new((low[i], low[j], high[j], high[i]))
    bm.to_mesh(mesh)
    bm.free()
    obj = bpy.data.objects.new('wedge', mesh)
    bpy.context.scene.collection.objects.link(obj)
    obj.location = (0.4, -1.3, 0.7)
    obj.rotation_euler = (math.radians(10), math.radians(-25), math.radians(35))
    obj.scale = (1.0, 0.8, 1.2)
    mat = bpy.data.materials.new('clay')
    mesh.materials.append(mat)
    bpy.context.view_layer.objects.active = obj
    obj.select_set(True)
    return obj


def export_all():
    written = []

    def attempt(name, op, **kw):
        path = os.path.join(out, name)
        try:
            op(filepath=path, **kw)
            written.append(name)
        except Exception as e:  # an exporter this Blender lacks
            print('SKIP', name, e)

    # OBJ is read as stored, +Z up: written so.
    attempt('wedge.obj', bpy.ops.wm.obj_export, forward_axis='Y', up_axis='Z', export_materials=False)
    attempt('wedge.ply', bpy.ops.export_mesh.ply)
    attempt('wedge.stl', bpy.ops.export_mesh.stl)
    attempt('wedge.glb', bpy.ops.export_scene.gltf, export_format='GLB')
    attempt('wedge.gltf', bpy.ops.export_scene.gltf, export_format='GLTF_SEPARATE')
    attempt('wedge.fbx', bpy.ops.export_scene.fbx)
    attempt('wedge.dae', bpy.ops.wm.collada_export)
    attempt('wedge.x3d', bpy.ops.export_scene.x3d)
    if hasattr(bpy.ops, 'export') and hasattr(bpy.ops.export, 'dxf'):
        attempt('wedge.dxf', bpy.ops.export.dxf)
    return written


def import_file(path):
    ext = os.path.splitext(path)[1].lower()
    if ext == '.obj':
        bpy.ops.wm.obj_import(filepath=path, forward_axis='Y', up_axis='Z')  # stored +Z up
    elif ext in ('.glb', '.gltf'):
        bpy.ops.import_scene.gltf(filepath=path)
    elif ext == '.fbx':
        bpy.ops.import_scene.fbx(filepath=path)
    elif ext == '.ply':
        bpy.ops.import_mesh.ply(filepath=path)
    elif ext == '.stl':
        bpy.ops.import_mesh.stl(filepath=path)
    elif ext == '.dae':
        bpy.ops.wm.collada_import(filepath=path)
    elif ext == '.x3d':
        # Its reader opens files in mode 'rU', which Python 3.11 no longer takes.
        from io_scene_x3d import import_x3d
        import_x3d.open = lambda f, mode='r', *a, **k: open(f, mode.replace('U', ''), *a, **k)
        bpy.ops.import_scene.x3d(filepath=path)
    elif ext == '.dxf':
        bpy.ops.import_scene.dxf(filepath=path)
    else:
        return False
    return True


def world_bbox():
    lo = Vector((math.inf,) * 3)
    hi = Vector((-math.inf,) * 3)
    for o in bpy.context.scene.objects:
        if o.type != 'MESH':
            continue
        for v in o.data.vertices:
            p = o.matrix_world @ v.co
            lo = Vector(map(min, lo, p))
            hi = Vector(map(max, hi, p))
    return lo, hi


clear()
make_wedge()
export_all()
lines = []
for name in sorted(os.listdir(out)):
    path = os.path.join(out, name)
    clear()
    if not import_file(path):
        continue
    lo, hi = world_bbox()
    if not math.isfinite(lo.x):
        print('NOMESH', name)
        continue
    lines.append('%s %s\n' % (name, ' '.join('%.6f' % c for c in (*lo, *hi))))
with open(os.path.join(out, 'blender_bbox.txt'), 'w') as f:
    f.write('# world bounding box after Blender 3.4\'s importer, default options (OBJ: +Z up)\n')
    f.writelines(lines)
print(''.join(lines))
