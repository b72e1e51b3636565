// The matrix array's collection of its blend tree into blend commands: which nodes contribute,
// in which order, with which blend and factor. Runs on the thread that advanced the tree.
#include "anim/anm_anim_set.h"
#include "anim/anm_context.h"
#include "anim/anm_skeleton.h"
#include "anim/tree/anm_blend_eval.h"
#include "anim/tree/anm_matrix_array.h"
#include "core/text/string_hash.h"

#include <cstring>

using CorvelAnim::BlendFactorEntry;

namespace {

// Capacity of each layer list. EmitChildren keeps three such lists on the thread's stack, so
// raising this grows its stack use threefold.
constexpr int32_t kGroupEntries = 64;
constexpr uint32_t kPersistentMask = 0x708;

// Both factors scale a node's share, so a zero in either one silences it.
float EffectiveWeight(const anmNode* n) {
    return n->weight * n->fadedWeight;
}

// EmitChildren takes such an additive list apart and layers its players one by one. The kind test
// has to come first, as the cast to anmPlayList holds only for play lists.
bool IsAnimDrivenList(const anmNode* n) {
    static constexpr uint32_t kAnimDriven = StringHash32NoCase("UIAnimDrivenBlend");
    static constexpr uint32_t kAmpFreq = StringHash32NoCase("UIAmpFreqDrivenBlend");
    if (!n->IsPlayList()) return false;
    const anmAnimGroup* e = static_cast<const anmPlayList*>(n)->entry;
    return e != nullptr && (e->nodeType == kAnimDriven || e->nodeType == kAmpFreq);
}

bool IsStore(const anmBlendCommand* c) {
    return c != nullptr && c->opcode == kBlendCmdStorePose;
}

struct GroupList {
    anmNode* items[kGroupEntries];
    int32_t count = 0;
    // A layer beyond the 64th is refused on the stack and left out. The false result lets a caller
    // that walks a subtree stop early.
    bool Add(anmNode* n, anmBlendCommandStack* stack) {
        if (count >= kGroupEntries) {
            stack->Refuse("blend layer list full (64 entries): a layer is left out");
            return false;
        }
        items[count++] = n;
        return true;
    }
};

const BlendFactorEntry* Pairs(const void* list) {
    return static_cast<const BlendFactorEntry*>(list);
}

const float* BlindFloats(const anmAnimSet* set, const anmAnimEntry* entry, const char* name) {
    return static_cast<const float*>(anmPlayer_FindNodeData(set, entry, name));
}

} // namespace

// The walk does not stop at a match, so with several children fading in the last one in child
// order is returned.
anmNode* anmMatrixArray::FindFadingInChild() {
    anmNode* found = nullptr;
    anmForEachChild(this, [&](anmNode* child) {
        if (!child->HasFlags(kPersistentMask) && child->fadeSpeed > 0.0f && child->fadedWeight != 0.0f)
            found = child;
    });
    return found;
}

// Pairs come out in batch order, not in the order of pinnedJoints. The return value is the number
// of pairs written, at most capacity, even when more joints match.
uint32_t anmMatrixArray::BuildPinnedJointFactors(BlendFactorEntry* out, uint32_t capacity) const {
    uint32_t n = 0;
    if (hierarchy == nullptr) return 0;
    const uint32_t batches = CorvelAnim_HierarchyBatchTotal(hierarchy);
    for (uint32_t b = 0; b < batches; ++b) {
        const CorvelAnim::HierarchyBatch* batch = CorvelAnim_HierarchyBatch(hierarchy, b);
        if (batch->jointCount == 0) continue;
        const uint32_t segment = CorvelAnim_HierarchySegmentOfBatch(hierarchy, b);
        // A batch covers a run of channels: with a segment starting at 32, firstJoint 8 and
        // jointCount 4, it takes channels 40 to 43.
        const uint32_t first = CorvelAnim_HierarchyFirstAnimatedJoint(hierarchy, segment) + batch->firstJoint;
        for (uint32_t p = 0; p < pinnedJointCount; ++p) {
            const uint32_t channel = CorvelAnim_ClipJointIndex(pinnedJoints[p], hierarchy);
            if (channel == CorvelAnim::kNone || channel < first || channel >= first + batch->jointCount)
                continue;
            if (n < capacity) out[n] = {channel, 1.0f};
            ++n;
        }
    }
    return n < capacity ? n : capacity;
}

