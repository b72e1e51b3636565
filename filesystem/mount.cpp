/*
 * Maps mount paths below "/app0/" to host paths. sysStartFileSystem sets the root, lets the INI
 * reader fill the overlays through sysMountConfigHandler and sysMountConfigLineFailed, switches
 * off the unusable ones and only then starts the file worker. Lookups go through
 * sysResolveHostPath, which tries the overlays before the root; sysBuildHostPath joins a folder,
 * name and suffix and sends relative results through it. The shared table g_mount has no lock, so
 * it must not change while the worker runs.
 */
#include "filesystem/mount.h"

#include "core/system/debug_output.h"
#include "core/system/process.h"
#include "core/text/path_utils.h"
#include "filesystem/async_file.h"
#include "filesystem/host_path.h"
#include "filesystem/ini_reader.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <unistd.h>

namespace {

constexpr const char* kAppPrefix = "/app0/";
constexpr const char* kHostPrefix = "/host/";
constexpr const char* kConfigurationFile = "exec\\configuration.pcpath";

constinit sysMountTable g_mount{};
// The handler can answer only 0 or 1, so the reason waits here until sysMountConfigLineFailed,
// called by the reader right after the refusal, prints it. It points to string literals only, so
// nothing is freed.
constinit const char* g_refusal = "";
constexpr const char* kConfigurationName = "exec/configuration.pcpath";

// A failed configuration line: the reason is kept for the line's message.
int RefuseLine(const char* reason) {
    g_refusal = reason;
    return 0;
}

void Refuse(const char* what, const char* path) {
    tb::DebugPrintf("%s: refused path '%.200s'\n", what, path);
}

// Sets `folder` from a trusted host folder: separators as on the host, no trailing one.
bool SetFolder(char (&folder)[kMountPathSize], const char* path) {
    char converted[kMountPathSize];
    // Converted into a local buffer first, so a path that is refused leaves the old folder in
    // place.
    if (!HostPath_FromEngine(converted, sizeof converted, path)) return false;
    size_t length = std::strlen(converted);
    if (length > 1 && converted[length - 1] == '/') converted[length - 1] = '\0';
    std::memcpy(folder, converted, sizeof folder);
    return true;
}

// A "/host/" value of the configuration: the host folder is what follows "/host" (so
// "/host/srv/game" names "/srv/game"). False when the value is not of that form, is too long or
// climbs with "..": overlays and the root are checked by their text, so a ".." would reach
// past the folder they name.
bool HostFolderValue(char (&folder)[kMountPathSize], const char* value) {
    if (!HostPath_StartsWithNoCase(value, kHostPrefix) || HostPath_HasParentComponent(value)) return false;
    return SetFolder(folder, value + std::strlen(kHostPrefix) - 1);
}

// "overlay" N <field>: N and the field; false when the key has another form.
bool ParseOverlayKey(const char* name, int32_t* number, const char** field) {
    if (std::strncmp(name, "overlay", 7) != 0) return false;
    const char* c = name + 7;
    // Accepting a sign makes "overlay-1type" an overlay key with a number out of range, which
    // fails its line, instead of an unknown key, which is only ignored.
    bool negative = *c == '-';
    if (*c == '-' || *c == '+') ++c;
    if (*c < '0' || *c > '9') return false;
    int64_t value = 0;
    for (; *c >= '0' && *c <= '9'; ++c)
        if (value < INT32_MAX) value = value * 10 + (*c - '0');
    *number = static_cast<int32_t>(negative ? -value : value);
    *field = c;
    return std::strcmp(c, "type") == 0 || std::strcmp(c, "src") == 0 || std::strcmp(c, "order") == 0 ||
           std::strcmp(c, "dst") == 0;
}

int32_t ParseOrder(const char* value) {
    // Text without a leading number gives 0, and trailing text is dropped: "12abc" is 12.
    long parsed = std::strtol(value, nullptr, 10);
    return parsed > INT32_MAX ? INT32_MAX : parsed < INT32_MIN ? INT32_MIN : static_cast<int32_t>(parsed);
}

// The mount root as the executable's folder; false when that cannot be read or does not fit.
bool SetRootFromExecutable(char (&root)[kMountPathSize]) {
    const char* image = Process_GetImagePath(nullptr);
    // Requiring a leading '/' also guarantees that the strrchr below finds a separator.
    if (image == nullptr || image[0] != '/') {
        tb::DebugPrintf("sysStartFileSystem: the executable's path cannot be read; there is no mount root\n");
        return false;
    }
    char folder[kHostPathMax];
    std::snprintf(folder, sizeof folder, "%s", image);
    char* slash = std::strrchr(folder, '/');
    // "/opt/game/run" is cut to "/opt/game"; for "/run" the only slash is kept, giving "/".
    slash[slash == folder ? 1 : 0] = '\0';
    if (SetFolder(root, folder)) return true;
    tb::DebugPrintf("sysStartFileSystem: the executable's folder is longer than %zu characters; there is no "
                    "mount root\n",
                    kMountPathSize - 1);
    return false;
}

// The mount root from PUB_PATH, taken from the current folder only when the value says so
// by being relative; false when it does not fit.
bool SetRootFromPublished(char (&root)[kMountPathSize], const char* published) {
    char absolute[kHostPathMax];
    if (published[0] == '/') {
        std::snprintf(absolute, sizeof absolute, "%s", published);
    } else {
        char current[kHostPathMax];
        // A failed getcwd and a join that was cut both end as an empty string, which the test
        // below refuses.
        if (getcwd(current, sizeof current) == nullptr ||
            static_cast<size_t>(std::snprintf(absolute, sizeof absolute, "%s/%s", current, published)) >=
                sizeof absolute)
            absolute[0] = '\0';
    }
    if (absolute[0] != '\0' && std::strlen(published) < kMountPathSize && SetFolder(root, absolute))
        return true;
    tb::DebugPrintf(
        "sysStartFileSystem: PUB_PATH does not fit a mount root (%zu characters at most); there is "
        "no mount root\n",
        kMountPathSize - 1);
    return false;
}

// The overlay an "overlay<N><field>" line names (its key up to '=' or ':'), or null.
MountOverlay* OverlayOfLine(sysMountTable* table, const char* text) {
    char key[64];
    size_t length = 0;
    while (text[length] == ' ' || text[length] == '\t') ++text;
    while (text[length] != '\0' && text[length] != '=' && text[length] != ':' && text[length] != ' ' &&
           text[length] != '\t' && length + 1 < sizeof key)
        ++length;
    std::memcpy(key, text, length);
    key[length] = '\0';
    int32_t number;
    const char* field;
    if (!ParseOverlayKey(key, &number, &field) || number < 1 || number > kMountOverlayCount) return nullptr;
    return &table->overlays[number - 1];
}

} // namespace

