// The package-made clients of a level's sound spaces: a graph (kind 6) and a portal (kind 4)
// are data-component clients of their records that carry the propagation's graph and portal;
// a position (kind 5) is an extra position of its object. The sound contexts make them from
// package records; the first update resolves their references once through the resolver the
// app installs (`SetGraphResolver`).
//
//   auto* portal = new WwisePortalClient(parm, owner, package);
//   portal->FrameUpdate(GraphResolverNow());   // set-up once, then its transform each frame
//
// Game thread.
#pragma once

#include "resources/dc/dc_client.h"
#include "sound/graph.h"
#include "sound/regions.h"

class goGameObject;

namespace sound::wwise {

class WwiseGraphClient final : public dc::Client<dc::tSoundGraph>, public WwiseGraph {
public:
    WwiseGraphClient(const ClientParmBase* parm, goGameObject* owner, void* package);
    /// The graph's references, resolved at its first update.
    void FrameUpdate(const GraphResolver& resolver) { ResolveGraph(resolver); }
};

class WwisePortalClient final : public dc::Client<dc::tSoundPortal>, public WwisePortal {
public:
    WwisePortalClient(const ClientParmBase* parm, goGameObject* owner, void* package);
    /// The sides once, then the portal follows its object (or its curve) each frame.
    void FrameUpdate(const GraphResolver& resolver);

    void* package;
    bool setUp = false;
};

class WwisePositionClient final : public dc::Client<dc::tSoundPosition>, public WwisePosition {
public:
    WwisePositionClient(const ClientParmBase* parm, goGameObject* owner) : Client(parm, owner) {}
};

/// The first portal client of a game object, or null.
WwisePortal* FirstPortalOf(const goGameObject* object);

} // namespace sound::wwise
