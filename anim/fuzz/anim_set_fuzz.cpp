// Input: an animation set. Whatever the validator accepts is read by every lookup (flat indices,
// ids and names, each entry's clip data through its forwarding chain) and played:
// plays by index and by group, value animators sampling their user channels into bound buffers
// and players' blind data, so a hole in the check shows as an overread under the sanitizers.
// Blend nodes are made from the groups by the node factories and updated; the address fields
// of their data blocks hold offsets into the input, made addresses as loading makes them.
#include "anim/anm_anim_set.h"
#include "anim/anm_clip_data.h"
#include "anim/anm_context.h"
#include "anim/tree/anm_data_animator.h"
#include "anim/tree/anm_node_data.h"
#include "anim/tree/anm_node_factory.h"
#include "anim/tree/anm_play_list.h"
#include "anim/tree/anm_player.h"
#include "anim/tree/anm_simple.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

class FuzzAnimator : public anmDataAnimator {
public:
    using anmDataAnimator::anmDataAnimator;
    anmPlayer* CreatePlayer(const anmAnimEntry* entry) override { return NewPlayer<anmPlayer>(entry, this); }
    bool CanPlayGroups() override { return true; }
};

void Check(bool ok) {
    if (!ok) std::abort();
}

// Clip data of an accepted entry: its forwarding chain ends and its descriptors lie in the
// holder. Sections are read where the players sample them (only those the check bounds).
void ClipData(const anmAnimEntry* entry) {
    const anmClipData* clip = anmClipData::Of(entry);
    Check(clip->Holder() != nullptr);
    Check(entry->DescriptorOwner() == clip->Holder()->Entry());
    (void)clip->GetDuration();
    const uint16_t count = entry->DescriptorCount();
    for (uint32_t d = 0; d <= count; ++d) {
        const anmClipDescriptor* descriptor = clip->GetEntry(d);
        Check((descriptor != nullptr) == (d < count));
        if (descriptor == nullptr) break;
        Check(clip->GetKeyCount(d) == descriptor->sectionCount);
        Check(reinterpret_cast<uintptr_t>(clip->GetElement(d, 1)) ==
              reinterpret_cast<uintptr_t>(clip->GetEntryData(d)) + 16);
    }
}

void Lookups(const anmAnimSet* set) {
    for (uint32_t g = 0; g < set->groupCount; ++g) {
        const anmAnimGroup* group = set->Group(g);
        (void)set->FindAnimIndex(group->nameHash);
        (void)set->FindGroupByHash(group->nameHash);
        (void)set->IsGroupAvailable(g);
        (void)set->GetLoadNeed(g, 1, nullptr);
        for (int32_t i = 0; i < group->childCount && i < 8; ++i) {
            const anmAnimEntry* e = group->Child(i);
            anmAnimLocation where;
            (void)set->FindAnimLocation(&where, e->nameHash);
            (void)set->FindAnimLocationByName(&where, e->name);
            for (uint32_t r = 0; r < set->directoryCount && r < 8; ++r)
                (void)anmAnimSet_FindNodeDataHash(set, e->DirectoryRef(), set->Directory()[r].nameHash);
        }
    }
    const uint32_t n = set->AnimationCount();
    for (uint32_t flat = 0; flat < n && flat < 64; ++flat) {
        anmAnimLocation where;
        if (set->LocateAnimation(flat, &where)) (void)set->GetAnimationAt(where);
        const anmAnimGroup* owner = nullptr;
        const int32_t id = set->FlatToId(flat);
        Check(id != -1 && set->GetAnimationById(id, &owner, true) == set->GetAnimation(flat, &owner));
        ClipData(set->GetAnimation(flat));
    }
    // Past the end the first animation answers, or none for an empty set.
    Check(set->FlatToId(n) == -1 && set->GetAnimation(n) == set->GetAnimation(0));
    Check((n == 0) == (set->GetAnimation(0) == nullptr));
}

void Step(anmDataAnimator* animator) {
    const float steps[] = {0.016f, 0.5f, -0.3f, 0.0f};
    for (float dt : steps) animator->Advance(dt, 0);
    anmNodeTreeIter it;
    for (anmNodeTreeIter_Init(&it, animator); !anmNodeTreeIter_IsDone(&it); anmNodeTreeIter_Next(&it)) {
        auto* p = static_cast<anmPlayer*>(anmNodeTreeIter_Current(&it));
        p->StartAt(0.5f, 0.25f, 0.75f, 1);
        (void)p->GetDistance();
        p->SetTimeFromDistance(0.5f);
        (void)p->GetFrameIndex();
        p->SetTimeWithOffset(3.0f);
    }
}

template <class T> T Load(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Offsets below the input's size in the blocks' address fields become addresses; the rest stay
// as they came, for the check to refuse.
void ToAddresses(uint8_t* base, size_t size) {
    const uint64_t directory = Load<uint32_t>(base + 32), count = Load<uint32_t>(base + 36);
    if (directory > size || count * 20 > size - directory) return;
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t record = directory + 20 * i;
        const uint64_t word = record + Load<uint32_t>(base + record + 4);
        if (word > size - 4) continue;
        const int64_t block = int64_t(word) + Load<int32_t>(base + word);
        uint32_t fields[3];
        const int32_t n = anmBlendNodeData_AddressFields(Load<uint32_t>(base + record), fields);
        for (int32_t f = 0; f < n; ++f) {
            const int64_t at = block + fields[f];
            if (block < 0 || at < 0 || uint64_t(at) + 8 > size) continue;
            const uint64_t offset = Load<uint64_t>(base + at);
            if (offset >= size) continue;
            const uint64_t address = reinterpret_cast<uintptr_t>(base) + offset;
            std::memcpy(base + at, &address, 8);
        }
    }
}

