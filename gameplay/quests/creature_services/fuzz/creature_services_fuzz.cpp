// libFuzzer target of the creature services over package records. The input is laid out in one
// package arena: a freezing tuning at 0, its rate record at 128, a follow point cloud at 144; the
// rest is room for what they point to. A word whose high half is 0x000A11CE becomes a pointer to
// arena + its low half (the loader's fix-up), so the fuzzer reaches the wobbles, texts, the shatter
// system and the cloud's arrays; any other pointer must be refused by the package checks. A
// freeze meter then runs 600 frames on the tuning with frost, impacts and damage taken from the
// input, and the cloud is evaluated in both placements into a small frame stack.
#include "core/math/mat44.h"
#include "core/memory/alloc_scope.h"
#include "core/memory/frame_stack.h"
#include "core/system/debug_output.h"
#include "gameplay/quests/creature_services/best_five_list.h"
#include "gameplay/quests/creature_services/follow_points.h"
#include "gameplay/quests/creature_services/freeze_meter.h"
#include "gameplay/quests/tests/record_arena.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

void Quiet(const char*) {}

constexpr size_t kTuningAt = 0;
constexpr size_t kRatesAt = 128;
constexpr size_t kCloudAt = 144;
constexpr size_t kMinimum = kCloudAt + sizeof(dc::tAIFollowPointCloud);

// The input, read again from its start as the driver of the frames.
struct Tape {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t Byte() { return size == 0 ? 0 : data[at++ % size]; }
    float Float() {
        uint32_t bits = 0;
        for (int i = 0; i < 4; ++i) bits |= uint32_t(Byte()) << (8 * i);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
};

WadDataView g_view{nullptr, nullptr};
Mat44 g_matrix;
int g_creature, g_list;
bool g_guard;

FreezeMeterHost Host() {
    FreezeMeterHost h;
    h.viewOf = [](const void*) { return g_view; };
    h.timeStep = [](goSoldier*) { return 1.0f / 30.0f; };
    h.defaultHitPoints = [](goSoldier*) { return 20.0f; };
    h.objectMatrix = [](goSoldier*) { return &g_matrix; };
    h.shatterGuard = [](goSoldier*) { return g_guard; };
    h.setShatterGuard = [](goSoldier*, bool on) { g_guard = on; };
    h.shatterListHasEntries = [](ShatterList*) { return true; };
    h.postSound = [](goSoldier*, const char* name) {
        if (std::strlen(name) > (1u << 20)) __builtin_trap();
    };
    h.playShatter = [](ShatterList*, const dc::tCreatureFX_tShatterSystem* system, float) {
        if (system == nullptr) __builtin_trap();
    };
    return h;
}

void CheckEvaluation(const FollowPointEvaluation& e) {
    if (e.outsideArcs > 1 || e.state != 0 || e.score != 0.0f) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready =
        (tb::SetDebugSink(std::getenv("WYRM_FUZZ_LOG") != nullptr ? nullptr : &Quiet), true);
    (void)ready;

    const size_t arenaBytes = ((size < kMinimum ? kMinimum : size) + 15) & ~size_t(15);
    questtest::RecordArena arena(arenaBytes);
    uint8_t* base = arena.Raw(arenaBytes);
    if (size != 0) std::memcpy(base, data, size);
    arena.FixUpPointers(arenaBytes);
    g_view = arena.View();
    g_matrix = Mat44_Identity();
    g_guard = false;
    FreezeMeter_Host() = Host();

    auto* tuning = reinterpret_cast<const dc::tCreatureFX_tFreezable*>(base + kTuningAt);
    auto* rates = reinterpret_cast<const dc::tGlobal_tFreezeSpeeds*>(base + kRatesAt);
    Tape tape{data, size};
    {
        FreezeMeter meter;
        meter.Init(reinterpret_cast<goSoldier*>(&g_creature), tuning, rates, kFreezeEventIceFrozen, 10041,
                   10042, 48, reinterpret_cast<ShatterList*>(&g_list));
        for (int frame = 0; frame < 600; ++frame) {
            const uint8_t op = tape.Byte();
            if (op & 1) meter.AddFrost(tape.Float(), nullptr);
            if (op & 2) meter.OnImpact(tape.Float());
            if (op & 4) meter.OnFrozenDamage(tape.Float());
            if (op & 8) meter.SetPendingToFraction(tape.Float());
            if ((op & 0x30) == 0x30) meter.BreakOut();
            meter.Update(meter.pendingFrost);
            meter.ClearPending();
            (void)meter.GetDisplayValue();
            if (meter.wobbleLevel < 0 || meter.wobbleLevel > 4) __builtin_trap();
        }
    }
    FreezeMeter_Host() = FreezeMeterHost{};

    // Follow points into a frame stack small enough that big rings are capped.
    alignas(16) static uint8_t stackMemory[64 << 10];
    FrameStackAllocator stack;
    FrameStack_Init(&stack, stackMemory, sizeof stackMemory);
    AllocScope scope;
    AllocScope_Push(&scope, AllocScope_Current(), kAllocScopeKindThread);
    scope.frameStack = &stack;
    auto* cloud = reinterpret_cast<const dc::tAIFollowPointCloud*>(base + kCloudAt);
    for (uint8_t placement : {kPointPlacementLocalSpace, kPointPlacementWorldAligned}) {
        FollowPointFrame frame = FollowPointFrame_Make(*cloud, Vec4_Set(tape.Float(), 0, tape.Float(), 1),
                                                       Vec4_Set(tape.Float(), 0, 1, 0),
                                                       Vec4_Set(1, 0, tape.Float(), 0), Vec4_Set(0, 0, 0, 1),
                                                       Vec4_Set(0, 0, 1, 0), Vec4_Set(tape.Float(), 0, 1, 0));
        frame.pointPlacement = placement;
        tb::ScopedStandardBookmarkAllocator scratch; // the evaluations go back with it
        uint32_t count = 0;
        const FollowPointEvaluation* out =
            FollowPointCloud_Evaluate(frame, *cloud, g_view, nullptr, 0, 0, &count);
        BestFiveList best;
        for (uint32_t i = 0; i < count; ++i) {
            CheckEvaluation(out[i]);
            best.Insert(int32_t(i), out[i].totalDistanceCost + out[i].totalPriorityCost + out[i].facingCost);
        }
        for (int32_t i = 1; i < best.count; ++i)
            if (best.entries[i - 1].score < best.entries[i].score) __builtin_trap();
    }
    Mem_PopAllocScope(&scope);
    return 0;
}
