"""One assembly per file, as tasks on Dask distributed.

    python3 -m meldrakit.batch INPUT... -o OUTDIR [--scheduler ADDRESS]
                               [--accuracy auto|TEXT] [--format EXT]

Each INPUT is read as a kit of parts, assembled (every junction among its parts) and
written to OUTDIR/<stem>.<EXT> (.obj unless --format says otherwise). Without
--scheduler the tasks run on a local cluster of worker processes; with it, on the
cluster of that scheduler (`dask-scheduler`, `dask-worker ADDRESS` on other machines:
every worker imports meldrakit and sees the inputs and OUTDIR under the same paths).

stdout: one JSON line per file as it finishes: {"input", "output", "ok", and either the
report fields of `meldrakit assemble --json` or "error" (and "code" for a numbered
message)}, plus "warnings". stderr: a progress bar. A file that fails is reported and
the others go on; the exit status is 1 if any failed, 2 for bad usage.
"""

import argparse
import json
import logging
import os
import sys
import warnings

WRITTEN_FORMATS = ("obj", "glb", "gltf", "ply", "stl")


def assemble_file(path, output, accuracy):
    """The task: read path, assemble its parts, write them to output. Never raises: a
    failure is a summary with "ok": false and "error"."""
    import meldrakit

    summary = {"input": path, "output": None, "ok": False}
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            result = meldrakit.assemble(meldrakit.read(path), accuracy=accuracy)
            meldrakit.write(result.objects, output)
            summary.update(result.report)
            summary["output"] = output
            summary["ok"] = True
        except meldrakit.Error as error:
            summary["error"] = str(error)
            if error.code is not None:
                summary["code"] = error.code
        except Exception as error:  # a task that fails otherwise is still one file's report
            summary["error"] = f"{type(error).__name__}: {error}"
    summary["warnings"] = [str(w.message) for w in caught]
    return summary


def _parse(argv):
    parser = argparse.ArgumentParser(
        prog="python3 -m meldrakit.batch",
        description="One assembly per input file, as tasks on Dask distributed.")
    parser.add_argument("inputs", nargs="+", metavar="INPUT", help="a file of parts")
    parser.add_argument("-o", dest="outdir", required=True, metavar="OUTDIR",
                        help="the folder that receives OUTDIR/<stem>.<ext> (made if missing)")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="a running scheduler (tcp://host:8786); default: a local cluster")
    parser.add_argument("--accuracy", default="auto", metavar="auto|TEXT",
                        help="the tolerance: auto (default) or an accuracy text such as 0.01")
    parser.add_argument("--format", default="obj", metavar="EXT",
                        help="the output format: " + ", ".join(WRITTEN_FORMATS) + " (default obj)")
    parser.add_argument("--workers", type=int, default=None, metavar="N",
                        help="worker processes of the local cluster (default: one per core, "
                             "at most one per file)")
    args = parser.parse_args(argv)
    args.format = args.format.lower().lstrip(".")
    if args.format not in WRITTEN_FORMATS:
        parser.error(f"--format {args.format}: write one of " + ", ".join(WRITTEN_FORMATS))
    if args.workers is not None and args.workers < 1:
        parser.error("--workers must be at least 1")
    # Workers may run elsewhere and in other folders: every path goes out absolute.
    args.inputs = [os.path.abspath(p) for p in args.inputs]
    args.outdir = os.path.abspath(args.outdir)
    outputs = {}
    for path in args.inputs:
        output = os.path.join(args.outdir,
                              os.path.splitext(os.path.basename(path))[0] + "." + args.format)
        if output in outputs:
            parser.error(f"{outputs[output]} and {path} would both write {output}")
        outputs[output] = path
    args.outputs = list(outputs)
    return args


class _Bar:
    """The progress bar on stderr: redrawn in place on a terminal, a line per file
    otherwise."""

    def __init__(self, total, stream=sys.stderr):
        self.total, self.done, self.failed, self.stream = total, 0, 0, stream
        self.tty = stream.isatty()

    def step(self, ok):
        self.done += 1
        self.failed += not ok
        width = 30
        filled = width * self.done // self.total
        line = (f"[{'#' * filled}{'.' * (width - filled)}] {self.done}/{self.total} files"
                + (f", {self.failed} failed" if self.failed else ""))
        self.stream.write(("\r" if self.tty else "") + line + ("" if self.tty else "\n"))
        if self.tty and self.done == self.total:
            self.stream.write("\n")
        self.stream.flush()


def _client(args):
    from dask.distributed import Client, LocalCluster

    if args.scheduler:
        return Client(args.scheduler), None
    workers = args.workers or max(1, min(len(args.inputs), os.cpu_count() or 1))
    cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                           dashboard_address=None, silence_logs=logging.ERROR)
    return Client(cluster), cluster


def main(argv=None):
    args = _parse(sys.argv[1:] if argv is None else argv)
    os.makedirs(args.outdir, exist_ok=True)
    from dask.distributed import as_completed

    client, cluster = _client(args)
    failed = 0
    try:
        futures = client.map(assemble_file, args.inputs, args.outputs,
                             [args.accuracy] * len(args.inputs), pure=False)
        source = {f.key: path for f, path in zip(futures, args.inputs)}
        bar = _Bar(len(futures))
        for future in as_completed(futures):
            try:
                summary = future.result()
            except Exception as error:  # the task never ran to its end (a worker died)
                summary = {"input": source[future.key], "output": None, "ok": False,
                           "error": f"{type(error).__name__}: {error}", "warnings": []}
            print(json.dumps(summary), flush=True)
            failed += not summary["ok"]
            bar.step(summary["ok"])
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
