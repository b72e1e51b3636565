// What the engine tells the crash context (platform/crash): its build identity after the boot
// options, its memory ranges at the end of game initialisation and its state once a frame.
// Main thread.
#pragma once

/// The build block from the boot options and the executable's version information.
void CrashMetadata_SetVersionInfo();
/// The telemetry session id and the address ranges of the engine's memory regions.
void CrashMetadata_SetStartupInfo();
/// The frame number, the last frame's time and the languages.
void CrashMetadata_UpdateFrame();
