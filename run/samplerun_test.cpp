#include "run/samplerun.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <set>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "canvas/plotcanvas.h"

using namespace pellucine;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr const char* kTriangularReport = "xMin < xMax && xMin <= C && C <= xMax";

std::string format(double value) {
    char text[kMaxNumberChars];
    return std::string(text, formatNumber(text, value));
}

std::string streamFormat(std::ostringstream& stream, double value) {
    stream.str("");
    stream << value;
    return stream.str();
}

// The platform stream of the Windows runtime writes three exponent digits, which is why
// the numbers are formatted by hand; only where the stream is the reference compare them.
#ifdef _WIN32
constexpr bool kStreamIsReference = false;
#else
constexpr bool kStreamIsReference = true;
#endif

TEST(FormatNumberTest, KnownValues) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {0.0, "0"},
        {-0.0, "-0"},
        {0.5, "0.5"},
        {0.25, "0.25"},
        {-1.5, "-1.5"},
        {1.0 / 3.0, "0.333333"},
        {2.0 / 3.0, "0.666667"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {9.99999e-05, "9.99999e-05"},
        {0.000099999951, "0.0001"},  // rounds up into fixed notation
        {100000, "100000"},
        {123456, "123456"},
        {999999, "999999"},
        {1000000, "1e+06"},
        {1234567, "1.23457e+06"},
        {999999.5, "1e+06"},  // a tie rounds to even, here upwards and into scientific
        {999998.5, "999998"},
        {1234565, "1.23456e+06"},  // exact ties go to the even digit
        {1234575, "1.23458e+06"},
        {9999995, "1e+07"},
        {2.375e-07, "2.375e-07"},
        {4.375e-08, "4.375e-08"},
        {1e100, "1e+100"},
        {-1.5e-300, "-1.5e-300"},
        {DBL_MAX, "1.79769e+308"},
        {-DBL_MAX, "-1.79769e+308"},
        {DBL_MIN, "2.22507e-308"},
        {std::numeric_limits<double>::denorm_min(), "4.94066e-324"},
        {-std::numeric_limits<double>::denorm_min(), "-4.94066e-324"},
        {kInf, "inf"},
        {-kInf, "-inf"},
        {kNaN, "nan"},
        {std::copysign(kNaN, -1.0), "-nan"},
        {std::bit_cast<double>(std::uint64_t{0x7FF0000000000001}), "nan"},
        {std::bit_cast<double>(std::uint64_t{0xFFF8000000000123}), "-nan"},
    };
    std::ostringstream stream;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(format(c.value), c.text);
        if (kStreamIsReference) {
            EXPECT_EQ(streamFormat(stream, c.value), c.text);
        }
    }
}

