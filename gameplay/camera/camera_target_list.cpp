/*
 * Holds the per-frame maths of camera targets and the priority-ordered lists through which camera
 * states blend several points into one. An entry comes from the server's pool, starts out,
 * tweening in or fully in, and is refreshed and tweened by `UpdateAll`, which frees it once it is
 * done. `ApplyCap`, `UpdatePlayerPoints` and `SetFrames` then adjust the refreshed entries, and
 * the fill and centre functions turn points and weights into one position. An entry with a target
 * counts in that target's `RefCount`, which keeps the target eligible while it is off, so each
 * path that lets go of a target must drop that count exactly once.
 */
#include "gameplay/camera/camera_target_list.h"

#include "core/math/hermite_ease.h"
#include "core/memory/mem_pool.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/seams.h"
#include "gameobjects/server/go_server.h"
#include "gameplay/camera/camera_context.h"
#include "gameplay/camera/camera_target.h"
#include "render/fx/blend/fx_tween.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace camera {
namespace {

// `NewEntry` constructs an entry straight into a pool block with no size check at run time, so a
// grown entry has to be stopped here.
static_assert(sizeof(TargetEntry) <= kTargetEntryBlockSize, "an entry fits the server's entry blocks");

// The decay is applied once per step, so this count is part of the damping rate: 40 steps at an
// exponent of 1.5 × dt make damping^(60 × dt) per call. Changing it alone changes how fast targets
// settle.
constexpr int kDampSteps = 40;
// A remaining share at or below this counts as fully spent: later entries get nothing and the
// result is not renormalised.
constexpr float kShareEpsilon = 1e-6f;

Vec4 ListScaled(Vec4 v, float s) {
    return Vec4_Set(Vec4_GetX(v) * s, Vec4_GetY(v) * s, Vec4_GetZ(v) * s, Vec4_GetW(v) * s);
}
Vec4 ListAdd(Vec4 a, Vec4 b) {
    return Vec4_Set(Vec4_GetX(a) + Vec4_GetX(b), Vec4_GetY(a) + Vec4_GetY(b), Vec4_GetZ(a) + Vec4_GetZ(b),
                    Vec4_GetW(a) + Vec4_GetW(b));
}
Vec4 ListWithW(Vec4 v, float w) {
    return Vec4_Set(Vec4_GetX(v), Vec4_GetY(v), Vec4_GetZ(v), w);
}

// The shared fill: the remaining share r walks the list; `radius` also shares the radii in w.
template <typename Pick, typename WeightOf, typename Spent>
Vec4 ShareFill(TargetEntry* first, Pick pick, WeightOf weightOf, Spent spent, bool radius) {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;
    float r = 1.0f;
    for (TargetEntry* e = first; e != nullptr; e = e->Next) {
        if (!pick(*e)) continue;
        if (r <= kShareEpsilon) {
            spent(*e);
            continue;
        }
        // The outer min stops a weight above 1 from taking more than the remaining share, which
        // would drive `r` negative.
        const float c = std::min(weightOf(*e) * r, r);
        x += c * Vec4_GetX(e->Point);
        y += c * Vec4_GetY(e->Point);
        z += c * Vec4_GetZ(e->Point);
        w += c * e->Radius;
        r -= c;
    }
    // `r` is still 1 when nothing matched or the weights were 0; skipping that case avoids a
    // division by zero and leaves the point at the origin.
    if (r > kShareEpsilon && r < 1.0f) {
        const float k = 1.0f / (1.0f - r);
        x *= k;
        y *= k;
        z *= k;
        w *= k;
    }
    return Vec4_Set(x, y, z, radius ? w : 1.0f);
}

} // namespace

