#pragma once

// Ids of the main dialog and its controls; shared by the resource script, the program
// and its test driver.
#define IDD_MAIN 101

#ifndef IDOK
#define IDOK 1
#endif
#ifndef IDCANCEL
#define IDCANCEL 2
#endif

#define IDC_ZO 1001
#define IDC_M 1002
#define IDC_A 1003
#define IDC_C 1004
#define IDC_PLOT_AREA 1005
#define IDC_DISTRIBUTION 1006
#define IDC_MIN 1007
#define IDC_MAX 1008
#define IDC_MEAN 1009
#define IDC_MODE 1010
#define IDC_SHAPE 1011
#define IDC_ITERATIONS 1012
