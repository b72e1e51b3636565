/*
 * Keeps the state of a point of interest: which soldier holds it, how far its features have got
 * and which of its triggers fires. Features and triggers are borrowed definitions, and progress
 * lives in bit masks indexed by their array position. EvaluateConditions and ApplyInstantFeature
 * update the started, finished and pending bits that CheckTriggers reads to decide on arrival and
 * completion. Taking hold goes through MarkHeldBy, which first releases another point the soldier
 * holds. Soldiers are described, searched and driven through a replaceable service table.
 */
#include "nav/wyp_poi_client.h"

#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "nav/wyp_server.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <iterator>

namespace {

constexpr uint64_t kSubObjectBits = uint64_t{0x3F} << 38; // GameObjectId bits 38-43
constexpr float kDegrees = 0.017453292f;

const svrClientParm kPointOfInterestParm = [] {
    svrClientParm parm{};
    parm.typeWord = kWypServerId | uint32_t{kWypKindPointOfInterest} << kSvrKindShift;
    return parm;
}();

// Only grows: a point's serial is never handed out again.
std::atomic<uint64_t> g_serial{0};

float PoiDot3(Vec4 a, Vec4 b) {
    return Vec4_GetX(Vec4_Dot3(a, b));
}
// Truncates to capacity - 1 characters and terminates the result; null copies as an empty string.
// The capacity must be at least 1, or capacity - 1 wraps around.
void CopyText(char* out, const char* text, size_t capacity) {
    if (text == nullptr) text = "";
    const size_t n = strnlen(text, capacity - 1);
    std::memcpy(out, text, n);
    out[n] = '\0';
}
// The index must be 0 to 63; the 64-bit one keeps shifts above 31 valid.
uint64_t Mask(int32_t index) {
    return uint64_t{1} << index;
}

// The defaults: a soldier's own object answers; the rest is the AI's, the level entities' and
// the creatures' (seams until they land).
bool DescribeSoldier(const goSoldier* soldier, wypPOISoldierState* out) {
    if (soldier == nullptr || soldier->gameObject == nullptr) return false;
    *out = wypPOISoldierState{};
    // Fields not set below, such as classId and busy, keep the defaults of the fresh state.
    out->objectId = GameObjectId_Of(soldier->gameObject);
    Mat44 world;
    soldier->gameObject->transform.GetWorldMatrix(&world);
    out->position = world.r[3];
    out->forward = world.r[2];
    out->movement = soldier->velocity;
    return true;
}
// Id 0 means no soldier and is not looked up. An id that does not resolve, or an object with no
// linked creature, also gives null, so callers must check.
goSoldier* SoldierOf(uint64_t id) {
    goGameObject* object = id != 0 ? GameObjectId_Resolve(id) : nullptr;
    return object != nullptr ? object->GetLinkedCreature() : nullptr;
}
void ExecuteNothing(goSoldier*, const Mat44&, const wypPOIFeature&, bool, wypLuaPOIClient*,
                    PoiFeatureContext*, wypPOIFeatureAnswers*) {}
void VisitNone(int32_t, bool (*)(goSoldier*, void*), void*) {}
bool NoState(const goSoldier*, uint64_t) {
    return false;
}
uint8_t NoFlag(const goSoldier*) {
    return 0;
}
bool NoWithdrawal(const goSoldier*) {
    return false;
}
void NoAiFlag(goSoldier*) {}
// Null tells both override methods that there is no value to change.
int32_t* NoOverride(goSoldier*, int32_t** saved) {
    *saved = nullptr;
    return nullptr;
}
bool NotOnScreen(Vec4, float, const float*) {
    return false;
}
void NoRequest(uint64_t) {}
bool RequestNotRunning(uint64_t) {
    return false;
}

// Positional: the entries must follow the member order of wypPOIServices. Each one has a function,
// since the callers here do not test entries for null.
constexpr wypPOIServices kDefaultServices = {
    &DescribeSoldier, &SoldierOf, &ExecuteNothing, &VisitNone,   &NoState,   &NoFlag,
    &NoWithdrawal,    &NoAiFlag,  &NoOverride,     &NotOnScreen, &NoRequest, &RequestNotRunning,
};
const wypPOIServices* g_services = &kDefaultServices;

// The area triggers' search over the visited soldiers.
struct Search {
    const wypLuaPOIClient* point;
    Vec4 centre;
    uint64_t target;
    int32_t classFilter;
    float radius, radiusSq;
    const wypPOITrigger* arrival; // its height and facing conditions apply
    // Turns the distance test round: soldiers outside the radius match.
    bool departures;
    goSoldier* found = nullptr;
};

} // namespace

