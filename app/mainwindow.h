#pragma once

#include "app/win32.h"

// The main dialog, assigned once its creation has returned.
extern HWND g_hDlg;
// Its plot-area control, assigned while the dialog initialises.
extern HWND g_hPlotArea;

INT_PTR CALLBACK MainDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The Graph command: stores the generator constants, then runs the selected distribution.
void OnGraph();

// Black canvas with red dotted axes, presented.
void resetPlot();

// Index of the list's selected entry, or CB_ERR when none is selected.
int selectedDistribution();