// Works on the lag, the offset of the damped point from the raw one, rather than on the point
// itself. With a still raw point, damping 0.5 and dt 1/60, the 40 steps together multiply the lag
// by 0.5, so a lag of 2 becomes 1. With dt 0 nothing decays and the point stays where it was,
// unless the radius cap pulls it in.
Vec4 DampTargetPosition(Vec4 previousRaw, Vec4 newRaw, Vec4 current, float damping, float radius, float dt) {
    const float k = std::pow(damping, 1.5f * dt);
    float lx = Vec4_GetX(current) - Vec4_GetX(previousRaw);
    float ly = Vec4_GetY(current) - Vec4_GetY(previousRaw);
    float lz = Vec4_GetZ(current) - Vec4_GetZ(previousRaw);
    // Previous minus new: as the raw point moves ahead, the lag grows by the same amount in the
    // opposite direction, spread evenly over the steps.
    const float mx = (Vec4_GetX(previousRaw) - Vec4_GetX(newRaw)) / kDampSteps;
    const float my = (Vec4_GetY(previousRaw) - Vec4_GetY(newRaw)) / kDampSteps;
    const float mz = (Vec4_GetZ(previousRaw) - Vec4_GetZ(newRaw)) / kDampSteps;
    const float r2 = radius * radius;
    for (int i = 0; i < kDampSteps; ++i) {
        lx = lx * k + mx;
        ly = ly * k + my;
        lz = lz * k + mz;
        const float len2 = lx * lx + ly * ly + lz * lz;
        // Capped inside the loop so that a fast move cannot build up lag beyond the radius between
        // steps. A radius of 0 removes the lag, and the strict comparison keeps the square root
        // below from being 0.
        if (len2 > r2) {
            const float s = radius / std::sqrt(len2);
            lx *= s;
            ly *= s;
            lz *= s;
        }
    }
    return Vec4_Set(Vec4_GetX(newRaw) + lx, Vec4_GetY(newRaw) + ly, Vec4_GetZ(newRaw) + lz,
                    Vec4_GetW(newRaw));
}

// `Up` and `Down` are the seconds a full run between 0 and `Cap` takes before damping. With Cap 1,
// Up 0.5, Damp 0.25 and dt 0.1, a weight of 0.2 gets the goal 0.4 and comes out as (0.2 - 0.4) ×
// 0.25 + 0.4 = 0.35. A rate time of 0 goes straight to the end value instead of dividing by it.
float UpdateTargetInterest(float weight, bool condition, const dc::tThermometer& tuning, float dt,
                           bool snap) {
    if (snap) return condition ? tuning.Cap : 0.0f;
    // `Damp` is applied per call and not scaled by dt, so without this a frame of no time would
    // still run the damping and settling below.
    if (dt < 1e-6f) return weight;
    float goal;
    if (condition)
        goal = tuning.Up == 0.0f ? tuning.Cap : std::min(tuning.Cap, weight + tuning.Cap / tuning.Up * dt);
    else
        goal = tuning.Down == 0.0f ? 0.0f : std::max(0.0f, weight - tuning.Cap / tuning.Down * dt);
    const float out = (weight - goal) * tuning.Damp + goal;
    // Only a falling weight settles to 0: a rising one whose first damped step is below the
    // threshold would otherwise be held at 0 for good.
    return !condition && out < 0.001f ? 0.0f : out;
}

// The newest samples sit in the low bits and a set bit is an unblocked one. A timer of 0.5 looks
// at 15 samples; 12 set bits among them give 0.8.
float VisibleShare(uint64_t history, float obscuredTimer) {
    const float window = obscuredTimer * 30.0f;
    // Compared as a float first so that a huge or NaN timer never reaches the integer cast.
    const int n = !(window > 0.0f) ? 0 : (window >= 64.0f ? 64 : static_cast<int>(window));
    if (n <= 0) return 0.0f;
    // Shifting a 64-bit value by 64 is undefined in C++, so the full window gets its mask
    // separately.
    const uint64_t mask = n == 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1;
    return static_cast<float>(__builtin_popcountll(history & mask)) / static_cast<float>(n);
}

float TargetEase(float t, float a, float b) {
    return HermiteEase_Curve(t, 1.0f - a, 1.0f - b);
}

// Forgets the links without freeing anything, so a list that still holds entries must go through
// `Clear` first or they stay out of the pool with their targets still held.
void TargetList::Init(State* owner) {
    First = Last = nullptr;
    Owner = owner;
    Count = 0;
}

// `ApplyCap` relies on the order kept here: entries of one priority always form a single unbroken
// run.
void TargetList::Insert(TargetEntry* entry) {
    TargetEntry* at = First;
    while (at != nullptr && at->Priority > entry->Priority) at = at->Next;
    entry->Next = at;
    // Without a following entry the new one goes to the tail, so its predecessor is the old
    // `Last`, which is null for an empty list.
    entry->Prev = at != nullptr ? at->Prev : Last;
    if (entry->Prev != nullptr)
        entry->Prev->Next = entry;
    else
        First = entry;
    if (at != nullptr)
        at->Prev = entry;
    else
        Last = entry;
    ++Count;
}

