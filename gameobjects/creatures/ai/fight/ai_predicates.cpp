/*
 * Evaluates conditions held as data records. A record's predicate number picks a row of a table,
 * the row's routine returns 32 raw bits, and the row's kind says how bhvrExpr_EvalCondition
 * decodes them and compares them with the record's operand. Routines read creatures through
 * installed hooks and give a fixed fallback answer when a hook, creature or target is absent; some
 * evaluate further conditions and so re-enter the evaluator. File-wide state holds the hooks, a
 * small facts cache shared by one outermost evaluation, and the depth and work counters that end
 * runaway nesting. Nothing here locks that state, so evaluations must not run on two threads at
 * once.
 */
#include "gameobjects/creatures/ai/fight/ai_predicates.h"

#include "core/system/debug_output.h"
#include "gameobjects/creatures/ai/fight/ai_half.h"
#include "gameobjects/creatures/ai/fight/fight_system.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace {

// Zeroed until AIPredHooks_Install, so a routine has to test a hook pointer before it calls
// through it.
constinit AIPredHooks g_predHooks{};
// Goes on counting after the log has gone quiet: only the first eight errors print a line.
int32_t g_dataErrors = 0;
bool g_limitHit = false; // since the last reset (tests, the fuzz target)
// Nest clears it at depth 0 and sets it when a level is refused; the list loops read it to stop
// early instead of walking on through items that would be refused too.
bool g_limitNow = false; // in the running top-level evaluation
// Nesting depth and the work left of the evaluation that started at depth 0.
int32_t g_depth = 0;
// One budget for the whole tree of nested calls, so a wide list uses it up just as a deep one
// does.
int32_t g_work = 0;

// 180 / pi, radians to degrees.
constexpr float kDegrees = 57.295776f;

// Reads a parameter out of the instruction. Offsets count from the start of the record, not from
// the end of its common fields, and the same offset holds different types for different
// predicates: byte 8 may be a pointer, a key, a float or a count. The memcpy avoids alignment and
// aliasing trouble.
template <class T> T Param(const AICondition* c, int32_t offset) {
    T v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(c) + offset, sizeof v);
    return v;
}

// Bool, Float and Int pack a result into the 32 bits a routine returns. The evaluator unpacks them
// by the kind in the table, so a routine's packing and its row have to be changed together.
uint32_t Bool(bool b) {
    return b ? 1u : 0u;
}
// Keeps the bit pattern and does not convert: 1.0f becomes 0x3F800000.
uint32_t Float(float f) {
    return std::bit_cast<uint32_t>(f);
}
// A negative number survives the trip: -1 travels as 0xFFFFFFFF and the evaluator's int32_t cast
// brings -1 back.
uint32_t Int(int32_t i) {
    return uint32_t(i);
}

// Null for a null pointer, a zero handle, an absent resolver or a handle that does not resolve, so
// callers need just one null test.
goSoldier* PredTarget(const TypedHandle* h) {
    return h != nullptr && *h != 0 && g_predHooks.resolve != nullptr ? g_predHooks.resolve(*h) : nullptr;
}

// The facts of the creatures one evaluation reads, gathered once: every instruction of a list
// asks for the same two creatures, and the hook reads them from several systems. Nothing an
// instruction does changes them, so they hold until the outermost evaluation returns.
struct CachedFacts {
    // The lookup key is the bare pointer. It says nothing about the creature's lifetime, which is
    // one reason entries must not outlive an evaluation.
    goSoldier* who;
    // A failed read is kept too, so a creature without facts costs one hook call per evaluation
    // and not one per instruction.
    bool ok;
    AICreatureFacts facts;
};
constexpr int32_t kFactsSlots = 4;
CachedFacts g_factsCache[kFactsSlots];
// Filled slots, counted from slot 0. Setting it to 0 empties the cache without touching the
// records.
int32_t g_factsUsed = 0;
// Round-robin position for replacement once the slots are full.
int32_t g_factsNext = 0;
int32_t g_factsLast = -1; // never evicted: a pair's first creature while its second is read
// Open evaluations. At 0 the cache keeps nothing from one call to the next.
int32_t g_factsScopes = 0;
// Zeroed record that references can bind to when a creature has no facts.
const AICreatureFacts kNoFacts{};

// Marks the lifetime of the cached facts. Scopes nest, and only the outermost one empties the
// cache, so nested conditions reuse what the outer ones gathered.
struct FactsScope {
    FactsScope() {
        // Emptied on entry and not on exit: whatever an earlier evaluation left behind may
        // describe a creature that has moved, changed or gone since.
        if (g_factsScopes++ == 0) g_factsUsed = 0, g_factsLast = -1;
    }
    ~FactsScope() { --g_factsScopes; }
    FactsScope(const FactsScope&) = delete;
    FactsScope& operator=(const FactsScope&) = delete;
};

// Cleared in 64-byte pieces: one clear of the whole record compiles to a string store whose
// start-up costs more than the stores themselves, and every evaluation clears two records.
void ZeroFacts(AICreatureFacts* f) {
    auto* bytes = reinterpret_cast<unsigned char*>(f);
    size_t at = 0;
    for (; at + 64 <= sizeof *f; at += 64) std::memset(bytes + at, 0, 64);
    // The rest after the whole pieces: a record of 200 bytes would take three clears of 64 and one
    // of 8.
    if (at < sizeof *f) std::memset(bytes + at, 0, sizeof *f - at);
}

// The creature's facts, valid until the next call; null when it has none.
const AICreatureFacts* FactsOf(goSoldier* creature) {
    // Looks the creature up by pointer, and on a miss fills a slot through the facts hook. The
    // returned pointer leads into the cache, so a caller that goes on to read several other
    // creatures needs PredFacts, which copies.
    if (creature == nullptr || g_predHooks.facts == nullptr) return nullptr;
    if (g_factsScopes == 0) g_factsUsed = 0; // outside an evaluation nothing is kept
    for (int32_t i = 0; i < g_factsUsed; ++i)
        if (g_factsCache[i].who == creature) {
            g_factsLast = i;
            return g_factsCache[i].ok ? &g_factsCache[i].facts : nullptr;
        }
    // Free slots are used first, then the oldest round-robin position is overwritten.
    int32_t slot = g_factsUsed < kFactsSlots ? g_factsUsed++ : g_factsNext++ % kFactsSlots;
    // Both holds its first creature's record while asking for the second, so the slot handed out
    // last must be stepped over. With all four filled, g_factsNext at 2 and slot 2 handed out
    // last, the first pick is 2 and this line moves it to 3.
    if (slot == g_factsLast) slot = g_factsNext++ % kFactsSlots;
    CachedFacts& c = g_factsCache[slot];
    // The slot may hold another creature's data, and a field the hook leaves alone must read as
    // zero.
    ZeroFacts(&c.facts);
    c.who = creature;
    c.ok = g_predHooks.facts(creature, &c.facts);
    g_factsLast = slot;
    return c.ok ? &c.facts : nullptr;
}
// Copies the facts, so they stay valid whatever is read afterwards. On failure the output is a
// zeroed record, not leftover memory.
bool PredFacts(goSoldier* creature, AICreatureFacts* out) {
    const AICreatureFacts* f = FactsOf(creature);
    *out = f != nullptr ? *f : kNoFacts;
    return f != nullptr;
}
// The move values are read on demand: few entries ask for them and no common list does.
AIMoveFacts MoveFactsOf(goSoldier* creature) {
    // Not cached: each call goes to the hook. A hook that fails halfway through has its partial
    // values thrown away, so callers see either a full record or zeros.
    AIMoveFacts m{};
    if (creature != nullptr && g_predHooks.moveFacts != nullptr && !g_predHooks.moveFacts(creature, &m))
        m = AIMoveFacts{};
    return m;
}