// The earlier node of a matched pair stays and the later slot becomes null. Count and positions do
// not change, so whoever walks the group afterwards must skip null slots. Play lists match by
// entry and players by clip; nodes of other kinds are never matched.
void anmMatrixArray::DropDuplicates(anmNode** group, int32_t count) const {
    for (int32_t i = 0; i < count; ++i) {
        anmNode* a = group[i];
        if (a == nullptr) continue;
        for (int32_t k = i + 1; k < count; ++k) {
            anmNode* b = group[k];
            if (b == nullptr || b->GetKind() != a->GetKind()) continue;
            bool same = false;
            if (a->IsPlayList())
                same = static_cast<anmPlayList*>(a)->entry == static_cast<anmPlayList*>(b)->entry;
            else if (a->IsPlayer())
                same = ClipOf(static_cast<anmPlayer*>(a)) == ClipOf(static_cast<anmPlayer*>(b));
            if (same) {
                group[k] = nullptr;
                break;
            }
        }
    }
}

void anmMatrixArray::EmitClipSample(anmPlayer* player, anmBlendCommandStack* stack,
                                    const CorvelAnim::Clip* clip) {
    const float secondsPerFrame = player->entry->Descriptors()[slotIndex].secondsPerFrame;
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // values; the times below are divided by this.
    if (!(secondsPerFrame > 0.0f)) return;
    auto* modifier = static_cast<anmPoseModifier*>(player->poseModifier);
    float t = player->time;
    float offset = 0.0f;
    if (modifier != nullptr) {
        offset = modifier->timeOffset;
        t += offset;
        // The last emitted time moves to previousTime before the new one is stored, so emitting
        // the same player again shifts the pair once more.
        modifier->previousTime = modifier->currentTime;
        modifier->currentTime = t;
    }
    if (zeroJoint < 0 || skeleton == nullptr) {
        // Clips are sampled in frames: 0.5 s at 1/30 s per frame is frame 15.
        stack->PushSampleClip(clip, t / secondsPerFrame);
    } else {
        // The record comes from frame memory because the command pushed below keeps a pointer to
        // it after this method has returned.
        auto* record = stack->memory->New<anmRootMotionRecord>();
        if (record == nullptr) {
            stack->Refuse("frame memory exhausted while collecting the blend tree");
            return;
        }
        // The previous time gets the same offset as the current one, then is brought back into the
        // clip by one length. With a length of 2.0, an offset of -0.3 and a previous time of 0.1,
        // tp is -0.2 and becomes 1.8, marked as wrapped.
        float tp = offset + player->previousTime;
        const float length = player->entry->duration > 0.0f ? player->entry->duration : 0.0f;
        bool wrapped = false;
        if (tp < 0.0f) {
            tp += length;
            wrapped = true;
        } else if (tp > length) {
            tp -= length;
            wrapped = true;
        }
        record->flags = (wrapped ? kAnmRootMotionWrapped : 0u) |
                        (rootMotionOptions & (kAnmRootMotionNegateXZ | kAnmRootMotionCentimetres));
        // These defaults stand when the time did not wrap or the set has no DeltaTranslation for
        // the clip; in the latter case the rotation data is not applied either.
        const float identity[4] = {0, 0, 0, 1};
        std::memcpy(record->wrapTranslation, identity, 16);
        std::memcpy(record->wrapRotation, identity, 16);
        if (wrapped) {
            const float* dt = BlindFloats(set, player->entry, "DeltaTranslation");
            const float* dr = BlindFloats(set, player->entry, "DeltaRotation");
            const float* dw = BlindFloats(set, player->entry, "DeltaRotationW");
            if (dt != nullptr) {
                const float translation[4] = {dt[0], dt[1], dt[2], 0.0f};
                std::memcpy(record->wrapTranslation, translation, 16);
                // Only x, y and z come from DeltaRotation. The fourth component has its own entry
                // and stays 1 without it.
                if (dr != nullptr) std::memcpy(record->wrapRotation, dr, 12);
                if (dw != nullptr) record->wrapRotation[3] = dw[0];
            }
        }
        const auto* remap = reinterpret_cast<const uint32_t*>(
            data + reinterpret_cast<const anmMatrixArrayData*>(data)->remapOffset);
        // zeroJoint is compared with remapCount before it indexes the table. Past the end, the
        // channel is kNone, cut to 16 bits in the record.
        const uint32_t channel =
            uint32_t(zeroJoint) < reinterpret_cast<const anmMatrixArrayData*>(data)->remapCount
                ? CorvelAnim_ClipJointIndex(remap[zeroJoint], hierarchy)
                : CorvelAnim::kNone;
        record->channel = uint16_t(channel);
        // The callback takes two operands, the current sample below and the previous one above. If
        // the second push fails, the callback is left out and the current sample stands alone.
        const bool current = stack->PushSampleClip(clip, t / secondsPerFrame) != nullptr;
        const bool previous = current && stack->PushSampleClip(clip, tp / secondsPerFrame) != nullptr;
        if (previous) stack->PushBinaryCustom(&anmRootMotion_Callback, record);
    }
    // Pushed last, so the modifier's routine works on the finished sample, after any root motion.
    if (modifier != nullptr && stack->Count() > 0) stack->PushUnaryCustom(modifier->routine, modifier);
}

