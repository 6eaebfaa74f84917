"""Blender script: writes the small models the attribute tests read, as GLB files beside
this script (committed, so the tests run without Blender):
  smooth_cylinder.glb  a cylinder shaded smooth with sharp caps (split normals)
  textured_box.glb     a box with two UV maps, corner colours and an embedded 4x4 PNG
  pbr.glb              a metallic, rough and emissive material on a box
  kit.glb              two textured boxes touching face to face, and one apart
  blender -b --factory-startup --python make_models.py"""
import math
import os

import bpy

here = os.path.dirname(os.path.abspath(__file__))


def reset():
    bpy.ops.object.select_all(action='SELECT')
    bpy.ops.object.delete()
    for m in list(bpy.data.meshes) + list(bpy.data.materials) + list(bpy.data.images):
        try:
            m.user_clear()
        except Exception:
            pass


def export(name):
    bpy.ops.export_scene.gltf(filepath=os.path.join(here, name), export_format='GLB',
                              export_colors=True, export_normals=True, export_texcoords=True,
                              export_materials='EXPORT', export_yup=True)


def checker():
    img = bpy.data.images.get('checker')
    if img:
        return img
    img = bpy.data.images.new('checker', 4, 4, alpha=True)
    px = []
    for y in range(4):
        for x in range(4):
            v = 1.0 if (x + y) % 2 else 0.2
            px += [v, 0.5 * v, x / 3.0, 1.0]
    img.pixels = px
    img.filepath_raw = os.path.join(here, 'checker.png')
    img.file_format = 'PNG'
    img.save()
    img.pack()
    return img


def textured_material(name, uv='UVMap'):
    mat = bpy.data.materials.new(name)
    mat.use_nodes = True
    nt = mat.node_tree
    bsdf = nt.nodes['Principled BSDF']
    tex = nt.nodes.new('ShaderNodeTexImage')
    tex.image = checker()
    uvn = nt.nodes.new('ShaderNodeUVMap')
    uvn.uv_map = uv
    nt.links.new(uvn.outputs['UV'], tex.inputs['Vector'])
    nt.links.new(tex.outputs['Color'], bsdf.inputs['Base Color'])
    return mat


def box(name, location, size=1.0):
    bpy.ops.mesh.primitive_cube_add(size=size, location=location)
    o = bpy.context.active_object
    o.name = name
    o.data.name = name
    return o


# 1. A smooth cylinder with sharp caps.
reset()
bpy.ops.mesh.primitive_cylinder_add(vertices=24, radius=1, depth=2)
cyl = bpy.context.active_object
cyl.name = 'cylinder'
bpy.ops.object.shade_smooth()
cyl.data.use_auto_smooth = True
cyl.data.auto_smooth_angle = math.radians(30)
export('smooth_cylinder.glb')

# 2. A textured box with two UV maps and corner colours.
reset()
b = box('textured_box', (0, 0, 0))
me = b.data
second = me.uv_layers.new(name='UVMap.001')
for i, loop in enumerate(second.data):
    loop.uv = (0.25 + 0.5 * ((i * 7) % 5) / 4.0, 0.125 * (i % 8))
col = me.color_attributes.new(name='Col', type='BYTE_COLOR', domain='CORNER')
for i, c in enumerate(col.data):
    c.color = ((i % 4) / 3.0, ((i // 4) % 6) / 5.0, 0.5, 1.0)
me.materials.append(textured_material('checker_box'))
export('textured_box.glb')

# 3. A metallic, rough and emissive material.
reset()
b = box('pbr_box', (0, 0, 0))
mat = bpy.data.materials.new('metal_glow')
mat.use_nodes = True
bsdf = mat.node_tree.nodes['Principled BSDF']
bsdf.inputs['Base Color'].default_value = (0.8, 0.3, 0.1, 1.0)
bsdf.inputs['Metallic'].default_value = 0.9
bsdf.inputs['Roughness'].default_value = 0.35
bsdf.inputs['Emission'].default_value = (1.0, 0.5, 0.25, 1.0)
bsdf.inputs['Emission Strength'].default_value = 1.0
b.data.materials.append(mat)
export('pbr.glb')

# 4. Two textured boxes that touch face to face, and one that touches nothing.
reset()
for name, x in (('left', 0.0), ('right', 1.0), ('apart', 4.0)):
    o = box(name, (x, 0, 0))
    o.data.materials.append(textured_material('checker_' + name))
export('kit.glb')
