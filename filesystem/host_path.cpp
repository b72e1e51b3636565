/*
 * Finds host files for names whose case may differ from the disk's. A lookup first tests the path
 * as spelled, and only on a miss rebuilds it in the caller's buffer, where ResolvePrefix adds one
 * component at a time and MatchInFolder scans a folder that lacks the exact name. Creation
 * resolves the folder this way but lets the last name be new. The prefix, drive and separator
 * functions work on text alone and touch no file.
 */
#include "filesystem/host_path.h"

#include <cstring>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool Exists(const char* path) {
    struct stat info;
    // Because lstat does not follow links, a symbolic link counts as existing even when its target
    // is gone.
    return lstat(path, &info) == 0;
}

bool CopyWhole(char* out, size_t outSize, const char* text, size_t length) {
    if (length + 1 > outSize) return false;
    std::memcpy(out, text, length);
    out[length] = '\0';
    return true;
}

// Appends "/" (unless the base is empty or ends with one) and `name` of `length` bytes.
bool AppendComponent(char* base, size_t size, const char* name, size_t length) {
    size_t used = std::strlen(base);
    bool separator = used > 0 && base[used - 1] != '/';
    // Checked before the first write, so a refusal leaves `base` unchanged. Adding "bc" to "/a"
    // needs 2 + 1 + 2 + 1 = 6 bytes.
    if (used + (separator ? 1 : 0) + length + 1 > size) return false;
    if (separator) base[used++] = '/';
    std::memcpy(base + used, name, length);
    base[used + length] = '\0';
    return true;
}

// The entry of `folder` that matches `name` ignoring case, the smallest in byte order.
bool MatchInFolder(const char* folder, const char* name, size_t length, char* match, size_t matchSize) {
    DIR* directory = opendir(folder[0] != '\0' ? folder : ".");
    if (directory == nullptr) return false;
    bool found = false;
    while (const dirent* entry = readdir(directory)) {
        if (std::strlen(entry->d_name) != length || strncasecmp(entry->d_name, name, length) != 0) continue;
        // readdir gives no fixed order, so keeping the smallest makes the choice repeatable: of
        // "DATA" and "Data", "DATA" wins.
        if (found && std::strcmp(entry->d_name, match) >= 0) continue;
        // Entries that get here all have the same length, so if one does not fit, none will.
        if (length + 1 > matchSize) break;
        std::memcpy(match, entry->d_name, length + 1);
        found = true;
    }
    closedir(directory);
    return found;
}

// Resolves the components of path[0, end) ignoring case into `out`.
bool ResolvePrefix(char* out, size_t outSize, const char* path, size_t end) {
    if (outSize == 0) return false;
    out[0] = '\0';
    size_t i = 0;
    if (path[0] == '/') {
        if (outSize < 2) return false;
        out[0] = '/';
        out[1] = '\0';
        while (i < end && path[i] == '/') ++i;
    }
    while (i < end) {
        size_t start = i;
        while (i < end && path[i] != '/') ++i;
        size_t length = i - start;
        size_t before = std::strlen(out);
        if (!AppendComponent(out, outSize, path + start, length)) return false;
        if (!Exists(out)) {
            // Cuts the failed component off again, leaving the folder to scan; for the first
            // component of a relative path that is empty, which MatchInFolder reads as the current
            // folder.
            out[before] = '\0';
            char match[256];
            if (!MatchInFolder(out, path + start, length, match, sizeof match)) return false;
            if (!AppendComponent(out, outSize, match, length)) return false;
        }
        while (i < end && path[i] == '/') ++i;
    }
    return true;
}

} // namespace

bool HostPath_IsAbsolute(const char* path) {
    if (path == nullptr || path[0] != '/') return false;
    if (HostPath_StartsWithNoCase(path, "/host/")) return false;
    // The prefix match proves five characters, so path[5] is at worst the terminator. "/app0x"
    // stays a host path.
    if (HostPath_StartsWithNoCase(path, "/app0") && (path[5] == '\0' || path[5] == '/')) return false;
    return true;
}

bool HostPath_HasDrive(const char* path) {
    char c = path != nullptr ? path[0] : '\0';
    return ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) && path[1] == ':';
}

bool HostPath_HasParentComponent(const char* path) {
    if (path == nullptr) return false;
    const char* start = path;
    for (const char* c = path;; ++c) {
        if (*c == '\0' || *c == '/' || *c == '\\') {
            // The terminator ends a component too, so "a/.." counts, while "a/..b" has a component
            // of three characters and does not.
            if (c - start == 2 && start[0] == '.' && start[1] == '.') return true;
            if (*c == '\0') return false;
            start = c + 1;
        }
    }
}

bool HostPath_StartsWithNoCase(const char* text, const char* prefix) {
    return strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

bool HostPath_FromEngine(char* out, size_t outSize, const char* path) {
    if (outSize == 0) return false;
    size_t used = 0;
    bool previousSeparator = false;
    for (const char* c = path; *c != '\0'; ++c) {
        const bool separator = *c == '/' || *c == '\\';
        if (separator && previousSeparator) continue;
        previousSeparator = separator;
        // Keeps one byte for the terminator: a size of 4 holds three characters.
        if (used + 1 >= outSize) {
            out[0] = '\0';
            return false;
        }
        out[used++] = separator ? '/' : *c;
    }
    out[used] = '\0';
    return true;
}

bool HostPath_FindNoCase(char* out, size_t outSize, const char* path) {
    if (outSize > 0) out[0] = '\0';
    if (path == nullptr || path[0] == '\0') return false;
    size_t length = std::strlen(path);
    if (Exists(path)) return CopyWhole(out, outSize, path, length);
    if (!ResolvePrefix(out, outSize, path, length)) {
        if (outSize > 0) out[0] = '\0';
        return false;
    }
    return true;
}

bool HostPath_Exists(const char* path) {
    char found[kHostPathMax];
    return HostPath_FindNoCase(found, sizeof found, path);
}

bool HostPath_ResolveForCreate(char* out, size_t outSize, const char* path) {
    if (outSize > 0) out[0] = '\0';
    if (path == nullptr || path[0] == '\0') return false;
    size_t length = std::strlen(path);
    if (Exists(path)) return CopyWhole(out, outSize, path, length);
    const char* slash = std::strrchr(path, '/');
    // "Data/Save.dat" gives 4, so only "Data" must exist; "/Save.dat" gives 0, which means the
    // root folder.
    size_t folderEnd = slash != nullptr ? static_cast<size_t>(slash - path) : 0;
    if (slash == nullptr) {
        // A bare name: the current folder.
    } else if (folderEnd == 0) {
        if (outSize < 2) return false;
        out[0] = '/';
        out[1] = '\0';
    } else if (!ResolvePrefix(out, outSize, path, folderEnd)) {
        out[0] = '\0';
        return false;
    }
    const char* name = slash != nullptr ? slash + 1 : path;
    size_t nameLength = std::strlen(name);
    char match[256];
    // Taking over an existing spelling makes the create replace "save.dat" instead of adding
    // "Save.dat" beside it. The match has the same length, so nameLength still holds.
    if (MatchInFolder(out, name, nameLength, match, sizeof match)) name = match;
    if (!AppendComponent(out, outSize, name, nameLength)) {
        out[0] = '\0';
        return false;
    }
    return true;
}
