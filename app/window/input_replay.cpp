/*
 * Plays recorded input back from a text file, one event a line, each starting with the frame it is
 * due on. InputReplay_Load reads the file and InputReplay_Parse turns it into an array of events
 * sorted by frame. InputReplay_PostDue then walks that array with a cursor that moves only
 * forward, sending window messages and raw-input records to the game window and pad samples to the
 * replay devices. The start frame shifts the whole replay; since loading sets it to 0,
 * InputReplay_StartAt has to come after InputReplay_Load.
 */
#include "app/window/input_replay.h"

#include "app/window/window.h"
#include "core/system/file_info.h"
#include "platform/input/replay_pad.h"
#include "shim/rawinput/raw_input.h"
#include "shim/xinput/xinput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace win32;

constinit InputReplay g_replay = {};
// Holds the file's text during a load; the tokens point into it, but the parsed events keep only
// numbers, so nothing refers to it afterwards.
constinit char g_fileText[kReplayMaxBytes] = {};

// The longest lines, pad and xinput with every value, have a frame, a kind and eight values.
constexpr int kMaxTokens = 10;

struct NamedMessage {
    const char* name;
    UINT message;
};

// The messages a replay may name: their parameters are values, never addresses.
constexpr NamedMessage kMessages[] = {
    {"WM_MOVE", WM_MOVE},
    {"WM_SIZE", WM_SIZE},
    {"WM_ACTIVATE", WM_ACTIVATE},
    {"WM_CLOSE", WM_CLOSE},
    {"WM_CONTEXTMENU", WM_CONTEXTMENU},
    {"WM_KEYDOWN", WM_KEYDOWN},
    {"WM_KEYUP", WM_KEYUP},
    {"WM_SYSKEYDOWN", WM_SYSKEYDOWN},
    {"WM_SYSKEYUP", WM_SYSKEYUP},
    {"WM_SYSCOMMAND", WM_SYSCOMMAND},
    {"WM_MOUSEMOVE", WM_MOUSEMOVE},
    {"WM_LBUTTONDOWN", WM_LBUTTONDOWN},
    {"WM_LBUTTONUP", WM_LBUTTONUP},
    {"WM_RBUTTONDOWN", WM_RBUTTONDOWN},
    {"WM_RBUTTONUP", WM_RBUTTONUP},
    {"WM_MBUTTONDOWN", WM_MBUTTONDOWN},
    {"WM_MBUTTONUP", WM_MBUTTONUP},
    {"WM_MOUSEWHEEL", WM_MOUSEWHEEL},
    {"WM_XBUTTONDOWN", WM_XBUTTONDOWN},
    {"WM_XBUTTONUP", WM_XBUTTONUP},
    {"WM_POWERBROADCAST", WM_POWERBROADCAST},
    {"WM_DEVICECHANGE", WM_DEVICECHANGE},
    {"WM_MOUSELEAVE", WM_MOUSELEAVE},
    {"WM_HOTKEY", WM_HOTKEY},
};

// A piece of the replay text that is not null-terminated; it is valid only as long as that text.
struct Token {
    const char* text;
    size_t length;
};

bool Equals(const Token& token, const char* word) {
    // The lengths are compared first, so memcmp stays inside the token and a mere prefix does not
    // match. Case matters.
    return std::strlen(word) == token.length && std::memcmp(token.text, word, token.length) == 0;
}

bool MessageByName(const Token& token, int64_t* out) {
    for (const NamedMessage& named : kMessages)
        if (Equals(token, named.name)) {
            *out = named.message;
            return true;
        }
    return false;
}

