#pragma once

#include <cstdint>
#include <vector>

namespace pellucine {

// Colours are 0x00BBGGRR values.
inline constexpr std::uint32_t kBlack = 0x000000;
inline constexpr std::uint32_t kRed = 0x0000FF;
inline constexpr std::uint32_t kGreen = 0x00FF00;
inline constexpr std::int32_t kAxisStep = 10;

// A colour as a 32-bit device-independent bitmap stores it: 0x00RRGGBB.
inline constexpr std::uint32_t toXrgb(std::uint32_t colour) {
    return ((colour & 0xFFu) << 16) | (colour & 0xFF00u) | ((colour >> 16) & 0xFFu);
}

struct CanvasRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

// Off-screen surface with the origin at the centre and y growing upwards. The pixels
// are its own store, row 0 at the top; a front end presents them (a block transfer into
// the plot area, or a PNG file).
class PlotCanvas {
  public:
    // Negative sizes are taken as 0.
    PlotCanvas(int width, int height);

    void setPixel(std::int32_t x, std::int32_t y, std::uint32_t colour);
    // Whether setPixel at (x, y) lands on the surface rather than being clipped.
    bool holds(std::int32_t x, std::int32_t y) const;
    void clear(std::uint32_t colour);
    // step must not be 0; a 0 step draws nothing.
    void drawAxes(std::uint32_t colour, std::int32_t step);
    // Colour at a device position, row 0 at the top; 0 outside the surface.
    std::uint32_t pixelAt(int column, int row) const;
    // Row-major, top row first, width * height values.
    const std::uint32_t* data() const { return pixels.data(); }

    // Fixed at construction: the pixel store is sized from them.
    const std::int32_t width;
    const std::int32_t height;
    CanvasRect clientRect;
    const std::int32_t halfWidth;
    const std::int32_t halfHeight;

  private:
    std::vector<std::uint32_t> pixels;
};

// The canvas that runs plot on; set by the front end (and by tests).
extern PlotCanvas* g_canvas;

}  // namespace pellucine
