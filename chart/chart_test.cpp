#include "chart/chart.h"

#include "chart/chartstyle.h"

#include <cairo.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <limits>
#include <numbers>
#include <sstream>

#include <gtest/gtest.h>

using namespace pellucine;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kMax = std::numeric_limits<double>::max();

// A standard normal histogram over [-4, 4] with its density.
Chart normalChart() {
    Chart chart;
    chart.title = "normal, mean 0, sd 1\nM 2147483647, A 48271, 10000 samples";
    chart.xLabel = "x";
    chart.yLabel = "density";
    chart.low = -4;
    chart.high = 4;
    const auto density = [](double x) {
        return std::exp(-x * x / 2) / std::sqrt(2 * std::numbers::pi);
    };
    for (int i = 0; i < 32; ++i) {
        chart.densities.push_back(density(-4 + 0.25 * (i + 0.5)) * (i % 2 == 0 ? 1.05 : 0.95));
    }
    for (int i = 0; i <= 100; ++i) {
        const double x = -4 + 0.08 * i;
        chart.curve.emplace_back(x, density(x));
    }
    return chart;
}

// A file under the test's temporary directory, removed at the end.
class TempFile {
  public:
    TempFile() {
        std::string pattern = testing::TempDir() + "chartXXXXXX";
        const int fd = mkstemp(pattern.data());
        if (fd >= 0) {
            close(fd);
            path = pattern;
        }
    }
    ~TempFile() {
        if (!path.empty()) {
            unlink(path.c_str());
        }
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    std::string path;

    std::string contents() const {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

struct Written {
    bool ok = false;
    std::string error;
};

Written writeChart(const Chart& chart, ChartFormat format, int width, int height,
                   const std::string& path) {
    Written written;
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        written.error = "cannot open " + path;
        return written;
    }
    written.ok = writeChart(chart, format, width, height, out, written.error);
    if (std::fclose(out) != 0) {
        written.ok = false;
    }
    return written;
}

// A PNG read back through cairo, pixels as 0xRRGGBB.
struct Picture {
    bool ok = false;
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;

    std::uint32_t at(int column, int row) const {
        return pixels[static_cast<std::size_t>(row) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(column)];
    }
    std::size_t count(std::uint32_t colour) const {
        return static_cast<std::size_t>(std::count(pixels.begin(), pixels.end(), colour));
    }
};

Picture readPng(const std::string& path) {
    Picture picture;
    cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        cairo_surface_flush(surface);
        picture.ok = true;
        picture.width = cairo_image_surface_get_width(surface);
        picture.height = cairo_image_surface_get_height(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        for (int row = 0; row < picture.height; ++row) {
            const auto* line = reinterpret_cast<const std::uint32_t*>(data + row * stride);
            for (int column = 0; column < picture.width; ++column) {
                picture.pixels.push_back(line[column] & 0xFFFFFFu);
            }
        }
    }
    cairo_surface_destroy(surface);
    return picture;
}

TEST(ChartFormatFor, TakesSvgFromTheEndingInAnyCase) {
    const std::pair<const char*, ChartFormat> cases[] = {
        {"fit.svg", ChartFormat::Svg},  {"FIT.SVG", ChartFormat::Svg},
        {"a/b.Svg", ChartFormat::Svg},  {".svg", ChartFormat::Svg},
        {"fit.png", ChartFormat::Png},  {"fit", ChartFormat::Png},
        {"svg", ChartFormat::Png},      {"fit.svg.png", ChartFormat::Png},
        {"fit.svgz", ChartFormat::Png}, {"", ChartFormat::Png},
    };
    for (const auto& [path, format] : cases) {
        EXPECT_EQ(chartFormatFor(path), format) << path;
    }
}

TEST(WriteChart, RefusesSizesOutsideTheRangeAndWritesNothing) {
    const std::pair<int, int> sizes[] = {{0, 500},
                                         {800, 0},
                                         {-1, 500},
                                         {800, -800},
                                         {8193, 500},
                                         {800, 8193},
                                         {kChartMaxSide + 1, kChartMaxSide + 1}};
    for (const ChartFormat format : {ChartFormat::Png, ChartFormat::Svg}) {
        for (const auto& [width, height] : sizes) {
            TempFile file;
            const Written written = writeChart(normalChart(), format, width, height, file.path);
            EXPECT_FALSE(written.ok) << width << "x" << height;
            EXPECT_NE(written.error.find("outside 1..8192"), std::string::npos) << written.error;
            EXPECT_TRUE(file.contents().empty()) << width << "x" << height;
        }
    }
}

TEST(WriteChart, ReportsAFileThatCannotBeWritten) {
    for (const ChartFormat format : {ChartFormat::Png, ChartFormat::Svg}) {
        std::FILE* full = std::fopen("/dev/full", "w");
        ASSERT_NE(full, nullptr);
        std::string error;
        EXPECT_FALSE(writeChart(normalChart(), format, 800, 500, full, error));
        EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
        std::fclose(full);

        error.clear();
        EXPECT_FALSE(writeChart(normalChart(), format, 800, 500, nullptr, error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(WriteChart, PngHasTheSizeBarsCurveAndText) {
    const std::pair<int, int> sizes[] = {
        {800, 500}, {320, 200}, {300, 200}, {1200, 1200}, {4000, 4000}};
    for (const auto& [width, height] : sizes) {
        TempFile file;
        const Written written =
            writeChart(normalChart(), ChartFormat::Png, width, height, file.path);
        ASSERT_TRUE(written.ok) << written.error;
        const Picture picture = readPng(file.path);
        ASSERT_TRUE(picture.ok);
        ASSERT_EQ(picture.width, width);
        ASSERT_EQ(picture.height, height);
        const std::string where = std::to_string(width) + "x" + std::to_string(height);
        EXPECT_EQ(picture.at(0, 0), kChartBackground) << where;
        EXPECT_EQ(picture.at(width - 1, height - 1), kChartBackground) << where;
        // The bars fill a good part of the plot; the curve and the dark text show.
        const double area = double(width) * height;
        EXPECT_GT(picture.count(kChartBarFill), area * 0.05) << where;
        EXPECT_GT(picture.count(kChartCurve), area * 0.001) << where;
        EXPECT_GT(picture.count(kChartText) + picture.count(kChartAxis), area * 0.001) << where;
        // The tallest bars are in the middle: bar colour just below the centre of the picture.
        bool middleBar = false;
        for (int column = width * 2 / 5; column < width * 3 / 5; ++column) {
            middleBar = middleBar || picture.at(column, height * 3 / 5) == kChartBarFill;
        }
        EXPECT_TRUE(middleBar) << where;
        // Nothing of the data reaches the picture's left and right edges: margins hold labels.
        for (int row = 0; row < height; ++row) {
            EXPECT_NE(picture.at(0, row), kChartBarFill) << where << " row " << row;
            EXPECT_NE(picture.at(width - 1, row), kChartBarFill) << where << " row " << row;
        }
    }
}

struct SvgTitleCase {
    const char* title;
    const char* element;  // nullptr: no <title> at all
};

TEST(WriteChart, SvgIsADocumentOfTheSizeWithItsTitle) {
    const SvgTitleCase titles[] = {
        {"normal, mean 0, sd 1", "<title>normal, mean 0, sd 1</title>"},
        {"two\nlines", "<title>two \u2014 lines</title>"},
        {"a < b & c > d", "<title>a &lt; b &amp; c &gt; d</title>"},
        {"bad \xff byte \xe2\x82", "<title>bad ? byte ?\?</title>"},
        {"tab\there", "<title>tab here</title>"},
        {"\n\n", nullptr},
        {"", nullptr},
    };
    const std::pair<int, int> sizes[] = {{800, 500}, {320, 200}};
    for (const auto& [width, height] : sizes) {
        for (const SvgTitleCase& c : titles) {
            Chart chart = normalChart();
            chart.title = c.title;
            TempFile file;
            const Written written = writeChart(chart, ChartFormat::Svg, width, height, file.path);
            ASSERT_TRUE(written.ok) << written.error;
            const std::string svg = file.contents();
            EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
            const std::string size = "width=\"" + std::to_string(width) + "px\" height=\"" +
                                     std::to_string(height) + "px\"";
            EXPECT_NE(svg.find("<svg"), std::string::npos);
            EXPECT_NE(svg.find(size), std::string::npos) << size;
            EXPECT_NE(svg.find("</svg>"), std::string::npos);
            if (c.element == nullptr) {
                EXPECT_EQ(svg.find("<title>"), std::string::npos) << c.title;
            } else {
                EXPECT_NE(svg.find(c.element), std::string::npos) << c.title;
            }
        }
    }
}

struct DegenerateCase {
    const char* name;
    std::function<void(Chart&)> change;
    bool bars;   // the bar colour shows
    bool curve;  // the curve colour shows
};

const DegenerateCase kDegenerate[] = {
    {"nothing at all", [](Chart& c) { c = Chart{}; }, false, false},
    {"no bins", [](Chart& c) { c.densities.clear(); }, false, true},
    {"no curve", [](Chart& c) { c.curve.clear(); }, true, false},
    {"non-finite heights",
     [](Chart& c) {
         c.densities[3] = kNaN;
         c.densities[16] = kInf;
         c.densities[17] = -kInf;
     },
     true, true},
    {"only non-finite heights",
     [](Chart& c) {
         c.densities = {kNaN, kInf, -kInf};
     },
     false, true},
    {"non-finite curve points",
     [](Chart& c) {
         c.curve[0].second = kInf;
         c.curve[10].first = kNaN;
         c.curve[50] = {kInf, kNaN};
         c.curve.back().first = -kInf;
     },
     true, true},
    {"zero heights",
     [](Chart& c) {
         c.densities.assign(20, 0.0);
         c.curve = {{-4, 0}, {0, 0.1}, {4, 0}};
     },
     false, true},
    {"huge heights",
     [](Chart& c) {
         c.densities = {1e308, kMax, 1e300, 1};
         c.curve = {{-4, kMax}, {0, 1e308}, {4, 0}};
     },
     true, true},
    {"tiny heights",
     [](Chart& c) {
         c.densities.assign(10, 1e-200);
         c.curve.clear();
     },
     true, false},
    {"subnormal heights", [](Chart& c) { c.densities.assign(10, 5e-324); }, false, true},
    {"negative heights",
     [](Chart& c) {
         c.densities = {-1, 0.5, -0.2, 0.1};
         c.curve.clear();
     },
     true, false},
    {"low equal to high", [](Chart& c) { c.low = c.high = 2; }, true, true},
    {"low above high", [](Chart& c) { std::swap(c.low, c.high); }, true, true},
    {"non-finite bin range",
     [](Chart& c) {
         c.low = kNaN;
         c.high = kInf;
     },
     false, true},
    {"tiny bin range",
     [](Chart& c) {
         c.low = 1;
         c.high = 1 + 1e-15;
         c.curve = {{1, 0.1}, {1 + 5e-16, 0.3}, {1 + 1e-15, 0.1}};
     },
     true, true},
    {"whole double range",
     [](Chart& c) {
         c.low = -kMax;
         c.high = kMax;
         c.curve = {{-kMax, 0.1}, {0, 0.4}, {kMax, 0.1}};
     },
     true, true},
    {"curve far outside the bins",
     [](Chart& c) {
         c.curve = {{-1e300, 1e300}, {0, 0.2}, {1e300, -1e300}, {5, kMax}, {0.5, 0.1}};
     },
     true, true},
    {"one curve point",
     [](Chart& c) {
         c.curve = {{0, 0.2}};
     },
     true, true},
    {"many bins", [](Chart& c) { c.densities.assign(200000, 0.125); }, true, true},
    {"odd text",
     [](Chart& c) {
         c.title = std::string(500, 'W') + "\n\x01\x7f\xc0\xaf\nthird\nfourth";
         c.xLabel = "\xed\xa0\x80 surrogate";
         c.yLabel = std::string(300, 'y');
     },
     true, true},
};

TEST(WriteChart, DrawsAValidPictureOfAnyInput) {
    const std::pair<int, int> sizes[] = {{800, 500}, {320, 200}, {1, 1},
                                         {3, 2},     {60, 40},   {kChartMaxSide, 1}};
    for (const DegenerateCase& c : kDegenerate) {
        Chart chart = normalChart();
        c.change(chart);
        for (const auto& [width, height] : sizes) {
            const std::string where =
                std::string(c.name) + " at " + std::to_string(width) + "x" + std::to_string(height);
            TempFile png;
            const Written written = writeChart(chart, ChartFormat::Png, width, height, png.path);
            ASSERT_TRUE(written.ok) << where << ": " << written.error;
            const Picture picture = readPng(png.path);
            ASSERT_TRUE(picture.ok) << where;
            EXPECT_EQ(picture.width, width) << where;
            EXPECT_EQ(picture.height, height) << where;
            if (width >= 320 && height >= 200) {
                EXPECT_EQ(picture.at(0, 0), kChartBackground) << where;
                // The legend repeats both colours at the top: look at the lower half.
                const auto lowerHalf = [&](std::uint32_t colour) {
                    return std::count(picture.pixels.begin() + (height / 2) * width,
                                      picture.pixels.end(), colour) > 0;
                };
                EXPECT_EQ(lowerHalf(kChartBarFill), c.bars) << where;
                EXPECT_EQ(lowerHalf(kChartCurve), c.curve) << where;
            }

            TempFile svg;
            const Written svgWritten = writeChart(chart, ChartFormat::Svg, width, height, svg.path);
            ASSERT_TRUE(svgWritten.ok) << where << ": " << svgWritten.error;
            const std::string text = svg.contents();
            EXPECT_EQ(text.rfind("<?xml", 0), 0u) << where;
            EXPECT_NE(text.find("</svg>"), std::string::npos) << where;
        }
    }
}

TEST(ChartGrid, HoldsEveryChartInFewRows) {
    const std::pair<int, std::pair<int, int>> cases[] = {{1, {1, 1}}, {2, {2, 1}}, {3, {2, 2}},
                                                         {4, {2, 2}}, {5, {3, 2}}, {0, {1, 1}}};
    for (const auto& [count, grid] : cases) {
        EXPECT_EQ(grid, chartGrid(count)) << count;
    }
}

// A given y range that the data fill to its top (an ECDF's [0, 1]): the legend goes to the
// free bottom corner rather than stretching the range, and the curve's top stays at the
// top of the plot.
TEST(WriteChart, AGivenRangeKeepsItsTopAndTheLegendGoesBelow) {
    Chart chart;
    chart.low = 0;
    chart.high = 1;
    chart.yRange = std::pair{0.0, 1.0};
    chart.curveLabel = "target F(x)";
    for (int i = 0; i <= 100; ++i) {
        chart.curve.emplace_back(i / 100.0, std::min(1.0, i / 30.0));
    }
    chart.notes = {"rejected at 1% by serial correlation", "KS p = 0.5, chi-square p = 0.4",
                   "Kuiper p = 0.3, Watson p = 0.2", "serial correlation p < 1e-300"};
    TempFile file;
    ASSERT_TRUE(writeChart(chart, ChartFormat::Png, 800, 500, file.path).ok);
    const Picture picture = readPng(file.path);
    ASSERT_TRUE(picture.ok);
    // Dark text pixels in the right half of the plot, above and below its middle.
    const auto textIn = [&picture](int fromRow, int toRow) {
        std::size_t dark = 0;
        for (int row = fromRow; row < toRow; ++row) {
            for (int column = 450; column < 780; ++column) {
                dark += picture.at(column, row) == kChartText ? 1 : 0;
            }
        }
        return dark;
    };
    EXPECT_EQ(0u, textIn(60, 200));
    EXPECT_GT(textIn(250, 420), 50u);
    // The flat top of the curve: its highest reddish row lies near the plot's top, not
    // lowered below a raised range.
    int top = picture.height;
    for (int row = 0; row < picture.height && top == picture.height; ++row) {
        for (int column = 600; column < 780; ++column) {
            const std::uint32_t pixel = picture.at(column, row);
            if ((pixel >> 16) > 0xB0 && ((pixel >> 8) & 0xFF) < 0x80) {
                top = row;
                break;
            }
        }
    }
    EXPECT_LT(top, 80);
}

// Marks over no bars (a Q-Q plot's points, its band) and notes in the legend: each panel of
// the grid shows its own, and the y axis need not take in 0.
TEST(WriteCharts, PanelsWithMarksAndNotes) {
    Chart qq;
    qq.title = "q-q";
    qq.low = 100;
    qq.high = 101;
    qq.yFromZero = false;
    qq.curve = {{100, 100}, {101, 101}};
    ChartMarks dots{{}, 0x00AA00, true, false, "samples"};
    for (int i = 0; i <= 50; ++i) {
        dots.points.emplace_back(100 + i / 50.0, 100 + i / 50.0 + 0.05);
    }
    qq.marks = {dots, {{{100, 100.2}, {101, 101.2}}, 0x0000AA, false, true, "band"}};
    qq.notes = {"consistent at 1%", "KS p = 0.5"};
    const std::vector<Chart> charts{normalChart(), qq, qq};
    TempFile file;
    std::FILE* out = std::fopen(file.path.c_str(), "wb");
    ASSERT_NE(nullptr, out);
    std::string error;
    ASSERT_TRUE(writeCharts(charts, ChartFormat::Png, 800, 600, out, error)) << error;
    std::fclose(out);
    const Picture picture = readPng(file.path);
    ASSERT_TRUE(picture.ok);
    EXPECT_EQ(800, picture.width);
    EXPECT_EQ(600, picture.height);
    // The dots of the two Q-Q panels: top right and bottom left, none in the empty cell.
    std::size_t topRight = 0, bottomLeft = 0, bottomRight = 0;
    for (int row = 0; row < 600; ++row) {
        for (int column = 0; column < 800; ++column) {
            if (picture.at(column, row) != 0x00AA00) {
                continue;
            }
            (row < 300      ? topRight
             : column < 400 ? bottomLeft
                            : bottomRight) += row < 300 && column < 400 ? 0 : 1;
        }
    }
    EXPECT_GT(topRight, 50u);
    EXPECT_GT(bottomLeft, 50u);
    EXPECT_EQ(0u, bottomRight);
    EXPECT_GT(picture.count(kChartBarFill), 1000u);  // the histogram's bars in the first
    std::FILE* none = std::fopen(file.path.c_str(), "wb");
    EXPECT_FALSE(writeCharts({}, ChartFormat::Png, 800, 600, none, error));
    std::fclose(none);
}

}  // namespace
