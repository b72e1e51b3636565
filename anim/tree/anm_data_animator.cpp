/*
 * Plays, blends and retires the animations of one animator, kept as a child list of players and of
 * play lists that hold further nodes. Requests enter through Play, which picks between toggling,
 * cross-fading and a hard start. Fading paths set flags, fade speeds and remaining life, and leave
 * the release to later frames. Advance runs over the children, releases those marked finished,
 * advances the others and evaluates when something changed. Nodes return to the context's pools by
 * animator kind, so a child must be unlinked with RemoveChild before ReleaseChild gives its block
 * back.
 */
#include "anim/tree/anm_data_animator.h"

#include "anim/anm_anim_set.h"
#include "anim/anm_context.h"
#include "anim/tree/anm_play_list.h"
#include "anim/tree/anm_player.h"
#include "platform/time/frame_clock.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

// --- data animator ------------------------------------------------------------------------

namespace {

bool IsLive(const anmNode* n) {
    return !n->HasFlags(kAnmNodeFinished | kAnmNodeTimed);
}

// Fade-out of the play rules: released after blend × the weight faded in so far.
void StartFadeOut(anmNode* n, float blend, uint16_t curve) {
    n->flags |= kAnmNodeTimed;
    // A player still marked finished would be released by the next Advance before it could fade.
    if (n->IsPlayer()) n->flags &= ~kAnmNodeFinished;
    n->fadeSpeed = -1.0f / blend;
    // With blend 0.5 and a faded weight of 0.6 the speed is -2 and the life 0.3, so weight and
    // life run out together. The blend must not be 0.
    n->remainingLife = std::max(blend * n->fadedWeight, 0.0f);
    n->fadeCurve = curve;
}

void Revive(anmNode* n, float blend, uint16_t curve) {
    n->flags &= ~(kAnmNodeFinished | kAnmNodeTimed);
    n->remainingLife = 0.0f;
    // fadedWeight is left where the fade-out brought it, so the node rises from there without a
    // jump.
    n->fadeSpeed = 1.0f / blend;
    n->fadeCurve = curve;
}

// Blend times of 0 and NaN start nothing.
bool Blends(float blend) {
    return blend != 0.0f && !std::isnan(blend);
}

anmPlayList* AsPlayList(anmNode* n) {
    return n->IsPlayList() ? static_cast<anmPlayList*>(n) : nullptr;
}

} // namespace

anmDataAnimator::anmDataAnimator(anmAnimSet* animations, anmClient* owner, uint16_t slot,
                                 const anmAnimatorDescriptor& descriptor)
    : anmNode(kAnmNodeDataAnimator), set(animations), client(owner), slotIndex(slot),
      channelCount(descriptor.channelCount), valueBytes(descriptor.valueBytes),
      descriptorWord(descriptor.word6) {
    for (int i = 0; i < 4; ++i) key[i] = descriptor.key[i];
}

anmDataAnimator::~anmDataAnimator() {
    // The children go while the members are intact: ReleaseChild still needs the client and the
    // animator kind to find the pools.
    StopAll(false);
}

anmContext* anmDataAnimator::Context() const {
    return client != nullptr ? client->context : nullptr;
}

void* anmDataAnimator::TakePlayerBlock() {
    anmContext* context = Context();
    return context != nullptr ? context->TakePlayer(animatorKind) : nullptr;
}

void* anmDataAnimator::TakePlayListBlock() {
    anmContext* context = Context();
    return context != nullptr ? context->TakePlayList(animatorKind) : nullptr;
}

void anmDataAnimator::GivePlayListBlock(void* block) {
    if (anmContext* context = Context()) context->GivePlayList(animatorKind, block);
}

void anmDataAnimator::DestroyInPool() {
    // Context and kind are read first because the destructor ends the life of the members they
    // come from. The block is given back last, so nothing may touch the animator after this call.
    anmContext* context = Context();
    const uint16_t kindOfAnimator = animatorKind;
    this->~anmDataAnimator();
    if (context != nullptr) context->GiveAnimator(kindOfAnimator, this);
}

