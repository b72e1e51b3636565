/*
 * Reads packages with blocking loads, checks and activates the boot package, looks assets up with
 * a size check and times the start-up steps. Loading and activating are separate steps joined by
 * g_bootWad: the load sets it once the package's name has matched, and activation needs both it
 * and a package server. Asset look-ups go by what the loaded packages hold, so an address outside
 * them has no bytes at all. The step reports share one timing point, which each of them moves, so
 * their spans follow one another without gaps.
 */
#include "app/boot/boot_packages.h"

#include "app/boot/engine_main.h"
#include "app/boot/run_report.h"
#include "app/streaming/wad_stream.h"
#include "core/system/debug_output.h"
#include "core/system/timer.h"
#include "core/text/format.h"
#include "framework/server/svr_globals.h"
#include "resources/external_file_loader.h"
#include "resources/wad_context.h"
#include "resources/wad_package.h"
#include "resources/wad_server.h"

#include <new>
#include <strings.h>

namespace {

// Compared with the chunk name without regard to case, and different from the file name "R_System"
// that the load asks for.
constexpr char kBootPackageName[] = "WAD_R_System";

constinit wadContext* g_bootWad = nullptr;
constinit int64_t g_lastTimingPoint = 0;

} // namespace

void PackageSteps_SetTimingPoint(int64_t ticks) {
    g_lastTimingPoint = ticks;
}

int64_t PackageSteps_TimingPoint() {
    return g_lastTimingPoint;
}

uint32_t PackageSteps_Report(const char* name) {
    const int64_t now = Timer_GetTicks();
    const double ms = Timer_ElapsedMicroseconds(now, g_lastTimingPoint) / 1000.0;
    // Rounds to the nearest millisecond: 1499 microseconds give 1.499 + 0.5 = 1.999, cut to 1,
    // while 1500 give 2. The bound keeps the cast in range, since converting a double too large
    // for uint32_t is undefined.
    const uint32_t whole = ms < 4294967295.0 ? static_cast<uint32_t>(ms + 0.5) : 4294967295u;
    RunReport_Line("package step %s: %u ms", name, whole);
    // This is the reading taken before the line was written, so the time spent writing it counts
    // towards the next step.
    g_lastTimingPoint = now;
    return whole;
}

wadContext* BootPackages_LoadBlocking(const char* name) {
    // A quit requested before the read stops it at once.
    ExternalFileLoader_SetQuitFlag(Engine_IsQuitting());
    const WadLoadResult result = ExternalFileLoader_Load(name, kWadLoadSync);
    if (!result) {
        tb::DebugPrintf("%s.wad could not be read: %s at chunk %u%s%s\n", name,
                        WadLoadStatus_Name(result.status), result.chunkIndex,
                        result.reason[0] != '\0' ? ": " : "", result.reason);
        return nullptr;
    }
    wadContext* wad = ExternalFileLoader_GetPublishedContext();
    // A read can succeed and still publish no context, so callers must test the pointer in both
    // cases.
    if (wad == nullptr) tb::DebugPrintf("%s.wad holds no package context\n", name);
    return wad;
}

void BootPackages_ReportLoaded(const char* name, const wadContext* wad) {
    int32_t packages = 0;
    uint32_t assets = 0;
    // nextInWad stays within this one context, whereas HeldBytes follows `next` from
    // WadPackage_First and is not tied to a context.
    for (const WadPackage* package = wad->FirstPackage(); package != nullptr; package = package->nextInWad) {
        ++packages;
        assets += package->assetCount;
    }
    RunReport_Line("loaded %s.wad: package \"%s\", %d data package%s, %u asset%s, heap of %llu KiB", name,
                   Text_Printable(wad->ChunkName()).text, packages, packages == 1 ? "" : "s", assets,
                   assets == 1 ? "" : "s", static_cast<unsigned long long>(wad->heapSize >> 10));
}

svrServerBase* BootPackages_CreateWadServer() {
    wadServer* server = new (std::nothrow) wadServer;
    // Its update makes each package current in turn.
    if (server != nullptr) server->flags |= kSvrFlagSwitchPackage;
    return server;
}

bool BootPackage_Load() {
    wadContext* wad = BootPackages_LoadBlocking("R_System");
    if (wad == nullptr) return false;
    // Another package under the system's file name (R_Perm.wad copied over it) holds none of
    // the system's shaders, materials and settings: the boot stops here, not frames later.
    if (strcasecmp(wad->ChunkName(), kBootPackageName) != 0) {
        tb::DebugPrintf("R_System.wad holds the package \"%s\", not \"%s\"; it is refused\n",
                        Text_Printable(wad->ChunkName()).text, kBootPackageName);
        svrImmediateScope immediate;
        wadServer* server = wadServer_Get();
        if (server == nullptr || !server->Destroy(wad))
            tb::DebugPrintf("R_System.wad: the refused package could not be destroyed\n");
        return false;
    }
    // Reached only after the name check, so a refused package never becomes the boot context.
    g_bootWad = wad;
    BootPackages_ReportLoaded("R_System", g_bootWad);
    return true;
}

bool BootPackage_Activate() {
    wadServer* server = wadServer_Get();
    if (server == nullptr || g_bootWad == nullptr) return false;
    // An active package counts as success, so calling this twice does not activate it again.
    if (g_bootWad->IsActive()) return true;
    svrImmediateScope immediate;
    return server->Activate(g_bootWad);
}

wadContext* BootPackage_Context() {
    return g_bootWad;
}

wadContext* PermPackage_Context() {
    return WadStream_PermContext();
}

namespace {

// The bytes of package data from the address to the end of the package that holds it; 0 when
// no package does.
uint64_t HeldBytes(const void* address) {
    for (const WadPackage* package = WadPackage_First(); package != nullptr; package = package->next) {
        if (!package->HoldsAddress(address)) continue;
        // For an address 100 bytes into a package of 4096 bytes, 3996 are left.
        return package->dataSize -
               static_cast<uint64_t>(static_cast<const uint8_t*>(address) - package->data);
    }
    return 0;
}

} // namespace

const void* BootPackages_FindAsset(wadContext* wad, const char* name, int32_t type, uint32_t bytes) {
    if (wad == nullptr) return nullptr;
    const void* asset = Wad_FindAssetByName(name, wad, type);
    if (asset == nullptr) return nullptr;
    // The asset may come from a dependency, so its room is measured in the package that holds the
    // address, not in `wad`.
    const uint64_t held = HeldBytes(asset);
    if (held >= bytes) return asset;
    if (held > 0)
        tb::DebugPrintf("%s: the asset has %llu bytes, fewer than the %u it needs\n", name,
                        static_cast<unsigned long long>(held), bytes);
    return nullptr;
}

bool BootPackages_Holds(const void* address, uint32_t bytes) {
    // Comparing against the bytes left avoids forming address + bytes, a sum that could wrap for a
    // large size.
    return address != nullptr && HeldBytes(address) >= bytes;
}

void BootPackages_Forget() {
    g_bootWad = nullptr;
}
