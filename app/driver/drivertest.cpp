/*
 * Keeps a running program and a model of it in step and compares the two after each press. SetUp()
 * arms the watchdog before it starts the program, and TearDown() disarms it after the program is
 * gone, so a hang in either is cut off too. select() and graph() change program and model
 * together; a test that drives the program directly has to update the model itself. main() runs
 * the tests or, with --hold-triangular, leaves one finished run on screen for a photograph.
 */
#include "app/driver/drivertest.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <thread>

#include "app/resource.h"

namespace {

constexpr std::chrono::seconds kTestCaseLimit{60};

// These belong to the file and not to a Watchdog object, so one watchdog can be armed at a time:
// assigning to a thread that is still joinable ends the process. The mutex guards watchdogArmed.
std::mutex watchdogMutex;
std::condition_variable watchdogWake;
bool watchdogArmed = false;
std::thread watchdogThread;

const char* colourName(std::uint32_t colour) {
    switch (colour) {
        case kBlack:
            return "black";
        case kRed:
            return "red";
        case kGreen:
            return "green";
        default:
            return "other";
    }
}

// The line of a text in which an offset lies, for messages.
std::string lineAt(const std::string& text, std::size_t offset, std::size_t& number) {
    // Offset 0 is handled apart because offset - 1 would wrap. On the first line rfind() gives
    // npos, and npos + 1 is 0. In "a\nbc", offset 3 finds the newline at 1, so the line starts at
    // 2 and is number 2.
    const std::size_t start = offset == 0 ? 0 : text.rfind('\n', offset - 1) + 1;
    number = 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + start, '\n'));
    const std::size_t end = text.find('\n', start);
    // The newline is kept, so that a difference in the line ends shows in the message. Without
    // one, npos as the length takes the rest of the text.
    std::string line = text.substr(start, end == std::string::npos ? end : end - start + 1);
    std::string shown;
    for (const char c : line) {
        shown += c == '\r'   ? std::string("\\r")
                 : c == '\n' ? std::string("\\n")
                             : std::string(1, c);
    }
    return shown;
}

}  // namespace

void Watchdog::arm(PellucineApp* app, std::chrono::seconds limit) {
    std::lock_guard lock(watchdogMutex);
    // Set before the thread starts; otherwise its first check would find the watchdog disarmed and
    // it would end at once.
    watchdogArmed = true;
    watchdogThread = std::thread([app, limit] {
        std::unique_lock lock(watchdogMutex);
        // Gives true as soon as the flag is cleared, and false when the limit passes with the flag
        // still set. Spurious wakeups just check the flag again.
        if (!watchdogWake.wait_for(lock, limit, [] { return !watchdogArmed; })) {
            const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
            std::fprintf(stderr, "\n%s.%s ran past %lld s; ending the driver\n",
                         test != nullptr ? test->test_suite_name() : "?",
                         test != nullptr ? test->name() : "?",
                         static_cast<long long>(limit.count()));
            std::fflush(stderr);
            // The program goes first, because _Exit() runs no destructors and would leave it
            // running. A normal exit could also wait on the test that is stuck.
            TerminateProcess(app->process.hProcess, 1);
            std::_Exit(3);
        }
    });
}

void Watchdog::disarm() {
    {
        // Changing the flag under the lock keeps the thread from missing it between its check and
        // its sleep. The block ends before join(), since the thread needs the mutex to leave its
        // wait.
        std::lock_guard lock(watchdogMutex);
        watchdogArmed = false;
    }
    watchdogWake.notify_all();
    // Allows a call when nothing was armed.
    if (watchdogThread.joinable()) {
        watchdogThread.join();
    }
}

testing::AssertionResult samePicture(const Picture& shown, const Picture& expected) {
    if (shown.width != expected.width || shown.height != expected.height) {
        return testing::AssertionFailure()
               << "the screen shows " << shown.width << " x " << shown.height
               << " pixels, expected " << expected.width << " x " << expected.height;
    }
    std::size_t differing = 0;
    std::ostringstream first;
    // Relies on each picture holding width * height pixels, so that equal sizes allow one index
    // for both.
    for (std::size_t i = 0; i < shown.pixels.size(); ++i) {
        if (shown.pixels[i] == expected.pixels[i]) {
            continue;
        }
        // The count goes on past five, but only the first five are listed. With a width of 100,
        // index 205 is reported as column 5, row 2.
        if (++differing <= 5) {
            const std::size_t width = static_cast<std::size_t>(shown.width);
            first << "\n  column " << i % width << ", row " << i / width << ": 0x" << std::hex
                  << shown.pixels[i] << " (" << colourName(shown.pixels[i]) << "), expected 0x"
                  << expected.pixels[i] << std::dec << " (" << colourName(expected.pixels[i])
                  << ")";
        }
    }
    if (differing == 0) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure()
           << differing << " of " << shown.pixels.size() << " pixels differ" << first.str();
}

testing::AssertionResult sameBytes(const std::string& actual, const std::string& expected) {
    if (actual == expected) {
        return testing::AssertionSuccess();
    }
    std::size_t at = 0;
    // When one text is the beginning of the other, this stops at the end of the shorter one, an
    // offset that lineAt() accepts.
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) {
        ++at;
    }
    std::size_t line = 0;
    const std::string actualLine = lineAt(actual, at, line);
    const std::string expectedLine = lineAt(expected, at, line);
    return testing::AssertionFailure()
           << actual.size() << " bytes, expected " << expected.size() << "; first difference at "
           << at << ", line " << line << ":\n  \"" << actualLine << "\"\n  expected \""
           << expectedLine << "\"";
}

