/*
 * Gives the weapon, arrow, beam, target paint and trail code its access to the game world. Objects
 * cross this border as ids that are resolved again on each call, so one that has gone leads to an
 * empty answer and not to a stale pointer; CreatureOf climbs from a struck or held object to its
 * creature. WeaponServices_Install hands the callbacks over in tables and has to run before those
 * systems do their work. The trail update and the joint drivers are then called frame by frame,
 * while two fixed tables keep the handles of effects that arrows and muzzles have started.
 */
#include "app/services/creatures/weapon_services.h"

#include "app/services/creatures/trail_draw_services.h"

#include "anim/anm_skeleton.h"
#include "app/boot/boot_packages.h"
#include "app/boot/server_creation.h"
#include "app/seams.h"
#include "app/services/creatures/arrow_objects.h"
#include "app/services/presentation/camera_services.h"
#include "app/streaming/companion.h"
#include "app/streaming/wad_stream.h"
#include "core/math/mat44.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "engine/physics/collision_casts.h"
#include "engine/physics/collision_client.h"
#include "engine/physics/collision_point_queries.h"
#include "engine/physics/rigid_body_client.h"
#include "framework/schema/schema_types.h"
#include "framework/schema/storage.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/creatures/combat/throw_attraction.h"
#include "gameobjects/creatures/combat/weapon_contacts.h"
#include "gameobjects/creatures/creature_hostility.h"
#include "gameobjects/creatures/go_attachment_set.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/health/creature_health.h"
#include "gameobjects/creatures/hits/hit_neighbours.h"
#include "gameobjects/creatures/hits/hit_process.h"
#include "gameobjects/creatures/hits/hit_reactions.h"
#include "gameobjects/creatures/hits/hit_types.h"
#include "gameobjects/go_client_helpers.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/kinds/go_breakable.h"
#include "gameobjects/player/player_seams.h"
#include "gameobjects/server/go_server.h"
#include "gameobjects/server/go_spawn_pool.h"
#include "gameplay/ai/ai_tokens.h"
#include "gameplay/ai/encounter/encounter_events.h"
#include "gameplay/combat_moves/beam_attack.h"
#include "gameplay/combat_moves/move_actions.h"
#include "gameplay/movement/branches/branch_request.h"
#include "gameplay/movement/movement_seams.h"
#include "gameplay/movement/sync_move.h"
#include "gameplay/pickups/pickup_db.h"
#include "gameplay/pickups/reticle.h"
#include "gameplay/weapons/arrows/arrow.h"
#include "gameplay/weapons/arrows/arrow_creatures.h"
#include "gameplay/weapons/arrows/target_paint.h"
#include "gameplay/weapons/creature_hit_point.h"
#include "gameplay/weapons/throw_mode.h"
#include "gameplay/weapons/throw_modes/throw_mode_records.h"
#include "gameplay/weapons/throwable_base.h"
#include "gameplay/weapons/throwable_seams.h"
#include "gameplay/weapons/trail_system.h"
#include "gameplay/weapons/weapon_attach.h"
#include "gameplay/weapons/weapon_hits.h"
#include "platform/time/frame_clock.h"
#include "render/fx/kinds/fx_kinds.h"
#include "resources/wad_context.h"
#include "resources/wad_data_view.h"
#include "resources/wad_lookup.h"
#include "resources/wad_server.h"
#include "script/effects/effect_monitor.h"
#include "script/effects/effect_play.h"
#include "script/effects/hit_payload.h"
#include "script/encounter/encounter_queue.h"
#include "script/entity/entity_system.h"
#include "script/script_registry.h"
#include "script/weapon_nodes/throwable_nodes.h"
#include "sound/emitter.h"

