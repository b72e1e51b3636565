/*
 * Creates the material server and hooks it so that each context it reports for a package becomes a
 * run report line.
 */
#include "app/material_startup.h"

#include "app/run_report.h"
#include "core/system/debug_output.h"
#include "render/ren/ren_material_server.h"
#include "resources/wad_context.h"

namespace {

void ReportSharedSet(const renMaterialServerContext* set, const wadContext* package) {
    if (package == nullptr) return;
    RunReport_Line("material context \"%s\" for package \"%s\" (slot %u)", set->name, package->name,
                   set->slotIndex);
}

} // namespace

svrServerBase* MaterialServer_Create() {
    auto* server = new renMaterialServer;
    // A server that is not ready is only logged; it still gets the hook and is returned.
    if (!server->Ready())
        tb::DebugPrintf("MaterialServer_Create: the material server has no refresh lists\n");
    renMaterialServer_SetSharedSetHook(&ReportSharedSet);
    return server;
}
