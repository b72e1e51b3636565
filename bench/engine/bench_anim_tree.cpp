// Advancing 1,000 looping players under one data animator (rates handed down, each player's
// time update, end rules and state hash, the previous times synchronised) against the same
// scalar time update over a plain array without the tree (a floor: the least the time rules
// themselves cost). And a matrix array's whole evaluation of four clips and a masked layer over
// 60 joints (collection, sampling compressed keys, blends, default fill, parenting, the skeleton
// write) against the same blend from uncompressed keys through glm::slerp and glm::mix per
// joint, with the same local and model matrices (a floor). And a two-dimensional driven node's
// weights for 10^5 inputs (the triangle search over a 3 x 3 grid of child positions and the
// weights written to its children) against the same search writing into a plain array (a
// floor: the barycentric formula without the node). And the walk node over 10^5 updates of a
// five-child walk cycle (three special children, two speed children; the speed sweeping
// across both) against its selection and phase formulas over plain arrays (a floor: the walk
// weighting without the tree). And the offset warp solver over a 60-frame root track (60
// evaluations through a window: track samples, step measures, progress and the warped delta)
// against the same formulas over plain arrays with glm types (a floor: the warp without the
// solver's state block).
#include "anim/anm_anim_set.h"
#include "anim/anm_context.h"
#include "anim/anm_skeleton.h"
#include "anim/tree/anm_blend_eval.h"
#include "anim/tree/anm_data_animator.h"
#include "anim/tree/anm_driven_nodes.h"
#include "anim/tree/anm_locomotion_nodes.h"
#include "anim/tree/anm_matrix_array.h"
#include "anim/tree/anm_offset_warp.h"
#include "anim/tree/anm_player.h"
#include "core/memory/frame_stack.h"
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/memory/mem_startup.h"
#include "core/text/string_hash.h"
#include "testsupport/thread_frame_stack.h"
#include "tools/anim_builder.h"
#include "tools/anim_set_builder.h"

#include <benchmark/benchmark.h>

#include <glm/gtc/matrix_inverse.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Each runtime path is timed beside a floor that does the same arithmetic on plain arrays, with
// both sides fed the same constants, clips or input sets, so an edit to one side's inputs has to
// be made on the other. The runtime sides build an animation set, place an animator in storage
// taken from an anmContext, hang it under a client's root and release it once the loop ends, while
// set, context and client still exist. Set-up, key evaluation and input generation stay ahead of
// the timed loops.
constexpr int kPlayers = 1000;
constexpr float kStep = 1.0f / 60.0f;

// Makes plain anmPlayer children. It serves the player benchmark directly and, through NodeClient,
// the two blend-node benchmarks.
class BenchAnimator : public anmDataAnimator {
public:
    using anmDataAnimator::anmDataAnimator;
    anmPlayer* CreatePlayer(const anmAnimEntry* entry) override { return NewPlayer<anmPlayer>(entry, this); }
};

tools::anim::SetDesc LoopingClips() {
    tools::anim::SetDesc desc;
    tools::anim::SetGroup group{.name = "Loops"};
    // Durations run from 0.5 to 2.0 s in steps of 0.1, so the players wrap in different frames
    // rather than all at once. AdvancePlayers_Floor repeats the formula and must follow any change
    // here.
    for (int i = 0; i < 16; ++i)
        group.entries.push_back(
            {.name = "loop" + std::to_string(i), .flags = kAnmEntryLoop, .duration = 0.5f + 0.1f * float(i)});
    desc.groups = {group};
    return desc;
}

void AdvancePlayers_Ours(benchmark::State& state) {
    tools::anim::BuiltSet built = tools::anim::BuildSet(LoopingClips());
    anmContextPoolSizes sizes;
    sizes.players = kPlayers;
    anmContext context(sizes);
    anmClient client(&context, built.Set());
    anmAnimatorDescriptor descriptor{};
    // The object is built in place in storage that belongs to the context, which is why the
    // function ends with Release and not with delete.
    auto* animator = new (context.TakeAnimator(1)) BenchAnimator(built.Set(), &client, 0, descriptor);
    animator->animatorKind = 1;
    client.root.AddChildBack(animator);
    for (int i = 0; i < kPlayers; ++i) {
        anmPlayer* p = animator->AddChildNode(built.Entry(0, size_t(i % 16)));
        // Start times go from 0 to 0.36 s, below the shortest duration of 0.5. As 16 and 37 share
        // no factor, a pairing of clip and start time comes back only after 592 players.
        p->time = 0.01f * float(i % 37);
    }
    for (auto _ : state) benchmark::DoNotOptimize(animator->Advance(kStep, 0));
    state.SetItemsProcessed(state.iterations() * kPlayers);
    animator->Release();
}
BENCHMARK(AdvancePlayers_Ours)->Name("AdvancePlayers1000/ours:data_animator");

// The same time rules on plain records, one after another: scaled step, approach test, the
// ends (loop wrap moving the previous time, hold, ping-pong), timed countdown, state hash and
// weight test, then previous time = time. No nodes, no virtual calls, no list.
struct PlainEntry {
    float duration;
};

struct PlainPlayer {
    float time, previousTime, rate, savedRate, approach, targetTime, remainingLife, weight, fadedWeight;
    uint32_t flags, stateHash;
    const PlainEntry* entry; // the duration is read through the entry, as a player reads it
};

