/*
 * Draws one or more charts as a single picture, PNG or SVG, into a stdio file that the caller has
 * opened. writeCharts checks its arguments and hands them to writePng or writeSvg, which make a
 * cairo surface and let drawPanels give each chart a cell of a grid. For a cell, drawChart first
 * has prepareData reduce the chart to finite values and ranges, then has layoutChart measure text
 * on the same context to place axes and legend, and then paints from back to front. Drawing steps
 * do not check for errors, because a cairo context remembers its first one and the writers test it
 * at the end. The font caches are released last, once context and surface are gone.
 */
#include "chart/chart.h"

#include "chart/chartframe.h"
#include "chart/chartstyle.h"
#include "chart/ticks.h"

#include <cairo-svg.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <numbers>
#include <tuple>

namespace pellucine {

using namespace chartframe;

// Takes red, green and blue from the low 24 bits and ignores the bits above them. 0xFF8000 gives
// red 255/255 = 1, green 128/255, about 0.5, and blue 0.
void chartframe::setColour(cairo_t* cr, std::uint32_t rgb) {
    cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFFu) / 255.0, ((rgb >> 8) & 0xFFu) / 255.0,
                         (rgb & 0xFFu) / 255.0);
}

namespace {

using Context = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;

// Bounds a value on both sides, so that the sums and differences formed later for ranges and
// pixels start from limited numbers.
double clampToAxis(double value) {
    return std::clamp(value, -kAxisLimit, kAxisLimit);
}
// Length of the UTF-8 sequence at text[i], or 0 when it is not a valid one.
std::size_t utf8Length(std::string_view text, std::size_t i) {
    // The cast matters: where char is signed, bytes from 0x80 up would compare as negative
    // numbers.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
    // 0x80 to 0xBF continue a sequence and cannot start one, and 0xC0 and 0xC1 could only start a
    // needlessly long form of an ASCII character. They reach the final else and give 0.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After 0xE0 a second byte below 0xA0 would encode a character that fits in two bytes,
        // which UTF-8 forbids.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        // After 0xED a second byte above 0x9F would encode a UTF-16 surrogate, which is not a
        // character.
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // The same two ideas for four bytes: 0xF0 needs at least 0x90 to rule out overlong forms,
        // and 0xF4 at most 0x8F to stay within U+10FFFF.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The length is tested first, so the second byte is read only if it exists. A lone 0xE2 at the
    // end of the text gives 0.
    if (i + length > text.size() || byte(i + 1) < low || byte(i + 1) > high) {
        return 0;
    }
    // Bytes after the second have the full continuation range whatever the lead. For E2 80 94, a
    // dash, the loop checks just 94 and the result is 3.
    for (std::size_t k = i + 2; k < i + length; ++k) {
        if (byte(k) < 0x80 || byte(k) > 0xBF) {
            return 0;
        }
    }
    return length;
}

// Text that cairo shows and XML takes: invalid UTF-8 as '?', control characters as spaces.
std::string printable(std::string_view text) {
    std::string result;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            result += c < 0x20 || c == 0x7F ? ' ' : static_cast<char>(c);
            ++i;
        } else if (const std::size_t length = utf8Length(text, i); length > 0) {
            result.append(text.substr(i, length));
            i += length;
        } else {
            // Replaces one byte and goes on at the next, so that valid text right after a broken
            // sequence survives: the bytes E2 28 become "?(".
            result += '?';
            ++i;
        }
    }
    return result;
}

// Splits the title at newlines before printable runs, which would otherwise turn them into spaces.
// Blank lines are dropped, so "a\n\nb" gives two lines and an empty title gives none.
std::vector<std::string> titleLines(const std::string& title) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Because start may equal the size, an empty last line is visited too and then dropped as
    // blank. The step to end + 1 moves past the size and ends the loop.
    while (start <= title.size()) {
        std::size_t end = title.find('\n', start);
        if (end == std::string::npos) {
            end = title.size();
        }
        std::string line = printable(std::string_view(title).substr(start, end - start));
        if (line.find_first_not_of(' ') != std::string::npos) {
            if (lines.size() < kMaxTitleLines) {
                lines.push_back(line);
            } else {
                // Lines beyond the limit are joined to the last one kept, so no text is lost: with
                // a limit of two, "a\nb\nc" becomes "a" and "b c".
                lines.back() += " " + line;
            }
        }
        start = end + 1;
    }
    return lines;
}

// The runs of finite points of a series, clamped to the axis limit.
std::vector<Run> finiteRuns(const std::vector<std::pair<double, double>>& points) {
    std::vector<Run> runs;
    Run piece;
    for (const auto& [x, y] : points) {
        // A point with a NaN or infinite coordinate is left out and ends the run, so (0, 1), (1,
        // NaN), (2, 3) gives two runs of one point. Several bad points in a row do not add empty
        // runs.
        if (std::isfinite(x) && std::isfinite(y)) {
            piece.emplace_back(clampToAxis(x), clampToAxis(y));
        } else if (!piece.empty()) {
            runs.push_back(std::move(piece));
            // A vector that has been moved from is valid but of unspecified content, so it is
            // cleared before it collects the next run.
            piece.clear();
        }
    }
    if (!piece.empty()) {
        runs.push_back(std::move(piece));
    }
    return runs;
}

