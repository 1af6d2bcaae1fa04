#pragma once

#include <string>

#include "canvas/plotcanvas.h"

// Writes the canvas as an 8-bit RGB PNG file. On failure returns false and sets error.
bool writePng(const PlotCanvas& canvas, const std::string& path, std::string& error);