// Moves the time, applies the end rules, runs the countdown and then hashes, in that order, so the
// hash sees the final rate and time. It returns true if the player carries weight or its state
// differs from the last call. Setting previousTime to the new time is left to the caller, since
// the hash takes in the old one.
inline bool UpdatePlain(PlainPlayer& p, float dt) {
    const float s = dt * p.rate;
    const float d = p.entry->duration;
    float delta = s;
    if (p.approach != 0.0f) {
        const float gap = p.targetTime - p.time;
        // The approach lands when the gap fits into this step or the target lies beyond the clip.
        // Time 0.49, target 0.50 and a step of 0.0167 snap to 0.50; delta becomes zero so that the
        // addition below does not carry the time past the target.
        if (std::fabs(gap) <= std::fabs(s) || p.targetTime > d)
            p.time = p.targetTime, p.approach = 0.0f, p.rate = 0.0f, delta = 0.0f;
    }
    p.time += delta;
    if (p.time > d) {
        if ((p.flags & kAnmEntryLoop) != 0) {
            const float q = p.time / d;
            // The bound is 2^31, above which the conversion to int32_t would be undefined. Past it
            // the wrap is the whole time, which sends the player back to zero.
            const float wrap = q < 2147483648.0f ? float(int32_t(std::floor(q))) * d : p.time;
            p.time -= wrap;
            // Both times move by the same amount, so their difference stays one step. With d =
            // 0.5, time 0.5117 and previous 0.495 become 0.0117 and -0.005, still 0.0167 apart; a
            // negative previous time is therefore normal after a wrap.
            p.previousTime -= wrap;
        } else if ((p.flags & kAnmEntryHold) != 0) {
            p.time = d;
        } else {
            // Folds the overshoot back from the end and turns the direction round: with d = 1,
            // time 1.02 becomes 2 - 1.02 = 0.98. A time exactly equal to d does not get here, as
            // the test above is strict.
            p.time = 2.0f * (std::floor(p.time / d) * d) - p.time;
            p.rate = -p.rate;
        }
    } else if (p.time < 0.0f) {
        // Running backwards past the start is mirrored whatever the flags say, looping players
        // included: -0.01 becomes 0.01 and the rate changes sign.
        p.time = -p.time;
        p.rate = -p.rate;
    }
    if ((p.flags & kAnmNodeTimed) != 0) {
        // Uses s, taken before the approach and end rules could alter the rate or delta, so the
        // life still runs down in the step in which an approach lands.
        p.remainingLife -= s;
        if (p.remainingLife <= 0.0f) p.flags = (p.flags & ~kAnmNodeTimed) | kAnmNodeFinished;
    }
    constexpr uint32_t P = 16777619u;
    // An FNV-style multiply and xor over the raw bits of the floats, so any change of bit pattern
    // counts, even 0 to -0. The entry's address goes in as two 32-bit halves, which makes a change
    // of clip visible too.
    uint32_t h = std::bit_cast<uint32_t>(p.rate) * P;
    h = (h ^ std::bit_cast<uint32_t>(p.weight)) * P;
    h = (h ^ std::bit_cast<uint32_t>(p.fadedWeight)) * P;
    h = (h ^ std::bit_cast<uint32_t>(p.time)) * P;
    h = (h ^ std::bit_cast<uint32_t>(p.previousTime)) * P;
    const uint64_t address = reinterpret_cast<uint64_t>(p.entry);
    h = (h ^ uint32_t(address)) * P;
    h ^= uint32_t(address >> 32);
    // A weighted player reports a change even when its hash stands still; the hash decides only
    // for players whose weight product is zero.
    const bool changed = p.weight * p.fadedWeight != 0.0f || h != p.stateHash;
    p.stateHash = h;
    return changed;
}

void AdvancePlayers_Floor(benchmark::State& state) {
    std::vector<PlainEntry> entries(16);
    for (int i = 0; i < 16; ++i) entries[size_t(i)].duration = 0.5f + 0.1f * float(i);
    std::vector<PlainPlayer> players(kPlayers);
    for (int i = 0; i < kPlayers; ++i) {
        PlainPlayer& p = players[size_t(i)];
        p = {};
        p.time = 0.01f * float(i % 37);
        // Approach and life stay zero and the timed flag is clear, so these players take the plain
        // step and the loop wrap; the other branches cost only their tests.
        p.rate = p.weight = p.fadedWeight = 1.0f;
        p.flags = kAnmEntryLoop;
        p.entry = &entries[size_t(i % 16)];
    }
    for (auto _ : state) {
        bool changed = false;
        // The compound assignment evaluates its right side each time. Written with a
        // short-circuiting ||, the update would be skipped for the players after the first that
        // reports a change.
        for (PlainPlayer& p : players) changed |= UpdatePlain(p, kStep);
        // A pass of its own after all updates: the wrap and the hash above still need the time of
        // the step before.
        for (PlainPlayer& p : players) p.previousTime = p.time;
        benchmark::DoNotOptimize(changed);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPlayers);
}
BENCHMARK(AdvancePlayers_Floor)->Name("AdvancePlayers1000/floor:scalar_time_update");

// --- a matrix array's evaluation ------------------------------------------------------------

constexpr uint32_t kBlendJoints = 60;
// Clip arrays hold one more than this: indices 0 to 3 are the base clips and index kBaseClips is
// the masked layer's clip.
constexpr int kBaseClips = 4;
constexpr uint32_t kMaskedFirst = 40; // the layer moves joints 40-59
// Folded one after another with weight / running sum, these give factors 2/3, 3/6 and 4/10, which
// leaves the clips with shares of 0.1, 0.2, 0.3 and 0.4.
constexpr float kBaseWeights[kBaseClips] = {1.0f, 2.0f, 3.0f, 4.0f};
// At 30 keys a second these fall at frames 9.3, 15.6, 3.9, 23.1 and 13.5, all between two keys, so
// no clip escapes interpolation.
constexpr float kClipTimes[kBaseClips + 1] = {0.31f, 0.52f, 0.13f, 0.77f, 0.45f};

// Shifts the rotation curves by 0.13 per clip index, so the clips blended together differ in
// rotation; the translation curves are the same in all of them and differ only by the time at
// which they are sampled.
tools::anim::ClipDesc PhasedClip(const tools::anim::HierarchyDesc& h, int i) {
    tools::anim::ClipDesc c = tools::anim::SineClip(h, 0, 31);
    for (auto& j : c.joints) j.rotation.phase += 0.13 * i;
    return c;
}