void anmDataAnimator::ReleaseChild(anmNode* child) {
    // The kind picks the pool and has to be read before the destructor runs. Nothing here touches
    // the parent's list, so the caller unlinks the child first. Without a context the node is
    // destroyed but its block goes to no pool.
    const bool player = child->IsPlayer();
    child->~anmNode();
    anmContext* context = Context();
    if (context == nullptr) return;
    if (player)
        context->GivePlayer(animatorKind, child);
    else
        context->GivePlayList(animatorKind, child);
}

anmPlayList* anmDataAnimator::CreatePlayList(uint32_t nodeFlags) {
    return NewPlayList<anmPlayList>(nodeFlags, this);
}

void anmDataAnimator::PostProcessWalk(anmPose* pose) {
    if (pose == nullptr) return;
    // Children first: a controller sees the pose its post-process descendants left.
    const auto walk = [pose](auto& self, anmNode* node) -> void {
        // A childless node or one without the post-process flag ends its branch of the walk, so a
        // controller is reached only through an unbroken chain of post-process nodes.
        if (node->childCount == 0 || !node->HasFlags(kAnmNodePostProcess)) return;
        anmForEachChild(node, [&](anmNode* child) { self(self, child); });
        node->PostProcess(pose);
    };
    anmForEachChild(this, [&](anmNode* child) { walk(walk, child); });
}

bool anmDataAnimator::PropagateRate() {
    // A player's PropagateRate does nothing (final): only other kinds are asked.
    anmForEachChild(this, [](anmNode* child) {
        if (!child->IsPlayer()) child->PropagateRate();
    });
    return false;
}

bool anmDataAnimator::Update() {
    anmForEachChild(this, [&](anmNode* child) {
        child->UpdateFade(lastFrameStep);
        // UpdateFade is called here for the direct children alone. An Update that returns false
        // keeps the walk out of that child's subtree; PrepareWalk applies the same rule further
        // down.
        if (child->childCount != 0 && child->Update())
            anmForEachChild(child, [&](anmNode* grandchild) { PrepareWalk(grandchild); });
    });
    return true;
}

void anmDataAnimator::PrepareWalk(anmNode* node) {
    if (node->childCount != 0 && node->Update())
        anmForEachChild(node, [&](anmNode* child) { PrepareWalk(child); });
}

namespace {

void SyncChild(anmNode* child) {
    if (child->IsPlayer())
        static_cast<anmPlayer*>(child)->anmPlayer::SyncPreviousTime();
    else
        child->SyncPreviousTime();
}

} // namespace

bool anmDataAnimator::Advance(float dt, uint32_t advanceFlags) {
    // A stopped clock or the client's force flag counts as a change from the start, so Evaluate
    // runs even when no child reports one.
    bool changed =
        GlobalTimeScale == 0.0f || (client != nullptr && (client->flags & kAnmClientForceEvaluate) != 0);
    // A child's rate propagation touches only its own subtree, so it runs just before that
    // child advances; when Evaluate reads no time spans, the child's previous times are
    // synchronised right after it too: one pass over the children instead of three.
    const bool syncAfterEvaluate = EvaluateReadsTimes();
    // The next link is taken before the body because the child may be released there. The body
    // must therefore leave the following child in the list.
    for (stdListNode *pos = children.next, *next = pos->next; pos != &children;
         pos = next, next = pos->next) {
        // The list gives no look-ahead but the next node, and a node's link and its advance
        // fields lie on two lines: fetch both lines of the node after next, whose address the
        // next node's link already holds, so neither waits when its turn comes.
        const stdListNode* after = next->next;
        __builtin_prefetch(after);
        __builtin_prefetch(reinterpret_cast<const char*>(after) + 64);
        anmNode* child = NodeAt(pos);
        if (child->IsPlayer()) {
            // A child that finishes during its own Advance is still in the list for the Evaluate
            // below; its release comes with the next Advance.
            if (child->HasFlags(kAnmNodeFinished)) {
                RemoveChild(child);
                ReleaseChild(child);
                continue;
            }
            auto* player = static_cast<anmPlayer*>(child);
            // A plain player (the type-info object is unique, so the address test is exact)
            // advances inline; derived players keep their own Advance.
            const bool plain = &typeid(*player) == &typeid(anmPlayer);
            // The call stands left of the || so that a change seen earlier does not short-circuit
            // it and leave this player behind in time.
            changed = (plain ? player->AdvancePlain(dt) : player->Advance(dt, advanceFlags)) || changed;
            if (!syncAfterEvaluate) player->anmPlayer::SyncPreviousTime();
            continue;
        }
        // The finished flag is tested after the propagation, so a node marked there goes in this
        // same pass.
        child->PropagateRate();
        if (child->HasFlags(kAnmNodeFinished)) {
            RemoveChild(child);
            ReleaseChild(child);
            continue;
        }
        changed = child->Advance(dt, advanceFlags) || changed;
        if (!syncAfterEvaluate) child->SyncPreviousTime();
    }
    if (changed) Evaluate(advanceFlags);
    // Runs even when Evaluate was skipped, so that the next time span does not reach back over
    // more than one step.
    if (syncAfterEvaluate) anmForEachChild(this, SyncChild);
    return changed;
}