/// A decimal or 0x-hexadecimal number, optionally negative, within [low, high].
bool ParseNumber(const Token& token, int64_t low, int64_t high, int64_t* out) {
    size_t i = 0;
    const bool negative = token.length > 0 && token.text[0] == '-';
    if (negative) ++i;
    uint32_t base = 10;
    // At least one character must follow the prefix; a bare "0x" stays decimal and fails at the x.
    if (token.length - i > 2 && token.text[i] == '0' &&
        (token.text[i + 1] == 'x' || token.text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // Refuses an empty token and a lone minus sign.
    if (i == token.length) return false;
    uint64_t magnitude = 0;
    for (; i < token.length; ++i) {
        const char c = token.text[i];
        uint32_t digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint32_t>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = static_cast<uint32_t>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = static_cast<uint32_t>(c - 'A' + 10);
        else
            return false;
        // Tests before multiplying whether magnitude * base + digit still fits in 64 bits, since a
        // wrapped value could land back inside the range.
        if (magnitude > (UINT64_MAX - digit) / base) return false;
        magnitude = magnitude * base + digit;
    }
    // Every range lies within int64, so a magnitude past 2^63 is out of it either way.
    if (magnitude > static_cast<uint64_t>(INT64_MAX) + (negative ? 1 : 0)) return false;
    // The negation is done unsigned because 2^63, the magnitude of INT64_MIN, has no positive
    // int64_t.
    const int64_t value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    if (value < low || value > high) return false;
    *out = value;
    return true;
}

// Carries the caller's error buffer and the current line number, so that a failure anywhere in the
// parse can name its line.
struct LineParser {
    char* error;
    size_t errorSize;
    uint32_t line;

    // Returns false so that a caller can report and leave in one statement. Without a buffer the
    // message is dropped, and a long one is cut to fit.
    bool Fail(const char* what) {
        if (error != nullptr && errorSize > 0) std::snprintf(error, errorSize, "line %u: %s", line, what);
        return false;
    }
};

constexpr int64_t kU16 = 0xFFFF;

// Parses one line's tokens into `out`. The caller guarantees at least one token. After a failure
// `out` may be partly filled, which does no harm because the caller counts the event only on
// success.
bool ParseEvent(LineParser& parser, const Token* tokens, int count, uint32_t lastFrame, ReplayEvent* out) {
    int64_t frame = 0;
    if (!ParseNumber(tokens[0], 0, kReplayMaxFrame, &frame))
        return parser.Fail("the frame is not a number 0-100000000");
    // InputReplay_Post stops at the first event that is not yet due, so the frames must not
    // decrease. Equal frames are fine and keep the order of the file.
    if (frame < lastFrame) return parser.Fail("frames go back");
    *out = {};
    out->frame = static_cast<uint32_t>(frame);
    if (count < 2) return parser.Fail("nothing follows the frame");
    const Token& kind = tokens[1];
    const Token* values = tokens + 2;
    const int valueCount = count - 2;
    int64_t* v = out->values;
    if (Equals(kind, "message")) {
        out->kind = eReplayKind::kMessage;
        if (valueCount != 3) return parser.Fail("a message takes a name, wParam and lParam");
        if (!MessageByName(values[0], &v[0])) return parser.Fail("not a message a replay can name");
        // A parameter with its top bit set has to be written as a negative number:
        // 0xFFFFFFFFFFFFFFFF is above INT64_MAX and refused, while -1 gives the same bits.
        if (!ParseNumber(values[1], INT64_MIN, INT64_MAX, &v[1]) ||
            !ParseNumber(values[2], INT64_MIN, INT64_MAX, &v[2]))
            return parser.Fail("wParam and lParam must be 64-bit numbers");
        return true;
    }
    if (Equals(kind, "keyboard")) {
        out->kind = eReplayKind::kKeyboard;
        if (valueCount != 3 && valueCount != 4)
            return parser.Fail("keyboard takes a make code, flags, a virtual key and a message");
        for (int i = 0; i < 3; ++i)
            if (!ParseNumber(values[i], 0, kU16, &v[i]))
                return parser.Fail("keyboard values must be 0-0xFFFF");
        // Without a fourth value the message follows from the break flag: flags 1 give WM_KEYUP,
        // flags 0 WM_KEYDOWN. The WM_SYSKEY messages therefore have to be written out.
        if (valueCount == 3)
            v[3] = (v[1] & rawinput::RI_KEY_BREAK) ? WM_KEYUP : WM_KEYDOWN;
        else if (!MessageByName(values[3], &v[3]) && !ParseNumber(values[3], 0, UINT32_MAX, &v[3]))
            return parser.Fail("the keyboard message must be a message name or a 32-bit number");
        return true;
    }
    if (Equals(kind, "mouse")) {
        out->kind = eReplayKind::kMouse;
        if (valueCount != 5)
            return parser.Fail("mouse takes flags, button flags, button data, last x and last y");
        // Button data may be signed or unsigned, so a wheel step back can be written as -120 or
        // 0xFF88; both become the same 16 bits when posted.
        if (!ParseNumber(values[0], 0, kU16, &v[0]) || !ParseNumber(values[1], 0, kU16, &v[1]) ||
            !ParseNumber(values[2], INT16_MIN, kU16, &v[2]))
            return parser.Fail("mouse flags and button values must be 16-bit numbers");
        if (!ParseNumber(values[3], INT32_MIN, INT32_MAX, &v[3]) ||
            !ParseNumber(values[4], INT32_MIN, INT32_MAX, &v[4]))
            return parser.Fail("the mouse motion must be 32-bit numbers");
        return true;
    }
    if (Equals(kind, "quit")) {
        out->kind = eReplayKind::kQuit;
        if (valueCount > 1) return parser.Fail("quit takes at most an exit code");
        // Without an exit code v[0] keeps the 0 it got when the event was cleared.
        if (valueCount == 1 && !ParseNumber(values[0], INT32_MIN, INT32_MAX, &v[0]))
            return parser.Fail("the exit code must be a 32-bit number");
        return true;
    }
    if (Equals(kind, "pad")) {
        out->kind = eReplayKind::kPad;
        if (valueCount < 1 || !ParseNumber(values[0], 0, kReplayPadCount - 1, &v[0]))
            return parser.Fail("pad takes a pad index 0-3");
        if (valueCount == 2 && Equals(values[1], "off")) {
            // A button mask is never negative, so -1 is free to mean "disconnect" when the event
            // is posted.
            v[1] = -1;
            return true;
        }
        // The counts include the pad index: 2 is index and buttons, 6 adds the four stick values,
        // 8 adds the two triggers as well.
        if (valueCount != 2 && valueCount != 6 && valueCount != 8)
            return parser.Fail("pad takes buttons, then four stick values, then two triggers, or off");
        if (!ParseNumber(values[1], 0, kPadSampleButtonBits, &v[1]))
            return parser.Fail("pad buttons must be 0-0x3FFFF");
        // Values 2 to 5 are the sticks and may be negative; 6 and 7 are the triggers. With only
        // two values the loop does nothing and the sticks stay centred at 0.
        for (int i = 2; i < valueCount; ++i)
            if (!ParseNumber(values[i], i < 6 ? -1000 : 0, 1000, &v[i]))
                return parser.Fail("pad sticks must be -1000-1000 and triggers 0-1000");
        // Triggers not given follow their buttons: a line with the L2 bit set and no trigger
        // values pulls L2 fully, 1000. Given values win, even a 0 beside a set bit.
        v[6] = valueCount == 8 ? v[6] : ((v[1] & kPadBitL2) != 0 ? 1000 : 0);
        v[7] = valueCount == 8 ? v[7] : ((v[1] & kPadBitR2) != 0 ? 1000 : 0);
        return true;
    }
    if (Equals(kind, "xinput")) {
        out->kind = eReplayKind::kXInput;
        if (valueCount < 1 || !ParseNumber(values[0], 0, xinput::XUSER_MAX_COUNT - 1, &v[0]))
            return parser.Fail("xinput takes a user 0-3");
        if (valueCount == 2 && Equals(values[1], "off")) {
            v[1] = -1;
            return true;
        }
        // Unlike a pad line, an xinput line has no form with sticks alone: it gives the buttons
        // only or all eight values.
        if (valueCount != 2 && valueCount != 8)
            return parser.Fail("xinput takes buttons, then two triggers and four stick axes, or off");
        if (!ParseNumber(values[1], 0, kU16, &v[1])) return parser.Fail("xinput buttons must be 0-0xFFFF");
        // The device's own order: values 2 and 3 are the triggers, 4 to 7 the stick axes.
        for (int i = 2; i < valueCount; ++i)
            if (!ParseNumber(values[i], i < 4 ? 0 : INT16_MIN, i < 4 ? 255 : INT16_MAX, &v[i]))
                return parser.Fail("xinput triggers must be 0-255 and stick axes -32768-32767");
        return true;
    }
    return parser.Fail("expected message, keyboard, mouse, quit, pad or xinput");
}

/// The sample of a pad line: its bits, full pressure on the pressured buttons held, and the
/// thousandths as fractions.
PadSample PadLineSample(const int64_t* v) {
    // The order has to match that of PadSample's pressures, as entry i decides pressure i.
    static constexpr uint32_t kPressureBits[kPressureCount] = {
        kPadBitDpadRight, kPadBitDpadLeft,   kPadBitDpadUp,   kPadBitDpadDown, kPadBitFaceTop,
        kPadBitFaceRight, kPadBitFaceBottom, kPadBitFaceLeft, kPadBitL1,       kPadBitR1};
    PadSample sample = {};
    sample.buttons = static_cast<uint32_t>(v[1]);
    for (int i = 0; i < kPressureCount; ++i)
        sample.pressures[i] = (sample.buttons & kPressureBits[i]) != 0 ? 1.0f : 0.0f;
    // The line's values are whole thousandths, so 500 becomes 0.5 and -1000 becomes -1.
    sample.leftX = static_cast<float>(v[2]) / 1000.0f;
    sample.leftY = static_cast<float>(v[3]) / 1000.0f;
    sample.rightX = static_cast<float>(v[4]) / 1000.0f;
    sample.rightY = static_cast<float>(v[5]) / 1000.0f;
    sample.l2 = static_cast<float>(v[6]) / 1000.0f;
    sample.r2 = static_cast<float>(v[7]) / 1000.0f;
    sample.orientation[3] = 1.0f;
    return sample;
}

} // namespace

// Accepts the whole text or nothing: every failure leaves the count at 0, so a replay never runs
// up to its first bad line. The text needs no terminating null.
bool InputReplay_Parse(const char* text, size_t size, InputReplay* out, char* error, size_t errorSize) {
    out->count = 0;
    out->next = 0;
    out->startFrame = 0;
    if (error != nullptr && errorSize > 0) error[0] = '\0';
    LineParser parser{error, errorSize, 0};
    if (size > kReplayMaxBytes) return parser.Fail("the replay is larger than 1 MiB");
    uint32_t lastFrame = 0;
    size_t position = 0;
    while (position < size) {
        // Blank lines and comment lines are counted too, so the number in an error is the one a
        // text editor shows.
        ++parser.line;
        size_t end = position;
        while (end < size && text[end] != '\n') ++end;
        size_t length = end - position;
        // Drops the carriage return of a Windows line end before the length is checked, so it does
        // not count towards the 255.
        if (length > 0 && text[position + length - 1] == '\r') --length;
        if (length > kReplayMaxLine) {
            out->count = 0;
            return parser.Fail("the line is longer than 255 characters");
        }
        Token tokens[kMaxTokens];
        int count = 0;
        for (size_t i = 0; i < length;) {
            const char c = text[position + i];
            // The rest of the line is a comment, also directly after a value: "5#x" reads as 5.
            if (c == '#') break;
            if (c == ' ' || c == '\t') {
                ++i;
                continue;
            }
            // The cast matters where char is signed: there a byte such as 0xE9 would be negative
            // and pass the upper test.
            if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7E) {
                out->count = 0;
                return parser.Fail("a character that is not printable");
            }
            if (count == kMaxTokens) {
                out->count = 0;
                return parser.Fail("too many values");
            }
            const size_t start = i;
            // Ends the token at a blank, a # or an unprintable byte; the outer loop then looks at
            // that character and refuses the unprintable one.
            while (i < length && text[position + i] > ' ' && text[position + i] != '#' &&
                   static_cast<unsigned char>(text[position + i]) <= 0x7E)
                ++i;
            tokens[count++] = {text + position + start, i - start};
        }
        // Steps over the newline. A last line without one puts the position at size + 1, which
        // ends the loop as well.
        position = end + 1;
        if (count == 0) continue;
        // Checked before ParseEvent writes, as the slot at index count would lie past the array.
        // Blank and comment lines after the last permitted event are still accepted.
        if (out->count == kReplayCapacity) {
            out->count = 0;
            return parser.Fail("more than 4096 events");
        }
        if (!ParseEvent(parser, tokens, count, lastFrame, &out->events[out->count])) {
            out->count = 0;
            return false;
        }
        lastFrame = out->events[out->count].frame;
        ++out->count;
    }
    return true;
}

