"""Bad input raises meldrakit.Error, never a crash: parts, files, runs."""

import math
import os

import numpy as np
import pytest

import meldrakit
from conftest import grid_box, tower

QUAD = [[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0]]
TWO = [[0, 1, 2], [0, 2, 3]]


@pytest.mark.parametrize("vertices,faces,extra", [
    ([[0, 0], [1, 0], [1, 1]], [[0, 1, 2]], {}),                      # (N, 2)
    ([0, 0, 0, 1, 0, 0, 1, 1, 0], [[0, 1, 2]], {}),                   # flat
    ([[0, 0, 0], [1, 0], [1, 1, 0]], [[0, 1, 2]], {}),                # ragged
    ([[0, 0, 0], [1, 0, math.nan], [1, 1, 0]], [[0, 1, 2]], {}),      # NaN
    ([[0, 0, 0], [1, 0, math.inf], [1, 1, 0]], [[0, 1, 2]], {}),      # infinity
    ([[0, 0, 0], [1e300, 0, 0], [1, 1, 0]], [[0, 1, 2]], {}),         # beyond single precision
    ([["a", "b", "c"]] * 3, [[0, 1, 2]], {}),                         # no numbers
    (QUAD, [[0, 1, 4]], {}),                                          # index out of range
    (QUAD, [[-1, 0, 1]], {}),                                         # negative index
    (QUAD, [[0, 1, 2**40]], {}),                                      # beyond 32 bits
    (QUAD, [[0, 1]], {}),                                             # fewer than 3 corners
    (QUAD, [[]], {}),                                                 # no corners
    (QUAD, [[0.0, 1.0, 2.0]], {}),                                    # float indices
    (QUAD, [], {}),                                                   # no faces
    (QUAD, np.array([0, 1, 2]), {}),                                  # one flat array
    (QUAD, 5, {}),                                                    # not a list
    (QUAD, "012", {}),                                                # a text
    (QUAD, [[0, 1, 2], None], {}),                                    # no face
    (QUAD, TWO, {"face_uvs": TWO}),                                   # face_uvs without uvs
    (QUAD, TWO, {"uvs": [[0, 0]], "face_uvs": TWO}),                  # uv index out of range
    (QUAD, TWO, {"uvs": [[0, 0]] * 4, "face_uvs": [[0, 1, 2]]}),      # one entry short
    (QUAD, TWO, {"uvs": [[0, 0]] * 4, "face_uvs": [[0, 1], [0, 1, 2]]}),  # corners short
    (QUAD, TWO, {"uvs": [[0, math.nan]], "face_uvs": None}),          # NaN texture coordinate
    (QUAD, TWO, {"face_materials": [0, 1]}),                          # no such material
    (QUAD, TWO, {"materials": ["a"], "face_materials": [0]}),         # one per face
    (QUAD, TWO, {"materials": []}),                                   # no material
    (QUAD, TWO, {"materials": [1]}),                                  # not a name
])
def test_bad_part(vertices, faces, extra):
    with pytest.raises(meldrakit.Error):
        meldrakit.Part(vertices, faces, **extra)


def test_bad_files(tmp_path):
    garbage = tmp_path / "garbage.obj"
    garbage.write_text("v 0 0 0\nv a b c\nf 1 2 3\n")
    unknown = tmp_path / "model.xyz"
    unknown.write_text("0 0 0\n")
    empty = tmp_path / "empty.ply"
    empty.write_bytes(b"")
    folder = tmp_path / "folder.obj"
    folder.mkdir()
    for path in [tmp_path / "missing.obj", garbage, unknown, empty, folder]:
        for call in (meldrakit.read, meldrakit.info):
            with pytest.raises(meldrakit.Error) as caught:
                call(path)
            assert caught.value.code is None and str(caught.value)
    for path in [tmp_path / "out.xyz", tmp_path / "no" / "such" / "folder.obj", folder]:
        with pytest.raises(meldrakit.Error):
            meldrakit.write([grid_box(1)], path)
    assert not os.path.exists(tmp_path / "out.xyz")
    for bad in [[], [1], "box", None, 3]:
        with pytest.raises(meldrakit.Error):
            meldrakit.write(bad, tmp_path / "out.obj")
    with pytest.raises(meldrakit.Error):
        meldrakit.read(3.5)


@pytest.mark.parametrize("parts,kwargs,code", [
    ([], {}, None),
    ([grid_box(1), "box"], {}, None),
    (tower(2), {"accuracy": "abc"}, None),                 # the field rejects the text
    (tower(2), {"accuracy": True}, None),
    (tower(2, 8), {"accuracy": "0.5"}, -1200),             # too coarse for 1/8 edges
    (tower(2), {"progress": "not callable"}, None),
])
def test_bad_assembly(parts, kwargs, code):
    with pytest.raises(meldrakit.Error) as caught:
        meldrakit.assemble(parts, **kwargs)
    assert caught.value.code == code
    assert not isinstance(caught.value, meldrakit.Cancelled)


def test_too_coarse_names_what_works():
    with pytest.raises(meldrakit.Error, match=r"too coarse: the finest edge, 0\.125 long"):
        meldrakit.assemble(tower(2, 8), accuracy="0.5")


@pytest.mark.parametrize("first,second,accuracy,code,number", [
    (grid_box(1), grid_box(1, (5.0, 0.0, 0.0)), "0.01", -1006, 6),   # no junction
    (meldrakit.Part(QUAD, TWO), grid_box(1), "0.01", -1003, 3),      # first: no polyhedron
    (grid_box(1), meldrakit.Part(QUAD, TWO), "0.01", -1004, 4),
    (*tower(2), "x", None, None),                                     # the field rejects it
])
def test_join_stopped(first, second, accuracy, code, number):
    with pytest.raises(meldrakit.Error) as caught:
        meldrakit.join(first, second, accuracy)
    assert caught.value.code == code and caught.value.number == number
    if number is not None:
        assert str(caught.value).startswith(f"MDR : {number:02d}")


def test_join_takes_parts():
    for first, second in [(grid_box(1), None), ("a", grid_box(1))]:
        with pytest.raises(meldrakit.Error):
            meldrakit.join(first, second)
