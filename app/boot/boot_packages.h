// The packages game initialisation brings in through the package layer: the package server
// (creation kind 21), the boot package "R_System" read synchronously by the stream loader and
// activated, the blocking reads the streaming start-up makes (the permanent package "R_Perm"),
// and the global assets looked up in them. Main thread; the contexts live until the package
// server is destroyed at exit.
#pragma once

#include <cstdint>

class svrServerBase;
class wadContext;

/// Creation kind 21: a wadServer from the current heap with its "switch package" flag set (null
/// when it cannot be had).
svrServerBase* BootPackages_CreateWadServer();

/// Reads "R_System" synchronously through the stream loader. False when the package could not
/// be read, was refused, or made no package context (logged); the caller prints the message.
bool BootPackage_Load();
/// Activates the boot package's context on the package server; false without one.
bool BootPackage_Activate();
/// The boot package's context, or null before it loaded.
wadContext* BootPackage_Context();

/// Reads a package synchronously; the context its type-19 chunks made, or null (logged).
wadContext* BootPackages_LoadBlocking(const char* name);
/// The run report's line on a package read at start-up.
void BootPackages_ReportLoaded(const char* name, const wadContext* wad);
/// The permanent package's context (streaming start-up reads it), or null.
wadContext* PermPackage_Context();

/// An asset of a package (and its dependencies) by name and schema type, only when at least
/// `bytes` bytes of the package's data follow it; else null (a short asset is logged).
const void* BootPackages_FindAsset(wadContext* wad, const char* name, int32_t type, uint32_t bytes);

/// Whether [address, address + bytes) lies in the data of one loaded package (references in
/// assets are checked with it before they are read).
bool BootPackages_Holds(const void* address, uint32_t bytes);

/// Forgets the boot context (the package server destroys it; tests boot again).
void BootPackages_Forget();

/// The last timing point: a performance-counter reading, set by the start-up table right after
/// the early boot. Each package step of game initialisation reports the time since it
/// ("package step <name>: n ms", whole milliseconds) and moves it to the current reading.
void PackageSteps_SetTimingPoint(int64_t ticks);
int64_t PackageSteps_TimingPoint();
/// The step's line; the whole milliseconds it reported.
uint32_t PackageSteps_Report(const char* name);