TEST(FormatNumberTest, MatchesDefaultStreamOnRandomDoubles) {
    if (!kStreamIsReference) {
        GTEST_SKIP() << "the platform stream is not the reference format here";
    }
    std::mt19937_64 random(20240611);
    std::ostringstream stream;
    std::size_t longest = 0;
    int mismatches = 0;
    const auto check = [&](double value) {
        const std::string text = format(value);
        longest = std::max(longest, text.size());
        if (text != streamFormat(stream, value) && ++mismatches <= 10) {
            ADD_FAILURE() << std::hexfloat << value << ": " << text << " vs " << stream.str();
        }
    };
    // Any bit pattern: subnormals, infinities and NaN payloads of both signs included.
    for (int i = 0; i < 100000; ++i) {
        check(std::bit_cast<double>(random()));
    }
    // Short decimals, their halfway points and their neighbours: where rounding to six
    // digits and the choice of notation are decided.
    std::uniform_int_distribution<std::int64_t> digits(1, 99999999);
    std::uniform_int_distribution<int> exponent(-330, 310);
    for (int i = 0; i < 50000; ++i) {
        const double value = static_cast<double>(digits(random)) * std::pow(10.0, exponent(random));
        const double half = (static_cast<double>(digits(random)) + 0.5) *
                            std::pow(10.0, static_cast<double>(exponent(random)));
        for (double v : {value, half}) {
            check(v);
            check(-v);
            check(std::nextafter(v, 0.0));
            check(std::nextafter(v, kInf));
        }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_LE(longest, kMaxNumberChars);
}

// The fast road of formatNumber against the library's exact conversion, where the fast
// road decides: unit values as runs write them, at every magnitude it covers, and the
// six-digit halfway points and exponent boundaries with their neighbours.
TEST(FormatNumberTest, FastRoadGivesTheExactBytes) {
    std::mt19937_64 random(20261222);
    int mismatches = 0;
    const auto check = [&](double value) {
        char fast[kMaxNumberChars];
        char exact[kMaxNumberChars];
        const std::string a(fast, formatNumber(fast, value));
        const std::string b(exact, formatNumberExactly(exact, value));
        if (a != b && ++mismatches <= 10) {
            ADD_FAILURE() << std::hexfloat << value << ": " << a << " vs " << b;
        }
    };
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < 1000000; ++i) {
        const double u = unit(random);
        check(u);
        check(-u * std::pow(10.0, static_cast<double>(i % 48 - 19)));
    }
    std::uniform_int_distribution<std::int64_t> sixDigits(100000, 999999);
    for (int exponent = -24; exponent <= 30; ++exponent) {
        const double power = std::pow(10.0, static_cast<double>(exponent - 5));
        for (int i = 0; i < 20000; ++i) {
            const double half = (static_cast<double>(sixDigits(random)) + 0.5) * power;
            for (double v : {half, std::nextafter(half, 0.0), std::nextafter(half, kInf)}) {
                check(v);
            }
        }
        for (double edge : {999999.5 * power, 99999.95 * power, 1e6 * power, 1e5 * power}) {
            double v = edge;
            for (int step = 0; step < 8; ++step) {
                v = std::nextafter(v, 0.0);
            }
            for (int step = 0; step < 16; ++step) {
                check(v);
                v = std::nextafter(v, kInf);
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

std::vector<std::string>& reports() {
    static std::vector<std::string> texts;
    return texts;
}

void captureReport(const char*, const char* text) {
    reports().push_back(text);
}

struct Constants {
    double Zo, M, A, C;
};
constexpr Constants kDefault{7, 160000000, 5, 3};
constexpr Constants kCycle{1, 10, 3, 0};     // states 3, 9, 7, 1, 3, ...: unit values 0.3, 0.9, ...
constexpr Constants kZero{0, 10, 1, 0};      // stays at the state 0
constexpr Constants kNoAccept{9, 10, 1, 0};  // stays at 0.9: every normal attempt rejects

RandomVariate generatorFrom(Constants c) {
    return RandomVariate(c.Zo, c.M, c.A, c.C);
}

struct RunParams {
    RunKind kind;
    double minValue = 0;
    double maxValue = 0;
    double auxValue = 0;
    bool cdfMode = true;
};

// Parameters every draw accepts.
RunParams acceptedParams(RunKind kind) {
    switch (kind) {
        case Exponential:
            return {kind, 0, 0, 1};
        case Triangular:
            return {kind, 0, 1, 0.5};
        case Weibull:
            return {kind, 0, 1, 2};
        case Normal:
            return {kind, 1, 2, 0};
        default:
            return {kind, 0, 1, 0};
    }
}

const RunKind kAllKinds[] = {Uniform, Exponential, Triangular, Weibull, Normal};

class SampleRunTest : public testing::Test {
  protected:
    void SetUp() override {
        canvas.clear(kBlack);
        g_canvas = &canvas;
        reports().clear();
        previousHandler = setReportHandler(captureReport);
    }
    void TearDown() override {
        g_canvas = nullptr;
        setReportHandler(previousHandler);
    }

    // One run as the front end makes it: the constructor's count equals the run's.
    static void runInto(std::ostream& out, RandomVariate& generator, const RunParams& params,
                        std::int32_t count, SampleRun* outcome = nullptr) {
        runInto(out, generator, params, count, count, outcome);
    }
    static void runInto(std::ostream& out, RandomVariate& generator, const RunParams& params,
                        double scaleCount, std::int32_t count, SampleRun* outcome = nullptr) {
        SampleRun run(out, scaleCount);
        run.setGenerator(&generator);
        run.minValue = params.minValue;
        run.maxValue = params.maxValue;
        run.auxValue = params.auxValue;
        run.setCdfMode(params.cdfMode);
        run.generate(count, params.kind);
        if (outcome != nullptr) {
            outcome->writeFailed = run.writeFailed;
            outcome->stop = run.stop;
        }
    }
    static std::string runText(RandomVariate& generator, const RunParams& params,
                               std::int32_t count) {
        std::ostringstream out;
        SampleRun outcome(out, 0);
        runInto(out, generator, params, count, &outcome);
        EXPECT_FALSE(outcome.writeFailed);
        EXPECT_EQ(outcome.stop, RunStop::Completed);
        return out.str();
    }

    std::set<std::pair<int, int>> greenPixels() const {
        std::set<std::pair<int, int>> green;
        for (int row = 0; row < canvas.height; ++row) {
            for (int column = 0; column < canvas.width; ++column) {
                if (canvas.pixelAt(column, row) == kGreen) {
                    green.insert({column, row});
                }
            }
        }
        return green;
    }

    PlotCanvas canvas{200, 160};
    ReportHandler previousHandler = nullptr;
};

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

TEST_F(SampleRunTest, LineCountsOfEveryKind) {
    struct Case {
        std::int32_t count;
        std::size_t lines;       // every kind but Triangular
        std::size_t triangular;  // of which the first halfMode use the half mode
        std::size_t halfMode;
    };
    const Case cases[] = {
        {0, 1, 0, 0},
        {1, 2, 2, 1},
        {2, 3, 5, 3},
        {3, 4, 6, 3},
        {4, 5, 8, 4},
        {10, 11, 21, 11},
        {1000, 1001, 2000, 1000},
        {100000, 100001, 200001, 100001},
        {-1, 1, 0, 0},
        {-2, 1, 0, 0},
        {-1000, 1, 0, 0},
        {INT32_MIN, 1, 0, 0},
    };
    for (const Case& c : cases) {
        for (RunKind kind : kAllKinds) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << ", count " << c.count);
            RandomVariate generator;
            const RunParams params = acceptedParams(kind);
            const std::string text = runText(generator, params, c.count);
            const std::vector<std::string> lines = splitLines(text);
            ASSERT_EQ(lines.size(), kind == Triangular ? c.triangular : c.lines);
            ASSERT_TRUE(text.empty() || text.back() == '\n');
            if (kind == Triangular) {
                RandomVariate twin;
                for (std::size_t i = 0; i < lines.size(); ++i) {
                    const double mode = i < c.halfMode ? params.auxValue / 2 : params.auxValue;
                    const double sample = twin.triangular(params.minValue, params.maxValue, mode);
                    ASSERT_EQ(lines[i], format(sample) + ",\t" + format(twin.current()))
                        << "line " << i;
                }
            }
        }
    }
    EXPECT_TRUE(reports().empty());
}

// The half-mode block's length comes from the constructor's count, its start from the
// run's count.
TEST_F(SampleRunTest, TriangularBlocksWhenCountsDiffer) {
    struct Case {
        double scaleCount;
        std::int32_t count;
        std::size_t lines;
    };
    const Case cases[] = {{4, -2, 2}, {0, 3, 3}, {9, 3, 12}, {-1, 5, 5}, {2.25, 0, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.scaleCount << ", " << c.count);
        RandomVariate generator;
        std::ostringstream out;
        runInto(out, generator, acceptedParams(Triangular), c.scaleCount, c.count);
        EXPECT_EQ(splitLines(out.str()).size(), c.lines);
    }
}

TEST_F(SampleRunTest, FileBytesOfShortRuns) {
    struct Case {
        const char* name;
        Constants constants;
        RunParams params;
        std::int32_t count;
        const char* text;
    };
    const Case cases[] = {
        {"uniform, scientific",
         kDefault,
         {Uniform, 0, 2},
         2,
         "4.75e-07,\t2.375e-07\n2.4125e-06,\t1.20625e-06\n1.21e-05,\t6.05e-06\n"},
        {"uniform", kCycle, {Uniform, 1, 3}, 1, "1.6,\t0.3\n2.8,\t0.9\n"},
        {"uniform, negative count", kCycle, {Uniform, 1, 3}, -3, "1.6,\t0.3\n"},
        {"exponential cdf", kCycle, {Exponential, 0, 0, 1}, 1, "0.3,\t0.259182\n0.9,\t0.59343\n"},
        {"exponential sample",
         kCycle,
         {Exponential, 0, 0, 2, false},
         1,
         "2.40795,\t0.3\n0.210721,\t0.9\n"},
        {"exponential at unit value 0", kZero, {Exponential, 0, 0, 1, false}, 0, "inf,\t0\n"},
        {"exponential, min above mean", kZero, {Exponential, 3, 0, 1, false}, 0, "-inf,\t0\n"},
        {"triangular", kCycle, {Triangular, 0, 1, 0.5}, 1, "0.275431,\t0.3\n0.776393,\t0.9\n"},
        {"triangular, half mode three times",
         kCycle,
         {Triangular, 0, 1, 0.5},
         2,
         "0.275431,\t0.3\n0.726139,\t0.9\n0.525658,\t0.7\n0.223607,\t0.1\n0.387298,\t0.3\n"},
        {"triangular, count 0", kCycle, {Triangular, 0, 1, 0.5}, 0, ""},
        {"triangular, half mode below min",
         kCycle,
         {Triangular, 2, 5, 3},
         3,
         "2.28891,\t0.3\n3.9753,\t0.9\n3.22518,\t0.7\n2.54772,\t0.1\n2.94868,\t0.3\n"
         "4.2254,\t0.9\n"},
        {"weibull cdf", kCycle, {Weibull, 0, 1, 2}, 1, "0.3,\t0.0860688\n0.9,\t0.555142\n"},
        {"weibull cdf below location",
         kCycle,
         {Weibull, 0.5, 1, 2},
         1,
         "0.3,\t0\n0.9,\t0.147856\n"},
        {"weibull sample", kCycle, {Weibull, 0, 2, 2, false}, 1, "2.19451,\t0.3\n0.649186,\t0.9\n"},
        {"weibull at unit value 0", kZero, {Weibull, 0, 1, 2, false}, 0, "inf,\t0\n"},
        {"normal after three rejections", kDefault, {Normal, 1, 2}, 0, "-0.748612,\t0.365112\n"},
        {"normal", kCycle, {Normal, 1, 2}, 1, "-1.20397,\t0.9\n-2.30259,\t0.3\n"},
        // The other kinds never read cdfMode.
        {"uniform ignores cdf mode", kCycle, {Uniform, 1, 3, 0, false}, 0, "1.6,\t0.3\n"},
        {"normal ignores cdf mode", kCycle, {Normal, 1, 2, 0, false}, 0, "-1.20397,\t0.9\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RandomVariate generator = generatorFrom(c.constants);
        EXPECT_EQ(runText(generator, c.params, c.count), c.text);
    }
}

TEST_F(SampleRunTest, RealFileHoldsTheLines) {
    const std::string path = testing::TempDir() + "pellucine_samplerun_test.txt";
    RandomVariate generator = generatorFrom(kCycle);
    {
        std::ofstream file(path, std::ios::binary);
        runInto(file, generator, {Uniform, 1, 3}, 1);
    }
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), {});
    EXPECT_EQ(bytes, "1.6,\t0.3\n2.8,\t0.9\n");
    file.close();
    std::remove(path.c_str());
}

// Records what reaches it: "w" for a write, "f" for a flush.
class RecordingBuffer : public std::streambuf {
  public:
    std::string events;
    std::string text;

  protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        events += 'w';
        text.append(s, static_cast<std::size_t>(n));
        return n;
    }
    int_type overflow(int_type c) override {
        events += 'c';
        text += traits_type::to_char_type(c);
        return c;
    }
    int sync() override {
        events += 'f';
        return 0;
    }
};

