"""The long calls: their refusals, Ctrl-C, progress, several threads, help."""

import os
import pydoc
import signal
import threading

import numpy as np
import pytest

import pellucine

# A search that runs for minutes unless stopped.
LONG_SEARCH = {"m": 2**64, "random": 10**9, "dimensions": 8}


@pytest.mark.parametrize("call,error,words", [
    (lambda: pellucine.search(m=1, from_=1, to=2), ValueError, "m: must be from 2 to 2^128"),
    (lambda: pellucine.search(m="2^129", from_=1, to=2), OverflowError, "m: '2^129' is above 2^128"),
    (lambda: pellucine.search(m=97), ValueError, "the candidates are needed"),
    (lambda: pellucine.search(m=97, from_=1, to=200), ValueError, "0 to M - 1"),
    (lambda: pellucine.search(m=97, from_=1, to=9, best=0), ValueError,
     "best: '0' is not a whole number from 1 to 1000"),
    (lambda: pellucine.search(m=100, near_sqrt=5), ValueError, "powers of two"),
    (lambda: pellucine.analyze(pellucine.Generator(), dimensions=40), ValueError,
     "dimensions: '40' is not a whole number from 2 to 32"),
    (lambda: pellucine.analyze(pellucine.Generator(), normalize="worst"), ValueError,
     "normalize: 'worst' is not one of best, laminated, rogers"),
    (lambda: pellucine.sample("zeta", 5), ValueError, "is not one of uniform, exponential"),
    (lambda: pellucine.sample("normal", 5, max=3), ValueError, "max does not apply to normal"),
    (lambda: pellucine.sample("uniform", 5, min=2, max=1), ValueError, "--min"),
    (lambda: pellucine.sample("uniform", 10**13), OverflowError, "count: "),
    (lambda: pellucine.fit(None, "uniform", count=0), ValueError, "count 0 draws no samples"),
    (lambda: pellucine.fit(np.array([]), "uniform"), ValueError, "holds no values"),
    (lambda: pellucine.fit(None, "normal", alpha=2), ValueError, "alpha: "),
    (lambda: pellucine.battery(level="huge"), ValueError,
     "level: 'huge' is not one of small, medium, large"),
    (lambda: pellucine.battery(max_values=10), ValueError, "the first step takes 1024 values"),
    (lambda: pellucine.battery(np.zeros(8, np.float32)), TypeError, "uint32 or uint64"),
    (lambda: pellucine.battery(lambda n: [1.5] * n, max_values=2048), TypeError, "uint32 or uint64"),
])
def test_refusals(call, error, words):
    with pytest.raises(error) as raised:
        call()
    assert words in str(raised.value)


def test_an_exception_of_the_source_reaches_the_caller():
    def source(count):
        raise RuntimeError("the source broke")

    with pytest.raises(RuntimeError, match="the source broke"):
        pellucine.battery(source, max_values=2048)


def test_ctrl_c_stops_a_long_search():
    timer = threading.Timer(0.3, os.kill, (os.getpid(), signal.SIGINT))
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            pellucine.search(**LONG_SEARCH)
    finally:
        timer.cancel()


def test_an_exception_of_progress_stops_the_call():
    seen = []

    def progress(done, total):
        seen.append((done, total))
        raise StopIteration("enough")

    with pytest.raises(StopIteration, match="enough"):
        pellucine.search(**LONG_SEARCH, progress=progress)
    assert len(seen) == 1 and seen[0][1] == 10**9


def test_progress_grows_to_the_total():
    seen = []
    pellucine.fit(None, "normal", count=20000, estimate=True, bootstrap=200,
                  progress=lambda done, total: seen.append((done, total)))
    assert seen, "progress was never told"
    dones = [done for done, _ in seen]
    assert dones == sorted(dones)
    assert seen[-1][0] == seen[-1][1]


def test_four_threads_at_once_give_what_one_gives():
    kwargs = {"m": 2**32, "c": 1, "random": 3000, "dimensions": 6, "threads": 2}
    alone = pellucine.search(**kwargs).to_lines()
    results = [None] * 4

    def run(i):
        results[i] = pellucine.search(**kwargs).to_lines()

    threads = [threading.Thread(target=run, args=(i,)) for i in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert results == [alone] * 4


def test_help_shows_the_parameters():
    for function, parameter in ((pellucine.analyze, "projections"), (pellucine.search, "from_"),
                                (pellucine.sample, "distribution"), (pellucine.fit, "estimate_bounds"),
                                (pellucine.battery, "max_values")):
        assert parameter in pydoc.render_doc(function)
    assert "units(" in pydoc.render_doc(pellucine.Generator)


def test_stubs_lie_beside_the_package():
    folder = os.path.dirname(pellucine.__file__)
    for name in ("__init__.pyi", "_core.pyi", "py.typed"):
        assert os.path.exists(os.path.join(folder, name))


def test_the_new_families_as_the_tool_draws_them(cli):
    # Each family with its own parameters, equal to the sample command's values.
    for name, options in [("lognormal", {"meanlog": 0.5, "sdlog": 0.25}),
                          ("beta", {"shape1": 2.0, "shape2": 3.0}),
                          ("t", {"df": 4.0})]:
        words = [w for k, v in options.items() for w in (f"--{k}", repr(v))]
        want = np.array(cli("sample", "--distribution", name, "--count", "200", "--quiet", *words).split(),
                        dtype=float)
        np.testing.assert_array_equal(pellucine.sample(name, 200, **options), want)
