// Code-page conversions (MultiByteToWideChar, WideCharToMultiByte) for UTF-8, with wide
// characters as UTF-16 units (char16_t), never the platform's 4-byte wchar_t.
// No allocation and no locks: safe on a crash path.
#pragma once

#include "shim/win32/types.h"

namespace win32 {

constexpr unsigned CP_UTF8 = 65001;

constexpr DWORD MB_ERR_INVALID_CHARS = 0x08;
constexpr DWORD WC_ERR_INVALID_CHARS = 0x80;

constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_INVALID_FLAGS = 1004;
constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;

/// UTF-8 to UTF-16. `byteCount` -1 converts up to and including the NUL. `unitCount` 0 asks
/// for the size needed. Returns the units written (or needed); 0 on failure with the last
/// error: ERROR_INSUFFICIENT_BUFFER (nothing usable written), ERROR_INVALID_PARAMETER,
/// ERROR_INVALID_FLAGS, or ERROR_NO_UNICODE_TRANSLATION when MB_ERR_INVALID_CHARS is given
/// and the input is malformed. Without that flag each malformed or truncated sequence reads
/// as U+FFFD. Only CP_UTF8 is offered.
int MultiByteToWideChar(unsigned codePage, DWORD flags, const char* text, int byteCount, char16_t* out,
                        int unitCount);

/// UTF-16 to UTF-8, the same conventions; an unpaired surrogate reads as U+FFFD unless
/// WC_ERR_INVALID_CHARS is given. `defaultChar` and `usedDefaultChar` must be null for UTF-8.
int WideCharToMultiByte(unsigned codePage, DWORD flags, const char16_t* text, int unitCount, char* out,
                        int byteCount, const char* defaultChar, BOOL* usedDefaultChar);

} // namespace win32