// Calls f(x, y) for every point of the curve and the marks.
template <class F>
void forEachPoint(const ChartData& data, F f) {
    for (const auto& run : data.curvePieces) {
        for (const auto& [x, y] : run) {
            f(x, y);
        }
    }
    for (const MarkRuns& marks : data.marks) {
        for (const auto& run : marks.runs) {
            for (const auto& [x, y] : run) {
                f(x, y);
            }
        }
    }
}

// Turns a chart into what the layout and the data drawing work from: bars with ordered edges, runs
// of finite points, printable labels and the two axis ranges. The x range is settled before the y
// range, which counts just the points inside it. The result keeps pointers into chart.marks, so it
// must not outlive the chart.
ChartData prepareData(const Chart& chart) {
    ChartData data;
    const double low = clampToAxis(chart.low), high = clampToAxis(chart.high);
    const bool binsPlaced = std::isfinite(low) && std::isfinite(high);
    // Without two usable edges no bar is made, and the x range comes from the curve and the marks
    // instead.
    if (binsPlaced) {
        const double count = static_cast<double>(chart.densities.size());
        for (std::size_t i = 0; i < chart.densities.size(); ++i) {
            const double height = chart.densities[i];
            // Skipping a bad height leaves a gap and does not shift the other bars, since i and
            // count still include it.
            if (!std::isfinite(height)) {
                continue;
            }
            // Both edges are computed from the index, not by adding up widths, so neighbours share
            // exactly the same edge. With low 0, high 10 and four bins, bin 1 runs from 2.5 to 5.
            const double a = low + (high - low) * (static_cast<double>(i) / count);
            const double b = low + (high - low) * (static_cast<double>(i + 1) / count);
            // Sorting the edges keeps from at or below to even when low is above high;
            // highestBetween and lowestBetween rely on that order.
            data.bars.push_back({std::min(a, b), std::max(a, b), clampToAxis(height)});
        }
    }
    data.curvePieces = finiteRuns(chart.curve);
    for (const ChartMarks& marks : chart.marks) {
        // The address must be that of the chart's own element, hence the loop by reference: a copy
        // would be gone after this pass.
        data.marks.push_back({&marks, finiteRuns(marks.points)});
    }
    data.barsLabel = printable(chart.barsLabel);
    data.curveLabel = printable(chart.curveLabel);
    for (const std::string& note : chart.notes) {
        data.notes.push_back(printable(note));
    }

    // The bins set the x range when they have one; the curve is cut to it.
    double xLow = low, xHigh = high;
    // Bins of no width cannot set a range, so the points do.
    if (!binsPlaced || low == high) {
        xLow = INFINITY;
        xHigh = -INFINITY;
        forEachPoint(data, [&](double x, double) {
            xLow = std::min(xLow, x);
            xHigh = std::max(xHigh, x);
        });
        // The range is still inverted if there was no point at all. It then becomes a single
        // value, the bins' position or 0, before usableRange gets it.
        if (xLow > xHigh) {
            xLow = xHigh = binsPlaced ? low : 0;
        }
    }
    std::tie(data.xLow, data.xHigh) = usableRange(xLow, xHigh);

    // Starting at 0 keeps zero inside the range whatever the data. Starting at the inverted
    // infinities lets the first value seen set both ends.
    double yLow = chart.yFromZero ? 0 : INFINITY, yHigh = chart.yFromZero ? 0 : -INFINITY;
    for (const Bar& bar : data.bars) {
        yLow = std::min(yLow, bar.height);
        yHigh = std::max(yHigh, bar.height);
    }
    forEachPoint(data, [&](double x, double y) {
        // Points outside the x range do not stretch the y axis.
        if (x >= data.xLow && x <= data.xHigh) {
            yLow = std::min(yLow, y);
            yHigh = std::max(yHigh, y);
        }
    });
    // A range given by the chart replaces the one just found and gets no headroom. The flag makes
    // placeLegend try a bottom corner before it raises the range.
    if (chart.yRange) {
        std::tie(data.yLow, data.yHigh) = usableRange(chart.yRange->first, chart.yRange->second);
        data.yGiven = true;
        return data;
    }
    // Still inverted means there was nothing to measure, so the axis runs from 0 to 1.
    if (yLow > yHigh) {
        yLow = 0;
        yHigh = 1;
    }
    // Level data would give a range of no height: a constant 5 gets the axis 5 to 6.
    if (yLow == yHigh) {
        yHigh = yLow + 1;
    }
    // Room is added only on a side that lies beyond zero, so a zero baseline stays on the plot's
    // edge. If kHeadroom were 0.1, 0 to 10 would become 0 to 11, and -10 to 5 would become -11.5
    // to 6.5.
    const double headroom = (yHigh - yLow) * kHeadroom;
    if (yHigh > 0) {
        yHigh += headroom;
    }
    if (yLow < 0) {
        yLow -= headroom;
    }
    std::tie(data.yLow, data.yHigh) = usableRange(yLow, yHigh);
    return data;
}