// Sends every event due up to and including `frame`, so skipped frames are caught up: with events
// at 10, 12 and 12, a first call with 12 sends all three in file order and returns 3.
uint32_t InputReplay_Post(InputReplay* replay, uint32_t frame, HWND window) {
    uint32_t posted = 0;
    while (replay->next < replay->count && replay->events[replay->next].frame <= frame) {
        const ReplayEvent& event = replay->events[replay->next++];
        const int64_t* v = event.values;
        switch (event.kind) {
        case eReplayKind::kMessage:
            // Without a window the event is used up but not counted, because the cursor has
            // already moved past it. Quit, pad and xinput events need no window.
            if (window == nullptr) continue;
            PostMessageA(window, static_cast<UINT>(v[0]), static_cast<WPARAM>(v[1]),
                         static_cast<LPARAM>(v[2]));
            break;
        case eReplayKind::kKeyboard: {
            if (window == nullptr) continue;
            const rawinput::RAWINPUT record = rawinput::MakeKeyboardRecord(
                static_cast<rawinput::USHORT>(v[0]), static_cast<rawinput::USHORT>(v[1]),
                static_cast<rawinput::USHORT>(v[2]), static_cast<UINT>(v[3]));
            rawinput::DeliverRecord(window, &record, rawinput::kKeyboardRecordSize);
            break;
        }
        case eReplayKind::kMouse: {
            if (window == nullptr) continue;
            const rawinput::RAWINPUT record = rawinput::MakeMouseRecord(
                static_cast<rawinput::USHORT>(v[0]), static_cast<rawinput::USHORT>(v[1]),
                static_cast<rawinput::USHORT>(v[2]), static_cast<LONG>(v[3]), static_cast<LONG>(v[4]));
            rawinput::DeliverRecord(window, &record, rawinput::kMouseRecordSize);
            break;
        }
        case eReplayKind::kQuit:
            PostQuitMessage(static_cast<int>(v[0]));
            break;
        case eReplayKind::kPad:
            // The -1 stored for "off"; any other line replaces the pad's whole sample, so a
            // control it does not mention goes back to rest.
            if (v[1] < 0)
                ReplayPadDevice_Disconnect(static_cast<int32_t>(v[0]));
            else
                ReplayPadDevice_SetSample(static_cast<int32_t>(v[0]), PadLineSample(v));
            break;
        case eReplayKind::kXInput: {
            const auto user = static_cast<xinput::DWORD>(v[0]);
            if (v[1] < 0) {
                xinput::Device_Disconnect(user);
                break;
            }
            // Starts from zero, and a line with buttons alone has zeros in v[2] to v[7], so its
            // triggers and sticks are released.
            xinput::XINPUT_GAMEPAD gamepad = {};
            gamepad.wButtons = static_cast<xinput::WORD>(v[1]);
            gamepad.bLeftTrigger = static_cast<xinput::BYTE>(v[2]);
            gamepad.bRightTrigger = static_cast<xinput::BYTE>(v[3]);
            gamepad.sThumbLX = static_cast<xinput::SHORT>(v[4]);
            gamepad.sThumbLY = static_cast<xinput::SHORT>(v[5]);
            gamepad.sThumbRX = static_cast<xinput::SHORT>(v[6]);
            gamepad.sThumbRY = static_cast<xinput::SHORT>(v[7]);
            xinput::Device_SetGamepad(user, gamepad);
            break;
        }
        }
        ++posted;
    }
    return posted;
}

