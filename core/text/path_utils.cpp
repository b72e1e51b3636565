#include "core/text/path_utils.h"

#include "core/text/format.h"

#include <cstring>

namespace {

inline char PathLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c;
}

inline bool IsDriveLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

inline bool HasDrive(const char* path) {
    return IsDriveLetter(path[0]) && path[1] == ':';
}

// Copies `length` characters of `source` (cut to fit) and terminates; false when cut.
bool CopyRange(char* destination, size_t size, const char* source, size_t length) {
    if (size == 0) return length == 0;
    size_t n = length < size - 1 ? length : size - 1;
    if (n > 0) std::memmove(destination, source, n);
    destination[n] = '\0';
    return n == length;
}

const char* LastSeparator(const char* path) {
    const char* last = nullptr;
    for (const char* c = path; *c != '\0'; ++c)
        if (IsPathSeparator(*c)) last = c;
    return last;
}

// The extension's dot in the file-name part, or null.
const char* FindExtension(const char* path) {
    const char* rest = HasDrive(path) ? path + 2 : path;
    const char* separator = LastSeparator(rest);
    const char* name = separator != nullptr ? separator + 1 : rest;
    return std::strrchr(name, '.');
}

bool StartsWithNoCase(const char* text, const char* prefix, size_t* length) {
    size_t i = 0;
    for (; prefix[i] != '\0'; ++i)
        if (text[i] == '\0' || PathLower(text[i]) != PathLower(prefix[i])) return false;
    *length = i;
    return true;
}

// The variable text for `name` in `form`; false when it does not fit.
bool FormatVariable(char* destination, size_t size, const char* name, int form) {
    static constexpr const char* kForms[kPVF_Count] = {"$[%s]", "${%s}", "%%%s%%", "$ENV{%s}", "%%25%s%%25"};
    if (form < 0 || form >= kPVF_Count) return false;
    char upper[kPathSize];
    if (form == kPVF_Environment) {
        CopyRange(upper, sizeof upper, name, std::strlen(name));
        for (char* c = upper; *c != '\0'; ++c)
            if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 0x20);
        name = upper;
    }
    int n = SafeSnprintf(destination, size, kForms[form], name);
    return n >= 0 && static_cast<size_t>(n) + 1 < size;
}

// Length of a leading variable `name` in any form, or 0.
size_t LeadingVariableLength(const char* path, const char* name) {
    for (int form = 0; form < kPVF_Count; ++form) {
        char variable[kPathSize];
        size_t length = 0;
        if (FormatVariable(variable, sizeof variable, name, form) &&
            StartsWithNoCase(path, variable, &length))
            return length;
    }
    return 0;
}

} // namespace

bool IsPathSeparator(char c) {
    return c == '\\' || c == '/';
}

const char* SplitDrive(char* drivePart, size_t size, const char* path) {
    bool drive = HasDrive(path);
    if (drivePart != nullptr) CopyRange(drivePart, size, path, drive ? 2 : 0);
    return drive ? path + 2 : path;
}

void ReplaceCharCollapse(char* destination, size_t size, const char* source, char from, char to) {
    if (size == 0) return;
    size_t out = 0;
    bool previousFrom = false;
    for (size_t consumed = 0; consumed + 1 < size && source[consumed] != '\0'; ++consumed) {
        char c = source[consumed];
        if (c == from) {
            if (!previousFrom) destination[out++] = to;
            previousFrom = true;
        } else {
            destination[out++] = c;
            previousFrom = false;
        }
    }
    destination[out] = '\0';
}

bool JoinPath(char* destination, size_t size, const char* base, const char* relative) {
    if (size == 0) return false;
    size_t baseLength = std::strlen(base);
    size_t relativeLength = std::strlen(relative);
    int n;
    size_t wanted;
    if (baseLength == 0 || IsAbsolutePath(relative)) {
        return CopyRange(destination, size, relative, relativeLength);
    } else if (!IsPathSeparator(base[baseLength - 1])) {
        if (relativeLength == 0) {
            n = SafeSnprintf(destination, size, "%s%c", base, '\\');
            wanted = baseLength + 1;
        } else if (!IsPathSeparator(relative[0])) {
            n = SafeSnprintf(destination, size, "%s%c%s", base, '\\', relative);
            wanted = baseLength + 1 + relativeLength;
        } else {
            n = SafeSnprintf(destination, size, "%s%s", base, relative);
            wanted = baseLength + relativeLength;
        }
    } else {
        const char* rest = IsPathSeparator(relative[0]) ? relative + 1 : relative;
        n = SafeSnprintf(destination, size, "%s%s", base, rest);
        wanted = baseLength + std::strlen(rest);
    }
    return static_cast<size_t>(n) == wanted;
}

