/*
 * Reads the "R_System" and "R_Perm" packages synchronously through the external file loader and
 * keeps their contexts in two file-level pointers. "R_System" is loaded and activated by two
 * separate calls, while "R_Perm" is read, activated and finished in one. Activation goes through
 * the wad server, so that server must exist first. Asset lookups add a size check against the
 * package data that holds the asset.
 */
#include "app/boot_packages.h"

#include "app/engine_main.h"
#include "app/run_report.h"
#include "core/memory/heap_zone.h"
#include "core/system/debug_output.h"
#include "core/text/format.h"
#include "framework/server/svr_globals.h"
#include "resources/external_file_loader.h"
#include "resources/wad_context.h"
#include "resources/wad_finish.h"
#include "resources/wad_package.h"
#include "resources/wad_server.h"

#include <new>

namespace {

// Pending only while "R_Perm" is read; PermPackage_Load puts the pending id back to -1 afterwards.
constexpr int32_t kPermanentWadId = 0;

// Holds the result of the last "R_System" read, so a failed read leaves it null. These two
// pointers are not owners: BootPackages_Forget clears them and frees nothing.
constinit wadContext* g_bootWad = nullptr;
constinit wadContext* g_permWad = nullptr;

/// A synchronous read of one package; the context its type-19 chunks made, or null (logged).
wadContext* LoadSync(const char* name) {
    // A quit requested before the read stops it at once.
    ExternalFileLoader_SetQuitFlag(Engine_IsQuitting());
    if (!ExternalFileLoader_Load(name, kWadLoadSync) || ExternalFileLoader_LastLoadFailed()) {
        tb::DebugPrintf("%s.wad could not be read\n", name);
        return nullptr;
    }
    wadContext* wad = ExternalFileLoader_GetPublishedContext();
    if (wad == nullptr) tb::DebugPrintf("%s.wad holds no package context\n", name);
    return wad;
}

// `wad` must not be null. The walk follows nextInWad, the chain of this one context, unlike the
// `next` chain that BootPackages_FindAsset follows.
void ReportLoaded(const char* name, const wadContext* wad) {
    int32_t packages = 0;
    uint32_t assets = 0;
    for (const WadPackage* package = wad->FirstPackage(); package != nullptr; package = package->nextInWad) {
        ++packages;
        assets += package->assetCount;
    }
    // The shift drops the remainder, so a heap of 1,536 bytes is reported as 1 KiB.
    RunReport_Line("loaded %s.wad: package \"%s\", %d data package%s, %u asset%s, heap of %llu KiB", name,
                   Text_Printable(wad->ChunkName()).text, packages, packages == 1 ? "" : "s", assets,
                   assets == 1 ? "" : "s", static_cast<unsigned long long>(wad->heapSize >> 10));
}

bool Activate(wadContext* wad) {
    wadServer* server = wadServer_Get();
    if (server == nullptr || wad == nullptr) return false;
    // A context that is already active counts as success, so activating twice does no harm.
    if (wad->IsActive()) return true;
    svrImmediateScope immediate;
    return server->Activate(wad);
}

} // namespace

svrServerBase* BootPackages_CreateWadServer() {
    wadServer* server = new (std::nothrow) wadServer;
    // Its update makes each package current in turn.
    if (server != nullptr) server->flags |= kSvrFlagSwitchPackage;
    return server;
}

bool BootPackage_Load() {
    g_bootWad = LoadSync("R_System");
    if (g_bootWad == nullptr) return false;
    ReportLoaded("R_System", g_bootWad);
    return true;
}

bool BootPackage_Activate() {
    return Activate(g_bootWad);
}

wadContext* BootPackage_Context() {
    return g_bootWad;
}

bool PermPackage_Load() {
    ExternalFileLoader_SetPendingWadId(kPermanentWadId);
    wadContext* wad = LoadSync("R_Perm");
    // Reset before the result is tested, so that a failed read does not leave the permanent id
    // pending for the next package.
    ExternalFileLoader_SetPendingWadId(-1);
    if (wad == nullptr) return false;
    const HeapZone* heap = wad->scope.heap;
    // The host prints pointers with their own prefix; the range is written as the message shows it.
    tb::DebugPrintf("Connecting '%s' [0x%016llX - 0x%016llX]\n", Text_Printable(wad->ChunkName()).text,
                    static_cast<unsigned long long>(heap != nullptr ? heap->ownerLow : 0),
                    static_cast<unsigned long long>(heap != nullptr ? heap->ownerHigh : 0));
    if (!Activate(wad)) {
        tb::DebugPrintf("R_Perm.wad: its package context could not be activated\n");
        return false;
    }
    // Comes after activation, and g_permWad is set after both, so PermPackage_Context stays null
    // until every step has succeeded.
    wadContext::FinishLoad(wad);
    g_permWad = wad;
    ReportLoaded("R_Perm", wad);
    return true;
}

wadContext* PermPackage_Context() {
    return g_permWad;
}

// The lookup by name gives an address without a size, so the room is measured from the asset to
// the end of its package's data. With a dataSize of 4,096 and the asset at offset 4,000, 96 bytes
// remain: a request for 64 succeeds, one for 128 is logged and gives null.
const void* BootPackages_FindAsset(wadContext* wad, const char* name, int32_t type, uint32_t bytes) {
    if (wad == nullptr) return nullptr;
    const void* asset = Wad_FindAssetByName(name, wad, type);
    if (asset == nullptr) return nullptr;
    for (const WadPackage* package = WadPackage_First(); package != nullptr; package = package->next) {
        if (!package->HoldsAddress(asset)) continue;
        const uint64_t offset = static_cast<uint64_t>(static_cast<const uint8_t*>(asset) - package->data);
        if (package->dataSize - offset >= bytes) return asset;
        tb::DebugPrintf("%s: the asset has %llu bytes, fewer than the %u it needs\n", name,
                        static_cast<unsigned long long>(package->dataSize - offset), bytes);
        return nullptr;
    }
    // An asset outside the data of every listed package gives null, because its room cannot be
    // measured.
    return nullptr;
}

void BootPackages_Forget() {
    g_bootWad = nullptr;
    g_permWad = nullptr;
}