void setFont(cairo_t* cr, double size, bool bold = false) {
    cairo_select_font_face(cr, kFontFamily, CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
}

// Measures in whatever font is set on cr, so setFont has to come first. The advance is used and
// not the inked width, so spaces at the ends count.
double textWidth(cairo_t* cr, const std::string& text) {
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    return extents.x_advance;
}

double widestText(cairo_t* cr, const std::vector<std::string>& texts) {
    double widest = 0;
    for (const std::string& text : texts) {
        widest = std::max(widest, textWidth(cr, text));
    }
    return widest;
}

// Shows text with its baseline at y; align 0 puts its start at x, 0.5 its middle, 1 its end.
void showText(cairo_t* cr, const std::string& text, double x, double y, double align) {
    // A text 40 wide with x 100 and align 0.5 starts at 80. The width is that of the current font,
    // so the font must not change between measuring and showing.
    cairo_move_to(cr, x - textWidth(cr, text) * align, y);
    cairo_show_text(cr, text.c_str());
}

// Sets the font at size, or smaller where text would be wider than room: small text beats
// text cut at the picture's edge.
void fitFont(cairo_t* cr, double size, bool bold, const std::string& text, double room) {
    setFont(cr, size, bold);
    // Hinting keeps small glyphs wider than their size says: measure again until it fits.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const double wide = textWidth(cr, text);
        // A width of 0, as for empty text, also ends the loop and so never becomes a divisor.
        if (wide <= room || wide <= 0) {
            break;
        }
        // Scales by the ratio of room to width and a little below it, so that rounding does not
        // leave the text just too wide. Size 20 with width 200 and room 100 becomes 9.8. The last
        // size tried stays set for the caller's showText.
        size *= 0.98 * room / wide;
        setFont(cr, size, bold);
    }
}

// Lines before titleHead are the pieces of the title's first line and share its larger size.
// placeAxes and drawTitle both use this, so the room reserved matches the lines drawn.
double titleFont(const Layout& layout, std::size_t line) {
    return line < layout.titleHead ? layout.font * kTitleScale : layout.font;
}

// The line cut into lines no wider than room in the current font, each as long as fits:
// at ", " first, so that a name stays with its value, and at spaces within a part wider than
// room; a word wider than room keeps a line of its own (fitFont shrinks it).
std::vector<std::string> wrappedLine(cairo_t* cr, const std::string& line, double room) {
    std::vector<std::string> words;
    for (std::size_t start = 0; start < line.size();) {
        std::size_t end = line.find(", ", start);
        // The comma stays with the part before it and the space after it is skipped: "n = 5, mean
        // = 2" gives "n = 5," and "mean = 2".
        end = end == std::string::npos ? line.size() : end + 1;
        const std::string part = line.substr(start, end - start);
        start = end + (end < line.size() ? 1 : 0);
        // A part that fits is kept as one unit, so the filling below cannot break it at its inner
        // spaces.
        if (textWidth(cr, part) <= room) {
            words.push_back(part);
            continue;
        }
        for (std::size_t from = 0; from < part.size();) {
            std::size_t space = part.find(' ', from);
            space = space == std::string::npos ? part.size() : space;
            // Spaces in a row would give empty words, which are left out.
            if (space > from) {
                words.push_back(part.substr(from, space - from));
            }
            from = space + 1;
        }
    }
    std::vector<std::string> lines;
    std::string current;
    for (const std::string& word : words) {
        std::string longer = current;
        longer.append(current.empty() ? "" : " ").append(word);
        // The test for an empty current keeps a first word that is too wide from pushing an empty
        // line ahead of itself.
        if (!current.empty() && textWidth(cr, longer) > room) {
            lines.push_back(current);
            current = word;
        } else {
            current = std::move(longer);
        }
    }
    if (!current.empty()) {
        lines.push_back(current);
    }
    return lines;
}

// Wraps each of the title's lines that is wider than the picture, rather than shrinking
// it until it cannot be read; where the lines wrapped would take more than a third of the
// height, the plot keeps its room and the lines are shrunk instead.
void wrapTitle(cairo_t* cr, Layout& layout, int width, int height) {
    // The wrapped lines are gathered apart from the layout, which changes only once their total
    // height is known to be acceptable.
    std::vector<std::string> lines;
    std::size_t head = 0;
    double tall = 0;
    for (std::size_t i = 0; i < layout.title.size(); ++i) {
        // The size goes by i and not by titleFont, because titleHead counts wrapped lines and is
        // not known until this loop ends.
        const double size = i == 0 ? layout.font * kTitleScale : layout.font;
        setFont(cr, size, i == 0);
        const double room = width - 2 * kPad * layout.font;
        for (const std::string& part : wrappedLine(cr, layout.title[i], room)) {
            lines.push_back(part);
            head += i == 0 ? 1 : 0;
            tall += size * kLineHeight;
        }
    }
    // Leaves the title as it was; drawTitle then shrinks the wide lines through fitFont.
    if (tall > height / 3.0) {
        return;
    }
    layout.title = std::move(lines);
    // A first line that wrapped into two pieces gives 2, so both are drawn large and bold.
    layout.titleHead = std::max<std::size_t>(head, 1);
}