bool anmDataAnimator::Rebind(anmAnimSet* animations, uint64_t owner) {
    bool all = true;
    anmForEachChild(this, [&](anmNode* child) {
        // A child whose Rebind fails is dropped at once, without a fade, and the false result
        // tells the caller that something was lost. The set member itself is not changed here.
        if (!child->Rebind(animations, owner)) {
            RemoveChild(child);
            ReleaseChild(child);
            all = false;
        }
    });
    return all;
}

void anmDataAnimator::StopAll(bool keepLayered) {
    anmForEachChild(this, [&](anmNode* child) {
        // Children go at once, without a fade. The play paths pass true, so layered children
        // survive the start of another animation.
        if (keepLayered && child->HasFlags(kAnmLayered)) return;
        RemoveChild(child);
        ReleaseChild(child);
    });
}

void anmDataAnimator::LinkPlayer(anmPlayer* player) {
    if (player->entry != nullptr && player->entry->IsLayered()) {
        AddChildBack(player);
        return;
    }
    // The player goes in front of the first child marked kAnmNodeKeepsLast, so such children stay
    // behind it; without one, pos ends at the list head and the player is appended. The splice is
    // done by hand, so parent and childCount have to be set here too.
    stdListNode* pos = children.next;
    while (pos != &children && !NodeAt(pos)->HasFlags(kAnmNodeKeepsLast)) pos = pos->next;
    player->next = pos;
    player->prev = pos->prev;
    pos->prev->next = player;
    pos->prev = player;
    player->parent = this;
    ++childCount;
}

anmPlayer* anmDataAnimator::AddChildNode(const anmAnimEntry* entry) {
    anmPlayer* player = CreatePlayer(entry);
    if (player != nullptr) LinkPlayer(player);
    return player;
}

anmPlayer* anmDataAnimator::AddChildNode(const anmAnimEntry* entry, int16_t position) {
    anmPlayer* player = CreatePlayer(entry);
    if (player != nullptr) AddChildSorted(player, position);
    return player;
}

void anmDataAnimator::Link(anmNode* node, anmNode* under, int32_t position) {
    anmNode* parentNode = under != nullptr ? under : this;
    // 0xffff is -1 cut to 16 bits; both ask for the end of the list.
    if (position == -1 || position == 0xffff)
        parentNode->AddChildBack(node);
    else
        parentNode->AddChildSorted(node, int16_t(position));
}

anmPlayList* anmDataAnimator::GroupNode(const anmAnimGroup* group) {
    // The matrix array's group nodes are blend nodes made by the node factories.
    return animatorKind == 0 ? CreateNodeForEntry(group) : CreatePlayList(group->flags & kAnmGroupNodeFlags);
}

anmNode* anmDataAnimator::CreateNode(const anmAnimGroup* group, anmNode* under, int32_t position) {
    if (group == nullptr) return nullptr;
    anmPlayList* list = GroupNode(group);
    if (list == nullptr) return nullptr;
    list->SetEntry(group);
    Link(list, under, position);
    return list;
}

