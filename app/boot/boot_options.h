// The boot options: "exec/boot-options.json", read once during the engine's start-up, before
// any package is loaded. Every value has a default that holds when the file is missing or
// unreadable. Written once on the main thread, read-only afterwards (any thread).
//
//   BootOptions_Read();
//   if (BootOptions_Get().isPackage) Session_CreateId();
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kBootTitleIdSize = 10;   // 9 characters
constexpr size_t kBootContentIdSize = 37; // 36 characters
constexpr size_t kBootVersionSize = 6;    // 5 characters
constexpr size_t kBootBranchSize = 64;    // 63 characters
constexpr int32_t kBootInstallChunkCount = 64;
constexpr size_t kBootInstallChunkNameSize = 64; // 63 characters
constexpr int32_t kBootPatchPackCount = 32;
constexpr size_t kBootPatchPackNameSize = 32; // 31 characters

struct BootBuildInfo {
    bool present;
    char appVersion[kBootVersionSize];
    char masterVersion[kBootVersionSize];
    int32_t majorVersion;
    int32_t minorVersion;
    int32_t patchVersion;
    int32_t buildId;
    int32_t wadPackId;
    int32_t codeChangelist;
    int32_t dataChangelist;
    char codeBranch[kBootBranchSize];
    char dataBranch[kBootBranchSize];
};

struct BootOptions {
    bool isPackage; // only the literal true of "is-package"
    char titleId[kBootTitleIdSize];
    char contentId[kBootContentIdSize];
    BootBuildInfo build;
    /// False: the install-group layer reads its default chunk list ("drellow-chunks" null).
    bool installChunksGiven;
    int32_t installChunkCount;
    char installChunks[kBootInstallChunkCount][kBootInstallChunkNameSize];
    /// An empty name ends each table.
    char patchTexpacks[kBootPatchPackCount][kBootPatchPackNameSize];
    char patchLodpacks[kBootPatchPackCount][kBootPatchPackNameSize];
};

/// How the last read ended.
enum class eBootOptionsResult : uint8_t {
    kDefaults,        // not read yet
    kRead,            // every member was looked at
    kMissing,         // no file: the defaults stay (silent)
    kUnreadable,      // the file could not be read or does not fit the frame stack (logged)
    kInvalid,         // not a JSON object: the defaults stay (BootOptions_LastProblem says why)
    kContentIdNoMatch // "content-id" did not match: nothing after it was read
};

/// The process's options.
const BootOptions& BootOptions_Get();
eBootOptionsResult BootOptions_LastResult();
/// Why the file was last refused (kUnreadable, kInvalid), in a few words; empty otherwise.
const char* BootOptions_LastProblem();
/// Reads "boot-options.json" from the "exec" folder into the calling thread's frame stack
/// (given back before it returns) and sets the options. Main thread, after the file system.
void BootOptions_Read();
/// Hands the install chunks to the install-group layer: the boot options' list when it was
/// given, else the default group list file. Main thread, after BootOptions_Read.
void BootOptions_HandInstallChunks();
/// Parses a NUL-terminated buffer of `length` bytes into `options`, which starts from the
/// defaults. Members are read in the file's order of meaning; a member that is missing or of
/// the wrong type keeps its default.
eBootOptionsResult BootOptions_Parse(const char* text, size_t length, BootOptions* options);
/// The defaults (all zero and empty).
void BootOptions_SetDefaults(BootOptions* options);
/// Restores the process's options to the defaults (tests).
void BootOptions_Reset();

/// A name that becomes part of a file path: not empty, no separator, no drive, not "." or "..".
bool BootOptions_IsPlainName(const char* name);
