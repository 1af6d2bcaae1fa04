#!/usr/bin/python3
"""Reference estimates for stats/familyfit_test.cpp.

For each family and sample of the test, the samples are the family's quantiles of the unit
values ((splitmix64(seed * 2^32 + i) >> 11) + 0.5) / 2^53, as the test draws them. Prints, as
C++ rows, the maximum-likelihood estimates found here by solving each family's likelihood
equations (own scores, scipy's root finders at full precision) and scipy's own fit (floc=0
where the shift is fixed). Run: /usr/bin/python3 stats/familyfit_reference.py
"""

import math

import numpy as np
from scipy import optimize, special, stats

MASK = (1 << 64) - 1


def splitmix(x):
    x = (x + 0x9E3779B97F4A7C15) & MASK
    x = ((x ^ (x >> 30)) * 0xBF58476D1CE4E5B9) & MASK
    x = ((x ^ (x >> 27)) * 0x94D049BB133111EB) & MASK
    return x ^ (x >> 31)


def units(seed, n):
    return np.array([((splitmix((seed << 32) + i) >> 11) + 0.5) * 2.0**-53 for i in range(n)])


def solve(f, x0):
    # hybr may stop short of its xtol where rounding leaves no better step; the residual of
    # the equations (sums of n terms of order 1) says whether that is their root.
    r = optimize.root(f, x0, method="hybr", options={"xtol": 1e-15})
    assert max(abs(v) for v in f(r.x)) < 1e-9 * len(X), (r.message, f(r.x))
    return r.x


def lognormal(x):
    y = np.log(x)
    mu = math.fsum(y) / len(y)
    return [mu, math.sqrt(math.fsum((y - mu) ** 2) / len(y))]


def gamma(x):
    s = math.log(math.fsum(x) / len(x)) - math.fsum(np.log(x)) / len(x)
    k = optimize.brentq(lambda k: math.log(k) - special.digamma(k) - s, 1e-3, 1e4, xtol=1e-300,
                        rtol=8.9e-16)
    return [math.fsum(x) / len(x) / k, k]


def beta(x):
    g1 = math.fsum(np.log(x)) / len(x)
    g2 = math.fsum(np.log1p(-x)) / len(x)
    a, b = solve(lambda v: [special.digamma(v[0]) - special.digamma(v[0] + v[1]) - g1,
                            special.digamma(v[1]) - special.digamma(v[0] + v[1]) - g2],
                 stats.beta.fit(x, floc=0, fscale=1)[:2])
    return [a, b]


def logistic(x):
    n = len(x)

    def score(v):
        z = (x - v[0]) / v[1]
        t = np.tanh(z / 2)
        return [math.fsum(t), math.fsum(z * t) - n]

    return list(solve(score, stats.logistic.fit(x)))


def gumbel(x):
    m = math.fsum(x) / len(x)

    def f(s):
        w = np.exp(-(x - x.min()) / s)
        return m - math.fsum(x * w) / math.fsum(w) - s

    s = optimize.brentq(f, 1e-3 * x.std(), 10 * x.std(), xtol=1e-300, rtol=8.9e-16)
    mu = x.min() - s * math.log(math.fsum(np.exp(-(x - x.min()) / s)) / len(x))
    return [mu, s]


def pareto(x):
    return [len(x) / math.fsum(np.log(x))]


def cauchy(x):
    n = len(x)

    def score(v):
        z = (x - v[0]) / v[1]
        return [math.fsum(z / (1 + z * z)), math.fsum(z * z / (1 + z * z)) - n / 2]

    return list(solve(score, stats.cauchy.fit(x)))


def laplace(x):
    mu = float(np.median(x))
    return [mu, math.fsum(np.abs(x - mu)) / len(x)]


def rayleigh(x):
    return [math.sqrt(math.fsum(x * x) / (2 * len(x)))]