TEST_F(SampleRunTest, EachLineIsOneWriteThenAFlush) {
    for (RunKind kind : kAllKinds) {
        SCOPED_TRACE(testing::Message() << "kind " << kind);
        RecordingBuffer buffer;
        std::ostream out(&buffer);
        RandomVariate generator;
        runInto(out, generator, acceptedParams(kind), 2);
        const std::size_t lines = splitLines(buffer.text).size();
        std::string want;
        for (std::size_t i = 0; i < lines; ++i) {
            want += "wf";
        }
        EXPECT_GT(lines, 0u);
        EXPECT_EQ(buffer.events, want);
    }
}

// Accepts limit bytes, then refuses everything.
class FailingBuffer : public std::streambuf {
  public:
    explicit FailingBuffer(std::size_t limit) : limit(limit) {}

  protected:
    std::streamsize xsputn(const char*, std::streamsize n) override {
        const std::size_t size = static_cast<std::size_t>(n);
        const std::size_t taken = std::min(size, limit - written);
        written += taken;
        return static_cast<std::streamsize>(taken);
    }
    int_type overflow(int_type c) override {
        if (written == limit) {
            return traits_type::eof();
        }
        ++written;
        return c;
    }

  private:
    std::size_t limit;
    std::size_t written = 0;
};

