// The one fatal path of the memory system: the fatal memory exception, raised only when the
// operating system refuses a reservation or a commit.
#pragma once

#include <cstdint>

constexpr uint32_t kMemFatalExceptionCode = 0xE000BEEF;

/// Raises the non-continuable exception 0xE000BEEF with the name of the failing operation as
/// its one argument. Does not return. Any thread.
[[noreturn]] void Mem_RaiseFatal(const char* operation);
