// The library's print routine and its one assertion path. Checks hold in every build: a failed
// one prints "Assert <path>:<line> (<condition>)" (or a sentence after "Assert:") through
// Knm_DebugPrintf, calls the installed hook and stops the program.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

/// Formats into a zeroed 1024-byte buffer (longer output is cut) and writes it to the engine's
/// debug output. Any thread.
void Knm_DebugPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

/// Receives the formatted assertion line; the program stops when it returns.
using KnmAssertHook = void (*)(const char* line);
/// Installs the hook (null restores the default, which only prints); returns the previous one.
KnmAssertHook Knm_SetAssertHook(KnmAssertHook hook);

/// Prints "<prefix><path>:<line> (<condition>)", calls the hook, then stops with a breakpoint
/// trap. `prefix` is "Assert " or "Assert:<sentence> ".
[[noreturn]] void Knm_AssertFailed(const char* prefix, const char* path, int line, const char* condition);

/// The paths the library's messages name (its own, not this build's file names).
#define KNM_PATH_INCLUDE "external/kinemotion2.0/include/kine_motion/"
#define KNM_PATH_SRC "external/kinemotion2.0/src/"

/// Checks `cond`; on failure reports `text` at the given library path and line.
#define KNM_ASSERT_AT(cond, path, line, text)                                                                \
    do {                                                                                                     \
        if (__builtin_expect(!(cond), 0)) Knm_AssertFailed("Assert ", path, line, text);                     \
    } while (0)
/// The same with a sentence: "Assert:<sentence> <path>:<line> (<text>)".
#define KNM_ASSERT_MSG_AT(cond, sentence, path, line, text)                                                  \
    do {                                                                                                     \
        if (__builtin_expect(!(cond), 0)) Knm_AssertFailed("Assert:" sentence " ", path, line, text);        \
    } while (0)