anmNode* anmDataAnimator::BuildGroupNode(const anmAnimGroup* group, float blend, uint16_t curve,
                                         uint32_t depth) {
    // Validated sets have no dependency cycles; branches deeper than the tree's walks reach are
    // not built (the recursion stays shallow whatever the data).
    if (group == nullptr || set == nullptr || depth >= uint32_t(kAnmTreeDepth)) return nullptr;
    anmPlayList* node = GroupNode(group);
    if (node == nullptr) return nullptr;
    // The top node climbs from weight 0 to 1 over the blend time: 0.25 gives a speed of 4. Nested
    // branches are built with blend 0, which means full weight from the start, so the fade is not
    // applied twice.
    if (blend > 1.1920929e-7f) {
        node->fadeSpeed = 1.0f / blend;
        node->fadedWeight = node->fadePosition = 0.0f;
    } else {
        node->fadeSpeed = 0.0f;
        node->fadedWeight = node->fadePosition = 1.0f;
    }
    node->fadeCurve = curve;
    for (int32_t i = 0; i < group->childCount; ++i) {
        const anmAnimEntry* ref = group->Child(i);
        // A negative dependencyGroup marks a plain clip; other values index a group of the set. An
        // index past the set, a streamable group without both low stream flags, and a child that
        // cannot be created are skipped, so the branch may hold fewer children than the group.
        if (ref->dependencyGroup < 0) {
            if (anmPlayer* player = CreatePlayer(ref)) node->AddChildSorted(player, int16_t(ref->position));
            continue;
        }
        if (uint32_t(ref->dependencyGroup) >= set->groupCount) continue;
        const anmAnimGroup* sub = set->Group(uint32_t(ref->dependencyGroup));
        if ((sub->streamFlags & kAnmGroupStreamable) != 0 && (sub->streamFlags & 3) != 3) continue;
        if (anmNode* branch = BuildGroupNode(sub, 0.0f, kAnmCurveLinear, depth + 1))
            node->AddChildSorted(branch, int16_t(ref->position));
    }
    node->SetEntry(group);
    return node;
}

anmNode* anmDataAnimator::InstantiateEntry(const anmAnimGroup* group, float blend, uint16_t curve,
                                           anmNode* under, int32_t position) {
    anmNode* node = BuildGroupNode(group, blend, curve, 0);
    if (node != nullptr) Link(node, under, position);
    return node;
}

anmNode* anmDataAnimator::Play(const anmAnimGroup* group, const anmAnimEntry* entry, bool mode, bool option,
                               float blend, uint16_t curve) {
    // While held is set no new animation starts: the first child is reset and returned in place of
    // the requested one.
    if (held != 0) {
        if (childCount == 0) return nullptr;
        anmNode* first = NodeAt(children.next);
        first->Reset();
        return first;
    }
    if (entry == nullptr) return nullptr;
    // The negated comparison lets NaN take the entry's own time just as a negative value does;
    // PlayByIndex passes -1 to ask for it. An explicit 0 stays 0.
    if (!(blend >= 0.0f)) blend = entry->blendTime;

    if (entry->dependencyGroup < 0) {
        const anmClipDescriptor* descriptors = entry->Descriptors();
        const uint32_t available = entry->DescriptorCount();
        bool animates = false, clearRequested = false;
        // Looks for content in the descriptors of this animator's channels: slot 2 with 3 channels
        // reads 2, 3 and 4, or just 2 and 3 when the entry has four descriptors.
        for (uint32_t i = slotIndex; i < uint32_t(slotIndex) + channelCount && i < available && !animates;
             ++i) {
            animates = descriptors[i].sectionCount != 0;
            clearRequested = clearRequested || (descriptors[i].options & 1) != 0;
        }
        if (!animates) {
            // An entry with nothing for these channels still ends what was playing, unless it is
            // layered. The output is cleared only when a descriptor asks for it outside group
            // play; otherwise the call goes on and may create a player as usual.
            if (!entry->IsLayered()) StopAll(true);
            if (clearRequested && (group == nullptr || !mode)) {
                ClearOutput();
                return nullptr;
            }
        }
    }

    if (group != nullptr && mode) {
        if ((group->flags & kAnmGroupToggle) != 0) {
            if (!CanPlayGroups()) return nullptr;
            for (stdListNode* pos = children.next; pos != &children; pos = pos->next) {
                anmPlayList* list = AsPlayList(NodeAt(pos));
                // Playing a toggle group again turns it off: its live list fades or, without
                // children or blend time, is marked finished for the next Advance. The null
                // returned then is not a failure.
                if (list == nullptr || list->entry == nullptr || list->entry->index != group->index ||
                    !IsLive(list))
                    continue;
                if (list->childCount != 0 && blend > 0.0f) {
                    list->flags |= kAnmNodeTimed;
                    list->remainingLife = std::max(blend * list->fadedWeight, 0.0f);
                    list->fadeSpeed = -1.0f / blend;
                } else {
                    list->flags |= kAnmNodeFinished;
                }
                return nullptr;
            }
            anmNode* node = InstantiateEntry(group, blend, curve, nullptr, 0);
            return node != nullptr ? anmNode_FindFirstPlayer(node) : nullptr;
        }
        if ((group->flags & kAnmGroupExclusive) != 0) return FadeEntry(group, blend, curve);
    }

    const bool layered = entry->IsLayered();
    if (layered && (group == nullptr || !mode)) return PlayClip(entry, option, blend, curve);
    // Without mode, a non-layered entry goes on to the hard start even when it has a blend time.
    // The cross-fade also needs a child to fade from.
    if (layered || mode) {
        if (Blends(blend) && CanBlend() && childCount != 0)
            return PlayEntry(entry, group, option, blend, curve);
    }

    // Hard start: the new node is made before anything stops, so a failure changes nothing.
    if (group == nullptr || !mode) {
        anmPlayer* player = CreatePlayer(entry);
        if (player == nullptr) return nullptr;
        StopAll(true);
        LinkPlayer(player);
        return player;
    }
    anmNode* node = BuildGroupNode(group, 0.0f, curve, 0);
    if (node == nullptr) return nullptr;
    StopAll(true);
    Link(node, nullptr, 0);
    return anmNode_FindFirstPlayer(node);
}