// A masked layer: its own mask over the last joints.
const CorvelAnim::BlendFactorEntry* LayerMask() {
    // Static because callers keep only the pointer. Each call writes the same 20 entries again,
    // for joints 40 to 59 at full weight.
    static CorvelAnim::BlendFactorEntry mask[kBlendJoints - kMaskedFirst];
    for (uint32_t j = 0; j < kBlendJoints - kMaskedFirst; ++j) mask[j] = {kMaskedFirst + j, 1.0f};
    return mask;
}
class MaskedLayer : public anmMatrixArrayPlayList {
public:
    using anmMatrixArrayPlayList::anmMatrixArrayPlayList;
    const void* GetFeatherJoints() override { return LayerMask(); }
    // Must equal the number of entries LayerMask fills; both come from the same two constants.
    int32_t GetFeatherJointCount() override { return int32_t(kBlendJoints - kMaskedFirst); }
};

void MatrixArrayBlend_Ours(benchmark::State& state) {
    // Created once and kept for the life of the process, since the benchmark library may enter
    // this function several times. The block is allocated as 64-bit words to give it their
    // alignment.
    static HeapZone* zone = [] {
        Mem_Startup();
        constexpr uint32_t kBytes = 16u << 20;
        static uint64_t* block = new uint64_t[kBytes / 8];
        return Mem_CreateHeap(block, kBytes, "bench anim tree", nullptr);
    }();
    testsupport::ThreadFrameStack frames(4u << 20);
    ScopedHeap heap(zone);
    namespace build = tools::anim;
    const build::HierarchyDesc h = build::ChainHierarchy(0x60, kBlendJoints, 0);
    build::MatrixArrayDesc m;
    m.hierarchy = build::BuildHierarchy(h);
    for (uint32_t j = 0; j < kBlendJoints; ++j) {
        m.jointNames.push_back("j" + std::to_string(j));
        m.remap.push_back(j);
    }
    build::SetDesc d;
    d.animators.push_back({.kind = 0, .channelCount = 1, .data = build::BuildMatrixArrayData(m)});
    build::SetGroup group{.name = "Clips"};
    for (int i = 0; i <= kBaseClips; ++i) {
        build::SetEntry e{.name = "clip" + std::to_string(i), .flags = kAnmEntryLoop, .duration = 1.0f};
        e.descriptors.push_back({.clip = build::BuildClip(h, PhasedClip(h, i))});
        group.entries.push_back(e);
    }
    d.groups = {group};
    build::BuiltSet built = build::BuildSet(d);
    if (!anmMatrixArray_ValidateData(built.Set(), built.size, built.Set()->Animators()[0], 0, nullptr)) {
        state.SkipWithError("the matrix-array data was refused");
        return;
    }
    anmContext context;
    anmClient client(&context, built.Set());
    auto* array =
        new (context.TakeAnimator(0)) anmMatrixArray(built.Set(), &client, 0, built.Set()->Animators()[0]);
    client.root.AddChildBack(array);
    std::vector<uint64_t> names(kBlendJoints);
    std::vector<int16_t> parents(kBlendJoints);
    // A chain in which each joint hangs on the one before: the root gets -1, joint 1 gets 0 and
    // joint 59 gets 58. The floor builds its model matrices with the same rule.
    for (uint32_t j = 0; j < kBlendJoints; ++j) parents[j] = int16_t(int32_t(j) - 1);
    anmSkeleton skeleton;
    skeleton.jointCount = kBlendJoints;
    skeleton.jointNameHashes = names.data();
    skeleton.parents = parents.data();
    array->SetSkeleton(&skeleton);
    // Turns a byte count into 64-bit words with room to spare: 100 bytes give 12 + 2 = 14 words,
    // or 112 bytes. The size is asked for after the skeleton has been set.
    std::vector<uint64_t> output(array->ReserveOutput(0) / 8 + 2);
    array->BindOutput(output.data());
    array->InitOutput(output.data());
    for (int i = 0; i < kBaseClips; ++i) {
        anmPlayer* p = array->CreatePlayer(built.Entry(0, size_t(i)));
        p->weight = kBaseWeights[i];
        p->time = kClipTimes[i];
        array->AddChildBack(p);
    }
    auto* layer = array->NewPlayList<MaskedLayer>(kAnmNodeOwnMask, array);
    anmPlayer* top = array->CreatePlayer(built.Entry(0, kBaseClips));
    top->time = kClipTimes[kBaseClips];
    layer->AddChildBack(top);
    // Added last, after the four base players, so that the child order matches the floor, which
    // applies the layer to the finished base blend.
    array->AddChildBack(layer);
    // Nothing advances the players' times, so each iteration evaluates the same pose.
    for (auto _ : state) {
        array->Evaluate();
        benchmark::DoNotOptimize(skeleton.matrices);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlendJoints);
    array->Release();
}
BENCHMARK(MatrixArrayBlend_Ours)->Name("MatrixArrayBlend60/ours:matrix_array");

