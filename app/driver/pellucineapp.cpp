/*
 * Starts the program as a separate process, drives it with window messages and reads its state
 * back from its controls, the screen and its folder. start() has to succeed first, since it fills
 * the process and dialog handles that the other calls use. Posted input returns at once, so
 * methods that need its effect poll for it up to a deadline and then call settle(). press() also
 * pumps this thread's messages, because its completion callback arrives that way. kill() ends the
 * process, and the destructor removes the folder too.
 */
#include "app/driver/pellucineapp.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "app/resource.h"

namespace {

constexpr std::chrono::milliseconds kPoll{10};
constexpr UINT kSendTimeoutMs = 10000;
// The id of a message box's text.
constexpr int kBoxTextId = 0xFFFF;

// Together with the process id this gives each app object of a driver run its own folder name.
std::atomic<unsigned> folderCount{0};

bool before(Clock::time_point deadline) {
    return Clock::now() < deadline;
}

void pause() {
    std::this_thread::sleep_for(kPoll);
}

// Limits the wait, so that a program that hangs does not block the driver. The -1 for a timeout or
// failure equals CB_ERR, so selection() then reads as no selection.
LRESULT sendWithTimeout(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD_PTR result = 0;
    if (SendMessageTimeoutA(window, message, wParam, lParam, SMTO_NORMAL, kSendTimeoutMs,
                            &result) == 0) {
        return -1;
    }
    return static_cast<LRESULT>(result);
}

std::string className(HWND window) {
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

std::string windowText(HWND window) {
    char text[1024] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

DWORD processOf(HWND window) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    return pid;
}

// Carries the search through the LPARAM of EnumWindows(): the first three members are the
// conditions, and found is the result, null when nothing matched.
struct TopLevelSearch {
    DWORD pid;
    const char* caption;  // nullptr: any caption
    HWND except;
    HWND found;
};

BOOL CALLBACK findTopLevel(HWND window, LPARAM lParam) {
    auto* search = reinterpret_cast<TopLevelSearch*>(lParam);
    // "#32770" is the system's window class for dialogs, message boxes included, so one search
    // serves both. Returning FALSE below ends the enumeration at the first match.
    if (window != search->except && IsWindowVisible(window) && processOf(window) == search->pid &&
        className(window) == "#32770" &&
        (search->caption == nullptr || windowText(window) == search->caption)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

HWND findDialog(DWORD pid, const char* caption, HWND except) {
    TopLevelSearch search{pid, caption, except, nullptr};
    EnumWindows(findTopLevel, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

BOOL CALLBACK collectBoxControl(HWND window, LPARAM lParam) {
    auto* box = reinterpret_cast<ShownBox*>(lParam);
    if (!IsWindowVisible(window)) {
        return TRUE;
    }
    const std::string name = className(window);
    const LONG style = GetWindowLongA(window, GWL_STYLE);
    // The two lowest button types are the plain and the default push button; check boxes, group
    // boxes and the like have higher values and are left out.
    if (name == "Button" && (style & BS_TYPEMASK) <= BS_DEFPUSHBUTTON) {
        box->buttons.push_back(GetDlgCtrlID(window));
    } else if (name == "Static" && (style & SS_TYPEMASK) == SS_ICON) {
        // The box keeps its icon control when it shows no icon.
        box->hasIcon = box->hasIcon || sendWithTimeout(window, STM_GETICON, 0, 0) > 0;
    }
    return TRUE;
}

ShownBox readBox(HWND box) {
    ShownBox shown;
    shown.caption = windowText(box);
    char text[1024] = {};
    GetDlgItemTextA(box, kBoxTextId, text, sizeof text);
    shown.text = text;
    EnumChildWindows(box, collectBoxControl, reinterpret_cast<LPARAM>(&shown));
    // The enumeration order is not the order of the ids, and the callers compare with a fixed
    // list.
    std::sort(shown.buttons.begin(), shown.buttons.end());
    return shown;
}

// Runs on the thread that sent the message, while that thread handles its messages, so a plain
// bool is enough.
void CALLBACK pressHandled(HWND, UINT, ULONG_PTR done, LRESULT) {
    *reinterpret_cast<bool*>(done) = true;
}

// The 0x00RRGGBB of a DIB, as 0x00BBGGRR.
std::uint32_t fromDib(std::uint32_t pixel) {
    // Swaps the red and blue bytes and drops the top one: red, 0x00FF0000 in the DIB, becomes
    // 0x000000FF.
    return ((pixel & 0xFFu) << 16) | (pixel & 0xFF00u) | ((pixel >> 16) & 0xFFu);
}

// Wine maps the root of the file system to drive Z:.
std::string platformPath(std::string path) {
    // Changes only paths that start at the root: "/opt/app.exe" becomes "Z:\opt\app.exe", and a
    // path that already has a drive stays as it is.
    if (!path.empty() && path.front() == '/') {
        std::replace(path.begin(), path.end(), '/', '\\');
        path = "Z:" + path;
    }
    return path;
}

}  // namespace

std::string pellucinePath() {
    return platformPath(PELLUCINE_EXE);
}

void pumpMessages() {
    MSG message;
    // Empties the queue without waiting. Callbacks for messages sent to other threads are also
    // delivered inside PeekMessageA().
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

PellucineApp::~PellucineApp() {
    // The program has to end first, since its current directory is this folder, and a directory in
    // use cannot be removed.
    kill();
    if (!folder.empty()) {
        // With an error code remove_all() reports a failure there instead of throwing out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
}

std::string PellucineApp::start() {
    char temp[MAX_PATH] = {};
    GetTempPathA(sizeof temp, temp);
    // Ends in a separator, so folder + name is a complete path.
    folder = std::string(temp) + "pellucine-" + std::to_string(GetCurrentProcessId()) + "-" +
             std::to_string(++folderCount) + "\\";
    std::error_code error;
    // A process id can come round again, so remains of an earlier run may lie here. If they cannot
    // be removed, creating the directory below fails and is reported.
    std::filesystem::remove_all(folder, error);
    if (!CreateDirectoryA(folder.c_str(), nullptr)) {
        return "cannot create " + folder;
    }

    const std::string path = pellucinePath();
    // The quotes keep a path with spaces together as one argument. It is a string of its own
    // because CreateProcess wants a command line it may write to.
    std::string commandLine = "\"" + path + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    // Under load Wine now and then fails a start with an internal error; a retry succeeds.
    bool started = false;
    DWORD startError = 0;
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
        // The folder becomes the program's current directory, which is where its output files are
        // looked for.
        started = CreateProcessA(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                                 nullptr, folder.c_str(), &startup, &process) != 0;
        if (!started) {
            // Read before Sleep(), as a later call may replace it.
            startError = GetLastError();
            Sleep(200);
        }
    }
    if (!started) {
        // Leaves no handles behind, so kill() and the destructor see that there is no process.
        process = {};
        return "cannot start " + path + " (error " + std::to_string(startError) + ")";
    }
    const Clock::time_point deadline = Clock::now() + kStartTimeout;
    // Stops early when the program ends, so a crash at the start is reported at once and not after
    // the whole timeout.
    while (dialog == nullptr && before(deadline) && running()) {
        dialog = findDialog(process.dwProcessId, "Pellucine", nullptr);
        if (dialog == nullptr) {
            pause();
        }
    }
    if (dialog == nullptr) {
        // A program without a dialog is still running here; kill() or the destructor ends it.
        return running() ? "no dialog \"Pellucine\" appeared" : "the program ended at start";
    }
    // The dialog can be visible before its start-up work is done; this waits until it handles
    // messages.
    settle();
    return {};
}

void PellucineApp::kill() {
    // Makes a second call do nothing, which the destructor relies on after an explicit kill().
    if (process.hProcess == nullptr) {
        return;
    }
    if (running()) {
        TerminateProcess(process.hProcess, 1);
        // TerminateProcess() returns before the process is gone, and until then its files and
        // folder stay in use.
        WaitForSingleObject(process.hProcess, 10000);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    process = {};
    dialog = nullptr;
}

bool PellucineApp::running() const {
    // A process handle is signalled once the process has ended, so a timeout with no waiting time
    // means that it still runs.
    return process.hProcess != nullptr && WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT;
}

long PellucineApp::waitForExit(std::chrono::milliseconds timeout) {
    if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(timeout.count())) !=
        WAIT_OBJECT_0) {
        // A value apart from the exit code 0 that callers compare with, so that a timeout fails
        // the comparison.
        return -1000;
    }
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    return static_cast<long>(code);
}

HWND PellucineApp::item(int id) const {
    return GetDlgItem(dialog, id);
}

HWND PellucineApp::listEdit() const {
    // The list is a combo box whose edit child holds the keyboard focus, so keys and clicks meant
    // for the list go to that child.
    return FindWindowExA(item(IDC_DISTRIBUTION), nullptr, "Edit", nullptr);
}

void PellucineApp::setText(int id, const std::string& text) {
    SetDlgItemTextA(dialog, id, text.c_str());
}

std::string PellucineApp::text(int id) const {
    // Longer texts are cut to 255 characters.
    char text[256] = {};
    GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

bool PellucineApp::enabled(int id) const {
    return IsWindowEnabled(item(id)) != FALSE;
}

int PellucineApp::selection() const {
    return static_cast<int>(sendWithTimeout(item(IDC_DISTRIBUTION), CB_GETCURSEL, 0, 0));
}

std::vector<std::string> PellucineApp::listEntries() const {
    std::vector<std::string> entries;
    const HWND list = item(IDC_DISTRIBUTION);
    const LRESULT count = sendWithTimeout(list, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        // Wine hands another process's entries over as UTF-16 whatever the message's form.
        wchar_t entry[256] = {};
        // The length leaves out the terminator, so 255 characters are the most that fit; a longer
        // entry is returned as empty.
        if (sendWithTimeout(list, CB_GETLBTEXTLEN, i, 0) < LRESULT{std::size(entry)}) {
            SendMessageW(list, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(entry));
        }
        char narrow[256] = {};
        WideCharToMultiByte(CP_ACP, 0, entry, -1, narrow, sizeof narrow, nullptr, nullptr);
        entries.push_back(narrow);
    }
    return entries;
}

HWND PellucineApp::focus() const {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    // GetFocus() would see only this thread's windows; this asks for the focus of the program's
    // main thread.
    GetGUIThreadInfo(process.dwThreadId, &info);
    return info.hwndFocus;
}

bool PellucineApp::choose(int index) {
    // Twelve steps are more than enough: the longest way, from no selection (-1) to the last entry
    // (4), takes five. The limit ends the loop when the list does not respond.
    for (int step = 0; step < 2 * 5 + 2; ++step) {
        const int current = selection();
        if (current == index) {
            return true;
        }
        // CB_ERR is -1 and so lies below every entry, which makes Down the right key when nothing
        // is selected.
        const WPARAM key = current < index ? VK_DOWN : VK_UP;
        PostMessageA(listEdit(), WM_KEYDOWN, key, 1);
        const Clock::time_point deadline = Clock::now() + kStartTimeout;
        // The next key has to wait for this one's effect; otherwise the loop would read the old
        // selection again and press once too often.
        while (selection() == current && before(deadline)) {
            pause();
        }
        settle();
    }
    return selection() == index;
}

bool PellucineApp::typeIntoList(const std::string& characters) {
    const HWND edit = listEdit();
    // This local hides the helper before(), so the loop below has to call it as ::before().
    const std::string before = text(IDC_DISTRIBUTION);
    for (const char c : characters) {
        PostMessageA(edit, WM_CHAR, static_cast<unsigned char>(c), 1);
    }
    // The text is read only between messages, so once it has grown by all characters
    // the program has handled them.
    const Clock::time_point deadline = Clock::now() + kStartTimeout;
    while (text(IDC_DISTRIBUTION).size() < before.size() + characters.size() &&
           ::before(deadline)) {
        pause();
    }
    settle();
    return text(IDC_DISTRIBUTION).size() == before.size() + characters.size();
}

bool PellucineApp::clickIntoList() {
    const HWND edit = listEdit();
    // The point (4, 4) is relative to the edit's client area. The button-up must follow, because
    // an edit keeps the mouse captured from the button-down.
    PostMessageA(edit, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 4));
    PostMessageA(edit, WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
    const Clock::time_point deadline = Clock::now() + kStartTimeout;
    while (focus() != edit && before(deadline)) {
        pause();
    }
    settle();
    return focus() == edit;
}

void PellucineApp::postKey(int id, WPARAM key) {
    // Posted so that it passes through the program's message loop, where dialog handling turns
    // Enter and Esc into commands. A sent key would go straight to the control and skip that.
    PostMessageA(item(id), WM_KEYDOWN, key, 1);
}

std::vector<ShownBox> PellucineApp::press(int id, const std::function<void(HWND box)>& whileShown) {
    std::vector<ShownBox> boxes;
    bool done = false;
    lastPressFinished = false;
    // A sent click would block while the program shows a message box; the callback
    // tells when the click, boxes included, has been handled.
    if (!SendMessageCallbackA(item(id), BM_CLICK, 0, 0, pressHandled,
                              reinterpret_cast<ULONG_PTR>(&done))) {
        return boxes;
    }
    const Clock::time_point deadline = Clock::now() + kCommandTimeout;
    while (!done && before(deadline) && running()) {
        // The callback that sets done runs inside this call; without it the loop would end only by
        // the deadline or the end of the program.
        pumpMessages();
        if (done) {
            break;
        }
        const HWND box = findDialog(process.dwProcessId, nullptr, dialog);
        if (box == nullptr) {
            // Waits at most 10 ms but wakes earlier for a message, so the end of the click is
            // noticed quickly and a new box soon after.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
            continue;
        }
        // Read before OK is pressed, since the texts and buttons go away with the box.
        boxes.push_back(readBox(box));
        if (whileShown) {
            whileShown(box);
        }
        PostMessageA(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
        // Waits until the box is gone; otherwise the outer loop would find it again and record it
        // twice.
        while (IsWindow(box) && before(deadline)) {
            pumpMessages();
            pause();
        }
    }
    // Stays false when the deadline passed or the program ended, even if some boxes were
    // collected.
    lastPressFinished = done;
    if (done) {
        settle();
    }
    return boxes;
}

void PellucineApp::settle() const {
    // A sent message is taken only when the program waits for messages again.
    sendWithTimeout(dialog, WM_NULL, 0, 0);
}

void PellucineApp::moveOffPlot(HWND window) const {
    RECT area{};
    GetWindowRect(item(IDC_PLOT_AREA), &area);
    RECT rect{};
    GetWindowRect(window, &rect);
    RECT overlap{};
    if (!IntersectRect(&overlap, &area, &rect)) {
        return;
    }
    // The dialog sits in the middle of the screen; its plot area in its right half.
    SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool PellucineApp::coverPlot() const {
    // The static makes the registration happen once; registering the same class name again would
    // fail.
    static const ATOM coverClass = [] {
        WNDCLASSA type{};
        type.lpfnWndProc = DefWindowProcA;
        type.hInstance = GetModuleHandleA(nullptr);
        type.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        type.lpszClassName = "PellucineDriverCover";
        return RegisterClassA(&type);
    }();
    RECT area{};
    GetWindowRect(item(IDC_PLOT_AREA), &area);
    // The cover reaches 8 pixels past the area on each side, hence the 16 added to width and
    // height.
    const HWND cover = CreateWindowExA(
        WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, MAKEINTATOM(coverClass), "", WS_POPUP,
        area.left - 8, area.top - 8, area.right - area.left + 16, area.bottom - area.top + 16,
        nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    if (cover == nullptr) {
        return false;
    }
    ShowWindow(cover, SW_SHOWNOACTIVATE);
    UpdateWindow(cover);
    // White is the same value in either byte order, and the expected pictures include black and
    // red pixels, so all white means that the cover is what the screen shows.
    const auto white = [](std::uint32_t pixel) { return pixel == 0xFFFFFFu; };
    const Clock::time_point deadline = Clock::now() + kPictureTimeout;
    bool covered = false;
    while (!covered && before(deadline)) {
        // Paint it directly and wait the way a program waits: Wine hands a window's
        // drawing to the X server while its thread waits for messages.
        RECT client{};
        GetClientRect(cover, &client);
        HDC dc = GetDC(cover);
        FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        ReleaseDC(cover, dc);
        GdiFlush();
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        pumpMessages();
        const Picture shown = plot();
        covered = std::all_of(shown.pixels.begin(), shown.pixels.end(), white);
        if (!covered) {
            // Without a window manager the program can restack its window above ours;
            // a window shown anew goes on top.
            ShowWindow(cover, SW_HIDE);
            ShowWindow(cover, SW_SHOWNOACTIVATE);
        }
    }
    // Removing the cover exposes the plot area, which the program then has to paint again.
    DestroyWindow(cover);
    pumpMessages();
    return covered;
}

void PellucineApp::moveDialogOffScreenAndBack() const {
    RECT rect{};
    GetWindowRect(dialog, &rect);
    const UINT flags = SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE;
    // 50 pixels past the right edge of the screen hides the whole dialog, so that moving it back
    // exposes all of it.
    SetWindowPos(dialog, nullptr, GetSystemMetrics(SM_CXSCREEN) + 50, rect.top, 0, 0, flags);
    // Lets the program handle the first move before the second one comes.
    settle();
    SetWindowPos(dialog, nullptr, rect.left, rect.top, 0, 0, flags);
    settle();
}

Picture PellucineApp::plot() const {
    Picture picture;
    const HWND area = item(IDC_PLOT_AREA);
    RECT client{};
    GetClientRect(area, &client);
    POINT origin{0, 0};
    ClientToScreen(area, &origin);
    picture.width = client.right - client.left;
    picture.height = client.bottom - client.top;
    // An area without any size gives a picture with no pixels, since no bitmap can be made for it.
    if (picture.width <= 0 || picture.height <= 0) {
        return picture;
    }

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = picture.width;
    // The negative height puts the top row first, so pixel 0 is the top left corner. With 32 bits
    // per pixel the rows need no padding and can be read as one run of width * height values.
    info.bmiHeader.biHeight = -picture.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // Under Wine only the screen shows what a window drew; its own DC does not.
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, picture.width, picture.height, screen, origin.x, origin.y, SRCCOPY);
    // GDI may hold drawing calls back in a batch, so they have to be finished before the bits are
    // read directly.
    GdiFlush();
    const auto* source = static_cast<const std::uint32_t*>(bits);
    const std::size_t count =
        static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height);
    picture.pixels.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        picture.pixels[i] = fromDib(source[i]);
    }
    // The old bitmap goes back first, because one that is still selected into a device context
    // cannot be deleted.
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return picture;
}

Picture PellucineApp::plotWhenEqual(const Picture& expected) const {
    const Clock::time_point deadline = Clock::now() + kPictureTimeout;
    Picture shown = plot();
    // The screen catches up with a window's drawing a little later.
    while (!(shown == expected) && before(deadline)) {
        pause();
        shown = plot();
    }
    // After a timeout this is the last picture seen, so the caller's comparison can report where
    // it differs.
    return shown;
}

FileBytes PellucineApp::file(const std::string& name) const {
    FileBytes file;
    const std::filesystem::path path = folder + name;
    std::error_code error;
    file.exists = std::filesystem::exists(path, error);
    // Kept apart from exists, since a directory of that name exists without being a file; bytes
    // then stays empty.
    file.isFile = std::filesystem::is_regular_file(path, error);
    if (file.isFile) {
        // Binary mode keeps the CR LF line ends as they are stored, which the byte comparison
        // needs.
        std::ifstream in(path, std::ios::binary);
        file.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return file;
}

std::vector<std::string> PellucineApp::folderEntries() const {
    std::vector<std::string> names;
    std::error_code error;
    // With the error code a folder that cannot be read gives an empty list instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        names.push_back(entry.path().filename().string());
    }
    // The iterator's order is unspecified, and callers compare with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}