// Self and target as references into the facts cache, for use within one routine. They must not be
// kept across further FactsOf calls, which may reuse the slots.
struct Pair {
    const AICreatureFacts& s;
    const AICreatureFacts& t;
    // From self to target, in world space.
    float d[3];
    bool ok;
};
// Reads both creatures and the vector between them. The target is not looked up when self has no
// facts.
Pair Both(goSoldier* self, const TypedHandle* target) {
    const AICreatureFacts* s = FactsOf(self);
    const AICreatureFacts* t = s != nullptr ? FactsOf(PredTarget(target)) : nullptr;
    const bool ok = s != nullptr && t != nullptr;
    // If either side is absent both references go to the zeroed record, so a routine cannot mix
    // one real creature with one empty one.
    Pair p{ok ? *s : kNoFacts, ok ? *t : kNoFacts, {}, ok};
    // Rows 0 to 2 of the world matrix are used as the creature's axes and row 3 as its position.
    for (int i = 0; i < 3; ++i) p.d[i] = ok ? p.t.world[3][i] - p.s.world[3][i] : 0.0f;
    return p;
}
// The second operand is a matrix row of four; its last component is left out.
float Dot(const float a[3], const float b[4]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
float Length(const float a[3]) {
    return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
}
// Not clamped at the top: health 150 of 100 gives 1.5.
float Fraction(float health, float maximum) {
    return maximum > 0.0f ? health / maximum : 0.0f; // no division by a non-positive maximum
}
bool MovementIn3To6(int32_t state) {
    return state >= 3 && state <= 6;
}
// Unsigned angle in degrees, 0 to 180. Callers that need a side add the sign themselves from a dot
// product.
float AngleBetween(const float a[3], const float b[3]) {
    const float la = Length(a), lb = Length(b);
    // Written as a negated test so that a NaN length returns 0 as well, along with a zero vector,
    // which has no direction.
    if (!(la > 0.0f) || !(lb > 0.0f)) return 0.0f;
    // Rounding can push the cosine of two parallel vectors slightly past 1, and acos would then
    // return NaN.
    const float c = std::clamp((a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) / (la * lb), -1.0f, 1.0f);
    return std::acos(c) * kDegrees;
}

// Routines -------------------------------------------------------------------------------------

#define AIPRED(name)                                                                                         \
    uint32_t name(goSoldier* self, const TypedHandle* target, const AICondition* c, const TypedHandle*)
#define AIPRED_UNUSED (void)self, (void)target, (void)c

// Answers rows that have no routine of their own. Zero bits read as 0.0, 0 or false depending on
// the row's kind, so a condition on such a row can still hold: a float test for less than 5 does.
AIPRED(None) {
    AIPRED_UNUSED;
    return 0;
}
// Angle between the line to the target and the horizontal plane, 0 to 90 degrees and without a
// sign. For an offset of (3, 4, 0) the horizontal part is 3 and the length 5, so acos(0.6) gives
// about 53 degrees; a target the same height below gives the same answer.
AIPRED(TargetElevation) {
    (void)c;
    Pair p = Both(self, target);
    const float len = Length(p.d);
    if (!p.ok || !(len > 0.0f)) return Float(0.0f);
    const float h = std::sqrt(p.d[0] * p.d[0] + p.d[2] * p.d[2]);
    return Float(std::acos(std::clamp(h / len, -1.0f, 1.0f)) * kDegrees);
}
// Reads 0 without a target, so a test for closer than some distance holds then. Data that needs a
// real target has to test for one as well.
AIPRED(TargetDistance) {
    (void)c;
    Pair p = Both(self, target);
    return Float(p.ok ? Length(p.d) : 0.0f);
}
AIPRED(HasActiveMove) {
    (void)target, (void)c;
    AICreatureFacts f;
    return Bool(PredFacts(self, &f) && f.hasActiveMove != 0);
}
AIPRED(HasMoveTarget) {
    (void)target, (void)c;
    AICreatureFacts f;
    // The handle alone is not enough: one that no longer resolves counts as no target.
    return Bool(PredFacts(self, &f) && g_predHooks.resolve != nullptr && f.moveTarget != 0 &&
                g_predHooks.resolve(f.moveTarget) != nullptr);
}
AIPRED(MovementState3) {
    (void)target, (void)c;
    AICreatureFacts f;
    return Bool(PredFacts(self, &f) && f.movementState == 3);
}
AIPRED(TargetMovementState3) {
    (void)self, (void)c;
    AICreatureFacts f;
    // The row's kind compares just the low byte, which is 255 here and so matches neither 0 nor 1.
    // Without a target the equal test fails for both operands and the not-equal test holds for
    // both.
    if (!PredFacts(PredTarget(target), &f)) return Int(-1);
    return Bool(f.movementState == 3);
}
AIPRED(TargetMovementState3To6) {
    (void)self, (void)c;
    AICreatureFacts f;
    return Bool(PredFacts(PredTarget(target), &f) && MovementIn3To6(f.movementState));
}
// Which side of self the target is on, along one of self's axes. Creatures face along -z, so row 2
// with sign -1 means in front: for an unrotated self and an offset of (0, 0, -3) the product is 3
// and the test holds. A target exactly on the dividing plane is on neither side.
template <int Row, int Sign> AIPRED(AxisTest) {
    (void)c;
    Pair p = Both(self, target);
    return Bool(p.ok && float(Sign) * Dot(p.d, p.s.world[Row]) > 0.0f);
}
// The same projection as AxisTest, returned as a signed distance; 0 can mean level with self or no
// target.
template <int Row, int Sign> AIPRED(AxisOffset) {
    (void)c;
    Pair p = Both(self, target);
    return Float(p.ok ? float(Sign) * Dot(p.d, p.s.world[Row]) : 0.0f);
}
// Uses the target's axes while the vector still runs from self to target, so the sense turns
// round: a positive product with the target's up axis means self is below the target.
template <int Row, int Sign> AIPRED(TargetAxisTest) {
    (void)c;
    Pair p = Both(self, target);
    return Bool(p.ok && float(Sign) * Dot(p.d, p.t.world[Row]) > 0.0f);
}
// The health entries read the one record in place: they are in most lists, and a copy of the
// facts costs more than the test.
AIPRED(HealthFraction) {
    (void)target, (void)c;
    const AICreatureFacts* f = FactsOf(self);
    return Float(f != nullptr ? Fraction(f->health, f->maxHealth) : 0.0f);
}
AIPRED(Health) {
    (void)target, (void)c;
    const AICreatureFacts* f = FactsOf(self);
    return Float(f != nullptr ? f->health : 0.0f);
}
// Without a target this reads 0, the same as a target with no health left.
AIPRED(TargetHealthFraction) {
    (void)self, (void)c;
    const AICreatureFacts* f = FactsOf(PredTarget(target));
    return Float(f != nullptr ? Fraction(f->health, f->maxHealth) : 0.0f);
}
AIPRED(TargetHealth) {
    (void)self, (void)c;
    const AICreatureFacts* f = FactsOf(PredTarget(target));
    return Float(f != nullptr ? f->health : 0.0f);
}
AIPRED(TargetInDataGroup) {
    (void)self;
    AICreatureFacts f;
    return Bool(PredFacts(PredTarget(target), &f) && f.dataGroup == Param<uint64_t>(c, 16));
}
AIPRED(TargetHasMarker) {
    (void)self;
    goSoldier* t = PredTarget(target);
    return Bool(t != nullptr && g_predHooks.hasMarker != nullptr &&
                g_predHooks.hasMarker(t, Param<uint64_t>(c, 16)));
}
// The self form keeps its key at byte 8, the target form above at byte 16.
AIPRED(HasMarker) {
    (void)target;
    return Bool(self != nullptr && g_predHooks.hasMarker != nullptr &&
                g_predHooks.hasMarker(self, Param<uint64_t>(c, 8)));
}
// Both forms read the key at byte 16, unlike the two marker tests above.
template <bool OnTarget> AIPRED(MarkerHasEntity) {
    goSoldier* who = OnTarget ? PredTarget(target) : self;
    return Bool(who != nullptr && g_predHooks.markerHasEntity != nullptr &&
                g_predHooks.markerHasEntity(who, Param<uint64_t>(c, 16)));
}
AIPRED(HostileAndEngaged) {
    (void)c;
    goSoldier* t = PredTarget(target);
    return Bool(t != nullptr && t != self && g_predHooks.hostile != nullptr && g_predHooks.hostile(self, t));
}
// Holds inside a column one unit wide in both directions around self's up axis, which tilts with
// self. For an upright, unrotated self an offset of (0.3, 2, 0.4) passes and (0.6, 2, 0) does not.
AIPRED(TargetDirectlyAbove) {
    (void)c;
    Pair p = Both(self, target);
    return Bool(p.ok && Dot(p.d, p.s.world[1]) > 0.0f && std::fabs(Dot(p.d, p.s.world[0])) < 0.5f &&
                std::fabs(Dot(p.d, p.s.world[2])) < 0.5f);
}
AIPRED(TargetHasMoveItems) {
    (void)self, (void)c;
    AICreatureFacts f;
    return Bool(PredFacts(PredTarget(target), &f) && f.moveItemCount > 0);
}
AIPRED(TargetHasMoveItemKey) {
    (void)self;
    AICreatureFacts f;
    if (!PredFacts(PredTarget(target), &f)) return 0;
    const uint64_t key = Param<uint64_t>(c, 16);
    // The count comes from the hook, so it is limited to the keys scanned here; a negative count
    // reads as none.
    const int32_t n = std::clamp(f.moveItemCount, 0, kAIPredMoveKeys);
    for (int32_t i = 0; i < n; ++i)
        if (f.moveItemKeys[i] == key) return 1;
    return 0;
}
// Height is left out: an offset of (3, 10, 4) gives 5.
AIPRED(TargetHorizontalDistance) {
    (void)c;
    Pair p = Both(self, target);
    return Float(p.ok ? std::sqrt(p.d[0] * p.d[0] + p.d[2] * p.d[2]) : 0.0f);
}
// Where self stands as seen from the target: 0 straight ahead, positive on the target's +x side,
// negative on the other. For an unrotated target, self at +x gives 90 and at -x gives -90; exactly
// behind gives -180, because a side product of 0 takes the negative branch.
AIPRED(AngleFromTargetFacing) {
    (void)c;
    Pair p = Both(self, target);
    if (!p.ok) return Float(0.0f);
    const float toSelf[3] = {-p.d[0], -p.d[1], -p.d[2]};
    const float facing[3] = {-p.t.world[2][0], -p.t.world[2][1], -p.t.world[2][2]};
    const float a = AngleBetween(facing, toSelf);
    return Float(Dot(toSelf, p.t.world[0]) > 0.0f ? a : -a);
}
AIPRED(MovementState3To6) {
    (void)target, (void)c;
    AICreatureFacts f;
    return Bool(PredFacts(self, &f) && MovementIn3To6(f.movementState));
}
AIPRED(IsOnScreen) {
    (void)target, (void)c;
    AICreatureFacts f;
    return Bool(PredFacts(self, &f) && g_predHooks.sphereVisible != nullptr &&
                g_predHooks.sphereVisible(f.world[3], f.capsuleRadius));
}
// Time for which a point of self has stayed inside a part of the screen, tested against byte 16.
// Evaluating it changes the timer: each evaluation with the point in bounds adds a frame step, and
// one with it out of bounds sets the timer back to 0. With steps of 0.25 and a limit of 1.0 the
// fifth evaluation in a row is the first to hold.
AIPRED(OnScreenTimer) {
    (void)target;
    float* timer =
        self != nullptr && g_predHooks.onScreenTimer != nullptr ? g_predHooks.onScreenTimer(self) : nullptr;
    AICreatureFacts f;
    if (timer == nullptr || !PredFacts(self, &f)) return 0;
    // Starts as the creature's own position. The joint hook's result is ignored, so this position
    // stands if the hook leaves the point alone.
    float point[3] = {f.world[3][0], f.world[3][1], f.world[3][2]};
    if (g_predHooks.jointPosition != nullptr)
        (void)g_predHooks.jointPosition(self, Param<uint64_t>(c, 8), point);
    bool culled = false;
    float nx = 0.0f, ny = 0.0f;
    // A point that cannot be projected counts as off screen and restarts the time.
    if (g_predHooks.projectToScreen == nullptr || !g_predHooks.projectToScreen(point, &culled, &nx, &ny)) {
        *timer = 0.0f;
        return 0;
    }
    // Bytes 20 and 24 bound the projected x and y to either side of 0; a point exactly on a bound
    // is still inside.
    if (culled || std::fabs(nx) > Param<float>(c, 20) || std::fabs(ny) > Param<float>(c, 24))
        *timer = 0.0f;
    else
        *timer += g_predHooks.frameStep != nullptr ? g_predHooks.frameStep() : 0.0f;
    return Bool(*timer > Param<float>(c, 16));
}
AIPRED(TargetIsMoveTargetUnblocked) {
    (void)c;
    goSoldier* t = PredTarget(target);
    AICreatureFacts f;
    if (t == nullptr || !PredFacts(self, &f) || g_predHooks.resolve == nullptr ||
        g_predHooks.resolve(f.moveTarget) != t)
        return 0;
    // A target without a fight book lists nobody, so self counts as unblocked there.
    const tFightSystem* book = g_predHooks.fightSystem != nullptr ? g_predHooks.fightSystem(t) : nullptr;
    return Bool(book == nullptr ||
                (!book->IsNonAggressiveAttacker(self) && !book->IsAttackerAgainstInvulnerable(self)));
}
AIPRED(LevelVariable) {
    (void)target;
    const char* name = Param<const char*>(c, 8);
    return Int(name != nullptr && g_predHooks.levelVariable != nullptr ? g_predHooks.levelVariable(self, name)
                                                                       : 0);
}
AIPRED(AttributeConditions) {
    (void)target;
    // Byte 8 points to the attribute status record; without one there is nothing to fail.
    const void* status = Param<const void*>(c, 8);
    if (status == nullptr) return Bool(self != nullptr);
    return Bool(self != nullptr && g_predHooks.attributeConditions != nullptr &&
                g_predHooks.attributeConditions(self, status));
}
AIPRED(ScriptCondition) {
    (void)target;
    const char* hook = Param<const char*>(c, 8);
    return Bool(self != nullptr && hook != nullptr && g_predHooks.scriptCondition != nullptr &&
                g_predHooks.scriptCondition(self, hook));
}
AIPRED(ScriptValue) {
    (void)target;
    const char* hook = Param<const char*>(c, 8);
    float v = 0.0f;
    // The hook may have written a value before it failed, hence the reset to 0.
    if (self == nullptr || hook == nullptr || g_predHooks.scriptValue == nullptr ||
        !g_predHooks.scriptValue(self, hook, &v))
        v = 0.0f;
    return Float(v);
}
// The resource record {key, minimum, maximum} is held in the instruction from byte 8.
AIPRED(ResourceCondition) {
    (void)target;
    return Bool(self != nullptr && g_predHooks.resourceCondition != nullptr &&
                g_predHooks.resourceCondition(self, reinterpret_cast<const uint8_t*>(c) + 8));
}
// A distance under the boolean kind the data stores for it.
AIPRED(HeldThrowableDistance) {
    (void)target, (void)c;
    float d = 0.0f;
    if (self == nullptr || g_predHooks.heldThrowableDistance == nullptr ||
        !g_predHooks.heldThrowableDistance(self, &d) || !std::isfinite(d))
        d = 0.0f;
    return Float(d);
}
// No motion record reads as no ground found (-1), which holds.
AIPRED(MotionValueAtLeast) {
    (void)target;
    float v = -1.0f;
    if (self == nullptr || g_predHooks.groundDistance == nullptr || !g_predHooks.groundDistance(self, &v))
        v = -1.0f;
    // With a limit of 2, a value of 1.5 fails while 2 and more hold; 0 and the -1 for no ground
    // hold through the second test.
    return Bool(v >= Param<float>(c, 8) || v <= 0.0f);
}
// Bit 1 of the traversal record's flag byte: free movement, which keeps its own direction.
constexpr uint8_t kTraversalFlagFree = 0x2;
// The flags are cleared even on failure, but the direction is left as it was, so callers may read
// it just when this returns true.
bool TraversalRecord(goSoldier* self, uint8_t* flags, float direction[3]) {
    *flags = 0;
    return self != nullptr && g_predHooks.traversalRecord != nullptr &&
           g_predHooks.traversalRecord(self, flags, direction);
}
// Angle between self's facing and a view direction. That direction is the traversal record's own
// while its free flag is set, and otherwise the main view's, which overwrites whatever the record
// left in the buffer.
AIPRED(CameraYaw) {
    (void)target, (void)c;
    AICreatureFacts f;
    float view[3];
    uint8_t flags = 0;
    const bool kept = TraversalRecord(self, &flags, view) && (flags & kTraversalFlagFree) != 0;
    if (!PredFacts(self, &f) ||
        (!kept && (g_predHooks.mainViewForward == nullptr || !g_predHooks.mainViewForward(view))))
        return Float(0.0f);
    const float facing[3] = {-f.world[2][0], -f.world[2][1], -f.world[2][2]};
    // Height is dropped so that the view's pitch does not count. A view straight up or down leaves
    // a zero vector, and AngleBetween then gives 0.
    const float level[3] = {view[0], 0.0f, view[2]};
    return Float(std::fabs(AngleBetween(facing, level)));
}
AIPRED(TraversalFlag) {
    (void)target, (void)c;
    uint8_t flags = 0;
    float direction[3];
    return Bool(TraversalRecord(self, &flags, direction) && (flags & kTraversalFlagFree) != 0);
}
AIPRED(TraverseLinkFlagNamed) {
    (void)target;
    const char* name = Param<const char*>(c, 8);
    return Bool(self != nullptr && name != nullptr && g_predHooks.traverseLinkFlag != nullptr &&
                g_predHooks.traverseLinkFlag(self, name));
}
// Self's AI navigation: without a position, a point or a reach radius every point is in reach.
bool NavPath(goSoldier* self, AINavPath* out) {
    *out = AINavPath{};
    return self != nullptr && g_predHooks.aiNavPath != nullptr && g_predHooks.aiNavPath(self, out);
}
float NavPathDistanceSq(const AINavPath& n) {
    float d2 = 0.0f;
    for (int i = 0; i < 3; ++i) d2 += (n.point[i] - n.position[i]) * (n.point[i] - n.position[i]);
    return d2;
}
// Compares squares and so needs no root: with a radius of 2, a point off by (1, 0, 1) gives 2 < 4
// and is in reach. A point exactly at the radius is not.
AIPRED(PathPointInReach) {
    (void)target, (void)c;
    AINavPath n;
    if (!NavPath(self, &n) || !(n.reachRadius > 0.0f) || n.hasPoint == 0 || n.hasPosition == 0)
        return Bool(true);
    return Bool(NavPathDistanceSq(n) < n.reachRadius * n.reachRadius);
}
// Gives 0 when there is nothing to measure, which agrees with PathPointInReach answering true in
// those cases.
AIPRED(PathPointDistance) {
    (void)target, (void)c;
    AINavPath n;
    if (!NavPath(self, &n) || n.hasPoint == 0 || n.hasPosition == 0) return Float(0.0f);
    const float d = std::sqrt(NavPathDistanceSq(n));
    return Float(std::isfinite(d) ? d : 0.0f);
}
AIPRED(PlayerSampleGap) {
    AIPRED_UNUSED;
    return Bool(g_predHooks.playerSampleGap != nullptr && g_predHooks.playerSampleGap());
}
AIPRED(AttributeValue) {
    (void)target;
    return Float(g_predHooks.attributeValue != nullptr
                     ? g_predHooks.attributeValue(self, Param<uint64_t>(c, 8))
                     : 0.0f);
}
AIPRED(PlayerCounterValue) {
    (void)self, (void)target;
    return Int(g_predHooks.playerCounter != nullptr ? g_predHooks.playerCounter(Param<uint64_t>(c, 8)) : 0);
}
AIPRED(IsPlayerTarget) {
    (void)target, (void)c;
    return Bool(self != nullptr && g_predHooks.playerTarget != nullptr && g_predHooks.playerTarget() == self);
}
AIPRED(TargetIsPlayerTarget) {
    (void)self, (void)c;
    goSoldier* t = PredTarget(target);
    return Bool(t != nullptr && g_predHooks.playerTarget != nullptr && g_predHooks.playerTarget() == t);
}
// The target faces -z, so this asks whether the way from self to the target runs along the
// target's facing. With an unrotated target at the origin and self at (0, 0, 5) the offset is (0,
// 0, -5) and the product 5, so self is behind.
AIPRED(BehindTarget) {
    (void)c;
    Pair p = Both(self, target);
    return Bool(p.ok && -Dot(p.d, p.t.world[2]) > 0.0f);
}
AIPRED(HasTarget) {
    (void)self, (void)c;
    return Bool(PredTarget(target) != nullptr);
}
// Angle from self's facing to its move vector. The sign runs opposite to AngleFromTargetFacing:
// for an unrotated self a vector towards +x gives -90 and one towards -x gives 90.
AIPRED(MoveVectorYaw) {
    (void)target, (void)c;
    AICreatureFacts f;
    if (!PredFacts(self, &f)) return Float(0.0f);
    // The facts carry two move vectors; the motion flag picks the second.
    const float* v = f.moveVector[f.motionFlag0 != 0 ? 1 : 0];
    const float forward[3] = {-f.world[2][0], -f.world[2][1], -f.world[2][2]};
    const float vv[3] = {v[0], v[1], v[2]};
    const float a = AngleBetween(forward, vv);
    return Float(Dot(vv, f.world[0]) > 0.0f ? -a : a);
}

// Nearby-creature query: 52 stops at one, 54-57 a quarter and stop at one, others count all.
bool InList(const void* list, uint32_t count, uint64_t value) {
    // An empty or absent list is no filter at all, so it lets each creature through.
    if (list == nullptr || count == 0) return true;
    for (uint32_t i = 0; i < std::min(count, kAIPredListCap); ++i) {
        uint64_t v = 0;
        std::memcpy(&v, static_cast<const uint8_t*>(list) + i * 8u, 8);
        if (v == value) return true;
    }
    return false;
}
// Serves rows 52 to 57, which share the search and the filters and differ in the direction test
// and in how the matches are reported. Creatures must pass all three filters to count.
AIPRED(CreaturesNear) {
    (void)target;
    // Copied, since reading the found creatures below runs through the few cache slots and would
    // overwrite self's record.
    AICreatureFacts s;
    if (!PredFacts(self, &s) || g_predHooks.nearby == nullptr) return 0;
    constexpr int32_t kCapacity = 256;
    goSoldier* found[kCapacity];
    // The hook's return is limited to the buffer in case it reports more creatures than it could
    // store.
    const int32_t n = std::min(g_predHooks.nearby(self, Param<float>(c, 52), found, kCapacity), kCapacity);
    // The filter block starts at byte 8: data groups, marker ids, move-set keys (lists of 8-byte
    // values and their counts); the radius follows at 52.
    const void* groups = Param<const void*>(c, 8);
    const uint32_t groupCount = Param<uint32_t>(c, 16);
    const void* markers = Param<const void*>(c, 24);
    const uint32_t markerCount = Param<uint32_t>(c, 32);
    const void* sets = Param<const void*>(c, 40);
    const uint32_t setCount = Param<uint32_t>(c, 48);
    // The row's own number selects the behaviour, so these rows cannot move in the table without
    // changing this code.
    const int32_t index = c->predicate;
    uint32_t matches = 0;
    // The count stops at 255, so row 53 cannot report more than that.
    for (int32_t i = 0; i < n && matches < 255; ++i) {
        goSoldier* other = found[i];
        AICreatureFacts f;
        if (other == nullptr || other == self || !PredFacts(other, &f)) continue;
        // A creature without a marker keeps 0, so it fails a marker list unless 0 is on it.
        uint64_t marker = 0;
        if (g_predHooks.markerIdOf != nullptr) (void)g_predHooks.markerIdOf(other, &marker);
        // The move-set test comes last and repeats the empty-list check, because MoveFactsOf calls
        // an uncached hook that is worth skipping when no such filter is set.
        if (!InList(groups, groupCount, f.dataGroup) || !InList(markers, markerCount, marker) ||
            (sets != nullptr && setCount != 0 && !InList(sets, setCount, MoveFactsOf(other).moveSet)))
            continue;
        if (index >= 54 && index <= 57) {
            float dx = f.world[3][0] - s.world[3][0], dz = f.world[3][2] - s.world[3][2];
            const float len = std::sqrt(dx * dx + dz * dz);
            // A creature straight above, straight below or at the same spot has no horizontal
            // direction and is passed over.
            if (!(len > 0.0f)) continue;
            dx /= len, dz /= len;
            // Facing (-z) turned about the vertical by the quarter.
            const float a = float(index - 54) * 1.5707964f;
            // For an unrotated self, facing (0, -1) in x and z, row 54 looks along (0, -1), 55
            // along (-1, 0), 56 along (0, 1) and 57 along (1, 0): ahead, left, behind, right.
            const float fx = -s.world[2][0], fz = -s.world[2][2];
            const float rx = fx * std::cos(a) + fz * std::sin(a), rz = -fx * std::sin(a) + fz * std::cos(a);
            if (dx * rx + dz * rz <= 0.7853982f) continue;
        }
        ++matches;
        // The yes-or-no rows are decided by the first match, which saves reading the remaining
        // creatures.
        if (index == 52 || (index >= 54 && index <= 57)) break;
    }
    return index == 53 ? Int(int32_t(matches)) : Bool(matches != 0);
}
AIPRED(Never) {
    AIPRED_UNUSED;
    return 0;
}
AIPRED(SpawnPoolCountAtLeast) {
    (void)target;
    const int32_t count =
        g_predHooks.spawnPoolCount != nullptr ? g_predHooks.spawnPoolCount(self, Param<uint64_t>(c, 16)) : -1;
    // A negative count means no answer and fails even against a negative limit, which a plain
    // comparison of -1 with -5 would let through.
    return Bool(count >= 0 && count >= Param<int32_t>(c, 8));
}
// Tests a list of requirements on self or the target, where byte 28 chooses between any and all.
// Perform picks the record layout and is handed on to the hook as well.
template <bool OnTarget, bool Perform> AIPRED(Requirements) {
    goSoldier* who = OnTarget ? PredTarget(target) : self;
    const uint8_t* list = Param<const uint8_t*>(c, 16);
    const uint32_t count = Param<uint32_t>(c, 24);
    const bool any = Param<uint8_t>(c, 28) != 0;
    // An empty list fails in both modes, unlike an empty condition list, which holds.
    if (who == nullptr || list == nullptr || count == 0 || g_predHooks.meetsRequirement == nullptr) return 0;
    // Requirement records are 12 bytes (ActionRequirement / PickupRequirement).
    for (uint32_t i = 0; i < std::min(count, 64u); ++i) {
        const bool ok =
            g_predHooks.meetsRequirement(who, AIPred_ReadRequirement(list + i * 12u, Perform), Perform);
        if (any && ok) return 1;
        if (!any && !ok) return 0;
    }
    // Reached when no record decided the matter: in all mode each one tested was met, in any mode
    // none was.
    return Bool(!any);
}
template <bool OnTarget> AIPRED(IndexByteNumber) {
    (void)c;
    AICreatureFacts f;
    // The fallbacks differ: -1 for an absent target, 0 for self.
    if (!PredFacts(OnTarget ? PredTarget(target) : self, &f)) return Int(OnTarget ? -1 : 0);
    // 255 stands for not set and hands over to the fallback byte. The result counts from 1, so
    // byte 0 gives 1, and 255 with a fallback of 2 gives 3.
    const int32_t b = f.indexByte == 255 ? f.fallbackIndexByte : f.indexByte;
    return Int(b + 1);
}
AIPRED(TargetMoveSetIs) {
    (void)self;
    AICreatureFacts f;
    goSoldier* t = PredTarget(target);
    return Bool(PredFacts(t, &f) && MoveFactsOf(t).moveSet == Param<uint64_t>(c, 16));
}
// Null for a null creature or when the hook is absent.
goSoldier* PartnerOf(goSoldier* creature) {
    return creature != nullptr && g_predHooks.partner != nullptr ? g_predHooks.partner(creature) : nullptr;
}
// A move flagged 0x20000 shields the target from everyone but its partner.
AIPRED(TargetShielded) {
    (void)c;
    goSoldier* t = PredTarget(target);
    AICreatureFacts f;
    if (!PredFacts(t, &f)) return 0;
    // Invulnerability shields the target even from its partner. For the move flag, a target
    // without a partner is shielded from any attacker, as null differs from self.
    return Bool(f.invulnerable != 0 || ((MoveFactsOf(t).moveFlags & 0x20000u) != 0 && PartnerOf(t) != self));
}
template <bool OnTarget> AIPRED(MoveFlagsAny) {
    AICreatureFacts f;
    goSoldier* who = OnTarget ? PredTarget(target) : self;
    if (!PredFacts(who, &f)) return 0;
    // The mask sits at byte 12 in the target form and at byte 8 in the self form.
    const uint32_t mask = Param<uint32_t>(c, OnTarget ? 12 : 8);
    const AIMoveFacts m = MoveFactsOf(who);
    // The override flips tags and does not add them: tags 0110 with override 0010 leave 0100, so a
    // mask of 0010 finds nothing.
    return Bool(((m.moveTags ^ m.moveTagOverride) & mask) != 0);
}
// The partner link: the partner exists and its data group matches (0: any). The link keeps no
// object references or flag words, so only the "any" pointers and empty masks pass.
AIPRED(PartnerMatches) {
    (void)target;
    goSoldier* partner = PartnerOf(self);
    if (partner == nullptr) return 0;
    const uint64_t group = Param<uint64_t>(c, 16);
    AICreatureFacts f;
    // The partner's facts are read only when a group is asked for, so a partner without facts
    // still passes with group 0.
    if (group != 0 && (!PredFacts(partner, &f) || f.dataGroup != group)) return 0;
    return Bool(Param<const void*>(c, 8) == nullptr && Param<const void*>(c, 24) == nullptr &&
                Param<uint64_t>(c, 32) == 0 && Param<uint32_t>(c, 40) == 0 && Param<uint32_t>(c, 44) == 0);
}
AIPRED(Speed) {
    (void)target, (void)c;
    AICreatureFacts f;
    return Float(PredFacts(self, &f) ? Length(f.velocity) : 0.0f);
}
AIPRED(HorizontalSpeed) {
    (void)target, (void)c;
    AICreatureFacts f;
    return Float(PredFacts(self, &f)
                     ? std::sqrt(f.velocity[0] * f.velocity[0] + f.velocity[2] * f.velocity[2])
                     : 0.0f);
}
AIPRED(VerticalSpeed) {
    (void)target, (void)c;
    AICreatureFacts f;
    return Float(PredFacts(self, &f) ? f.velocity[1] : 0.0f);
}
// Vertical speed against the support: the record's support velocity less the velocity it has of
// its own (its velocity less what it is carried with).
AIPRED(RelativeVerticalSpeed) {
    (void)target, (void)c;
    AICreatureFacts f;
    if (!PredFacts(self, &f)) return Float(0.0f);
    const AIMoveFacts m = MoveFactsOf(self);
    if (m.hasMotionRecord == 0) return Float(f.velocity[1]);
    // With support moving up at 1, self at 3 and 1 of that carried, self's own speed is 2 and the
    // result 1 - 2 = -1.
    return Float(m.supportVelocity[1] - (f.velocity[1] - m.carriedVelocity[1]));
}
AIPRED(AimElevation) {
    (void)target, (void)c;
    AICreatureFacts f;
    if (!PredFacts(self, &f)) return Float(0.0f);
    const float forward[3] = {-f.world[2][0], -f.world[2][1], -f.world[2][2]};
    // Aim along the facing gives -90, at right angles 0 and straight back 90. A zero aim vector
    // also gives -90, since AngleBetween returns 0 for it.
    return Float(AngleBetween(MoveFactsOf(self).aimDirection, forward) - 90.0f);
}
AIPRED(Zero) {
    AIPRED_UNUSED;
    return Float(0.0f);
}
AIPRED(MoveStateW) {
    (void)target, (void)c;
    AICreatureFacts f;
    return Float(PredFacts(self, &f) ? f.moveVector[0][3] : 0.0f);
}
AIPRED(MovePointInSector) {
    (void)target;
    AICreatureFacts f;
    if (!PredFacts(self, &f)) return 0;
    // Into self's frame: the rotation rows are orthonormal, so the inverse is the transpose.
    float v[3];
    for (int i = 0; i < 3; ++i) v[i] = Dot(f.moveVector[0], f.world[i]);
    // Bytes 8 and 9 name the axes, and the halves at 10 and 12 are the sector's bounds in degrees.
    return Bool(AIPred_InSector(v, Param<uint8_t>(c, 8), Param<uint8_t>(c, 9), Param<uint16_t>(c, 10),
                                Param<uint16_t>(c, 12)));
}
AIPRED(MaxFloat) {
    AIPRED_UNUSED;
    return Float(3.4028235e38f);
}
// Tests the action state and a second state word against optional include and exclude masks. An
// absent record demands nothing, and neither does an include mask of 0.
AIPRED(ActionStateMask) {
    (void)target;
    AICreatureFacts f;
    if (!PredFacts(self, &f)) return 0;
    // The modulo keeps the shift in range for any state value.
    const uint32_t m = 1u << (uint32_t(f.actionState) % 32u);
    if (const uint8_t* p = Param<const uint8_t*>(c, 8)) {
        uint16_t include, exclude;
        std::memcpy(&include, p, 2);
        std::memcpy(&exclude, p + 2, 2);
        // A hit in the exclude mask fails whatever the include mask says. State 3 gives the bit 8:
        // include 0x0C passes, exclude 0x08 fails.
        if ((include != 0 && (include & m) == 0) || (exclude & m) != 0) return 0;
    }
    if (const uint8_t* p = Param<const uint8_t*>(c, 16)) {
        uint32_t include, exclude;
        std::memcpy(&include, p, 4);
        std::memcpy(&exclude, p + 4, 4);
        // This word can have several bits set; sharing one with the include mask is enough.
        const uint32_t w = f.stateWord2;
        if ((include != 0 && (include & w) == 0) || (exclude & w) != 0) return 0;
    }
    return 1;
}
// Builds the list header on the stack around the instruction's own items. AIPred_EvalConnected
// enters a nesting level of its own, so this form uses two levels of depth: the instruction's and
// the list's.
AIPRED(ConnectedConditions) {
    AIConnectedList list{Param<const AIConnectedItem*>(c, 8), Param<uint32_t>(c, 16)};
    return Bool(AIPred_EvalConnected(self, target, &list));
}
// Data can make a condition lead back to itself; the depth limit in the evaluator is what ends
// such a loop.
AIPRED(NestedCondition) {
    const AICondition* inner = Param<const AICondition*>(c, 8);
    return Bool(inner != nullptr && bhvrExpr_EvalCondition(inner, self, target));
}
// 86 and 87: the upper bytes of the value are the last predicate's.
template <bool Any> AIPRED(ListCondition) {
    const AICondition* const* items = Param<const AICondition* const*>(c, 8);
    const uint32_t count = Param<uint32_t>(c, 16);
    // The answer for an empty list: all of nothing holds, any of nothing does not.
    bool result = !Any;
    if (items == nullptr) return Bool(result);
    for (uint32_t i = 0; i < std::min(count, kAIPredListCap); ++i) {
        // A null item counts as a failed condition, not as one to skip.
        const bool ok = items[i] != nullptr && bhvrExpr_EvalCondition(items[i], self, target);
        if (Any) {
            result = result || ok; // every one evaluated: they may have side effects
        } else if (!ok) {
            // The all form stops at the first failure, so side effects of later items, such as the
            // screen timer, do not happen.
            return 0;
        }
        // The budget is spent, so further items would only be refused one by one.
        if (g_limitNow) break;
    }
    return Bool(result);
}
template <bool OnTarget> AIPRED(AITableByte) {
    (void)c;
    AICreatureFacts f;
    return Int(PredFacts(OnTarget ? PredTarget(target) : self, &f) ? f.aiTableByte : 0);
}
template <bool OnTarget> AIPRED(ActionRank) {
    (void)c;
    AICreatureFacts f;
    return Int(PredFacts(OnTarget ? PredTarget(target) : self, &f) ? f.actionRank : 0);
}
// What the target can still take on. With a book the book answers; without one nothing is taken
// yet, so the whole limit is free.
template <bool Projectile> AIPRED(TargetFreeWeight) {
    (void)self, (void)c;
    goSoldier* t = PredTarget(target);
    if (t == nullptr) return Int(0);
    const tFightSystem* book = g_predHooks.fightSystem != nullptr ? g_predHooks.fightSystem(t) : nullptr;
    if (book != nullptr) return Int(Projectile ? book->FreeProjectileWeight() : book->FreeFightWeight());
    tFightOwnerFacts o{};
    const tFightHooks& fh = tFightHooks_Installed();
    if (fh.ownerFacts == nullptr || !fh.ownerFacts(t, &o)) return Int(0);
    const AIFightDifficulty& d = AIFightDifficulty_Current();
    // The base limit scaled by the current difficulty, with the fraction cut off below: 3 at a
    // factor of 1.5 gives 4.5 and so 4.
    const float v = Projectile ? float(o.baseProjectileWeightLimit) * d.projectileFactor
                               : float(o.baseFightWeightLimit) * d.fightFactor;
    // Converting a float outside the int32_t range is undefined, so it is clamped first;
    // 2147483520 is the largest float under 2^31.
    return Int(int16_t(int32_t(std::isfinite(v) ? std::clamp(v, -2147483648.0f, 2147483520.0f) : 0.0f)));
}
// Self's entry in its target's fight knowledge.
bool KnowledgeEntry(goSoldier* self, const TypedHandle* target, float position[3], uint8_t* clear) {
    // The owner of the knowledge is the target and the subject is self, so the hook gets them in
    // that order.
    goSoldier* t = PredTarget(target);
    return t != nullptr && self != nullptr && g_predHooks.knowledgeEntry != nullptr &&
           g_predHooks.knowledgeEntry(t, self, position, clear);
}
AIPRED(ObstructedFromTarget) {
    (void)c;
    float at[3];
    // Starts as clear, so an entry whose flag the hook does not write is not reported as
    // obstructed. No entry at all answers false.
    uint8_t clear = 1;
    return Bool(KnowledgeEntry(self, target, at, &clear) && clear == 0);
}
// A distance under the boolean kind the data stores for it.
AIPRED(FightKnowledgeDistance) {
    (void)c;
    float at[3];
    uint8_t clear = 0;
    const AICreatureFacts* s = FactsOf(self);
    if (s == nullptr || !KnowledgeEntry(self, target, at, &clear)) return Float(0.0f);
    // From where self is now to the position the target's entry gives for it.
    const float d[3] = {at[0] - s->world[3][0], at[1] - s->world[3][1], at[2] - s->world[3][2]};
    return Float(Length(d));
}
// A yes or no under the float kind the data stores for it.
AIPRED(KnownByTarget) {
    (void)c;
    float at[3];
    uint8_t clear = 0;
    return Bool(KnowledgeEntry(self, target, at, &clear));
}
AIPRED(TargetPathDirect) {
    (void)c;
    goSoldier* t = PredTarget(target);
    return Bool(t != nullptr && AIPred_PathIsDirect(self, t));
}
AIPRED(TargetOnScreen) {
    (void)self, (void)c;
    goSoldier* t = PredTarget(target);
    AICreatureFacts f;
    if (t == nullptr || g_predHooks.sphereVisible == nullptr || !PredFacts(t, &f)) return 0;
    // Self-made default: the creature's position, which stays in place if the camera hook does not
    // change it.
    float point[3] = {f.world[3][0], f.world[3][1], f.world[3][2]};
    if (g_predHooks.cameraTargetPoint != nullptr) (void)g_predHooks.cameraTargetPoint(t, point);
    return Bool(g_predHooks.sphereVisible(point, 1.0f));
}
AIPRED(TargetOnNavMesh) {
    (void)self, (void)c;
    AICreatureFacts f;
    if (g_predHooks.navNearest == nullptr || !PredFacts(PredTarget(target), &f)) return 0;
    // A thin column through the target: a mesh under or over it, not one beside it.
    const float extents[3] = {0.2f, 10.0f, 0.2f};
    AINavPoint at{};
    // The search column is tall enough to find a floor well above or below, so the height
    // difference has to be checked as well.
    return Bool(g_predHooks.navNearest(f.world[3], extents, &at) &&
                std::fabs(at.position[1] - f.world[3][1]) < 0.5f);
}

// Fills one table row. A row's position is the predicate number stored in the data, so rows must
// not be inserted, removed or reordered. Template routines with two arguments stand in parentheses
// because the preprocessor would otherwise split them at the comma.
#define E(fn, kind)                                                                                          \
    { &fn, nullptr, kind, "" }
// The kind decides how the evaluator reads a routine's bits and which operators count for it.
constexpr uint64_t F = kAIPredFloat, B = kAIPredBool, N = kAIPredEnum, I = kAIPredInt;

} // namespace

