// The explosive volley's game: the player, its aim joint, arrows made from the level's spawn
// pools with the explosive's package current, the time group 2 step, and the landing's concussion
// from that package. The impact's camera behaviour and force feedback have no starter here yet.
#include "app/seams.h"
#include "app/services/creatures/weapon_services.h"

#include "anim/anm_skeleton.h"
#include "core/math/mat44.h"
#include "core/memory/heap_stack.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/player/player_seams.h"
#include "gameobjects/server/go_spawn_pool.h"
#include "gameobjects/typed_handle.h"
#include "gameplay/pickups/concussion.h"
#include "gameplay/pickups/pickup_db.h"
#include "platform/time/frame_clock.h"
#include "resources/wad_context.h"
#include "resources/wad_lookup.h"
#include "resources/wad_server.h"
#include "script/weapon_nodes/explosive_volley.h"

#include <cstdio>

namespace {

using S = eSeam;

// The explosive's package: "WAD_<pickup name>" when loaded, else the current one.
wadContext* PackageOf(const pickup::tExplosive* explosive) {
    // Null means the explosive has no package of its own to use: no server, no name, or nothing
    // found under the prefixed name. Callers supply the fallback: PackageScope pushes nothing, and
    // Blast takes wadCurrentContext().
    wadServer* wads = wadServer_Get();
    const char* name = explosive != nullptr ? PickupDb_GetName(explosive->pickup) : nullptr;
    if (wads == nullptr || name == nullptr || name[0] == '\0') return nullptr;
    // Room for the four-character prefix, 91 characters of name and the terminator; snprintf cuts
    // a longer name, and the lookup then runs on the cut one.
    char prefixed[96];
    std::snprintf(prefixed, sizeof prefixed, "WAD_%s", name);
    return wads->FindContextByName(prefixed);
}

// That package and its heap current for the scope, each pushed only when it is not already.
class PackageScope {
public:
    explicit PackageScope(wadContext* package) {
        wadServer* wads = wadServer_Get();
        if (package == nullptr || wads == nullptr) return;
        // Context and heap are tested separately, since the package can already be current while
        // another heap is on top. server_ is set only together with a push, so it doubles as the
        // flag for the pop.
        if (package != wadCurrentContext()) {
            wads->PushContext(package);
            server_ = wads;
        }
        if (package->scope.heap != nullptr && package->scope.heap != Mem_GetCurrentHeap()) {
            Mem_PushHeap(package->scope.heap);
            pushedHeap_ = true;
        }
    }
    // Undoes the constructor in reverse, heap before context, and only what this scope pushed
    // itself.
    ~PackageScope() {
        if (pushedHeap_) Mem_PopHeapScope();
        if (server_ != nullptr) server_->PopContext();
    }
    // A copy would pop the same context and heap a second time.
    PackageScope(const PackageScope&) = delete;
    PackageScope& operator=(const PackageScope&) = delete;

private:
    wadServer* server_ = nullptr;
    bool pushedHeap_ = false;
};

// The creature's position is the fallback; a valid aim joint replaces it with row 3 of the joint's
// world matrix, its translation. W is forced to 1 either way, so the result is a point.
Vec4 AimPoint(goSoldier* creature) {
    Vec4 at;
    creature->GetWorldPosition(&at);
    anmSkeleton* skeleton = creature->gameObject != nullptr ? creature->gameObject->skeleton : nullptr;
    const int32_t joint = creature->defaultAimJoint;
    if (skeleton != nullptr && joint >= 0 && joint < skeleton->jointCount) {
        Mat44 m;
        skeleton->GetJointWorldMatrix(&m, joint);
        at = m.r[3];
    }
    return Vec4_WithW(at, 1.0f);
}

// The scope lasts to the end of the function, so the record lookup, the spawn and the pool
// registration all run with the explosive's package current. Null tells the caller that no arrow
// exists.
goGameObject* SpawnArrow(const pickup::tExplosive* explosive, const char* templateName, Vec4 at) {
    PackageScope scope(PackageOf(explosive));
    const auto* record = static_cast<const svrClientParm*>(wadLookupByHash(StringHash64NoCase(templateName)));
    goGameObject* arrow = record != nullptr ? goSpawnPool_Spawn(record) : nullptr;
    if (arrow == nullptr) {
        tb::DebugPrintf("explosive volley: no arrow '%s' from the level's spawn pools\n", templateName);
        return nullptr;
    }
    // An arrow without a slot is released here, so a half-registered object never reaches the
    // caller.
    if (!GameObjectPool_RegisterInPackagePool(arrow, nullptr)) {
        tb::DebugPrintf("explosive volley: the arrow '%s' has no pool slot\n", arrow->GetName());
        goGameObject_Release(arrow);
        return nullptr;
    }
    // The same group whose step the host's groupStep returns; the two numbers must change
    // together.
    arrow->timeGroup = 2;
    // Only the position is set; the arrow starts with identity rotation.
    Mat44 world = Mat44_Identity();
    world.r[3] = Vec4_WithW(at, 1.0f);
    arrow->transform.SetWorldMatrix(world);
    return arrow;
}

void Blast(goSoldier* player, const pickup::tExplosive* explosive, const dc::tConcussionBase* concussion,
           Vec4 at) {
    ConcussionSpawnParams spawn = ConcussionSpawnParams_Default();
    spawn.position = Vec4_WithW(at, 1.0f);
    // The position is stored twice, as a point and as the transform's translation row, and both
    // must agree.
    spawn.transform.r[3] = spawn.position;
    if (player->gameObject != nullptr) TypedHandle_FirstOfObject(&spawn.source, player->gameObject);
    spawn.package = PackageOf(explosive);
    if (spawn.package == nullptr) spawn.package = wadCurrentContext();
    spawn.concussion = concussion;
    ConcussionScript_Spawn(spawn);
}

void ImpactEffect(const pickup::tExplosive*, int32_t, const void*) {
    Seam(S::kExplosiveVolley_ImpactEffects);
}

} // namespace

void ExplosiveVolleyServices_Install() {
    VolleyHost host;
    host.player = &PlayerSeam_ControlledCreature;
    host.aimPoint = &AimPoint;
    host.spawnArrow = &SpawnArrow;
    host.groupStep = [] { return FrameClock_TimeGroupStep(2); };
    host.frameStep = [] { return FrameStep; };
    host.blast = &Blast;
    host.impactEffect = &ImpactEffect;
    ExplosiveVolley_SetHost(host);
}
