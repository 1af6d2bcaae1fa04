#include "canvas/plotcanvas.h"

#include <algorithm>
#include <cstddef>

namespace pellucine {

PlotCanvas* g_canvas = nullptr;

PlotCanvas::PlotCanvas(int width, int height)
    : width(std::max(width, 0)),
      height(std::max(height, 0)),
      clientRect{0, 0, this->width, this->height},
      halfWidth(this->width / 2),
      halfHeight(this->height / 2),
      pixels(static_cast<std::size_t>(this->width) * static_cast<std::size_t>(this->height),
             kBlack) {}

bool PlotCanvas::holds(std::int32_t x, std::int32_t y) const {
    // The tests come before any arithmetic, so extreme coordinates cannot overflow.
    return x >= -halfWidth && x < halfWidth && y > -halfHeight && y <= halfHeight;
}

void PlotCanvas::setPixel(std::int32_t x, std::int32_t y, std::uint32_t colour) {
    if (!holds(x, y)) {
        return;
    }
    const std::size_t column = static_cast<std::size_t>(x + halfWidth);
    const std::size_t row = static_cast<std::size_t>(halfHeight - y);
    pixels[row * static_cast<std::size_t>(width) + column] = colour;
}

void PlotCanvas::clear(std::uint32_t colour) {
    clientRect = CanvasRect{0, 0, width, height};
    std::fill(pixels.begin(), pixels.end(), colour);
}

void PlotCanvas::drawAxes(std::uint32_t colour, std::int32_t step) {
    if (step == 0) {
        return;
    }
    // 64 bits: the remainder by -1 and the loop ends stay defined for every size.
    const std::int64_t divisor = step;
    for (std::int64_t i = -halfWidth; i <= halfWidth; ++i) {
        if (i % divisor == 0) {
            setPixel(static_cast<std::int32_t>(i), 0, colour);
        }
    }
    for (std::int64_t j = -halfHeight; j < halfHeight; ++j) {
        if (j % divisor == 0) {
            setPixel(0, static_cast<std::int32_t>(j), colour);
        }
    }
}

std::uint32_t PlotCanvas::pixelAt(int column, int row) const {
    if (column < 0 || column >= width || row < 0 || row >= height) {
        return 0;
    }
    return pixels[static_cast<std::size_t>(row) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(column)];
}

}  // namespace pellucine