const wypPOIServices& wypPOI_Services() {
    return *g_services;
}

// The table is kept by pointer, so it must stay alive while in use; null goes back to the
// defaults.
void wypPOI_SetServices(const wypPOIServices* services) {
    g_services = services != nullptr ? services : &kDefaultServices;
}

// Serials start at 1, because fetch_add returns the old value: the first point gets 0 + 1.
wypLuaPOIClient::wypLuaPOIClient(goGameObject* ownerObject, const char* name)
    : goClient(&kPointOfInterestParm, ownerObject), serial(g_serial.fetch_add(1) + 1) {
    CopyText(pointName, name, sizeof pointName);
}

// Stores only the pointer, so the definition must outlive its use by the point. The pending bit is
// taken from the count before it grows, so bit and array slot agree: the third feature gets bit 2,
// mask 4.
bool wypLuaPOIClient::AddFeature(const wypPOIFeature* feature) {
    if (feature == nullptr || featureCount >= kMaxFeatures) return false;
    pending |= Mask(featureCount);
    features[featureCount++] = feature;
    return true;
}

bool wypLuaPOIClient::AddTrigger(const wypPOITrigger* trigger) {
    if (trigger == nullptr || triggerCount >= kMaxTriggers) return false;
    triggers[triggerCount++] = trigger;
    return true;
}

Mat44 wypLuaPOIClient::Frame() const {
    Mat44 frame = Mat44_Identity();
    if (owner != nullptr) owner->transform.GetWorldMatrix(&frame);
    return frame;
}

// The holder is kept as an id and looked up on each call, so callers must expect null. A non-zero
// id does not mean the point is held: TryClaim sets it while held is still 0.
goSoldier* wypLuaPOIClient::Holder() const {
    return holder != 0 ? g_services->soldierOf(holder) : nullptr;
}

// Kinds that EvaluateConditions passes over, so they do not reach executeFeature through it.
bool wypLuaPOIClient::IsInstantKind(uint8_t kind) {
    switch (kind) {
    case 0:
    case 7:
    case 9:
    case 10:
    case 11:
    case 14:
    case 15:
    case 16:
        return true;
    default:
        return false;
    }
}

// Runs the features that apply to this soldier and folds their answers into the masks. Started and
// finished bits are only set here and pending bits only cleared, so progress builds up over calls.
void wypLuaPOIClient::EvaluateConditions(const wypPOIFeatureContext& context) {
    const wypPOIServices& s = *g_services;
    const Mat44 frame = Frame();
    wypPOISoldierState soldier;
    const bool present = s.describe(context.soldier, &soldier);
    for (int32_t i = 0; i < featureCount; ++i) {
        const wypPOIFeature* f = features[i];
        if (f == nullptr) continue;
        const uint64_t m = Mask(i);
        // A check-only pass runs just these four kinds, and leaves the stuck time alone at the
        // end.
        if (context.checkOnly && f->kind != 3 && f->kind != 4 && f->kind != 8 && f->kind != 20) continue;
        if (f->delay > 0.0f || IsInstantKind(f->kind)) continue;
        // Without a described soldier the state must not be compared, so a filtered feature is
        // passed over. A soldier that matches a filter need not hold the point.
        if (f->targetCreature != 0 && (!present || f->targetCreature != soldier.objectId)) continue;
        if (f->creatureClass != -1 && (!present || f->creatureClass != soldier.classId)) continue;
        // Neither filter: the holder's alone.
        if (f->targetCreature == 0 && f->creatureClass == -1 &&
            (held == 0 || !present || holder != soldier.objectId))
            continue;
        // Finished without being executed, so a type 8 trigger does not wait for it even if its
        // pending bit is still set.
        if (f->skip != 0) {
            finished |= m;
            continue;
        }
        wypPOIFeatureAnswers answers;
        // The fourth argument stays true until the feature has a started bit.
        s.executeFeature(context.soldier, frame, *f, (started & m) == 0, this, context.record, &answers);
        if (answers.started) started |= m;
        if (answers.finished) finished |= m;
        if (!answers.pending) pending &= ~m;
    }
    if (!context.checkOnly) UpdateStuckTime(context.timeStep);
}

