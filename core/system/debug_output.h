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

/// Writes `text` to `stream` with every control byte but newline and tab shown as \xHH (a
/// name from data must not drive the terminal), then flushes it. Any thread.
void WriteToTerminal(std::FILE* stream, const char* text);

} // namespace tb
