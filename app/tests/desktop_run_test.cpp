// The program on a real X display: Xvfb, started here on a display number of its own and stopped after,
// hosts `wyrmfall --window`. Its window must show what `--capture` wrote of the same present (as
// the program reads the window back; the X screen, read later, must show the game's frame), a
// key and a mouse click sent with xdotool must reach the keyboard-and-mouse pad, the window's
// close must end the run clean, and `--capture-audio` must hold the lantern's loop for every frame
// run. Without Xvfb, or when no display can be made, the test is skipped and says why.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr int kScreenWidth = 480; // the test frame: the program's window fills the screen
constexpr int kScreenHeight = 270;

bool Installed(const char* program) {
    return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

/// Starts `argv` with the environment changed as `set` says ("NAME=value", or "NAME" to remove),
/// its output and errors into `log`. The child's pid, or -1.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& set,
            const std::string& log) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const std::string& s : set) {
            const std::string name = s.substr(0, s.find('='));
            replaced = replaced || entry.compare(0, name.size() + 1, name + "=") == 0;
        }
        if (!replaced) env.push_back(entry);
    }
    for (const std::string& s : set)
        if (s.find('=') != std::string::npos) env.push_back(s);
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    args.push_back(nullptr);
    envp.push_back(nullptr);
    const pid_t pid = fork();
    if (pid != 0) return pid;
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
    }
    execve(args[0], args.data(), envp.data());
    _exit(127);
}

/// Waits for the child to end: its exit status, or -1 when it is still running at the deadline
/// (then it is killed).
int WaitFor(pid_t pid, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

/// An Xvfb of its own. The server picks the display number itself and tells it through a pipe
/// (`-displayfd`): its lock is taken atomically, so two test trees running at once never meet on
/// one number, as they could when this side chose a number that looked free.
class Xvfb {
public:
    bool Start(const std::string& log, std::string* why) {
        int fds[2];
        if (pipe(fds) != 0) {
            *why = "no pipe for the display number";
            return false;
        }
        fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        const std::string screen = std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24";
        pid_ = Spawn({Path(), "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten",
                      "tcp", "-noreset"},
                     {}, log);
        close(fds[1]);
        std::string number;
        pollfd wait{fds[0], POLLIN, 0};
        while (pid_ > 0 && number.find('\n') == std::string::npos && poll(&wait, 1, 10000) > 0) {
            char chunk[16];
            const ssize_t got = read(fds[0], chunk, sizeof chunk);
            if (got <= 0) break;
            number.append(chunk, static_cast<size_t>(got));
        }
        close(fds[0]);
        while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
        if (!number.empty() && number.find_first_not_of("0123456789") == std::string::npos) {
            name_ = ":" + number;
            if ((display_ = XOpenDisplay(name_.c_str())) != nullptr) return true;
        }
        Stop();
        *why = "Xvfb gave no display (its log: " + ReadFile(log) + ")";
        return false;
    }
    void Stop() {
        if (display_ != nullptr) XCloseDisplay(display_);
        display_ = nullptr;
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            WaitFor(pid_, std::chrono::seconds(10));
        }
        pid_ = -1;
    }
    ~Xvfb() { Stop(); }
    static std::string Path() { return "/usr/bin/Xvfb"; }
    const std::string& Name() const { return name_; }
    Display* Connection() const { return display_; }

private:
    std::string name_;
    pid_t pid_ = -1;
    Display* display_ = nullptr;
};

/// The top-level window named `name`, 0 when there is none.
Window FindWindow(Display* display, const char* name) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
        char* title = nullptr;
        if (XFetchName(display, children[i], &title) && title != nullptr) {
            if (std::strcmp(title, name) == 0) found = children[i];
            XFree(title);
        }
    }
    if (children != nullptr) XFree(children);
    return found;
}

/// The screen's pixels as RGB.
std::vector<uint8_t> Screenshot(Display* display) {
    XImage* image =
        XGetImage(display, DefaultRootWindow(display), 0, 0, kScreenWidth, kScreenHeight, AllPlanes, ZPixmap);
    std::vector<uint8_t> rgb;
    if (image == nullptr) return rgb;
    for (int y = 0; y < kScreenHeight; ++y)
        for (int x = 0; x < kScreenWidth; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            rgb.push_back(static_cast<uint8_t>((pixel & image->red_mask) >> 16));
            rgb.push_back(static_cast<uint8_t>((pixel & image->green_mask) >> 8));
            rgb.push_back(static_cast<uint8_t>(pixel & image->blue_mask));
        }
    XDestroyImage(image);
    return rgb;
}