// Adds up the time the holder stands still while the point has an approach feature; CheckTriggers
// treats a total above kStuckSeconds as an arrival. Without an approach the total goes back to 0.
// With a holder that cannot be resolved or described, the time runs on.
void wypLuaPOIClient::UpdateStuckTime(float timeStep) {
    bool approach = false;
    for (int32_t i = 0; i < featureCount && !approach; ++i)
        approach = features[i] != nullptr && features[i]->kind == wypPOIFeature::kApproach;
    if (!approach) {
        stuckTime = 0.0f;
        return;
    }
    wypPOISoldierState state;
    if (goSoldier* h = Holder(); h != nullptr && g_services->describe(h, &state)) {
        const float vx = Vec4_GetX(state.movement), vz = Vec4_GetZ(state.movement);
        // Compares the squared horizontal speed, so the limit is 0.1: at 0.05 the square is 0.0025
        // and the time runs on, at 0.2 it is 0.04 and the total restarts.
        if (vx * vx + vz * vz >= 0.01f || state.busy) {
            stuckTime = 0.0f;
            return;
        }
    }
    stuckTime += timeStep;
}

// The caller picks the moment: the delay is not looked at here, nor are the filters except for
// kDetachPuppet.
void wypLuaPOIClient::ApplyInstantFeature(int32_t index) {
    if (index < 0 || index >= featureCount || features[index] == nullptr) return;
    const wypPOIFeature& f = *features[index];
    const uint64_t m = Mask(index);
    switch (f.kind) {
    case 0:
        started |= m;
        break;
    case 7:
        // Takes at least two calls: the first starts the request, and a later one finishes the
        // feature, either at once if it does not wait or when the request is no longer running.
        if ((started & m) == 0) {
            started |= m;
            g_services->startRequest(f.requestId);
        } else if (f.waitForRequest == 0 || !g_services->requestRunning(f.requestId)) {
            finished |= m;
        }
        break;
    case 9:
    case 10:
    case 16:
        finished |= m;
        break;
    case 11:
        started |= m;
        finished |= m;
        break;
    case wypPOIFeature::kAdvertise:
        CopyText(advertisedTags, f.text, sizeof advertisedTags);
        started |= m;
        // Clearing pending without setting finished keeps a type 8 trigger from waiting on this
        // feature.
        pending &= ~m;
        break;
    case wypPOIFeature::kSetEvent:
        CopyText(eventName, f.text, sizeof eventName);
        started |= m;
        pending &= ~m;
        break;
    case wypPOIFeature::kDetachPuppet:
        // Applies only while the point is not held; otherwise the bits stay untouched and a later
        // call can still do it.
        if (f.targetCreature == 0 && f.creatureClass == -1 && held == 0) {
            started |= m;
            finished |= m;
        }
        break;
    default:
        break;
    }
}

// Target 0 and class -1 match anyone; when both are set, both must match.
bool wypLuaPOIClient::PassesFilters(uint64_t target, int32_t classFilter,
                                    const wypPOISoldierState& soldier) const {
    return (target == 0 || target == soldier.objectId) &&
           (classFilter == -1 || classFilter == soldier.classId);
}

