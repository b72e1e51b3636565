// The blend-tree node base: an intrusive ordered child list, weight and fade, rate, timed
// removal, flags, a state hash, the virtual operations every node kind answers (defaults hand
// the call on to the children), counted safe references, and depth-first walks over a fixed
// 16-level stack that never allocate. A client's tree is touched only by the code ticking that
// client; safe references may be dropped on any thread.
//
//   anmNode parent(0), child(0);
//   parent.AddChildSorted(&child, 3);
//   anmNodeTreeIter it;
//   for (anmNodeTreeIter_Init(&it, &root); !anmNodeTreeIter_IsDone(&it); anmNodeTreeIter_Next(&it)) ...
#pragma once

#include <atomic>
#include <cstdint>

class anmAnimSet;
class anmClient;
class anmNode;
class anmPlayer;
class anmPlayerEndCallback;
struct anmPose;

// Node kinds.
constexpr int32_t kAnmNodePlain = 0;
constexpr int32_t kAnmNodeRoot = 1;
constexpr int32_t kAnmNodeDataAnimator = 2;
constexpr int32_t kAnmNodePlayList = 3;
constexpr int32_t kAnmNodePlayer = 4;

// Node flags the base reads or writes.
constexpr uint32_t kAnmNodeFinished = 0x10;
constexpr uint32_t kAnmNodeTimed = 0x80;
constexpr uint32_t kAnmNodePersistent = 0x708;

// Fade curves.
constexpr uint16_t kAnmCurveSmoothstep = 1;
constexpr uint16_t kAnmCurveSmootherstep = 2;
constexpr uint16_t kAnmCurveQuad = 4;
constexpr uint16_t kAnmCurveCubic = 8;
constexpr uint16_t kAnmCurveQuart = 16;
constexpr uint16_t kAnmCurveQuint = 32;
constexpr uint16_t kAnmCurveSine = 64;
constexpr uint16_t kAnmCurveInCubic = 128;
constexpr uint16_t kAnmCurveLinear = 256;

constexpr int32_t kAnmTreeDepth = 16;

float EaseInOutQuad(float t);
float EaseInOutCubic(float t);
float EaseInOutQuart(float t);
float EaseInOutQuint(float t);
float EaseInSine(float t);
float EaseInCubic(float t);
/// The fade curve's eased value of t; a curve not in the table is linear.
float anmEase(uint16_t curve, float t);

/// The intrusive list link; a list head points to itself when empty.
struct stdListNode {
    stdListNode* next = nullptr;
    stdListNode* prev = nullptr;
};

// --- safe references ----------------------------------------------------------------------

/// A counted record with a virtual destructor.
class refCountedObj {
public:
    virtual ~refCountedObj() = default;
    std::atomic<uint32_t> refCount{0};
};

/// A counted weak reference to a node: the target is cleared when the node is destroyed; the
/// record lives until its last count is dropped.
template <class T> class safeRef : public refCountedObj {
public:
    T* target = nullptr;
};

/// The pool safe-reference records come from (the animation server installs one; tests do).
/// Any thread; takes its own lock.
struct anmSafeRefPool;
/// Installs the pool over caller memory for `capacity` records; null memory uninstalls.
void anmSafeRefPool_Install(void* memory, int32_t byteSize);
/// Records in use.
int32_t anmSafeRefPool_Used();
/// Bytes one record takes in the pool.
int32_t anmSafeRefPool_RecordBytes();
/// Drops one count of a record held without an anmNodeRef; the last returns it to the pool.
void anmSafeRef_Drop(safeRef<anmNode>* record);