// The owners of the entries answering None (the global marker, the attached move point,
// reactions, the traversal record values, the player's flag byte) are listed in app/seams.cpp.
const AIPredEntry kAIPredicateTable[kAIPredicateCount] = {
    E(TargetElevation, F),              // 0
    E(None, F),                         // 1 attached move point angle
    E(TargetDistance, F),               // 2
    E(HasActiveMove, B),                // 3
    E(HasMoveTarget, B),                // 4
    E(MovementState3, N),               // 5
    E(TargetMovementState3, N),         // 6
    E(ObstructedFromTarget, B),         // 7
    E(TargetMovementState3To6, B),      // 8
    E((AxisTest<2, -1>), B),            // 9 in front
    E((AxisTest<2, 1>), B),             // 10 behind
    E((AxisTest<0, -1>), B),            // 11 on left
    E(HealthFraction, F),               // 12
    E(Health, F),                       // 13
    E(TargetHealthFraction, F),         // 14
    E(TargetHealth, F),                 // 15
    E(TargetInDataGroup, B),            // 16
    E(TargetHasMarker, B),              // 17
    E(HasMarker, B),                    // 18
    E(None, B),                         // 19 target reaction available
    E(HostileAndEngaged, B),            // 20
    E((AxisTest<1, 1>), B),             // 21 above
    E((AxisOffset<0, -1>), F),          // 22 left offset
    E((AxisOffset<2, -1>), F),          // 23 forward offset
    E((AxisOffset<1, 1>), F),           // 24 height offset
    E(TargetDirectlyAbove, B),          // 25
    E(TargetHasMoveItems, B),           // 26
    E(TargetHorizontalDistance, F),     // 27
    E(AngleFromTargetFacing, F),        // 28
    E(MovementState3To6, B),            // 29
    E(IsOnScreen, B),                   // 30
    E(OnScreenTimer, B),                // 31
    E(TargetIsMoveTargetUnblocked, B),  // 32
    E(PathPointInReach, B),             // 33
    E(PathPointDistance, F),            // 34
    E(None, B),                         // 35 global marker entity
    E(MarkerHasEntity<true>, B),        // 36
    E(MarkerHasEntity<false>, B),       // 37
    E(Never, B),                        // 38
    E(AttributeConditions, B),          // 39
    E(LevelVariable, I),                // 40
    E(AttributeValue, F),               // 41
    E(PlayerCounterValue, I),           // 42
    E(IsPlayerTarget, B),               // 43
    E(TargetIsPlayerTarget, B),         // 44
    E(BehindTarget, B),                 // 45
    E((TargetAxisTest<1, 1>), B),       // 46 below target
    E((TargetAxisTest<0, -1>), B),      // 47 on target's right
    E(HasTarget, B),                    // 48
    E(TargetOnScreen, B),               // 49
    E(MoveVectorYaw, F),                // 50
    E(TargetHasMoveItemKey, B),         // 51
    E(CreaturesNear, B),                // 52
    E(CreaturesNear, I),                // 53
    E(CreaturesNear, B),                // 54
    E(CreaturesNear, B),                // 55
    E(CreaturesNear, B),                // 56
    E(CreaturesNear, B),                // 57
    E(Never, B),                        // 58
    E(MotionValueAtLeast, B),           // 59
    E(SpawnPoolCountAtLeast, B),        // 60
    E((Requirements<true, false>), B),  // 61
    E((Requirements<false, false>), B), // 62
    E((Requirements<true, true>), B),   // 63
    E((Requirements<false, true>), B),  // 64
    E(ResourceCondition, B),            // 65
    E(MoveFlagsAny<false>, B),          // 66
    E(MoveFlagsAny<true>, B),           // 67
    E(IndexByteNumber<false>, I),       // 68
    E(IndexByteNumber<true>, I),        // 69
    E(TargetMoveSetIs, B),              // 70
    E(TargetShielded, B),               // 71
    E(TargetOnNavMesh, B),              // 72
    E(Speed, F),                        // 73
    E(HorizontalSpeed, F),              // 74
    E(VerticalSpeed, F),                // 75
    E(RelativeVerticalSpeed, F),        // 76
    E(AimElevation, F),                 // 77
    E(Zero, F),                         // 78
    E(MoveStateW, F),                   // 79
    E(MovePointInSector, B),            // 80
    E(MaxFloat, F),                     // 81
    E(Never, B),                        // 82
    E(ActionStateMask, B),              // 83
    E(ConnectedConditions, B),          // 84
    E(NestedCondition, B),              // 85
    E(ListCondition<false>, B),         // 86
    E(ListCondition<true>, B),          // 87
    E(FightKnowledgeDistance, B),       // 88 (kept under its stored kind)
    E(KnownByTarget, F),                // 89 (kept under its stored kind)
    E(ScriptCondition, B),              // 90
    E(ScriptValue, F),                  // 91
    E(HeldThrowableDistance, B),        // 92 (kept under its stored kind)
    E(None, F),                         // 93 traversal record values
    E(None, F),                         // 94
    E(TraversalFlag, B),                // 95
    E(None, B),                         // 96 traversal record byte
    E(TraverseLinkFlagNamed, B),        // 97
    E(None, B),                         // 98 player controller flag
    E(AITableByte<false>, I),           // 99
    E(AITableByte<true>, I),            // 100
    E(ActionRank<false>, I),            // 101
    E(ActionRank<true>, I),             // 102
    E(PartnerMatches, B),               // 103
    E(TargetFreeWeight<false>, I),      // 104
    E(TargetFreeWeight<true>, I),       // 105
    E(CameraYaw, F),                    // 106
    E(PlayerSampleGap, B),              // 107
    E(TargetPathDirect, B),             // 108
};
#undef E