// The section is ignored, so a key means the same under every header. A later valid line for the
// same key overwrites an earlier one, but no line clears a refused mark.
int sysMountConfigHandler(void* user, const char* /*section*/, const char* name, const char* value) {
    auto* table = static_cast<sysMountTable*>(user);
    // A wrong version fails just this line; the other settings still take effect.
    if (std::strcmp(name, "version") == 0)
        return std::strcmp(value, "1") == 0 ? 1 : RefuseLine("names a version other than 1");
    // Replaces the root that the start has already set; a refused value leaves that root standing.
    if (std::strcmp(name, "app0") == 0)
        return HostFolderValue(table->root, value)
                   ? 1
                   : RefuseLine(
                         "is not \"/host\" followed by an absolute host folder without \"..\" that fits");
    int32_t number;
    const char* field;
    if (!ParseOverlayKey(name, &number, &field)) {
        tb::DebugPrintf("%s: \"%.64s\" is not a key of the mount configuration; it is ignored\n",
                        kConfigurationName, name);
        return 1;
    }
    if (number < 1 || number > kMountOverlayCount) return RefuseLine("names no overlay (they are 1 to 8)");
    MountOverlay& overlay = table->overlays[number - 1];
    if (std::strcmp(field, "type") == 0) {
        if (strcasecmp(value, "WRITABLE") == 0)
            overlay.type = kMOT_Writable;
        else if (strcasecmp(value, "OPAQUE") == 0)
            overlay.type = kMOT_Opaque;
        else {
            // The type keeps its earlier value here; the mark makes sysMountCheckOverlays switch
            // the overlay off.
            overlay.refused = 1;
            return RefuseLine("is neither WRITABLE nor OPAQUE");
        }
        return 1;
    }
    if (std::strcmp(field, "order") == 0) {
        overlay.order = ParseOrder(value);
        return 1;
    }
    if (std::strcmp(field, "src") == 0) {
        if (HostFolderValue(overlay.source, value)) return 1;
        overlay.refused = 1;
        return RefuseLine("is not \"/host\" followed by an absolute host folder without \"..\" that fits");
    }
    // "dst": a mount path below "/app0/".
    char prefix[kMountPathSize];
    if (!HostPath_StartsWithNoCase(value, kAppPrefix) || HostPath_HasParentComponent(value) ||
        !HostPath_FromEngine(prefix, sizeof prefix, value)) {
        overlay.refused = 1;
        return RefuseLine("is not a mount path below \"/app0/\" without \"..\"");
    }
    std::memcpy(overlay.prefix, prefix, sizeof prefix);
    return 1;
}

