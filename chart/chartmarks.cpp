#include "chart/chartframe.h"

#include "chart/chartstyle.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

namespace pellucine {

using namespace chartframe;

namespace {

// Cuts the segment a-b, in normalised coordinates, to the square [lo, hi]^2; false when
// nothing of it is inside.
bool clipSegment(double& ax, double& ay, double& bx, double& by, double lo, double hi) {
    double t0 = 0, t1 = 1;
    const double dx = bx - ax, dy = by - ay;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {ax - lo, hi - ax, ay - lo, hi - ay};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0) {
                return false;
            }
        } else {
            const double t = q[i] / p[i];
            if (p[i] < 0) {
                t0 = std::max(t0, t);
            } else {
                t1 = std::min(t1, t);
            }
        }
    }
    if (t0 > t1) {
        return false;
    }
    const double cx = ax + t0 * dx, cy = ay + t0 * dy;
    bx = ax + t1 * dx;
    by = ay + t1 * dy;
    ax = cx;
    ay = cy;
    return true;
}

// current path: one sub-path for each stretch that stays joined.
void addClippedRun(cairo_t* cr, const Layout& layout, const Run& run, double lo, double hi) {
    bool joined = false;
    for (std::size_t i = 0; i + 1 < run.size(); ++i) {
        double ax = layout.toNormalX(run[i].first), ay = layout.toNormalY(run[i].second);
        double bx = layout.toNormalX(run[i + 1].first);
        double by = layout.toNormalY(run[i + 1].second);
        if (!clipSegment(ax, ay, bx, by, lo, hi)) {
            joined = false;
            continue;
        }
        if (!joined) {  // a joined segment starts inside, where the last one ended
            cairo_move_to(cr, layout.left + ax * layout.width,
                          layout.top + (1 - ay) * layout.height);
        }
        cairo_line_to(cr, layout.left + bx * layout.width, layout.top + (1 - by) * layout.height);
        joined = bx >= lo && bx <= hi && by >= lo && by <= hi;
    }
}

double markDot(const Layout& layout) {
    return std::max(1.5, layout.font * 0.16);
}

void setMarkStyle(cairo_t* cr, const Layout& layout, const ChartMarks& marks) {
    setColour(cr, marks.colour);
    cairo_set_line_width(cr, std::max(1.5, layout.font * 0.12));
    if (marks.dashed) {
        const double dash[] = {layout.font * 0.5, layout.font * 0.3};
        cairo_set_dash(cr, dash, 2, 0);
    } else {
        cairo_set_dash(cr, nullptr, 0, 0);
    }
}

}  // namespace

void chartframe::drawBars(cairo_t* cr, const Layout& layout, const ChartData& data) {
    if (data.bars.empty()) {
        return;
    }
    const double base = layout.toPixelY(0);
    const double leftLimit = layout.left - 1, rightLimit = layout.left + layout.width + 1;
    double drawnWidth = 0;
    for (const Bar& bar : data.bars) {
        double a = std::clamp(layout.toPixelX(bar.from), leftLimit, rightLimit);
        double b = std::clamp(layout.toPixelX(bar.to), leftLimit, rightLimit);
        if (b - a < 1) {  // a bin narrower than a pixel still shows, as a whole pixel
            a = std::floor((a + b) / 2);
            b = a + 1;
        }
        drawnWidth += b - a;
        const double h = layout.toPixelY(bar.height);
        cairo_rectangle(cr, a, std::min(base, h), b - a, std::abs(base - h));
    }
    setColour(cr, kChartBarFill);
    if (drawnWidth / static_cast<double>(data.bars.size()) < 4) {
        cairo_fill(cr);
        return;
    }
    cairo_fill_preserve(cr);
    setColour(cr, kChartBarEdge);
    cairo_set_line_width(cr, std::max(1.0, layout.font / 14));
    cairo_stroke(cr);
}

// Adds the segments of run, clipped to [lo, hi] in the plot's normal coordinates, to the

void chartframe::drawCurve(cairo_t* cr, const Layout& layout, const ChartData& data) {
    const double lo = -kCurveMargin, hi = 1 + kCurveMargin;
    for (const auto& run : data.curvePieces) {
        addClippedRun(cr, layout, run, lo, hi);
        if (run.size() == 1) {  // a lone point as a dot
            const double x = layout.toNormalX(run[0].first), y = layout.toNormalY(run[0].second);
            if (x >= lo && x <= hi && y >= lo && y <= hi) {
                cairo_new_sub_path(cr);
                cairo_arc(cr, layout.left + x * layout.width, layout.top + (1 - y) * layout.height,
                          layout.font * 0.2, 0, 2 * std::numbers::pi);
            }
        }
    }
    setColour(cr, kChartCurve);
    cairo_set_line_width(cr, std::max(2.0, layout.font * 0.17));
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_stroke(cr);
}