// Copies the hooks, so the caller's struct need not live on; null removes them all. Swapping them
// during an evaluation would leave facts from the old hooks in the cache until it ends.
void AIPredHooks_Install(const AIPredHooks* hooks) {
    g_predHooks = hooks != nullptr ? *hooks : AIPredHooks{};
}
const AIPredHooks& AIPredHooks_Installed() {
    return g_predHooks;
}
// Tells whether the walking path between two creatures is about as short as the straight line.
// Both points are first moved onto the navigation mesh, and the measuring is done between those.
bool AIPred_PathIsDirect(goSoldier* self, goSoldier* target) {
    if (g_predHooks.navNearest == nullptr || g_predHooks.navPath == nullptr) return false;
    AICreatureFacts s, t;
    // Copies are needed here: this can run outside an evaluation, where the cache keeps no record
    // from one call to the next.
    if (!PredFacts(self, &s) || !PredFacts(target, &t)) return false;
    const float extents[3] = {10.0f, 10.0f, 10.0f};
    AINavPoint from{}, to{};
    if (!g_predHooks.navNearest(s.world[3], extents, &from) ||
        !g_predHooks.navNearest(t.world[3], extents, &to))
        return false;
    constexpr int32_t kCorners = 16;
    float corners[kCorners][3];
    const int32_t n = std::min(g_predHooks.navPath(from, to, corners, kCorners), kCorners);
    // A single corner has no segment to measure.
    if (n <= 1) return false;
    auto distance = [](const float a[3], const float b[3]) {
        const float d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        return Length(d);
    };
    const float* last = corners[n - 1];
    const float e[3] = {last[0] - to.position[0], last[1] - to.position[1], last[2] - to.position[2]};
    // 0.04 is 0.2 squared: the last corner must lie within 0.2 of the target's mesh point.
    if (e[0] * e[0] + e[1] * e[1] + e[2] * e[2] > 0.04f) return false; // cut short of the target
    float length = 0.0f;
    for (int32_t i = 1; i < n; ++i) length += distance(corners[i - 1], corners[i]);
    // Allows a detour of 2.5 units over the straight line: for 10 apart, a path of 12 is direct
    // and one of 13 is not.
    return std::fabs(length - distance(from.position, to.position)) <= 2.5f;
}