namespace {

using S = eSeam;

// The global record whose trail styles were loaded last. A different record makes the next trail
// update load them again, and so does null after the trail draws were released.
const dc::tGlobal* g_trailStylesOf = nullptr;

wadContext* PermanentPackage() {
    wadServer* server = wadServer_Get();
    return server != nullptr ? server->FindContextByName("WAD_R_Perm") : nullptr;
}

void SubmitTrail(const trails::TrailDraw& draw) {
    TrailDrawServices_List(draw);
}

bool TrailTeleported(uint64_t) {
    Seam(S::kWeaponSeam_TrailTeleport);
    return false;
}

bool Halted() {
    // Either state is enough: the pause of the server or an active photo mode.
    return svrPaused != 0 || fxPhotoMode_IsActive();
}

/// The first level slot's package: its script is the game's.
wadContext* GameScriptPackage() {
    WadLevelSlot* slot = WadStream_FirstSlot();
    return slot != nullptr ? slot->context : nullptr;
}

/// The script-registered throwable targets: the nearest ahead within the range that serves this
/// weapon's attach name, the weight scaling the targets' radii, a return's search by their return
/// radius. The search point is also the reference of the targets' distance limits.
bool FindThrowTarget(Vec4 from, Vec4 direction, float range, float weight, bool returning,
                     uint64_t attachName, Vec4* out) {
    return ThrowableTargets_FindBest(from, direction, from, attachName, range, weight, returning, out);
}

/// The creature an id resolves to, on the object or up its parents.
goSoldier* CreatureOf(uint64_t id) {
    goGameObject* object = id != 0 ? GameObjectId_Resolve(id) : nullptr;
    // The object itself is tried first, then up to fifteen parents. A bow hung on a hand object
    // that hangs on the creature is resolved at depth 2. The limit also ends the walk should the
    // parent links ever form a ring. An object without a controller is simply passed, since a
    // dynamic_cast of null gives null.
    for (int depth = 0; object != nullptr && depth < 16; ++depth, object = object->Parent()) {
        if (auto* soldier = dynamic_cast<goSoldier*>(object->controller)) return soldier;
    }
    return nullptr;
}

int32_t PaintedCreatureState(uint64_t id) {
    // Three answers: 0 for no creature, 1 for a living one, 2 for one that is dead or dying.
    goSoldier* creature = CreatureOf(id);
    if (creature == nullptr) return 0;
    return creature->IsDeadOrDying() ? 2 : 1;
}

bool HostileToPlayer(uint64_t id) {
    return Creature_IsHostileTo(PlayerSeam_ControlledCreature(), CreatureOf(id));
}

int32_t PaintedCount() {
    return arrows::TargetPaint_State().paintedCount;
}

bool PaintCameraPosition(Vec4* out) {
    float at[4];
    // On failure the output is left untouched. On success w is 1, because the value is a point and
    // must take part in translations.
    if (!CameraServices_CameraPosition(at)) return false;
    *out = Vec4_Set(at[0], at[1], at[2], 1.0f);
    return true;
}

// A marker from the current level's spawn pool of "goHitTarget"; 0 while the pool has none free.
uint64_t PaintSpawnMarker() {
    static const uint64_t kMarker = StringHash64NoCase("goHitTarget");
    const auto* record = static_cast<const svrClientParm*>(wadLookupByHash(kMarker));
    if (record == nullptr) {
        // The paint may ask for markers again and again; the missing template is reported once per
        // run.
        static bool logged = false;
        if (!logged) {
            logged = true;
            tb::DebugPrintf("target paint: no \"goHitTarget\" template in the current packages\n");
        }
        return 0;
    }
    goGameObject* marker = goSpawnPool_Spawn(record);
    if (marker == nullptr) return 0;
    // A marker that cannot be entered in its package's pool is given back at once. Returning 0
    // without the release would leave an object in the world whose id nobody holds.
    if (!GameObjectPool_RegisterInPackagePool(marker, nullptr)) {
        goGameObject_Release(marker);
        return 0;
    }
    return GameObjectId_Of(marker);
}

void PaintPlaceMarker(uint64_t id, const Mat44& world) {
    // A marker that has gone in the meantime is passed over silently; the same holds for its
    // release below.
    if (goGameObject* marker = GameObjectId_Resolve(id)) marker->transform.SetWorldMatrix(world);
}

void PaintReleaseMarker(uint64_t id) {
    if (goGameObject* marker = GameObjectId_Resolve(id)) goGameObject_Release(marker);
}

bool PaintJointWorld(uint64_t id, int16_t joint, Mat44* out) {
    goGameObject* object = GameObjectId_Resolve(id);
    anmSkeleton* skeleton = object != nullptr ? object->skeleton : nullptr;
    // Skeleton and joint range are checked before the matrix is read, and the output stays
    // unwritten when the answer is false.
    if (skeleton == nullptr || joint < 0 || joint >= skeleton->jointCount) return false;
    skeleton->GetJointWorldMatrix(out, joint);
    return true;
}

// The reticle's hit as a paint record: the creature's object, the hit point in the struck joint's
// frame (the object's without one), the world point and the joint.
bool PaintReticleTarget(attachment::PaintedTarget* out) {
    const ReticleResult& aim = Reticle_Get().Result();
    // A hit without an object, such as one on plain world geometry, cannot be painted: the record
    // needs an id to follow.
    if (aim.hit == 0 || aim.object == 0) return false;
    goGameObject* object = GameObjectId_Resolve(aim.object);
    if (object == nullptr) return false;
    goSoldier* creature = CreatureOf(aim.object);
    out->target = creature != nullptr && creature->gameObject != nullptr
                      ? GameObjectId_Of(creature->gameObject)
                      : aim.object;
    Mat44 frame;
    anmSkeleton* skeleton = object->skeleton;
    // A joint outside the skeleton falls back to the object's own frame, so the local point below
    // has a frame in either case.
    if (skeleton != nullptr && aim.joint >= 0 && aim.joint < skeleton->jointCount)
        skeleton->GetJointWorldMatrix(&frame, aim.joint);
    else
        object->transform.GetWorldMatrix(&frame);
    Mat44 inverse;
    // The world point goes through the inverse of the frame, which makes it follow the target as
    // it moves. With an unrotated frame at (10, 0, 0), the point (12, 1, 0) is stored as (2, 1,
    // 0); when the frame moves to (20, 0, 0), the same local point lies at (22, 1, 0).
    Mat44_InverseAffine(&inverse, frame);
    // The rotation part stays the identity; the pose carries an offset alone.
    out->localPose = Mat44_Identity();
    out->localPose.r[3] = Vec4_WithW(Mat44_Transform(Vec4_WithW(aim.point, 1.0f), inverse), 1.0f);
    out->paintedPoint = Vec4_WithW(aim.point, 1.0f);
    out->aimPoint = out->paintedPoint;
    out->joint = aim.joint;
    return true;
}

// The arrows' world: their objects come from the current package's spawn pools, their sweep is
// the weapon ray, their hooks the weapons' script calls.

Mat44 ToMatrix(const arrows::ArrowFrame& f) {
    // The axes become the first three rows with w 0 and the position the fourth with w 1. A
    // transformed direction thus ignores the translation and a transformed point takes it.
    Mat44 m;
    m.r[0] = Vec4_Set(f.x.x, f.x.y, f.x.z, 0);
    m.r[1] = Vec4_Set(f.y.x, f.y.y, f.y.z, 0);
    m.r[2] = Vec4_Set(f.z.x, f.z.y, f.z.z, 0);
    m.r[3] = Vec4_Set(f.p.x, f.p.y, f.p.z, 1);
    return m;
}

// Drops w, so the same helper reads axis rows and position rows.
arrows::F3 ToF3(const Vec4& v) {
    return {Vec4_GetX(v), Vec4_GetY(v), Vec4_GetZ(v)};
}

// Made as forced effects in the current packages: the arrow keeps the ids, the effects' monitors
// fade and free the objects once the arrow lets them go.
uint64_t ArrowSpawn(uint64_t nameHash, const arrows::ArrowFrame& frame) {
    return ArrowObjects_SpawnNamed(nameHash, ToMatrix(frame));
}

// The shot's token of the emitter's name goes from the shooter to the arrow's visual object for the
// arrow's life; the arrow's end drops whatever its object holds.
void ArrowTakeToken(uint64_t shooter, uint64_t tokenName, uint64_t arrowObject) {
    (void)TokenTable::HandOver(shooter, tokenName, arrowObject);
}
void ArrowReleaseTokens(uint64_t arrowObject) {
    (void)TokenTable::DropAllHeldBy(arrowObject);
}

void ArrowPlace(uint64_t id, const arrows::ArrowFrame* frame, float opacity) {
    goGameObject* object = GameObjectId_Resolve(id);
    if (object == nullptr) return;
    // A null frame means that the arrow changes its opacity alone and stays where it is.
    if (frame != nullptr) object->transform.SetWorldMatrix(ToMatrix(*frame));
    dc::Half fade;
    fade.Set(opacity);
    // The factor is stored as the raw bits of a half float, not as a converted integer.
    object->factors[0] = fade.bits;
}

bool ArrowObjectFrame(uint64_t id, arrows::ArrowFrame* out) {
    goGameObject* object = GameObjectId_Resolve(id);
    if (object == nullptr) return false;
    Mat44 m;
    object->transform.GetWorldMatrix(&m);
    *out = {ToF3(m.r[0]), ToF3(m.r[1]), ToF3(m.r[2]), ToF3(m.r[3])};
    return true;
}

bool ArrowJointFrame(uint64_t id, uint64_t jointHash, int32_t jointIndex, arrows::ArrowFrame* out) {
    goGameObject* object = GameObjectId_Resolve(id);
    anmSkeleton* skeleton = object != nullptr ? object->skeleton : nullptr;
    if (skeleton == nullptr) return false;
    // A name hash wins over the index, which counts when the hash is 0. Whichever gives the joint,
    // the range test below decides whether it is usable.
    const int32_t joint = jointHash != 0 ? skeleton->FindJointByHash(jointHash) : jointIndex;
    if (joint < 0 || joint >= skeleton->jointCount) return false;
    Mat44 m;
    skeleton->GetJointWorldMatrix(&m, joint);
    *out = {ToF3(m.r[0]), ToF3(m.r[1]), ToF3(m.r[2]), ToF3(m.r[3])};
    return true;
}

bool ArrowPlayerControlled(uint64_t id) {
    goSoldier* creature = CreatureOf(id);
    // The null test matters: without it, an object with no creature would count as player
    // controlled while the player has no creature either, since both sides would be null.
    return creature != nullptr && creature == PlayerSeam_ControlledCreature();
}

void ArrowSetTimeGroup(uint64_t id, int32_t group) {
    goGameObject* object = GameObjectId_Resolve(id);
    if (object == nullptr) return;
    object->timeGroup = static_cast<uint32_t>(group);
    object->flags &= ~kGoFlagScaledTime;
}

float ArrowDeltaTime(uint64_t id) {
    goGameObject* object = GameObjectId_Resolve(id);
    // An arrow whose object has gone gets a step of zero, so nothing timed by it moves on.
    return object != nullptr ? goGameObject_GetDeltaTime(object) : 0.0f;
}

// Every shape an arrow's cast touches goes to the arrow with its surface record; the cast itself
// keeps none, so nothing nearer hides what the arrow's own rules let it see.
struct ArrowSweepScratch {
    arrows::ArrowCandidate* out;
    int32_t capacity;
    // The number of entries filled from the front of out; the callback adds nothing once it equals
    // the capacity.
    int32_t count;
    bool ignoreCreatures;
};

int CollectArrowCandidate(const collision::QueryFilter* filter, collision::QueryHit* hit, int,
                          const collision::QueryFilter*) {
    // Called by the cast for each shape it touches. Every path returns 1, including the one that
    // records a candidate, so the cast goes on and the arrow gets the farther shapes too.
    auto* scratch = static_cast<ArrowSweepScratch*>(filter->userData);
    // The fraction test is a negated range on purpose of its NaN behaviour: a NaN fails both
    // comparisons and is rejected together with values outside 0 to 1.
    if (scratch == nullptr || hit == nullptr || hit->client == nullptr ||
        scratch->count >= scratch->capacity || !(hit->fraction >= 0.0f && hit->fraction <= 1.0f))
        return 1;
    goGameObject* owner = hit->client->owner;
    goSoldier* creature = CreatureOf(owner != nullptr ? GameObjectId_Of(owner) : 0);
    // Creatures are passed over before an entry is taken, so they use up none of the capacity when
    // the arrow ignores them.
    if (creature != nullptr && scratch->ignoreCreatures) return 1;
    arrows::ArrowCandidate& c = scratch->out[scratch->count++];
    c = arrows::ArrowCandidate{};
    c.point = {hit->position[0], hit->position[1], hit->position[2]};
    c.normal = {hit->normal[0], hit->normal[1], hit->normal[2]};
    c.fraction = hit->fraction;
    // The object is the owner of the struck shape, the creature the one found on it or above it.
    // For a shield hung on a soldier the two ids differ; for a plain wall the creature is 0.
    c.object = owner != nullptr ? GameObjectId_Of(owner) : 0;
    c.creature =
        creature != nullptr && creature->gameObject != nullptr ? GameObjectId_Of(creature->gameObject) : 0;
    // A node index means a joint when the owner has a skeleton; otherwise the joint is -1.
    c.joint = owner != nullptr && owner->skeleton != nullptr ? int32_t(hit->nodeIndex) : -1;
    c.surface = hit->attributes;
    c.collidable = hit->client;
    return 1;
}

int32_t ArrowSweep(arrows::F3 from, arrows::F3 to, float radius, uint64_t shooter, bool ignoreCreatures,
                   arrows::ArrowCandidate* out, int32_t capacity) {
    if (capacity < 1) return 0;
    goSoldier* owner = CreatureOf(shooter);
    ArrowSweepScratch scratch{out, capacity, 0, ignoreCreatures};
    collision::QueryFilter filter = collision::QueryFilter::Defaults();
    filter.EntityType = kWeaponRayIgnoreOwner;
    // The shooter's id may belong to something the creature holds, so the creature's own object is
    // the one excluded. A shooter that is no creature, such as a trap, is excluded itself.
    filter.ExcludeGameObject = owner != nullptr ? owner->gameObject : GameObjectId_Resolve(shooter);
    filter.hitCallback = &CollectArrowCandidate;
    // The filter keeps a pointer to the local scratch, which is enough because the cast runs and
    // calls back before this function returns.
    filter.userData = &scratch;
    const float a[4] = {from.x, from.y, from.z, 1.0f}, b[4] = {to.x, to.y, to.z, 1.0f};
    collision::QueryHit hit;
    hit.Clear();
    // A radius of zero or less is cast as a plain ray. In both cases the result is read from the
    // scratch, not from hit.
    if (radius > 0) {
        const float r[4] = {radius, radius, radius, radius};
        (void)collision::CastFilteredSimple(a, b, r, &filter, &hit);
    } else {
        (void)collision::RayCast(a, b, &filter, &hit);
    }
    // The candidates stand in the order in which the cast reported them. Nothing sorts them here,
    // so a caller that wants the nearest has to compare the fractions.
    return scratch.count;
}

// A stuck arrow's visual object hangs on the hit object's joint and follows it; it joins no client
// list of the object, so a creature destroyed or put back in its pool leaves it in the world for
// the arrow to fade and release.
void ArrowAttach(uint64_t arrowObject, uint64_t to, int32_t joint, const arrows::ArrowFrame* local) {
    goGameObject* object = GameObjectId_Resolve(arrowObject);
    if (object == nullptr) return;
    goGameObject* host = to != 0 ? GameObjectId_Resolve(to) : nullptr;
    // An id of 0 asks for no host, while an id that no longer resolves means the host has gone.
    // The second case changes nothing, so it is not mistaken for a request to let go.
    if (to != 0 && host == nullptr) return;
    const Mat44 matrix = local != nullptr ? ToMatrix(*local) : Mat44_Identity();
    // Without a local frame the call passes null, not the identity: an identity would be a
    // placement of its own, right at the joint.
    if (!goGameObject_HangOn(object, host, joint, local != nullptr ? &matrix : nullptr))
        tb::DebugPrintf("arrow: '%s' cannot hang on joint %d of '%s'\n", object->GetName(), joint,
                        host != nullptr ? host->GetName() : "");
}

uint64_t ArrowAttachedTo(uint64_t arrowObject) {
    goGameObject* object = GameObjectId_Resolve(arrowObject);
    goGameObject* parent = object != nullptr ? object->Parent() : nullptr;
    return parent != nullptr ? GameObjectId_Of(parent) : 0;
}

// Where the arrow strikes a creature's hit volumes: the volume's joint and the point the ray
// toward it finds.
bool ArrowCreatureHitPoint(uint64_t creatureId, arrows::F3 point, arrows::F3* outPoint, int32_t* outJoint) {
    goSoldier* creature = CreatureOf(creatureId);
    attachment::CreatureHitPoint hit{};
    // Both outputs are written together on success; on failure the caller's values stay as they
    // were.
    if (creature == nullptr ||
        !FindCreatureHitPoint(nullptr, creature, Vec4_Set(point.x, point.y, point.z, 1), &hit))
        return false;
    *outPoint = {Vec4_GetX(hit.point), Vec4_GetY(hit.point), Vec4_GetZ(hit.point)};
    *outJoint = hit.joint;
    return true;
}

// The joint whose bone lies nearest the point, up from the struck joint and down its subtree.
int32_t ArrowJointContaining(uint64_t id, arrows::F3 point, int32_t joint, int32_t levels) {
    goGameObject* object = GameObjectId_Resolve(id);
    anmSkeleton* skeleton = object != nullptr ? object->skeleton : nullptr;
    // The struck joint is where the search starts, so without a valid one there is nothing to
    // search and -1 comes back.
    if (skeleton == nullptr || joint < 0 || joint >= skeleton->jointCount) return -1;
    // The bone search also gives the nearest point and the direction; the joint is all that is
    // wanted here.
    Vec4 nearest, direction;
    return skeleton->FindClosestBone(Vec4_Set(point.x, point.y, point.z, 1), joint, levels, &nearest,
                                     &direction);
}

// The object the shooter hangs on (what it rides or is carried by).
uint64_t ArrowParentOf(uint64_t shooter) {
    goGameObject* object = GameObjectId_Resolve(shooter);
    goGameObject* parent = object != nullptr ? object->Parent() : nullptr;
    return parent != nullptr ? GameObjectId_Of(parent) : 0;
}

// The creatures keep no defence data and answer no guard test: their running moves' blocks and
// their front-blocking parts defend.
uint32_t ArrowDefend(uint64_t creatureId, uint64_t shooter, const dc::tArrow* record, int32_t,
                     uint32_t partMask, arrows::F3 velocity) {
    Seam(S::kArrow_HitsAndEmitters);
    goSoldier* creature = CreatureOf(creatureId);
    if (creature == nullptr || record == nullptr) return 0;
    return arrows::ArrowCreature_Defend(creature, CreatureOf(shooter), *record, partMask, velocity);
}

bool ArrowSheetForArrows(uint64_t creatureId) {
    return arrows::ArrowCreature_IsSheet(CreatureOf(creatureId));
}

// The arrow's outcome report is the encounters' arrow record.
void ArrowReportOutcome(int32_t kind, uint64_t creatureId, uint64_t shooter, float damage) {
    // Other kinds of report are dropped here; the arrow kind alone is posted to the encounters.
    if (kind == kEncounterArrow) (void)WeaponServices_PostArrowOutcome(creatureId, shooter, damage);
}

int32_t ArrowLocomotionState(uint64_t shooter) {
    goSoldier* creature = CreatureOf(shooter);
    // The move system is tested first because the state is asked of a running one. The answer -1
    // stands for no creature or no move system.
    return creature != nullptr && creature->moveSystem != nullptr ? ms::Locomotion_State(creature) : -1;
}

// The simulated body behind a shape the arrow struck on the object; fixed, keyframed and
// out-of-world bodies are not pushed.
physics::RigidBodyClient* ArrowPushedBody(uint64_t object, const void* collidable) {
    // The pointer is the collision client that the sweep stored in its candidate, passed through
    // the arrow code as untyped data. Anything else given here would be read as the wrong type.
    auto* client = static_cast<CollisionClient*>(const_cast<void*>(collidable));
    goGameObject* owner = GameObjectId_Resolve(object);
    // The id is resolved before the client is read, and the client must still belong to that
    // object.
    if (client == nullptr || owner == nullptr || client->owner != owner) return nullptr;
    const uint32_t motion = client->GetMotionKind();
    if (motion != kMotionKindActive && motion != kMotionKindActive2) return nullptr;
    physics::RigidBodyClient* body = client->FindRigidBody();
    // A body that exists but is not in the world gives null as well, so the callers have one test
    // to make.
    return body != nullptr && body->InWorld() ? body : nullptr;
}

bool ArrowRigidBody(uint64_t object, const void* collidable, float* mass, arrows::F3* position) {
    // Goes through the same filter as the push itself: if the mass is reported, the body is also
    // one that can be pushed.
    physics::RigidBodyClient* body = ArrowPushedBody(object, collidable);
    if (body == nullptr) return false;
    *mass = body->GetMass();
    *position = ToF3(body->GetWorldPosition());
    return true;
}

// Force and torque over the game's frame step: the force applied at the hit point carries the
// torque the arrow computed about the body.
void ArrowApplyForce(uint64_t object, const void* collidable, arrows::F3 force, arrows::F3, arrows::F3 at) {
    physics::RigidBodyClient* body = ArrowPushedBody(object, collidable);
    const float dt = FrameClock_TimeGroupStep(0);
    // A step of zero, as when time stands still, ends here before the body is woken. Written as a
    // negation, the test stops a NaN step too.
    if (body == nullptr || !(dt > 0.0f)) return;
    // Woken before the push, since a sleeping body would not be simulated. The force is scaled by
    // the step: 600 over 1/30 second is passed as 20.
    body->ClearSleep();
    body->ApplyForceAtPoint(Vec4_Set(force.x * dt, force.y * dt, force.z * dt, 0),
                            Vec4_Set(at.x, at.y, at.z, 1));
}

uint32_t ArrowPartMask(uint64_t creatureId, int32_t partId) {
    return arrows::ArrowCreature_PartMask(CreatureOf(creatureId), partId);
}

int32_t ArrowHitResponse(uint64_t creatureId, uint64_t shooterId, const dc::tArrow* record, uint32_t partMask,
                         arrows::F3 velocity, bool* enabled) {
    *enabled = true;
    // The flag is already set to true at this point, so without a record the caller reads an
    // enabled response from any side.
    if (record == nullptr) return arrows::kArrowResponseAnySide;
    return arrows::ArrowCreature_HitResponse(CreatureOf(creatureId), CreatureOf(shooterId), *record, partMask,
                                             velocity, enabled);
}

// A breakable keeps the arrow's hit (its point and the surface normal) for the damage it takes.
void ArrowControllerHit(uint64_t id, arrows::F3 point, arrows::F3 normal, const void* collidable) {
    goGameObject* object = GameObjectId_Resolve(id);
    goGameObjectController* controller = object != nullptr ? object->controller : nullptr;
    // The kind is compared first because the static_cast below checks nothing: a controller of
    // another kind would be treated as a breakable.
    if (controller == nullptr || controller->kind != kGoControllerBreakable) return;
    static_cast<goBreakable*>(controller)
        ->SetHit(Vec4_Set(point.x, point.y, point.z, 1), Vec4_Set(normal.x, normal.y, normal.z, 0),
                 collidable);
}

// An animal struck by an arrow is killed and despawns, unless it is invulnerable or not shown yet.
void ArrowMarkStruck(uint64_t id) {
    goGameObject* object = GameObjectId_Resolve(id);
    goGameObjectController* controller = object != nullptr ? object->controller : nullptr;
    // The kind test above guards this cast in the same way as for the breakables.
    if (controller != nullptr && controller->kind == kGoControllerWildlife)
        static_cast<goWildlife*>(controller)->Kill();
}

// An arrow's sounds play on the emitters of its visual object.
sound::wwise::WwiseEmitter* ArrowEmitter(uint64_t object, uint64_t emitter) {
    goGameObject* o = GameObjectId_Resolve(object);
    // The name may belong to a sound client that is no Wwise emitter. The dynamic_cast turns that
    // into null, which the sound callbacks take as nothing to play on.
    return o != nullptr ? dynamic_cast<sound::wwise::WwiseEmitter*>(goGameObject_FindSoundClient(o, emitter))
                        : nullptr;
}

bool ArrowPlayerPosition(arrows::F3* out) {
    goSoldier* player = PlayerSeam_ControlledCreature();
    if (player == nullptr || player->gameObject == nullptr) return false;
    Mat44 world;
    player->gameObject->transform.GetWorldMatrix(&world);
    *out = ToF3(world.r[3]);
    return true;
}

void ArrowPostSyncedSound(uint64_t object, uint64_t emitter, uint64_t event, float delay) {
    if (sound::wwise::WwiseEmitter* e = ArrowEmitter(object, emitter)) {
        // The post comes first: the time set next belongs to the event that it tracks.
        e->PostTrackedEvent(event);
        e->SetTrackedEventTime(delay);
    }
}

void ArrowPostSound(uint64_t object, uint64_t emitter, uint64_t event, int32_t loop) {
    // Any nonzero loop value is reduced to 1 before it is narrowed to a byte. A plain cast would
    // turn 256 into 0.
    if (sound::wwise::WwiseEmitter* e = ArrowEmitter(object, emitter))
        (void)e->PostEventByHash(event, uint8_t(loop != 0 ? 1 : 0), 0);
}

void ArrowSkipNextPost(uint64_t object, uint64_t emitter, uint64_t event) {
    if (sound::wwise::WwiseEmitter* e = ArrowEmitter(object, emitter)) e->SkipNextPost(event);
}

void ArrowStopSounds(uint64_t object) {
    if (goGameObject* o = GameObjectId_Resolve(object)) goGameObject_StopSounds(o);
}

// The effects stuck arrows play where they stuck: a play handle each, kept until the arrow goes.
struct ArrowEffect {
    // The owner's object id, which also marks the slot: 0 means free.
    uint64_t arrow;
    fxPlayHandle handle;
};
constexpr int32_t kArrowEffects = 64;
ArrowEffect g_arrowEffects[kArrowEffects] = {};
bool g_arrowEffectsFullLogged = false;

uint64_t ArrowPlayCollisionFx(const dc::tPlayFX* fx, uint64_t arrowObject, const arrows::ArrowFrame& at) {
    goGameObject* object = GameObjectId_Resolve(arrowObject);
    if (object == nullptr || fx == nullptr) return 0;
    for (int32_t i = 0; i < kArrowEffects; ++i) {
        ArrowEffect& slot = g_arrowEffects[i];
        // The first free slot is taken, so a slot given back by ArrowStopEffect is used again
        // before later ones.
        if (slot.arrow != 0) continue;
        slot.handle = fxPlayHandle{};
        fxPlayHandle::Play(&slot.handle, ToMatrix(at), reinterpret_cast<const PlayFX*>(fx),
                           goGameObject_GetPackageContext(object), nullptr);
        // The slot's arrow id is still 0 at this point, so an effect that did not start leaves the
        // slot free.
        if (slot.handle.monitor == 0) return 0; // nothing came of it
        slot.arrow = arrowObject;
        // The token is the index plus one, which keeps 0 for no effect: slot 0 gives token 1 and
        // slot 63 gives token 64.
        return uint64_t(i) + 1;
    }
    if (!g_arrowEffectsFullLogged) {
        g_arrowEffectsFullLogged = true;
        tb::DebugPrintf("arrow: %d stuck arrows play their effect already; more play none\n", kArrowEffects);
    }
    return 0;
}

void ArrowStopEffect(uint64_t token) {
    // The range mirrors the token's making: 1 to 64 are valid, and 0 is the answer of a play that
    // kept nothing.
    if (token == 0 || token > uint64_t(kArrowEffects)) return;
    ArrowEffect& slot = g_arrowEffects[token - 1];
    // Stopped before the slot is cleared; the other way round the handle would be lost and the
    // effect could not be ended from here.
    fxPlayHandle::Stop(&slot.handle);
    slot = ArrowEffect{};
}

// The creature of an object (on it or up its parents) as an object id.
uint64_t ArrowCreatureObjectOf(uint64_t id) {
    goSoldier* creature = CreatureOf(id);
    return creature != nullptr && creature->gameObject != nullptr ? GameObjectId_Of(creature->gameObject) : 0;
}

uint64_t ArrowSyncPartnerOf(uint64_t id) {
    goSoldier* creature = CreatureOf(id);
    // The partner in the synchronised move is asked of the creature, so an id of one of its parts
    // serves as well as its own.
    goSoldier* partner = creature != nullptr ? ms::SyncMove_PartnerOf(creature) : nullptr;
    return partner != nullptr && partner->gameObject != nullptr ? GameObjectId_Of(partner->gameObject) : 0;
}

wadContext* ArrowSpawnHeap(int32_t code, uint64_t creatureObject, wadContext* given) {
    goSoldier* creature = CreatureOf(creatureObject);
    return ResolveSpawnWad(code, static_cast<const goCreature*>(creature), given);
}

wadContext* ArrowObjectHeap(uint64_t id) {
    goGameObject* object = id != 0 ? GameObjectId_Resolve(id) : nullptr;
    return object != nullptr ? goGameObject_GetPackageContext(object) : nullptr;
}

// The muzzle effects of each shooting creature's last emission, kept until its next one.
constexpr int32_t kEmissionCreatures = 16;
// The limit per creature, counted over all emissions whose effects have not been released.
constexpr int32_t kEmissionEffectsEach = 8;
// One shooter's place in the table. The creature id 0 marks a place that was not used yet, and the
// first count handles are the ones to stop later.
struct EmissionEffects {
    uint64_t creature;
    fxPlayHandle handles[kEmissionEffectsEach];
    int32_t count;
};
EmissionEffects g_emissionEffects[kEmissionCreatures] = {};
bool g_emissionEffectsFullLogged = false;

void StopEmissionEffects(EmissionEffects* entry) {
    for (int32_t i = 0; i < entry->count; ++i) fxPlayHandle::Stop(&entry->handles[i]);
    // The handles themselves stay as they are; the count of zero is what makes their places free
    // for new effects.
    entry->count = 0;
}

void ArrowEmissionEffects(uint64_t creatureObject, const dc::tPlayFXList* list, bool releaseEarlier) {
    goGameObject* object = GameObjectId_Resolve(creatureObject);
    if (object == nullptr || list == nullptr) return;
    EmissionEffects* entry = nullptr;
    // The creature's own entry is looked for in the whole table first. Taking a free place
    // straight away could give one creature two entries, and the effects in the second would be
    // missed at the next release.
    for (EmissionEffects& e : g_emissionEffects)
        if (e.creature == creatureObject) entry = &e;
    // A creature that went leaves its place to the next one.
    for (int32_t i = 0; entry == nullptr && i < kEmissionCreatures; ++i) {
        EmissionEffects& e = g_emissionEffects[i];
        if (e.creature != 0 && GameObjectId_Resolve(e.creature) != nullptr) continue;
        // The effects of the creature that went are stopped before the place changes hands;
        // otherwise they would count as the new creature's.
        StopEmissionEffects(&e);
        e.creature = creatureObject;
        entry = &e;
    }
    if (entry == nullptr) {
        if (!g_emissionEffectsFullLogged)
            tb::DebugPrintf("arrow: %d creatures keep muzzle effects already; '%s' plays none\n",
                            kEmissionCreatures, object->GetName());
        // Set after the message, so a full table is reported once however many creatures go on
        // firing.
        g_emissionEffectsFullLogged = true;
        return;
    }
    // Without the release, the new effects are added behind the kept ones. With three kept and six
    // in the list, five more start and the sixth finds the entry full.
    if (releaseEarlier) StopEmissionEffects(entry);
    const auto* effects = reinterpret_cast<const PlayFXList*>(list);
    wadContext* package = goGameObject_GetPackageContext(object);
    for (uint32_t i = 0; effects->items != nullptr && i < effects->count; ++i) {
        const auto* record = static_cast<const PlayFX*>(effects->items[i]);
        if (record == nullptr) continue;
        if (entry->count == kEmissionEffectsEach) break; // the rest play unkept: none
        fxPlayHandle& handle = entry->handles[entry->count];
        handle = fxPlayHandle{};
        fxPlayHandle::PlayOnGameObject(&handle, object, record, package, nullptr);
        // An effect that did not start does not raise the count, so the next one in the list uses
        // the same handle again.
        if (handle.monitor != 0) ++entry->count;
    }
}

// The creature hits' material request; a parry that also blocked shows as the parry.
void ArrowImpact(const arrows::ArrowImpact& impact, const dc::tArrow* record) {
    if (!impact.applyEffects) return;
    const HitNeighbours& neighbours = HitNeighbours_Get();
    // Without an installed material queue there is nobody to take the request, so none is built.
    // From here on the record must not be null.
    if (neighbours.queueMaterialEffect == nullptr) return;
    uint16_t switches[kHitSurfaceTagCount];
    for (int32_t i = 0; i < kHitSurfaceTagCount; ++i)
        switches[i] = uint16_t(record->Collision.MFXSwitches.SwitchList[i]);
    HitMaterialRequest request{};
    request.position = Vec4_Set(impact.point.x, impact.point.y, impact.point.z, 1);
    request.direction = Vec4_Set(impact.direction.x, impact.direction.y, impact.direction.z, 0);
    request.weaponObjectId = impact.arrowObject;
    request.surfaceObjectId = impact.hitObject;
    request.surfaceId = uint32_t(arrows::ArrowSurface_PartId(impact.surface));
    request.hitTypeMask = record->Collision.HitFlags;
    request.joint = impact.joint;
    request.flags = kHitMaterialRequestFlags;
    // The tags get either a block or a parry: with both flags set, the block argument becomes
    // false and the parry argument stays true.
    HitMaterial_FillTags(switches, impact.blocked && !impact.parried, impact.parried, request.tags);
    neighbours.queueMaterialEffect(request);
}

void ArrowHitByArrow(uint64_t hit, uint64_t shooter, uint64_t arrowObject, const dc::tArrow* record) {
    goSoldier* creature = CreatureOf(shooter);
    SendOnHitByArrow(GameObjectId_Resolve(hit), creature != nullptr ? creature->gameObject : nullptr,
                     GameObjectId_Resolve(arrowObject), record);
}

void ArrowHitWorld(uint64_t shooter, uint64_t object, arrows::F3 p, const dc::tArrow* record) {
    // An object id of 0 is passed on as null, which stands for a hit on the world with no object
    // behind it.
    SendOnArrowHitWorld(GameObjectId_Resolve(shooter), object != 0 ? GameObjectId_Resolve(object) : nullptr,
                        Vec4_Set(p.x, p.y, p.z, 1), record);
}

bool ArrowCreatureSpared(uint64_t id, const dc::tArrow* record) {
    goSoldier* creature = CreatureOf(id);
    // Both conditions are needed to spare a creature: it is invulnerable, and the arrow's record
    // lacks the flag to ignore that. An arrow with the flag set goes on to do its damage.
    return creature != nullptr && (record->Collision.Flags & kFIgnoreInvulnerable) == 0 &&
           goSoldier_IsInvulnerable(creature);
}

bool ArrowDamageCreature(uint64_t id, uint64_t shooter, const dc::tArrow* record, int32_t joint,
                         float* damage, float* health) {
    goSoldier* creature = CreatureOf(id);
    // False means that there was nobody to damage, and both outputs stay unwritten. On success the
    // health is read after the adjustment was applied, so it is what the creature has left.
    if (creature == nullptr) return false;
    MeterAdjust request;
    request.damage = record->Collision.Damage.Get();
    request.stunAmount = record->Collision.Stun.Get();
    request.attacker = CreatureOf(shooter);
    // Either the attacker or the source is set, not both: a shooter without a creature, such as a
    // trap, is named by its object instead.
    request.source = request.attacker == nullptr ? GameObjectId_Resolve(shooter) : nullptr;
    request.target = creature;
    // The request's joint is unsigned, so an unknown joint of -1 becomes 0; a plain cast would
    // give a huge index.
    request.joint = joint >= 0 ? uint32_t(joint) : 0u;
    *damage = request.Apply();
    *health = creature->GetHealth();
    return true;
}

void ArrowDeliverPayload(const dc::tPayload* payload, uint64_t shooter, uint64_t target, uint64_t arrowObject,
                         const arrows::ArrowFrame& at, bool concussions) {
    HitPayload delivery(CreatureOf(shooter), target != 0 ? CreatureOf(target) : nullptr, payload,
                        ToMatrix(at), GameObjectId_Resolve(arrowObject));
    // Has to be set before Apply, which is the call that delivers the payload.
    delivery.concussionEnabled = concussions ? 1 : 0;
    delivery.Apply();
}

void ArrowLevelEvent(int32_t event, uint64_t id, uint64_t a, uint64_t b, uint64_t c, bool queued) {
    goGameObject* object = GameObjectId_Resolve(id);
    // An event for an object that has gone is dropped on both paths, the queued and the immediate
    // one.
    if (object == nullptr) return;
    if (queued)
        Event_Post(static_cast<uint16_t>(event), a, b, c, object, -1, nullptr);
    else
        Event_PostForGameObject(static_cast<uint16_t>(event), a, b, c, object, nullptr);
}

void ArrowRemoveScriptObject(goScript* object) {
    // The object is queued for destruction and not destroyed on the spot, so the code now running
    // on it can finish.
    svrQueueDestroy(object);
}

// A creature's arrow-emitter action: the shot from its object at its move target, in the package
// of its object's pool; the target's aim index is the move target's parameter.
void FireArrowEmitter(goSoldier* owner, const dc::tArrowEmitter* emitter, ms::MoveSystem* system) {
    goGameObject* object = owner != nullptr ? owner->gameObject : nullptr;
    if (object == nullptr || emitter == nullptr) return;
    // The move system may be missing, in which case the shot has no target: the id is 0 and the
    // aim index -1.
    goCreature* target = system != nullptr ? system->GetTargetCreature() : nullptr;
    const uint64_t targetId =
        target != nullptr && target->gameObject != nullptr ? GameObjectId_Of(target->gameObject) : 0;
    (void)arrows::ArrowEmitter_Fire(emitter, goGameObject_GetPackageContext(object), GameObjectId_Of(object),
                                    targetId, system != nullptr ? system->target.parameter : -1);
}

// A beam's hit: the meter adjustment the other scripted hits use. The request has no fields for
// the region mask, the hit's place or the switch list; its joint is the hit part.
void BeamDamageCreature(const BeamDamage& hit) {
    goSoldier* creature = CreatureOf(hit.target);
    if (creature == nullptr) return;
    MeterAdjust request;
    request.damage = hit.damage;
    request.stunAmount = hit.stun;
    request.hitTypeMask = hit.hitFlags;
    request.attacker = CreatureOf(hit.source);
    // The same rule as for arrows: the source object is filled in when no creature can be found as
    // the attacker.
    request.source = request.attacker == nullptr ? GameObjectId_Resolve(hit.source) : nullptr;
    request.target = creature;
    request.joint = hit.part >= 0 ? uint32_t(hit.part) : 0u;
    (void)request.Apply();
}

void BeamDeliverPayload(const dc::tPayload* payload, uint64_t source, uint64_t contactCreature,
                        const Mat44& at) {
    // The source id serves twice: as the creature that deals the payload and as the object it
    // comes from. A contact id of 0 means that the beam struck no creature.
    HitPayload delivery(CreatureOf(source), contactCreature != 0 ? CreatureOf(contactCreature) : nullptr,
                        payload, at, GameObjectId_Resolve(source));
    delivery.Apply();
}

// The creatures' reaction lookup does not exist yet: every beam hit is taken.
bool BeamReactionAccepts(uint64_t, const dc::tBeam&, uint64_t, uint32_t, Vec4) {
    Seam(S::kBeam_SweepAndEffects);
    return true;
}

bool BeamPlayerPosition(Vec4* out) {
    goSoldier* player = PlayerSeam_ControlledCreature();
    if (player == nullptr || player->gameObject == nullptr) return false;
    Mat44 world;
    player->gameObject->transform.GetWorldMatrix(&world);
    *out = world.r[3];
    return true;
}

uint64_t BeamPlayerObject() {
    goSoldier* player = PlayerSeam_ControlledCreature();
    return player != nullptr && player->gameObject != nullptr ? GameObjectId_Of(player->gameObject) : 0;
}

// A beam's effects are effect monitors: their objects are placed with the record's offset.
void BeamPlaceEffect(uint64_t handle, const dc::tPlayFX* record, const Mat44& at) {
    EffectMonitor* monitor = EffectMonitor::Resolve(handle);
    goGameObject* object = monitor != nullptr ? monitor->Object() : nullptr;
    if (object == nullptr) return;
    // Starts as the beam's own place, which is the final result when there is no record with an
    // offset.
    Mat44 world = at;
    if (record != nullptr)
        Mat44::Mul(PlayFX_LocalTransform(*reinterpret_cast<const PlayFX*>(record)), world, at);
    object->transform.SetWorldMatrix(world);
}

// The emitters carry no reference length to scale by.
void BeamSetEffectLength(uint64_t, float) {
    Seam(S::kBeam_SweepAndEffects);
}

void BeamSetEffectIntensity(uint64_t handle, float intensity) {
    if (EffectMonitor* monitor = EffectMonitor::Resolve(handle)) monitor->SetIntensity(intensity);
}

uint64_t BeamSpawnEffect(uint64_t nameHash, uint64_t source) {
    goGameObject* object = GameObjectId_Resolve(source);
    wadContext* package = object != nullptr ? goGameObject_GetPackageContext(object) : nullptr;
    // Both a source with a package and an installed effect lookup are needed; 0 tells the beam
    // that no effect was made.
    if (package == nullptr || EffectPlay().findInPackage == nullptr) return 0;
    const svrClientParm* effect = EffectPlay().findInPackage(package, nameHash);
    if (effect == nullptr) return 0;
    Mat44 world;
    // The object cannot be null here: without it the package would be null and the function would
    // have returned.
    object->transform.GetWorldMatrix(&world);
    EffectMonitor* monitor = SpawnEffectMonitorAt(effect, world, 0, false);
    // The handle goes back rather than the pointer, and the other beam callbacks resolve it at
    // each use. An effect that ended early then just fails to resolve.
    return monitor != nullptr ? monitor->GetHandle() : 0;
}

bool BeamListenerPosition(Vec4* out) {
    const Float3 p = sound::wwise::ListenerPosition();
    *out = Vec4_Set(p.x, p.y, p.z, 1.0f);
    return true;
}

// The beam's emitter is the one SoundEmitterName names on the beam effect's object, else on the
// source; a name outside the beam's package names none.
sound::wwise::WwiseEmitter* BeamSoundEmitter(uint64_t source, uint64_t beamEffect, const dc::tBeam& beam) {
    // The name is read through the view of the package data that holds the beam.
    const char* name = WadDataView_Holding(&beam).Text(beam.SoundEmitterName);
    if (name == nullptr || name[0] == '\0') return nullptr;
    const uint64_t hash = StringHash64NoCase(name);
    EffectMonitor* monitor = beamEffect != 0 ? EffectMonitor::Resolve(beamEffect) : nullptr;
    goClient* client = monitor != nullptr ? goGameObject_FindSoundClient(monitor->Object(), hash) : nullptr;
    // The source is tried when the beam effect is gone, was not made or has no emitter of that
    // name, so a sound can play without a visible beam.
    if (client == nullptr) client = goGameObject_FindSoundClient(GameObjectId_Resolve(source), hash);
    return dynamic_cast<sound::wwise::WwiseEmitter*>(client);
}

void BeamPlaceSound(uint64_t source, uint64_t beamEffect, const dc::tBeam& beam, Vec4 at) {
    if (sound::wwise::WwiseEmitter* emitter = BeamSoundEmitter(source, beamEffect, beam)) {
        float p[4];
        // The emitter takes plain floats, so the vector is stored into an array first. The
        // override remains until BeamReleaseSound clears it.
        Vec4_Store(at, p);
        emitter->SetPositionOverride(p);
    }
}

void BeamReleaseSound(uint64_t source, uint64_t beamEffect, const dc::tBeam& beam) {
    if (sound::wwise::WwiseEmitter* emitter = BeamSoundEmitter(source, beamEffect, beam))
        emitter->ClearPositionOverride();
}

} // namespace