// The highest data value drawn between two x pixels, at least 0.
double highestBetween(const Layout& layout, const ChartData& data, double fromPixel,
                      double toPixel) {
    const double from = layout.fromPixelX(fromPixel), to = layout.fromPixelX(toPixel);
    // Starting at 0 means that a stretch with no data, or with negative values alone, counts as
    // reaching zero.
    double highest = 0;
    for (const Bar& bar : data.bars) {
        // A bar counts as soon as it overlaps or touches the span, even if both its edges lie
        // outside.
        if (bar.to >= from && bar.from <= to) {
            highest = std::max(highest, bar.height);
        }
    }
    forEachPoint(data, [&](double x, double y) {
        if (x >= from && x <= to) {
            highest = std::max(highest, y);
        }
    });
    return highest;
}

// The lowest data y between two pixel columns; +infinity where there are none.
double lowestBetween(const Layout& layout, const ChartData& data, double fromPixel,
                     double toPixel) {
    const double from = layout.fromPixelX(fromPixel), to = layout.fromPixelX(toPixel);
    double lowest = std::numeric_limits<double>::infinity();
    for (const Bar& bar : data.bars) {
        // A bar counts with 0 and not with its height, so where there are bars a bottom corner is
        // free only if its upper edge lies at or below zero.
        if (bar.to >= from && bar.from <= to) {
            lowest = std::min(lowest, 0.0);
        }
    }
    forEachPoint(data, [&](double x, double y) {
        if (x >= from && x <= to) {
            lowest = std::min(lowest, y);
        }
    });
    return lowest;
}

// Ticks and margins for the current y range; false when the plot would be too small.
bool placeAxes(cairo_t* cr, Layout& layout, int width, int height) {
    // The steps depend on each other in this order: the title and x label fix the plot's height,
    // the height the number of y ticks, their labels the left margin, and what remains is the
    // width the x ticks must fit. On a false return the layout is half filled, and layoutChart
    // overwrites its plot area.
    const double f = layout.font;
    double top = kPad * f;
    for (std::size_t i = 0; i < layout.title.size(); ++i) {
        top += titleFont(layout, i) * kLineHeight;
    }
    top += layout.title.empty() ? f * 0.5 : kPad * f * 0.5;
    double bottom = (kTickLength + kGap + kLineHeight + kPad) * f;
    if (!layout.xLabel.empty()) {
        bottom += (kGap + kLineHeight) * f;
    }
    layout.top = top;
    layout.height = height - top - bottom;
    if (layout.height < 3 * f) {
        return false;
    }

    // The labels are measured below in the font they are drawn in later, so it must be set before
    // widestText.
    setFont(cr, f);
    // About one tick for every 2.2 font heights, from 3 to 11. With a font of 10, a plot 110 high
    // asks for 110 / 22 + 1 = 6.
    const int yCount = static_cast<int>(std::clamp(layout.height / (2.2 * f) + 1, 3.0, 11.0));
    layout.y.ticks = chooseTicks(layout.yLow, layout.yHigh, yCount);
    layout.y.labels = tickLabels(layout.y.ticks);
    double left = (kPad + kGap + kTickLength) * f + widestText(cr, layout.y.labels);
    if (!layout.yLabel.empty()) {
        left += (kLineHeight + kGap) * f;
    }
    const double right = (kPad + 1.5) * f;
    layout.left = left;
    layout.width = width - left - right;
    if (layout.width < 4 * f) {
        return false;
    }

    // The most x ticks whose labels keep a gap between them.
    for (int count = static_cast<int>(std::clamp(layout.width / (4 * f) + 1, 3.0, 15.0));;
         --count) {
        layout.x.ticks = chooseTicks(layout.xLow, layout.xHigh, count);
        layout.x.labels = tickLabels(layout.x.ticks);
        // The distance between two ticks in pixels: a step of 2 on a range of 0 to 10 over 500
        // pixels is 100. With a font of 10 the widest label may then be 90.
        const double spacing = layout.x.ticks.step / (layout.xHigh - layout.xLow) * layout.width;
        // A count of 3 is accepted whether or not the labels fit, which ends the loop.
        if (count <= 3 || widestText(cr, layout.x.labels) + f <= spacing) {
            break;
        }
    }
    return true;
}

