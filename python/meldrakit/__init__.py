"""MELDRAKIT in Python: parts, files, the join of two parts at coincident faces and the
assembly of a whole kit.

    import meldrakit
    parts = meldrakit.read("kit.obj")             # one Part per object
    result = meldrakit.assemble(parts)            # every junction among them
    meldrakit.write(result.objects, "out.glb")

The engine runs with the interpreter's lock released: other Python threads go on meanwhile.
Every bad input raises meldrakit.Error; a run a progress callback stops raises
meldrakit.Cancelled.
"""

import json as _json
import re as _re


class Error(Exception):
    """A failure of the tool: bad input, a file that cannot be read or written, or a
    numbered message that stopped a run.

    code: the engine's code of a numbered message, as `last_error` in the command line's
        JSON report (-1006 for "MDR : 06 - Faces (Junction) not found."), else None;
    number: the message's own number (6), else None.
    """

    def __init__(self, message, code=None):
        super().__init__(message)
        self.code = code
        match = _re.match(r"MDR : (\d+)", str(message))
        self.number = int(match.group(1)) if match else None


class Cancelled(Error):
    """The progress callback returned False: the run stopped and returned nothing."""


from ._meldrakit import Part, join, read, write  # noqa: E402  (the errors come first)
from . import _meldrakit  # noqa: E402


class Assembly:
    """What assemble made.

    objects: the result Parts (one per group of parts joined through junctions or
        contacts, the parts themselves when nothing was joined);
    the report fields of `meldrakit assemble --json`: parts, junctions, contacts,
        welded_vertices, ambiguous_faces, messages, accuracy (None when automatic),
        tolerance ({"automatic", "value", "finest_edge", "magnitude"});
    object_reports: per object {"name", "vertices", "uvs", "faces", "boundary_edges",
        "nonmanifold_edges", "closed"};
    report: all of them as one dict, as the command line prints them.
    """

    def __init__(self, objects, report):
        self.objects = objects
        self.report = report
        self.object_reports = report["objects"]
        for key in ("parts", "junctions", "contacts", "welded_vertices", "ambiguous_faces",
                    "messages", "accuracy", "tolerance"):
            setattr(self, key, report[key])

    def __repr__(self):
        return (f"<meldrakit.Assembly: {self.parts} parts, {self.junctions} junctions, "
                f"{self.contacts} contacts, {len(self.objects)} objects>")


def assemble(parts, accuracy="auto", progress=None):
    """Every junction among the parts, joined in one step (as `meldrakit assemble`).

    accuracy: 'auto' (the tolerance follows the parts) or the "Accuracy :" text ('0.01');
    progress: None or progress(done, total), called when the work starts, as it goes on
        and at the end; returning False cancels (meldrakit.Cancelled, nothing returned).
    Returns an Assembly. Raises meldrakit.Error for bad input, an accuracy too coarse
    for the parts, or a numbered message that stopped the run.
    """
    objects, fields = _meldrakit._assemble(parts, accuracy, progress)
    return Assembly(objects, _json.loads("{" + fields + "}"))


def info(path):
    """What a file holds, as one line of `meldrakit info --json`: {"path", "objects":
    [{"name", "vertices", "uvs", "faces", "triangles", "quads", "ngons", "holes",
    "materials", "bbox": {"min", "max"}, "boundary_edges", "nonmanifold_edges",
    "closed"}]}."""
    return _json.loads(_meldrakit._info(path))


__all__ = ["Assembly", "Cancelled", "Error", "Part", "assemble", "info", "join", "read",
           "write"]
