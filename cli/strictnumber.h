#pragma once

// The tool's strict number reading, which lives in the library for every front end.
#include "input/strictnumber.h"

using namespace pellucine;
