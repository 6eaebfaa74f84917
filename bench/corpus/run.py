#!/usr/bin/env python3
"""Reads every file of Debian's assimp-testmodels and openscad-testing-data packages with
meldrakit and reports, for each: read (objects, faces), refused (the reason), or read
with parts skipped or faces left out (the warnings); then the faces in and out of a plain
convert to PLY, and whether any face went missing without a warning.

  python3 bench/corpus/run.py [--meldrakit build/bin/meldrakit] [--out report.tsv] [FOLDER...]

Files of a type meldrakit does not read (images, scripts, .mtl, .bin) are counted apart.
`convert IN OUT.ply` is used when the program has it; otherwise `assemble IN -o OUT.ply`,
which writes only where the file's parts meet (faces out are then left open).
Not part of ctest: it takes minutes and needs the two packages."""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile

FOLDERS = ['/usr/share/assimp/models', '/usr/share/openscad/testdata', '/usr/share/openscad/regression']
LEFT_OUT = re.compile(r'(\d[\d,]*) faces? without area left out')


def run(cmd, timeout):
    try:
        p = subprocess.run(cmd, capture_output=True, text=True, errors='replace', timeout=timeout)
        return p.returncode, p.stdout, p.stderr
    except subprocess.TimeoutExpired:
        return None, '', 'timed out after %d s' % timeout


def faces_of(info_json):
    d = json.loads(info_json.splitlines()[0])
    return len(d['objects']), sum(o['faces'] for o in d['objects'])


def lines(text):
    return [l for l in text.splitlines() if l.strip()]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--meldrakit', default=os.path.join(os.path.dirname(__file__), '../../build/bin/meldrakit'))
    ap.add_argument('--out', default=None, help='tab-separated report (default: stdout)')
    ap.add_argument('--timeout', type=int, default=300)
    ap.add_argument('folders', nargs='*', default=FOLDERS)
    a = ap.parse_args()
    exe = os.path.abspath(a.meldrakit)
    has_convert = 'convert' in run([exe, '--help'], 30)[1]
    files = sorted(os.path.join(r, f) for d in a.folders for r, _, fs in os.walk(d) for f in fs)
    out = open(a.out, 'w') if a.out else sys.stdout
    out.write('file\tstatus\tobjects\tfaces_in\tleft_out\tfaces_out\tnote\n')
    totals = dict(files=0, not_model=0, read=0, refused=0, with_warnings=0, skipped_parts=0, companions_skipped=0, faces_in=0,
                  left_out=0, faces_out=0, converted=0, convert_failed=0, lost=0)
    reasons = {}
    tmp = tempfile.mkdtemp(prefix='meldra_corpus_')
    for path in files:
        totals['files'] += 1
        rc, so, se = run([exe, 'info', '--json', path], a.timeout)
        err = lines(se)
        if rc != 0:
            reason = err[-1] if err else 'exit %s' % rc
            if "unsupported file type" in reason or 'no file extension' in reason:
                totals['not_model'] += 1
                continue
            totals['refused'] += 1
            why = reason.split(path + ':', 1)[-1].strip()
            why = re.sub(r'^\d+: ', '', why)  # OBJ's line number
            reasons[why[:70]] = reasons.get(why[:70], 0) + 1
            out.write('%s\trefused\t\t\t\t\t%s\n' % (path, why))
            continue
        objects, faces = faces_of(so)
        left = sum(int(m.group(1).replace(',', '')) for l in err for m in [LEFT_OUT.search(l)] if m)
        skipped = [l for l in err if "part '" in l and 'skipped' in l]
        companions = [l for l in err if 'the file it names' in l]
        totals['read'] += 1
        totals['faces_in'] += faces
        totals['left_out'] += left
        totals['with_warnings'] += bool(err)
        totals['skipped_parts'] += len(skipped)
        totals['companions_skipped'] += len(companions)
        # A plain convert: every face that was read comes out.
        target = os.path.join(tmp, 'out.ply')
        if os.path.exists(target):
            os.remove(target)
        cmd = [exe, 'convert', path, target] if has_convert else [exe, 'assemble', path, '-o', target]
        crc, _, cse = run(cmd, a.timeout)
        faces_out = ''
        note = '; '.join(l.split(': ', 1)[-1] for l in err)[:200]
        if crc == 0 and os.path.exists(target):
            orc, oso, ose = run([exe, 'info', '--json', target], a.timeout)
            if orc != 0:
                totals['convert_failed'] += 1
                note = ('its output does not read back: %s; ' % (lines(ose)[-1] if lines(ose) else orc)) + note
            else:
                faces_out = faces_of(oso)[1]
                totals['converted'] += 1
                totals['faces_out'] += faces_out
                # PLY keeps polygons: as many faces out as in, unless a face had holes.
                if faces_out != faces:
                    totals['lost'] += 1
                    note = ('%d faces in, %d out; ' % (faces, faces_out)) + note
        else:
            totals['convert_failed'] += 1
            note = ('convert: %s; ' % (lines(cse)[-1] if lines(cse) else 'exit %s' % crc)) + note
        status = 'read, parts skipped' if skipped else 'read'
        out.write('%s\t%s\t%d\t%d\t%d\t%s\t%s\n' % (path, status, objects, faces, left, faces_out, note))
    if out is not sys.stdout:
        out.close()
    print('\ntotals (%s):' % ('convert' if has_convert else 'assemble, no convert in this build'))
    for k, v in totals.items():
        print('  %-15s %d' % (k, v))
    print('refusals by reason:')
    for why, n in sorted(reasons.items(), key=lambda x: -x[1]):
        print('  %4d  %s' % (n, why))


if __name__ == '__main__':
    main()