// Reads one of two layouts that share the mask at byte 4 and the mode at byte 8. The slot layout
// has a one-byte index, then minimum and maximum; the other has a two-byte index and so the bounds
// one byte later. The bytes 5, 0, 1, 3 read as index 5 with bounds 0 and 1 in the first, and on a
// little-endian machine as index 5 with bounds 1 and 3 in the second.
AIRequirement AIPred_ReadRequirement(const void* record, bool slot) {
    const auto* r = static_cast<const uint8_t*>(record);
    AIRequirement q{};
    std::memcpy(&q.mask, r + 4, sizeof q.mask);
    q.mode = r[8];
    if (slot) {
        q.index = int8_t(r[0]), q.minimum = int8_t(r[1]), q.maximum = int8_t(r[2]);
    } else {
        int16_t pickup = 0;
        std::memcpy(&pickup, r, sizeof pickup);
        q.index = pickup, q.minimum = int8_t(r[2]), q.maximum = int8_t(r[3]);
    }
    return q;
}

uint16_t AIPred_Kind(uint32_t index) {
    return index < uint32_t(kAIPredicateCount) ? uint16_t(kAIPredicateTable[index].kind) : 0;
}
int32_t AIPred_DataErrors() {
    return g_dataErrors;
}
bool AIPred_LimitHit() {
    return g_limitHit;
}
void AIPred_ResetLimitHit() {
    g_limitHit = false;
}

