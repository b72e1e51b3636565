// The debug output: where the engine's formatted diagnostics go. The sink is replaceable so
// tests can capture messages.
#pragma once

#include <cstdarg>
#include <cstdio>

namespace tb {

using DebugSink = void (*)(const char* text);

/// Formats into a 4096-byte buffer (cut and always terminated) and hands it to the sink.
/// Any thread.
void DebugPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void DebugVPrintf(const char* format, va_list args);

/// Installs a sink (null restores the default, standard error); returns the previous one.
DebugSink SetDebugSink(DebugSink sink);

/// Writes `text`, one line, to `stream` and flushes it. Names and values from data, scripts,
/// settings and the environment must neither drive the terminal nor forge lines, so every
/// control byte but tab is shown as \xHH, a line feed too unless it is the text's last byte,
/// and so are bytes that are not valid UTF-8 and the UTF-8 of C1 controls (U+0080-U+009F) and
/// of the marks that reorder a line (U+061C, U+200E-F, U+2028-E, U+2066-9). Any thread.
void WriteToTerminal(std::FILE* stream, const char* text);

} // namespace tb
