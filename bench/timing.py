"""Times one command for the end-to-end benchmarks (bench/e2e, bench/contact)."""
import subprocess
import time


def timed(cmd):
    """Runs cmd under /usr/bin/time -v. Returns the wall clock, the finished process
    (stdout is the command's; time's report is taken out of stderr) and the resources:
    rss (peak resident MB), user and sys (CPU seconds), faults (minor page faults)."""
    start = time.monotonic()
    p = subprocess.run(["/usr/bin/time", "-v"] + cmd, capture_output=True, text=True)
    wall = time.monotonic() - start
    fields = {}
    for line in p.stderr.splitlines():
        key, _, value = line.strip().rpartition(": ")
        fields[key] = value
    use = dict(rss=int(fields.get("Maximum resident set size (kbytes)", 0)) / 1024.0,
               user=float(fields.get("User time (seconds)", 0)),
               sys=float(fields.get("System time (seconds)", 0)),
               faults=int(fields.get("Minor (reclaiming a frame) page faults", 0)))
    return wall, p, use
