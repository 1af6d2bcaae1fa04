#!/usr/bin/env bash
# The parametric bootstrap's CPU time beside an explicit scipy loop doing the same work: each
# resample drawn from the fitted distribution, refitted, and its Kolmogorov-Smirnov,
# Anderson-Darling and Cramer-von Mises statistics computed. Prints both CPU times (user +
# system, every thread) and their ratio, tool / scipy, per family and count, with the load.
#
#   bash bench/bootstrap_peer.sh [CLI] [B] [COUNTS] [FAMILIES]
#   (defaults: build/native/cli/pellucine-cli, 200, "10000 100000",
#    "normal exponential weibull uniform triangular"; lognormal and gamma also run)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
cli=${1:-$here/build/native/cli/pellucine-cli}
resamples=${2:-200}
counts=${3:-10000 100000}
families=${4:-normal exponential weibull uniform triangular}

# What the tool estimates for each family, and the options that ask for it.
options() {
    case $1 in
        uniform) echo "--estimate-bounds" ;;
        triangular) echo "--mode 0.5 --estimate-bounds" ;;
        weibull | gamma) echo "--shape 2 --estimate" ;;
        *) echo "--estimate" ;;
    esac
}

cpu() {  # the CPU seconds of the command, children included
    /usr/bin/python3 -c '
import resource, subprocess, sys
subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL)
r = resource.getrusage(resource.RUSAGE_CHILDREN)
print(f"{r.ru_utime + r.ru_stime:.3f}")' "$@"
}

echo "load: $(cut -d' ' -f1-3 /proc/loadavg), B $resamples"
printf '%-12s %8s %10s %10s %7s\n' family n tool_cpu_s scipy_cpu_s ratio
for family in $families; do
    for n in $counts; do
        # shellcheck disable=SC2046
        tool=$(cpu "$cli" fit --distribution "$family" $(options "$family") --count "$n" \
            --bootstrap "$resamples" --json --quiet)
        scipy=$(cpu /usr/bin/python3 - "$family" "$n" "$resamples" <<'EOF'
import sys
import numpy as np
from scipy import stats

family, n, resamples = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = np.random.default_rng(1)
# The refits the tool makes, bounds and locations fixed where it keeps them; the uniform's
# and triangular's bounds scipy fits by its optimizer, where the tool widens the extremes.
fits = {
    "normal": (stats.norm, lambda x: stats.norm.fit(x)),
    "exponential": (stats.expon, lambda x: stats.expon.fit(x, floc=0)),
    "weibull": (stats.weibull_min, lambda x: stats.weibull_min.fit(x, floc=0)),
    "uniform": (stats.uniform, lambda x: stats.uniform.fit(x)),
    "triangular": (stats.triang, lambda x: stats.triang.fit(x)),
    "lognormal": (stats.lognorm, lambda x: stats.lognorm.fit(x, floc=0)),
    "gamma": (stats.gamma, lambda x: stats.gamma.fit(x, floc=0)),
}
dist, fit = fits[family]
start = {"normal": (), "exponential": (), "weibull": (2,), "uniform": (), "triangular": (0.5,),
         "lognormal": (1,), "gamma": (2,)}
x = dist.rvs(*start[family], size=n, random_state=rng)
fitted = fit(x)

# Only the statistics, as the bootstrap compares them: no p-value of each resample.
def statistics(x, params):
    x = np.sort(x)
    i = np.arange(1, n + 1)
    cdf = dist.cdf(x, *params)
    ks = max(np.max(i / n - cdf), np.max(cdf - (i - 1) / n))
    cvm = 1 / (12 * n) + np.sum((cdf - (2 * i - 1) / (2 * n)) ** 2)
    logcdf = dist.logcdf(x, *params)
    logsf = dist.logsf(x, *params)
    ad = -n - np.sum((2 * i - 1) * logcdf + (2 * n + 1 - 2 * i) * logsf) / n
    return ks, ad, cvm

observed = statistics(x, fitted)
at_least = np.zeros(3)
for b in range(resamples):
    y = dist.rvs(*fitted, size=n, random_state=rng)
    at_least += np.array(statistics(y, fit(y))) >= observed
print((1 + at_least) / (1 + resamples))
EOF
)
        ratio=$(/usr/bin/python3 -c "print(f'{$tool / $scipy:.2f}')")
        printf '%-12s %8s %10s %10s %7s\n' "$family" "$n" "$tool" "$scipy" "$ratio"
    done
done