// Returns the sum of sibling weights including this node. The caller passes it to the next
// sibling, which blends by its share: with weights 0.6 and 0.2 the second enters at 0.2 / 0.8 =
// 0.25. The node's flags reach flagsOut even when its weight is zero, but the children of such a
// node are not visited.
float anmMatrixArray::EmitNode(anmNode* node, anmBlendCommandStack* stack, float accumulated,
                               int32_t baseLevel, uint32_t* flagsOut) {
    *flagsOut |= node->flags;
    const float c = EffectiveWeight(node);
    if (!(c > 0.0f)) return accumulated;
    if (node->IsPlayer()) {
        auto* player = static_cast<anmPlayer*>(node);
        const CorvelAnim::Clip* clip = ClipOf(player);
        // An additive clip needs a pose beneath it, so on an empty stack it is left out and its
        // weight is not counted.
        if (clip == nullptr || (node->HasFlags(kAnmNodeAdditive) && stack->Count() == 0)) return accumulated;
        const int32_t before = stack->Count();
        EmitClipSample(player, stack, clip);
        // Checked against the earlier count because EmitClipSample may push nothing, and the
        // mirror would then turn the pose below.
        if (node->HasFlags(kAnmNodeMirrored) && stack->Count() > before) stack->PushMirror(this);
    } else if (node->IsPlayList() && node->childCount != 0) {
        int32_t level = stack->top;
        if (node->HasFlags(kAnmNodeOverride | kAnmNodeMasked)) {
            if (stack->Count() == 0) return accumulated;
            // One level lower makes the pose already on the stack count as the first operand, so
            // the list's first child reaches level + 2 and blends onto it at once.
            level = stack->top - 1;
        }
        float a = 0.0f;
        anmForEachChild(node, [&](anmNode* child) { a = EmitNode(child, stack, a, level, flagsOut); });
    }
    accumulated += c;
    // Two results above the base level mean an earlier sibling's pose and this node's. The first
    // sibling leaves only one and has nothing to blend with yet.
    if (stack->top != baseLevel + 2) return accumulated;
    if (!node->HasFlags(kAnmNodeAdditive | kAnmNodeOverride | kAnmNodeOwnMask)) {
        anmNode* parent = node->GetParent();
        const void* joints = parent != nullptr ? parent->GetFeatherJoints() : nullptr;
        const void* floats = parent != nullptr ? parent->GetFeatherFloats() : nullptr;
        // Feather lists on the parent replace the plain crossfade between its children; the weight
        // share c / accumulated is then not used.
        if (joints != nullptr || floats != nullptr) {
            stack->PushMaskedBlend(0.0f, parent->GetFeatherWeight(), hierarchy, Pairs(joints),
                                   uint32_t(parent->GetFeatherJointCount()), Pairs(floats),
                                   uint32_t(parent->GetFeatherFloatCount()));
        } else {
            stack->PushBlend(kAnmBlendInterpolate, c / accumulated);
        }
    } else if (node->HasFlags(kAnmNodeAdditive)) {
        // An additive node goes in at its own weight, not at its share of the sum.
        stack->PushBlend(kAnmBlendAdditive, c);
    } else if (node->HasFlags(kAnmNodeOwnMask)) {
        stack->PushMaskedBlend(0.0f, node->GetFeatherWeight(), hierarchy, Pairs(node->GetFeatherJoints()),
                               uint32_t(node->GetFeatherJointCount()), Pairs(node->GetFeatherFloats()),
                               uint32_t(node->GetFeatherFloatCount()));
    } else {
        stack->PushBlend(kAnmBlendInterpolate, c / accumulated);
    }
    return accumulated;
}

