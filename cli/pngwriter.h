#pragma once

#include <cstdio>
#include <ostream>
#include <string>

#include "canvas/plotcanvas.h"

using namespace pellucine;

// Writes the canvas as an 8-bit RGB PNG file. On failure returns false and sets error;
// notes about the file (hard links that keep the earlier picture) go to notes when given.
bool writePng(const PlotCanvas& canvas, const std::string& path, std::string& error,
              std::ostream* notes = nullptr);

// Writes the canvas as PNG to an open file, which stays open; name is for the error text.
bool writePng(const PlotCanvas& canvas, std::FILE* file, const std::string& name,
              std::string& error);