void PellucineTest::SetUp() {
    watchdog.arm(&app, kTestCaseLimit);
    const std::string error = app.start();
    // On failure the test body is skipped and the model stays unset, but TearDown() still runs and
    // disarms the watchdog.
    ASSERT_EQ(error, "");
    RECT client{};
    GetClientRect(app.item(IDC_PLOT_AREA), &client);
    // The size comes from the real window, since samePicture() refuses pictures of different
    // sizes.
    model.emplace(client.right - client.left, client.bottom - client.top);
}

void PellucineTest::TearDown() {
    app.kill();
    watchdog.disarm();
}

void PellucineTest::select(int index) {
    ASSERT_TRUE(app.running()) << "the program has ended";
    // Staying on the current entry sends the program no notification, so the model's plot must not
    // be cleared either. This is also how CB_ERR gets through: it works when nothing is selected
    // already.
    if (app.selection() == index) {
        return;
    }
    ASSERT_TRUE(app.choose(index)) << "the list did not reach entry " << index;
    model->clearPlot();
}

void PellucineTest::fill(const GraphFields& fields) {
    app.setText(IDC_ZO, fields.zo);
    app.setText(IDC_M, fields.m);
    app.setText(IDC_A, fields.a);
    app.setText(IDC_C, fields.c);
    app.setText(IDC_ITERATIONS, fields.iterations);
    app.setText(IDC_MIN, fields.minValue);
    app.setText(IDC_MAX, fields.maxValue);
    app.setText(IDC_MEAN, fields.mean);
    app.setText(IDC_MODE, fields.mode);
    app.setText(IDC_SHAPE, fields.shape);
}

void PellucineTest::graph(int selection, const GraphFields& fields, bool fileBlocked) {
    ASSERT_NO_FATAL_FAILURE(select(selection));
    fill(fields);
    // The model goes first, because the callback below compares the screen with its picture while
    // a message is still up.
    expected = model->graph(selection, fields, fileBlocked);
    // While a message is up the plot area shows what was presented before it: the run
    // for a message after a run, the previous picture for a refusal.
    const std::vector<ShownBox> boxes = app.press(IDOK, [this](HWND box) {
        app.moveOffPlot(box);
        EXPECT_TRUE(samePicture(app.plotWhenEqual(model->shown), model->shown))
            << "while the message was shown";
    });
    if (!app.lastPressFinished) {
        // What follows would only wait on it.
        app.kill();
        FAIL() << "Graph did not finish";
    }

    std::vector<std::string> texts;
    for (const ShownBox& box : boxes) {
        texts.push_back(box.text);
        EXPECT_EQ(box.caption, "Error");
        EXPECT_EQ(box.buttons, std::vector<int>{IDOK}) << box.text;
        EXPECT_FALSE(box.hasIcon) << box.text;
    }
    EXPECT_EQ(texts, expected.messages);
    // Unset means that no file is checked, as with no selection or a blocked file. A refusal sets
    // an empty string instead and so requires an empty file.
    if (expected.file) {
        const FileBytes file = app.file(expected.fileName);
        ASSERT_TRUE(file.isFile) << expected.fileName;
        EXPECT_TRUE(sameBytes(file.bytes, *expected.file)) << expected.fileName;
    }
    expectPlot(model->shown);
}

// The parameter hides the member of the same name, so the comparison uses the picture passed in.
void PellucineTest::expectPlot(const Picture& expected) {
    EXPECT_TRUE(samePicture(app.plotWhenEqual(expected), expected));
}

namespace {

// The engine's reports of draws that the model repeats would only be noise here.
void quietReport(const char*, const char*) {}

// Leaves the program on screen after a Triangular run until release exists, so that the
// screen can be photographed; ready receives the dialog's rectangle, "W H X Y".
int holdTriangular(const char* ready, const char* release) {
    PellucineApp app;
    if (const std::string error = app.start(); !error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    app.choose(2);
    app.setText(IDC_MODE, "0.5");
    const std::vector<ShownBox> boxes = app.press(IDOK);
    // A message box means that the run was refused or failed, and then the screen would not show
    // the wanted picture.
    if (!app.lastPressFinished || !boxes.empty()) {
        std::fprintf(stderr, "the Triangular run did not finish cleanly\n");
        return 1;
    }
    RECT rect{};
    GetWindowRect(app.dialog, &rect);
    std::FILE* marker = std::fopen(ready, "w");
    if (marker == nullptr) {
        return 1;
    }
    std::fprintf(marker, "%ld %ld %ld %ld\n", rect.right - rect.left, rect.bottom - rect.top,
                 rect.left, rect.top);
    // Closing writes out the buffer, so the rectangle can be read while the loop below waits.
    std::fclose(marker);
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
    // Also ends after 60 seconds, so a release file that never comes cannot hold the program
    // forever; the destructor of app then ends it.
    while (GetFileAttributesA(release) == INVALID_FILE_ATTRIBUTES && Clock::now() < deadline) {
        Sleep(50);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    setReportHandler(quietReport);
    // Checked before GoogleTest sees the arguments, since this mode runs no tests.
    if (argc == 4 && std::string(argv[1]) == "--hold-triangular") {
        return holdTriangular(argv[2], argv[3]);
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
