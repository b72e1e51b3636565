// Path helpers of the file system. Paths use "\" as the canonical separator and accept "/"
// wherever a separator is looked for; a drive prefix is a letter and ":". Sizes are in bytes
// and include the NUL; every output is terminated and cut, never overrun; nothing allocates.
// Any thread.
#pragma once

#include <cstddef>

constexpr size_t kPathSize = 256; // the engine's path buffers

/// True for "\" and "/".
bool IsPathSeparator(char c);

/// The path after its drive prefix. `drivePart` (may be null) receives the prefix, or the
/// empty text when there is none.
const char* SplitDrive(char* drivePart, size_t size, const char* path);

/// Copies `source` with every `from` written as `to` and each run of `from` collapsed into
/// one. At most size - 1 characters of source are consumed, collapsed ones included.
void ReplaceCharCollapse(char* destination, size_t size, const char* source, char from, char to);

/// Joins `relative` to `base` with one "\" between them; an empty base or an absolute
/// relative gives relative. False when the result was cut.
bool JoinPath(char* destination, size_t size, const char* base, const char* relative);

/// A drive letter, ":", and a separator.
bool IsAbsolutePath(const char* path);

/// The drive prefix and everything before the last separator (leading separators kept when
/// nothing else precedes it). False when the result was cut.
bool GetDirectory(char* destination, size_t size, const char* path);
/// The part after the last separator (and after any drive prefix).
void GetFileName(char* destination, size_t size, const char* path);
/// The extension with its dot, from the last "." after the last separator; "" when none.
/// False when the result was cut.
bool GetExtension(char* destination, size_t size, const char* path);
/// The path without its extension.
void StripExtension(char* destination, size_t size, const char* path);
/// The path without its extension, followed by `extension` (with its own dot); a path
/// without extension is copied unchanged.
void ReplaceExtension(char* destination, size_t size, const char* path, const char* extension);
/// True when the path's extension, dot included, equals `extension` ignoring case.
bool HasExtension(const char* path, const char* extension);
/// The last two components of the path (after the second separator from the end), or the
/// whole path when it has fewer.
const char* GetParentAndName(const char* path);
/// "/" to "\", "A"-"Z" lower-cased, runs of "\" collapsed.
void NormalizePath(char* destination, size_t size, const char* path);

// Fixed 256-byte destinations, as the engine's path records hold them.
template <size_t N> bool JoinPath(char (&destination)[N], const char* base, const char* relative) {
    return JoinPath(destination, N, base, relative);
}
template <size_t N> bool GetDirectory(char (&destination)[N], const char* path) {
    return GetDirectory(destination, N, path);
}
template <size_t N> bool GetExtension(char (&destination)[N], const char* path) {
    return GetExtension(destination, N, path);
}

/// The forms of a leading path variable, with the name in place of %s: "$[%s]", "${%s}",
/// "%%%s%%", "$ENV{%s}" (written upper-case) and "%%25%s%%25".
enum ePathVariableForm : int {
    kPVF_Brackets = 0,
    kPVF_Braces = 1,
    kPVF_Percent = 2,
    kPVF_Environment = 3,
    kPVF_PercentEncoded = 4,
    kPVF_Count = 5,
};

/// Replaces a leading variable `name` (in any form) by `value` and copies the rest; a path
/// without one is copied unchanged. True when a variable was replaced.
bool SubstituteRootVariable(char* destination, size_t size, const char* path, const char* name,
                            const char* value);
/// When the path begins with `rootText` (ignoring case), or with the variable `name` in
/// another form, puts the variable in the chosen form in its place and turns "/" into "\".
/// Otherwise (or for an unknown form) copies the path unchanged and answers false.
bool ConvertRootVariable(char* destination, size_t size, const char* path, const char* rootText,
                         const char* name, int form);
