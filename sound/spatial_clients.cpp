/*
 * Ties graph and portal records to the object that owns them. Each portal update places the portal
 * in the world, then lets its curve follow the listener; a walk over an object's sound clients
 * finds its portal.
 */
#include "sound/spatial_clients.h"

#include "gameobjects/go_client_helpers.h"
#include "gameobjects/go_game_object.h"
#include "sound/contexts.h"
#include "sound/emitter_math.h"

namespace sound::wwise {

WwiseGraphClient::WwiseGraphClient(const ClientParmBase* parm, goGameObject* owner, void* package)
    : Client(parm, owner), WwiseGraph(static_cast<const dc::tSoundGraph*>(parm->defaultData), package) {
    WwiseGraph::owner = owner;
}

WwisePortalClient::WwisePortalClient(const ClientParmBase* parm, goGameObject* owner, void* ownerPackage)
    : Client(parm, owner), WwisePortal(static_cast<const dc::tSoundPortal*>(parm->defaultData)),
      package(ownerPackage) {}

void WwisePortalClient::FrameUpdate(const GraphResolver& resolver) {
    Mat44 world;
    transform.GetWorldMatrix(&world);
    if (!setUp) {
        // Set before resolving, so the references are looked up once even if that resolve finds
        // nothing.
        setUp = true;
        ResolvePortal({package, owner}, resolver, world);
    } else {
        SetTransform(world);
    }
    FollowCurve(MatrixRow(Listener().world, 3));
}

WwisePortal* FirstPortalOf(const goGameObject* object) {
    if (object == nullptr) return nullptr;
    // Other sound clients share this list, so the kind is tested before the cast.
    for (goClient* c = object->FirstClient(kGoClientTypeSound); c != nullptr; c = c->objectLink)
        if (c->Kind() == kSoundClientPortal) return static_cast<WwisePortalClient*>(c);
    return nullptr;
}

} // namespace sound::wwise
