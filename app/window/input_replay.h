// Input replays: what the headless host's window system, keyboard and mouse deliver to the game
// window, read from a text file named on the command line. A line names the frame whose
// end-of-frame pump sees it (frame 0: the pump right after start-up), then one of
//
//   <frame> message <name> <wParam> <lParam>            a window message (WM_KEYDOWN, ...)
//   <frame> keyboard <make code> <flags> <virtual key> [<message>]   a raw keyboard record
//   <frame> mouse <flags> <button flags> <button data> <last x> <last y>   a raw mouse record
//   <frame> quit [<exit code>]                          the quit message
//   <frame> pad <index> <buttons> [<left x> <left y> <right x> <right y> [<L2> <R2>]]
//                                                       what pad 0-3 holds from now on
//   <frame> pad <index> off                             the pad disconnects
//   <frame> xinput <index> <buttons> [<LT> <RT> <LX> <LY> <RX> <RY>]
//                                                       what XInput user 0-3 holds from now on
//   <frame> xinput <index> off                          the controller is pulled out
//
// Numbers are decimal or 0x hexadecimal, optionally negative; '#' starts a comment; frames never
// go back. Only messages whose parameters are plain values can be named. A pad's buttons are
// the pad sample's bits (0-0x3FFFF; the pressured ones at full pressure), its sticks and
// triggers thousandths (-1000-1000, y downwards; 0-1000), the triggers by default full while
// their bit is set. Pad lines reach the replay pad (platform/input/replay_pad.h), which then
// stands in for the XInput back end. XInput lines speak XInput's own terms: the button word
// (0-0xFFFF), trigger bytes (0-255) and stick axes (-32768-32767, y upwards); they reach the
// XInput layer (shim/xinput) that the XInput back end polls. Main thread.
#pragma once

#include "shim/win32/window.h"

#include <cstddef>
#include <cstdint>

constexpr uint32_t kReplayCapacity = 4096;      // [Limit: events of one replay]
constexpr size_t kReplayMaxBytes = 1024 * 1024; // [Limit: bytes of a replay file]
constexpr size_t kReplayMaxLine = 255;          // [Limit: characters of a line]
constexpr uint32_t kReplayMaxFrame = 100000000;

enum class eReplayKind : uint8_t { kMessage, kKeyboard, kMouse, kQuit, kPad, kXInput };

struct ReplayEvent {
    uint32_t frame;
    eReplayKind kind;
    int64_t values[8]; // in the order of the line (a pad that goes off: buttons -1)
};

struct InputReplay {
    ReplayEvent events[kReplayCapacity];
    uint32_t count;
    uint32_t next;       // the first event not posted yet
    uint32_t startFrame; // the game frame the replay's frame 0 is (0 for a replay of the command line)
};

/// Parses replay text into `out`. False, with "line N: what" in `error`, for anything
/// malformed; `out` then holds no events.
bool InputReplay_Parse(const char* text, size_t size, InputReplay* out, char* error, size_t errorSize);
/// Posts the events due by `frame` that were not posted yet to the window (a null window takes
/// only the quit messages and the pads). Returns how many were posted.
uint32_t InputReplay_Post(InputReplay* replay, uint32_t frame, win32::HWND window);

/// The program's replay: a regular file of at most 1 MiB. False with a message on standard
/// error when it cannot be read or parsed.
bool InputReplay_Load(const char* path);
/// Posts the program's events due by `frame` to the game window (none before its start frame).
void InputReplay_PostDue(uint32_t frame);
/// The program's replay counts its frames from game frame `frame` on: a replay loaded into a game
/// already running (a check of the running sample) plays as from the command line, shifted. Load
/// and Reset set it back to 0.
void InputReplay_StartAt(uint32_t frame);
/// Whether the program's replay drives pads.
bool InputReplay_HasPadLines();
uint32_t InputReplay_Count();
void InputReplay_Reset();