/// A holder's count on a safe reference: copy counts, destruction drops. Test `Get()` before
/// each use: null once the node is gone.
class anmNodeRef {
public:
    anmNodeRef() = default;
    anmNodeRef(const anmNodeRef& other);
    anmNodeRef& operator=(const anmNodeRef& other);
    ~anmNodeRef() { Reset(); }
    anmNode* Get() const { return record_ != nullptr ? record_->target : nullptr; }
    bool HasRecord() const { return record_ != nullptr; }
    uint32_t Count() const { return record_ != nullptr ? record_->refCount.load() : 0; }
    const safeRef<anmNode>* Record() const { return record_; }
    void Reset();

private:
    friend class anmNode;
    safeRef<anmNode>* record_ = nullptr;
};

// --- nodes --------------------------------------------------------------------------------

class anmNode : public stdListNode {
public:
    explicit anmNode(int32_t kind);
    anmNode(const anmNode&) = delete;
    anmNode& operator=(const anmNode&) = delete;

    // Virtual operations, in slot order.
    /// Clears the safe reference's target and drops the node's count; neither unlinks the
    /// node nor touches its children.
    virtual ~anmNode();
    virtual const char* GetName() const { return "no-name"; }
    virtual bool Update() { return true; }
    virtual void PostProcess(anmPose* pose) { (void)pose; }
    virtual bool PropagateRate();
    virtual float GetSpeed();
    virtual float GetBlendedTime();
    virtual float GetBlendedDuration();
    virtual float GetBlendedPreviousTime();
    virtual float AccumulateSpeed(float* sum);
    virtual void ReleaseChild(anmNode* child) { (void)child; }
    virtual void Reset();
    virtual bool Advance(float dt, uint32_t advanceFlags) {
        (void)dt, (void)advanceFlags;
        return false;
    }
    virtual const void* GetFeatherJoints() { return nullptr; }
    virtual int32_t GetFeatherJointCount() { return 0; }
    virtual const void* GetFeatherFloats() { return nullptr; }
    virtual int32_t GetFeatherFloatCount() { return 0; }
    virtual float GetFeatherWeight() { return 1.0f; }
    virtual void AdvanceBy(float delta);
    virtual void Step(float dt, bool forward);
    virtual void SetTime(float t);
    virtual void SetEndCallback(anmPlayerEndCallback* callback);
    virtual void StartAt(float fraction, float phaseA, float phaseB, int32_t window);
    virtual bool FindByOwner(uint64_t owner);
    virtual bool Rebind(anmAnimSet* set, uint64_t owner);
    virtual void SyncPreviousTime();
    virtual void UpdateFade(float dt);
    virtual uint32_t HashScalars();

    // Accessors.
    int32_t GetKind() const { return kind; }
    bool IsDataAnimator() const { return kind == kAnmNodeDataAnimator; }
    bool IsPlayList() const { return kind == kAnmNodePlayList; }
    bool IsPlayer() const { return kind == kAnmNodePlayer; }
    uint16_t GetChildCount() const { return childCount; }
    stdListNode* GetFirstChild() { return children.next; }
    static stdListNode* GetNextSibling(stdListNode* position) { return position->next; }
    stdListNode* GetChildListEnd() { return &children; }
    bool IsChildListEnd(const stdListNode* position) const { return position == &children; }
    static anmNode* NodeAt(stdListNode* position) { return static_cast<anmNode*>(position); }
    anmNode* GetParent() const { return parent; }
    void SetParent(anmNode* node) { parent = node; }
    void SetWeight(float w) { weight = w; }
    float GetEffectiveWeight() const { return weight * fadedWeight; }
    float GetRate() const { return rate; }
    void SetRate(float r) { rate = r; }
    uint32_t GetFlags() const { return flags; }
    void SetFlags(uint32_t f) { flags = f; }
    void AddFlags(uint32_t f) { flags |= f; }
    void ClearFlags(uint32_t f) { flags &= ~f; }
    bool HasFlags(uint32_t f) const { return (flags & f) != 0; }
    uint32_t GetStateHash() const { return stateHash; }
    void SetStateHash(uint32_t h) { stateHash = h; }