// Each layer starts its own weight sum at 0 and is blended onto the one base pose in list order,
// so a later layer acts on the result of the earlier ones. A layer that pushed nothing, or already
// blended itself onto the base, leaves the count at 1 and gets no further blend.
void anmMatrixArray::EmitLayers(anmNode** group, int32_t count, int32_t mode, anmBlendCommandStack* stack) {
    DropDuplicates(group, count);
    for (int32_t i = 0; i < count; ++i) {
        if (group[i] == nullptr) continue;
        uint32_t flags = 0;
        EmitNode(group[i], stack, 0.0f, stack->top, &flags);
        if (stack->Count() == 2) stack->PushBlend(mode, EffectiveWeight(group[i]));
    }
}

void anmMatrixArray::EmitMaskedLayers(anmNode** group, int32_t count, anmNode* partner,
                                      anmBlendCommandStack* stack) {
    (void)partner;
    DropDuplicates(group, count);
    int32_t live = 0, only = -1;
    // One layer that asks for it switches the feather weights on for the whole group; otherwise
    // the masks go in at 1.0.
    bool maskWeighted = false;
    for (int32_t i = 0; i < count; ++i) {
        const anmNode* n = group[i];
        if (n == nullptr) continue;
        ++live;
        only = i;
        maskWeighted = maskWeighted || n->HasFlags(kAnmNodeMaskWeighted) ||
                       (n->HasFlags(0x400000) && (n->flags & 0x90) == 0x90);
    }
    if (live == 0) return;
    // A single layer can be masked straight onto the base, which saves the pose buffer and the
    // store.
    if (live == 1) {
        anmNode* n = group[only];
        // EmitFadeIn has already dealt with a node that still carries this flag here, so emitting
        // it would apply it twice.
        if (n->HasFlags(kAnmNodeMaskedPartner)) return;
        uint32_t flags = 0;
        EmitNode(n, stack, 0.0f, stack->top, &flags);
        if (stack->Count() == 2)
            stack->PushMaskedBlend(0.0f, n->GetFeatherWeight(), hierarchy, Pairs(n->GetFeatherJoints()),
                                   uint32_t(n->GetFeatherJointCount()), Pairs(n->GetFeatherFloats()),
                                   uint32_t(n->GetFeatherFloatCount()));
        return;
    }
    // The base is saved once; each layer is masked onto a fresh copy of it and crossfaded in.
    anmPoseBuffer* base = anmPoseBuffer_AllocFrame(stack->memory, hierarchy);
    if (base == nullptr) {
        stack->Refuse("frame memory exhausted while collecting the blend tree");
        return;
    }
    if (stack->PushStore(base->joints, base->floats, base->masks) == nullptr) return;
    // Runs backwards, so the first child in the list is blended last and has the final say where
    // masks overlap.
    for (int32_t i = count - 1; i >= 0; --i) {
        anmNode* n = group[i];
        if (n == nullptr || !(EffectiveWeight(n) > 0.001f) || n->HasFlags(kAnmNodeMaskedPartner)) continue;
        // Right after the store the top of the stack still is the base, so the first layer needs
        // no load. For a later one the running result, the loaded base and the layer make 3
        // entries; the masked blend brings them to 2 and the crossfade to 1.
        if (!IsStore(stack->Top()) && stack->PushLoadPose(base->masks, base->joints, base->floats) == nullptr)
            continue;
        uint32_t flags = 0;
        EmitNode(n, stack, 0.0f, stack->top, &flags);
        if (stack->Count() > 1)
            stack->PushMaskedBlend(0.0f, maskWeighted ? n->GetFeatherWeight() : 1.0f, hierarchy,
                                   Pairs(n->GetFeatherJoints()), uint32_t(n->GetFeatherJointCount()),
                                   Pairs(n->GetFeatherFloats()), uint32_t(n->GetFeatherFloatCount()));
        if (stack->Count() == 2) stack->PushBlend(kAnmBlendInterpolate, EffectiveWeight(n));
    }
}

