#pragma once

#include <cstdio>
#include <optional>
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

// Why path cannot take a picture that is PNG (or SVG, where svg), or nullopt: a name ending
// in another image format's extension (.jpg, .gif, ...), or a terminal ("-" where standard
// output is one), which a picture's bytes would only garble.
std::optional<std::string> pictureOutputProblem(const std::string& path, bool svg);

// The message of a picture's failed write: the whole file name, then the reason.
std::string pictureWriteFailure(const std::string& path, const std::string& error);

// Where the user's font cache cannot be written, points fontconfig at a private one in the
// temporary folder, so that drawing text prints no complaint on standard error.
void prepareFontCache();