// Every condition must hold, so the first failure ends the test, while an unknown kind passes.
// With no conditions, any soldier that can be described passes.
bool wypLuaPOIClient::TestFacingConditions(const wypPOITrigger& trigger, const goSoldier* soldier) const {
    wypPOISoldierState state;
    if (!g_services->describe(soldier, &state)) return false;
    const Mat44 frame = Frame();
    for (int32_t c = 0; c < std::min(trigger.conditionCount, wypPOITrigger::kMaxConditions); ++c) {
        const wypPOIFacingCondition& k = trigger.conditions[c];
        const float angle = k.angle * kDegrees;
        // Directions are compared by cosine, which falls as the angle grows: a tolerance of 60
        // degrees gives 0.5, so directions 45 degrees apart (0.707) pass and 90 degrees apart (0)
        // fail.
        const float cosTolerance = std::cos(k.tolerance * kDegrees);
        switch (k.kind) {
        case 1: {
            const float speed = std::sqrt(PoiDot3(state.movement, state.movement));
            // The first test keeps a zero speed out of the division below, even when minSpeed is
            // 0.
            if (!(speed > 0.0f) || speed < k.minSpeed) return false;
            // Angle 0 is the frame's z axis and 90 its x axis, where the sine is 1 and the cosine
            // 0. Dividing by the length afterwards allows for a scaled frame.
            const Vec4 d =
                Vec4_Add(Vec4_Scale(frame.r[0], std::sin(angle)), Vec4_Scale(frame.r[2], std::cos(angle)));
            const float dl = std::sqrt(PoiDot3(d, d));
            if (!(dl > 0.0f) || PoiDot3(state.movement, d) / (speed * dl) < cosTolerance) return false;
            break;
        }
        case 2: {
            // The point's forward turned about its y axis by the angle.
            const Vec4 turned =
                Vec4_Add(Vec4_Scale(frame.r[2], std::cos(angle)), Vec4_Scale(frame.r[0], std::sin(angle)));
            const float a = std::sqrt(PoiDot3(turned, turned)),
                        b = std::sqrt(PoiDot3(state.forward, state.forward));
            if (!(a > 0.0f && b > 0.0f) || PoiDot3(turned, state.forward) / (a * b) < cosTolerance)
                return false;
            break;
        }
        case 3:
            // Fails when the answer equals the inversion: invert 0 needs the state present, invert
            // 1 needs it absent.
            if (g_services->stateQuery(soldier, k.stateHash) == (k.invert != 0)) return false;
            break;
        case 4: {
            const float vx = Vec4_GetX(state.movement), vz = Vec4_GetZ(state.movement);
            // Only horizontal movement counts, so a soldier moving straight up or down still
            // passes.
            if (std::sqrt(vx * vx + vz * vz) > 0.001f) return false;
            break;
        }
        case 5:
            // Only the lowest bit is compared; higher bits in either value have no effect.
            if ((g_services->creatureFlag(soldier) & 1u) != (k.value & 1u)) return false;
            break;
        default:
            break;
        }
    }
    return true;
}

