#include "app/plotview.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#include "canvas/plotcanvas.h"

using namespace pellucine;

namespace {

HWND plotWindow = nullptr;
WNDPROC staticProc = nullptr;

// The picture last put on screen, as a top-down 32-bit DIB.
int shownWidth = 0;
int shownHeight = 0;
std::vector<std::uint32_t> shownPixels;

void drawShown(HDC dc) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = shownWidth;
    info.bmiHeader.biHeight = -shownHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    SetDIBitsToDevice(dc, 0, 0, shownWidth, shownHeight, 0, 0, 0, shownHeight, shownPixels.data(),
                      &info, DIB_RGB_COLORS);
}

LRESULT CALLBACK plotAreaProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(staticProc));
    } else if (!shownPixels.empty()) {
        // The picture covers the whole client area, so there is nothing to erase.
        if (message == WM_ERASEBKGND) {
            return 1;
        }
        if (message == WM_PAINT) {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(window, &paint);
            drawShown(dc);
            EndPaint(window, &paint);
            return 0;
        }
    }
    return CallWindowProcA(staticProc, window, message, wParam, lParam);
}

}  // namespace

void attachPlotView(HWND plotArea) {
    plotWindow = plotArea;
    staticProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(plotArea, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(plotAreaProc)));
}

void presentCanvas() {
    if (g_canvas == nullptr) {
        return;
    }
    shownWidth = g_canvas->width;
    shownHeight = g_canvas->height;
    const std::size_t count =
        static_cast<std::size_t>(shownWidth) * static_cast<std::size_t>(shownHeight);
    const std::uint32_t* source = g_canvas->data();
    shownPixels.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        shownPixels[i] = toXrgb(source[i]);
    }
    HDC dc = GetDC(plotWindow);
    drawShown(dc);
    ReleaseDC(plotWindow, dc);
}