bool InputReplay_Load(const char* path) {
    // Comes first so that a failed load leaves no events and no replay devices from an earlier
    // replay.
    InputReplay_Reset();
    // A named pipe is refused at once rather than waited on.
    unsigned mode = 0;
    const int file = File_OpenRegular(path, O_RDONLY, &mode);
    // With no file and no mode, the open itself failed and errno has the reason. A file that was
    // refused for its type reports its mode and gets the message further down.
    if (file < 0 && mode == 0) {
        std::fprintf(stderr, "wyrmfall: the input replay \"%s\" cannot be opened: %s\n", path,
                     std::strerror(errno));
        return false;
    }
    struct stat info = {};
    // The order matters: fstat needs a valid descriptor, and the size is read only after fstat
    // succeeded.
    if (file < 0 || fstat(file, &info) != 0 || static_cast<uint64_t>(info.st_size) > kReplayMaxBytes) {
        if (file >= 0) close(file);
        std::fprintf(stderr, "wyrmfall: the input replay \"%s\" is not a regular file of at most 1 MiB\n",
                     path);
        return false;
    }
    size_t size = 0;
    bool readFailed = false;
    // A read may return less than asked, so it repeats until the end of the file, an error or a
    // full buffer. The bound is needed despite the size check, as the file can grow in between.
    while (size < kReplayMaxBytes) {
        const ssize_t got = read(file, g_fileText + size, kReplayMaxBytes - size);
        // A signal interrupted the read before any data came; this is not a failure.
        if (got < 0 && errno == EINTR) continue;
        readFailed = got < 0;
        if (got <= 0) break;
        size += static_cast<size_t>(got);
    }
    close(file);
    if (readFailed) {
        std::fprintf(stderr, "wyrmfall: the input replay \"%s\" cannot be read\n", path);
        return false;
    }
    char error[128];
    if (!InputReplay_Parse(g_fileText, size, &g_replay, error, sizeof error)) {
        std::fprintf(stderr, "wyrmfall: the input replay \"%s\", %s\n", path, error);
        return false;
    }
    return true;
}

void InputReplay_PostDue(uint32_t frame) {
    // Keeps the unsigned subtraction below from wrapping. With a start at frame 100, a call for
    // frame 130 sends what the file lists up to frame 30.
    if (frame < g_replay.startFrame) return;
    InputReplay_Post(&g_replay, frame - g_replay.startFrame, Window_Handle());
}

void InputReplay_StartAt(uint32_t frame) {
    g_replay.startFrame = frame;
}

bool InputReplay_HasPadLines() {
    // Looks at the whole replay, whatever has been sent already, and counts "off" lines too;
    // xinput lines do not count.
    for (uint32_t i = 0; i < g_replay.count; ++i)
        if (g_replay.events[i].kind == eReplayKind::kPad) return true;
    return false;
}

uint32_t InputReplay_Count() {
    return g_replay.count;
}

void InputReplay_Reset() {
    // The events stay in the array, but with a count of 0 none is reached. The pad and xinput
    // devices are reset along with it, so no replayed button stays held.
    g_replay.count = 0;
    g_replay.next = 0;
    g_replay.startFrame = 0;
    ReplayPadDevice_Reset();
    xinput::Device_Reset();
}
