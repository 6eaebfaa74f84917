"""Blender script: writes the small models the attribute tests read, beside this script
(committed, so the tests run without Blender):
  smooth_cylinder      a cylinder shaded smooth with sharp caps (split normals)
  textured_box         a box with two UV maps, corner colours and a 4x4 PNG
  pbr                  a metallic, rough and emissive material on a box, and a box
                       whose metallic and roughness come from one image
  kit                  two textured boxes touching face to face, and one apart (turned,
                       stretched)
each as GLB, FBX (the image embedded), COLLADA (.dae, the image beside it) and ASCII
PLY (normals, the active UV map and colours per vertex, no materials); the kit also as
OBJ + MTL (+Z up); the two kit boxes that touch also each alone as FBX and OBJ, whose
faces stay quads for the join.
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


def colours_on(domain):
    """Moves every mesh's colours to the domain ('POINT' or 'CORNER'), byte for byte.
    Blender 3.4's glTF exporter reads corner colours as if they were per vertex (the
    colour of the corner whose index is the vertex's), and its COLLADA and PLY exporters
    write corner colours only: the glTF is written from per-vertex colours, the others
    from corner colours, equal at each vertex so that nothing is lost either way."""
    for me in bpy.data.meshes:
        old = me.color_attributes.get('Col')
        if old is None or old.domain == domain:
            continue
        if domain == 'POINT':
            values = {loop.vertex_index: tuple(old.data[loop.index].color_srgb) for loop in me.loops}
        else:
            values = {loop.index: tuple(old.data[loop.vertex_index].color_srgb) for loop in me.loops}
        me.color_attributes.remove(old)
        new = me.color_attributes.new(name='Col', type='BYTE_COLOR', domain=domain)
        for i, c in values.items():
            new.data[i].color_srgb = c


def export(stem):
    path = os.path.join(here, stem)
    colours_on('POINT')
    bpy.ops.export_scene.gltf(filepath=path + '.glb', export_format='GLB',
                              export_colors=True, export_normals=True, export_texcoords=True,
                              export_materials='EXPORT', export_yup=True)
    colours_on('CORNER')
    bpy.ops.export_scene.fbx(filepath=path + '.fbx', path_mode='COPY', embed_textures=True,
                             colors_type='SRGB', use_metadata=False)
    bpy.ops.wm.collada_export(filepath=path + '.dae', use_texture_copies=True, triangulate=False)
    bpy.ops.export_mesh.ply(filepath=path + '.ply', use_ascii=True, use_selection=False,
                            use_normals=True, use_uv_coords=True, use_colors=True)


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
export('smooth_cylinder')

# 2. A textured box with two UV maps and corner colours.
reset()
b = box('textured_box', (0, 0, 0))
me = b.data
second = me.uv_layers.new(name='UVMap.001')
for i, loop in enumerate(second.data):
    loop.uv = (0.25 + 0.5 * ((i * 7) % 5) / 4.0, 0.125 * (i % 8))
# Corner colours, equal at each vertex (see colours_on).
col = me.color_attributes.new(name='Col', type='BYTE_COLOR', domain='CORNER')
for loop, c in zip(me.loops, col.data):
    i = loop.vertex_index
    c.color = ((i % 4) / 3.0, (i // 4) / 1.0, 0.5, 1.0)
me.materials.append(textured_material('checker_box'))
export('textured_box')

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
# Beside it, one whose roughness and metallic come from one image, green and blue, as glTF
# keeps them.
maps = box('pbr_maps', (3, 0, 0))
mat = bpy.data.materials.new('metal_maps')
mat.use_nodes = True
nt = mat.node_tree
bsdf = nt.nodes['Principled BSDF']
bsdf.inputs['Metallic'].default_value = 1.0
bsdf.inputs['Roughness'].default_value = 1.0
img = bpy.data.images.new('metal_roughness', 4, 4, alpha=False)
px = []
for y in range(4):
    for x in range(4):
        px += [0.0, 0.2 + 0.2 * x, 0.25 * y, 1.0]
img.pixels = px
img.filepath_raw = os.path.join(here, 'metal_roughness.png')
img.file_format = 'PNG'
img.save()
img.pack()
tex = nt.nodes.new('ShaderNodeTexImage')
tex.image = img
tex.image.colorspace_settings.name = 'Non-Color'
sep = nt.nodes.new('ShaderNodeSeparateColor')
nt.links.new(tex.outputs['Color'], sep.inputs['Color'])
nt.links.new(sep.outputs['Green'], bsdf.inputs['Roughness'])
nt.links.new(sep.outputs['Blue'], bsdf.inputs['Metallic'])
maps.data.materials.append(mat)
export('pbr')

# 4. Two textured boxes that touch face to face, and one that touches nothing.
reset()
for name, x in (('left', 0.0), ('right', 1.0), ('apart', 4.0)):
    o = box(name, (x, 0, 0))
    o.data.materials.append(textured_material('checker_' + name))
# The one apart is turned and stretched: its normals go through its node's placement.
o.rotation_euler = (0.0, 0.0, math.radians(30))
o.scale = (1.0, 1.0, 2.0)
export('kit')


def export_obj(stem, selected):
    bpy.ops.wm.obj_export(filepath=os.path.join(here, stem + '.obj'), forward_axis='Y',
                          up_axis='Z', export_normals=True, export_uv=True,
                          export_materials=True, export_pbr_extensions=True, path_mode='STRIP',
                          export_selected_objects=selected)


export_obj('kit', False)
# The two that touch, each alone, to be joined at their touching quads.
for name in ('left', 'right'):
    bpy.ops.object.select_all(action='DESELECT')
    bpy.data.objects[name].select_set(True)
    export_obj('kit_' + name, True)
    bpy.ops.export_scene.fbx(filepath=os.path.join(here, 'kit_' + name + '.fbx'),
                             path_mode='COPY', embed_textures=True, use_selection=True,
                             use_metadata=False)