namespace {
// One level of nesting entered; false (logged once per evaluation) past the depth or the work.
struct Nest {
    // Must be tested right after construction; a refused level may not evaluate anything.
    bool ok;
    Nest() {
        // The outermost level starts a fresh budget, so one exhausted evaluation does not affect
        // the next.
        if (g_depth == 0) {
            g_work = kAIPredWorkBudget;
            g_limitNow = false;
        }
        ++g_depth;
        // A level past the depth limit is refused before it takes any work.
        ok = g_depth <= kAIPredMaxDepth && g_work-- > 0;
        // After the first refusal, the others of the same evaluation pass quietly and are not
        // counted as further errors.
        if (!ok && !g_limitNow) {
            g_limitNow = g_limitHit = true;
            if (g_dataErrors++ < 8)
                tb::DebugPrintf("AI data: conditions nest deeper than %d or take more than %d steps; "
                                "stopped\n",
                                kAIPredMaxDepth, kAIPredWorkBudget);
        }
    }
    // Runs for refused levels too, as the constructor raised the depth before it decided.
    ~Nest() { --g_depth; }
};
} // namespace

// Evaluates one instruction: check the number, enter a nesting level, run the routine, compare by
// kind. Null, an unknown number and a refused level answer false, while an unknown operator or
// kind answers true.
bool bhvrExpr_EvalCondition(const AICondition* c, goSoldier* self, const TypedHandle* target) {
    if (c == nullptr) return false;
    FactsScope facts;
    // Checked before the table is indexed, and before a nesting level is entered, so a bad record
    // uses no budget.
    if (c->predicate >= kAIPredicateCount) {
        // The tree check logs the record once; evaluations only count it.
        if (g_dataErrors++ < 8)
            tb::DebugPrintf("AI data: predicate index %u outside the table\n", unsigned(c->predicate));
        return false;
    }
    Nest nest;
    if (!nest.ok) return false;
    const AIPredEntry& e = kAIPredicateTable[c->predicate];
    // The target goes in twice because the routine signature has a second handle, which the
    // routines here leave unnamed.
    const uint32_t v = e.routine(self, target, c, target);
    switch (e.kind) {
    case kAIPredFloat: {
        const float f = std::bit_cast<float>(v);
        switch (c->op) {
        case kAIOpEq:
            // Equality has a tolerance: 0.50005 equals 0.5. A NaN value fails this test and the
            // other comparisons too, not-equal included.
            return std::fabs(f - c->operand) < 0.0001f;
        case kAIOpNe:
            return std::fabs(f - c->operand) >= 0.0001f;
        case kAIOpLt:
            return f < c->operand;
        case kAIOpLe:
            return f <= c->operand;
        case kAIOpGt:
            return f > c->operand;
        case kAIOpGe:
            return f >= c->operand;
        default:
            return true;
        }
    }
    case kAIPredBool:
    case kAIPredEnum: {
        // The operand becomes a yes or no after its fraction is cut off: 0.9 counts as 0, while 1,
        // 2 and -1 count as 1. Infinity and NaN count as 0.
        const uint8_t b = std::isfinite(c->operand) && std::trunc(c->operand) != 0.0f ? 1 : 0;
        // Just the low byte of the result takes part, which is why routines of these kinds return
        // 0 or 1.
        if (c->op == kAIOpEq) return uint8_t(v) == b;
        if (c->op == kAIOpNe) return uint8_t(v) != b;
        // Ordering makes no sense for a yes or no, so the other operators simply hold.
        return true;
    }
    case kAIPredInt: {
        // The fraction is cut off towards zero: with an operand of 2.9 a value of 2 is equal, and
        // greater-than holds from 3.
        const float t = std::trunc(c->operand);
        // Out of range operands saturate rather than overflow.
        const int64_t o = std::isfinite(t) ? int64_t(std::clamp(t, -2147483648.0f, 2147483520.0f)) : 0;
        // The cast through int32_t restores the sign before widening; uint32_t alone would turn -1
        // into 4294967295.
        const int64_t i = int32_t(v);
        switch (c->op) {
        case kAIOpEq:
            return i == o;
        case kAIOpNe:
            return i != o;
        case kAIOpLt:
            return i < o;
        case kAIOpLe:
            return i <= o;
        case kAIOpGt:
            return i > o;
        case kAIOpGe:
            return i >= o;
        default:
            return true;
        }
    }
    default:
        return true;
    }
}