void chartframe::drawMarks(cairo_t* cr, const Layout& layout, const ChartData& data) {
    const double lo = -kCurveMargin, hi = 1 + kCurveMargin;
    for (const MarkRuns& marks : data.marks) {
        setMarkStyle(cr, layout, *marks.marks);
        for (const Run& run : marks.runs) {
            if (marks.marks->dots) {
                for (const auto& [px, py] : run) {
                    const double x = layout.toNormalX(px), y = layout.toNormalY(py);
                    if (x >= lo && x <= hi && y >= lo && y <= hi) {
                        cairo_new_sub_path(cr);
                        cairo_arc(cr, layout.left + x * layout.width,
                                  layout.top + (1 - y) * layout.height, markDot(layout), 0,
                                  2 * std::numbers::pi);
                    }
                }
                cairo_fill(cr);
                continue;
            }
            // One path per run, so that a dash pattern runs on across its points.
            addClippedRun(cr, layout, run, lo, hi);
            cairo_stroke(cr);
        }
    }
    cairo_set_dash(cr, nullptr, 0, 0);
}

// Each point as the one pixel of the plot area it falls in, through an image so that a
// million points cost no more than the area.
void chartframe::drawPixels(cairo_t* cr, const Layout& layout, const ChartPixels& pixels) {
    if (pixels.points.empty()) {
        return;
    }
    const double left = std::floor(layout.left), top = std::floor(layout.top);
    const int width = static_cast<int>(std::ceil(layout.left + layout.width) - left);
    const int height = static_cast<int>(std::ceil(layout.top + layout.height) - top);
    if (width < 1 || height < 1) {
        return;
    }
    Surface image(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height),
                  cairo_surface_destroy);
    if (cairo_surface_status(image.get()) != CAIRO_STATUS_SUCCESS) {
        return;
    }
    cairo_surface_flush(image.get());
    unsigned char* bytes = cairo_image_surface_get_data(image.get());
    const int stride = cairo_image_surface_get_stride(image.get());
    for (int row = 0; row < height; ++row) {
        std::memset(bytes + static_cast<std::ptrdiff_t>(row) * stride, 0,
                    static_cast<std::size_t>(width) * 4);
    }
    const std::uint32_t rgb = pixels.colour & 0xFFFFFFu;
    const int side = std::max(1, pixels.size);
    const double opacity = std::clamp(pixels.opacity, 0.0, 1.0);
    // Each point covers what its pixel had left uncovered by its opacity; the colour is
    // premultiplied by the coverage, as cairo's images hold it.
    const auto cover = [&](std::uint32_t& pixel) {
        const double before = static_cast<double>(pixel >> 24) / 255;
        const double after = before + (1 - before) * opacity;
        const auto alpha = static_cast<std::uint32_t>(std::lround(after * 255));
        std::uint32_t premultiplied = 0;
        for (int shift = 0; shift < 24; shift += 8) {
            const double channel = static_cast<double>((rgb >> shift) & 0xFFu) * after;
            premultiplied |= static_cast<std::uint32_t>(std::lround(channel)) << shift;
        }
        pixel = alpha << 24 | premultiplied;
    };
    for (const auto& [x, y] : pixels.points) {
        const double nx = layout.toNormalX(x), ny = layout.toNormalY(y);
        // NaN fails both tests.
        if (!(nx >= 0 && nx <= 1 && ny >= 0 && ny <= 1)) {
            continue;
        }
        const int column = std::clamp(
            static_cast<int>(std::floor(layout.left + nx * layout.width - left)), 0, width - 1);
        const int row =
            std::clamp(static_cast<int>(std::floor(layout.top + (1 - ny) * layout.height - top)), 0,
                       height - 1);
        // The square about the point's pixel, within the plot.
        const int first = std::max(0, row - (side - 1) / 2);
        const int firstColumn = std::max(0, column - (side - 1) / 2);
        for (int r = first; r < std::min(height, first + side); ++r) {
            std::uint32_t* line =
                reinterpret_cast<std::uint32_t*>(bytes + static_cast<std::ptrdiff_t>(r) * stride);
            for (int c = firstColumn; c < std::min(width, firstColumn + side); ++c) {
                cover(line[c]);
            }
        }
    }
    cairo_surface_mark_dirty(image.get());
    cairo_set_source_surface(cr, image.get(), left, top);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
}

void chartframe::drawBarsSwatch(cairo_t* cr, const Layout& layout, double x, double y) {
    const double f = layout.font;
    cairo_rectangle(cr, x, y - 0.4 * f, 1.8 * f, 0.8 * f);
    setColour(cr, kChartBarFill);
    cairo_fill_preserve(cr);
    setColour(cr, kChartBarEdge);
    cairo_set_line_width(cr, std::max(1.0, f / 14));
    cairo_stroke(cr);
}

void chartframe::drawCurveSwatch(cairo_t* cr, const Layout& layout, double x, double y) {
    const double f = layout.font;
    cairo_move_to(cr, x, y);
    cairo_line_to(cr, x + 1.8 * f, y);
    setColour(cr, kChartCurve);
    cairo_set_line_width(cr, std::max(2.0, f * 0.17));
    cairo_stroke(cr);
}

void chartframe::drawMarksSwatch(cairo_t* cr, const Layout& layout, const ChartMarks& marks,
                                 double x, double y) {
    const double f = layout.font;
    setMarkStyle(cr, layout, marks);
    if (marks.dots) {
        cairo_new_sub_path(cr);
        cairo_arc(cr, x + 0.9 * f, y, markDot(layout), 0, 2 * std::numbers::pi);
        cairo_fill(cr);
    } else {
        cairo_move_to(cr, x, y);
        cairo_line_to(cr, x + 1.8 * f, y);
        cairo_stroke(cr);
    }
    cairo_set_dash(cr, nullptr, 0, 0);
}

}  // namespace pellucine
