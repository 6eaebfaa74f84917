"""python3 -m meldrakit.batch: one assembly per file on a local cluster, on a scheduler
with two workers started as processes of their own, and its usage errors."""

import json
import os
import pathlib
import socket
import subprocess
import sys

import pytest

import meldrakit
from conftest import grid_box, tower


def environment():
    """This environment with the folder this meldrakit came from first on the path, as an
    absolute path: workers run in folders of their own."""
    env = dict(os.environ)
    here = str(pathlib.Path(meldrakit.__file__).resolve().parents[1])
    env["PYTHONPATH"] = os.pathsep.join([here] + [p for p in [env.get("PYTHONPATH")] if p])
    return env


def batch(*args, timeout=120):
    return subprocess.run([sys.executable, "-m", "meldrakit.batch", *map(str, args)],
                          capture_output=True, text=True, timeout=timeout, env=environment())


@pytest.fixture
def kits(tmp_path):
    """Two kits that assemble, one whose parts touch nothing, and a file that cannot be
    read: (paths, expected junctions by stem, None for the unreadable one)."""
    folder = tmp_path / "in"
    folder.mkdir()
    # glTF holds triangles: the stack's two touching sides of 2 x 2 quads are 16 junctions.
    expected = {"pair": 1, "stack": 16, "apart": 0, "broken": None}
    meldrakit.write(tower(2), folder / "pair.obj")
    meldrakit.write(tower(3, 2), folder / "stack.glb")
    meldrakit.write([grid_box(1), grid_box(1, (4.0, 0.0, 0.0))], folder / "apart.gltf")
    (folder / "broken.obj").write_text("v 0 0 0\nf 1 2 3\n")
    paths = [folder / "pair.obj", folder / "stack.glb", folder / "apart.gltf",
             folder / "broken.obj"]
    return paths, expected


def check_outputs(done, outdir, expected, ext):
    lines = [json.loads(line) for line in done.stdout.splitlines()]
    assert sorted(pathlib.Path(s["input"]).stem for s in lines) == sorted(expected)
    for summary in lines:
        stem = pathlib.Path(summary["input"]).stem
        output = outdir / f"{stem}.{ext}"
        if expected[stem] is None:
            assert not summary["ok"] and summary["error"] and summary["output"] is None
            assert not output.exists()
            continue
        assert summary["ok"] and summary["output"] == str(output)
        assert summary["junctions"] == expected[stem]
        objects = meldrakit.read(output)
        assert len(objects) == len(summary["objects"])
        assert [o.name for o in objects] == [r["name"] for r in summary["objects"]]
    assert done.returncode == (1 if None in expected.values() else 0)
    # The bar ends with every file counted.
    assert f"{len(expected)}/{len(expected)} files" in done.stderr


def test_local_cluster(tmp_path, kits):
    paths, expected = kits
    outdir = tmp_path / "out"  # made by the batch
    done = batch(*paths, "-o", outdir, "--workers", "2", "--format", ".GLB")
    check_outputs(done, outdir, expected, "glb")
    assert "1 failed" in done.stderr


def test_all_good_exits_0_and_takes_the_accuracy(tmp_path, kits):
    paths, expected = kits
    done = batch(paths[0], paths[1], "-o", tmp_path / "out", "--accuracy", "0.01", "--workers", "1")
    check_outputs(done, tmp_path / "out", {"pair": 1, "stack": 16}, "obj")
    assert {json.loads(line)["accuracy"] for line in done.stdout.splitlines()} == {0.01}


@pytest.mark.parametrize("args", [
    ["--format", "fbx"],                     # not written
    ["--workers", "0"],
    ["--same-stem"],                          # two inputs, one output
    [],                                       # no -o
])
def test_usage(tmp_path, kits, args):
    paths, _ = kits
    if args == ["--same-stem"]:
        other = tmp_path / "other"
        other.mkdir()
        (other / "pair.obj").write_bytes(paths[0].read_bytes())
        args = [paths[0], other / "pair.obj", "-o", tmp_path / "out"]
    elif args:
        args = [paths[0], "-o", tmp_path / "out", *args]
    else:
        args = [paths[0]]
    done = batch(*args)
    assert done.returncode == 2 and done.stderr and not done.stdout
    assert not (tmp_path / "out" / "pair.obj").exists()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def test_a_scheduler_and_two_workers(tmp_path, kits):
    paths, expected = kits
    address = f"tcp://127.0.0.1:{free_port()}"
    logs = tmp_path / "logs"
    logs.mkdir()
    dask = [sys.executable, "-m"]
    started = []

    def start(name, *args):
        with open(logs / f"{name}.log", "w") as log:
            started.append(subprocess.Popen([*dask, *args], stdout=log, stderr=subprocess.STDOUT,
                                            cwd=tmp_path, env=environment()))

    try:
        start("scheduler", "distributed.cli.dask_scheduler", "--host", "127.0.0.1",
              "--port", address.rsplit(":", 1)[1], "--no-dashboard")
        for i in range(2):
            start(f"worker{i}", "distributed.cli.dask_worker", address, "--nthreads", "1",
                  "--no-dashboard", "--name", f"worker{i}", "--local-directory", str(tmp_path))
        from dask.distributed import Client

        with Client(address, timeout=60) as client:
            client.wait_for_workers(2, timeout=60)
            assert len(client.scheduler_info()["workers"]) == 2
        done = batch(*paths, "-o", tmp_path / "out", "--scheduler", address)
        check_outputs(done, tmp_path / "out", expected, "obj")
    finally:
        for process in reversed(started):
            process.terminate()
        for process in started:
            try:
                process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