// All items must hold, and the first failure ends the walk. A missing list sets no condition and
// so holds.
bool AIPred_EvalConditionList(const AIConditionList* list, goSoldier* self, const TypedHandle* target) {
    if (list == nullptr || list->items == nullptr) return true;
    // Keeps the facts across the whole list. The nesting budget is different: called from outside
    // an evaluation, the list starts a new budget for each item.
    FactsScope facts;
    for (uint32_t i = 0; i < std::min(list->count, kAIPredListCap); ++i)
        if (!bhvrExpr_EvalCondition(list->items[i], self, target)) return false;
    return true;
}

bool AIPred_EvalConnected(goSoldier* self, const TypedHandle* target, const AIConnectedList* list) {
    // An empty connected list fails, the opposite of AIPred_EvalConditionList.
    if (list == nullptr || list->items == nullptr || list->count == 0) return false;
    FactsScope facts;
    Nest nest;
    if (!nest.ok) return false;
    // Sum of products: a term of and-ed items, or-ed with the next term.
    bool any = false, term = true;
    for (uint32_t i = 0; i < std::min(list->count, kAIPredListCap); ++i) {
        const AIConnectedItem& item = list->items[i];
        // The connector belongs to the item it stands on and joins it to the one before, so the
        // first item's is ignored. 1 means or, and other values mean and. For A, or B, and C, the
        // term A is stored in any and the last term is B and C, giving A or (B and C).
        if (i > 0 && item.connector == 1) {
            any = any || term;
            term = true;
        }
        // Each instruction is evaluated once, even when its term is already decided.
        const bool v = bhvrExpr_EvalCondition(item.condition, self, target);
        term = term && v;
        // Once the limit is hit the whole list fails, even if an earlier term had already held.
        if (g_limitNow) return false;
    }
    // The last term has no or after it to store it, so it is added here.
    return any || term;
}