    // Child list (callers keep the tree consistent: a child is never linked twice).
    void AddChildFront(anmNode* child);
    void AddChildBack(anmNode* child);
    /// Before the first child whose priority is >= priority, else last.
    void AddChildSorted(anmNode* child, int16_t priority);
    void RemoveChild(anmNode* child);
    /// Leaves the parent and hands itself to the parent's ReleaseChild.
    void Release();
    /// Releases every descendant without a persistent flag (0x708), deepest first.
    void PruneChildren();

    // Fades and timed removal.
    /// A step of 0 seconds (below 1e-5) gives full weight at once.
    void FadeIn(float seconds);
    void FadeOut(float seconds);
    void RemoveAfter(float seconds);
    void FlagSubtreeForRemoval();

    /// The node's safe reference (created on first request); the holder owns one count.
    void GetSafeRef(anmNodeRef* out);

    // Fields, in the stored order after the list link.
    float fadeSpeed = 0.0f;
    float fadePosition = 1.0f;
    int16_t priority = 0;
    uint16_t childCount = 0;
    stdListNode children;
    anmNode* parent = nullptr;
    float weight = 1.0f;
    float fadedWeight = 1.0f;
    float rate = 1.0f;
    float remainingLife = 0.0f;
    uint32_t flags = 0;
    uint32_t stateHash = 0;
    uint16_t fadeCurve = kAnmCurveQuad;
    safeRef<anmNode>* safeReference = nullptr;
    int32_t kind;
};

/// Calls f(child) for every child in order; f may unlink the child it is given.
template <class F> void anmForEachChild(anmNode* node, F&& f) {
    for (stdListNode *pos = node->children.next, *next = pos->next; pos != &node->children;
         pos = next, next = pos->next)
        f(anmNode::NodeAt(pos));
}

/// The client's root: kind 1; releases only data animators; a reset stops here.
class anmRootNode : public anmNode {
public:
    explicit anmRootNode(anmClient* owner) : anmNode(kAnmNodeRoot), client(owner) {}
    ~anmRootNode() override = default;
    void ReleaseChild(anmNode* child) override;
    void Reset() override {}

    anmClient* client;
};

// --- iteration ----------------------------------------------------------------------------

struct anmNodeTreeIter {
    anmNode* start;
    struct Level {
        stdListNode* end;
        stdListNode* current;
    } levels[kAnmTreeDepth];
    int32_t depth;
    int32_t kindFilter;
    uint8_t popRequest;
    uint8_t skipChildren;
};

/// Stops at the first player below the node.
void anmNodeTreeIter_Init(anmNodeTreeIter* it, anmNode* node);
/// Stops at the first node of `kind` (0: any); with skipChildren only direct children.
void anmNodeTreeIter_InitKind(anmNodeTreeIter* it, anmNode* node, int32_t kind, bool skipChildren);
/// At the first child, without a kind search.
void anmNodeTreeIter_Start(anmNodeTreeIter* it, anmNode* node);
inline bool anmNodeTreeIter_IsDone(const anmNodeTreeIter* it) {
    return it->depth < 0;
}
inline anmNode* anmNodeTreeIter_Current(const anmNodeTreeIter* it) {
    return anmNode::NodeAt(it->levels[it->depth].current);
}
inline anmNode* anmNodeTreeIter_Level(const anmNodeTreeIter* it, int32_t depth) {
    return anmNode::NodeAt(it->levels[depth].current);
}
/// One pre-order step; returns the new depth. A node at the deepest level has its children
/// skipped.
int32_t anmNodeTreeIter_Advance(anmNodeTreeIter* it);
/// Steps until done or, with a kind filter, at a node of that kind.
void anmNodeTreeIter_Next(anmNodeTreeIter* it);

// --- queries ------------------------------------------------------------------------------

anmPlayer* anmNode_FindFirstPlayer(anmNode* node);
float anmNode_MaxPlayerClipLength(anmNode* node);
float anmNode_MaxPlayerTime(anmNode* node);
float anmNode_MaxPlayerTimeForEntry(anmNode* node, uint16_t entryIndex);