// Sizes the legend, picks the emptier top corner and raises the y range so the legend
// clears the data under it.
void placeLegend(cairo_t* cr, Layout& layout, const ChartData& data) {
    // The rows are gathered under the same conditions, and in the same order, as drawLegend draws
    // them. A change to one needs the same change in the other, or the box no longer fits its
    // rows.
    std::vector<std::string> entries;
    if (!data.bars.empty()) {
        entries.push_back(data.barsLabel);
    }
    if (!data.curvePieces.empty()) {
        entries.push_back(data.curveLabel);
    }
    for (const MarkRuns& marks : data.marks) {
        if (!marks.marks->label.empty() && !marks.runs.empty()) {
            entries.push_back(printable(marks.marks->label));
        }
    }
    entries.insert(entries.end(), data.notes.begin(), data.notes.end());
    const double f = layout.font;
    setFont(cr, f);
    Legend& legend = layout.legend;
    legend.inset = 0.6 * f;
    // Left padding 0.5, swatch 1.8, gap 0.5 and right padding 0.6, in font sizes. drawLegend
    // starts the text at 0.5 + 2.3, which is the sum of the first three.
    legend.width = (0.5 + 1.8 + 0.5 + 0.6) * f + widestText(cr, entries);
    // Each row takes 1.4 font sizes, so three rows at a font of 10 need (0.4 + 4.2) * 10 = 46.
    legend.height = (0.4 + 1.4 * static_cast<double>(entries.size())) * f;
    // A legend that would take too much of the plot is left out, not shrunk. The limit on its
    // height also keeps share below 1 further down, where 1 - share is a divisor.
    legend.shown = !entries.empty() && legend.width <= layout.width * 0.6 &&
                   legend.height <= layout.height * 0.5;
    if (!legend.shown) {
        return;
    }
    const double rightEdge = layout.left + layout.width - legend.inset;
    const double leftEdge = layout.left + legend.inset;
    // The span reaches one font size beyond the box on its inner side, so that data beside the
    // legend keep some distance.
    const double underRight = highestBetween(layout, data, rightEdge - legend.width - f, rightEdge);
    const double underLeft = highestBetween(layout, data, leftEdge, leftEdge + legend.width + f);
    // Right unless the left is clearly emptier, so near-even data keeps one place.
    legend.right = underRight <= underLeft + (layout.yHigh - layout.yLow) * 0.05;
    const double under = legend.right ? underRight : underLeft;
    // The share of the plot height, from its top, that the legend takes.
    const double share = (legend.inset + legend.height + 0.8 * f) / layout.height;
    // The top of the range at which the highest value under the legend sits exactly at the bottom
    // of its share. With yLow 0, under 9 and share 0.25 this gives 9 / 0.75 = 12, and three
    // quarters of 12 is 9 again.
    const double needed = (under - share * layout.yLow) / (1 - share);
    if (needed > layout.yHigh && data.yGiven) {
        // A given range stays: a bottom corner that the data leave free takes the legend.
        const double above = layout.yLow + share * (layout.yHigh - layout.yLow);
        const double overRight =
            lowestBetween(layout, data, rightEdge - legend.width - f, rightEdge);
        const double overLeft = lowestBetween(layout, data, leftEdge, leftEdge + legend.width + f);
        if (overRight >= above || overLeft >= above) {
            legend.bottom = true;
            // With both bottom corners free, the right one is taken.
            legend.right = overRight >= above;
            return;
        }
    }
    // A given range also gets here when neither bottom corner is free, and is then raised like a
    // computed one.
    if (needed > layout.yHigh) {
        std::tie(layout.yLow, layout.yHigh) = usableRange(layout.yLow, needed);
        // Data near the axis limit leaves no room above it: no legend rather than one over it.
        legend.shown = layout.yHigh >= needed;
    }
}

// Measures on cr but paints nothing. The title is wrapped before the axes are placed, since the
// number of its lines sets the top margin, and the legend comes after them, since it needs the
// plot's size.
Layout layoutChart(cairo_t* cr, const Chart& chart, const ChartData& data, int width, int height) {
    Layout layout;
    // The font grows with the square root of the area, so 800 by 200 gets the same size as 400 by
    // 400, but not less than kMinFont.
    layout.font = std::max(kMinFont, std::sqrt(double(width) * double(height)) * kFontPerSide);
    layout.xLow = data.xLow;
    layout.xHigh = data.xHigh;
    layout.yLow = data.yLow;
    layout.yHigh = data.yHigh;
    layout.title = titleLines(chart.title);
    wrapTitle(cr, layout, width, height);
    layout.xLabel = printable(chart.xLabel);
    layout.yLabel = printable(chart.yLabel);
    layout.decorated = placeAxes(cr, layout, width, height);
    if (layout.decorated) {
        placeLegend(cr, layout, data);
        // The y range may have grown: its labels and so the left margin with it.
        layout.decorated = placeAxes(cr, layout, width, height);
    }
    // Too small for margins: the data fill the whole cell, and drawChart leaves out the grid,
    // axes, title and legend.
    if (!layout.decorated) {
        layout.left = layout.top = 0;
        layout.width = width;
        layout.height = height;
        layout.legend.shown = false;
    }
    return layout;
}

void drawGrid(cairo_t* cr, const Layout& layout) {
    const double line = std::max(1.0, std::round(layout.font / 13));
    for (const double value : layout.y.ticks.values) {
        // A line of odd width is sharp when centred on half a pixel: width 1 at 100.5 covers
        // exactly the row from 100 to 101. An even width is sharp on a whole number.
        const double y = std::round(layout.toPixelY(value)) + (std::fmod(line, 2) == 1 ? 0.5 : 0);
        cairo_move_to(cr, layout.left, y);
        cairo_line_to(cr, layout.left + layout.width, y);
    }
    setColour(cr, kChartGrid);
    cairo_set_line_width(cr, line);
    cairo_stroke(cr);
}