// Takes every byte and fails each flush, as a full disk does under a file's buffer.
class FailingFlush : public std::streambuf {
  protected:
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
    int_type overflow(int_type c) override { return c; }
    int sync() override { return -1; }
};

TEST_F(SampleRunTest, UnwritableStreamStillDrawsAndPlots) {
    const std::string missingDirectory = testing::TempDir() + "pellucine-no-such-dir/Uniform.txt";
    for (RunKind kind : kAllKinds) {
        SCOPED_TRACE(testing::Message() << "kind " << kind);
        const RunParams params = acceptedParams(kind);
        canvas.clear(kBlack);
        RandomVariate twin;
        runText(twin, params, 50);
        const auto wantPixels = greenPixels();
        ASSERT_FALSE(wantPixels.empty());

        FailingBuffer afterSomeLines(100);
        FailingBuffer nothing(0);
        std::ostream failsLater(&afterSomeLines);
        std::ostream failsAtOnce(&nothing);
        std::ostream noBuffer(nullptr);
        std::ofstream notOpened(missingDirectory);
        FailingFlush full;
        std::ostream failsToFlush(&full);
        std::ostream* const streams[] = {&failsLater, &failsAtOnce, &noBuffer, &notOpened,
                                         &failsToFlush};
        for (std::ostream* out : streams) {
            canvas.clear(kBlack);
            RandomVariate generator;
            SampleRun outcome(*out, 0);
            runInto(*out, generator, params, 50, &outcome);
            EXPECT_TRUE(outcome.writeFailed);
            EXPECT_EQ(outcome.stop, RunStop::Completed);
            EXPECT_EQ(generator.current(), twin.current());
            EXPECT_EQ(greenPixels(), wantPixels);
        }
    }
}

