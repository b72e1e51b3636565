// libFuzzer target of script-node graphs: the input is a move's event list (script events and
// containers whose children name other records of the list, so containers nest and loop,
// windows of any half value including NaN and reversed, create modes of any byte, type hashes
// of the logging test types, of the built families or of nothing) and the creatures it runs on
// (with and without controllers). The list is spawned, executed for 60 frames with the window
// walk, deactivated by groups and then as a whole (mode 0 or 1), and every node released; no
// entry may stay behind in any list.
#include "core/memory/frame_allocator.h"
#include "core/memory/heap_stack.h"
#include "core/system/assert.h"
#include "core/system/debug_output.h"
#include "core/text/hash_id_tree.h"
#include "framework/server/svr_globals.h"
#include "script/interact_tags.h"
#include "script/tests/script_fuzz_world.h"
#include "testsupport/small_memory.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>

using namespace scripttest;

namespace {

// A record fills exactly 32 bytes: the header in bytes 0 to 7, the raw hash or up to eight child
// indices in bytes 8 to 15, and the script fields in bytes 16 to 31. Changing the size means
// changing those offsets too.
constexpr size_t kRecordBytes = 32;
constexpr int32_t kMaxRecords = 48;

// Deques keep existing elements in place when one is appended. The record table and the ActionList
// pointers refer straight into them, so a vector here could leave those pointers dangling as the
// graph grows.
struct Graph {
    std::deque<Definition> scripts;
    std::deque<ActionContainer> containers;
    std::deque<std::vector<const ActionBase*>> children;
};

struct Harness : FuzzScriptWorld {
    Harness() {
        (void)ScriptNodeType_Register<LogHelper>("TST_Log");
        (void)ScriptNodeType_Register<LogDetached>("TST_Detached");
        (void)ScriptNodeRegistry_RegisterAll(nullptr);
    }
};

const char* const kTypes[] = {"TST_Log",
                              "TST_Detached",
                              "SCR_SetTeam",
                              "SCR_InheritTeam",
                              "SCR_IncTrophy",
                              "SCR_FlagTrophy",
                              "SCR_BlockBlends",
                              "SCR_AutoAimUntilFailed",
                              "SCR_KillPlayerGroup",
                              "SCR_DeathMenuPause",
                              "SCR_SetPuppeteerApproachStopComplete",
                              "SCR_NotBuilt"};

// Low byte first, so the bytes 00 3C give 0x3C00, which is 1.0 as a half float.
uint16_t Load16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}