anmNode* anmDataAnimator::PlayEntry(const anmAnimEntry* entry, const anmAnimGroup* group, bool option,
                                    float blend, uint16_t curve) {
    auto skipped = [](anmNode* child) {
        // Layered children and lists without kAnmNodeGroupPlay take no part: they are neither
        // revived nor faded out.
        if (child->IsPlayList()) return !child->HasFlags(kAnmNodeGroupPlay) || child->HasFlags(kAnmLayered);
        if (child->IsPlayer()) return child->HasFlags(kAnmLayered);
        return true;
    };
    // The child to revive, found before anything changes.
    anmNode* revived = nullptr;
    if (!option) {
        for (stdListNode* pos = children.next; pos != &children && revived == nullptr; pos = pos->next) {
            anmNode* child = NodeAt(pos);
            if (skipped(child)) continue;
            if (anmPlayList* list = AsPlayList(child)) {
                if (list->PlaysGroup(group)) revived = child;
            } else if (static_cast<anmPlayer*>(child)->entry == entry) {
                revived = child;
            }
        }
    }
    // A new node is made before the others fade: a failure must leave them playing.
    anmNode* fresh = nullptr;
    if (revived == nullptr) {
        fresh = group != nullptr ? BuildGroupNode(group, blend, curve, 0) : CreatePlayer(entry);
        if (fresh == nullptr) return nullptr;
    }
    anmForEachChild(this, [&](anmNode* child) {
        if (skipped(child) || child == revived) return;
        StartFadeOut(child, blend, curve);
    });
    if (revived != nullptr) {
        if (revived->IsPlayer()) {
            auto* player = static_cast<anmPlayer*>(revived);
            if (player->endCallback != nullptr) {
                player->flags |= kAnmNodeFinished;
                const float s = player->ScaleDeltaTime(client != nullptr ? client->GetFrameStep() : 0.0f);
                // Tells the callback that an unfinished play is being replaced. The end lies at
                // the duration for forward play and at 0 for backward play: going forward, time
                // 1.5 of 2 reports and time 2 does not. Revive clears the finished flag set above.
                if ((player->time < player->Duration() && s > 0.0f) || (player->time > 0.0f && s < 0.0f))
                    player->endCallback->OnPlayerEvent(player, kPlayerEventReplayed);
            }
        }
        Revive(revived, blend, curve);
        return revived->IsPlayer() ? revived : anmNode_FindFirstPlayer(revived);
    }
    if (group != nullptr) {
        Link(fresh, nullptr, 0);
        return anmNode_FindFirstPlayer(fresh);
    }
    auto* player = static_cast<anmPlayer*>(fresh);
    LinkPlayer(player);
    // A group branch got its fade-in from BuildGroupNode; a single player gets it here.
    player->fadeSpeed = 1.0f / blend;
    player->weight = 1.0f;
    player->fadedWeight = player->fadePosition = 0.0f;
    player->rate = 1.0f;
    player->fadeCurve = curve;
    return player;
}