float anmMatrixArray::EmitFadeIn(anmBlendCommandStack* stack, anmNode* child, float accumulated,
                                 uint32_t* flagsOut, anmNode* partner) {
    EmitNode(child, stack, 0.0f, stack->top, flagsOut);
    const float w = EffectiveWeight(child);
    if (partner != nullptr && EffectiveWeight(partner) > 0.0f && w > 0.0f) {
        EmitNode(partner, stack, 0.0f, stack->top, flagsOut);
        stack->PushMaskedBlend(0.0f, partner->GetFeatherWeight(), hierarchy,
                               Pairs(partner->GetFeatherJoints()), uint32_t(partner->GetFeatherJointCount()),
                               Pairs(partner->GetFeatherFloats()), uint32_t(partner->GetFeatherFloatCount()));
    }
    accumulated += w;
    if (stack->Count() == 2 && accumulated > 0.0f) {
        // Sized from the pinned joints, not a fixed eight.
        const uint32_t capacity = pinnedJointCount != 0 ? pinnedJointCount * 2u : 1u;
        auto* pairs =
            static_cast<BlendFactorEntry*>(stack->memory->Alloc(sizeof(BlendFactorEntry) * capacity, 16));
        // When the allocation fails the list is empty and the crossfade still goes in, just
        // without the pinned joints at 1.0.
        const uint32_t n = pairs != nullptr ? BuildPinnedJointFactors(pairs, capacity) : 0;
        stack->PushMaskedBlend(w / accumulated, 1.0f, hierarchy, pairs, n, nullptr, 0);
    }
    return accumulated;
}