// Every play list below: updated, rates propagated, feather channels asked for.
void VisitLists(anmNode* node, int32_t depth) {
    if (depth >= kAnmTreeDepth) return;
    anmForEachChild(node, [&](anmNode* child) {
        if (!child->IsPlayList()) return;
        (void)child->Update();
        (void)child->PropagateRate();
        (void)child->GetFeatherWeight();
        const auto* joints = static_cast<const uint8_t*>(child->GetFeatherJoints());
        for (int32_t j = 0; joints != nullptr && j < child->GetFeatherJointCount(); ++j)
            (void)Load<uint32_t>(joints + 8 * j);
        const auto* floats = static_cast<const uint8_t*>(child->GetFeatherFloats());
        for (int32_t j = 0; floats != nullptr && j < child->GetFeatherFloatCount(); ++j)
            (void)Load<uint32_t>(floats + 8 * j);
        VisitLists(child, depth + 1);
    });
}

// Groups made into blend nodes by the factories, as a matrix array makes them.
void PlayBlendNodes(anmAnimSet* set, anmClient* client) {
    static const bool registered = [] {
        RegisterBlendNodeFactories();
        RegisterServerNodeFactories();
        return true;
    }();
    (void)registered;
    anmAnimatorDescriptor descriptor{};
    descriptor.channelCount = 1;
    auto* animator = new (client->context->TakeAnimator(0)) FuzzAnimator(set, client, 0, descriptor);
    animator->animatorKind = 0;
    client->root.AddChildBack(animator);
    for (uint32_t g = 0; g < set->groupCount && g < 16; ++g) {
        if (animator->InstantiateEntry(set->Group(g), 0.0f, kAnmCurveLinear, nullptr, -1) == nullptr)
            continue;
        for (int frame = 0; frame < 3; ++frame) {
            VisitLists(animator, 0);
            Step(animator);
        }
    }
    animator->Release();
}

void PlayTree(anmAnimSet* set, anmClient* client) {
    anmAnimatorDescriptor descriptor{};
    descriptor.channelCount = 1;
    auto* animator = new (client->context->TakeAnimator(1)) FuzzAnimator(set, client, 0, descriptor);
    animator->animatorKind = 1;
    client->root.AddChildBack(animator);
    const uint32_t n = set->AnimationCount();
    for (uint32_t flat = 0; flat < n && flat < 32; ++flat) {
        animator->PlayByIndex(flat, (flat & 1) != 0);
        Step(animator);
    }
    for (uint32_t g = 0; g < set->groupCount && g < 16; ++g) {
        const anmAnimGroup* group = set->Group(g);
        if (group->childCount > 0) animator->Play(group, group->Child(0), true, false, 0.2f, kAnmCurveLinear);
        Step(animator);
    }
    animator->Release();
}

template <class Animator, class T>
void PlayValues(anmAnimSet* set, anmClient* client, uint16_t slot, const anmAnimatorDescriptor& d) {
    if (d.channelCount > 5) return; // a table of more channels does not fit the context's blocks
    auto* animator = new (client->context->TakeAnimator(d.kind)) Animator(set, client, slot, d);
    client->root.AddChildBack(animator);
    std::vector<std::vector<T>> buffers(d.channelCount, std::vector<T>(64));
    for (uint16_t c = 0; c < d.channelCount; ++c) animator->SetOutput(c, buffers[c].data());
    animator->SetValueCount(64);
    const uint32_t n = set->AnimationCount();
    for (uint32_t flat = 0; flat < n && flat < 32; ++flat) {
        animator->PlayByIndex(flat, false);
        Step(animator);
    }
    animator->Release();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 72 || size > (1u << 20)) return 0;
    std::vector<uint64_t> words((size + 7) / 8);
    std::memcpy(words.data(), data, size);
    ToAddresses(reinterpret_cast<uint8_t*>(words.data()), size);
    auto* set = reinterpret_cast<anmAnimSet*>(words.data());
    if (!anmAnimSet_Validate(set, size, nullptr)) return 0;
    Lookups(set);

    static std::vector<uint64_t> refs(4096);
    anmSafeRefPool_Install(refs.data(), int32_t(refs.size() * 8));
    anmContext context;
    auto client = std::make_unique<anmClient>(&context, set);
    PlayTree(set, client.get());
    PlayBlendNodes(set, client.get());
    uint16_t slot = 0;
    for (uint32_t a = 0; a < set->animatorCount && a < 8; ++a) {
        const anmAnimatorDescriptor& d = set->Animators()[a];
        switch (d.kind) {
        case 1:
            PlayValues<anmFloat, float>(set, client.get(), slot, d);
            break;
        case 8:
            PlayValues<anmVisible, unsigned char>(set, client.get(), slot, d);
            break;
        case 10:
            PlayValues<anmAIGraphConnectorAnimator, int>(set, client.get(), slot, d);
            break;
        case 11:
            PlayValues<anmFlipbookAnimator, float>(set, client.get(), slot, d);
            break;
        default:
            break;
        }
        slot = uint16_t(slot + d.channelCount);
    }
    anmSafeRefPool_Install(nullptr, 0);
    return 0;
}