anmNode* anmDataAnimator::FadeEntry(const anmAnimGroup* group, float blend, uint16_t curve) {
    const float k = blend != 0.0f ? 1.0f / blend : 0.0f;
    auto exclusive = [](anmNode* child) {
        return child->IsPlayList() && child->HasFlags(kAnmGroupExclusive);
    };
    // Whether the walk ends by building the group: decided first, so the branch exists before
    // any other list is re-timed.
    bool keep = false, builds = true;
    // This walk changes nothing. It foresees where the second walk will return, so the tests of
    // both must stay in step. A new branch is built only when no exclusive list here plays the
    // group.
    for (stdListNode* pos = children.next; pos != &children; pos = pos->next) {
        anmNode* child = NodeAt(pos);
        if (!exclusive(child) || !static_cast<anmPlayList*>(child)->PlaysGroup(group)) continue;
        if (!IsLive(child)) {
            builds = false; // revived
            break;
        }
        if (!child->HasFlags(kAnmNodeToggleGoesOn)) {
            builds = false; // toggled off
            break;
        }
        keep = true;
    }
    anmNode* fresh = nullptr;
    if (builds && !keep) {
        fresh = BuildGroupNode(group, blend, curve, 0);
        if (fresh == nullptr) return nullptr;
    }
    keep = false;
    for (stdListNode *pos = children.next, *next = pos->next; pos != &children;
         pos = next, next = pos->next) {
        anmNode* child = NodeAt(pos);
        if (!exclusive(child)) continue;
        const bool same = static_cast<anmPlayList*>(child)->PlaysGroup(group);
        if (same && IsLive(child)) {
            if (child->childCount != 0 && blend > 0.0f) {
                // With a blend of 0.4 and a faded weight of 0.25 the usual fade-out lasts 0.1; a
                // node marked fade-from-full goes back to weight 1 and takes the whole 0.4.
                if (child->HasFlags(kAnmNodeFadeFromFull)) {
                    child->fadedWeight = child->fadePosition = 1.0f;
                    child->remainingLife = blend;
                } else {
                    child->remainingLife = std::max(blend * child->fadedWeight, 0.0f);
                }
                child->flags |= kAnmNodeTimed;
                child->fadeSpeed = -k;
            } else {
                child->flags |= kAnmNodeFinished;
            }
            child->fadeCurve = curve;
            // A node marked to go on does not end the call. The remaining lists are still visited,
            // and the result is null unless a later list of the group is revived.
            if (!child->HasFlags(kAnmNodeToggleGoesOn)) return nullptr;
            keep = true;
        } else if (same) {
            if (!(blend > 0.0f)) {
                child->fadedWeight = child->fadePosition = 1.0f;
                child->fadeSpeed = 0.0f;
            } else {
                child->fadeSpeed = k;
            }
            child->fadeCurve = curve;
            child->flags &= ~(kAnmNodeFinished | kAnmNodeTimed | kAnmNodeFadeFromFull);
            child->remainingLife = 0.0f;
            return anmNode_FindFirstPlayer(child);
        } else if (!IsLive(child) && child->childCount != 0 && blend > 0.0f) {
            // Another group's list that is already going out is re-timed to this blend. Clearing
            // the finished flag keeps the next Advance from releasing it before the fade is over.
            child->flags &= ~kAnmNodeFinished;
            child->flags |= kAnmNodeTimed;
            child->fadeSpeed = -k;
            child->fadeCurve = curve;
            if (keep) {
                child->fadedWeight = child->fadePosition = 1.0f;
                child->remainingLife = std::max(blend, 0.0f);
            } else {
                child->remainingLife = std::max(blend * child->fadedWeight, 0.0f);
            }
        }
    }
    if (keep || fresh == nullptr) return nullptr;
    Link(fresh, nullptr, 1);
    return anmNode_FindFirstPlayer(fresh);
}

