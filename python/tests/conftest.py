"""Fixtures of the package's tests: kits of boxes built in numpy, the command line of the
same build (MELDRAKIT_CLI, set by ctest), and the demo pair."""

import os
import pathlib
import shutil
import subprocess

import numpy as np
import pytest

import meldrakit

EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples"


def grid_box(n, origin=(0.0, 0.0, 0.0), size=1.0, name="box"):
    """A closed box whose every side is n x n quads, faces outwards."""
    index, vertices, faces = {}, [], []

    def vid(p):
        if p not in index:
            index[p] = len(vertices)
            vertices.append([origin[a] + p[a] * size / n for a in range(3)])
        return index[p]

    for a in range(n):
        for b in range(n):
            quads = [
                [(a, b, 0), (a, b + 1, 0), (a + 1, b + 1, 0), (a + 1, b, 0)],  # -z
                [(a, b, n), (a + 1, b, n), (a + 1, b + 1, n), (a, b + 1, n)],  # +z
                [(a, 0, b), (a + 1, 0, b), (a + 1, 0, b + 1), (a, 0, b + 1)],  # -y
                [(a, n, b), (a, n, b + 1), (a + 1, n, b + 1), (a + 1, n, b)],  # +y
                [(0, a, b), (0, a, b + 1), (0, a + 1, b + 1), (0, a + 1, b)],  # -x
                [(n, a, b), (n, a + 1, b), (n, a + 1, b + 1), (n, a, b + 1)],  # +x
            ]
            faces.extend([vid(p) for p in q] for q in quads)
    return meldrakit.Part(np.array(vertices), faces, name)


def tower(count, n=1):
    """count boxes stacked along z, each touching the next through a whole side."""
    return [grid_box(n, (0.0, 0.0, float(k)), name=f"block{k}") for k in range(count)]


@pytest.fixture
def cli():
    """Runs the command line of this build; returns the finished process."""
    path = os.environ.get("MELDRAKIT_CLI") or shutil.which("meldrakit")
    if not path:
        pytest.skip("the command line is not built (MELDRAKIT_CLI)")

    def run(*args, check=True):
        done = subprocess.run([path, *map(str, args)], capture_output=True, text=True)
        if check and done.returncode != 0:
            raise AssertionError(f"meldrakit {args} failed: {done.stderr}")
        return done

    return run
