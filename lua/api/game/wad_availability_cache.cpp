/*
 * Answers whether a package file is on the mount and remembers the answer, present or absent, so
 * that repeated questions seldom touch the disk. Package_IsAvailable says yes outright in a
 * package build; otherwise the question goes, with the current frame, to
 * WadAvailabilityCache_IsPresentAt, which checks the name, scans the entries and looks at the file
 * for a new name or an entry past its interval. Entries stay until a reset, and once the table is
 * full further names are looked up each time. All state is file-wide and has no lock.
 */
#include "lua/api/game/wad_availability_cache.h"

#include "core/system/file_info.h"
#include "filesystem/mount.h"

#include <cstring>
#include <strings.h>

namespace {

constexpr const char* kWadFolder = "exec\\wad\\PC_LE\\";
constexpr const char* kWadSuffix = ".wad";

WadAvailabilityEntry g_entries[kWadAvailabilityCapacity];
// Beside each entry, its name's case-folded 64-bit hash: the insertion-order scan compares these
// words and confirms a match by name, so a miss never walks a name.
uint64_t g_foldedKeys[kWadAvailabilityCapacity];
uint32_t g_count = 0;
uint32_t (*g_frameSource)() = nullptr;
bool g_packageBuild = false;
bool (*g_packageBuildSource)() = nullptr;

// Folds A to Z alone, whatever the locale, so that two cases of a valid name get the same key.
char FoldAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// FNV-1a over the ASCII-folded bytes.
uint64_t FoldedKey(const char* name) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (const char* c = name; *c != '\0'; ++c) {
        h ^= static_cast<unsigned char>(FoldAscii(*c));
        h *= 0x100000001B3ull;
    }
    return h;
}

// A failed query is absent, and so is a directory of that name.
bool LookAtFile(const char* name) {
    char path[kMountPathSize];
    return sysBuildHostPath(path, sizeof path, kWadFolder, name, kWadSuffix) && File_IsFile(path);
}

} // namespace

bool WadAvailability_IsValidName(const char* name) {
    if (name == nullptr || name[0] == '\0') return false;
    uint32_t length = 0;
    for (const char* c = name; *c != '\0'; ++c, ++length) {
        // The length so far excludes the current character, so a name may fill all but the last
        // byte, which is left for the terminator.
        if (length >= kWadAvailabilityNameSize - 1) return false;
        const bool ok = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ||
                        *c == '_' || *c == '-';
        if (!ok) return false;
    }
    return true;
}

// Spreads the rechecks of different names over several frames. The case is not folded, so two
// spellings of one entry can wait differently.
uint32_t WadAvailability_Jitter(const char* name) {
    uint32_t h = 0;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(name); *c != '\0'; ++c) {
        h += *c;
        h *= 1025u;
        h ^= h >> 6;
    }
    return h % kWadAvailabilityJitterModulus;
}

bool WadAvailabilityCache_IsPresentAt(const char* name, uint32_t frame) {
    if (!WadAvailability_IsValidName(name)) return false;
    const uint64_t key = FoldedKey(name);
    for (uint32_t i = 0; i < g_count; ++i) {
        if (g_foldedKeys[i] != key) continue;
        WadAvailabilityEntry& entry = g_entries[i];
        // Equal keys can still belong to different names; the scan then goes on.
        if (strcasecmp(entry.name, name) != 0) continue;
        // Compared as a difference so that the frame counter's wrap keeps the interval.
        if (frame - entry.lookFrame < kWadAvailabilityRecheckFrames + WadAvailability_Jitter(name))
            return entry.present != 0;
        entry.present = LookAtFile(name) ? 1 : 0;
        entry.lookFrame = frame;
        return entry.present != 0;
    }
    const bool present = LookAtFile(name);
    if (g_count < kWadAvailabilityCapacity) {
        g_foldedKeys[g_count] = key;
        WadAvailabilityEntry& entry = g_entries[g_count++];
        // The zero fill supplies the terminator that the copy below leaves out.
        std::memset(entry.name, 0, sizeof entry.name);
        std::memcpy(entry.name, name, std::strlen(name)); // valid names fit
        entry.lookFrame = frame;
        entry.present = present ? 1 : 0;
    }
    return present;
}

bool WadAvailabilityCache_IsPresent(const char* name) {
    // Without a frame source the frame is always 0, so an answer stored here never grows old.
    return WadAvailabilityCache_IsPresentAt(name, g_frameSource != nullptr ? g_frameSource() : 0);
}

void WadAvailabilityCache_SetFrameSource(uint32_t (*frame)()) {
    g_frameSource = frame;
}

bool Package_IsAvailable(const char* name) {
    // A source, once set, overrides the plain flag.
    const bool packageBuild = g_packageBuildSource != nullptr ? g_packageBuildSource() : g_packageBuild;
    return packageBuild || WadAvailabilityCache_IsPresent(name);
}

void Package_SetPackageBuildSource(bool (*isPackage)()) {
    g_packageBuildSource = isPackage;
}

void Package_SetPackageBuild(bool isPackage) {
    g_packageBuild = isPackage;
}

uint32_t WadAvailabilityCache_Count() {
    return g_count;
}

const WadAvailabilityEntry* WadAvailabilityCache_Entries() {
    return g_entries;
}

// Empties the table only; the frame source and the package-build settings stay.
void WadAvailabilityCache_Reset() {
    std::memset(g_entries, 0, sizeof g_entries);
    std::memset(g_foldedKeys, 0, sizeof g_foldedKeys);
    g_count = 0;
}
