#pragma once

// Pellucine's core as a library: linear congruential generators worked out exactly (their
// period, their lattice and spectral test, the search for multipliers), samples of
// distributions drawn from them, goodness-of-fit tests of samples, and an empirical battery
// for any stream of values. The command-line tool and the dialog are front ends over it.
//
// Where to start reading, by question:
//   what a generator does and how good it is  theory/analysis.h   (analyzeGenerator)
//   which multipliers are best                theory/search.h     (runSearch, mergeShards)
//   whether samples follow a distribution     stats/goodness.h    (goodnessOfFit)
//                                             stats/estimate.h    (the parameters' estimates)
//   how a stream fares in empirical tests     battery/schedule.h  (runBattery)
//   the generators themselves                 engine/integerlcg.h, engine/anygenerator.h
//   the documents every front end prints      report/             (JSON and text)
// Every header opens with what it holds; the functions carry a one-sentence contract.
// Long calls take a RunControl (system/control.h) to be stopped and to tell their progress.
//
// Compile with -std=c++20 and the include folder of the package (pkg-config --cflags
// pellucine, or find_package(Pellucine) and Pellucine::pellucine); link -lpellucine.

#include "battery/schedule.h"
#include "engine/anygenerator.h"
#include "engine/integerlcg.h"
#include "stats/distribution.h"
#include "stats/goodness.h"
#include "stats/kolmogorov.h"
#include "system/control.h"
#include "theory/analysis.h"
#include "theory/search.h"

// The library's version, "0.1".
const char* pellucineVersion();