def student(x):
    n = len(x)

    def score(v):
        mu, s, df = v
        z = (x - mu) / s
        q = df + z * z
        return [math.fsum((df + 1) * z / q) / s,
                (-n + math.fsum((df + 1) * z * z / q)) / s,
                n * (0.5 * special.digamma((df + 1) / 2) - 0.5 * special.digamma(df / 2)
                     - 0.5 / df)
                + math.fsum(-0.5 * np.log1p(z * z / df) + (df + 1) / 2 * z * z / (df * q))]

    df, loc, scale = stats.t.fit(x)
    return list(solve(score, [loc, scale, df]))


# name, C++ kind, scipy frozen distribution, the parameters in the test's order, the indices
# estimated, the independent solver, scipy's fit returned in the estimated order.
FAMILIES = [
    ("lognormal", "Lognormal", stats.lognorm(0.6, scale=math.exp(1.5)), [0, 1.5, 0.6], [1, 2],
     lognormal, lambda x: (lambda f: [math.log(f[2]), f[0]])(stats.lognorm.fit(x, floc=0))),
    ("gamma", "Gamma", stats.gamma(3, scale=2), [0, 2, 3], [1, 2], gamma,
     lambda x: (lambda f: [f[2], f[0]])(stats.gamma.fit(x, floc=0))),
    ("beta", "Beta", stats.beta(2.5, 4), [0, 1, 2.5, 4], [2, 3], beta,
     lambda x: list(stats.beta.fit(x, floc=0, fscale=1)[:2])),
    ("logistic", "Logistic", stats.logistic(3, 2), [3, 2], [0, 1], logistic,
     lambda x: list(stats.logistic.fit(x))),
    ("gumbel", "Gumbel", stats.gumbel_r(-1, 0.5), [-1, 0.5], [0, 1], gumbel,
     lambda x: list(stats.gumbel_r.fit(x))),
    ("pareto", "Pareto", stats.pareto(2.5), [1, 2.5], [1], pareto,
     lambda x: [stats.pareto.fit(x, floc=0, fscale=1)[0]]),
    ("cauchy", "Cauchy", stats.cauchy(10, 3), [10, 3], [0, 1], cauchy,
     lambda x: list(stats.cauchy.fit(x))),
    ("laplace", "Laplace", stats.laplace(0.5, 1.5), [0.5, 1.5], [0, 1], laplace,
     lambda x: list(stats.laplace.fit(x))),
    ("rayleigh", "Rayleigh", stats.rayleigh(scale=2), [0, 2], [1], rayleigh,
     lambda x: [stats.rayleigh.fit(x, floc=0)[1]]),
    ("t", "StudentT", stats.t(5, 1, 2), [1, 2, 5], [0, 1, 2], student,
     lambda x: (lambda f: [f[1], f[2], f[0]])(stats.t.fit(x))),
]

X = []  # the samples being fitted, for the residual check

SAMPLES = [(1, 50), (2, 50), (3, 1000), (4, 1000), (5, 100000)]


def main():
    for name, kind, frozen, params, free, solver, scipy_fit in FAMILIES:
        # The t's first sample of 50 has no finite maximum in df: the test refuses it apart.
        for seed, n in [(6, 50)] + SAMPLES[1:] if name == "t" else SAMPLES:
            x = np.sort(frozen.ppf(units(seed, n)))
            X[:] = list(x)
            mine = solver(x)
            theirs = scipy_fit(x)
            full = list(params)
            ref = list(params)
            for i, k in enumerate(free):
                full[k] = mine[i]
                ref[k] = theirs[i]
            row = ", ".join(repr(float(v)) for v in full)
            sp = ", ".join(repr(float(v)) for v in ref)
            print(f"        {{K::{kind}, {{{', '.join(repr(float(v)) for v in params)}}}, {seed}, "
                  f"{n}, {{{row}}}, {{{sp}}}}},")


if __name__ == "__main__":
    main()