/// What a window manager's close box sends.
void SendClose(Display* display, Window window) {
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

/// The number after `prefix` in the text, -1 when it is not there.
long long NumberAfter(const std::string& text, const std::string& prefix) {
    const size_t at = text.find(prefix);
    return at == std::string::npos ? -1 : std::atoll(text.c_str() + at + prefix.size());
}

class DesktopRun : public ::testing::Test {
protected:
    void SetUp() override {
        base_ = std::filesystem::temp_directory_path() / ("wyrm-desktop-run-" + std::to_string(getpid()));
        std::filesystem::remove_all(base_);
        std::filesystem::create_directories(base_ / "save");
        if (!std::filesystem::exists(binary_)) GTEST_SKIP() << "the program is not built";
    }
    void TearDown() override { std::filesystem::remove_all(base_); }

    std::filesystem::path binary_ = std::filesystem::path(WYRM_SAMPLE_ROOT) / "wyrmfall";
    std::filesystem::path base_;
};

TEST_F(DesktopRun, UnderXvfbTheWindowShowsThePresentTakesInputPlaysTheMixAndClosesClean) {
    for (const char* tool : {"xdotool", "sox"})
        if (!Installed(tool)) GTEST_SKIP() << tool << " is not installed (./test.sh installs it)";
    if (access(Xvfb::Path().c_str(), X_OK) != 0)
        GTEST_SKIP() << "Xvfb is not installed (./test.sh installs it)";
    Xvfb xvfb;
    std::string why;
    if (!xvfb.Start((base_ / "xvfb.log").string(), &why))
        GTEST_SKIP() << "no X display could be made: " << why;
    const std::filesystem::path log = base_ / "run.txt";
    const std::filesystem::path wav = base_ / "sound.wav";
    const std::filesystem::path capture = base_ / "save" / "capture_level+40.png";
    const pid_t game = Spawn(
        {binary_.string(), "0", "--window", "--save-dir", (base_ / "save").string(), "--capture", "level+40",
         "--capture-audio", wav.string()},
        {"DISPLAY=" + xvfb.Name(), "WAYLAND_DISPLAY", "SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0"},
        log.string());
    ASSERT_GT(game, 0);
    // Forty presents after the level came up, and past frame 120, the sample's frame stands still:
    // the window shows what the capture holds. However slow the build, ten minutes at most.
    bool running = true;
    for (int i = 0; i < 6000 && running; ++i) {
        if (std::filesystem::exists(capture) && ReadFile(log).find("frames 61-120") != std::string::npos)
            break;
        running = waitpid(game, nullptr, WNOHANG) == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(running) << "the run ended early:\n" << ReadFile(log);
    Display* display = xvfb.Connection();
    const Window window = FindWindow(display, "Wyrmfall");
    ASSERT_NE(window, 0u) << ReadFile(log);
    XWindowAttributes attributes = {};
    XGetWindowAttributes(display, window, &attributes);
    EXPECT_EQ(attributes.width, kScreenWidth) << "borderless over the whole screen";
    EXPECT_EQ(attributes.height, kScreenHeight);

    // What the window showed of the captured present, read back by the program from the window:
    // the capture's bytes, exactly. The X screen is read a few frames later.
    const auto load = [](const std::filesystem::path& path, int* width, int* height) {
        int channels = 0;
        uint8_t* png = stbi_load(path.c_str(), width, height, &channels, 3);
        std::vector<uint8_t> rgb;
        if (png != nullptr) rgb.assign(png, png + static_cast<size_t>(*width) * *height * 3);
        stbi_image_free(png);
        return rgb;
    };
    int width = 0, height = 0, shownWidth = 0, shownHeight = 0;
    const std::vector<uint8_t> expected = load(capture, &width, &height);
    ASSERT_EQ(width, kScreenWidth);
    ASSERT_EQ(height, kScreenHeight);
    const std::filesystem::path windowCopy = base_ / "save" / "capture_level+40-window.png";
    const std::vector<uint8_t> fromWindow = load(windowCopy, &shownWidth, &shownHeight);
    ASSERT_FALSE(fromWindow.empty()) << windowCopy << " was not written\n" << ReadFile(log);
    EXPECT_EQ(shownWidth, width);
    EXPECT_EQ(shownHeight, height);
    EXPECT_TRUE(fromWindow == expected) << "the window shows the captured present's bytes";
    const std::vector<uint8_t> screen = Screenshot(display);
    ASSERT_EQ(screen.size(), expected.size());
    size_t differing = 0;
    for (size_t i = 0; i < screen.size(); i += 3)
        differing +=
            screen[i] != expected[i] || screen[i + 1] != expected[i + 1] || screen[i + 2] != expected[i + 2];
    // The sample's scene moves from frame to frame, so the screen a few frames on is held only to
    // showing the game's frame: four fifths of its pixels the capture's.
    EXPECT_LE(differing, screen.size() / 3 / 5) << "the X screen does not show the game's frame";

    // Held across frames, so that the pad's frame sees each one down: four of the last mean
    // frames, at least a second, however loaded the machine.
    const std::string sofar = ReadFile(log);
    const size_t meanAt = sofar.find("frames 61-120: mean ");
    const double meanMs = meanAt == std::string::npos ? 0.0 : std::atof(sofar.c_str() + meanAt + 20);
    const std::string hold = std::to_string(std::clamp(4.0 * meanMs / 1000.0, 1.0, 20.0));
    const std::string xdotool = "DISPLAY=" + xvfb.Name() + " xdotool ";
    const std::string id = std::to_string(window);
    EXPECT_EQ(
        std::system((xdotool + "windowfocus --sync " + id + " mousemove --sync 240 135 keydown a sleep " +
                     hold + " keyup a mousedown 1 sleep " + hold + " mouseup 1")
                        .c_str()),
        0);
    SendClose(display, window);
    EXPECT_EQ(WaitFor(game, std::chrono::seconds(300)), 0) << ReadFile(log);

    const std::string report = ReadFile(log);
    EXPECT_NE(report.find("wyrmfall: desktop: a window on the x11 display (--window)"), std::string::npos)
        << report;
    EXPECT_NE(report.find("the window's quit message ends the run"), std::string::npos) << report;
    EXPECT_NE(report.find("heaps clean"), std::string::npos) << report;
    const long long frames = NumberAfter(report, "wyrmfall: shut down after ");
    EXPECT_GE(frames, 120) << report;
    EXPECT_GE(NumberAfter(report, "wyrmfall: keyboard-and-mouse pad: "), 1) << "the key press\n" << report;
    EXPECT_GE(NumberAfter(report, "key presses, "), 1) << "the mouse click\n" << report;

    // The lantern's loop: above silence, one 1,024-sample frame of mix per frame run.
    std::smatch match;
    ASSERT_TRUE(std::regex_search(report, match, std::regex("wyrmfall: sound: ([0-9]+) samples mixed")))
        << report;
    const long long mixed = std::atoll(match[1].str().c_str());
    const std::string samples =
        "sox --i -s '" + wav.string() + "' > '" + (base_ / "samples.txt").string() + "'";
    ASSERT_EQ(std::system(samples.c_str()), 0);
    EXPECT_EQ(std::atoll(ReadFile(base_ / "samples.txt").c_str()), mixed);
    EXPECT_EQ(mixed, frames * 1024);
    const std::string stat = "sox '" + wav.string() + "' -n stat 2> '" + (base_ / "stat.txt").string() + "'";
    ASSERT_EQ(std::system(stat.c_str()), 0);
    const std::string stats = ReadFile(base_ / "stat.txt");
    const size_t rms = stats.find("RMS     amplitude:");
    ASSERT_NE(rms, std::string::npos) << stats;
    EXPECT_GT(std::atof(stats.c_str() + rms + std::strlen("RMS     amplitude:")), 0.01) << stats;
}

TEST_F(DesktopRun, ADisplayThatGoesAwayMidRunLeavesTheRunHeadless) {
    if (access(Xvfb::Path().c_str(), X_OK) != 0)
        GTEST_SKIP() << "Xvfb is not installed (./test.sh installs it)";
    Xvfb xvfb;
    std::string why;
    if (!xvfb.Start((base_ / "xvfb.log").string(), &why))
        GTEST_SKIP() << "no X display could be made: " << why;
    const std::filesystem::path log = base_ / "run.txt";
    // Runs until asked to end: however slow the machine, the display goes while it runs.
    const pid_t game = Spawn(
        {binary_.string(), "0", "--window", "--save-dir", (base_ / "save").string()},
        {"DISPLAY=" + xvfb.Name(), "WAYLAND_DISPLAY", "SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0"},
        log.string());
    ASSERT_GT(game, 0);
    bool shown = false;
    for (int i = 0; i < 6000 && !shown && waitpid(game, nullptr, WNOHANG) == 0; ++i) {
        shown = FindWindow(xvfb.Connection(), "Wyrmfall") != 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!shown) kill(game, SIGKILL);
    ASSERT_TRUE(shown) << ReadFile(log);
    xvfb.Stop(); // the server ends under the running program
    const std::string lost = "desktop: the display went away; the run goes on headless";
    bool said = false;
    for (int i = 0; i < 3000 && !said && waitpid(game, nullptr, WNOHANG) == 0; ++i) {
        said = ReadFile(log).find(lost) != std::string::npos;
        if (!said) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(game, SIGTERM); // then it ends as asked, headless
    EXPECT_EQ(WaitFor(game, std::chrono::seconds(300)), 0) << ReadFile(log);
    const std::string report = ReadFile(log);
    EXPECT_TRUE(said) << report;
    EXPECT_GE(NumberAfter(report, "wyrmfall: shut down after "), 1) << report;
    EXPECT_NE(report.find("frames; heaps clean"), std::string::npos) << report;
}

TEST_F(DesktopRun, WithNoDisplayTheRunIsHeadlessAndSaysSo) {
    const std::filesystem::path log = base_ / "run.txt";
    const pid_t game =
        Spawn({binary_.string(), "1", "--window", "--quiet", "--save-dir", (base_ / "save").string()},
              {"DISPLAY", "WAYLAND_DISPLAY", "ASAN_OPTIONS=detect_leaks=0"}, log.string());
    ASSERT_GT(game, 0);
    EXPECT_EQ(WaitFor(game, std::chrono::seconds(300)), 0) << ReadFile(log);
    const std::string report = ReadFile(log);
    EXPECT_NE(report.find("wyrmfall: desktop: headless (--window asks for a window, but no display is named"),
              std::string::npos)
        << report;
}

} // namespace