namespace {

// Callback for visitSoldiers that keeps its match in the Search. The class is not compared here:
// it is handed to visitSoldiers, which has to do that selection.
bool VisitForSearch(goSoldier* soldier, void* user) {
    Search& r = *static_cast<Search*>(user);
    wypPOISoldierState state;
    if (!wypPOI_Services().describe(soldier, &state)) return true;
    if (r.target != 0 && r.target != state.objectId) return true;
    // With neither filter set only the holder can match, and nobody can while the point is not
    // held.
    if (r.target == 0 && r.classFilter == -1 && (r.point->held == 0 || r.point->holder != state.objectId))
        return true;
    const Vec4 d = Vec4_Sub(state.position, r.centre);
    const float dx = Vec4_GetX(d), dy = Vec4_GetY(d), dz = Vec4_GetZ(d);
    bool match;
    if (r.departures) {
        match = dx * dx + dy * dy + dz * dz > r.radiusSq;
    } else if (r.arrival != nullptr) {
        // Arrival uses an upright cylinder around the centre, so height 2 allows 1 above or below,
        // while departure measures a sphere. The facing test runs last, only for soldiers already
        // in range.
        match = dx * dx + dz * dz <= r.radiusSq && std::fabs(dy) <= 0.5f * r.arrival->height &&
                r.point->TestFacingConditions(*r.arrival, soldier);
    } else {
        match = dx * dx + dy * dy + dz * dz <= r.radiusSq;
    }
    // The last match in visit order wins.
    if (match) r.found = soldier;
    return true;
}

} // namespace

// Keeps a soldier from holding two points: another point found holding it is released before this
// one records the id. A soldier that cannot be described changes nothing.
void wypLuaPOIClient::MarkHeldBy(goSoldier* soldier) {
    wypPOISoldierState state;
    if (!g_services->describe(soldier, &state)) return;
    if (wypLuaPOIClient* other = FindHeldById(state.objectId); other != nullptr && other != this)
        other->Release(soldier);
    holder = state.objectId;
    held = 1;
}

// Returns the first trigger in array order that fires, so the order is the priority; later
// triggers are not evaluated in that call and their side effects do not happen. This is more than
// a query: it clears an AI flag on the holder and can take or drop the hold.
const wypPOITrigger* wypLuaPOIClient::CheckTriggers() {
    const wypPOIServices& s = *g_services;
    goSoldier* holderSoldier = Holder();
    if (holderSoldier != nullptr) s.clearAiFlag08(holderSoldier);
    const Mat44 frame = Frame();
    for (int32_t i = 0; i < triggerCount; ++i) {
        const wypPOITrigger* t = triggers[i];
        if (t == nullptr || t->holdOff > 0.0f) continue;
        const uint64_t m = Mask(i);
        const Vec4 centre = Mat44_Transform(Vec4_Set(t->offset[0], t->offset[1], t->offset[2], 1.0f), frame);
        bool fires = false;
        switch (t->type) {
        case 1: {
            // The 0.1 widens the arrival: a radius of 2 searches 2.1, and radiusSq, which is
            // filled in afterwards from the widened value, becomes 4.41.
            Search r{this, centre, t->targetObject, t->objectClass, t->radius + 0.1f, 0.0f, t, false};
            r.radiusSq = r.radius * r.radius;
            s.visitSoldiers(t->objectClass, &VisitForSearch, &r);
            bool approachArrived = false;
            for (int32_t f = 0; f < featureCount; ++f)
                approachArrived |= features[f] != nullptr && features[f]->kind == wypPOIFeature::kApproach &&
                                   features[f]->arrived != 0;
            // The bit latches: CheckTriggers does not clear it, so a later call still counts the
            // arrival even if its search finds nobody.
            if (r.found != nullptr || approachArrived || stuckTime > kStuckSeconds) fired |= m;
            bool arrived = (fired & m) != 0;
            // The holder's AI may take an arrival back that no approach reported.
            if (arrived && holderSoldier != nullptr && t->mode != 2 && !approachArrived &&
                s.mayWithdrawArrival(holderSoldier)) {
                arrived = false;
                s.clearAiFlag08(holderSoldier);
            }
            // A started but unfinished weapon feature holds the trigger back. Since the fired bit
            // stays, the trigger can still fire once that feature has finished.
            for (int32_t f = 0; f < featureCount && arrived; ++f)
                if (features[f] != nullptr && features[f]->kind == wypPOIFeature::kWeapon &&
                    (started & Mask(f)) != 0 && (finished & Mask(f)) == 0)
                    arrived = false;
            // The hold is taken even when the trigger was held back above. holderSoldier was read
            // at the start, so a soldier found now is first treated as the holder in the next
            // call.
            if (r.found != nullptr && held == 0) MarkHeldBy(r.found);
            fires = arrived;
            break;
        }
        case 2: {
            Search r{this,    centre, t->targetObject, t->objectClass, t->radius, t->radius * t->radius,
                     nullptr, true};
            s.visitSoldiers(t->objectClass, &VisitForSearch, &r);
            if (r.found != nullptr) {
                fires = true;
                wypPOISoldierState state;
                // Any matching departure fires, but only the holder's own frees the point. The id
                // stays in holder, with held at 0.
                if (s.describe(r.found, &state) && state.objectId == holder) held = claimed = 0;
            }
            break;
        }
        case 4: {
            wypPOISoldierState state;
            // Turns a claim made by TryClaim into a hold, provided the claimant passes the
            // trigger's filters.
            if (claimed != 0 && held == 0 && holderSoldier != nullptr && s.describe(holderSoldier, &state) &&
                PassesFilters(t->targetObject, t->objectClass, state)) {
                // A soldier linked to the player's point is turned away, and the id is wiped too,
                // because TryClaim accepts a new soldier only when holder is 0 or already its own
                // id.
                if (IsHolderLinkedToPlayer(holderSoldier)) {
                    holder = 0;
                    held = claimed = 0;
                } else {
                    MarkHeldBy(holderSoldier);
                    fires = true;
                }
            }
            break;
        }
        case 5:
            fires = held == 0;
            break;
        case 6:
        case 7: {
            const bool on = s.sphereOnScreen(centre, t->radius, t->screenRect);
            fires = t->type == 6 ? on : !on;
            break;
        }
        case 8:
            // Pending bits without a finished bit block the trigger: pending 6 and finished 2
            // leave 4, so it waits. With no pending bits it fires at once.
            fires = (pending & ~finished) == 0;
            break;
        case 9:
            // An empty received event cannot match, whatever eventHash holds, and both counters
            // must be equal.
            fires = eventCounters[0] == eventCounters[1] && receivedEvent[0] != '\0' &&
                    StringHash64NoCase(receivedEvent) == t->eventHash;
            break;
        default:
            break;
        }
        if (fires) return t;
    }
    return nullptr;
}

