// libFuzzer target of a follow point cloud asset as the AI job pass takes it. The input is laid
// out in one package arena, the cloud at 0 and room for its arrays behind it: a word whose high
// half is 0x000A11CE becomes a pointer to arena + its low half (the loader's fix-up), any other
// pointer must be refused by the view. FollowCloudTweak_Read takes the record as the game's
// services do, and the cloud it gives is served four times to one memory, the leader, the
// follower, the follower's polygon and the path answers drawn from the input. A refused asset
// must give the empty cloud; a served request must be cleared and its selection a slot or -1.
#include "core/memory/alloc_scope.h"
#include "core/memory/frame_stack.h"
#include "core/system/debug_output.h"
#include "framework/schema/schema_types.h"
#include "gameplay/ai/encounter/follow_point_cloud.h"
#include "gameplay/quests/tests/record_arena.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

void Quiet(const char*) {}

// The input, read again from its start as the driver of the requests.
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
Tape* g_tape = nullptr;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready =
        (tb::SetDebugSink(std::getenv("WYRM_FUZZ_LOG") != nullptr ? nullptr : &Quiet), true);
    (void)ready;
    constexpr size_t kMinimum = sizeof(dc::tAIFollowPointCloud);
    const size_t arenaBytes = ((size < kMinimum ? kMinimum : size) + 15) & ~size_t(15);
    questtest::RecordArena arena(arenaBytes);
    uint8_t* base = arena.Raw(arenaBytes);
    if (size != 0) std::memcpy(base, data, size);
    arena.FixUpPointers(arenaBytes);
    const WadDataView view = arena.View();

    dc::tAIFollowPointCloud cloud;
    const bool taken = FollowCloudTweak_Read(reinterpret_cast<const dc::tAIFollowPointCloud*>(base), &cloud);
    if (!taken && (cloud.Points.Count() != 0 || cloud.PointRings.Count() != 0 || cloud.Arcs.Count() != 0 ||
                   cloud.DistanceWeight != 0.0f))
        __builtin_trap();

    alignas(16) static uint8_t stackMemory[64 << 10];
    FrameStackAllocator stack;
    FrameStack_Init(&stack, stackMemory, sizeof stackMemory);
    AllocScope scope;
    AllocScope_Push(&scope, AllocScope_Current(), kAllocScopeKindThread);
    scope.frameStack = &stack;

    Tape tape{data, size};
    g_tape = &tape;
    auto* memory = new FollowPointCloudMemory{};
    memory->SelectedIndex = memory->lastSelected = -1;
    for (int request = 0; request < 4; ++request) {
        FollowCreature creatures[2] = {
            {1, {tape.Float(), 0, tape.Float()}, {0, 0, 1}, {tape.Float(), 0, tape.Float()}, tape.Float()},
            {2, {tape.Float(), 0, tape.Float()}, {tape.Float(), 0, 1}, {0, 0, 0}, tape.Float()},
        };
        FollowPointWorld world{};
        world.creatures = creatures;
        world.creatureCount = 2;
        world.view = &view;
        world.followerOnMesh = [](uint64_t, void*) { return (g_tape->Byte() & 1) != 0; };
        world.pathExists = [](const float*, const float*, bool, void*) { return (g_tape->Byte() & 3) != 0; };
        memory->self = 2;
        memory->target = 1;
        memory->params = &cloud;
        memory->record = memory;
        FollowPointCloud_Update(world, memory);
        if (memory->params != nullptr || memory->self != 0 || memory->record != nullptr) __builtin_trap();
        if (memory->SelectedIndex < -1 || memory->SelectedIndex >= kFollowPointSlots) __builtin_trap();
        if (!taken && memory->SelectedIndex != -1) __builtin_trap();
        for (const FollowPointSlot& slot : memory->slots)
            if (slot.state > kPointOccluded) __builtin_trap();
    }
    delete memory;
    g_tape = nullptr;
    Mem_PopAllocScope(&scope);
    return 0;
}