// Aborts instead of returning false, so a broken invariant ends the run as a crash that libFuzzer
// reports.
bool Check(bool ok, const char* what) {
    if (!ok) {
        tb::DebugPrintf("script_node_graph_fuzz: %s\n", what);
        std::abort();
    }
    return ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built once per process, so type registration happens on the first input only and the harness
    // carries over to later ones. That is why the world, the log and the knobs are reset by hand
    // below.
    static Harness harness;
    if (size < 4) return 0;
    World& world = World::Get();
    world.log.clear();
    world.creatures.clear();
    Knobs() = LogKnobs{};
    Knobs().replaceFlags = data[0] & 7;
    Knobs().canReplace = (data[0] & 8) != 0;
    Knobs().finishInFirstStart = (data[0] & 16) != 0;
    // One to three creatures: a byte of 5 gives 1 + 5 % 3 = 3. In data[2], bits 0 to 2 then choose
    // who gets a controller and bits 4 to 6 who has an auto-aim target.
    const int32_t creatureCount = 1 + data[1] % 3;
    // Creatures keep raw pointers into this local deque, so growth must not move its elements.
    std::deque<goCreatureController> controllers;
    for (int32_t i = 0; i < creatureCount; ++i) {
        Creature& c = world.creatures.emplace_back(uint64_t(100 + i));
        if ((data[2] >> i) & 1) c.controller = &controllers.emplace_back();
        c.autoAimTarget = ((data[2] >> (4 + i)) & 1) != 0;
    }
    const uint8_t endMode = data[3];
    data += 4;
    size -= 4;

    // Records: type, flags, create mode, on, off, script choice (or raw hash), container slots.
    Graph graph;
    // A trailing partial record is ignored. With fewer than 32 bytes left the count is 0, and the
    // frames still run on an empty list.
    const int32_t count = int32_t(std::min<size_t>(size / kRecordBytes, kMaxRecords));
    std::vector<const ActionBase*> records(size_t(count), nullptr);
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* r = data + size_t(i) * kRecordBytes;
        if ((r[0] & 3) == 0) {
            ActionContainer& container = graph.containers.emplace_back();
            container.Type = kTContainer;
            container.On = Load16(r + 4);
            container.Off = Load16(r + 6);
            records[size_t(i)] = &container;
        } else {
            Definition& d = graph.scripts.emplace_back();
            d.head.Type = kTScript;
            d.head.Flags = r[1];
            d.head.CreateMode = r[2];
            d.head.On = Load16(r + 4);
            d.head.Off = Load16(r + 6);
            uint64_t raw;
            // Copied with memcpy because the input has no alignment guarantee.
            std::memcpy(&raw, r + 8, sizeof raw);
            // Selector bytes below 200 pick a name, so 14 % 12 = 2 gives SCR_SetTeam; 200 and
            // above use the raw hash.
            d.head.ScriptName = r[3] < 200 ? StringHash64NoCase(kTypes[r[3] % std::size(kTypes)]) : raw;
            std::memcpy(d.fields, r + 16, 16);
            records[size_t(i)] = &d.head;
        }
    }
    // Children of containers: indices into the whole list, so containers share and loop.
    for (int32_t i = 0, k = 0; i < count; ++i) {
        // Children are linked in a second pass because an index may name a later record, whose
        // address must already exist.
        if (records[size_t(i)]->Type != kTContainer) continue;
        const uint8_t* r = data + size_t(i) * kRecordBytes;
        auto& kids = graph.children.emplace_back();
        // 0xFF ends the children early. Other values wrap, so with 5 records a byte of 7 names
        // record 2; a container may name itself or the same child twice.
        for (int j = 0; j < 8 && r[8 + j] != 0xFF; ++j) kids.push_back(records[size_t(r[8 + j] % count)]);
        auto* container =
            const_cast<ActionContainer*>(static_cast<const ActionContainer*>(records[size_t(i)]));
        // Taken only after the last push_back, since growth could reallocate the buffer.
        container->ActionList = kids.data();
        container->ActionCount = r[16] == 0xEE ? 0xFFFFFFFFu : uint32_t(kids.size());
        if (container->ActionCount > kids.size()) container->ActionCount = uint32_t(kids.size());
        ++k;
    }

    // Each move holds the address of its creature's system, so the creatures must stay put while
    // the moves are in use.
    std::deque<ScriptMove> moves;
    for (Creature& c : world.creatures)
        moves.push_back(ScriptMove{&c.system, ScriptClock{0.0f, 1.0f, 1.0f, false}, 0, 0.0f, 0});
    ScriptNodeList list;
    PtrList_Init(&list);
    for (int32_t i = 0; i < count; ++i) {
        const ActionBase* record = records[size_t(i)];
        if (record->Type != kTScript) continue;
        // The group is the first container in list order that holds the script as a direct child.
        // Nested containers are not searched through, and a script without a parent spawns with a
        // null group.
        const ActionBase* group = nullptr;
        for (int32_t j = 0; j < count && group == nullptr; ++j)
            if (records[size_t(j)]->Type == kTContainer) {
                const auto* container = static_cast<const ActionContainer*>(records[size_t(j)]);
                for (uint32_t k = 0; k < container->ActionCount; ++k)
                    if (container->ActionList[k] == record) group = container;
            }
        // Spreads records over the creatures by index, containers counted too: with three moves,
        // record 4 goes to move 1.
        ScriptMove& move = moves[size_t(i) % moves.size()];
        const auto* definition = static_cast<const ActionScript*>(record);
        (void)ScriptNodeList_Spawn(&list, &move, definition->ScriptName, definition, group);
    }
    float previous = 0.0f;
    for (int frame = 1; frame <= 60; ++frame) {
        const float now = float(frame) / 60.0f;
        for (ScriptMove& move : moves) move.clock.time = now;
        // Windows join end to end, the first from 0 to 1/60, because previous takes the value of
        // now only after the update.
        ScriptNodeList_DeactivateOutsideWindow(&list, previous, now);
        // Halfway through, at time 0.5, bit 2 of the end mode deactivates every container's group
        // while later frames still follow.
        if (frame == 30)
            for (int32_t i = 0; i < count; ++i)
                if (records[size_t(i)]->Type == kTContainer && (endMode & 4) != 0)
                    ScriptNodeList_DeactivateGroup(&list, records[size_t(i)]);
        testsupport::ThreadFrameStack stack(1u << 20);
        harness.server->Update(nullptr);
        previous = now;
    }
    // Bit 0 is the mode passed on and bit 1 adds the owner stop for the first creature, so an end
    // mode of 3 uses mode 1 and then stops that creature's nodes.
    ScriptNodeList_DeactivateAll(&list, endMode & 1);
    if ((endMode & 2) != 0) goSoldier_StopOwnedScriptNodes(world.creatures.front().Token());
    ScriptNode_DeactivateAllDetached();
    // Has to stay ahead of the checks, which expect every list to be empty by then.
    harness.server->FlushRequests();
    for (Creature& c : world.creatures)
        Check(PtrList_IsEmpty(&c.system.activeScriptNodes), "an active list keeps entries");
    Check(PtrList_IsEmpty(&list), "the move's list keeps entries");
    Check(PtrList_IsEmpty(DetachedNodeList()), "detached nodes remain");
    // Sums both lists, so a node that merely moved from active to inactive still fails.
    Check(harness.context->active.count + harness.context->inactive.count == 0, "nodes remain after release");
    // Cleared before returning because the controllers the creatures point to are destroyed with
    // this function's locals.
    world.creatures.clear();
    InteractTags_Reset();
    return 0;
}
