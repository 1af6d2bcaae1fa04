#pragma once

#include "app/win32.h"

// The plot area shows the last presented picture; it repaints from a copy of its own,
// because the canvas may have been cleared since without being presented.

// Takes over the painting of the plot-area control.
void attachPlotView(HWND plotArea);

// Copies g_canvas into the plot area in one transfer and keeps the copy for repaints.
void presentCanvas();
