// The package layer reaches the manager through its hooks: a package context with an embedded
// index gets a binding table and is attached to the pack tables; it is detached when it goes.
#include "render/streaming/streamed_lod_manager.h"

#include "resources/seams.h"
#include "resources/wad_context.h"

namespace {

void* AttachWad(wadContext* wad, const uint8_t* index, uint32_t indexSize, uint32_t bindings) {
    renStreamedLodManager* manager = renStreamedLodManager_Get();
    if (manager == nullptr) return nullptr;
    const uint32_t flags = (wad->wadFlags & kWadFlagCharacter) != 0 ? kLodPackageFlagged : 0;
    LodBindingTable* table = LodBindingTable_Init(wad, wad->name, flags, index, indexSize, bindings);
    if (table != nullptr) manager->AttachPackage(table);
    return table;
}

void DetachWad(wadContext*, void* bindings) {
    auto* table = static_cast<LodBindingTable*>(bindings);
    // A manager gone at shutdown has no tables to leave.
    if (renStreamedLodManager* manager = renStreamedLodManager_Existing()) manager->DetachPackage(table);
    LodBindingTable_Destroy(table);
}

} // namespace

void renStreamedLodManager_InstallPackageHooks() {
    static_assert(kWadFlagCharacter == kLodPackageFlagged);
    const WadLodHooks hooks{&AttachWad, &DetachWad};
    Wad_SetLodHooks(&hooks);
}