// Ordinary children are blended while the walk runs and form the base; the other kinds are only
// gathered, then applied as masked, override and additive layers in that order. The result tells
// whether a node asked for the final pose to be stored.
bool anmMatrixArray::EmitChildren(anmBlendCommandStack* stack) {
    GroupList masked, overrides, additive;
    float s = 0.0f;
    bool store = false;
    anmNode* fadingIn = pinnedJointCount != 0 ? FindFadingInChild() : nullptr;
    anmForEachChild(this, [&](anmNode* child) {
        if (child == fadingIn) return;
        // The order of these tests decides for a child with several flags: one that is both
        // override and masked is treated as an override.
        if (child->HasFlags(kAnmNodeOverride)) {
            overrides.Add(child, stack);
        } else if (child->HasFlags(kAnmNodeMasked | kAnmNodeOwnMask)) {
            masked.Add(child, stack);
        } else if (child->HasFlags(kAnmNodeAdditive)) {
            if (IsAnimDrivenList(child)) {
                anmNodeTreeIter it;
                for (anmNodeTreeIter_InitKind(&it, child, kAnmNodePlayer, false);
                     !anmNodeTreeIter_IsDone(&it); anmNodeTreeIter_Next(&it))
                    if (!additive.Add(anmNodeTreeIter_Current(&it), stack)) break;
            } else {
                additive.Add(child, stack);
            }
        } else {
            uint32_t flags = 0;
            EmitNode(child, stack, 0.0f, stack->top, &flags);
            const float w = EffectiveWeight(child);
            // Running weighted mean: after weights 1.0 and 0.5, the second child goes in at 0.5 /
            // 1.5, about 0.33.
            if (w > 0.0f) s += w;
            if (stack->Count() == 2 && s > 0.0f) stack->PushBlend(kAnmBlendInterpolate, w / s);
            store = store || (flags & kAnmNodeStoresPose) != 0;
        }
    });
    anmNode* partner = nullptr;
    for (int32_t i = 0; i < masked.count && partner == nullptr; ++i)
        if (masked.items[i]->HasFlags(kAnmNodeMaskedPartner)) partner = masked.items[i];
    if (fadingIn != nullptr) {
        uint32_t flags = 0;
        s = EmitFadeIn(stack, fadingIn, s, &flags, partner);
        store = store || (flags & kAnmNodeStoresPose) != 0;
    } else if (partner != nullptr) {
        // With no child fading in, EmitFadeIn does not run. Clearing the flag lets
        // EmitMaskedLayers treat the node as a normal layer instead of skipping it.
        partner->flags &= ~kAnmNodeMaskedPartner;
    }
    // Layers need exactly one base pose. This is tested again before each group, because a refused
    // push can leave the stack with another count.
    if (stack->Count() != 1) return store;
    EmitMaskedLayers(masked.items, masked.count, partner, stack);
    if (stack->Count() != 1) return store;
    EmitLayers(overrides.items, overrides.count, kAnmBlendInterpolate, stack);
    if (stack->Count() != 1) return store;
    EmitLayers(additive.items, additive.count, kAnmBlendAdditive, stack);
    // Layers ask for the store too.
    const auto requests = [](GroupList& g) {
        bool any = false;
        for (int32_t i = 0; i < g.count; ++i) {
            // DropDuplicates may have nulled slots while the layers were emitted.
            if (g.items[i] == nullptr) continue;
            anmNodeTreeIter it;
            any = any || g.items[i]->HasFlags(kAnmNodeStoresPose);
            for (anmNodeTreeIter_InitKind(&it, g.items[i], 0, false); !anmNodeTreeIter_IsDone(&it) && !any;
                 anmNodeTreeIter_Next(&it))
                any = anmNodeTreeIter_Current(&it)->HasFlags(kAnmNodeStoresPose);
        }
        return any;
    };
    return store || requests(masked) || requests(overrides) || requests(additive);
}

// Returns the root of the command tree, or null when the client has evaluation turned off, the
// stack cannot be set up or no node contributed a pose.
anmBlendCommand* anmMatrixArray::CollectBlendTree(anmFrameMemory* memory) {
    if (client != nullptr && (client->flags & kAnmClientNoEvaluation) != 0) return nullptr;
    anmBlendCommandStack stack;
    if (!anmBlendCommandStack_Init(&stack, memory, set)) return nullptr;
    const uint32_t previousPose = kAnmClientStorePose | kAnmClientPreviousPose;
    // Both flags must be set for the cached pose to lie under the children as their base. It is
    // read from b, while the store below writes to a.
    if (poseCache != nullptr && client != nullptr && (client->flags & previousPose) == previousPose)
        stack.PushLoadPose(poseCache->b.masks, poseCache->b.joints, poseCache->b.floats);
    const bool store = EmitChildren(&stack);
    if (stack.Count() == 0) return nullptr;
    if (store || (client != nullptr && (client->flags & kAnmClientStorePose) != 0)) {
        if (anmPoseBufferSet* cache = EnsurePoseCache())
            stack.PushStore(cache->a.joints, cache->a.floats, cache->a.masks);
    }
    anmBlendCommand* root = stack.items[0];
    // Runs after the last push, so that the count covers the finished tree with its store.
    anmBlendCommand_CountRegisters(root);
    return root;
}
