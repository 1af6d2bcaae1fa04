#include "app/mainwindow.h"
#include "app/plotview.h"
#include "app/resource.h"
#include "canvas/plotcanvas.h"
#include "run/graphcommand.h"

using namespace pellucine;

HWND g_hDlg = nullptr;
HWND g_hPlotArea = nullptr;

namespace {

// Height of the list control together with its opened drop-down part, in pixels.
constexpr int kListHeight = 100;

constexpr int kParameterFieldCount = 5;
constexpr int kParameterFields[kParameterFieldCount] = {IDC_MIN, IDC_MAX, IDC_MEAN, IDC_MODE,
                                                        IDC_SHAPE};
// The parameter fields that each list entry uses, in list order.
constexpr bool kEnableTable[kDistributionCount][kParameterFieldCount] = {
    {true, true, false, false, false},    // Uniform
    {true, true, true, false, false},     // Exponential
    {true, true, false, true, false},     // Triangular
    {true, true, false, false, true},     // Weibull
    {false, false, false, false, false},  // Normal
};

void applyEnableTable() {
    const int selection = selectedDistribution();
    if (!isDistribution(selection)) {
        return;
    }
    for (int i = 0; i < kParameterFieldCount; ++i) {
        EnableWindow(GetDlgItem(g_hDlg, kParameterFields[i]), kEnableTable[selection][i]);
    }
}

void onInitDialog(HWND window) {
    g_hPlotArea = GetDlgItem(window, IDC_PLOT_AREA);
    RECT client{};
    GetClientRect(g_hPlotArea, &client);
    g_canvas = new PlotCanvas(client.right - client.left, client.bottom - client.top);
    attachPlotView(g_hPlotArea);

    HWND list = GetDlgItem(window, IDC_DISTRIBUTION);
    for (const char* name : kDistributionNames) {
        SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    }
    const LRESULT droppedWidth = SendMessageA(list, CB_GETDROPPEDWIDTH, 0, 0);
    SetWindowPos(list, nullptr, 0, 0, static_cast<int>(droppedWidth), kListHeight,
                 SWP_NOZORDER | SWP_NOMOVE);
    // Selecting sends no notification, so every parameter field stays enabled until the
    // list first reports something.
    SendMessageA(list, CB_SETCURSEL, 0, 0);
}

void onCommand(int id, int code) {
    switch (id) {
        case IDOK:
            OnGraph();
            break;
        case IDCANCEL:
            resetPlot();
            break;
        case IDC_DISTRIBUTION:
            if (code == CBN_SELCHANGE) {
                resetPlot();
            }
            applyEnableTable();
            break;
        default:
            break;
    }
}

void onClose(HWND window) {
    delete g_canvas;
    g_canvas = nullptr;
    PostQuitMessage(0);
    DestroyWindow(window);
}

}  // namespace

int selectedDistribution() {
    HWND list = GetDlgItem(g_hDlg, IDC_DISTRIBUTION);
    return static_cast<int>(SendMessageA(list, CB_GETCURSEL, 0, 0));
}

void resetPlot() {
    // Notifications can still arrive while the closing dialog is destroyed.
    if (g_canvas == nullptr) {
        return;
    }
    g_canvas->clear(kBlack);
    g_canvas->drawAxes(kRed, kAxisStep);
    presentCanvas();
}

INT_PTR CALLBACK MainDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            onInitDialog(window);
            break;
        case WM_CLOSE:
            onClose(window);
            break;
        case WM_COMMAND:
            onCommand(LOWORD(wParam), HIWORD(wParam));
            break;
        default:
            break;
    }
    return FALSE;
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    HWND dialog = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_MAIN), nullptr,
                                     MainDialogProc, 0);
    if (dialog == nullptr) {
        delete g_canvas;
        g_canvas = nullptr;
        MessageBoxA(nullptr, "The main window could not be created.", "Error", MB_OK);
        return 1;
    }
    g_hDlg = dialog;
    ShowWindow(g_hDlg, SW_SHOW);

    MSG message;
    for (;;) {
        const BOOL got = GetMessageA(&message, nullptr, 0, 0);
        if (got == 0) {
            return static_cast<int>(message.wParam);
        }
        if (got == -1) {
            return -1;
        }
        if (!IsDialogMessageA(g_hDlg, &message)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
}