const char* sysMountConfigRefusal() {
    return g_refusal;
}

void sysMountConfigLineFailed(void* user, int32_t line, const char* text, const char* reason) {
    auto* table = static_cast<sysMountTable*>(user);
    // A null reason means the handler refused the setting, and only then does g_refusal belong to
    // this line.
    tb::DebugPrintf("%s line %d \"%.80s\" %s; the line is ignored\n", kConfigurationName, line, text,
                    reason != nullptr ? reason : g_refusal);
    if (MountOverlay* overlay = OverlayOfLine(table, text)) overlay->refused = 1;
}

// Runs after the whole file is read, since "type" may stand before "src". Overlays without a type
// are passed over in silence; setting kMOT_None on the others makes sysResolveHostPath skip them.
void sysMountCheckOverlays(sysMountTable* table) {
    for (int32_t i = 0; i < kMountOverlayCount; ++i) {
        MountOverlay& overlay = table->overlays[i];
        if (overlay.type == kMOT_None) continue;
        const char* problem = overlay.refused != 0        ? "has a line that was refused"
                              : overlay.source[0] == '\0' ? "has no source folder"
                                                          : nullptr;
        if (problem == nullptr) continue;
        tb::DebugPrintf("%s: overlay %d %s; it is switched off\n", kConfigurationName, i + 1, problem);
        overlay.type = kMOT_None;
    }
}

bool sysResolveHostPath(char (&dst)[kMountPathSize], const char* mountPath) {
    if (mountPath == nullptr) return false;
    if (HostPath_HasParentComponent(mountPath)) {
        Refuse("sysResolveHostPath", mountPath);
        dst[0] = '\0';
        return false;
    }
    int32_t best = INT32_MAX;
    bool taken = false;
    for (const MountOverlay& overlay : g_mount.overlays) {
        // The strict comparison lets the lower-numbered overlay win a tie: if three overlays match
        // with orders 5, 2 and 2, overlay 1 is taken first, overlay 2 replaces it and overlay 3 is
        // skipped.
        if (overlay.type == kMOT_None || overlay.order >= best) continue;
        if (!HostPath_StartsWithNoCase(mountPath, overlay.prefix)) continue;
        char joined[kMountPathSize];
        char candidate[kMountPathSize];
        // With the source "/srv/patch" and the prefix "/app0/exec/", the path "/app0/exec/a.wad"
        // leaves "a.wad" to be joined to the source. A result that does not fit leaves the choice
        // to the other overlays or the root.
        if (!JoinPath(joined, overlay.source, mountPath + std::strlen(overlay.prefix)) ||
            !HostPath_FromEngine(candidate, sizeof candidate, joined))
            continue;
        // A missing file drops a writable overlay out of the choice, so the lookup falls through;
        // an opaque one is taken unchecked and hides files of the same name behind it.
        if (overlay.type == kMOT_Writable && !HostPath_Exists(candidate)) continue;
        std::memcpy(dst, candidate, sizeof candidate);
        best = overlay.order;
        taken = true;
    }
    if (taken) return true;
    if (!HostPath_StartsWithNoCase(mountPath, kAppPrefix)) return false;
    if (g_mount.root[0] == '\0') {
        // No mount root (the file system is not started): never a path from the current folder.
        Refuse("sysResolveHostPath (no mount root)", mountPath);
        dst[0] = '\0';
        return false;
    }
    char joined[kMountPathSize];
    if (!JoinPath(joined, g_mount.root, mountPath + std::strlen(kAppPrefix)) ||
        !HostPath_FromEngine(dst, sizeof dst, joined)) {
        Refuse("sysResolveHostPath (too long)", mountPath);
        dst[0] = '\0';
        return false;
    }
    return true;
}