void drawAxes(cairo_t* cr, const Layout& layout, int width) {
    const double f = layout.font;
    const double line = std::max(1.0, std::round(f / 13));
    const double offset = std::fmod(line, 2) == 1 ? 0.5 : 0;  // crisp odd widths
    // The offsets point away from the plot, so a line of width 1 lies just outside it: with the
    // plot's left edge at 50, the axis is centred on 49.5.
    const double x0 = std::round(layout.left) - offset;
    const double y0 = std::round(layout.top + layout.height) + offset;
    const double tick = kTickLength * f;
    setColour(cr, kChartAxis);
    cairo_set_line_width(cr, line);
    // Square ends reach half a line width past their end points.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
    cairo_move_to(cr, x0, layout.top);
    cairo_line_to(cr, x0, y0);
    cairo_line_to(cr, layout.left + layout.width, y0);
    for (const double value : layout.x.ticks.values) {
        const double x = std::round(layout.toPixelX(value)) + offset;
        cairo_move_to(cr, x, y0);
        cairo_line_to(cr, x, y0 + tick);
    }
    for (const double value : layout.y.ticks.values) {
        const double y = std::round(layout.toPixelY(value)) + offset;
        cairo_move_to(cr, x0, y);
        cairo_line_to(cr, x0 - tick, y);
    }
    cairo_stroke(cr);

    setFont(cr, f);
    setColour(cr, kChartText);
    const double labelBaseline = y0 + tick + kGap * f + f * 0.95;
    for (std::size_t i = 0; i < layout.x.labels.size(); ++i) {
        const std::string& label = layout.x.labels[i];
        // Half the width is the nearest a centred label's middle may come to the picture's edge. A
        // label 60 wide on a tick at 390 in a picture 400 wide is centred at 370. The inner max
        // keeps the upper bound from falling below the lower, which std::clamp does not allow.
        const double half = textWidth(cr, label) / 2;
        // Kept inside the picture: a long last label may reach past the right margin.
        const double x = std::clamp(std::round(layout.toPixelX(layout.x.ticks.values[i])), half,
                                    std::max(half, width - half));
        showText(cr, label, x, labelBaseline, 0.5);
    }
    for (std::size_t i = 0; i < layout.y.labels.size(); ++i) {
        // Text is placed by its baseline, so moving it down by half the height of a capital
        // centres it on its tick.
        const double y = layout.toPixelY(layout.y.ticks.values[i]) + kCapHeight * f / 2;
        showText(cr, layout.y.labels[i], x0 - tick - kGap * f, y, 1);
    }
    if (!layout.xLabel.empty()) {
        fitFont(cr, f, false, layout.xLabel, layout.width);
        showText(cr, layout.xLabel, layout.left + layout.width / 2,
                 labelBaseline + (kGap + kLineHeight) * f, 0.5);
    }
    if (!layout.yLabel.empty()) {
        // The label is turned on its side, so the plot's height limits its length.
        fitFont(cr, f, false, layout.yLabel, layout.height);
        cairo_save(cr);
        // The origin moves to the middle of the label's place before the turn, so the text can be
        // centred on 0, 0 and reads upwards. The restore undoes both, or what follows would be
        // drawn sideways.
        cairo_translate(cr, kPad * f + f * 0.95, layout.top + layout.height / 2);
        cairo_rotate(cr, -std::numbers::pi / 2);
        showText(cr, layout.yLabel, 0, 0, 0.5);
        cairo_restore(cr);
    }
}

void drawTitle(cairo_t* cr, const Layout& layout, int width) {
    // The same room wrapTitle measured with, so lines that were wrapped to fit need no more than a
    // slight shrinking here.
    const double room = width - 2 * kPad * layout.font;
    double baseline = kPad * layout.font;
    setColour(cr, kChartText);
    for (std::size_t i = 0; i < layout.title.size(); ++i) {
        const double size = titleFont(layout, i);
        fitFont(cr, size, i < layout.titleHead, layout.title[i], room);
        // Advances by the full size even where fitFont chose a smaller one, in step with the top
        // margin placeAxes reserved.
        baseline += size * kLineHeight;
        showText(cr, layout.title[i], width / 2.0, baseline - size * 0.3, 0.5);
    }
}

void drawLegend(cairo_t* cr, const Layout& layout, const ChartData& data) {
    const Legend& legend = layout.legend;
    const double f = layout.font;
    const double x = legend.right ? layout.left + layout.width - legend.inset - legend.width
                                  : layout.left + legend.inset;
    const double y = legend.bottom ? layout.top + layout.height - legend.inset - legend.height
                                   : layout.top + legend.inset;
    // The half pixel makes the border of width 1 sharp. The path is filled first to cover the data
    // beneath, and is preserved so that the stroke can follow it.
    cairo_rectangle(cr, std::round(x) + 0.5, std::round(y) + 0.5, std::round(legend.width),
                    std::round(legend.height));
    setColour(cr, kChartBackground);
    cairo_fill_preserve(cr);
    setColour(cr, kChartGrid);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);

    setFont(cr, f);
    double row = y + 0.2 * f + 0.7 * f;  // the middle of the first row
    const double swatch = x + 0.5 * f, text = swatch + 2.3 * f;
    if (!data.bars.empty()) {
        drawBarsSwatch(cr, layout, swatch, row);
        setColour(cr, kChartText);
        showText(cr, data.barsLabel, text, row + kCapHeight * f / 2, 0);
        row += 1.4 * f;
    }
    if (!data.curvePieces.empty()) {
        drawCurveSwatch(cr, layout, swatch, row);
        setColour(cr, kChartText);
        showText(cr, data.curveLabel, text, row + kCapHeight * f / 2, 0);
        row += 1.4 * f;
    }
    for (const MarkRuns& marks : data.marks) {
        // Marks without a label or without a finite point have no row, just as placeLegend did not
        // count them.
        if (marks.marks->label.empty() || marks.runs.empty()) {
            continue;
        }
        drawMarksSwatch(cr, layout, *marks.marks, swatch, row);
        setColour(cr, kChartText);
        showText(cr, printable(marks.marks->label), text, row + kCapHeight * f / 2, 0);
        row += 1.4 * f;
    }
    setColour(cr, kChartText);
    for (const std::string& note : data.notes) {
        // Notes have no swatch and start where the swatches do.
        showText(cr, note, swatch, row + kCapHeight * f / 2, 0);
        row += 1.4 * f;
    }
}