anmNode* anmDataAnimator::PlayClip(const anmAnimEntry* entry, bool option, float blend, uint16_t curve) {
    const bool fades = blend != 0.0f;
    const float k = fades ? -1.0f / blend : 0.0f;
    anmNodeTreeIter it;
    for (anmNodeTreeIter_Init(&it, this); !anmNodeTreeIter_IsDone(&it); anmNodeTreeIter_Next(&it)) {
        auto* player = static_cast<anmPlayer*>(anmNodeTreeIter_Current(&it));
        if (player->entry != entry) continue;
        // Playing a live clip again switches it off, and null is returned for that. With a blend
        // of 0 its life is 0 and its fade speed stays as it was.
        if (IsLive(player)) {
            player->remainingLife = std::max(blend * player->fadedWeight, 0.0f);
            player->flags |= kAnmNodeTimed;
            if (fades) player->fadeSpeed = k;
            return nullptr;
        }
        if (!option) {
            // k is negative, so -k fades back in from the present weight. With option set, a
            // player that is going out is passed over and a new one is created further down.
            player->remainingLife = 0.0f;
            player->flags &= ~(kAnmNodeFinished | kAnmNodeTimed);
            if (fades) player->fadeSpeed = -k;
            return player;
        }
    }
    anmPlayer* player = CreatePlayer(entry);
    if (player == nullptr) return nullptr;
    LinkPlayer(player);
    if (fades) {
        player->fadeSpeed = 1.0f / blend;
        player->fadedWeight = player->fadePosition = 0.0f;
    }
    player->weight = 1.0f;
    player->rate = 1.0f;
    player->fadeCurve = curve;
    return player;
}

const anmAnimEntry* anmDataAnimator::Resolve(uint32_t flat, const anmAnimGroup** group) {
    *group = nullptr;
    if (set == nullptr) return nullptr;
    for (uint32_t g = 0; g < set->groupCount; ++g) {
        const anmAnimGroup* candidate = set->Group(g);
        const uint32_t n = uint32_t(candidate->childCount);
        // The index counts through the groups as if their children stood in one row: with groups
        // of 3 and 2, index 4 becomes child 1 of the second group. Without kAnmGroupSingle the
        // group stays null and callers treat the entry alone.
        if (flat < n) {
            if ((candidate->flags & kAnmGroupSingle) != 0) *group = candidate;
            return candidate->Child(int32_t(flat));
        }
        flat -= n;
    }
    return nullptr;
}

anmNode* anmDataAnimator::PlayByIndex(uint32_t flat, bool mode) {
    const anmAnimGroup* group = nullptr;
    const anmAnimEntry* entry = Resolve(flat, &group);
    // An index past the last group falls back to animation 0 of the set.
    if (entry == nullptr && set != nullptr) entry = set->GetAnimation(0, &group);
    if (entry == nullptr) return nullptr;
    return Play(group, entry, mode, false, -1.0f, kAnmCurveLinear);
}

template <class F>
anmNode* anmDataAnimator::ForEachMatch(const anmAnimEntry* entry, const anmAnimGroup* group, F f) {
    if (entry == nullptr) return nullptr;
    anmNode* last = nullptr;
    anmNodeTreeIter it;
    const int32_t kindWanted = group != nullptr ? kAnmNodePlayList : kAnmNodePlayer;
    for (anmNodeTreeIter_InitKind(&it, this, kindWanted, false); !anmNodeTreeIter_IsDone(&it);
         anmNodeTreeIter_Next(&it)) {
        anmNode* n = anmNodeTreeIter_Current(&it);
        // Nodes on their way out are passed over, so a new rate or time does not reach a fading
        // copy of the same entry.
        if (!IsLive(n)) continue;
        const bool match = group != nullptr ? static_cast<anmPlayList*>(n)->PlaysGroup(group)
                                            : static_cast<anmPlayer*>(n)->entry == entry;
        if (!match) continue;
        f(n);
        last = n;
    }
    return last;
}

namespace {

struct PlayerSink {
    anmPlayer** players;
    int32_t capacity;
    int32_t* count;
    void Add(anmPlayer* p) {
        // Players beyond the capacity are counted but not stored: capacity 4 with 6 players stores
        // 4 and reports 6. Callers must limit the count before reading the array.
        if (*count < capacity) players[*count] = p;
        ++*count;
    }
};

} // namespace