bool sysBuildHostPath(char* dst, size_t dstSize, const char* folder, const char* name, const char* suffix) {
    if (dstSize == 0) return false;
    dst[0] = '\0';
    folder = folder != nullptr ? folder : "";
    name = name != nullptr ? name : "";
    suffix = suffix != nullptr ? suffix : "";
    if (HostPath_HasParentComponent(folder) || HostPath_HasParentComponent(name) ||
        HostPath_HasParentComponent(suffix) || HostPath_HasDrive(folder) || HostPath_HasDrive(name)) {
        Refuse("sysBuildHostPath", name);
        return false;
    }
    char file[kMountPathSize];
    int written = std::snprintf(file, sizeof file, "%s%s", name, suffix);
    char host[kMountPathSize];
    bool built = written >= 0 && static_cast<size_t>(written) < sizeof file;
    // An absolute name makes the folder irrelevant, and an absolute folder bypasses overlays and
    // root. Otherwise "exec\wad\" with "R_System" and ".wad" becomes "/app0/exec/wad/R_System.wad"
    // and is resolved like any mount path.
    if (built && HostPath_IsAbsolute(name)) {
        built = HostPath_FromEngine(host, sizeof host, file);
    } else if (built && HostPath_IsAbsolute(folder)) {
        char joined[kMountPathSize];
        built = JoinPath(joined, folder, file) && HostPath_FromEngine(host, sizeof host, joined);
    } else if (built) {
        char mount[kMountPathSize];
        char joined[kMountPathSize];
        char mountPath[kMountPathSize];
        built = JoinPath(mount, kAppPrefix, folder) && JoinPath(joined, mount, file) &&
                HostPath_FromEngine(mountPath, sizeof mountPath, joined) &&
                sysResolveHostPath(host, mountPath);
    }
    // host is filled only when built is true, so the order of this test matters; the >= leaves
    // room for the terminator.
    if (!built || std::strlen(host) >= dstSize) {
        Refuse("sysBuildHostPath (too long)", name);
        dst[0] = '\0';
        return false;
    }
    std::memcpy(dst, host, std::strlen(host) + 1);
    return true;
}

bool sysStartFileSystem() {
    if (AsyncFile_IsWorkerRunning()) {
        tb::DebugPrintf("sysStartFileSystem: the file system is already started\n");
        return true;
    }
    if (AsyncFile_GetQueueSet()->semaphore.handle == nullptr) AsyncFileQueueSet_Setup();

    g_mount = sysMountTable{};
    const char* published = std::getenv("PUB_PATH");
    // An empty PUB_PATH counts as unset. One that is set but does not fit ends the start; the
    // executable's folder is not tried instead.
    const bool rooted = published != nullptr && published[0] != '\0'
                            ? SetRootFromPublished(g_mount.root, published)
                            : SetRootFromExecutable(g_mount.root);
    if (!rooted) {
        g_mount = sysMountTable{};
        return false;
    }

    char joined[kMountPathSize];
    char configuration[kMountPathSize];
    char found[kHostPathMax];
    // The file is looked up under the root as set above, before an "app0" line can move it. When
    // no such file is found the chain stops silently; only a file that was found but not opened is
    // logged here. Failed lines give a positive result and have already been logged one by one.
    if (JoinPath(joined, g_mount.root, kConfigurationFile) &&
        HostPath_FromEngine(configuration, sizeof configuration, joined) &&
        HostPath_FindNoCase(found, sizeof found, configuration) &&
        Ini_ParseFile(found, &sysMountConfigHandler, &g_mount, &sysMountConfigLineFailed) < 0)
        tb::DebugPrintf("sysStartFileSystem: \"%s\" cannot be read; no overlays\n", found);
    sysMountCheckOverlays(&g_mount);

    AsyncFile_RegisterDefaultQueues();
    AsyncFile_StartWorker();
    return true;
}

void sysStopFileSystem() {
    // The worker must be gone before the queues and the table are reset under it.
    AsyncFile_StopWorker();
    AsyncFileQueueSet_Setup();
    g_mount = sysMountTable{};
}

const sysMountTable& sysGetMountTable() {
    return g_mount;
}