// Later steps paint over earlier ones: background, grid, data, axes, pixels, title, legend. The
// data are clipped to the plot, and the restore lifts that clip so that axes and labels can be
// drawn outside it.
void drawChart(cairo_t* cr, const Chart& chart, int width, int height) {
    const ChartData data = prepareData(chart);
    const Layout layout = layoutChart(cr, chart, data, width, height);
    setColour(cr, kChartBackground);
    cairo_paint(cr);
    if (layout.decorated) {
        drawGrid(cr, layout);
    }
    cairo_save(cr);
    cairo_rectangle(cr, layout.left, layout.top, layout.width, layout.height);
    cairo_clip(cr);
    drawBars(cr, layout, data);
    drawCurve(cr, layout, data);
    drawMarks(cr, layout, data);
    cairo_restore(cr);
    if (layout.decorated) {
        drawAxes(cr, layout, width);
    }
    // Over the axes, so that points on the edges of the range stay seen.
    drawPixels(cr, layout, chart.pixels);
    if (layout.decorated) {
        drawTitle(cr, layout, width);
        if (layout.legend.shown) {
            drawLegend(cr, layout, data);
        }
    }
}

// Called by cairo with pieces of the PNG. A short write becomes an error status, which stops the
// output and comes back from the call that writes the picture.
cairo_status_t writeToFile(void* closure, const unsigned char* data, unsigned int length) {
    return std::fwrite(data, 1, length, static_cast<std::FILE*>(closure)) == length
               ? CAIRO_STATUS_SUCCESS
               : CAIRO_STATUS_WRITE_ERROR;
}

// Called from within cairo's C code, which an exception must not pass through, so running out of
// memory is turned into a status.
cairo_status_t appendToString(void* closure, const unsigned char* data, unsigned int length) {
    try {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    } catch (const std::bad_alloc&) {
        return CAIRO_STATUS_NO_MEMORY;
    }
}

// Quotes stay as they are: the result goes between tags, not into an attribute. Working character
// by character keeps the "&" of a replacement from being escaped again.
std::string xmlEscaped(const std::string& text) {
    std::string result;
    for (const char c : text) {
        switch (c) {
            case '&':
                result += "&amp;";
                break;
            case '<':
                result += "&lt;";
                break;
            case '>':
                result += "&gt;";
                break;
            default:
                result += c;
        }
    }
    return result;
}

// The title as the document's own <title>, which viewers and search read; the drawn text
// is glyph outlines.
void insertSvgTitle(std::string& svg, const std::string& title) {
    // Goes through titleLines again, so the text is printable and carries no line breaks: "A\nB"
    // is joined with a dash between the two.
    std::string joined;
    for (const std::string& line : titleLines(title)) {
        joined += (joined.empty() ? "" : " \u2014 ") + line;
    }
    // Looks for the end of the opening svg tag, since an XML declaration may come before it.
    // Without a title or such a tag the document is left unchanged.
    const std::size_t start = svg.find("<svg");
    const std::size_t end = start == std::string::npos ? start : svg.find('>', start);
    if (joined.empty() || end == std::string::npos) {
        return;
    }
    svg.insert(end + 1, "\n<title>" + xmlEscaped(joined) + "</title>");
}

// Returns true on an error, so callers read as "if it failed, stop". On success the error text is
// not touched.
bool failed(cairo_status_t status, const char* what, std::string& error) {
    if (status == CAIRO_STATUS_SUCCESS) {
        return false;
    }
    error = std::string(what) + ": " + cairo_status_to_string(status);
    return true;
}

// Draws the charts in a grid of chartGrid(count) cells, row by row.
void drawPanels(cairo_t* cr, const std::vector<Chart>& charts, int width, int height) {
    const int count = static_cast<int>(charts.size());
    const auto [columns, rows] = chartGrid(count);
    for (int i = 0; i < count; ++i) {
        const int column = i % columns;
        const int row = i / columns;
        // Both edges come from the same formula, so neighbouring cells meet without gap or overlap
        // and the last one ends at the full width: 100 pixels in three columns split at 0, 33, 66
        // and 100.
        const int left = width * column / columns;
        const int right = width * (column + 1) / columns;
        const int top = height * row / rows;
        const int bottom = height * (row + 1) / rows;
        // Within a cell a chart draws as though it had a picture of its own starting at 0, 0. The
        // restore also drops colours, line caps and fonts it set, so they do not reach the next
        // one.
        cairo_save(cr);
        cairo_translate(cr, left, top);
        cairo_rectangle(cr, 0, 0, right - left, bottom - top);
        cairo_clip(cr);
        // With more columns or rows than pixels a cell can be 0 wide or high; the layout still
        // gets at least 1.
        drawChart(cr, charts[static_cast<std::size_t>(i)], std::max(1, right - left),
                  std::max(1, bottom - top));
        cairo_restore(cr);
    }
}

