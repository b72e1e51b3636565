// Plain C-string helpers: case-insensitive wildcard and fuzzy matching, case changes, line
// splitting, bounded copies and UTF-8 / UTF-16 conversion. Case rules are ASCII only; sizes
// are in bytes and include the NUL; every output is terminated; nothing allocates. Any thread.
#pragma once

#include <cstddef>

/// "*" matches any run of characters (none included); every other character matches itself
/// ignoring ASCII case. No single-character wildcard, no escape.
bool WildcardMatchNoCase(const char* text, const char* pattern);

/// Copies at most size - 1 characters lower-cased; a null source gives the empty text.
void StrCopyLower(char* destination, size_t size, const char* source);
/// True when the text holds no "A"-"Z".
bool StrIsLowerCase(const char* text);
/// Lower-/upper-cases in place; answers the text.
char* StrLower(char* text);
char* StrUpper(char* text);

/// True when the characters of `pattern` occur in `text` in order, ignoring case.
bool StrMatchSubsequenceNoCase(const char* pattern, const char* text);
/// As StrMatchSubsequenceNoCase, and scores the match: -1 per unmatched text character, -3
/// per character before the first match (at most -9), +5 for a match right after a match,
/// +10 for a match after "_" or " ", +10 for an upper-case match after a lower-case letter.
bool FuzzyMatchScore(const char* pattern, const char* text, int* score);

/// In the first `length` bytes turns "\n" into NUL and "\r" into a space; answers the number
/// of lines (0 when length < 2 or the buffer starts with a NUL).
int SplitLines(char* buffer, size_t length);

/// Copies until the source's NUL or one byte before `destinationEnd`, writes a NUL and answers
/// its address. [Limit: destination < destinationEnd]
char* StrCopyUntil(char* destination, const char* destinationEnd, const char* source);
/// strncpy, then a NUL at size - 1.
void StrCopyBounded(char* destination, const char* source, size_t size);
/// Appends what fits behind the text already in `destination` (size bytes in all), then a
/// NUL at size - 1.
void StrAppendBounded(char* destination, const char* source, size_t size);

/// UTF-8 to UTF-16 into byteSize / 2 units, the NUL included; a character that does not fit
/// whole is left out, and invalid input becomes U+FFFD. Answers the units written before the NUL.
size_t ToWide(char16_t* destination, size_t byteSize, const char* text);
/// UTF-16 to UTF-8 into size bytes, the NUL included, never cutting a character; unpaired
/// surrogates become U+FFFD. Answers the bytes written before the NUL.
size_t ToNarrow(char* destination, size_t size, const char16_t* wide);
