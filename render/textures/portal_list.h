// The renderer's portal list: the registered portals (mirrors) that a camera may look into, and
// the choice of the one that serves a camera. Nodes come from a fixed pool; when it is empty a
// portal stays out of the list. Main thread; render jobs only read what the frame set-up chose.
//
//   renPortalList::Init();
//   tMirror_Register(node);                       // the "SCR_Mirror" node, while it runs
//   tPortal* m = renPortalList::SelectFor(cameraPosition, requestedKind);
//   m->GetReflectedView(out, camera);
#pragma once

#include <cstdint>

struct tPortal;
struct renMirrorNode;

/// The largest finite float: the distance of a portal that cannot serve the camera.
constexpr float kPortalNoDistance = 3.4028235e38f;
constexpr int32_t kPortalPoolSize = 64;

/// What a portal's owner gives the plane update: false when the owner is hidden, else its world
/// matrix (rows x, y, z, translation; the joint's matrix when it follows `joint` and has it).
using tPortalOwnerQuery = bool (*)(const void* owner, uint64_t joint, float world[16]);
/// Null: no owner query is wired; portals take their local plane as their world plane.
void tPortal_SetOwnerQuery(tPortalOwnerQuery query);

/// Refreshes the portal's world plane and view direction for a camera at `camera` (3 floats);
/// returns the camera's distance in front of the plane, or kPortalNoDistance when the owner is
/// hidden or the camera is on or behind the plane (the stored planes are then left as they were).
float tPortal_UpdateWorldPlane(tPortal* portal, const float camera[3]);

namespace renPortalList {
/// Empty list, option bytes 1, 1, 1 and value 0; every node back in the pool.
void Init();
/// Inserts the portal at the head; false when the pool is empty.
bool Add(tPortal* portal);
/// Unlinks the first node that holds the portal; nothing when none does.
void Remove(tPortal* portal);
void Clear();
int32_t Count();
/// The portal at `index` in list order (head first), or null.
tPortal* At(int32_t index);
/// Option byte 0..2 (the third enables mirrors).
uint8_t& Option(int32_t index);
/// The kind a view kind asks for: view kind 4 asks for kind 1.
int32_t RequestedKind(int32_t viewKind);
/// The portal of `kind` nearest in front of the camera; on equal distance the larger depth-target
/// area, then list order. Null when every portal of the kind reports kPortalNoDistance.
tPortal* SelectFor(const float camera[3], int32_t kind);
} // namespace renPortalList

/// Adds the node's mirror to the list once (idempotent through the node's registered flag); a
/// node without a mirror or a full pool leaves it unregistered.
void tMirror_Register(renMirrorNode* node);
/// Takes it out again when registered.
void tMirror_Unregister(renMirrorNode* node);
