/*
 * Creates the material server and installs two hooks on it, through which the run report gets a
 * line for a package's shared material context and for a shared instance built or released.
 */
#include "app/boot/material_startup.h"

#include "app/boot/run_report.h"
#include "core/system/debug_output.h"
#include "render/ren/materials/ren_material_server.h"
#include "resources/wad_context.h"

namespace {

// Without a package there is nothing to name in the line, so the call reports nothing.
void ReportSharedSet(const renMaterialServerContext* set, const wadContext* package) {
    if (package == nullptr) return;
    RunReport_Line("material context \"%s\" for package \"%s\" (slot %u)", set->name, package->name,
                   set->slotIndex);
}

void ReportInstance(const renMaterial* material, const wadContext* package, bool made) {
    const renMaterialClientParm* definition = material->Definition();
    // A missing package still gives a line here, with an empty owner name.
    const char* owner = package != nullptr ? package->name : "";
    if (made)
        RunReport_Line(
            "material \"%s\" of \"%s\": shared instance of %d bytes (%d parameters, %u constant bytes, "
            "%u texture bindings)",
            definition->name, owner, material->usedBytes, material->ParameterCount(),
            definition->constantSize, definition->bindingCount);
    else
        RunReport_Line("material \"%s\" of \"%s\": shared instance released", definition->name, owner);
}

} // namespace

svrServerBase* MaterialServer_Create() {
    auto* server = new renMaterialServer;
    // This only logs: the hooks are set and the server is returned all the same.
    if (!server->Ready())
        tb::DebugPrintf("MaterialServer_Create: the material server has no refresh lists\n");
    renMaterialServer_SetSharedSetHook(&ReportSharedSet);
    renMaterialServer_SetInstanceHook(&ReportInstance);
    return server;
}