// The distance is written only when maxDistance is 0 or more, and then even for a point that is
// too far away; a negative limit skips the test. A filter without tags accepts any point that gets
// past it.
bool wypLuaPOIClient::MatchesSearch(const wypPOISearchFilter& filter, float* distance) const {
    if (ServerId() != kWypServerId || Kind() != kWypKindPointOfInterest) return false;
    if (filter.maxDistance >= 0.0f) {
        const Vec4 d = Vec4_Sub(Frame().r[3], filter.position);
        const float length = std::sqrt(PoiDot3(d, d));
        if (distance != nullptr) *distance = length;
        if (length > filter.maxDistance) return false;
    }
    if (filter.tags == nullptr || filter.tagCount <= 0) return true;
    // The advertised tags, split at ':' (empty pieces are no tags).
    uint64_t own[kTextLength / 2];
    int32_t ownCount = 0;
    for (const char* p = advertisedTags; *p != '\0';) {
        const char* end = std::strchr(p, ':');
        const int32_t n = int32_t(end != nullptr ? end - p : std::strlen(p));
        if (n > 0 && ownCount < int32_t(std::size(own))) own[ownCount++] = StringHash64NoCaseN(p, n);
        // Steps over the separator as well; the last piece has none, so p lands on the terminator
        // and the loop ends.
        p += n + (end != nullptr ? 1 : 0);
    }
    int32_t matched = 0;
    for (int32_t i = 0; i < filter.tagCount; ++i) {
        const uint64_t hash = filter.tags[i] != nullptr ? StringHash64NoCase(filter.tags[i]) : 0;
        if (std::find(own, own + ownCount, hash) != own + ownCount) ++matched;
    }
    switch (filter.mode) {
    case 0:
        return matched > 0;
    case 1:
        return matched == filter.tagCount;
    case 2:
        // Also refuses extra tags: a point advertising a and b against a filter of a alone has
        // matched 1 and ownCount 2, so mode 1 accepts it and this mode does not.
        return matched == filter.tagCount && ownCount == matched;
    default:
        return true;
    }
}

