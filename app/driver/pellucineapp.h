#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/win32.h"

// Works the real Pellucine.exe from another process, as a user would: through its
// windows, its files and what the screen shows.

using Clock = std::chrono::steady_clock;

inline constexpr std::chrono::seconds kStartTimeout{20};
inline constexpr std::chrono::seconds kCommandTimeout{15};
inline constexpr std::chrono::seconds kPictureTimeout{3};

// Pixels as 0x00BBGGRR, top row first.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    bool operator==(const Picture&) const = default;
};

// A message box as the program showed it.
struct ShownBox {
    std::string caption;
    std::string text;
    std::vector<int> buttons;  // ids of the visible push buttons
    bool hasIcon = false;
};

// The file of a folder, read as bytes.
struct FileBytes {
    bool exists = false;
    bool isFile = false;
    std::string bytes;
};

class PellucineApp {
  public:
    PellucineApp() = default;
    // Kills the program if it still runs and removes its folder.
    ~PellucineApp();
    PellucineApp(const PellucineApp&) = delete;
    PellucineApp& operator=(const PellucineApp&) = delete;

    // Starts the program in a new temporary folder and waits for its dialog; returns ""
    // or what went wrong.
    std::string start();
    void kill();
    bool running() const;
    // Waits for the program to end; its exit code, or -1000 when it did not end in time.
    long waitForExit(std::chrono::milliseconds timeout);

    HWND item(int id) const;
    // The edit field inside the distribution list.
    HWND listEdit() const;

    void setText(int id, const std::string& text);
    std::string text(int id) const;
    bool enabled(int id) const;
    // CB_GETCURSEL of the list.
    int selection() const;
    std::vector<std::string> listEntries() const;
    // The window that has the keyboard focus in the program.
    HWND focus() const;

    // Moves the list's selection with the arrow keys until it is index; false on timeout.
    bool choose(int index);
    // Types characters into the list's edit field; false when they did not arrive.
    bool typeIntoList(const std::string& characters);
    // Clicks into the list's edit field; false when the focus did not arrive.
    bool clickIntoList();
    // Posts a key press to a control.
    void postKey(int id, WPARAM key);

    // Clicks a button without waiting on it, then answers every message box with OK
    // until the click has been handled. whileShown runs while each box is up.
    std::vector<ShownBox> press(int id, const std::function<void(HWND box)>& whileShown = {});
    // True when the click was handled in time (set by press).
    bool lastPressFinished = false;

    // Returns once the program waits for input again.
    void settle() const;

    // Moves a window of the program away from the plot area.
    void moveOffPlot(HWND window) const;
    // Covers the plot area with a window of the driver's own until the screen shows it,
    // then takes it away again; false when the cover never showed.
    bool coverPlot() const;
    // Moves the dialog off the screen and back.
    void moveDialogOffScreenAndBack() const;

    // The plot area as the screen shows it.
    Picture plot() const;
    // Waits up to kPictureTimeout for the screen to show expected; the last picture read.
    Picture plotWhenEqual(const Picture& expected) const;

    FileBytes file(const std::string& name) const;
    // Names of the entries of the folder.
    std::vector<std::string> folderEntries() const;

    std::string folder;  // ends with a backslash
    HWND dialog = nullptr;
    PROCESS_INFORMATION process{};
};

// Where the program is; its path as built, in the form the platform takes.
std::string pellucinePath();

// Messages of the driver's own thread (for press's completion callback).
void pumpMessages();
