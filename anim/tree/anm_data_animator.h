// The data animator (kind 2): one animation layer of a client. It decides what a play request
// does to its branch (cross-fade, revival, toggle, exclusive toggle, layered clips), advances
// its children every frame, releases the finished ones to the context's pools, and answers the
// client's queries by animation. Its client's tick (a job) or the game thread between ticks.
//
//   anmNode* p = animator->Play(nullptr, entry, false, false, -1.0f, kAnmCurveLinear);
//   animator->Advance(dt, 0);
#pragma once

#include "anim/tree/anm_node.h"

#include <cstdint>
#include <new>

struct anmAnimEntry;
struct anmAnimGroup;
struct anmAnimatorDescriptor;
class anmContext;
class anmPlayList;

// Node flags of the play rules.
constexpr uint32_t kAnmNodeGroupPlay = 0x20;
constexpr uint32_t kAnmNodeKeepsLast = 0x100;
constexpr uint32_t kAnmNodeFadeFromFull = 0x400000;
constexpr uint32_t kAnmNodeToggleGoesOn = 0x20400000;
constexpr uint32_t kAnmGroupNodeFlags = 0x1AC0768;

class anmDataAnimator : public anmNode {
public:
    anmDataAnimator(anmAnimSet* animations, anmClient* owner, uint16_t slot,
                    const anmAnimatorDescriptor& descriptor);
    /// Releases every child.
    ~anmDataAnimator() override;

    // anmNode operations.
    bool Update() override;
    bool PropagateRate() override;
    void ReleaseChild(anmNode* child) override;
    bool Advance(float dt, uint32_t advanceFlags) override;
    bool Rebind(anmAnimSet* animations, uint64_t owner) override;

    // Operations the data animator adds, in slot order.
    virtual void Evaluate(uint32_t advanceFlags) { (void)advanceFlags; }
    /// A play list from the context's pool; null when the pool is empty.
    virtual anmPlayList* CreatePlayList(uint32_t nodeFlags);
    virtual anmNode* PlayByIndex(uint32_t flat, bool mode);
    virtual void ClearOutput() {}
    /// A new, unlinked player of the subclass's class; null when the pool is empty.
    virtual anmPlayer* CreatePlayer(const anmAnimEntry* entry) = 0;
    virtual bool CanPlayGroups() { return false; }
    virtual bool CanBlend() { return true; }
    virtual bool HasConsumer() { return false; }
    virtual void StopAll(bool keepLayered);
    virtual anmNode* Play(const anmAnimGroup* group, const anmAnimEntry* entry, bool mode, bool option,
                          float blend, uint16_t curve);
    virtual void StorePoseSnapshot() {}
    virtual void ClearPoseSnapshot() {}
    virtual uint64_t ReserveOutput(uint64_t offset) { return offset; }
    virtual void BindOutput(void* buffer) { (void)buffer; }
    virtual void InitOutput(void* buffer) { (void)buffer; }
    virtual void InitFloatDefaults(void* buffer) { (void)buffer; }
    /// True when Evaluate reads the players' time spans (previous time to time): their previous
    /// times are then synchronised after it, otherwise as each child advances.
    virtual bool EvaluateReadsTimes() { return false; }

    /// Runs the destructor in place and returns the memory to the context (the root's release).
    void DestroyInPool();

