// Mounts and overlays: engine paths below "/app0/" name files under the mount root (the
// folder in PUB_PATH, else the executable's folder); up to eight overlays from
// "exec\configuration.pcpath" redirect parts of that namespace to other host folders, the
// lowest order winning. Also the file-system start and stop.
//
//   sysStartFileSystem();                  // once, on the main thread, at boot
//   char path[kMountPathSize];
//   sysBuildHostPath(path, sizeof path, "exec\\wad\\PC_LE\\", "R_System", ".wad");
//
// The mount table is written only by the start (before the worker exists) and read by any
// thread afterwards. Paths from data never leave the mount root: ".." components, drive
// letters and over-long paths are refused (logged, empty result), never cut.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>

/// Mount paths hold what Linux allows a path to be.
constexpr size_t kMountPathSize = PATH_MAX;
constexpr int32_t kMountOverlayCount = 8;

enum eMountOverlayType : int32_t {
    kMOT_None = 0,
    kMOT_Opaque = 1,   // taken whether or not the file exists
    kMOT_Writable = 2, // taken only where the file exists
};

struct MountOverlay {
    int32_t type; // eMountOverlayType
    int32_t order;
    char source[kMountPathSize]; // a host-absolute folder
    char prefix[kMountPathSize]; // a mount path beginning with "/app0/"
    uint8_t refused;             // a line of this overlay was refused: the start switches it off
};

struct sysMountTable {
    char root[kMountPathSize];                 // a host folder without a trailing separator (unless "/")
    MountOverlay overlays[kMountOverlayCount]; // overlays 1 to 8
};

/// The INI handler of the mount configuration; `user` is the sysMountTable to fill. Answers
/// 0 for a failed line (which changes what the key allows, or nothing, and marks the overlay
/// it names as refused); sysMountConfigRefusal() then says why.
int sysMountConfigHandler(void* user, const char* section, const char* name, const char* value);
const char* sysMountConfigRefusal();
/// Logs a failed line of the configuration with its reason and marks the overlay it names as
/// refused (an IniFailHandler over a sysMountTable).
void sysMountConfigLineFailed(void* user, int32_t line, const char* text, const char* reason);
/// Switches off, with a message, every overlay that was refused or has no source folder: an
/// overlay never reads from wherever the program was started.
void sysMountCheckOverlays(sysMountTable* table);

/// The host path of `name` + `suffix` in `folder` (relative to the mount root, '\' or '/'
/// separators, no leading separator: "exec", not "/exec"). A host-absolute name or folder is
/// a host path already and is only converted. False, with dst empty, when refused.
bool sysBuildHostPath(char* dst, size_t dstSize, const char* folder, const char* name, const char* suffix);
/// Maps a mount path ("/app0/...") to a host path through the overlays and the mount root.
/// False when the path is refused (dst empty) or is not below "/app0/" (dst unchanged).
bool sysResolveHostPath(char (&dst)[kMountPathSize], const char* mountPath);

/// Sets the mount root and overlays, registers the default queues and starts the file
/// worker. False, with a message and nothing started, when no mount root can be formed (a
/// PUB_PATH or executable folder that does not fit, or no executable path): data is never
/// read relative to the current folder. Main thread, once per start (again only after
/// sysStopFileSystem).
bool sysStartFileSystem();
/// Stops the worker behind the work already queued, then makes the queue set and the mount
/// table ready for another start. Main thread; no file may be in use.
void sysStopFileSystem();

const sysMountTable& sysGetMountTable();