bool IsAbsolutePath(const char* path) {
    return HasDrive(path) && IsPathSeparator(path[2]);
}

bool GetDirectory(char* destination, size_t size, const char* path) {
    char drive[3];
    const char* rest = SplitDrive(drive, sizeof drive, path);
    size_t driveLength = std::strlen(drive);
    const char* last = LastSeparator(rest);
    size_t keep = 0;
    if (last != nullptr) {
        const char* c = rest;
        while (c < last && IsPathSeparator(*c)) ++c;
        keep = c == last ? static_cast<size_t>(last - rest) + 1 : static_cast<size_t>(last - rest);
    }
    if (!CopyRange(destination, size, drive, driveLength)) return false;
    return CopyRange(destination + driveLength, size - driveLength, rest, keep);
}

void GetFileName(char* destination, size_t size, const char* path) {
    const char* rest = HasDrive(path) ? path + 2 : path;
    const char* last = LastSeparator(rest);
    const char* name = last != nullptr ? last + 1 : rest;
    CopyRange(destination, size, name, std::strlen(name));
}

bool GetExtension(char* destination, size_t size, const char* path) {
    const char* dot = FindExtension(path);
    return CopyRange(destination, size, dot != nullptr ? dot : "", dot != nullptr ? std::strlen(dot) : 0);
}

void StripExtension(char* destination, size_t size, const char* path) {
    const char* dot = FindExtension(path);
    CopyRange(destination, size, path, dot != nullptr ? static_cast<size_t>(dot - path) : std::strlen(path));
}

void ReplaceExtension(char* destination, size_t size, const char* path, const char* extension) {
    const char* dot = FindExtension(path);
    if (dot == nullptr) {
        CopyRange(destination, size, path, std::strlen(path));
        return;
    }
    SafeSnprintf(destination, size, "%.*s%s", static_cast<int>(dot - path), path, extension);
}

bool HasExtension(const char* path, const char* extension) {
    const char* dot = FindExtension(path);
    const char* own = dot != nullptr ? dot : "";
    size_t length = 0;
    return StartsWithNoCase(own, extension, &length) && own[length] == '\0';
}

const char* GetParentAndName(const char* path) {
    int seen = 0;
    for (const char* c = path + std::strlen(path); c > path;) {
        --c;
        if (IsPathSeparator(*c) && ++seen == 2) return c + 1;
    }
    return path;
}

void NormalizePath(char* destination, size_t size, const char* path) {
    if (size == 0) return;
    size_t out = 0;
    for (const char* c = path; *c != '\0' && out + 1 < size; ++c) {
        char ch = *c == '/' ? '\\' : PathLower(*c);
        if (ch == '\\' && out > 0 && destination[out - 1] == '\\') continue;
        destination[out++] = ch;
    }
    destination[out] = '\0';
}

bool SubstituteRootVariable(char* destination, size_t size, const char* path, const char* name,
                            const char* value) {
    size_t length = LeadingVariableLength(path, name);
    if (length == 0) {
        CopyRange(destination, size, path, std::strlen(path));
        return false;
    }
    SafeSnprintf(destination, size, "%s%s", value, path + length);
    return true;
}

bool ConvertRootVariable(char* destination, size_t size, const char* path, const char* rootText,
                         const char* name, int form) {
    char variable[kPathSize];
    size_t length = 0;
    bool convert = FormatVariable(variable, sizeof variable, name, form) &&
                   ((rootText[0] != '\0' && StartsWithNoCase(path, rootText, &length)) ||
                    (length = LeadingVariableLength(path, name)) != 0);
    if (!convert) {
        CopyRange(destination, size, path, std::strlen(path));
        return false;
    }
    char joined[4 * kPathSize];
    SafeSnprintf(joined, sizeof joined, "%s%s", variable, path + length);
    ReplaceCharCollapse(destination, size, joined, '/', '\\');
    return true;
}