// Neither frees the entry nor touches its target's `RefCount`. The links are cleared, so a loop
// that unlinks must read `Next` beforehand.
void TargetList::Unlink(TargetEntry* entry) {
    if (entry->Prev != nullptr)
        entry->Prev->Next = entry->Next;
    else
        First = entry->Next;
    if (entry->Next != nullptr)
        entry->Next->Prev = entry->Prev;
    else
        Last = entry->Prev;
    entry->Next = entry->Prev = nullptr;
    --Count;
}

void TargetList::ApplyCap(int32_t priority, int32_t count, float falloff, float easeIn, float easeOut) {
    TargetEntry* start = First;
    while (start != nullptr && start->Priority != priority) start = start->Next;
    if (start == nullptr) return;
    // Insertion sort of the run by distance, relinking in place (stable: equal distances keep
    // their order).
    TargetEntry* sortedEnd = start; // last entry of the sorted part of the run
    while (sortedEnd->Next != nullptr && sortedEnd->Next->Priority == priority) {
        TargetEntry* e = sortedEnd->Next;
        // Already in place behind the sorted part. Otherwise the entry is nearer than `sortedEnd`,
        // which guarantees that the search below stops inside the run.
        if (e->Distance >= sortedEnd->Distance) {
            sortedEnd = e;
            continue;
        }
        TargetEntry* at = start;
        while (at->Distance <= e->Distance) at = at->Next;
        // Relinked by hand because `Insert` places by priority alone and would put the entry at
        // the front of the run. `Unlink` lowered `Count`, hence the increment below.
        Unlink(e);
        e->Next = at;
        e->Prev = at->Prev;
        if (at->Prev != nullptr)
            at->Prev->Next = e;
        else
            First = e;
        at->Prev = e;
        ++Count;
        // The run has a new first entry, and both the next search and the weighting pass begin at
        // `start`.
        if (at == start) start = e;
    }
    // Ends up as the distance of the last entry inside the cap. With count 2, falloff 4 and
    // distances 1, 3, 5 and 8 it is 3: the third entry eases from 1 - 2/4 = 0.5 and the fourth
    // clamps to 0. With a count of 0 the falloff is measured from distance 0.
    float d = 0.0f;
    int32_t i = 1;
    for (TargetEntry* e = start; e != nullptr && e->Priority == priority; e = e->Next, ++i) {
        if (i <= count) {
            e->CapWeight = 1.0f;
            d = e->Distance;
        } else if (falloff <= 0.0f) {
            e->CapWeight = 0.0f;
        } else {
            e->CapWeight =
                TargetEase(std::clamp(1.0f - (e->Distance - d) / falloff, 0.0f, 1.0f), easeIn, easeOut);
        }
    }
}

// A plain weighted mean, so unlike the fills it does not depend on list order. With no weight at
// all it answers the origin.
Vec4 TargetList::WeightedCentre(uint32_t kindMask) const {
    Vec4 sum = Vec4_Zero();
    float total = 0.0f;
    for (const TargetEntry* e = First; e != nullptr; e = e->Next) {
        if ((e->Kind & kindMask) == 0) continue;
        const float w = e->Weight();
        sum = ListAdd(sum, ListScaled(ListWithW(e->Point, 0.0f), w));
        total += w;
    }
    if (total > 0.0f) sum = ListScaled(sum, 1.0f / total);
    return ListWithW(sum, 1.0f);
}

Vec4 TargetList::FillPoint(uint32_t kindBit) const {
    return ShareFill(
        First, [kindBit](const TargetEntry& e) { return (e.Kind & kindBit) != 0; },
        [](const TargetEntry& e) { return e.Weight(); }, [](TargetEntry&) {}, false);
}

Vec4 TargetList::FillLookPoint() const {
    return ShareFill(
        First, [](const TargetEntry& e) { return (e.Kind & kLookTarget) != 0; },
        [](const TargetEntry& e) { return e.Weight(); }, [](TargetEntry&) {}, true);
}