void WeaponServices_Install() {
    ExplosiveVolleyServices_Install();
    // The weapon trails' monitors: the hero's weapons outlive every level, as the permanent
    // package's script context does.
    WeaponContacts_InstallTrailScriptContext(
        [] { return ScriptNodes_ContextOfPackage(WadStream_PermContext()); });
    // The entries are matched to the fields by position, so a new field in BeamWorld needs its
    // callback at the same place here. Being static, the table outlives this call.
    static const BeamWorld s_beams{&BeamReactionAccepts,  &BeamDamageCreature,     &BeamDeliverPayload,
                                   &BeamPlayerPosition,   &BeamPlayerObject,       &BeamPlaceEffect,
                                   &BeamSetEffectLength,  &BeamSetEffectIntensity, &BeamSpawnEffect,
                                   &BeamListenerPosition, &BeamPlaceSound,         &BeamReleaseSound};
    BeamAttack_InstallWorld(&s_beams);
    arrows::ArrowWorld arrowWorld;
    arrowWorld.spawn = &ArrowSpawn;
    arrowWorld.release = &ArrowObjects_Release;
    arrowWorld.takeToken = &ArrowTakeToken;
    arrowWorld.releaseTokens = &ArrowReleaseTokens;
    arrowWorld.resolve = &GameObjectId_Resolve;
    arrowWorld.place = &ArrowPlace;
    arrowWorld.objectFrame = &ArrowObjectFrame;
    arrowWorld.jointFrame = &ArrowJointFrame;
    arrowWorld.creatureSpared = &ArrowCreatureSpared;
    arrowWorld.damageCreature = &ArrowDamageCreature;
    arrowWorld.deliverPayload = &ArrowDeliverPayload;
    arrowWorld.levelEvent = &ArrowLevelEvent;
    arrowWorld.playerControlled = &ArrowPlayerControlled;
    arrowWorld.setTimeGroup = &ArrowSetTimeGroup;
    arrowWorld.deltaTime = &ArrowDeltaTime;
    arrowWorld.sweep = &ArrowSweep;
    arrowWorld.hitByArrow = &ArrowHitByArrow;
    arrowWorld.hitWorld = &ArrowHitWorld;
    arrowWorld.removeScriptObject = &ArrowRemoveScriptObject;
    arrowWorld.parentOf = &ArrowParentOf;
    arrowWorld.defend = &ArrowDefend;
    arrowWorld.sheetForArrows = &ArrowSheetForArrows;
    arrowWorld.reportOutcome = &ArrowReportOutcome;
    arrowWorld.locomotionState = &ArrowLocomotionState;
    arrowWorld.rigidBody = &ArrowRigidBody;
    arrowWorld.applyForce = &ArrowApplyForce;
    arrowWorld.impact = &ArrowImpact;
    arrowWorld.playCollisionFx = &ArrowPlayCollisionFx;
    arrowWorld.creatureObjectOf = &ArrowCreatureObjectOf;
    arrowWorld.syncPartnerOf = &ArrowSyncPartnerOf;
    arrowWorld.spawnHeap = &ArrowSpawnHeap;
    arrowWorld.objectHeap = &ArrowObjectHeap;
    arrowWorld.emissionEffects = &ArrowEmissionEffects;
    arrowWorld.stopEffect = &ArrowStopEffect;
    arrowWorld.attach = &ArrowAttach;
    arrowWorld.attachedTo = &ArrowAttachedTo;
    arrowWorld.creatureHitPoint = &ArrowCreatureHitPoint;
    arrowWorld.jointContaining = &ArrowJointContaining;
    arrowWorld.partMask = &ArrowPartMask;
    arrowWorld.hitResponse = &ArrowHitResponse;
    arrowWorld.controllerHit = &ArrowControllerHit;
    arrowWorld.markStruck = &ArrowMarkStruck;
    arrowWorld.playerPosition = &ArrowPlayerPosition;
    arrowWorld.postSyncedSound = &ArrowPostSyncedSound;
    arrowWorld.postSound = &ArrowPostSound;
    arrowWorld.skipNextPost = &ArrowSkipNextPost;
    arrowWorld.stopSounds = &ArrowStopSounds;
    arrows::ArrowWorld_Install(&arrowWorld);
    arrows::Arrow_InstallUpdateHook();
    // The installed services are copied and one entry is replaced, which keeps the actions that
    // others have set.
    ms::MoveActionServices moveActions = ms::MoveActionServices_Installed();
    moveActions.fireArrowEmitter = &FireArrowEmitter;
    ms::MoveActionServices_Install(&moveActions);
    // The seek throw reads the one paint list.
    arrows::TargetPaintWorld paint;
    paint.creatureState = &PaintedCreatureState;
    paint.hostileToPlayer = &HostileToPlayer;
    paint.reticleTarget = &PaintReticleTarget;
    paint.cameraPosition = &PaintCameraPosition;
    paint.spawnMarker = &PaintSpawnMarker;
    paint.placeMarker = &PaintPlaceMarker;
    paint.releaseMarker = &PaintReleaseMarker;
    paint.resolves = [](uint64_t id) { return GameObjectId_Resolve(id) != nullptr; };
    paint.jointWorld = &PaintJointWorld;
    arrows::TargetPaint_Install(&paint);
    // "SCR_PaintTarget" opens the window, holds it while it runs and closes it; the rest of the
    // throwable nodes' table stays as it is.
    static ThrowableNodeServicesTable s_throwableNodes;
    // The copy is taken at this moment. A service that puts its own entries in this table has to
    // do so before this call, or copy the table in the same way afterwards.
    s_throwableNodes = ThrowableNodeServices();
    s_throwableNodes.paintBegin = &arrows::TargetPaint_Begin;
    s_throwableNodes.paintHold = &arrows::TargetPaint_RefreshPersist;
    s_throwableNodes.paintEnd = &arrows::TargetPaint_Stop;
    ThrowableNodeServices_Install(&s_throwableNodes);
    // The throw modes keep a pointer to their hooks: they must outlive the run.
    static attachment::ThrowModeSeamHooks s_modes;
    // Copied from the hooks in force, with the two paint entries replaced; the other throw mode
    // hooks carry on unchanged.
    s_modes = attachment::ThrowModeSeams();
    s_modes.paintedCount = &PaintedCount;
    s_modes.paintedTake = &arrows::TargetPaint_PopLiveTarget;
    attachment::ThrowModeSeams_Install(&s_modes);
    attachment::ThrowMode_InstallTargetFinder(&FindThrowTarget);
    attachment::ThrowableBase_InstallHitPointFinder(&FindCreatureHitPoint);
    // Throw records and what they reference are read only inside a loaded package.
    attachment::ThrowModeRecords_InstallBoundsCheck(&BootPackages_Holds);
    ThrowableSeamHooks hooks{};
    hooks.halted = &Halted;
    hooks.gameScriptPackage = &GameScriptPackage;
    // A numbered trigger is the owner's branch request on that event, played.
    hooks.moveTrigger = [](goCreature* creature, int32_t trigger) {
        (void)ms::MoveRequest_ExecuteEvent(dynamic_cast<goSoldier*>(creature), nullptr, trigger, 0, 0);
    };
    ThrowableSeams_Install(&hooks);
    // Static for the same reason as the beam table, and again filled by position: the teleport
    // test first, then the submit.
    static const trails::TrailHooks trailHooks{&TrailTeleported, &SubmitTrail};
    trails::TrailSystem_InstallHooks(&trailHooks);
    trails::TrailSystem_InstallAsRenderer();
}