// The same blend from float keys: each clip's two keys around its time interpolated, the base
// clips folded by the running normalised slerp, the layer slerped in over its joints, then
// local and model matrices.
void MatrixArrayBlend_Floor(benchmark::State& state) {
    namespace build = tools::anim;
    const build::HierarchyDesc h = build::ChainHierarchy(0x60, kBlendJoints, 0);
    struct Key {
        glm::quat q[2];
        glm::vec3 t[2];
        float f;
    };
    std::vector<Key> keys((kBaseClips + 1) * kBlendJoints);
    for (int c = 0; c <= kBaseClips; ++c) {
        const build::ClipDesc clip = PhasedClip(h, c);
        const double frame = kClipTimes[c] * 30.0;
        // Splits the time into a key and a fraction: frame 9.3 uses keys 9 and 10 with f = 0.3.
        // The curves are evaluated here, ahead of the loop, so the clock sees interpolation only.
        const double k0 = std::floor(frame);
        for (uint32_t j = 0; j < kBlendJoints; ++j) {
            Key& k = keys[size_t(c) * kBlendJoints + j];
            for (int i = 0; i < 2; ++i) {
                const auto q = build::EvaluateRotation(clip.joints[j].rotation, k0 + i, 30);
                const auto t = build::EvaluateVector(clip.joints[j].translation, k0 + i, 30);
                // The evaluated rotation has w last, while this glm constructor takes w first.
                k.q[i] = glm::quat(float(q[3]), float(q[0]), float(q[1]), float(q[2]));
                k.t[i] = glm::vec3(float(t[0]), float(t[1]), float(t[2]));
            }
            k.f = float(frame - k0);
        }
    }
    std::vector<glm::mat4> locals(kBlendJoints), models(kBlendJoints);
    for (auto _ : state) {
        for (uint32_t j = 0; j < kBlendJoints; ++j) {
            glm::quat q;
            glm::vec3 t;
            float sum = 0.0f;
            for (int c = 0; c < kBaseClips; ++c) {
                const Key& k = keys[size_t(c) * kBlendJoints + j];
                const glm::quat qc = glm::slerp(k.q[0], k.q[1], k.f);
                const glm::vec3 tc = glm::mix(k.t[0], k.t[1], k.f);
                sum += kBaseWeights[c];
                const float w = kBaseWeights[c] / sum;
                // The first clip is copied and not blended, because q and t hold nothing yet; from
                // the second on, w is the clip's share of the sum so far.
                q = c == 0 ? qc : glm::slerp(q, qc, w);
                t = c == 0 ? tc : glm::mix(t, tc, w);
            }
            if (j >= kMaskedFirst) {
                const Key& k = keys[size_t(kBaseClips) * kBlendJoints + j];
                // The factor is the mask's weight. At 1.0 the layer's pose replaces the base for
                // joints 40 to 59, yet the slerp and mix are still written out as the masked
                // blend's work.
                q = glm::slerp(q, glm::slerp(k.q[0], k.q[1], k.f), 1.0f);
                t = glm::mix(t, glm::mix(k.t[0], k.t[1], k.f), 1.0f);
            }
            glm::mat4 local = glm::mat4_cast(q);
            local[3] = glm::vec4(t, 1.0f);
            locals[j] = local;
            // Needs the parent's model matrix, which is ready because the chain's joints are
            // visited in rising order.
            models[j] = j == 0 ? local : models[j - 1] * local;
        }
        benchmark::DoNotOptimize(locals.data());
        benchmark::DoNotOptimize(models.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlendJoints);
}
BENCHMARK(MatrixArrayBlend_Floor)->Name("MatrixArrayBlend60/floor:glm_slerp_mix");

// The blend alone, from poses already sampled (the runtime's key decoding is measured in
// bench_anim): five stored poses loaded, the four base poses folded by the running normalised
// blend, the layer masked in, the default fill and the hierarchy stage, world matrices out;
// against the same folds through glm::slerp and glm::mix from the same poses with the same
// local and model matrices (a floor).
struct SampledPoses {
    std::vector<uint8_t> hierarchy;
    std::vector<CorvelAnim::JointParams> joints[kBaseClips + 1];
    std::vector<CorvelAnim::ValidMask> masks;
    SampledPoses() {
        namespace build = tools::anim;
        const build::HierarchyDesc h = build::ChainHierarchy(0x60, kBlendJoints, 0);
        build::MatrixArrayDesc m;
        m.hierarchy = build::BuildHierarchy(h);
        // The matrix-array data's hierarchy carries the mask-block count the masked blend reads.
        const std::vector<uint8_t> data = build::BuildMatrixArrayData(m);
        uint32_t at;
        // The first four bytes of the built data hold the offset at which its hierarchy starts;
        // the copy below runs from there to the end.
        std::memcpy(&at, data.data(), 4);
        hierarchy.assign(data.begin() + at, data.end());
        masks.assign(1, CorvelAnim::ValidMask{{~0ull, ~0ull << (128 - kBlendJoints)}});
        for (int c = 0; c <= kBaseClips; ++c) {
            const build::ClipDesc clip = PhasedClip(h, c);
            for (uint32_t j = 0; j < kBlendJoints; ++j) {
                // Evaluates the curve at the fractional frame itself, 9.3 for the first clip,
                // where MatrixArrayBlend_Floor interpolates between two whole frames. The poses of
                // the two benchmark pairs can therefore differ slightly.
                const auto q = build::EvaluateRotation(clip.joints[j].rotation, kClipTimes[c] * 30.0, 30);
                const auto t = build::EvaluateVector(clip.joints[j].translation, kClipTimes[c] * 30.0, 30);
                joints[c].push_back({{1, 1, 1, 1},
                                     {float(q[0]), float(q[1]), float(q[2]), float(q[3])},
                                     {float(t[0]), float(t[1]), float(t[2]), 0}});
            }
        }
    }
};

uint32_t* WriteWorld(uint32_t* status, CorvelAnim::WorkBuffer*, uint8_t*, CorvelAnim::SegmentContext* sc,
                     void* user) {
    *status = CorvelAnim_GetWorldMatrices4x4(sc, nullptr, static_cast<uint8_t*>(user), 0, kBlendJoints);
    return status;
}

void BlendPoses_Ours(benchmark::State& state) {
    static SampledPoses poses;
    testsupport::ThreadFrameStack frames(4u << 20);
    const auto* h = CorvelAnim::AsHierarchy(poses.hierarchy.data());
    std::vector<Mat44> world(kBlendJoints);
    // The callback writes straight into this array, so it must have room for kBlendJoints matrices
    // and stay alive through the evaluation.
    anmEvaluationCallback write{CorvelAnim::kStageEnd, &WriteWorld, world.data()};
    for (auto _ : state) {
        // The commands of an iteration live on the frame stack. Going back to this mark at the end
        // of the pass keeps them from piling up until the 4 MiB are used.
        const FrameStackBookmark mark = FrameStackBookmark_Take(&frames.stack);
        anmFrameMemory memory;
        memory.stack = &frames.stack;
        anmBlendCommandStack stack;
        (void)anmBlendCommandStack_Init(&stack, &memory, nullptr);
        float sum = 0.0f;
        for (int c = 0; c < kBaseClips; ++c) {
            stack.PushLoadPose(poses.masks.data(), reinterpret_cast<const uint8_t*>(poses.joints[c].data()),
                               nullptr);
            sum += kBaseWeights[c];
            // One pose on the stack has nothing to blend with, so the first clip only loads. Each
            // later clip makes two, which are folded into one with the factors 2/3, 1/2 and 2/5.
            if (stack.Count() == 2) stack.PushBlend(kAnmBlendInterpolate, kBaseWeights[c] / sum);
        }
        stack.PushLoadPose(poses.masks.data(),
                           reinterpret_cast<const uint8_t*>(poses.joints[kBaseClips].data()), nullptr);
        stack.PushMaskedBlend(0.0f, 1.0f, h, LayerMask(), kBlendJoints - kMaskedFirst, nullptr, 0);
        // Runs on the root of the finished command tree, after the last push and before the
        // evaluation. items[0] is the root because the folds leave a single command.
        anmBlendCommand_CountRegisters(stack.items[0]);
        anmEvaluationContext context{stack.items[0], nullptr, nullptr, 1, &write};
        uint32_t status = 0;
        anmBlendTree_Evaluate(&status, &context, h);
        // Comes after the evaluation, which still reads the commands; the matrices are unaffected,
        // as they lie in world and not on the frame stack.
        FrameStackBookmark_Restore(&mark);
        benchmark::DoNotOptimize(world.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlendJoints);
}
BENCHMARK(BlendPoses_Ours)->Name("BlendPoses60/ours:blend_commands");

void BlendPoses_Floor(benchmark::State& state) {
    static SampledPoses poses;
    std::vector<glm::quat> q[kBaseClips + 1];
    std::vector<glm::vec3> t[kBaseClips + 1];
    for (int c = 0; c <= kBaseClips; ++c) {
        for (const CorvelAnim::JointParams& j : poses.joints[c]) {
            q[c].push_back(glm::quat(j.rotation[3], j.rotation[0], j.rotation[1], j.rotation[2]));
            t[c].push_back(glm::vec3(j.translation[0], j.translation[1], j.translation[2]));
        }
    }
    std::vector<glm::mat4> locals(kBlendJoints), models(kBlendJoints);
    for (auto _ : state) {
        for (uint32_t j = 0; j < kBlendJoints; ++j) {
            glm::quat r = q[0][j];
            glm::vec3 p = t[0][j];
            // Starts from the first clip's weight because that clip is already in r and p, so the
            // loop begins at 1 and its first factor is 2 / 3.
            float sum = kBaseWeights[0];
            for (int c = 1; c < kBaseClips; ++c) {
                sum += kBaseWeights[c];
                const float w = kBaseWeights[c] / sum;
                r = glm::slerp(r, q[c][j], w);
                p = glm::mix(p, t[c][j], w);
            }
            if (j >= kMaskedFirst) {
                r = glm::slerp(r, q[kBaseClips][j], 1.0f);
                p = glm::mix(p, t[kBaseClips][j], 1.0f);
            }
            glm::mat4 local = glm::mat4_cast(r);
            local[3] = glm::vec4(p, 1.0f);
            locals[j] = local;
            models[j] = j == 0 ? local : models[j - 1] * local;
        }
        benchmark::DoNotOptimize(locals.data());
        benchmark::DoNotOptimize(models.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlendJoints);
}
BENCHMARK(BlendPoses_Floor)->Name("BlendPoses60/floor:glm_slerp_mix");

// --- two-dimensional driven weights -------------------------------------------------------

constexpr int kInputs = 100000;

// A client with one data animator over a built set, for a blend node under it; the caller
// releases the animator.
struct NodeClient {
    explicit NodeClient(tools::anim::BuiltSet& built) : client(&context, built.Set()) {
        anmAnimatorDescriptor descriptor{};
        animator = new (context.TakeAnimator(1)) BenchAnimator(built.Set(), &client, 0, descriptor);
        animator->animatorKind = 1;
        client.root.AddChildBack(animator);
    }
    // Members are constructed in this order and destroyed in reverse. The client is given the
    // context's address, so the context has to be declared before it.
    anmContext context;
    anmClient client;
    // Lives in the context's storage and is not released by this struct: the benchmark must call
    // Release before the NodeClient goes out of scope.
    BenchAnimator* animator;
};

// A 3 x 3 grid of child positions over [-1, 1]², two triangles per cell; the block's arrays
// follow its fixed fields and are made addresses once built, as loading does.
struct TwoDimensionalSet {
    // Builds the node data by hand: positions and corner indices, a block that holds them, a set
    // around the block, then the addresses inside the built copy. The benchmarks call the search
    // directly with the x and y stored in inputs.
    TwoDimensionalSet() {
        std::vector<float> positions;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x) positions.insert(positions.end(), {float(x - 1), float(y - 1)});
        std::vector<int32_t> triangles;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x) {
                // Index of the cell's first corner in the row-by-row grid. For a = 0 the cell is
                // split into (0, 1, 3) and (1, 4, 3), which share the diagonal from 1 to 3; four
                // cells make eight triangles.
                const int32_t a = y * 3 + x;
                triangles.insert(triangles.end(), {a, a + 1, a + 3, a + 1, a + 4, a + 3});
            }
        std::vector<uint8_t> block(88);
        const auto put = [&](uint32_t at, const void* p, size_t n) { std::memcpy(block.data() + at, p, n); };
        const uint64_t x = StringHash64NoCase("BenchX"), y = StringHash64NoCase("BenchY");
        const int32_t count = int32_t(triangles.size() / 3);
        put(0, &x, 8);
        put(8, &y, 8);
        put(48, &count, 4);
        // Offsets are noted as the block grows, since an insertion may move its memory. The 9
        // positions start at byte 88 and take 72 bytes, so the indices start at 160.
        positionsAt = uint32_t(block.size());
        block.insert(block.end(), reinterpret_cast<const uint8_t*>(positions.data()),
                     reinterpret_cast<const uint8_t*>(positions.data() + positions.size()));
        trianglesAt = uint32_t(block.size());
        block.insert(block.end(), reinterpret_cast<const uint8_t*>(triangles.data()),
                     reinterpret_cast<const uint8_t*>(triangles.data() + triangles.size()));
        tools::anim::SetDesc desc;
        tools::anim::SetGroup group{.name = "TwoD", .nodeType = StringHash32NoCase("UI2DBlend")};
        for (int i = 0; i < 9; ++i)
            group.entries.push_back(
                {.name = "c" + std::to_string(i), .duration = 1.0f, .position = uint16_t(i)});
        group.nodeData = {{"TwoDimensionalDrivenBlendNodeData", block}};
        desc.groups = {group};
        built = tools::anim::BuildSet(desc);
        auto* at = static_cast<uint8_t*>(
            const_cast<void*>(anmAnimSet_FindNodeData(built.Set(), built.Set()->Group(0)->DirectoryRef(),
                                                      "TwoDimensionalDrivenBlendNodeData")
                                  ->Block()));
        // Only now are the final addresses known: the arrays meant are those in the built set and
        // not those in the local block, which ends with this constructor.
        const uint64_t p = reinterpret_cast<uintptr_t>(at + positionsAt),
                       t = reinterpret_cast<uintptr_t>(at + trianglesAt);
        std::memcpy(at + 24, &p, 8);
        std::memcpy(at + 40, &t, 8);
        data = reinterpret_cast<const anmTwoDimensionalData*>(at);
        for (int i = 0; i < kInputs; ++i) {
            // Spread over the grid and a margin outside it, where the nearest triangle is sought.
            inputs.push_back(std::sin(float(i) * 0.7f) * 1.3f);
            // Inputs are stored as x, y pairs, so input i is read at 2i and 2i + 1. Both reach 1.3
            // in size while the grid ends at 1.
            inputs.push_back(std::cos(float(i) * 1.3f) * 1.3f);
        }
    }
    tools::anim::BuiltSet built;
    uint32_t positionsAt = 0, trianglesAt = 0;
    const anmTwoDimensionalData* data = nullptr;
    std::vector<float> inputs;
};

void TwoDimensionalWeights_Ours(benchmark::State& state) {
    TwoDimensionalSet s;
    NodeClient tree(s.built);
    BenchAnimator* animator = tree.animator;
    auto* node =
        animator->NewPlayList<anmTwoDimensionalDrivenBlendNode>(0u, animator, s.built.Set()->Group(0));
    // Child i is made from entry i, so the corner indices of the triangles are also child numbers.
    for (int i = 0; i < 9; ++i) node->AddChildBack(animator->CreatePlayer(s.built.Entry(0, size_t(i))));
    animator->AddChildBack(node);
    const anmTwoDimensionalData& data = *node->Data();
    for (auto _ : state) {
        for (int i = 0; i < kInputs; ++i) node->ApplyTriangles(data, s.inputs[2 * i], s.inputs[2 * i + 1]);
        benchmark::DoNotOptimize(anmNode::NodeAt(node->GetFirstChild())->weight);
    }
    state.SetItemsProcessed(state.iterations() * kInputs);
    animator->Release();
}
BENCHMARK(TwoDimensionalWeights_Ours)->Name("TwoDimensionalWeights1e5/ours:2d_node");

void TwoDimensionalWeights_Floor(benchmark::State& state) {
    TwoDimensionalSet s;
    const int32_t* corners = anmNodeDataArray<int32_t>(s.data->triangles);
    float weights[9];
    for (auto _ : state) {
        for (int i = 0; i < kInputs; ++i) {
            float w[3];
            const int32_t t =
                anmTwoDimensional_FindTriangle(*s.data, s.inputs[2 * i], s.inputs[2 * i + 1], w);
            // Cleared for each input, because only three corners are written and those of the
            // previous triangle would otherwise keep their weights.
            std::fill(weights, weights + 9, 0.0f);
            for (int k = 0; k < 3; ++k) weights[corners[3 * t + k]] += w[k];
        }
        benchmark::DoNotOptimize(weights);
    }
    state.SetItemsProcessed(state.iterations() * kInputs);
}
BENCHMARK(TwoDimensionalWeights_Floor)->Name("TwoDimensionalWeights1e5/floor:barycentric_search");

// Three special children and two speed children (natural speeds 1.5 and 4 per second).
float kScale = 1.0f;
struct WalkSet {
    WalkSet() {
        tools::anim::SetDesc desc;
        tools::anim::SetGroup group{.name = "Walk", .nodeType = StringHash32NoCase("UIWalkBlend")};
        const float distances[kChildren] = {1.0f, 1.0f, 1.0f, 1.5f, 3.2f};
        for (int i = 0; i < kChildren; ++i)
            group.entries.push_back({.name = "w" + std::to_string(i),
                                     .speed = distances[i],
                                     .duration = durations[i],
                                     .position = uint16_t(i)});
        desc.groups = {group};
        built = tools::anim::BuildSet(desc);
        // Sweeps from 0.5 to 4.5 and back about every 628 updates, so the speed passes below the
        // slower natural speed and above the faster one.
        for (int i = 0; i < kInputs; ++i) speeds.push_back(2.5f + 2.0f * std::sin(float(i) * 0.01f));
        std::copy(distances, distances + kChildren, distance);
    }
    static constexpr int kChildren = 5;
    static constexpr float kDt = 1.0f / 60.0f;
    // Initialised where it is declared, so it is ready when the constructor's body reads it,
    // although it stands further down in the struct.
    const float durations[kChildren] = {1.0f, 1.0f, 1.0f, 1.0f, 0.8f};
    float distance[kChildren];
    tools::anim::BuiltSet built;
    std::vector<float> speeds;
};

void WalkNode_Ours(benchmark::State& state) {
    WalkSet s;
    NodeClient tree(s.built);
    BenchAnimator* animator = tree.animator;
    auto* node = animator->NewPlayList<anmWalkBlendNode>(0u, animator, s.built.Set()->Group(0));
    for (int i = 0; i < WalkSet::kChildren; ++i)
        node->AddChildBack(animator->CreatePlayer(s.built.Entry(0, size_t(i))));
    animator->AddChildBack(node);
    for (auto _ : state) {
        for (int i = 0; i < kInputs; ++i)
            node->ApplyWalk(0.3f, 0.0f, s.speeds[size_t(i)], kScale, WalkSet::kDt);
        benchmark::DoNotOptimize(node->phase);
    }
    state.SetItemsProcessed(state.iterations() * kInputs);
    animator->Release();
}
BENCHMARK(WalkNode_Ours)->Name("WalkNode1e5/ours:walk_node");

void WalkNode_Floor(benchmark::State& state) {
    WalkSet s;
    float weights[WalkSet::kChildren], times[WalkSet::kChildren];
    // Kept outside the loops: smoothing and phase carry on from one update to the next and from
    // one iteration to the next, as they do in the node that WalkNode_Ours keeps.
    float smoothed = 0.0f, phase = 0.0f;
    // Makes the scale opaque to the compiler, which could otherwise fold the constant 1 into the
    // natural speeds below.
    benchmark::DoNotOptimize(kScale);
    for (auto _ : state) {
        for (int i = 0; i < kInputs; ++i) {
            const float speed = s.speeds[size_t(i)];
            // The frame step is an input of every update: the factor is too.
            smoothed += (speed - smoothed) * anmWalk_SmoothingFactor(WalkSet::kDt);
            // The natural speeds at the creature's scale, an input of every update as well.
            float natural[WalkSet::kChildren];
            for (int c = 0; c < WalkSet::kChildren; ++c) natural[c] = kScale * s.distance[c] / s.durations[c];
            float step;
            anmWalk_Weigh(s.durations, natural, WalkSet::kChildren, smoothed, speed, 0.3f, 0.0f, WalkSet::kDt,
                          weights, &step);
            phase += step;
            // Keeps the fraction, so 1.02 becomes 0.02; a phase of exactly 1 stays.
            if (phase > 1.0f) phase -= std::floor(phase);
            // One phase places all clips at the same point of the cycle: 0.5 is 0.5 s in the
            // one-second clips and 0.4 s in the 0.8 s clip.
            for (int c = 0; c < WalkSet::kChildren; ++c) times[c] = s.durations[c] * phase;
            benchmark::DoNotOptimize(times);
        }
        benchmark::DoNotOptimize(weights);
    }
    state.SetItemsProcessed(state.iterations() * kInputs);
}
BENCHMARK(WalkNode_Floor)->Name("WalkNode1e5/floor:walk_formulas");

// The offset warp: a root track walking and turning through a window from 0 to 2 s, 60
// evaluations at 30 a second, each handed the clip's own delta (computed once, outside).
struct WarpSet {
    // Sixty steps need 61 keys, one at each end; at 1/30 s a step the last lands on 2 s, the end
    // of the window.
    static constexpr int kFrames = 61, kSteps = 60;
    static constexpr float kSpf = 1.0f / 30.0f;
    std::vector<CorvelAnim::JointParams> track;
    std::vector<Mat44> deltas;
    WarpSet() : track(kFrames), deltas(kSteps) {
        float x = 0, z = 0;
        for (int f = 0; f < kFrames; ++f) {
            // The heading turns by 0.01 rad a key about the y axis. Each key is stored before the
            // position moves on, so key 0 lies at the origin, and the height climbs to 0.12 and
            // drops back every seven keys, which gives the vertical measure something to add up.
            const float a = 0.01f * float(f);
            track[size_t(f)] = {
                {1, 1, 1, 0}, {0, std::sin(a / 2), 0, std::cos(a / 2)}, {x, 0.02f * float(f % 7), z, 0}};
            x += 0.05f * std::sin(a);
            z += 0.05f * std::cos(a);
        }
        anmOffsetWarpState st = Reset();
        anmOffsetWarpSolver s(st, kSpf, 0.0f);
        for (int i = 0; i < kSteps; ++i) {
            Mat44 inv;
            Mat44_InverseAffine(&inv, s.SampleTrackMatrix(float(i) * kSpf));
            // The result goes into the middle argument: the next key's matrix times the inverse of
            // the present one, which is the clip's own motion over the step.
            Mat44::Mul(s.SampleTrackMatrix(float(i + 1) * kSpf), deltas[size_t(i)], inv);
        }
    }
    anmOffsetWarpState Reset() {
        anmOffsetWarpState st;
        st.rootTrack = track.data();
        st.frameCount = kFrames;
        st.windowStart = 0.0f;
        st.windowEnd = 2.0f;
        st.offset = Vec4_Set(0.4f, 0.1f, -0.3f, 0.0f);
        st.yawCorrection = 0.6f;
        st.flags = kOffsetWarpYawTarget | kOffsetWarpPositionTarget | kOffsetWarpActivated;
        anmOffsetWarpSolver s(st, kSpf, 0.0f);
        // The solver works on st itself, so the totals end up in the state returned below.
        // OffsetWarp_Floor divides by them to get its progress.
        s.ComputeTotals();
        return st;
    }
};

void OffsetWarp_Ours(benchmark::State& state) {
    WarpSet w;
    const anmOffsetWarpState start = w.Reset();
    for (auto _ : state) {
        // Each pass begins from a fresh copy of the start state, as the floor sets its
        // accumulators back to zero; otherwise progress from one pass would run into the next.
        anmOffsetWarpState st = start;
        anmOffsetWarpSolver s(st, WarpSet::kSpf, 0.0f);
        for (int i = 0; i < WarpSet::kSteps; ++i) {
            anmOffsetWarpFrame frame;
            frame.previousTime = float(i) * WarpSet::kSpf;
            frame.time = float(i + 1) * WarpSet::kSpf;
            frame.zeroJoint = w.deltas[size_t(i)];
            Mat44 out = s.ApplyOffsetWarp(frame);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(state.iterations() * WarpSet::kSteps);
}
BENCHMARK(OffsetWarp_Ours)->Name("OffsetWarp60/ours:solver");

// The same inside-window case over plain arrays: column-vector glm matrices (our row product
// A·B is B * A here).
void OffsetWarp_Floor(benchmark::State& state) {
    WarpSet w;
    const anmOffsetWarpState start = w.Reset();
    std::vector<glm::quat> rot(WarpSet::kFrames);
    std::vector<glm::vec3> pos(WarpSet::kFrames);
    for (int f = 0; f < WarpSet::kFrames; ++f) {
        const float* r = w.track[size_t(f)].rotation;
        const float* t = w.track[size_t(f)].translation;
        rot[size_t(f)] = glm::quat(r[3], r[0], r[1], r[2]);
        pos[size_t(f)] = glm::vec3(t[0], t[1], t[2]);
    }
    std::vector<glm::mat4> deltas(WarpSet::kSteps);
    for (int i = 0; i < WarpSet::kSteps; ++i) {
        glm::mat4 m;
        std::memcpy(&m, &w.deltas[size_t(i)], sizeof(m)); // the row form read as columns: the transpose
        deltas[size_t(i)] = m;
    }
    const auto sample = [&](float time) {
        const float x = time / WarpSet::kSpf;
        const int f = std::clamp(int(std::floor(x)), 0, WarpSet::kFrames - 1);
        // On the last key there is no following one to read, so that key is returned as it is.
        // Elsewhere a time of 0.05 s gives x = 1.5, hence key 1 and u = 0.5.
        if (f + 1 >= WarpSet::kFrames)
            return glm::translate(glm::mat4(1.0f), pos[size_t(f)]) * glm::mat4_cast(rot[size_t(f)]);
        const float u = std::clamp(x - float(f), 0.0f, 1.0f);
        const glm::quat q = glm::slerp(rot[size_t(f)], rot[size_t(f + 1)], u);
        return glm::translate(glm::mat4(1.0f), glm::mix(pos[size_t(f)], pos[size_t(f + 1)], u)) *
               glm::mat4_cast(q);
    };
    // Takes a squared length and treats anything below the smallest normal float as zero.
    const auto len = [](float sq) { return sq < 1.1754944e-38f ? 0.0f : std::sqrt(sq); };
    // Brings an angle into the range from -pi to pi: for 4 the floor gives 1, and 4 - 6.283 =
    // -2.283.
    const auto wrap = [](float a) { return a - std::floor(a * 0.15915494f + 0.5f) * 6.2831855f; };
    const glm::vec3 offset(0.4f, 0.1f, -0.3f), axis(0, 1, 0);
    const float psi = 0.6f, st = 0.0f, en = 2.0f;
    for (auto _ : state) {
        // Holds the inverse of the previous warped matrix. At time zero no progress has been made,
        // so the plain track sample stands in for it.
        glm::mat4 a = glm::affineInverse(sample(0.0f));
        float accTurn = 0, accH = 0, accV = 0;
        for (int i = 0; i < WarpSet::kSteps; ++i) {
            const float t = float(i + 1) * WarpSet::kSpf;
            glm::mat4 s = sample(t);
            const float g = std::max(t - st, 0.0f) / (en - st);
            const glm::mat4& d = deltas[size_t(i)];
            const glm::quat dq = glm::quat_cast(d);
            const glm::vec3 dt(d[3]);
            // The angle comes out between 0 and 2 pi; wrapping and taking the size makes a
            // quaternion and its negative, which are the same rotation, count as the same turn.
            accTurn += std::fabs(wrap(2.0f * std::atan2(len(dq.x * dq.x + dq.y * dq.y + dq.z * dq.z), dq.w)));
            accH += len(dt.x * dt.x + dt.z * dt.z);
            accV += len(dt.y * dt.y);
            // Progress is the share of the clip's own motion done so far, measured apart for turn,
            // horizontal and vertical travel. At the window's end g forces it to 1, so rounding in
            // the sums cannot leave part of the offset out.
            const float pr = std::clamp(g >= 1.0f ? g : accTurn / start.total.turn, 0.0f, 1.0f);
            const float ph = std::clamp(g >= 1.0f ? g : accH / start.total.horizontal, 0.0f, 1.0f);
            const float pv = std::clamp(g >= 1.0f ? g : accV / start.total.vertical, 0.0f, 1.0f);
            glm::mat4 wm = s * glm::rotate(glm::mat4(1.0f), pr * psi, axis);
            // The offset is added in the track's space and not along the turned axes. With a
            // quarter of the horizontal travel done, x moves by 0.25 * 0.4 = 0.1. The last
            // component stays 1 because 0 is added to it.
            wm[3] = s[3] + glm::vec4(ph * offset.x, pv * offset.y, ph * offset.z, 0.0f);
            glm::mat4 out = a * wm;
            // Replaced only after out has been formed, because out is the motion from the previous
            // warped matrix to this one.
            a = glm::affineInverse(wm);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(state.iterations() * WarpSet::kSteps);
}
BENCHMARK(OffsetWarp_Floor)->Name("OffsetWarp60/floor:glm_warp_formulas");

} // namespace