// Not const, unlike the other fills: it changes entries that come after the share has run out.
Vec4 TargetList::FillByTween(uint32_t kindMask) {
    return ShareFill(
        First, [kindMask](const TargetEntry& e) { return (e.Kind & kindMask) != 0; },
        [](const TargetEntry& e) { return e.TweenWeight; },
        [](TargetEntry& e) {
            // Clearing `Wanted` as well keeps the next `Update` from starting a new tween in. The
            // entry stays in the list as long as its target is on.
            e.TweenState = 0;
            e.Wanted = 0;
        },
        false);
}

float TargetList::RotateWeight() const {
    float sum = 0.0f;
    for (const TargetEntry* e = First; e != nullptr; e = e->Next)
        if ((e->Kind & kRotateTarget) != 0) sum += e->Weight();
    return sum;
}

bool TargetList::HasWeighted(uint32_t kindMask) const {
    for (const TargetEntry* e = First; e != nullptr; e = e->Next)
        if ((e->Kind & kindMask) != 0 && e->Weight() != 0.0f) return true;
    return false;
}

// Uses the frame weight, so an entry's `Scale` and `BaseWeight` have no influence here.
float TargetList::OtherWeight(int32_t minPriority) const {
    float sum = 0.0f;
    for (const TargetEntry* e = First; e != nullptr; e = e->Next)
        if ((e->Kind & kPlayerTarget) == 0 && e->Priority >= minPriority) sum += e->FrameWeight();
    return sum;
}

void TargetList::SetFrames(const float targetRect[4], const float playerRect[4], float playerRadiusScale) {
    for (TargetEntry* e = First; e != nullptr; e = e->Next) {
        const bool player = (e->Kind & kPlayerTarget) != 0;
        std::copy(player ? playerRect : targetRect, (player ? playerRect : targetRect) + 4, e->FrameRect);
        // Scales in place. `Refresh` reloads the radius of an entry that has its target, so this
        // belongs once after each refresh; a second call would scale it again.
        if (player) e->Radius *= playerRadiusScale;
    }
}

} // namespace camera