bool WeaponServices_PostArrowOutcome(uint64_t creature, uint64_t shooter, float damage) {
    // Tested before the message is built; false tells the caller that nothing reached the queue.
    if (EncounterMessages_PostingDisabled()) return false;
    EncounterMessage message = EncounterMessage_Make(kEncounterArrow);
    auto* payload = EncounterMessage_As<EncounterArrowPayload>(&message);
    payload->creature = creature;
    goSoldier* archer = CreatureOf(shooter);
    // The payload's arrow field holds the data of the move the archer is running, or null when the
    // shooter is no creature or has no move system.
    payload->arrow = archer != nullptr && archer->moveSystem != nullptr
                         ? archer->moveSystem->GetActiveMoveData()
                         : nullptr;
    payload->value = damage;
    return EncounterMessageQueue::Post(message);
}

bool WeaponServices_RegisterWeaponAttach(const char* name) {
    return ScriptNodeType_RegisterWithoutPool(name, &WeaponAttach_Create, nullptr, &WeaponAttach_Destroy);
}

void AttachmentJointDrivers_Update(int32_t pass, float frameStep) {
    // While the pausable systems are halted neither pass moves anything, so the joints keep their
    // last pose.
    if (svrHaltPausable != 0) return;
    goSoldier* player = PlayerSeam_ControlledCreature();
    // Shared by both passes: it skips a missing creature, one without an object and one whose
    // object is not active.
    const auto drive = [&](goSoldier* creature) {
        goGameObject* object = creature != nullptr ? creature->gameObject : nullptr;
        if (object != nullptr && object->IsActive())
            (void)UpdateWeaponAttachSnapsInContext(creature, frameStep);
    };
    // Pass 1 drives the player alone and any other pass everyone else, so calling both in a frame
    // steps each creature once. Without a player, pass 1 does nothing.
    if (pass == 1) {
        drive(player);
        return;
    }
    for (goSoldier* s = SoldierList_First(); s != nullptr; s = SoldierList_Next(s))
        if (s != player) drive(s);
}