// Tells whether a direction, seen in the plane across one axis, lies between two angles. Angles
// are turned into fractions of a full turn, 0 up to 1, measured from the first axis.
bool AIPred_InSector(const float v[3], uint8_t firstAxis, uint8_t normalAxis, uint16_t startHalf,
                     uint16_t endHalf) {
    // The low two bits name the axis and bit 8 of the first byte reverses it; an axis number of 3
    // does not exist and fails.
    const int32_t i = firstAxis & 3, j = normalAxis & 3;
    if (i > 2 || j > 2) return false;
    // Finds the remaining axis: 0 and 1 give 2, 1 and 2 give 0, 0 and 2 give 1. If both bytes name
    // the same axis the result is the one before it in the cycle, so the index stays valid.
    const int32_t k = std::abs(i - j) == 1 ? (std::max(i, j) + 1) % 3 : (std::max(i, j) + 2) % 3;
    float u = v[i] * ((firstAxis & 8) != 0 ? -1.0f : 1.0f);
    float w = v[k];
    const float len = std::sqrt(u * u + w * w);
    if (len > 0.0f) u /= len, w /= len;
    float t = std::atan2(w, u) / 6.2831855f;
    if (t < 0.0f) t += 1.0f;
    // Adding 1 to a tiny negative fraction can round to exactly 1, which is the same direction as
    // 0.
    if (t >= 1.0f) t -= 1.0f;
    auto wrap = [](float deg) {
        if (!std::isfinite(deg)) return 0.0f;
        // fmod keeps the sign, so negative angles need the correction below: -90 becomes 270 and
        // then 0.75.
        float m = std::fmod(deg, 360.0f);
        if (m < 0.0f) m += 360.0f;
        return m / 360.0f;
    };
    const float start = wrap(AIHalf_Widen(startHalf)), end = wrap(AIHalf_Widen(endHalf));
    if (start <= end) return start <= t && t <= end;
    // The sector crosses zero here. From 324 to 36 degrees the bounds are 0.9 and 0.1: a direction
    // at 0.05 is moved to 1.05 and lies between 0.9 and 1.1, while one at 0.5 stays below 0.9 and
    // fails.
    if (t <= end) t += 1.0f;
    return start <= t && t <= end + 1.0f;
}
