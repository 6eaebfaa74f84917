"""The engine's runs from Python: the interpreter's lock released while they work,
progress, cancel, and several threads at once."""

import sys
import threading

import pytest

import meldrakit
from conftest import tower


def test_other_threads_run_while_the_engine_works():
    # A long switch interval: a thread that held the interpreter's lock through the run
    # would keep it until the run ends, so the counting loop could not move while the
    # engine works. Released, the loop runs at once.
    parts = tower(2, 60)
    in_engine = threading.Event()
    counts = []

    def work():
        in_engine.set()
        counts.append(("result", meldrakit.assemble(parts)))
        in_engine.clear()

    old = sys.getswitchinterval()
    sys.setswitchinterval(5.0)
    try:
        worker = threading.Thread(target=work)
        worker.start()
        in_engine.wait()
        meanwhile = 0
        while in_engine.is_set():
            meanwhile += 1
            threading.Event().wait(0.0005)  # hands the lock back so the run can end
        worker.join()
    finally:
        sys.setswitchinterval(old)
    assert counts[0][1].junctions == 3600
    assert meanwhile > 0


def record(stop_when=None, raise_when=None):
    calls = []

    def progress(done, total):
        calls.append((done, total))
        if raise_when and raise_when(done, total, len(calls)):
            raise ZeroDivisionError("from the callback")
        if stop_when and stop_when(done, total, len(calls)):
            return False
        return None  # anything but False goes on

    return calls, progress


def test_progress_from_start_to_end():
    calls, progress = record()
    result = meldrakit.assemble(tower(3, 20), progress=progress)
    assert result.junctions == 800
    totals = {total for _, total in calls}
    assert len(totals) == 1 and totals.pop() > 0
    assert calls[0][0] == 0 and calls[-1][0] == calls[-1][1]
    assert [d for d, _ in calls] == sorted(d for d, _ in calls)
    assert len(calls) > 3  # it goes on between start and end


@pytest.mark.parametrize("stop_when", [
    lambda done, total, n: n == 1,             # at the start
    lambda done, total, n: n == 3,             # while it works
    lambda done, total, n: done == total,      # at the end: nothing is returned either
])
def test_cancel(stop_when):
    calls, progress = record(stop_when=stop_when)
    with pytest.raises(meldrakit.Cancelled) as caught:
        meldrakit.assemble(tower(3, 20), progress=progress)
    assert isinstance(caught.value, meldrakit.Error) and caught.value.code == -1100
    # No call after the one that said stop, and the next run is whole.
    assert stop_when(*calls[-1], len(calls))
    assert meldrakit.assemble(tower(3, 20)).junctions == 800


def test_an_exception_in_the_callback_stops_the_run_and_passes_out():
    calls, progress = record(raise_when=lambda done, total, n: n == 2)
    with pytest.raises(ZeroDivisionError, match="from the callback"):
        meldrakit.assemble(tower(3, 20), progress=progress)
    assert len(calls) == 2


def test_threads_at_once_get_what_one_at_a_time_gets():
    kits = [tower(2, 10), tower(3, 4), tower(4, 1), tower(2, 10)]
    alone = [meldrakit.assemble(k).report for k in kits]
    together = [None] * len(kits)

    def run(i):
        together[i] = meldrakit.assemble(kits[i]).report

    threads = [threading.Thread(target=run, args=(i,)) for i in range(len(kits))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert together == alone


def test_a_callback_that_calls_the_package_is_refused_not_left_waiting():
    inner = []

    def progress(done, total):
        inner.append((done, total))
        meldrakit.assemble(tower(2))

    with pytest.raises(meldrakit.Error, match="progress callback"):
        meldrakit.assemble(tower(2), progress=progress)
    assert len(inner) == 1