// Reserves the point without holding it; a type 4 trigger makes the hold later. A different id
// already in holder refuses the claim.
bool wypLuaPOIClient::TryClaim(goSoldier* soldier) {
    wypPOISoldierState state;
    if (!g_services->describe(soldier, &state)) return false;
    // Has to come before the Holder() call below, which resolves this id.
    if (holder == 0) holder = state.objectId;
    if (holder != state.objectId) return false;
    // A soldier that does not resolve, or is linked to the player's point, leaves no id or claim
    // behind.
    if (Holder() == nullptr || IsHolderLinkedToPlayer(soldier)) {
        holder = 0;
        held = claimed = 0;
        return false;
    }
    claimed = 1;
    return true;
}

// Id 0, or an id with no soldier, ends the hold but leaves the old id in holder.
void wypLuaPOIClient::SetHolder(uint64_t objectId) {
    goSoldier* soldier = objectId != 0 ? g_services->soldierOf(objectId) : nullptr;
    if (soldier == nullptr) {
        held = 0;
        return;
    }
    MarkHeldBy(soldier);
}

// Adds the disowned mark to ReleaseIfHeldBy, and only when this soldier really held the point.
bool wypLuaPOIClient::Release(goSoldier* soldier) {
    if (!ReleaseIfHeldBy(soldier)) return false;
    disowned = 1;
    return true;
}

bool wypLuaPOIClient::ReleaseIfHeldBy(goSoldier* soldier) {
    wypPOISoldierState state;
    if (held == 0 || !g_services->describe(soldier, &state) || state.objectId != holder) return false;
    // Finds the soldier through holder, so it must run while holder still has this soldier's id.
    RestoreHolderOverride();
    held = 0;
    return true;
}

goSoldier* wypLuaPOIClient::RestoreHolderOverride() {
    goSoldier* h = Holder();
    if (h == nullptr) return nullptr;
    int32_t* saved = nullptr;
    // A value already at -1 is left alone, or a second call would overwrite the saved number: 5 is
    // saved and becomes -1, and the next call changes nothing.
    if (int32_t* value = g_services->overrideValue(h, &saved); value != nullptr && *value != -1) {
        if (saved != nullptr) *saved = *value;
        *value = -1;
    }
    return h;
}

goSoldier* wypLuaPOIClient::ZeroHolderOverride() {
    goSoldier* h = Holder();
    if (h == nullptr) return nullptr;
    int32_t* saved = nullptr;
    if (int32_t* value = g_services->overrideValue(h, &saved)) *value = 0;
    return h;
}

bool wypLuaPOIClient::SetUserFlag(const char* name) {
    if (name == nullptr) return false;
    // Hashes no more characters than CopyText keeps, so a long name matches its truncated copy.
    // Names that differ only beyond that length count as the same flag.
    const uint64_t hash = StringHash64NoCaseN(name, kUserFlagLength - 1);
    for (int32_t i = 0; i < userFlagCount; ++i)
        if (StringHash64NoCase(userFlags[i]) == hash) return true;
    // Comes after the search, so a flag that is already set still answers true when the list is
    // full.
    if (userFlagCount >= kMaxUserFlags) return false;
    CopyText(userFlags[userFlagCount++], name, kUserFlagLength);
    return true;
}