namespace camera {

namespace {

dc::tTween TweenOf(const float tween[5]) {
    return dc::tTween{tween[0], tween[1], tween[2], tween[3], tween[4]};
}

void SetTween(float out[5], const dc::tTween& tween) {
    out[0] = tween.Time;
    out[1] = tween.EaseIn;
    out[2] = tween.EaseOut;
    out[3] = tween.LengthIn;
    out[4] = tween.LengthOut;
}

MemPool* EntryPool() {
    Server* server = Server_Get();
    return server != nullptr ? server->targetEntryPool : nullptr;
}

// A released entry has no target any more, so its hold is not dropped a second time here.
void FreeEntry(TargetList* list, TargetEntry* entry) {
    list->Unlink(entry);
    if (entry->Target != nullptr) --entry->Target->RefCount;
    entry->~TargetEntry();
    if (MemPool* pool = EntryPool()) Mem_PoolFree(pool, entry);
}

// Null when there is no server, no pool or no free block; callers pass that on as a null entry.
TargetEntry* NewEntry() {
    MemPool* pool = EntryPool();
    void* block = pool != nullptr ? Mem_PoolAlloc(pool) : nullptr;
    return block != nullptr ? new (block) TargetEntry : nullptr;
}

} // namespace

// Lets a tween that reverses midway start at the time matching the current weight, so the weight
// does not jump. The bisection needs a curve that does not fall.
float TweenTimeForWeight(const float tween[5], float weight) {
    const dc::tTween t = TweenOf(tween);
    // Written as negated comparisons so that a NaN time or weight also ends up at 0.
    if (!(t.Time > 0.0f) || !(weight > 0.0f)) return 0.0f;
    if (weight >= 1.0f) return t.Time;
    // The curve rises from 0 to 1 over the tween's time: halve the bracket.
    float lo = 0.0f, hi = t.Time;
    for (int i = 0; i < 32; ++i) {
        const float mid = 0.5f * (lo + hi);
        if (fxTween_Evaluate(mid, t) < weight)
            lo = mid;
        else
            hi = mid;
    }
    return 0.5f * (lo + hi);
}

// Null for an entry whose target was released, since such an entry has no object of its own.
goGameObject* TargetEntry::GetObject() const {
    return Target != nullptr ? Target->owner : Object;
}

// An entry with neither target nor object keeps its last point and radius, which lets a released
// entry fade out in place while its distance to the player is still updated.
void TargetEntry::Refresh(bool checkSuppress) {
    const TargetCreatureAnswers& a = Target_CreatureAnswers();
    Suppressed = 0;
    bool frozen = false;
    // A creature driven by a player is never suppressed, and an answer that is not installed
    // counts as no.
    if (checkSuppress && Target != nullptr && a.isDoNotTarget != nullptr)
        if (goCreature* creature = Target->GetOwnerSoldier())
            if (a.isDoNotTarget(creature) &&
                !(a.isPlayerControlled != nullptr && a.isPlayerControlled(creature))) {
                Suppressed = 1;
                frozen = true;
            }
    if (Target != nullptr) {
        // While suppressed the point stays where it was, so the fade out does not follow the
        // creature.
        if (!frozen) Point = Target->Position;
        BaseWeight = Target->BaseWeight;
        Radius = Target->Radius;
        if (Target->data != nullptr) {
            MinDistance = Target->data->MinDistance;
            MaxDistance = Target->data->MaxDistance;
        }
    } else if (Object != nullptr) {
        Mat44 world;
        if (Joint >= 0 && Object->skeleton != nullptr)
            anmSkeleton_GetJointWorldMatrix(Object->skeleton, Joint, &world);
        else
            Object->transform.GetWorldMatrix(&world);
        Point = Vec4_Set(Vec4_GetX(world.r[3]), Vec4_GetY(world.r[3]), Vec4_GetZ(world.r[3]), 1.0f);
    }
    // The player's own target is the origin of the distance measure, so it is never faded by
    // distance.
    if (Target != nullptr && Target->PlayerMark != 0) {
        Distance = 0.0f;
        DistanceWeight = 1.0f;
        return;
    }
    const camera::Target* player = a.playerCameraTarget != nullptr ? a.playerCameraTarget() : nullptr;
    // With nothing to measure from, the previous distance and weight stand.
    if (player == nullptr) return;
    const Vec4 d = Vec4_Sub(Point, player->Position);
    Distance =
        std::sqrt(Vec4_GetX(d) * Vec4_GetX(d) + Vec4_GetY(d) * Vec4_GetY(d) + Vec4_GetZ(d) * Vec4_GetZ(d));
    // Full weight up to `MinDistance`, then linear to 0 at `MaxDistance`: with 10 and 30, a
    // distance of 25 gives 5/20 = 0.25. A negative maximum, the default, switches the falloff off,
    // and combat targets ignore it. The division is reached only with the distance strictly
    // between both limits, so its divisor is positive.
    if (Distance > MinDistance && (Kind & kCombatTarget) == 0 && MaxDistance >= 0.0f)
        DistanceWeight =
            Distance >= MaxDistance ? 0.0f : (MaxDistance - Distance) / (MaxDistance - MinDistance);
    else
        DistanceWeight = 1.0f;
}

// The first half picks the tween's direction from the target's state, `Wanted` and suppression;
// the second advances it. Entries without a target or its record skip the first half and just
// finish the tween they are in.
bool TargetEntry::Update(bool checkSuppress, float dt) {
    Refresh(checkSuppress);
    if (Target != nullptr && Target->data != nullptr) {
        const bool on = Target->State != Target::kOff;
        if (on && Wanted != 0 && Suppressed == 0) {
            if (TweenState == 3 || TweenState == 0) {
                // Read before `TweenState` is overwritten. The new tween must likewise be stored
                // before the time lookup, which searches that curve.
                const bool fromOut = TweenState == 3;
                TweenState = 1;
                SetTween(Tween, Target->data->TweenIn);
                TweenTime = fromOut ? TweenTimeForWeight(Tween, TweenWeight) : 0.0f;
            }
        } else if (TweenState == 1 || TweenState == 2) {
            // Leaving at weight 0.3 starts the tween out where its curve reads 0.7, so 1 - 0.7
            // continues at 0.3.
            const bool fromIn = TweenState == 1;
            TweenState = 3;
            SetTween(Tween, Target->data->TweenOut);
            // Going out the weight is 1 - curve: continue from where the tween in stood.
            TweenTime = fromIn ? TweenTimeForWeight(Tween, 1.0f - TweenWeight) : 0.0f;
        }
    }
    if (TweenState == 1) {
        TweenTime += dt;
        // A tween of time 0 completes in the same call that starts it.
        if (Tween[0] <= TweenTime) {
            TweenWeight = 1.0f;
            TweenState = 2;
        } else {
            TweenWeight = fxTween_Evaluate(TweenTime, TweenOf(Tween));
        }
        return true;
    }
    if (TweenState == 3) {
        TweenTime += dt;
        if (TweenTime < Tween[0]) {
            TweenWeight = 1.0f - fxTween_Evaluate(TweenTime, TweenOf(Tween));
            return true;
        }
        TweenWeight = 0.0f;
        TweenState = 0;
    }
    // Fully in stays listed whatever the target does, so object entries remain until they are
    // removed explicitly.
    if (TweenState == 2) return true;
    // Being out is no reason to leave while the target is on: a suppressed or unwanted entry waits
    // here and can tween in again.
    return Target != nullptr && Target->State != Target::kOff;
}

// Does not free the entry; a later `UpdateAll` does so once the fade is over. An entry already
// tweening out just carries on, and an object entry is left alone.
void TargetEntry::Release() {
    if (Target == nullptr) return;
    if (Target->State == Target::kSnap) {
        // Never shown: gone at once.
        TweenState = 0;
        TweenWeight = 0.0f;
    } else if (TweenState == 1 || TweenState == 2) {
        const bool fromIn = TweenState == 1;
        TweenState = 3;
        if (Target->data != nullptr) SetTween(Tween, Target->data->TweenOut);
        TweenTime = fromIn ? TweenTimeForWeight(Tween, 1.0f - TweenWeight) : 0.0f;
    }
    // Clearing the pointer right after dropping the hold is what keeps `FreeEntry` from dropping
    // it again.
    --Target->RefCount;
    Target = nullptr;
}

TargetEntry* TargetList::AddTarget(State* owner, camera::Target* target, int32_t priority, bool tweenIn,
                                   uint32_t kindBits) {
    if (target == nullptr) return nullptr;
    TargetEntry* entry = NewEntry();
    if (entry == nullptr) return nullptr;
    entry->Owner = owner;
    entry->Target = target;
    entry->Priority = priority;
    // Fixed when the entry is made: `Refresh` does not read the record's `Type` or the player's
    // mark into `Kind` again.
    entry->Kind = kindBits | (target->data != nullptr ? uint32_t(target->data->Type) : 0u) |
                  (target->PlayerMark != 0 ? uint32_t(kPlayerTarget) : 0u);
    entry->Point = target->Position;
    entry->BaseWeight = target->BaseWeight;
    entry->Radius = target->Radius;
    ++target->RefCount;
    // The entry starts out but wanted, so it tweens in if the target is on by the next `Update`;
    // if the target is still off then, the entry is freed.
    if (target->State == Target::kOff) {
        entry->TweenState = 0;
        entry->TweenWeight = 0.0f;
    } else if (tweenIn && target->data != nullptr) {
        entry->TweenState = 1;
        entry->TweenWeight = 0.0f;
        SetTween(entry->Tween, target->data->TweenIn);
    } else {
        entry->TweenState = 2;
        entry->TweenWeight = 1.0f;
    }
    // Gives the entry its distance and falloff at once, so the list can be capped and weighted
    // before the first `Update`.
    entry->Refresh(false);
    Insert(entry);
    return entry;
}

// The object is kept as a plain pointer that `Refresh` dereferences, so `DropObject` or
// `RemoveObjectsOfContext` has to run before the object goes away.
TargetEntry* TargetList::AddObject(State* owner, goGameObject* object, int32_t joint) {
    if (object == nullptr) return nullptr;
    TargetEntry* entry = NewEntry();
    if (entry == nullptr) return nullptr;
    entry->Owner = owner;
    entry->Object = object;
    entry->Joint = joint;
    entry->Kind = kBoomTarget | kLookTarget | kRotateTarget;
    entry->Priority = 1;
    entry->Refresh(false);
    Insert(entry);
    return entry;
}

void TargetList::UpdateAll(bool checkSuppress, float dt) {
    for (TargetEntry* e = First; e != nullptr;) {
        // Read first, because freeing the entry clears its links and gives back its block.
        TargetEntry* next = e->Next;
        if (!e->Update(checkSuppress, dt)) FreeEntry(this, e);
        e = next;
    }
}

// Takes effect at once, without a fade; `Release` is the gradual way out.
void TargetList::Remove(TargetEntry* entry) {
    if (entry != nullptr) FreeEntry(this, entry);
}

void TargetList::Clear() {
    while (First != nullptr) FreeEntry(this, First);
}

void TargetList::ReleaseTarget(const camera::Target* target) {
    if (target == nullptr) return;
    for (TargetEntry* e = First; e != nullptr; e = e->Next)
        if (e->Target == target) e->Release();
}

void TargetList::DropObject(const goGameObject* object) {
    if (object == nullptr) return;
    for (TargetEntry* e = First; e != nullptr;) {
        TargetEntry* next = e->Next;
        // Entries on the object's targets fade from their last point, whereas an entry on the
        // object itself has nothing left to read its point from and goes immediately.
        if (e->Target != nullptr && e->Target->owner == object)
            e->Release();
        else if (e->Target == nullptr && e->Object == object)
            FreeEntry(this, e);
        e = next;
    }
}

// Runs after the entries are refreshed, since it replaces the point `Refresh` set. `JumpState` is
// 0 before first use, 1 on the ground, 2 just off it with an older lag still fading, and 3
// following the height. The point is lowered by `JumpOffset` × `Factor`: at height 3.5 above
// ground 1 the offset is 2.5, which puts it at 1 with factor 1 and at 2.25 with factor 0.5.
TargetEntry* TargetList::UpdatePlayerPoints(const JumpCorrection& jump) {
    TargetEntry* player = nullptr;
    for (TargetEntry* e = First; e != nullptr; e = e->Next) {
        if ((e->Kind & kPlayerTarget) != 0) player = e;
        const camera::Target* target = e->Target;
        if (target == nullptr || target->PlayerMark == 0) continue;
        if (jump.OverrideSet) {
            e->Point = jump.OverridePoint;
            continue;
        }
        if (!jump.HasPlayer) continue;
        const float y = Vec4_GetY(target->Position);
        if (e->JumpState == 0) {
            e->GroundHeight = e->LastHeight = Vec4_GetY(e->Point);
            e->JumpState = 1;
        }
        // Taken before the ground height can change below; it serves the landing case, where it is
        // how far above the take-off ground the player came down.
        const float rise = std::max(0.0f, y - e->GroundHeight);
        if (jump.Airborne && jump.Enabled && !jump.Held) {
            if (e->JumpState == 1) {
                e->JumpState = 2;
                // The height of the previous frame is the last one on the ground; the current one
                // already includes the first part of the jump.
                e->GroundHeight = e->LastHeight;
            }
            // A switch to 3 follows the height from the next frame on.
            if (e->JumpState == 2) {
                // A lag left from an earlier landing shrinks until the new rise has caught up with
                // it, so jumping again at once does not make the point leap.
                e->JumpOffset *= jump.LandDecay;
                if (e->JumpOffset <= std::max(0.0f, y - e->GroundHeight)) e->JumpState = 3;
            } else if (e->JumpState == 3) {
                e->JumpOffset = std::max(0.0f, y - e->GroundHeight);
            }
        } else if (e->JumpState == 1) {
            // Applied per call with no dt, so the decay follows the frame rate.
            e->JumpOffset *= jump.LandDecay;
        } else {
            // Landing on a ledge 2 higher starts with an offset of 2, which then decays and lets
            // the point climb gradually. A jump that becomes held or disabled in mid-air takes
            // this path too.
            e->JumpState = 1;
            e->JumpOffset = rise;
        }
        e->Point = Vec4_SetY(target->Position, Vec4_Splat(y - e->JumpOffset * jump.Factor));
        e->LastHeight = y;
    }
    return player;
}

// Reads the context through the object, so it must run while the objects still exist. Entries on
// targets are not touched.
void TargetList::RemoveObjectsOfContext(const svrContextBase* context) {
    for (TargetEntry* e = First; e != nullptr;) {
        TargetEntry* next = e->Next;
        if (e->Target == nullptr && e->Object != nullptr &&
            static_cast<const svrContextBase*>(goGameObject_GetContext(e->Object)) == context)
            FreeEntry(this, e);
        e = next;
    }
}

} // namespace camera