    anmPlayer* GetCurrentPlayer();
    float GetCurrentRate();
    /// Writes at most `capacity` players (count counts them all); returns the last match.
    anmNode* FindPlayersById(uint32_t id, anmPlayer** players, int32_t capacity, int32_t* count);
    anmNode* FindPlayersByIndex(uint32_t flat, anmPlayer** players, int32_t capacity, int32_t* count);
    void SetRateByIndex(uint32_t flat, float newRate);
    void SetTimeByIndex(uint32_t flat, float t);
    void StartAtByIndex(uint32_t flat, float fraction, float phaseA, float phaseB, int32_t window);
    bool HasActivePlayList();
    /// CreatePlayer, linked: layered last, others before the first child with 0x100.
    anmPlayer* AddChildNode(const anmAnimEntry* entry);
    anmPlayer* AddChildNode(const anmAnimEntry* entry, int16_t position);
    /// The blend node of the group's type from the node factories (anim/tree/anm_node_factory.h),
    /// the default play list for a type without one; unlinked. Null when no node could be made.
    anmPlayList* CreateNodeForEntry(const anmAnimGroup* group);
    /// The group's node (a play list), linked under parent (this when null); position -1 appends.
    anmNode* CreateNode(const anmAnimGroup* group, anmNode* under, int32_t position);
    anmNode* InstantiateEntry(const anmAnimGroup* group, float blend, uint16_t curve, anmNode* under,
                              int32_t position);
    void PruneTimedPlayLists();
    void SpreadPlayLists(float t, float position);
    void PrepareWalk(anmNode* node);

    /// Depth first through the nodes with children flagged 0x40000: a node's children before
    /// its own PostProcess. Nothing with a null pose.
    void PostProcessWalk(anmPose* pose);

    /// A subclass's player in the context's player pool.
    template <class P, class... Args> P* NewPlayer(Args&&... args);
    /// A play list class in the context's play-list pool; null (and nothing kept) when the pool
    /// or the state-block pool is exhausted.
    template <class L, class... Args> L* NewPlayList(Args&&... args);

    anmAnimSet* set;
    anmClient* client;
    uint8_t held = 0;
    uint16_t slotIndex;
    uint16_t channelCount;
    uint32_t valueBytes;
    uint16_t animatorKind = 0xffff;
    uint16_t descriptorWord;
    uint32_t key[4];
    float lastFrameStep = 0.0f;

protected:
    anmContext* Context() const;
    void* TakePlayerBlock();
    void* TakePlayListBlock();
    void GivePlayListBlock(void* block);

private:
    anmNode* PlayEntry(const anmAnimEntry* entry, const anmAnimGroup* group, bool option, float blend,
                       uint16_t curve);
    anmNode* FadeEntry(const anmAnimGroup* group, float blend, uint16_t curve);
    anmNode* PlayClip(const anmAnimEntry* entry, bool option, float blend, uint16_t curve);
    anmPlayList* GroupNode(const anmAnimGroup* group);
    /// The group's node with its branch, not yet linked; null when a node cannot be made.
    anmNode* BuildGroupNode(const anmAnimGroup* group, float blend, uint16_t curve, uint32_t depth);
    void Link(anmNode* node, anmNode* under, int32_t position);
    void LinkPlayer(anmPlayer* player);
    const anmAnimEntry* Resolve(uint32_t flat, const anmAnimGroup** group);
    anmNode* CollectPlayers(const anmAnimEntry* entry, const anmAnimGroup* group, anmPlayer** players,
                            int32_t capacity, int32_t* count);
    template <class F> anmNode* ForEachMatch(const anmAnimEntry* entry, const anmAnimGroup* group, F f);
};

/// Lets the game objects' data-component binding walk blend trees (the animation server installs
/// it at start-up).
void anmDataAnimator_InstallBindingAccess();

template <class L, class... Args> L* anmDataAnimator::NewPlayList(Args&&... args) {
    static_assert(sizeof(L) <= 256, "play lists fit the context's play-list blocks");
    void* block = TakePlayListBlock();
    if (block == nullptr) return nullptr;
    L* list = new (block) L(static_cast<Args&&>(args)...);
    if (list->stateBlock == nullptr) {
        list->~L();
        GivePlayListBlock(block);
        return nullptr;
    }
    return list;
}

template <class P, class... Args> P* anmDataAnimator::NewPlayer(Args&&... args) {
    static_assert(sizeof(P) <= 320, "players fit the context's player blocks");
    void* block = TakePlayerBlock();
    return block != nullptr ? new (block) P(static_cast<Args&&>(args)...) : nullptr;
}