void wypLuaPOIClient::ClearUserFlag(const char* name) {
    if (name == nullptr) return;
    const uint64_t hash = StringHash64NoCaseN(name, kUserFlagLength - 1);
    for (int32_t i = 0; i < userFlagCount; ++i)
        if (StringHash64NoCase(userFlags[i]) == hash) {
            // The last flag fills the gap, so the order changes and an index or pointer from
            // GetUserFlag may then show another flag. The test avoids a memcpy of a slot onto
            // itself, which is undefined.
            if (i != userFlagCount - 1)
                std::memcpy(userFlags[i], userFlags[userFlagCount - 1], kUserFlagLength);
            --userFlagCount;
            return;
        }
}

const char* wypLuaPOIClient::GetUserFlag(int32_t index) const {
    return index >= 0 && index < userFlagCount ? userFlags[index] : nullptr;
}
bool wypLuaPOIClient::RunsControllingFeature() const {
    for (int32_t i = 0; i < featureCount; ++i) {
        const wypPOIFeature* f = features[i];
        // Only features in progress count: a feature not yet started, or already finished, does
        // not control the soldier.
        if (f == nullptr || (started & Mask(i)) == 0 || (finished & Mask(i)) != 0) continue;
        switch (f->kind) {
        case 1:
        case 3:
        case 4:
        case 5:
        case 6:
        case 8:
        case 21:
            return true;
        default:
            break;
        }
    }
    return false;
}

bool wypLuaPOIClient::IsUnderControl(const goSoldier* soldier) {
    const wypLuaPOIClient* point = FindHeldBy(soldier);
    return point != nullptr && point->RunsControllingFeature();
}

wypLuaPOIClient* wypLuaPOIClient::FindHeldBy(const goSoldier* soldier) {
    if (wypServer_Get() == nullptr) return nullptr;
    wypPOISoldierState state;
    return FindHeldById(soldier != nullptr && g_services->describe(soldier, &state) ? state.objectId : 0);
}

// Searches the active contexts only and returns the first match. A point that is merely claimed is
// not found, because its held is still 0.
wypLuaPOIClient* wypLuaPOIClient::FindHeldById(uint64_t id) {
    wypServer* server = wypServer_Get();
    if (server == nullptr) return nullptr;
    for (int32_t i = 0; i < server->activeContexts.count; ++i) {
        const auto* context = static_cast<const wypServerContext*>(server->activeContexts.entries[i]);
        const uint32_t count = context->ActiveCount(kWypKindPointOfInterest);
        for (uint32_t k = 0; k < count; ++k) {
            auto* point = static_cast<wypLuaPOIClient*>(context->ActiveAt(kWypKindPointOfInterest, k));
            if (point->held != 0 && point->holder == id) return point;
        }
    }
    return nullptr;
}

// True when the soldier holds a point that is listed as a partner of the point held by the
// player's creature. TryClaim and the type 4 trigger use this to turn such a soldier away.
bool wypLuaPOIClient::IsHolderLinkedToPlayer(const goSoldier* soldier) {
    goPlayer* player = goPlayer_Current();
    if (player == nullptr || player->creature == nullptr) return false;
    const wypLuaPOIClient* playerPoint = FindHeldBy(player->creature);
    if (playerPoint == nullptr) return false;
    for (int32_t f = 0; f < playerPoint->featureCount && f < kMaxFeatures; ++f) {
        const wypPOIFeature* feature = playerPoint->features[f];
        if (feature == nullptr || feature->kind != wypPOIFeature::kPartners) continue;
        for (uint64_t id : feature->partners) {
            goClient* resolved = GameObjectId_ResolveClient(id);
            // The id can resolve to a client of another kind, so server and kind are checked
            // before the static_cast.
            if (resolved == nullptr || resolved->ServerId() != kWypServerId ||
                resolved->Kind() != kWypKindPointOfInterest)
                continue;
            const auto* partner = static_cast<const wypLuaPOIClient*>(resolved);
            if (partner->held == 0 || (partner->holder & kSubObjectBits) != 0) continue;
            goGameObject* holder = GameObjectId_Resolve(partner->holder);
            if (holder != nullptr && holder->GetLinkedCreature() == soldier) return true;
        }
    }
    return false;
}
