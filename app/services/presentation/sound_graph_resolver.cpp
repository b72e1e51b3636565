/*
 * Turns the textual GUID paths in sound zone and portal references into game objects, then into
 * the region or portal the sound library works with. Both lookups go through SoundReferenceObject,
 * and SoundGraphResolver hands them out as a pair of function pointers. Nothing is kept here
 * between calls, so each one searches the package again.
 */
#include "app/services/presentation/sound_graph_resolver.h"

#include "core/text/guid.h"
#include "core/text/string_hash.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/server/go_server.h"
#include "resources/wad_context.h"
#include "sound/handle_slots.h"
#include "sound/spatial_clients.h"

namespace {

using sound::wwise::ResolveScope;
using sound::wwise::WwisePortal;
using sound::wwise::WwiseRegionClient;

// Returns false only when the object isn't found. A missing name, record or region client still
// returns true with *region null, so the region has to be checked separately.
bool ResolveZone(const ResolveScope& scope, const dc::tSoundZoneReference& ref, uint64_t* object,
                 int32_t* subIndex, WwiseRegionClient** region) {
    auto* package = static_cast<wadContext*>(scope.package);
    goGameObject* found =
        SoundReferenceObject(package, static_cast<const goGameObject*>(scope.owner), ref.GameObjectGUID);
    if (found == nullptr) return false;
    // The volumes' overlaps name their owner object and shape; a zone is its object's first volume.
    *object = reinterpret_cast<uint64_t>(found);
    *subIndex = 0;
    const char* name =
        ref.ObjectName != nullptr && ref.ObjectName[0] != '\0' ? ref.ObjectName : found->GetName();
    void* record = name != nullptr && name[0] != '\0'
                       ? wadContext::LookupInTree(package, StringHash64NoCase(name), nullptr,
                                                  kWadLookupDependencies | kWadLookupPermanent)
                       : nullptr;
    *region = record != nullptr ? sound::RegionClientOf(record) : nullptr;
    return true;
}

WwisePortal* ResolvePortalObject(const ResolveScope& scope, const dc::tSoundPortalReference& ref) {
    return sound::wwise::FirstPortalOf(SoundReferenceObject(static_cast<wadContext*>(scope.package),
                                                            static_cast<const goGameObject*>(scope.owner),
                                                            ref.PortalGUID));
}

} // namespace

// Tries the owner's path joined with the reference first, then the reference alone: with an owner
// path of 2 ids and a reference of 3, the 5-id path is searched before the 3-id one. Empty or
// unparsable text gives null.
goGameObject* SoundReferenceObject(wadContext* package, const goGameObject* owner, const char* guidPath) {
    if (package == nullptr || guidPath == nullptr || guidPath[0] == '\0') return nullptr;
    GuidList relative;
    if (!GuidList_Parse(&relative, guidPath) || relative.count == 0) return nullptr;
    if (owner != nullptr) {
        GuidList base;
        const_cast<goGameObject*>(owner)->GetIdPath(&base);
        // A joined path longer than the list can hold is not built; the search then falls to the
        // reference alone.
        if (base.count > 0 && base.count + relative.count <= kGuidListCapacity)
            if (goGameObject* found =
                    goGameObject_FindObjectByIdPath(package, GuidList_Concat(base, relative)))
                return found;
    }
    return goGameObject_FindObjectByIdPath(package, relative);
}

sound::wwise::GraphResolver SoundGraphResolver() {
    sound::wwise::GraphResolver resolver;
    resolver.zone = &ResolveZone;
    resolver.portal = &ResolvePortalObject;
    return resolver;
}
