// How the engine's paths meet the host's files on Linux. Host paths use '/' separators; a
// host-absolute path begins with '/' and is not one of the engine's own namespaces ("/app0/"
// mount paths and "/host/" host tags). Engine names compare ignoring ASCII case while Linux
// names do not, so lookups that miss retry component by component ignoring case.
// Any thread; nothing allocates; outputs are terminated and never cut (a result that does not
// fit is a failure).
#pragma once

#include <cstddef>

constexpr size_t kHostPathMax = 4096;

/// Begins with '/' and is neither a mount path ("/app0", "/app0/...") nor a host tag ("/host/...").
bool HostPath_IsAbsolute(const char* path);
/// The text begins with a drive prefix (a letter and ':'): a Windows path, never valid here.
bool HostPath_HasDrive(const char* path);
/// Some component between separators ('\' or '/') is exactly "..".
bool HostPath_HasParentComponent(const char* path);
/// `prefix` begins `text`, ignoring ASCII case.
bool HostPath_StartsWithNoCase(const char* text, const char* prefix);

/// Copies `path` with every '\' and '/' written as '/' and each run of them collapsed into one.
/// False (out empty) when the result does not fit.
bool HostPath_FromEngine(char* out, size_t outSize, const char* path);

/// The existing file or folder that `path` names with every component compared ignoring
/// case; the exact spelling wins when it exists, and among several spellings the smallest in
/// byte order. False (out empty) when nothing matches or the result does not fit.
bool HostPath_FindNoCase(char* out, size_t outSize, const char* path);
/// A file or folder matches `path` ignoring case.
bool HostPath_Exists(const char* path);
/// The path at which to create `path`: its folder found ignoring case, and the name of an
/// existing file that matches ignoring case, else the name as given. False when the folder
/// does not exist.
bool HostPath_ResolveForCreate(char* out, size_t outSize, const char* path);
