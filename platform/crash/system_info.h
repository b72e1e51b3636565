// The machine's part of the crash data: the graphics adapter, the machine's and the process's
// memory figures (from /proc), a hash of the executable and the system-information tree, as
// records in a fixed order. The graphics facts come through CrashGraphicsInfo: by default the
// first adapter of the graphics layer's list and that layer's diagnostics tree, copied once at
// start-up so that a crash allocates nothing; the graphics back end installs its chosen adapter
// when it exists.
#pragma once

#include "core/system/structured_data.h"
#include "platform/crash/sysinfo_tree.h"

#include <cstddef>
#include <cstdint>

class CrashGraphicsInfo {
public:
    /// The chosen adapter's description (at most 128 characters) and its dedicated video memory
    /// in bytes; false when there is none to describe. Called on the crashing thread.
    virtual bool AdapterDescription(char* description, size_t size, uint64_t* dedicatedVideoMemory) const = 0;
    /// The root of the diagnostics tree, null when it cannot be had. Called on the crashing thread.
    virtual const SysInfoContainer* DiagnosticsRoot() const = 0;

protected:
    ~CrashGraphicsInfo() = default;
};

/// Takes the facts of the default information: the first adapter of the graphics layer's list and
/// the containers and properties of its diagnostics tree that the crash data takes. Main
/// thread, not on a crash path.
void SystemInfo_Capture();
/// Installs the graphics layer's information (null: the default). Main thread.
void SystemInfo_SetGraphicsInfo(const CrashGraphicsInfo* info);
const CrashGraphicsInfo* SystemInfo_GraphicsInfo();

/// Writes "tb_pcdx_adapter" and "tb_pcdx_dedicatedVRAM", the 7 "tb_pcdx_memglbl_" and 8
/// "tb_pcdx_memproc_" figures, "tb_module_hash" and "tb_module_hash_hex" (only when the whole
/// executable was read), then the system-information tree. True when every step succeeded;
/// false at once when the adapter cannot be described. Async-signal-safe but for formatting.
bool WriteSystemInfo(kdx::StructuredData::StructuredData& data);

/// The executable's hash: the low 64 bits of MurmurHash3 x64 128 (seed 0) of the whole file;
/// false when it cannot be read in full. Async-signal-safe.
bool SystemInfo_ModuleHash(const char* path, uint64_t* hash);
