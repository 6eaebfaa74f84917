"""The package's interface: parts, files in every written format, info, assemble and join
against the command line of the same build."""

import json
import warnings

import numpy as np
import pytest

import meldrakit
from conftest import EXAMPLES, grid_box, tower


def same_mesh(a, b):
    assert a.name == b.name
    np.testing.assert_array_equal(a.vertices, b.vertices)
    assert [f.tolist() for f in a.faces] == [f.tolist() for f in b.faces]


def test_part_from_every_kind_of_face_list():
    vertices = [[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0]]
    kinds = [
        [[0, 1, 2], [0, 2, 3]],
        [(0, 1, 2), (0, 2, 3)],
        [np.array([0, 1, 2], dtype=np.int32), np.array([0, 2, 3], dtype=np.uint16)],
        np.array([[0, 1, 2], [0, 2, 3]]),
    ]
    for faces in kinds:
        part = meldrakit.Part(vertices, faces, "quad")
        assert part.name == "quad"
        assert part.vertices.dtype == np.float64 and part.vertices.shape == (4, 3)
        np.testing.assert_array_equal(part.vertices, vertices)
        assert [f.tolist() for f in part.faces] == [[0, 1, 2], [0, 2, 3]]
        assert part.uvs is None and part.face_uvs is None
        assert part.materials == ["default"] and part.face_materials.tolist() == [0, 0]
    mixed = meldrakit.Part(vertices, [[0, 1, 2, 3], [0, 2, 3]])
    assert [len(f) for f in mixed.faces] == [4, 3] and mixed.name == ""


def test_part_attributes_and_rename():
    part = meldrakit.Part([[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0]], [[0, 1, 2], [0, 2, 3]],
                          "p", uvs=[[0, 0], [1, 0], [1, 1]], face_uvs=[[0, 1, 2], [0, 2, -1]],
                          materials=["red", "blue"], face_materials=[1, 0])
    np.testing.assert_array_equal(part.uvs, [[0, 0], [1, 0], [1, 1]])
    assert [f.tolist() for f in part.face_uvs] == [[0, 1, 2], [0, 2, -1]]
    assert part.materials == ["red", "blue"] and part.face_materials.tolist() == [1, 0]
    part.name = "renamed"
    assert part.name == "renamed" and "renamed" in repr(part)


@pytest.mark.parametrize("ext", ["obj", "glb", "gltf", "ply", "stl"])
def test_write_and_read_back(tmp_path, ext):
    box = grid_box(2, (1.0, -2.0, 0.5), 3.0, "crate")
    path = tmp_path / f"crate.{ext}"
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # PLY and STL say what they cannot hold
        meldrakit.write([box], path)
    (back,) = meldrakit.read(path)
    # The same points and the same surface: glTF and STL keep triangles, two per quad.
    assert sorted(map(tuple, back.vertices.tolist())) == sorted(map(tuple, box.vertices.tolist()))
    triangles = ext in ("glb", "gltf", "stl")
    assert [len(f) for f in back.faces] == ([3] * 48 if triangles else [4] * 24)
    assert meldrakit.info(path)["objects"][0]["closed"]
    if ext in ("obj", "glb", "gltf"):
        assert back.name == "crate"


def test_info_is_what_the_command_line_says(cli, tmp_path):
    kit = tmp_path / "kit.obj"
    meldrakit.write(tower(3) + [grid_box(2, (5.0, 0.0, 0.0), name="apart")], kit)
    for path in [kit, EXAMPLES / "pedestal.obj", EXAMPLES / "column.obj"]:
        expected = json.loads(cli("info", path, "--json").stdout)
        assert meldrakit.info(path) == expected
        assert meldrakit.info(str(path))["objects"][0]["closed"] is True


@pytest.mark.parametrize("count,n", [(2, 1), (3, 1), (2, 3)])
def test_assemble_a_tower(count, n):
    result = meldrakit.assemble(tower(count, n))
    side = (n + 1) ** 2
    assert (result.parts, result.junctions, result.contacts) == (count, (count - 1) * n * n, 0)
    assert result.welded_vertices == (count - 1) * side
    (joined,) = result.objects
    assert joined.name == "block0"
    # Welded rings become one; the inner points of a junction side belong to no face left.
    inner = (n - 1) ** 2
    assert len(joined.vertices) == count * (6 * n * n + 2) - (count - 1) * (side + inner)
    assert len(joined.faces) == count * 6 * n * n - (count - 1) * 2 * n * n
    report = result.object_reports[0]
    assert report["closed"] and report["boundary_edges"] == 0
    assert report["vertices"] == len(joined.vertices) and report["faces"] == len(joined.faces)
    assert result.tolerance["automatic"] and result.accuracy is None


def test_assemble_is_what_the_command_line_says(cli, tmp_path):
    kit = tmp_path / "kit.obj"
    meldrakit.write(tower(3, 2) + [grid_box(1, (9.0, 0.0, 0.0), name="apart")], kit)
    for accuracy in ["auto", "0.01"]:
        out = tmp_path / f"out_{accuracy}.obj"
        expected = json.loads(cli("assemble", kit, "-o", out, "--accuracy", accuracy, "--json").stdout)
        result = meldrakit.assemble(meldrakit.read(kit), accuracy=accuracy)
        for key in ("output", "seconds", "cpu_seconds", "peak_rss_mb"):
            expected.pop(key)
        assert result.report == expected
        written = meldrakit.read(out)
        assert len(written) == len(result.objects) == 2
        for a, b in zip(written, result.objects):
            same_mesh(a, b)


def test_assemble_without_junction_gives_the_parts_back():
    parts = [grid_box(1, name="a"), grid_box(1, (3.0, 0.0, 0.0), name="b")]
    result = meldrakit.assemble(parts)
    assert result.junctions == 0 and len(result.objects) == 2
    for a, b in zip(result.objects, parts):
        same_mesh(a, b)


@pytest.mark.parametrize("pair", ["boxes", "demo"])
def test_join_is_what_the_command_line_writes(cli, tmp_path, pair):
    if pair == "boxes":
        first, second = tmp_path / "a.obj", tmp_path / "b.obj"
        lower, upper = tower(2, 2)
        meldrakit.write([lower], first)
        meldrakit.write([upper], second)
    else:
        first, second = EXAMPLES / "pedestal.obj", EXAMPLES / "column.obj"
    out = tmp_path / "joined.obj"
    cli("join", first, second, "-o", out)
    (a,), (b,) = meldrakit.read(first), meldrakit.read(second)
    a.name = first.stem  # the command line names each input after its file
    joined = meldrakit.join(a, b)
    (expected,) = meldrakit.read(out)
    same_mesh(joined, expected)
    assert joined.materials == expected.materials
    assert joined.face_materials.tolist() == expected.face_materials.tolist()
    if expected.uvs is not None:
        np.testing.assert_array_equal(joined.uvs, expected.uvs)