void WeaponServices_ReleaseTrailDraws() {
    // The styles point at the released models: the next update loads them again.
    TrailDrawServices_Shutdown();
    g_trailStylesOf = nullptr;
}

void WeaponServices_UpdateTrails(float frameStep) {
    const dc::tGlobal* global = PickupDb_Global();
    // The styles are loaded again when the global record is a different one. While the permanent
    // package is missing nothing is remembered, so the next frame tries again.
    if (global != nullptr && global != g_trailStylesOf && PermanentPackage() != nullptr) {
        // Remembered before the load, so a load that finds no models is not repeated in each
        // frame.
        g_trailStylesOf = global;
        trails::TrailStyleEntry entries[trails::kTrailStyleCapacity + 1];
        const uint32_t listed = global->WeaponTrails.Data() != nullptr ? global->WeaponTrails.Count() : 0u;
        int32_t count = 0;
        // The loop may fill one entry more than the style capacity, which is exactly the size of
        // the array: with a capacity of N, the last write goes to index N.
        for (uint32_t i = 0; i < listed && count <= trails::kTrailStyleCapacity; ++i) {
            const dc::tGlobal_tTrailMaterial& m = global->WeaponTrails.Data()[i];
            entries[count++] = trails::TrailStyleEntry{m.TrailName, m.TrailModelName};
        }
        trails::TrailSystem::LoadStyles(entries, count, &TrailDrawServices_FindStyleModel);
        // Made after the styles are loaded, since it needs the trail system's index buffer to have
        // been built.
        const bool buffer = TrailDrawServices_MakeIndexBuffer();
        tb::DebugPrintf("trails: %d of %d styles with a model%s\n", TrailDrawServices_Totals().styleModels,
                        trails::TrailSystem::StyleCount(),
                        buffer ? "" : "; no index buffer, nothing is drawn");
    }
    // Must come before the update, which lists the trails through SubmitTrail. In the other order
    // the fresh list would be cleared at once and no trail would be drawn.
    TrailDrawServices_BeginUpdate();
    trails::TrailSystem::Update(frameStep);
}
