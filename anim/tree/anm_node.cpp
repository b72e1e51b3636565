/*
 * Implements the tree that blending runs on: child lists, fades, timed removal, weak references
 * and walks. Most default operations pass a call to the direct children or sum their answers by
 * weight, so a request made at the top reaches the players through each level's virtual call.
 * Unlinking and releasing are separate steps: a child leaves the list first and is then handed to
 * its former parent's ReleaseChild. Weak references share one locked record pool, which has to be
 * installed before a node can give one out. The walks keep their position in a fixed stack, so
 * they see a limited depth, while the recursive queries do not have that limit.
 */
#include "anim/tree/anm_node.h"

#include "anim/anm_anim_set.h"
#include "anim/tree/anm_data_animator.h"
#include "anim/tree/anm_player.h"
#include "core/text/fixed_block_pool.h"
#include "core/threads/spin_lock.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <new>

// --- easing -------------------------------------------------------------------------------

float EaseInOutQuad(float t) {
    // Two parabolas meet at t = 0.5. For example, 0.25 gives 0.125 through the first branch and
    // 0.75 gives 0.875 through the second.
    const float u = 2.0f * t;
    if (u < 1.0f) return u * u / 2.0f;
    return -((u - 1.0f) * (u - 3.0f) - 1.0f) / 2.0f;
}

float EaseInOutCubic(float t) {
    const float u = 2.0f * t;
    if (u < 1.0f) return u * u * u / 2.0f;
    // v runs from -1 to 0 over the second half, so the curve lands on 1: t = 0.75 gives v = -0.5
    // and a result of 0.9375.
    const float v = u - 2.0f;
    return v * v * v / 2.0f + 1.0f;
}

float EaseInOutQuart(float t) {
    const float u = 2.0f * t;
    if (u < 1.0f) return u * u * u * u / 2.0f;
    const float v = u - 2.0f;
    // The even power loses the sign of v, hence the outer negation, which the odd powers do not
    // need: t = 0.75 gives 0.96875.
    return -(v * v * v * v - 2.0f) / 2.0f;
}

float EaseInOutQuint(float t) {
    const float u = 2.0f * t;
    if (u < 1.0f) return u * u * u * u * u / 2.0f;
    const float v = u - 2.0f;
    return v * v * v * v * v / 2.0f + 1.0f;
}

float EaseInSine(float t) {
    // The factor is a quarter turn in radians, so t = 0 gives 0 and t = 1 gives 1, with the
    // steepest slope at the end.
    return 1.0f - std::cos(t * 1.5707964f);
}

float EaseInCubic(float t) {
    return t * t * t;
}

float anmEase(uint16_t curve, float t) {
    // Matches whole values, not bits: a combination such as 3 falls through to linear. t is not
    // clamped here; UpdateFade handles results outside 0 to 1.
    switch (curve) {
    case kAnmCurveSmoothstep:
        return t * t * (3.0f - 2.0f * t);
    case kAnmCurveSmootherstep:
        return t * t * t * (t * (6.0f * t - 15.0f) + 10.0f);
    case kAnmCurveQuad:
        return EaseInOutQuad(t);
    case kAnmCurveCubic:
        return EaseInOutCubic(t);
    case kAnmCurveQuart:
        return EaseInOutQuart(t);
    case kAnmCurveQuint:
        return EaseInOutQuint(t);
    case kAnmCurveSine:
        return EaseInSine(t);
    case kAnmCurveInCubic:
        return EaseInCubic(t);
    default:
        return t;
    }
}

// --- safe references ----------------------------------------------------------------------

struct anmSafeRefPool {
    // Taking and giving blocks happens under lock. Installing does not take it, so the pool must
    // be set up before other threads use references.
    FixedBlockPool blocks;
    sysSpinLock lock = 0;
    bool installed = false;
};