TEST_F(SampleRunTest, KindOutsideTheTableDoesNothing) {
    const std::int32_t kinds[] = {4, 6, -1, 100, INT32_MIN, INT32_MAX};
    for (std::int32_t value : kinds) {
        SCOPED_TRACE(testing::Message() << "kind " << value);
        canvas.clear(kBlack);
        RandomVariate generator;
        std::ostringstream out;
        SampleRun outcome(out, 0);
        runInto(out, generator, {static_cast<RunKind>(value), 0, 1, 0.5}, 10, &outcome);
        EXPECT_EQ(out.str(), "");
        EXPECT_EQ(generator.current(), RandomVariate().current());
        EXPECT_TRUE(greenPixels().empty());
        EXPECT_FALSE(outcome.writeFailed);
        EXPECT_EQ(outcome.stop, RunStop::Completed);
    }
}

TEST_F(SampleRunTest, SecondRunContinuesTheStream) {
    for (RunKind kind : {Uniform, Exponential, Weibull, Normal}) {
        SCOPED_TRACE(testing::Message() << "kind " << kind);
        const RunParams params = acceptedParams(kind);
        RandomVariate generator;
        const std::string first = runText(generator, params, 1);
        const std::string second = runText(generator, params, 1);
        EXPECT_NE(first, second);
        RandomVariate fresh;
        EXPECT_EQ(first + second, runText(fresh, params, 3));
    }
}