bool writePng(const std::vector<Chart>& chart, int width, int height, std::FILE* out,
              std::string& error) {
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height),
                    cairo_surface_destroy);
    if (failed(cairo_surface_status(surface.get()), "cannot make the picture", error)) {
        return false;
    }
    // Declared after the surface, so it is destroyed before it.
    Context cr(cairo_create(surface.get()), cairo_destroy);
    drawPanels(cr.get(), chart, width, height);
    if (failed(cairo_status(cr.get()), "cannot draw the chart", error)) {
        return false;
    }
    cairo_surface_flush(surface.get());
    return !failed(cairo_surface_write_to_png_stream(surface.get(), writeToFile, out),
                   "cannot write the chart", error);
}

bool writeSvg(const std::vector<Chart>& chart, int width, int height, std::FILE* out,
              std::string& error) {
    // Must be declared before the surface: cairo appends to this string until the surface is
    // finished or destroyed, also on the early returns.
    std::string svg;
    Surface surface(cairo_svg_surface_create_for_stream(appendToString, &svg, width, height),
                    cairo_surface_destroy);
    if (failed(cairo_surface_status(surface.get()), "cannot make the picture", error)) {
        return false;
    }
    cairo_svg_surface_set_document_unit(surface.get(), CAIRO_SVG_UNIT_PX);
    Context cr(cairo_create(surface.get()), cairo_destroy);
    drawPanels(cr.get(), chart, width, height);
    if (failed(cairo_status(cr.get()), "cannot draw the chart", error)) {
        return false;
    }
    // The context is released first, then finishing the surface makes cairo write out the rest of
    // the document. Until then the string is incomplete.
    cr.reset();
    cairo_surface_finish(surface.get());
    // Checked again because a failure in appendToString while finishing shows only now.
    if (failed(cairo_surface_status(surface.get()), "cannot make the picture", error)) {
        return false;
    }
    // The document carries one title, that of the first chart. The list must not be empty, which
    // writeCharts has checked.
    insertSvgTitle(svg, chart.front().title);
    if (std::fwrite(svg.data(), 1, svg.size(), out) != svg.size()) {
        error = std::string("cannot write the chart: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// Frees the font caches that cairo and fontconfig keep for the life of the program, which leak
// checkers report at exit. A chart is drawn once per command, so reading the font
// configuration again for the next one costs little.
void releaseFontCaches() {
    // Cairo goes first because its caches hold fontconfig objects, which FcFini expects to be
    // given up. No context or surface may be alive at this point.
    cairo_debug_reset_static_data();
    FcFini();
}

}  // namespace

// Columns are the square root rounded up, rows as many as then needed: 5 charts give 3 columns and
// (5 + 2) / 3 = 2 rows. A count of 0 or less gives one cell, so callers never divide by zero.
std::pair<int, int> chartGrid(int count) {
    const int columns = std::max(1, static_cast<int>(std::ceil(std::sqrt(std::max(count, 1)))));
    return {columns, (std::max(count, 1) + columns - 1) / columns};
}

// Only the last four characters decide, in upper or lower case, so "PLOT.SVG" is SVG and a path
// without that ending is PNG.
ChartFormat chartFormatFor(std::string_view path) {
    constexpr std::string_view svg = ".svg";
    // Needed before the subtraction below, which would wrap round to a huge offset for a shorter
    // path and make substr throw.
    if (path.size() < svg.size()) {
        return ChartFormat::Png;
    }
    const std::string_view end = path.substr(path.size() - svg.size());
    const bool same = std::equal(end.begin(), end.end(), svg.begin(), [](char a, char b) {
        // The cast is required, as std::tolower is undefined for negative values other than EOF.
        return std::tolower(static_cast<unsigned char>(a)) == b;
    });
    return same ? ChartFormat::Svg : ChartFormat::Png;
}

bool writeChart(const Chart& chart, ChartFormat format, int width, int height, std::FILE* out,
                std::string& error) {
    return writeCharts({chart}, format, width, height, out, error);
}

// The order of the checks decides which error is reported when several apply. The file is not
// closed here, on success or failure; that is left to the caller.
bool writeCharts(const std::vector<Chart>& chart, ChartFormat format, int width, int height,
                 std::FILE* out, std::string& error) {
    if (width < 1 || width > kChartMaxSide || height < 1 || height > kChartMaxSide) {
        error = "chart size " + std::to_string(width) + "x" + std::to_string(height) +
                " is outside 1.." + std::to_string(kChartMaxSide);
        return false;
    }
    if (out == nullptr) {
        error = "no file to write the chart to";
        return false;
    }
    if (chart.empty()) {
        error = "no chart to draw";
        return false;
    }
    // Both writers have destroyed their context and surface by the time they return, as releasing
    // the font caches requires.
    const bool written = format == ChartFormat::Svg ? writeSvg(chart, width, height, out, error)
                                                    : writePng(chart, width, height, out, error);
    releaseFontCaches();
    if (!written) {
        return false;
    }
    // The bytes may still sit in the stream's buffer, so a full disk can show only when it is
    // flushed. ferror also catches a failure from an earlier write to the same stream.
    if (std::fflush(out) != 0 || std::ferror(out) != 0) {
        error = std::string("cannot write the chart: ") + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace pellucine