namespace {

anmSafeRefPool safeRefPool;

safeRef<anmNode>* TakeSafeRef() {
    if (!safeRefPool.installed) return nullptr;
    SpinLock_Acquire(&safeRefPool.lock, LockRank::kAnimSafeRefPool);
    void* block = FixedBlockPool_Take(&safeRefPool.blocks);
    SpinLock_Release(&safeRefPool.lock);
    // Built outside the lock, since a taken block belongs to this caller alone. The count starts
    // at 0 and GetSafeRef sets it.
    return block != nullptr ? new (block) safeRef<anmNode>() : nullptr;
}

void DropSafeRef(safeRef<anmNode>* record) {
    // fetch_sub returns the count before the drop, so 1 means this was the last holder.
    // Acquire-release ordering makes the other holders' writes visible before the record is
    // destroyed.
    if (record->refCount.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    record->~safeRef<anmNode>();
    SpinLock_Acquire(&safeRefPool.lock, LockRank::kAnimSafeRefPool);
    // The destructor has to run first, because another thread may take the block as soon as the
    // lock is released. The pool memory must therefore outlive the last record.
    FixedBlockPool_Give(&safeRefPool.blocks, record);
    SpinLock_Release(&safeRefPool.lock);
}

} // namespace

void anmSafeRefPool_Install(void* memory, int32_t byteSize) {
    safeRefPool.installed = memory != nullptr;
    if (memory != nullptr)
        FixedBlockPool_Init(&safeRefPool.blocks, memory, byteSize, anmSafeRefPool_RecordBytes());
}

int32_t anmSafeRefPool_Used() {
    return safeRefPool.installed ? safeRefPool.blocks.used : 0;
}

int32_t anmSafeRefPool_RecordBytes() {
    return int32_t(sizeof(safeRef<anmNode>));
}

anmNodeRef::anmNodeRef(const anmNodeRef& other) : record_(other.record_) {
    // Relaxed order is enough: the source already holds a count, so the record cannot go away
    // meanwhile.
    if (record_ != nullptr) record_->refCount.fetch_add(1, std::memory_order_relaxed);
}

anmNodeRef& anmNodeRef::operator=(const anmNodeRef& other) {
    // Also covers self-assignment. Without it, Reset would clear the very field read on the next
    // line, leaving this reference null and one count never dropped.
    if (record_ == other.record_) return *this;
    if (other.record_ != nullptr) other.record_->refCount.fetch_add(1, std::memory_order_relaxed);
    Reset();
    record_ = other.record_;
    return *this;
}

void anmSafeRef_Drop(safeRef<anmNode>* record) {
    if (record != nullptr) DropSafeRef(record);
}

void anmNodeRef::Reset() {
    if (record_ != nullptr) DropSafeRef(record_);
    record_ = nullptr;
}

// --- node ---------------------------------------------------------------------------------

anmNode::anmNode(int32_t nodeKind) : kind(nodeKind) {
    children.next = children.prev = &children;
}

anmNode::~anmNode() {
    if (safeReference != nullptr) {
        // Cleared before the drop, since the drop may return the record to the pool. Holders that
        // remain then read null from Get().
        safeReference->target = nullptr;
        DropSafeRef(safeReference);
        safeReference = nullptr;
    }
}

bool anmNode::PropagateRate() {
    anmForEachChild(this, [&](anmNode* child) {
        // A stopped or reversed child keeps its rate; NaN fails the test below and is replaced.
        if (!(child->rate <= 0.0f)) child->rate = rate;
        // Runs after the child's own rate is settled, so a rate travels down in one call: 2 above
        // children and grandchildren at 1 makes them all 2. A child stopped at 0 hands its 0 on to
        // its own children.
        child->PropagateRate();
    });
    return false;
}

float anmNode::GetSpeed() {
    float sum = 0.0f;
    // Uses the plain weight, without the fade, and does not normalize: weights 0.25 and 0.75 with
    // speeds 2 and 4 give 3.5.
    anmForEachChild(this, [&](anmNode* child) { sum += child->weight * child->GetSpeed(); });
    return sum;
}

namespace {

float PlayerDuration(anmPlayer* p) {
    return p->entry != nullptr ? p->entry->duration : 0.0f;
}

} // namespace

float anmNode::GetBlendedTime() {
    float sum = 0.0f;
    anmForEachChild(this, [&](anmNode* child) {
        // Children that are neither play lists nor players add nothing, and their subtrees are not
        // searched.
        if (child->IsPlayList())
            sum += child->weight * child->GetBlendedTime();
        else if (child->IsPlayer())
            sum += child->weight * static_cast<anmPlayer*>(child)->time;
    });
    return sum;
}

float anmNode::GetBlendedDuration() {
    float sum = 0.0f;
    anmForEachChild(this, [&](anmNode* child) {
        if (child->IsPlayList())
            sum += child->weight * child->GetBlendedDuration();
        else if (child->IsPlayer())
            sum += child->weight * PlayerDuration(static_cast<anmPlayer*>(child));
    });
    return sum;
}

float anmNode::GetBlendedPreviousTime() {
    float sum = 0.0f;
    anmForEachChild(this, [&](anmNode* child) {
        if (child->IsPlayList()) {
            sum += child->weight * child->GetBlendedPreviousTime();
        } else if (child->IsPlayer()) {
            auto* p = static_cast<anmPlayer*>(child);
            // The inner max keeps the upper bound at or above 0, because std::clamp requires an
            // ordered range.
            sum += child->weight * std::clamp(p->previousTime, 0.0f, std::max(PlayerDuration(p), 0.0f));
        }
    });
    return sum;
}

// Gives two results: the weighted sum of the children's speeds is added to *sum, which the caller
// must initialize, and the return value is a weighted average of what the children returned.
float anmNode::AccumulateSpeed(float* sum) {
    float totalWeight = 0.0f, weighted = 0.0f;
    anmForEachChild(this, [&](anmNode* child) {
        float v = 0.0f;
        const float r = child->AccumulateSpeed(&v);
        *sum += child->weight * v;
        // Children returning less than 1e-7 are left out of the average altogether. With weights
        // 0.5 and 0.25 and returns 2 and 0, the result is about 2, not 1.33.
        const float d = r - 1e-7f;
        if (d >= 0.0f) {
            totalWeight += child->weight;
            weighted += child->weight * d;
        }
    });
    // Avoids dividing by a total weight near zero; the undivided sum is returned in that case.
    return totalWeight > 1e-4f ? weighted / totalWeight : weighted;
}

void anmNode::Reset() {
    anmForEachChild(this, [&](anmNode* child) { child->Reset(); });
}

void anmNode::AdvanceBy(float delta) {
    anmForEachChild(this, [&](anmNode* child) { child->AdvanceBy(delta); });
}

void anmNode::Step(float dt, bool forward) {
    anmForEachChild(this, [&](anmNode* child) { child->Step(dt, forward); });
}

void anmNode::SetTime(float t) {
    anmForEachChild(this, [&](anmNode* child) { child->SetTime(t); });
}

void anmNode::SetEndCallback(anmPlayerEndCallback* callback) {
    anmForEachChild(this, [&](anmNode* child) { child->SetEndCallback(callback); });
}

void anmNode::StartAt(float fraction, float phaseA, float phaseB, int32_t window) {
    anmForEachChild(this, [&](anmNode* child) { child->StartAt(fraction, phaseA, phaseB, window); });
}

bool anmNode::FindByOwner(uint64_t owner) {
    // A plain loop in place of anmForEachChild, so that the first match can end the search.
    for (stdListNode* pos = children.next; pos != &children; pos = pos->next)
        if (NodeAt(pos)->FindByOwner(owner)) return true;
    return false;
}

bool anmNode::Rebind(anmAnimSet* set, uint64_t owner) {
    bool all = true;
    // Rebind stands left of && so that later children are still rebound after one fails. With no
    // children the result is true.
    anmForEachChild(this, [&](anmNode* child) { all = child->Rebind(set, owner) && all; });
    return all;
}

void anmNode::SyncPreviousTime() {
    anmNodeTreeIter it;
    anmNodeTreeIter_InitKind(&it, this, kAnmNodePlayer, false);
    for (; !anmNodeTreeIter_IsDone(&it); anmNodeTreeIter_Next(&it))
        anmNodeTreeIter_Current(&it)->SyncPreviousTime();
}

void anmNode::UpdateFade(float dt) {
    if (fadeSpeed == 0.0f || std::isnan(fadeSpeed)) return;
    // The absolute step keeps a fade moving forward while time runs backward. For example,
    // FadeOut(0.5) from position 1 has speed -2, so a step of 0.1 reaches 0.8, which the quad
    // curve turns into 0.92.
    const float t = fadePosition + std::fabs(dt) * fadeSpeed;
    fadePosition = t;
    fadedWeight = anmEase(fadeCurve, t);
    // The negated test also catches NaN, which ends the fade at zero weight. Position exactly 0
    // does not end it; the next nonzero step does.
    if (!(t >= 0.0f)) {
        fadedWeight = fadeSpeed = fadePosition = 0.0f;
    } else if (t > 1.0f) {
        fadedWeight = fadePosition = 1.0f;
        fadeSpeed = 0.0f;
    }
}

// Hashes the bit patterns, so 0.0 and -0.0 differ. The multiplier is odd and unsigned overflow
// wraps, so a change to just one of the three values always changes the result.
uint32_t anmNode::HashScalars() {
    constexpr uint32_t P = 16777619u;
    uint32_t h = std::bit_cast<uint32_t>(rate) * P;
    h = (h ^ std::bit_cast<uint32_t>(weight)) * P;
    return h ^ std::bit_cast<uint32_t>(fadedWeight);
}

void anmNode::AddChildFront(anmNode* child) {
    child->prev = &children;
    child->next = children.next;
    // Uses the old first child, so it must run before children.next is replaced. In an empty list
    // that is the head itself, which needs no special case.
    children.next->prev = child;
    children.next = child;
    child->parent = this;
    ++childCount;
}

void anmNode::AddChildBack(anmNode* child) {
    child->next = &children;
    child->prev = children.prev;
    children.prev->next = child;
    children.prev = child;
    child->parent = this;
    ++childCount;
}

void anmNode::AddChildSorted(anmNode* child, int16_t childPriority) {
    child->priority = childPriority;
    // Stops at the first equal priority, so the newest of equals comes first: adding 3 to 1, 3, 5
    // puts it ahead of the existing 3. This relies on the list already being in ascending order.
    stdListNode* pos = children.next;
    while (pos != &children && NodeAt(pos)->priority < childPriority) pos = pos->next;
    child->next = pos;
    child->prev = pos->prev;
    pos->prev->next = child;
    pos->prev = child;
    child->parent = this;
    ++childCount;
}

// The child must be linked under this node, which is not checked. Its links become null, so it
// cannot be removed twice. Nothing is freed here.
void anmNode::RemoveChild(anmNode* child) {
    child->prev->next = child->next;
    child->next->prev = child->prev;
    child->next = child->prev = nullptr;
    child->parent = nullptr;
    --childCount;
}

void anmNode::Release() {
    // Saved because RemoveChild clears parent. ReleaseChild may destroy this node, so nothing may
    // touch it after that call.
    anmNode* owner = parent;
    if (owner == nullptr) return;
    owner->RemoveChild(this);
    owner->ReleaseChild(this);
}

void anmNode::PruneChildren() {
    anmForEachChild(this, [&](anmNode* child) {
        // Any one bit of the mask is enough, and the child is then kept with its whole subtree,
        // since the recursion is skipped too.
        if (child->HasFlags(kAnmNodePersistent)) return;
        if (child->childCount != 0) child->PruneChildren();
        RemoveChild(child);
        ReleaseChild(child);
    });
}

// Ramps from the current fadePosition, which is not reset here. A new node stands at 1, so a
// caller that wants a ramp from nothing sets the position to 0 first.
void anmNode::FadeIn(float seconds) {
    // A zero-length fade ends at once: an infinite speed times a zero step would be NaN.
    if (!(double(seconds) >= 1e-5)) {
        fadeSpeed = 0.0f;
        fadePosition = fadedWeight = 1.0f;
        return;
    }
    fadeSpeed = 1.0f / seconds;
}

void anmNode::FadeOut(float seconds) {
    flags |= kAnmNodeTimed;
    // The speed assumes a start at position 1. From 0.5, FadeOut(2) has speed -0.5 and reaches
    // zero after 1 second, while remainingLife still holds 2. The finite speed for very short
    // fades keeps a zero step from producing NaN.
    fadeSpeed = double(seconds) >= 1e-5 ? -1.0f / seconds : -100000.0f;
    remainingLife = seconds >= 0.0f ? seconds : 0.0f;
}

void anmNode::RemoveAfter(float seconds) {
    flags |= kAnmNodeTimed;
    // The weight is not touched, so the node keeps its full influence until it is removed.
    // Negative and NaN times become 0.
    remainingLife = seconds > 0.0f ? seconds : 0.0f;
}

void anmNode::FlagSubtreeForRemoval() {
    anmNodeTreeIter it;
    // Kind 0 visits every kind, but the walk starts at the children, so this node itself is not
    // flagged. Nothing is unlinked here.
    for (anmNodeTreeIter_InitKind(&it, this, 0, false); !anmNodeTreeIter_IsDone(&it);
         anmNodeTreeIter_Next(&it)) {
        anmNode* n = anmNodeTreeIter_Current(&it);
        n->flags |= kAnmNodeTimed;
        n->remainingLife = 0.0f;
    }
}

void anmNode::GetSafeRef(anmNodeRef* out) {
    if (safeReference == nullptr) {
        safeReference = TakeSafeRef();
        // With no record available the holder ends up empty. safeReference stays null, so a later
        // call tries again.
        if (safeReference == nullptr) {
            out->Reset();
            return;
        }
        safeReference->target = this;
        // This count belongs to the node itself; the holder's is added below, so a first request
        // leaves the count at 2.
        safeReference->refCount.store(1, std::memory_order_relaxed);
    }
    // The holder already owns a count on this record, and adding another would never be balanced.
    if (out->record_ == safeReference) return;
    safeReference->refCount.fetch_add(1, std::memory_order_relaxed);
    out->Reset();
    out->record_ = safeReference;
}

void anmRootNode::ReleaseChild(anmNode* child) {
    // Children of other kinds are not destroyed here.
    if (!child->IsDataAnimator()) return;
    static_cast<anmDataAnimator*>(child)->DestroyInPool();
}

// --- iteration ----------------------------------------------------------------------------

void anmNodeTreeIter_Start(anmNodeTreeIter* it, anmNode* node) {
    it->start = node;
    for (auto& level : it->levels) level = {nullptr, nullptr};
    it->popRequest = 0;
    it->skipChildren = 0;
    it->kindFilter = 0;
    // The start node is never visited itself; without children the walk is done at once, which
    // depth -1 marks.
    if (node->childCount != 0 && !node->IsChildListEnd(node->GetFirstChild())) {
        it->levels[0] = {node->GetChildListEnd(), node->GetFirstChild()};
        it->depth = 0;
    } else {
        it->depth = -1;
    }
}

void anmNodeTreeIter_InitKind(anmNodeTreeIter* it, anmNode* node, int32_t kind, bool skipChildren) {
    anmNodeTreeIter_Start(it, node);
    it->kindFilter = kind;
    it->skipChildren = skipChildren ? 1 : 0;
    // Start stops at the first child whatever its kind, so a mismatch has to be stepped over
    // before the caller looks.
    if (kind != 0 && !anmNodeTreeIter_IsDone(it) && anmNodeTreeIter_Current(it)->kind != kind)
        anmNodeTreeIter_Next(it);
}

void anmNodeTreeIter_Init(anmNodeTreeIter* it, anmNode* node) {
    anmNodeTreeIter_InitKind(it, node, kAnmNodePlayer, false);
}

// Call only while the walk is not done, since a depth of -1 would index before the stack.
int32_t anmNodeTreeIter_Advance(anmNodeTreeIter* it) {
    if (it->popRequest != 0) {
        it->popRequest = 0;
        return --it->depth;
    }
    auto& level = it->levels[it->depth];
    anmNode* left = anmNode::NodeAt(level.current);
    // Moves past the node before descending, so popping later lands on its next sibling. With A
    // holding B and C, followed by D, the order is A, B, C, D. The node being left must still be
    // linked at this point.
    level.current = level.current->next;
    // The deepest level never descends: the stack has no room for another.
    if (it->skipChildren == 0 && left->childCount != 0 && it->depth + 1 < kAnmTreeDepth) {
        ++it->depth;
        it->levels[it->depth] = {left->GetChildListEnd(), left->GetFirstChild()};
    }
    while (it->depth >= 0 && it->levels[it->depth].current == it->levels[it->depth].end) --it->depth;
    return it->depth;
}

void anmNodeTreeIter_Next(anmNodeTreeIter* it) {
    do {
        anmNodeTreeIter_Advance(it);
    } while (it->depth >= 0 && it->kindFilter != 0 && anmNodeTreeIter_Current(it)->kind != it->kindFilter);
}

// --- queries ------------------------------------------------------------------------------

anmPlayer* anmNode_FindFirstPlayer(anmNode* node) {
    // The walk below does not visit its start node, so a player passed in directly is handled
    // here.
    if (node->IsPlayer()) return static_cast<anmPlayer*>(node);
    anmNodeTreeIter it;
    anmNodeTreeIter_Init(&it, node);
    return anmNodeTreeIter_IsDone(&it) ? nullptr : static_cast<anmPlayer*>(anmNodeTreeIter_Current(&it));
}

namespace {

// Starts from 0, so negative values and trees without players both give 0. The node passed in is
// not measured, even if it is a player, and the search does not go below a player.
template <class F> float MaxOverPlayers(anmNode* node, F value) {
    float best = 0.0f;
    anmForEachChild(node, [&](anmNode* child) {
        if (child->IsPlayer())
            best = std::max(best, value(static_cast<anmPlayer*>(child)));
        else
            best = std::max(best, MaxOverPlayers(child, value));
    });
    return best;
}

} // namespace

float anmNode_MaxPlayerClipLength(anmNode* node) {
    return MaxOverPlayers(node, [](anmPlayer* p) { return PlayerDuration(p); });
}

float anmNode_MaxPlayerTime(anmNode* node) {
    return MaxOverPlayers(node, [](anmPlayer* p) { return p->time; });
}

float anmNode_MaxPlayerTimeForEntry(anmNode* node, uint16_t entryIndex) {
    return MaxOverPlayers(node, [entryIndex](anmPlayer* p) {
        // Players on other entries count as 0, so a result of 0 can mean either no match or a
        // match still at its start.
        return p->entry != nullptr && p->entry->flatIndex == entryIndex ? p->time : 0.0f;
    });
}
