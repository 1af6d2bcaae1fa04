"""Linear congruential generators worked out exactly, from Python, beside numpy.

Where to start, by question:
    a generator and its values:          Generator(m, a, c, zo).units(n), .bits(n, k)
    what a generator does, how good:     analyze(generator)
    which multipliers are best:          search(m=..., from_=..., to=...)
    samples of a distribution:           sample("normal", n, mean=0, sd=1)
    whether samples follow one:          fit(samples, "normal", estimate=True)
    how a stream fares in the battery:   battery(source) for a Generator, an array of
                                         uint32 words or a callable returning them

Every result has attributes and to_dict(), the document of the tool's --json for the
same inputs (integers of any size as Python ints). Keyword arguments carry the tool's
option names (from_ for --from, random_seed for --random-seed). Errors are ValueError,
or OverflowError for a number beyond what it may be, with the tool's words. The long
calls release the GIL, run on the library's threads, take an optional
progress(done, total) callable and stop within a second on Ctrl-C (KeyboardInterrupt).
"""

import json as _json

from . import _core
from ._core import Generator, TESTS

__version__ = _core.__version__
__all__ = ["Generator", "Result", "AnalysisResult", "SearchResult", "FitResult",
           "BatteryResult", "analyze", "search", "sample", "fit", "battery", "TESTS"]


class Result:
    """A report as an object: each key of its document is an attribute.

    to_dict() gives the document itself, the tool's --json for the same inputs.
    """

    def __init__(self, document):
        self._document = document

    def to_dict(self):
        """The document as a dict, a fresh copy each call."""
        return _json.loads(_json.dumps(self._document))

    def __getattr__(self, name):
        document = self.__dict__.get("_document", {})
        if name in document:
            return document[name]
        raise AttributeError(f"{type(self).__name__} has no {name!r}; its keys: "
                             + ", ".join(document))

    def __dir__(self):
        return sorted(set(super().__dir__()) | set(self._document))

    def __repr__(self):
        return f"<pellucine.{type(self).__name__}: {', '.join(self._document)}>"


class AnalysisResult(Result):
    """What analyze() found: the cycle, the lattice, the spectral test (see to_dict())."""


class FitResult(Result):
    """What fit() found: estimates, the tests with their p-values, the verdict."""


class BatteryResult(Result):
    """What battery() found: each test's steps, its first failure and the prediction."""


class SearchResult(Result):
    """The multipliers search() kept, best first.

    The tool writes a search as JSON lines: one for the search, then one for each
    multiplier. to_lines() gives those lines as dicts; to_dict() gives the first line
    with the others under "multipliers"; .multipliers lists them.
    """

    def __init__(self, lines):
        self._lines = lines
        document = dict(lines[0])
        document["multipliers"] = list(lines[1:])
        super().__init__(document)

    def to_lines(self):
        """The tool's --json lines, each as a dict: the search, then each multiplier."""
        return _json.loads(_json.dumps(self._lines))


def _generator(generator, default=None):
    if generator is None:
        return default if default is not None else Generator()
    if not isinstance(generator, Generator):
        raise TypeError("generator: a pellucine.Generator is needed")
    return generator


def analyze(generator=None, *, m=None, a=None, c=None, zo=None, arithmetic=None,
            dimensions=8, normalize="best", projections=None):
    """What the generator does, worked out without running it where it is exact.

    generator: a Generator; or give m, a, c, zo and arithmetic as for Generator (the
        defaults are then M 2**31 - 1, A 48271, C 0, Zo 1, as the tool's analyze has them;
        the dialog's start-up constants are m=160000000, a=5, c=3, zo=7).
    dimensions: the spectral test for t = 2 .. dimensions, 2 to 32.
    normalize: "best", "laminated" or "rogers".
    projections: a criterion's bounds, e.g. [24, 64, 16, 12, 10], for the figure of merit.

    Returns an AnalysisResult whose to_dict() is `analyze --json`. Factoring M (to 2**128)
    cannot be stopped part way; it takes well under a second for the moduli of tables.
    """
    if generator is None:
        # Each constant not given keeps the tool's default, as its analyze keeps it.
        generator = Generator(m=2**31 - 1 if m is None else m, a=48271 if a is None else a,
                              c=0 if c is None else c, zo=1 if zo is None else zo,
                              arithmetic=arithmetic)
    elif any(v is not None for v in (m, a, c, zo, arithmetic)):
        raise ValueError("give either generator or its constants, not both")
    document = _core.analyze(_generator(generator), int(dimensions), str(normalize),
                             None if projections is None else [int(t) for t in projections])
    return AnalysisResult(_json.loads(document))


