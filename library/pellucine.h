#pragma once

// Pellucine's core as a library: linear congruential generators worked out exactly (their
// period, their lattice and spectral test, the search for multipliers), samples of
// distributions drawn from them, goodness-of-fit tests of samples, and an empirical battery
// for any stream of values. The command-line tool and the dialog are front ends over it.
//
// Where to start reading, by question:
//   what a generator does and how good it is: theory/generatoranalysis.h (analyzeGenerator)
//   which multipliers are best: theory/search.h (searchMultipliers)
//   whether samples follow a distribution: stats/fit.h (fitSamples)
//   samples of a distribution: run/samplingsetup.h (drawSamples)
//   how a stream fares in empirical tests: battery/batteryrun.h (runBattery) over a source
//     of battery/sources.h (a generator, a file, a callable)
//   the generators themselves: engine/integerlcg.h, engine/anygenerator.h
//   the documents every front end prints: report/ (analysisJson, fitJson, batteryText...)
// Every name is in the namespace pellucine. Every header opens with what it holds; the
// functions carry a one-sentence contract.
// Long calls take a RunControl (system/control.h) to be stopped and to tell their progress.
//
// Compile with -std=c++20 and the include folder of the package (pkg-config --cflags
// pellucine, or find_package(Pellucine) and Pellucine::pellucine); link -lpellucine.

#include "battery/batteryrun.h"
#include "battery/sources.h"
#include "engine/anygenerator.h"
#include "engine/integerlcg.h"
#include "report/analysisreport.h"
#include "report/fitreport.h"
#include "report/searchreport.h"
#include "report/testreport.h"
#include "run/samplingsetup.h"
#include "stats/fit.h"
#include "system/control.h"
#include "theory/analysis.h"
#include "theory/generatoranalysis.h"
#include "theory/search.h"
#include "theory/threads.h"

namespace pellucine {

// The library's version, "0.1".
const char* pellucineVersion();

}  // namespace pellucine