anmNode* anmDataAnimator::CollectPlayers(const anmAnimEntry* entry, const anmAnimGroup* group,
                                         anmPlayer** players, int32_t capacity, int32_t* count) {
    *count = 0;
    PlayerSink sink{players, capacity, count};
    return ForEachMatch(entry, group, [&](anmNode* n) {
        if (n->IsPlayer()) {
            sink.Add(static_cast<anmPlayer*>(n));
            return;
        }
        // For a group the match is a list, so its players come from a walk below it; the node
        // returned is still the list.
        anmNodeTreeIter it;
        for (anmNodeTreeIter_Init(&it, n); !anmNodeTreeIter_IsDone(&it); anmNodeTreeIter_Next(&it))
            sink.Add(static_cast<anmPlayer*>(anmNodeTreeIter_Current(&it)));
    });
}

anmNode* anmDataAnimator::FindPlayersByIndex(uint32_t flat, anmPlayer** players, int32_t capacity,
                                             int32_t* count) {
    const anmAnimGroup* group = nullptr;
    const anmAnimEntry* entry = Resolve(flat, &group);
    return CollectPlayers(entry, group, players, capacity, count);
}

anmNode* anmDataAnimator::FindPlayersById(uint32_t id, anmPlayer** players, int32_t capacity,
                                          int32_t* count) {
    const anmAnimGroup* group = nullptr;
    const anmAnimEntry* entry =
        set != nullptr ? set->GetAnimationAt({uint16_t(id & 0xffff), uint16_t(id >> 16)}, &group) : nullptr;
    // Resolve reports a group under the same condition; dropping others makes the search match
    // players by entry. The id holds the first index in its low 16 bits and the second in its high
    // 16 bits: 0x00030005 gives {5, 3}.
    if (group != nullptr && (group->flags & kAnmGroupSingle) == 0) group = nullptr;
    return CollectPlayers(entry, group, players, capacity, count);
}

void anmDataAnimator::SetRateByIndex(uint32_t flat, float newRate) {
    const anmAnimGroup* group = nullptr;
    const anmAnimEntry* entry = Resolve(flat, &group);
    // For a group this sets the rate of the list node and leaves the rate fields of its players
    // alone.
    ForEachMatch(entry, group, [&](anmNode* n) { n->rate = newRate; });
}

void anmDataAnimator::SetTimeByIndex(uint32_t flat, float t) {
    const anmAnimGroup* group = nullptr;
    const anmAnimEntry* entry = Resolve(flat, &group);
    ForEachMatch(entry, group, [&](anmNode* n) { n->SetTime(t); });
}

void anmDataAnimator::StartAtByIndex(uint32_t flat, float fraction, float phaseA, float phaseB,
                                     int32_t window) {
    const anmAnimGroup* group = nullptr;
    const anmAnimEntry* entry = Resolve(flat, &group);
    ForEachMatch(entry, group, [&](anmNode* n) { n->StartAt(fraction, phaseA, phaseB, window); });
}

anmPlayer* anmDataAnimator::GetCurrentPlayer() {
    return anmNode_FindFirstPlayer(this);
}

float anmDataAnimator::GetCurrentRate() {
    anmPlayer* player = GetCurrentPlayer();
    return player != nullptr ? player->rate : 1.0f;
}

bool anmDataAnimator::HasActivePlayList() {
    for (stdListNode* pos = children.next; pos != &children; pos = pos->next) {
        anmNode* n = NodeAt(pos);
        if (n->IsPlayList() && n->HasFlags(kAnmNodeGroupPlay) && !n->HasFlags(0x8) && n->childCount != 0)
            return true;
    }
    return false;
}

void anmDataAnimator::PruneTimedPlayLists() {
    anmForEachChild(this, [&](anmNode* child) {
        // Goes by the group-play and layered flags alone: a list is released at once, whether it
        // is fading or not.
        if (child->IsPlayList() && child->HasFlags(kAnmNodeGroupPlay) && !child->HasFlags(kAnmLayered)) {
            RemoveChild(child);
            ReleaseChild(child);
        }
    });
}

void anmDataAnimator::SpreadPlayLists(float t, float position) {
    anmForEachChild(this, [&](anmNode* list) {
        // Layered lists are included here, unlike in PruneTimedPlayLists.
        if (list->IsPlayList() && list->HasFlags(kAnmNodeGroupPlay))
            static_cast<anmPlayList*>(list)->SpreadPlayers(t, position);
    });
}