TEST_F(SampleRunTest, RunPlotsItsPairsScaled) {
    struct Case {
        std::int32_t count;
        std::set<std::pair<int, int>> pixels;
    };
    // Uniform over [0, 10) from the unit values 0.3, 0.9, 0.7, 0.1, 0.3: with count 4 the
    // scale is 2 and the points are (6, 0), (18, 1), (14, 1), (2, 0), (6, 0).
    const Case cases[] = {
        {4, {{106, 80}, {118, 79}, {114, 79}, {102, 80}}},
        {0, {{100, 80}}},  // scale 0: the origin
        {-4, {}},          // scale NaN: nowhere
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "count " << c.count);
        canvas.clear(kBlack);
        RandomVariate generator = generatorFrom(kCycle);
        runText(generator, {Uniform, 0, 10}, c.count);
        EXPECT_EQ(greenPixels(), c.pixels);
    }
}

TEST_F(SampleRunTest, PlotPointTruncatesTowardZero) {
    struct Case {
        double count;
        double x, y;
        bool drawn;
        std::pair<int, int> device;
    };
    const Case cases[] = {
        {1000, 0.5, 0.25, true, {115, 73}},   // (15, 7)
        {1000, -0.5, -0.25, true, {85, 87}},  // (-15, -7)
        {1, 15.81, -15.81, true, {115, 95}},  // (15, -15)
        {1, -0.7, 0.7, true, {100, 80}},      // (0, 0)
        {1, -99.99, 79.99, true, {1, 1}},     // (-99, 79)
        {1, kNaN, 0, false, {}},              // lowest int32: outside every surface
        {1, 0, kNaN, false, {}},
        {1, kInf, 0, false, {}},
        {1, 0, -kInf, false, {}},
        {1, 3e9, 0, false, {}},
        {1, 0, -3e9, false, {}},
        {1, 2147483648.0, 0, false, {}},
        {-1, 0, 0, false, {}},    // scale NaN
        {0, kInf, 0, false, {}},  // 0 * inf
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << ": (" << c.x << ", " << c.y << ")");
        canvas.clear(kBlack);
        std::ostringstream out;
        SampleRun run(out, c.count);
        run.plotPoint(c.x, c.y);
        std::set<std::pair<int, int>> want;
        if (c.drawn) {
            want.insert(c.device);
        }
        EXPECT_EQ(greenPixels(), want);
        EXPECT_EQ(out.str(), "");
    }
    g_canvas = nullptr;
    std::ostringstream out;
    SampleRun(out, 1).plotPoint(0, 0);
}

TEST_F(SampleRunTest, HalfModeBelowMinReportsOnce) {
    struct Case {
        RunParams params;
        std::int32_t count;
        std::size_t reports;
    };
    const Case cases[] = {
        {{Triangular, 2, 5, 3}, 10, 1},  // half mode 1.5, below min
        {{Triangular, 2, 5, 3}, 1, 1},   // one half-mode sample
        {{Triangular, 2, 5, 3}, 0, 0},   // no half-mode sample
        {{Triangular, 0, 1, 0.5}, 10, 0}, {{Triangular, 0, 1, 1}, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.params.minValue << ", " << c.params.maxValue << ", "
                                        << c.params.auxValue << ", count " << c.count);
        reports().clear();
        RandomVariate generator;
        runText(generator, c.params, c.count);
        EXPECT_EQ(reports(), std::vector<std::string>(c.reports, kTriangularReport));
        // Reports are heard again after the run.
        generator.uniform(1, 1);
        EXPECT_EQ(reports().size(), c.reports + 1);
    }
}

TEST_F(SampleRunTest, NormalThatGivesUpEndsTheRun) {
    RandomVariate generator = generatorFrom(kNoAccept);
    std::ostringstream out;
    SampleRun outcome(out, 0);
    runInto(out, generator, acceptedParams(Normal), 5, &outcome);
    EXPECT_EQ(outcome.stop, RunStop::NoNormalSample);
    EXPECT_FALSE(outcome.writeFailed);
    EXPECT_EQ(out.str(), "");
    EXPECT_TRUE(greenPixels().empty());
}

}  // namespace
