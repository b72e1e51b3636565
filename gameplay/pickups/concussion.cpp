/*
 * Carries a concussion from its spawn to its hits and effects. Concussion_PlaceAtSpawn fills an
 * instance from the package record, Concussion_UpdateShape then advances its clock, shape, bounds
 * and hit window, and Concussions_TestHits walks the instance list and sends what the host's query
 * finds through the filters and the shape test. The tests read bounds and shapes the update
 * writes, so the update has to come first in a frame. Engine calls mostly go through the installed
 * host, whose pointers are tested before use. Timed triggers and blends are driven separately from
 * the same instance clock.
 */
#include "gameplay/pickups/concussion.h"

#include "core/math/ranmar.h"
#include "core/system/debug_output.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_class_pool.h"
#include "gameobjects/go_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/kinds/go_prop.h"
#include "gameobjects/object_seams.h"
#include "gameplay/pickups/combat_collision.h"
#include "gameplay/pickups/pickups_host.h"
#include "platform/time/frame_clock.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

// Used when the host supplies no takeBlock or freeBlock of its own.
NamedPoolType* g_concussionInstanceKind = nullptr;

namespace concussion_detail {

ConcussionHost g_concussionHost{};
// An intrusive list: the links live in the instances, so an instance can be in it once and has to
// leave it before its block is freed.
ConcussionInstanceData* g_concussionFirst = nullptr;
ConcussionInstanceData* g_concussionLast = nullptr;
int32_t g_concussionCount = 0;

struct V3 {
    float x, y, z;
};
V3 ToV3(const Vec4& v) {
    return {Vec4_GetX(v), Vec4_GetY(v), Vec4_GetZ(v)};
}
Vec4 ToVec4(const V3& v, float w) {
    return Vec4_Set(v.x, v.y, v.z, w);
}
V3 Add(V3 a, V3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
V3 Sub(V3 a, V3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
V3 Mul(V3 a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
float Dot(V3 a, V3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
V3 Cross(V3 a, V3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Length(V3 a) {
    return std::sqrt(Dot(a, a));
}
V3 Unit(V3 a) {
    const float l = Length(a);
    // A zero or NaN length gives the zero vector, so callers can normalise the offset between two
    // equal points without dividing by zero.
    return l > 0.0f ? Mul(a, 1.0f / l) : V3{0.0f, 0.0f, 0.0f};
}

const dc::tConcussion& AsRadius(const dc::tConcussionBase& d) {
    return static_cast<const dc::tConcussion&>(d);
}

uint16_t FlagsOf(const dc::tConcussionBase& d) {
    return static_cast<uint16_t>(d.Flags);
}
uint8_t KindOf(const dc::tConcussionBase& d) {
    return static_cast<uint8_t>(d.DataType);
}
// Type exists only in the radius record. Check that KindOf gives kConcussionDTRadius before
// calling this; for a plane or a block it would read some other field.
uint8_t TypeOf(const dc::tConcussionBase& d) {
    return static_cast<uint8_t>(AsRadius(d).Type);
}

// Loops and total in a form that never divides by zero: false when the concussion is finished
// from the start (no durations, no loops, or a total that is not a positive number).
bool Timing(const ConcussionInstanceData& c, float* total, int32_t* loops) {
    *total = c.totalDuration;
    *loops = c.loopCount;
    return *loops > 0 && *total > 0.0f && std::isfinite(*total);
}

goSoldier* SoldierOfObject(goGameObject* object) {
    if (object == nullptr) return nullptr;
    // The object's own creature controller is preferred. An object without one, such as a
    // breakable, still yields a creature if goGameObject_FindSoldierUp finds one.
    if (object->controller != nullptr && object->controller->kind == kGoControllerCreature)
        if (auto* soldier = dynamic_cast<goSoldier*>(object->controller)) return soldier;
    return dynamic_cast<goSoldier*>(goGameObject_FindSoldierUp(object));
}

// Rotation about the world Y axis by degrees, row-vector form.
V3 RotateY(V3 v, float degrees) {
    // The factor is pi / 180. By 90 degrees (0, 0, 1) becomes (1, 0, 0).
    const float t = degrees * 0.017453292f;
    const float c = std::cos(t), s = std::sin(t);
    return {v.x * c + v.z * s, v.y, -v.x * s + v.z * c};
}

bool IsPlayer(goSoldier* creature) {
    goCreatureController* controller = creature != nullptr ? creature->GetController() : nullptr;
    return controller != nullptr && controller->AsPlayer() != nullptr;
}

float TimeStep(goSoldier* source) {
    // A concussion runs on the clock of whoever caused it: group 1 for the player, group 0 for
    // other creatures and for no source.
    const int32_t group = IsPlayer(source) ? 1 : 0;
    return g_concussionHost.timeStep != nullptr ? g_concussionHost.timeStep(group)
                                                : FrameClock_TimeGroupStep(uint32_t(group));
}

int8_t Partitions(const dc::tConcussionBase& d) {
    // Without a collision record the count is 0, so the hit window then changes with segment and
    // cycle alone.
    return d.Collision != nullptr ? static_cast<int8_t>(d.Collision->Partitions) : 0;
}

// Both buffer 0 while warming up.
int32_t CurrentBuffer(const ConcussionInstanceData& c) {
    // With the same buffer as current and previous, the swept tests see no movement until the
    // clock runs.
    return c.warmUp < 0 ? 0 : c.bufferIndex & 1;
}
int32_t PreviousBuffer(const ConcussionInstanceData& c) {
    return c.warmUp < 0 ? 0 : (c.bufferIndex & 1) ^ 1;
}

// The quad of a plane or block face: centre a, half extents along right and up.
void Quad(V3 a, V3 right, V3 up, Vec4 out[4]) {
    // The corner order (low, high, high, low, starting on the side away from right) fixes the
    // direction of the normals SolidPlanes derives. Changing it would turn the solid inside out.
    out[0] = ToVec4(Sub(Sub(a, right), up), 1.0f);
    out[1] = ToVec4(Add(Sub(a, right), up), 1.0f);
    out[2] = ToVec4(Add(Add(a, right), up), 1.0f);
    out[3] = ToVec4(Sub(Add(a, right), up), 1.0f);
}

// Right and up of a face facing d, scaled to half the width and height.
void FaceAxes(V3 d, float width, float height, V3* right, V3* up) {
    // Crossing a nearly vertical direction with world up would give almost nothing, so z takes
    // over once the y part reaches 0.999.
    const V3 reference = 1.0f - std::fabs(d.y) <= 0.001f ? V3{0.0f, 0.0f, 1.0f} : V3{0.0f, 1.0f, 0.0f};
    *right = Mul(Unit(Cross(d, reference)), width * 0.5f);
    *up = Mul(Unit(Cross(*right, d)), height * 0.5f);
}

template <class T> bool ListReadable(const WadDataView& view, const dc::Array<T>& list) {
    // An empty list passes even when its data pointer is null.
    if (list.Count() == 0) return true;
    uint32_t count = 0;
    return view.Elements(list, &count) != nullptr;
}

bool TextReadable(const WadDataView& view, const char* text) {
    return text == nullptr || view.Text(text) != nullptr;
}

} // namespace concussion_detail
using namespace concussion_detail;

void ConcussionHost_Install(const ConcussionHost& host) {
    // The whole table is replaced, so pointers left unset in the new host do not fall back to the
    // previous one.
    g_concussionHost = host;
}
const ConcussionHost& ConcussionHost_Get() {
    return g_concussionHost;
}

ConcussionSpawnParams ConcussionSpawnParams_Default() {
    ConcussionSpawnParams p{};
    p.transform = Mat44_Identity();
    p.position = Vec4_UnitW();
    // Joint -1 means the parent object itself and not one of its joints.
    p.joint = -1;
    return p;
}

int32_t ConcussionInstance_CycleIndex(const ConcussionInstanceData& c) {
    float total = 0.0f;
    int32_t loops = 0;
    if (!Timing(c, &total, &loops)) return 0;
    // With a total of 2 and 3 loops, time 3 gives cycle 1 and time 5 gives cycle 2. Time 7 would
    // give 3 and is held at 2, the last cycle.
    const float cycles = std::floor(c.time / total);
    // Compared in float first: a huge time cannot overflow the conversion.
    if (!(cycles < float(loops - 1))) return loops - 1;
    return cycles > 0.0f ? static_cast<int32_t>(cycles) : 0;
}

float ConcussionInstance_CycleTime(const ConcussionInstanceData& c) {
    // The index stops at the last cycle but the time does not: with a total of 2 and 3 loops, time
    // 7 gives 3, beyond the cycle's end. The tweeners answer that with their last key.
    return c.time - float(ConcussionInstance_CycleIndex(c)) * c.totalDuration;
}

float ConcussionInstance_CycleFraction(const ConcussionInstanceData& c) {
    float total = 0.0f;
    int32_t loops = 0;
    if (!Timing(c, &total, &loops)) return 0.0f;
    // Goes above 1 once the last cycle is over, for the same reason as the cycle time.
    return ConcussionInstance_CycleTime(c) / total;
}

float ConcussionInstance_Progress(const ConcussionInstanceData& c) {
    float total = 0.0f;
    int32_t loops = 0;
    // Any value above 1 means over. With 2, a concussion without valid timing starts no blend in
    // Concussion_UpdateEffects.
    if (!Timing(c, &total, &loops)) return 2.0f;
    // Measured over all loops: time 3 with a total of 2 and 3 loops is 0.5.
    return c.time / (float(loops) * total);
}

float ConcussionInstance_PreviousProgress(const ConcussionInstanceData& c) {
    float total = 0.0f;
    int32_t loops = 0;
    if (!Timing(c, &total, &loops)) return 2.0f;
    return c.previousTime / (float(loops) * total);
}

const combat::ConcussionShapeState& ConcussionInstance_Shape(const ConcussionInstanceData& c) {
    return c.shapes[CurrentBuffer(c)];
}
const combat::ConcussionShapeState& ConcussionInstance_PreviousShape(const ConcussionInstanceData& c) {
    return c.shapes[PreviousBuffer(c)];
}

Mat44 ConcussionInstance_WorldMatrix(ConcussionInstanceData* c) {
    Mat44 node;
    c->node.GetWorldMatrix(&node);
    Mat44 world;
    // Row-vector order: the local matrix applies first, then the node's. Concussion_PlaceAtSpawn
    // inverts exactly this product, so the two have to change together.
    Mat44::Mul(c->local, world, node);
    return world;
}

void ConcussionInstance_ShapeChanged(ConcussionInstanceData* c) {
    // The serial is part of the key FrameOf caches by. Call this after changing the shape, local
    // matrix or description, or a test in the same frame may use the old solid.
    ++c->shapeSerial;
}

bool ConcussionInstance_InHitList(const ConcussionInstanceData& c, const goGameObject* object) {
    // The count is capped at the array's capacity so the search cannot run past its end.
    const int32_t n = std::min<int32_t>(c.hitCount, kConcussionHitListCapacity);
    for (int32_t i = 0; i < n; ++i)
        if (c.hitList[i] == object) return true;
    return false;
}

bool Concussion_DescriptionReadable(const dc::tConcussionBase* d) {
    if (d == nullptr) return false;
    const WadDataView view = Pickups_ViewOf(d);
    // DataType is read only once the base part is known to lie in the package. Otherwise the kind
    // stays undefined and the first check below refuses the record.
    const uint8_t kind = view.Holds(d, sizeof(dc::tConcussionBase)) ? KindOf(*d) : kConcussionDTUndefined;
    // The size grows with the kind because the key lists lie in the derived records. The base size
    // alone would not cover reading RadiusList, PlaneList or BlockList.
    size_t size = sizeof(dc::tConcussionBase);
    if (kind == kConcussionDTRadius) size = sizeof(dc::tConcussion);
    if (kind == kConcussionDTPlane) size = sizeof(dc::tConcussionPlane);
    if (kind == kConcussionDTBlock) size = sizeof(dc::tConcussionBlock);
    const char* why = nullptr;
    // The order of this chain matters: the full size is proven first, then the kind, and only then
    // are lists and texts looked at. The first failure gives the logged reason.
    if (view.Record<dc::tConcussionBase>(d) == nullptr || !view.Holds(d, size))
        why = "the record lies outside its package's data";
    else if (kind < kConcussionDTRadius || kind > kConcussionDTBlock)
        why = "its DataType names no shape";
    else if (!ListReadable(view, d->DurationList) || !ListReadable(view, d->TimedMFXTriggerList) ||
             !ListReadable(view, d->EffectList))
        why = "a list lies outside its package's data";
    else if (kind == kConcussionDTRadius && !ListReadable(view, AsRadius(*d).RadiusList))
        why = "its RadiusList lies outside its package's data";
    else if (kind == kConcussionDTPlane &&
             !ListReadable(view, static_cast<const dc::tConcussionPlane*>(d)->PlaneList))
        why = "its PlaneList lies outside its package's data";
    else if (kind == kConcussionDTBlock &&
             !ListReadable(view, static_cast<const dc::tConcussionBlock*>(d)->BlockList))
        why = "its BlockList lies outside its package's data";
    else if (d->Collision != nullptr && view.Record<dc::tCollision>(d->Collision) == nullptr)
        why = "its Collision lies outside its package's data";
    else if (d->PlayFX != nullptr && view.Record<dc::tPlayFX>(d->PlayFX) == nullptr)
        why = "its PlayFX lies outside its package's data";
    else if (!TextReadable(view, d->LuaHookOverride) || !TextReadable(view, d->SyncedSound) ||
             !TextReadable(view, d->SyncedSoundEmitter))
        why = "a text lies outside its package's data";
    // The entries are pointers in a list, so the list must have passed before they are followed.
    // Null entries are accepted because Concussion_UpdateEffects skips them, and it stops at the
    // same maximum.
    if (why == nullptr) {
        uint32_t count = 0;
        const dc::tConcussionEffect* const* effects = view.Elements(d->EffectList, &count);
        for (uint32_t i = 0; i < count && i < uint32_t(kConcussionMaxEffects); ++i)
            if (effects[i] != nullptr && (view.Record<dc::tConcussionEffect>(effects[i]) == nullptr ||
                                          !TextReadable(view, effects[i]->EffectName)))
                why = "an effect entry lies outside its package's data";
    }
    if (why == nullptr) return true;
    tb::DebugPrintf("Concussion: a description is refused: %s\n", why);
    return false;
}

ConcussionInstanceData* ConcussionInstance_Construct(void* block) {
    // Clears the block before the members are built, as clearing afterwards would wipe them. The
    // null links it leaves are how the list functions recognise an instance that is not linked.
    std::memset(block, 0, sizeof(ConcussionInstanceData));
    auto* c = static_cast<ConcussionInstanceData*>(block);
    new (&c->shapes[0]) combat::ConcussionShapeState();
    new (&c->shapes[1]) combat::ConcussionShapeState();
    c->node.Init();
    c->node.Reset();
    c->local = Mat44_Identity();
    // The shape is multiplied by this on each update, so the cleared value 0 would shrink it to
    // nothing.
    c->modifyScale = 1.0f;
    // No hit window yet. The first one is normally 0, so the first update registers it as new.
    c->hitWindow = -1;
    // Two steps of warm-up: the first update raises this to -1 and evaluates the shape at time 0,
    // the second raises it to 0 and starts the clock. By then buffer 0 holds a real previous shape
    // for the swept tests.
    c->warmUp = -2;
    return c;
}

void ConcussionInstance_Destruct(ConcussionInstanceData* c) {
    // Leaves the list first, so no neighbour keeps a link to a destroyed instance. It does nothing
    // for one that was never appended.
    ConcussionInstanceList_Remove(c);
    c->shapes[0].~ConcussionShapeState();
    c->shapes[1].~ConcussionShapeState();
    c->node.Destroy();
}

// Returns a constructed instance that is not yet placed or in the list, or null after a log line
// when no block is left. Pair it with ConcussionInstance_Release.
ConcussionInstanceData* ConcussionInstance_Take(wadContext* package) {
    void* block = g_concussionHost.takeBlock != nullptr ? g_concussionHost.takeBlock()
                                                        : ClassPool_Alloc(g_concussionInstanceKind, package);
    if (block == nullptr)
        tb::DebugPrintf("Concussion: the ConcussionInstanceData pool is empty; the node ends\n");
    return block != nullptr ? ConcussionInstance_Construct(block) : nullptr;
}

void ConcussionInstance_Release(ConcussionInstanceData* c) {
    if (c == nullptr) return;
    ConcussionInstance_Destruct(c);
    // The block has to return to where it came from, so a host should supply takeBlock and
    // freeBlock together.
    if (g_concussionHost.freeBlock != nullptr)
        g_concussionHost.freeBlock(c);
    else
        ClassPool_Free(g_concussionInstanceKind, c);
}

ConcussionInstanceData* ConcussionInstanceList_First() {
    return g_concussionFirst;
}

void ConcussionInstanceList_Append(ConcussionInstanceData* c) {
    // An instance already linked is left alone. The last comparison catches the sole entry, whose
    // links are both null.
    if (c == nullptr || c->prev != nullptr || c->next != nullptr || g_concussionFirst == c) return;
    c->prev = g_concussionLast;
    c->next = nullptr;
    if (g_concussionLast != nullptr)
        g_concussionLast->next = c;
    else
        g_concussionFirst = c;
    g_concussionLast = c;
    ++g_concussionCount;
}

void ConcussionInstanceList_Remove(ConcussionInstanceData* c) {
    // Null links on an instance that is not the first mean it is not in the list, so removing
    // twice does not disturb the count.
    if (c == nullptr || (c->prev == nullptr && g_concussionFirst != c)) return;
    if (c->prev != nullptr)
        c->prev->next = c->next;
    else
        g_concussionFirst = c->next;
    if (c->next != nullptr)
        c->next->prev = c->prev;
    else
        g_concussionLast = c->prev;
    c->prev = c->next = nullptr;
    --g_concussionCount;
}

int32_t ConcussionInstanceList_Count() {
    return g_concussionCount;
}

// Sets up the instance from the spawn request and returns the source creature, or null when there
// is none. The record in spawn.concussion must not be null, and the instance keeps a pointer to
// it, so the record has to outlive the instance.
goSoldier* Concussion_PlaceAtSpawn(ConcussionInstanceData* c, const ConcussionSpawnParams& spawn) {
    const dc::tConcussionBase& d = *spawn.concussion;
    const uint16_t flags = FlagsOf(d);
    goGameObject* sourceObject = spawn.source != 0 ? TypedHandle_GetOwner(spawn.source) : nullptr;
    goSoldier* source = SoldierOfObject(sourceObject);
    goGameObject* creatureObject = source != nullptr ? source->gameObject : nullptr;

    // Attach target.
    goGameObject* attach = spawn.parent;
    int16_t joint = spawn.joint;
    Vec4 position = spawn.position;
    // The record's own wish to be attached counts only when the spawner gave no parent and the
    // payload names no target joint. It then goes to the source creature, on the named joint if
    // there is one.
    if (attach == nullptr && (flags & kConcussionFAttached) != 0 && creatureObject != nullptr &&
        (spawn.payload == nullptr || spawn.payload->TargetJointId < 0)) {
        attach = creatureObject;
        joint = -1;
        if (d.JointName != 0 && creatureObject->skeleton != nullptr)
            joint = static_cast<int16_t>(anmSkeleton_FindJointByHash(creatureObject->skeleton, d.JointName));
    }

    // Node: attached nodes start at their parent's origin, free ones at the spawn point.
    c->node.Reset();
    if (attach != nullptr) {
        c->node.AttachToObject(attach, static_cast<uint16_t>(joint));
    } else {
        Mat44 at = Mat44_Identity();
        at.r[3] = Vec4_WithW(position, 1.0f);
        c->node.DetachToWorld(at);
    }

    // Desired world matrix: the parent's rotation at the spawn point.
    Mat44 parent;
    c->node.GetParentWorldMatrix(&parent, true);
    Mat44 m = parent;
    // The spawn position is local to the parent when attached and a world point when free.
    m.r[3] =
        attach != nullptr ? Mat44_Transform(Vec4_WithW(position, 1.0f), parent) : Vec4_WithW(position, 1.0f);
    // With this flag the axes come from the spawn transform and the record's offsets are not
    // applied. Without it the source's body gives the axes, and without a source or with
    // kConcussionFNoOrient the parent's rotation stays.
    if ((flags & kConcussionFOrientConcussionAlongFX) != 0) {
        m.r[0] = spawn.transform.r[0];
        m.r[1] = spawn.transform.r[1];
        m.r[2] = spawn.transform.r[2];
    } else {
        if (source != nullptr && creatureObject != nullptr && (flags & kConcussionFNoOrient) == 0) {
            Mat44 body;
            creatureObject->transform.GetWorldMatrix(&body);
            m.r[0] = body.r[0];
            m.r[1] = body.r[1];
            m.r[2] = body.r[2];
        }
        if (d.OffsetX != 0.0f || d.OffsetY != 0.0f || d.OffsetZ != 0.0f) {
            // Unit axes keep the offsets in world units: an OffsetZ of 2 moves the concussion by 2
            // even when the matrix is scaled.
            const V3 x = Unit(ToV3(m.r[0])), y = Unit(ToV3(m.r[1])), z = Unit(ToV3(m.r[2]));
            const V3 moved =
                Add(ToV3(m.r[3]), Add(Add(Mul(x, d.OffsetX), Mul(y, d.OffsetY)), Mul(z, d.OffsetZ)));
            m.r[3] = ToVec4(moved, 1.0f);
        }
    }
    // Comes last on purpose of order: it replaces the position built above, offsets and parent
    // transform included, with the spawn position as a world point.
    if ((flags & kConcussionFAttachToMovingPlatform) != 0) m.r[3] = Vec4_WithW(position, 1.0f);

    // Local = M × inverse(parent world of the node), so the concussion starts exactly at M.
    Mat44 nodeWorld;
    c->node.GetWorldMatrix(&nodeWorld);
    Mat44::Mul(m, c->local, Mat44_Inverse(nodeWorld));
    // The radius in w stays 0 until the first Concussion_UpdateShape.
    c->bounds = Vec4_WithW(m.r[3], 0.0f);

    // A handle and not a pointer is stored. The hit code resolves it again each time and copes
    // with getting no creature back.
    c->sourceCreature = 0;
    if (source != nullptr) {
        source->GetControllerHandle(&c->sourceCreature);
    }
    c->hitCount = 0;
    c->ownerEntries = 0;
    // The owner is entered as if already hit, which keeps the concussion off its source.
    // ownerEntries protects that entry when a new hit window trims the list.
    if ((flags & kConcussionFHitOwner) == 0 && creatureObject != nullptr) {
        c->hitList[c->hitCount++] = creatureObject;
        c->ownerEntries = 1;
    }
    float total = 0.0f;
    uint32_t durations = 0;
    const float* list = Pickups_ViewOf(&d).Elements(d.DurationList, &durations);
    for (uint32_t i = 0; i < durations; ++i) total += list[i];
    // The length of one cycle: durations 0.5 and 1.0 give 1.5. An empty list gives 0, which Timing
    // treats as finished from the start.
    c->totalDuration = total;
    c->loopCount = d.LoopCnt;
    c->description = &d;
    c->package = spawn.package;
    c->sourceData = spawn.sourceData;
    c->modifyScale = 1.0f;
    ConcussionInstance_ShapeChanged(c);
    return source;
}

// Advances the instance by one frame. It must run once per frame, since each call after the
// warm-up swaps the shape buffers and moves the time on.
void Concussion_UpdateShape(ConcussionInstanceData* c, goSoldier* source) {
    const dc::tConcussionBase& d = *c->description;
    const Mat44 w = ConcussionInstance_WorldMatrix(c);
    V3 centre = ToV3(w.r[3]);
    const V3 forward = Mul(ToV3(w.r[2]), -1.0f);

    // Asked again on each update until it is non-zero, then kept, so later moves of the source do
    // not change what this concussion reports.
    if (c->moveValue == 0 && source != nullptr && g_concussionHost.activeMoveValue != nullptr)
        c->moveValue = g_concussionHost.activeMoveValue(source);

    if (c->warmUp < 0) ++c->warmUp;
    if (c->warmUp >= 0) {
        // The swap comes before the evaluation, so the shape of the last frame survives in the
        // other buffer and the new one overwrites the older of the two.
        c->bufferIndex ^= 1;
        c->previousTime = c->time;
        c->time += TimeStep(source);
    }
    const float t = ConcussionInstance_CycleTime(*c);
    // Must be chosen after the swap above, or it would name last frame's shape.
    combat::ConcussionShapeState& shape = c->shapes[CurrentBuffer(*c)];
    combat::TweenerStep step{0, 0.0f};
    float radius = 0.0f;
    const uint8_t kind = KindOf(d);
    if (kind == kConcussionDTRadius && TypeOf(d) == kConcussionTPillar) {
        // A pillar uses its keys differently: the first is its radius, the last is how far it
        // rises. The shape's radius then holds the height reached: with a last key of 4 and half
        // the cycle gone, the centre stands 2 up.
        combat::CRadius start, end;
        (void)combat::EvaluateTweener(&start, d, 0.0f);
        (void)combat::EvaluateTweener(&end, d, 10000.0f);
        start.Scale(c->modifyScale);
        end.Scale(c->modifyScale);
        const float fraction = ConcussionInstance_CycleFraction(*c);
        shape.radius.radius = fraction * end.radius;
        centre = Add(centre, Mul(ToV3(w.r[1]), shape.radius.radius));
        radius = start.radius;
        step = {0, fraction};
    } else if (kind == kConcussionDTRadius && TypeOf(d) <= kConcussionTSphere) {
        step = combat::EvaluateTweener(&shape.radius, d, t);
        shape.radius.Scale(c->modifyScale);
        radius = shape.radius.radius;
    } else if (kind == kConcussionDTPlane) {
        step = combat::EvaluateTweener(&shape.plane, d, t);
        shape.plane.Scale(c->modifyScale);
        centre = Add(centre, Mul(RotateY(forward, shape.plane.Direction), shape.plane.Position));
        radius = std::max(shape.plane.Width, shape.plane.Height) * 0.5f;
    } else if (kind == kConcussionDTBlock) {
        step = combat::EvaluateTweener(&shape.block, d, t);
        shape.block.Scale(c->modifyScale);
        const combat::CBlock& b = shape.block;
        centre = Add(centre, Mul(RotateY(forward, b.Direction), b.Position));
        // Half the space diagonal, so the sphere holds the box at any rotation: sides 2, 3 and 6
        // give a diagonal of 7 and a radius of 3.5.
        radius = 0.5f * std::sqrt(b.Width * b.Width + b.Height * b.Height + b.Depth * b.Depth);
    }
    // This sphere is what Concussions_TestHits queries with. A target outside it is not offered to
    // the exact shape test.
    c->bounds = ToVec4(centre, radius);
    ConcussionInstance_ShapeChanged(c);

    // A new hit window lets every target be hit again.
    const float f = std::min(step.fraction, 0.9999f);
    // The fraction is held just below 1, so the end of a segment stays in its last partition. With
    // 4 partitions, 0.6 falls in partition 2 and 1.0 in partition 3.
    const float part = std::floor(float(Partitions(d)) * f);
    const int32_t partition =
        std::isfinite(part) ? static_cast<int32_t>(std::clamp(part, -128.0f, 128.0f)) : 0;
    // Partition 2 of segment 1 in cycle 1 of a record with 3 durations gives 2000 + 1 + 3 = 2004.
    // The sum is made in 64 bits so a large cycle count cannot overflow it.
    const int64_t window = int64_t(partition) * 1000 + step.segment +
                           int64_t(ConcussionInstance_CycleIndex(*c)) * int64_t(d.DurationList.Count());
    const auto id = static_cast<int32_t>(window);
    if (id != c->hitWindow) {
        c->hitWindow = id;
        // Lowering the count drops the targets but keeps the owner, who stands first in the list.
        c->hitCount = std::min<uint16_t>(c->hitCount, c->ownerEntries);
    }
}

// Gives the point on the concussion from which the listener should hear its sound. On false the
// output is left untouched; that is the answer for blocks and for results that are not finite.
bool Concussion_SyncedSoundPoint(ConcussionInstanceData* instance, const Vec4& listener, Vec4* out) {
    if (instance == nullptr || instance->description == nullptr) return false;
    const ConcussionInstanceData& c = *instance;
    const dc::tConcussionBase& d = *c.description;
    const combat::ConcussionShapeState& shape = ConcussionInstance_Shape(c);
    const V3 centre = ToV3(c.bounds);
    const V3 at = ToV3(listener);
    const uint8_t kind = KindOf(d);
    V3 point;
    if (kind == kConcussionDTRadius && TypeOf(d) <= kConcussionTSphere) {
        // A listener at the centre hears it there.
        point = Add(centre, Mul(Unit(Sub(at, centre)), shape.radius.radius));
    } else if (kind == kConcussionDTPlane) {
        // Along the front the plane sweeps with (its width), so the sound slides along the wall
        // towards the listener rather than running ahead of or behind it.
        const Mat44 w = ConcussionInstance_WorldMatrix(instance);
        const V3 ahead = RotateY(Mul(ToV3(w.r[2]), -1.0f), shape.plane.Direction);
        const V3 up = 1.0f - std::fabs(ahead.y) <= 0.001f ? V3{0.0f, 0.0f, 1.0f} : V3{0.0f, 1.0f, 0.0f};
        const V3 across = Unit(Cross(ahead, up));
        const float half = shape.plane.Width * 0.5f;
        // Limits the point to the plane's edges: with a width of 6, a listener 5 along is served
        // from 3. The absolute values keep the lower bound below the upper one for a negative
        // width, which std::clamp requires.
        const float along = std::clamp(Dot(Sub(at, centre), across), -std::fabs(half), std::fabs(half));
        point = Add(centre, Mul(across, std::isfinite(along) ? along : 0.0f));
        // Takes the listener's height, so being above or below the centre does not make the sound
        // more distant.
        point.y = at.y;
    } else {
        return false;
    }
    if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z)) return false;
    *out = ToVec4(point, 1.0f);
    return true;
}

float Concussion_PlaneSoundSpeed(const ConcussionInstanceData& c) {
    if (c.description == nullptr) return 0.0f;
    const dc::tConcussionBase& d = *c.description;
    const auto named = [](const char* text) { return text != nullptr && text[0] != '\0'; };
    // Only a plane with both a sound and an emitter named has a speed. The duration test also
    // keeps the division below from dividing by zero.
    if (KindOf(d) != kConcussionDTPlane || !named(d.SyncedSound) || !named(d.SyncedSoundEmitter) ||
        c.totalDuration == 0.0f)
        return 0.0f;
    // The largest float as time runs past the durations, which makes the tweener take its last
    // key. A last position of 10 over a cycle of 2 gives 5.
    combat::CPlane end;
    (void)combat::EvaluateTweener(&end, d, std::numeric_limits<float>::max());
    end.Scale(c.modifyScale);
    const float speed = end.Position / c.totalDuration;
    // A plane moving backwards or not at all reports 0, as does a quotient that is not finite.
    return std::isfinite(speed) && speed > 0.0f ? speed : 0.0f;
}

// Tests a point against the solid between two quads, using the same six planes as SolidPlanes but
// building them on each call. Points on a face count as inside; a solid with a face of no area
// contains nothing.
bool Concussion_PointInHexahedron(const Vec4 a4[4], const Vec4 b4[4], const Vec4& point) {
    V3 a[5], b[4];
    for (int i = 0; i < 4; ++i) {
        a[i] = ToV3(a4[i]);
        b[i] = ToV3(b4[i]);
    }
    a[4] = a[0];
    const V3 p = ToV3(point);
    V3 n[6], o[6];
    // The two end faces cross their edges in opposite order, so both normals point out of the
    // solid.
    n[0] = Cross(Sub(a[3], a[0]), Sub(a[1], a[0]));
    o[0] = a[0];
    n[1] = Cross(Sub(b[1], b[0]), Sub(b[3], b[0]));
    o[1] = b[0];
    for (int k = 0; k < 4; ++k) {
        n[2 + k] = Cross(Sub(a[k + 1], a[k]), Sub(b[k], a[k]));
        o[2 + k] = a[k];
    }
    for (int i = 0; i < 6; ++i) {
        // A NaN normal is as degenerate as a zero one.
        if (!(Dot(n[i], n[i]) != 0.0f) || std::isnan(Dot(n[i], n[i]))) return false;
        if (!(Dot(n[i], Sub(p, o[i])) <= 0.0f)) return false;
    }
    return true;
}

namespace concussion_detail {

// What the shape tests of one instance share in a frame: its world frame and, for a plane or
// a block, the six planes of its solid. The combat pass tests many candidates per concussion,
// so this is made once per instance, frame and transform change (any thread keeps its own).
struct ShapeFrame {
    // The fields from here to serial, with description, are the key FrameOf compares. The address
    // alone would not do, since a pool can hand the same block to another instance.
    const ConcussionInstanceData* who = nullptr;
    uint64_t generation = 0;
    float time = 0.0f;
    float scale = 0.0f;
    int8_t warmUp = 0;
    uint8_t buffer = 0;
    uint8_t serial = 0;
    uint8_t kind = 0;
    const dc::tConcussionBase* description = nullptr;
    // dir is forward turned by the shape's Direction. It is set for planes and blocks only, and
    // TestShape reports it as their hit direction.
    V3 origin{}, forward{}, dir{};
    float startRadius = 0.0f; // a pillar's radius at time 0
    bool degenerate = false;
    V3 normal[6]{}, point[6]{};
};
// One slot per thread, so the gain comes from testing all candidates of an instance in a row.
// Alternating between two instances rebuilds it each time.
thread_local ShapeFrame t_frame;

void SolidPlanes(const Vec4 a4[4], const Vec4 b4[4], ShapeFrame* f) {
    V3 a[5], b[4];
    for (int i = 0; i < 4; ++i) {
        a[i] = ToV3(a4[i]);
        b[i] = ToV3(b4[i]);
    }
    // Repeats the first corner so the side loop can take the edge from the last corner back to it.
    a[4] = a[0];
    // Outward normals, given Quad's corner order and the second quad ahead of the first. For a 2
    // by 2 quad facing +z this one is (0, 0, -4), away from the other quad.
    f->normal[0] = Cross(Sub(a[3], a[0]), Sub(a[1], a[0]));
    f->point[0] = a[0];
    f->normal[1] = Cross(Sub(b[1], b[0]), Sub(b[3], b[0]));
    f->point[1] = b[0];
    for (int k = 0; k < 4; ++k) {
        f->normal[2 + k] = Cross(Sub(a[k + 1], a[k]), Sub(b[k], a[k]));
        f->point[2 + k] = a[k];
    }
    f->degenerate = false;
    for (const V3& n : f->normal) {
        // A plane that has not moved since last frame has side faces of no area, so it hits
        // nothing. The same holds in the warm-up, when both quads are equal.
        const float nn = Dot(n, n);
        // A NaN normal is as degenerate as a zero one.
        if (!(nn != 0.0f) || std::isnan(nn)) f->degenerate = true;
    }
}

// Only the sign of the distance counts, so the normals need no unit length. The negated comparison
// also puts a NaN point outside.
bool InsideSolid(const ShapeFrame& f, V3 p) {
    if (f.degenerate) return false;
    for (int i = 0; i < 6; ++i)
        if (!(Dot(f.normal[i], Sub(p, f.point[i])) <= 0.0f)) return false;
    return true;
}

// Returns the cached frame, rebuilding it when the instance or anything its solid depends on has
// changed. The reference points into the thread's single slot and is overwritten by the next
// rebuild on that thread.
const ShapeFrame& FrameOf(ConcussionInstanceData& c, const dc::tConcussionBase& d) {
    ShapeFrame& f = t_frame;
    const uint64_t generation = TransformGeneration_Read();
    if (f.who == &c && f.generation == generation && f.time == c.time && f.warmUp == c.warmUp &&
        f.buffer == c.bufferIndex && f.serial == c.shapeSerial && f.scale == c.modifyScale &&
        f.description == &d)
        return f;
    f.who = &c;
    f.generation = generation;
    f.time = c.time;
    f.warmUp = c.warmUp;
    f.buffer = c.bufferIndex;
    f.serial = c.shapeSerial;
    f.scale = c.modifyScale;
    f.description = &d;
    const Mat44 world = ConcussionInstance_WorldMatrix(&c);
    f.origin = ToV3(world.r[3]);
    f.forward = Mul(ToV3(world.r[2]), -1.0f);
    f.kind = KindOf(d);
    const combat::ConcussionShapeState& now = ConcussionInstance_Shape(c);
    const combat::ConcussionShapeState& before = ConcussionInstance_PreviousShape(c);
    if (f.kind == kConcussionDTRadius && TypeOf(d) == kConcussionTPillar) {
        combat::CRadius start;
        (void)combat::EvaluateTweener(&start, d, 0.0f);
        f.startRadius = start.radius;
    } else if (f.kind == kConcussionDTPlane) {
        // The solid the plane swept this frame: last frame's quad to this frame's.
        f.dir = RotateY(f.forward, now.plane.Direction);
        // Both quads are built on this frame's direction, each with its own width, height and
        // position, so a turning plane is swept as if it had faced this way for the whole frame.
        Vec4 quads[2][4];
        const combat::CPlane* planes[2] = {&before.plane, &now.plane};
        for (int i = 0; i < 2; ++i) {
            V3 right, up;
            FaceAxes(f.dir, planes[i]->Width, planes[i]->Height, &right, &up);
            Quad(Add(f.origin, Mul(f.dir, planes[i]->Position)), right, up, quads[i]);
        }
        SolidPlanes(quads[0], quads[1], &f);
    } else if (f.kind == kConcussionDTBlock) {
        // Unlike the plane, the block is tested as it stands now, without the path since last
        // frame.
        const combat::CBlock& b = now.block;
        f.dir = RotateY(f.forward, b.Direction);
        V3 right, up;
        FaceAxes(f.dir, b.Width, b.Height, &right, &up);
        const V3 centre = Add(f.origin, Mul(f.dir, b.Position));
        const V3 e = Mul(f.dir, b.Depth * 0.5f);
        Vec4 nearFace[4], farFace[4];
        Quad(Sub(centre, e), right, up, nearFace);
        Quad(Add(centre, e), right, up, farFace);
        SolidPlanes(nearFace, farFace, &f);
    }
    return f;
}

} // namespace concussion_detail

// Decides whether the shape touches a candidate and gives the direction of the hit. The direction
// is written on a miss too, with w 0, and stays +z when a radial shape's origin and the candidate
// nearly coincide.
bool Concussion_TestShape(const Vec4& centreIn, const Vec4& contactIn, float r, const dc::tConcussionBase& d,
                          ConcussionInstanceData& c, Vec4* direction) {
    const ShapeFrame& f = FrameOf(c, d);
    const V3 p = ToV3(centreIn);
    const V3 a = Sub(p, f.origin);
    bool hit = false;
    V3 out{0.0f, 0.0f, 1.0f};
    const auto radial = [&](float g) {
        if (!(g < 1e-4f)) out = Mul(a, 1.0f / g);
    };
    switch (f.kind) {
    case kConcussionDTRadius: {
        // Taking this frame's and last frame's radius covers everything the front passed in
        // between, so a fast ring does not jump over a target. From 2 to 5, a target of radius 0.5
        // at distance 3.5 is hit.
        const float R = ConcussionInstance_Shape(c).radius.radius;
        const float Rp = ConcussionInstance_PreviousShape(c).radius.radius;
        const float g = Length(a);
        radial(g);
        switch (TypeOf(d)) {
        case kConcussionTDonut: {
            // Distance on the ground only. The height is checked apart, by the candidate's centre
            // and without its radius.
            const float h = std::sqrt(a.x * a.x + a.z * a.z);
            hit = h + r >= std::min(R, Rp) && h - r <= std::max(R, Rp) &&
                  std::fabs(p.y - f.origin.y) <= AsRadius(d).DonutHeight;
            break;
        }
        case kConcussionTSphere:
            // A shell and not a ball: a target wholly inside the smaller of the two radii is not
            // touched.
            hit = g + r >= std::min(R, Rp) && g - r <= std::max(R, Rp);
            break;
        case kConcussionTPie: {
            // The pie looks at the current radius only, in a band of 10 percent either side, and
            // ignores the candidate's radius. PieAngle is the full opening in degrees and the
            // factor gives half of it in radians: 60 becomes 30 degrees to each side.
            const V3 flat = Unit({a.x, 0.0f, a.z});
            hit = 0.9f * R < g && g < 1.1f * R && std::fabs(p.y - f.origin.y) < 2.0f &&
                  Dot(flat, f.forward) > std::cos(AsRadius(d).PieAngle * 0.008726646f);
            break;
        }
        case kConcussionTPillar: {
            // R is the height the pillar has risen, so this tests a flat disc at that height. With
            // R 3 and a candidate radius of 0.5, centres from 2.5 to 3.5 above the origin can be
            // hit.
            const V3 rel{a.x, a.y - R, a.z};
            hit =
                std::sqrt(rel.x * rel.x + rel.z * rel.z) - r <= f.startRadius && std::fabs(rel.y) - r <= 0.0f;
            break;
        }
        default:
            break;
        }
        break;
    }
    case kConcussionDTPlane:
        out = f.dir;
        // The plane is tested with the candidate's centre, the block with the contact point, so a
        // large target reaching into the box counts even when its centre is outside.
        hit = InsideSolid(f, p);
        break;
    case kConcussionDTBlock:
        out = f.dir;
        hit = InsideSolid(f, ToV3(contactIn));
        break;
    default:
        radial(Length(a));
        break;
    }
    *direction = ToVec4(out, 0.0f);
    return hit;
}

void Concussion_CallHitHook(goGameObject* object, const char* hook, goSoldier* source, uint64_t hitFlags,
                            uint64_t context) {
    if (object == nullptr || hook == nullptr || g_concussionHost.callHitHook == nullptr) return;
    g_concussionHost.callHitHook(object, hook, source, hitFlags, context);
}

// Runs one candidate through the filters, the shape test and the reporting. Reject means a filter
// turned it away, GoOn that it was tested, Stop that no more targets can be recorded. The filters
// come before the geometry, and only a hit enters the list.
int32_t Concussion_OnHitCandidate(ConcussionInstanceData* c, const ConcussionCandidate& candidate) {
    const dc::tConcussionBase& d = *c->description;
    goGameObject* object = candidate.object;
    if (object == nullptr) return kConcussionCandidateReject;
    const int32_t kind = object->controller != nullptr ? object->controller->kind : kGoControllerNull;
    // An object without a controller passes here and later gets just the hook. Of those with one,
    // creatures, breakables and wildlife go on.
    if (object->controller != nullptr && kind != kGoControllerCreature && kind != kGoControllerBreakable &&
        kind != kGoControllerWildlife)
        return kConcussionCandidateReject;
    // A hit that could not be listed would repeat every frame, so a full list ends the search.
    if (c->hitCount >= kConcussionHitListCapacity) return kConcussionCandidateStop;
    if (ConcussionInstance_InHitList(*c, object)) return kConcussionCandidateReject;

    goSoldier* victim = SoldierOfObject(object);
    goSoldier* source = c->sourceCreature != 0 ? TypedHandle_GetSoldier(c->sourceCreature) : nullptr;
    // A breakable that belongs to a creature can bypass the collision's target exclusion if the
    // host says so.
    const bool skipFilter = victim != nullptr && kind == kGoControllerBreakable &&
                            g_concussionHost.controllerQuery4 != nullptr &&
                            g_concussionHost.controllerQuery4(victim);
    if (!skipFilter) {
        const TypedHandle aim = source != nullptr && g_concussionHost.targetHandle != nullptr
                                    ? g_concussionHost.targetHandle(source)
                                    : 0;
        if (Collision_ExcludesTarget(d.Collision, aim, victim)) return kConcussionCandidateReject;
    }
    // A negative part skips this test. With a part, one of the two surface bits must be set, so a
    // host without the query rejects such candidates.
    if (candidate.part >= 0) {
        const uint32_t surface = g_concussionHost.partSurfaceFlags != nullptr
                                     ? g_concussionHost.partSurfaceFlags(candidate.client, candidate.part)
                                     : 0;
        if ((surface & (0x1u | 0x200u)) == 0) return kConcussionCandidateReject;
    }
    const uint64_t hitFlags = static_cast<uint64_t>(d.HitFlags);
    if (victim != nullptr && g_concussionHost.reactionAccepts != nullptr &&
        !g_concussionHost.reactionAccepts(source, victim, d.Collision, hitFlags, d.Context))
        return kConcussionCandidateReject;
    // Needs both creatures: with no source, or with a victim that is no creature, team hostility
    // is not asked.
    if (source != nullptr && victim != nullptr && g_concussionHost.hostile != nullptr) {
        const uint32_t collisionFlags =
            d.Collision != nullptr ? static_cast<uint32_t>(d.Collision->Flags) : 0;
        if (!g_concussionHost.hostile(source, victim, collisionFlags)) return kConcussionCandidateReject;
    }

    // The point of the candidate's sphere nearest the bounding centre.
    const V3 bc = ToV3(c->bounds);
    // With the centres 5 apart and a candidate radius of 1, the point lies 4 along the line. When
    // the bounding centre is inside the candidate the step is 0 and the centre itself is used.
    const V3 toward = Sub(ToV3(candidate.centre), bc);
    const float distance = Length(toward);
    const V3 q = Add(bc, Mul(Unit(toward), std::max(0.0f, distance - candidate.radius)));
    Vec4 direction;
    if (!Concussion_TestShape(candidate.centre, ToVec4(q, 1.0f), candidate.radius, d, *c, &direction))
        return kConcussionCandidateGoOn;

    // These targets take no queued hit event: they get a hook of their own, whatever SendLuaHook
    // says, and wildlife also a request to the host.
    if (object->controller == nullptr || kind == kGoControllerWildlife) {
        // Listed like any target, so its hook runs once per hit window and not every frame.
        c->hitList[c->hitCount++] = object;
        Concussion_CallHitHook(object, "OnHitByConcussion", source, hitFlags, d.Context);
        if (kind == kGoControllerWildlife && g_concussionHost.wildlifeRequest != nullptr)
            g_concussionHost.wildlifeRequest(object);
        return kConcussionCandidateGoOn;
    }
    ConcussionHitEvent event{};
    event.world = ConcussionInstance_WorldMatrix(c);
    event.sourceData = c->sourceData;
    event.source = source;
    // Without a source, the object that was hit stands in as the attacker.
    event.attackerObject = source != nullptr ? source->gameObject : object;
    event.victimObject = object;
    event.victimClient = candidate.client;
    event.victim = victim;
    event.payload = d.Payload;
    event.collision = d.Collision;
    event.moveValue = c->moveValue;
    event.position = candidate.centre;
    // Opposite to the direction of the hit, so it faces back towards the concussion.
    event.normal = Vec4_Neg(direction);
    event.part = candidate.part;
    // Listed before the host and the hook run, so code called from there already finds the target
    // recorded.
    c->hitList[c->hitCount++] = object;
    if (g_concussionHost.queueHitEvent != nullptr) g_concussionHost.queueHitEvent(event);
    if (d.SendLuaHook) {
        const char* hook = d.LuaHookOverride != nullptr && d.LuaHookOverride[0] != '\0' ? d.LuaHookOverride
                                                                                        : "OnConcussionHit";
        Concussion_CallHitHook(object, hook, source, hitFlags, d.Context);
    }
    return kConcussionCandidateGoOn;
}

namespace {
int32_t VisitCandidate(const ConcussionCandidate& candidate, void* user) {
    // user is the instance Concussions_TestHits passed along with the query.
    return Concussion_OnHitCandidate(static_cast<ConcussionInstanceData*>(user), candidate);
}
} // namespace

void Concussions_TestHits() {
    if (g_concussionHost.queryClients == nullptr) return;
    // The next link is read after the query returns, so nothing called from it may release the
    // current instance.
    for (ConcussionInstanceData* c = g_concussionFirst; c != nullptr; c = c->next) {
        if (c->description == nullptr) continue;
        goSoldier* source = c->sourceCreature != 0 ? TypedHandle_GetSoldier(c->sourceCreature) : nullptr;
        // Keeps the owner out of the query itself; the entry made at spawn does the same for the
        // candidate test.
        goGameObject* ignored = nullptr;
        if (source != nullptr && (FlagsOf(*c->description) & kConcussionFHitOwner) == 0)
            ignored = source->gameObject;
        g_concussionHost.queryClients(c->bounds, Vec4_GetW(c->bounds), ignored, VisitCandidate, c);
    }
}

void ConcussionScript_Spawn(const ConcussionSpawnParams& spawn) {
    if (spawn.concussion == nullptr || g_concussionHost.spawn == nullptr) return;
    g_concussionHost.spawn(spawn);
}

// Works out the ray of a trigger. False, with the output untouched, when the ray has no length,
// collides with nothing, or has no decal, effect or switch to show.
bool Concussion_TimedMfxRay(const dc::tMFXTrigger& t, const Mat44& world, ConcussionMfxRay* out) {
    if (!(t.CollisionRayLength > 0.0f) || (t.CollideWithEnvironment == 0 && t.CollideWithCharacters == 0))
        return false;
    // Set names are packed to the front, so the count alone tells which entries are valid. There
    // is room for four.
    uint64_t decals[4];
    int32_t decalCount = 0;
    for (uint64_t name : t.DecalNames)
        if (name != 0) decals[decalCount++] = name;
    bool switches = false;
    for (int16_t sw : t.MFXSwitches.SwitchList) switches = switches || sw != 0;
    if (decalCount == 0 && t.FXName == 0 && !switches) return false;
    const V3 x = ToV3(world.r[0]), y = ToV3(world.r[1]), z = ToV3(world.r[2]);
    V3 dir{0.0f, 1.0f, 0.0f};
    switch (t.CollisionRayDirection) {
    case 0:
        dir = x;
        break;
    case 1:
        dir = y;
        break;
    case 2:
        dir = z;
        break;
    case 3:
        dir = Mul(x, -1.0f);
        break;
    case 4:
        dir = Mul(y, -1.0f);
        break;
    case 5:
        dir = Mul(z, -1.0f);
        break;
    case 7:
        dir = {0.0f, -1.0f, 0.0f};
        break;
    default:
        break; // 6 and anything unknown: world up
    }
    // The offsets use the matrix axes as they are, so scale in the matrix stretches them. The
    // start offset then moves the ray along its direction: straight down from y 0, with start 1
    // and length 3, it runs from -1 to -4.
    V3 from = Add(ToV3(world.r[3]), Add(Add(Mul(x, t.OffsetX), Mul(y, t.OffsetY)), Mul(z, t.OffsetZ)));
    from = Add(from, Mul(dir, t.CollisionRayStartOffset));
    out->from = ToVec4(from, 1.0f);
    out->to = ToVec4(Add(from, Mul(dir, t.CollisionRayLength)), 1.0f);
    // The mask for both is the union of the two single ones: 0x10002 with 0x200 gives 0x10202.
    out->mask = t.CollideWithEnvironment != 0 ? (t.CollideWithCharacters != 0 ? 0x10202u : 0x10002u) : 0x200u;
    // One decal is taken directly, so a random number is drawn only when there is a choice.
    out->decal = decalCount == 0   ? 0
                 : decalCount == 1 ? decals[0]
                                   : decals[Ranmar_GlobalRandInt(0, decalCount)];
    // Points into the package record, so the ray must not be kept longer than that.
    out->trigger = &t;
    return true;
}

void Concussion_FireTimedMFXTrigger(const dc::tTimedMFXTrigger& trigger, const Mat44& world,
                                    goSoldier* creature) {
    ConcussionMfxRay ray{};
    if (!Concussion_TimedMfxRay(trigger.MFXTrigger, world, &ray)) return;
    if (g_concussionHost.fireMfx != nullptr) g_concussionHost.fireMfx(ray, creature);
}

// Fires the triggers passed since the last frame. Trigger times count from the start of the
// concussion and not of each loop, so each fires once over its life.
void Concussion_FireDueTriggers(ConcussionInstanceData* c, goSoldier* creature) {
    uint32_t count = 0;
    const dc::tTimedMFXTrigger* triggers =
        Pickups_ViewOf(c->description).Elements(c->description->TimedMFXTriggerList, &count);
    // Leaves before the world matrix is worked out when there is nothing to fire.
    if (count == 0) return;
    const Mat44 world = ConcussionInstance_WorldMatrix(c);
    // The frame that passes the end does not reach a trigger at the end itself.
    const float life = float(c->loopCount) * c->totalDuration;
    // The span includes its start and not its end, so neighbouring frames share no trigger: from
    // 0.4 to 0.5, one at 0.4 fires now and one at 0.5 next frame. While the clock stands still the
    // span is empty.
    const float until = c->time < life ? c->time : life;
    for (uint32_t i = 0; i < count; ++i)
        if (c->previousTime <= triggers[i].TriggerTime && triggers[i].TriggerTime < until)
            Concussion_FireTimedMFXTrigger(triggers[i], world, creature);
}

// Starts and releases the blends as progress passes their On and Off. A slot in blends is 0 before
// the start, then the handle, then kConcussionBlendReleased for good; the caller keeps the array
// between frames and starts it at 0.
void Concussion_UpdateEffects(ConcussionInstanceData* c, goSoldier* creature,
                              uint64_t blends[kConcussionMaxEffects]) {
    uint32_t count = 0;
    const dc::tConcussionEffect* const* entries =
        Pickups_ViewOf(c->description).Elements(c->description->EffectList, &count);
    const float progress = ConcussionInstance_Progress(*c);
    const float previous = ConcussionInstance_PreviousProgress(*c);
    for (uint32_t i = 0; i < count && i < uint32_t(kConcussionMaxEffects); ++i) {
        const dc::tConcussionEffect* entry = entries[i];
        // Judged by the previous progress, so the frame that passes the end can still release at
        // an Off of 1. Blends still held after it are left to Concussion_ReleaseEffects.
        if (entry == nullptr || !(previous <= 1.0f) || blends[i] == kConcussionBlendReleased) continue;
        // Once each: a blend held until released, started again every frame, would stay on
        // screen under a handle no one keeps.
        if (blends[i] == 0 && progress >= entry->On && g_concussionHost.startBlend != nullptr)
            blends[i] = g_concussionHost.startBlend(*entry, creature, c->package);
        // Not an else: a frame long enough to pass both On and Off starts the blend and releases
        // it in the same call.
        if (blends[i] != 0 && progress >= entry->Off) {
            if (g_concussionHost.releaseBlend != nullptr) g_concussionHost.releaseBlend(blends[i]);
            blends[i] = kConcussionBlendReleased;
        }
    }
}

// Lets go of the blends still held, for a concussion that ends early. Released slots are marked,
// so a second call does nothing.
void Concussion_ReleaseEffects(uint64_t blends[kConcussionMaxEffects]) {
    for (int32_t i = 0; i < kConcussionMaxEffects; ++i) {
        if (blends[i] == 0 || blends[i] == kConcussionBlendReleased) continue;
        if (g_concussionHost.releaseBlend != nullptr) g_concussionHost.releaseBlend(blends[i]);
        blends[i] = kConcussionBlendReleased;
    }
}