def search(m, *, c=None, multiplicative=False, projections=None, dimensions=None,
           normalize="best", best=None, from_=None, to=None, random=None, random_seed=None,
           near_sqrt=None, threads=None, shard=None, progress=None):
    """The multipliers A of Z <- (A*Z + C) mod M with the best figure of merit.

    m: the modulus, 2 to 2**128 (an int or a text such as "2^31-1").
    c: the increment (multipliers of full period); without it (multiplicative=True,
        the default) multipliers of order lambda(M).
    projections: the criterion's bounds [T1, ..., Td]; or dimensions T alone (default 8).
    normalize: "best", "laminated" or "rogers".  best: how many to keep, 1 to 1000.
    The candidates, one kind: from_ and to (every A in the range), random (that many
        drawn from random_seed) or near_sqrt (the W nearest sqrt(M), M a power of two).
    threads: worker threads (default every core).  shard: (I, N) or "I/N", the I-th of
        N parts, as the tool's --shard (merge their to_lines() with `search --merge`).
    progress: progress(done, total) called a few times a second with candidates examined.

    Returns a SearchResult; to_lines() is `search --json`. Ctrl-C stops it within a second.
    """
    if isinstance(shard, str):
        index, slash, count = shard.partition("/")
        if not slash or not index.isdigit() or not count.isdigit():
            raise ValueError(f"shard: '{shard}' is not I/N with I from 1 to N")
        shard = (int(index), int(count))
    lines = _core.search(m, c, bool(multiplicative), None if projections is None
                         else [int(t) for t in projections], dimensions, str(normalize), best,
                         from_, to, random, random_seed, near_sqrt, threads, shard, progress)
    return SearchResult([_json.loads(line) for line in lines])


def _parameters(min, max, mean, mode, scale, shape, sd, location=None, meanlog=None,
                sdlog=None, shape1=None, shape2=None, df=None):
    return {"min": min, "max": max, "mean": mean, "mode": mode, "scale": scale,
            "shape": shape, "sd": sd, "location": location, "meanlog": meanlog,
            "sdlog": sdlog, "shape1": shape1, "shape2": shape2, "df": df}


def sample(distribution, count=None, *, min=None, max=None, mean=None, mode=None,
           scale=None, shape=None, sd=None, location=None, meanlog=None, sdlog=None,
           shape1=None, shape2=None, df=None, generator=None, progress=None):
    """count samples (default 1000) of a distribution as a float64 array.

    distribution: one of the tool's families ("uniform", "exponential", "triangular",
        "weibull", "normal", "lognormal", "gamma", "beta", "logistic", "gumbel", "pareto",
        "cauchy", "laplace", "rayleigh", "t"), with the parameters it takes as the tool's
        sample has them (min, max, mean, mode, scale, shape, sd, location, meanlog,
        sdlog, shape1, shape2, df).
    generator: a Generator, drawn from its seed (default M 2**31 - 1, A 48271, Zo 1);
        the object itself is not advanced.

    The values are those of the tool's `sample` for the same options.
    """
    return _core.sample(str(distribution), count,
                        _parameters(min, max, mean, mode, scale, shape, sd, location, meanlog, sdlog,
                                     shape1, shape2, df),
                        _generator(generator), progress)


def fit(samples=None, distribution="uniform", *, count=None, min=None, max=None,
        mean=None, mode=None, scale=None, shape=None, sd=None, location=None, meanlog=None,
        sdlog=None, shape1=None, shape2=None, df=None, generator=None, bins=None,
        estimate=False, estimate_bounds=False, bootstrap=None, bootstrap_seed=None,
        alpha=None, threads=None, progress=None):
    """Whether samples follow a distribution: six goodness-of-fit tests and a verdict.

    samples: a 1-d array of numbers; None draws count samples (default 1000) from
        generator, as the tool's fit does without --input.
    distribution and its parameters as for sample(); the ones not given are estimated
        with estimate=True (estimate_bounds=True estimates bounds and locations too).
    bins: chi-square's bins (default n/5, at most 100).  alpha: the level (0.01).
    bootstrap: resamples for the p-values of estimates (default 1000 when estimating),
        drawn from bootstrap_seed.  threads: for the sort, the tests and the resamples.
    progress: progress(done, total) a few times a second.

    Returns a FitResult whose to_dict() is `fit --json` (an array's samples are named
    "(array)" where the tool names its input file). Ctrl-C stops it within a second.
    """
    document = _core.fit(samples, str(distribution), count,
                         _parameters(min, max, mean, mode, scale, shape, sd, location, meanlog, sdlog,
                                     shape1, shape2, df),
                         _generator(generator), bins, bool(estimate), bool(estimate_bounds),
                         bootstrap, bootstrap_seed, alpha, threads, progress)
    return FitResult(_json.loads(document))


def battery(source=None, *, level=None, tests=None, max_values=None, threads=None,
            progress=None):
    """The classical empirical tests on a stream, step by step on fresh values.

    source: a Generator (from its seed; the default generator when None), a 1-d numpy
        array of uint32 words (uint64 values count as two words, the low half first),
        or a callable that returns such an array when asked for a count of words (at
        least 2**16 a call; an empty array ends the stream), such as numpy's
        np.random.PCG64().random_raw. Each word w is the unit value w / 2**32, as the
        tool's `test --input-format u32` reads it.
    level: "small" (2**26 values, the default), "medium" (2**32) or "large" (2**38);
        or max_values, at least 1024.  tests: names from TESTS (default all).
    threads: 1 to 256 (default the free cores, at most 8).
    progress: progress(done, total) with the values read, a few times a second.

    Returns a BatteryResult whose to_dict() is `test --json`. Ctrl-C stops it within a
    second, after the step under way.
    """
    source = Generator() if source is None else source
    document = _core.battery(source, level, None if tests is None else list(tests),
                             max_values, threads, progress)
    return BatteryResult(_json.loads(document))
