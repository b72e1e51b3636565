// A small bounded reader of INI text: an initial UTF-8 byte-order mark is skipped, lines
// beginning with ';' or '#' are comments, "[name]" lines open a section, settings are
// "name = value" or "name : value", ';' after whitespace starts an inline comment, and an
// indented line continues the previous setting (the handler sees the same name again).
// Lines hold at most 300 characters; a longer line is a failed line as a whole, never split.
// Any thread; the handler runs on the caller's thread.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t kIniMaxLine = 300;

/// Answers non-zero when the setting was accepted.
using IniHandler = int (*)(void* user, const char* section, const char* name, const char* value);
/// Told of every failed line: its number (1-based), its text as read (at most 300
/// characters) and why ("is longer than 300 characters", "has no '=' or ':'", "opens a section
/// it never closes", or null when the handler refused the setting).
using IniFailHandler = void (*)(void* user, int32_t line, const char* text, const char* reason);

/// Parses the text and answers the number of the first failed line (1-based), or 0.
int32_t Ini_ParseText(const char* text, size_t length, IniHandler handler, void* user,
                      IniFailHandler onFail = nullptr);
/// Parses the file at `path` (only a regular file); -1 when it cannot be opened.
int32_t Ini_ParseFile(const char* path, IniHandler handler, void* user, IniFailHandler onFail = nullptr);
