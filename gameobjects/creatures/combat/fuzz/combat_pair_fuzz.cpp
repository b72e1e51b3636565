// The combat pair test over fuzzed participants: two fixture creatures with a running move whose
// attack window (half-float On and Off, flags, kinds) and clock (duration 0 too) come from the
// input, and two collision clients each with fuzzed sphere lists (counts past the masks, radii,
// NaN and infinite transforms and bounds, zero-length swings, reference directions), masks and
// frame times, tested both ways with and without owners, with and without the pass's prepared
// world spheres (clang with libFuzzer only). A contact that reaches a slot must carry a time
// inside the interval, and no contact may outlive its pair test.
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/combat/combat_manager.h"
#include "gameobjects/creatures/combat/combat_window.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/fuzz/go_fuzz_records.h"
#include "gameobjects/fuzz/go_fuzz_start.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_records.h"

#include "core/memory/alloc_scope.h"
#include "core/memory/frame_stack.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using Reader = GoFuzzReader;

goInstanceRecord Record(const char* name) { return GoFuzz_InstanceRecord(name); }

// One side of the fight: an object, its creature and a single running move with one attack window
// and one collision sphere. The windows and spheres arrays point at members of the same struct, so
// a Party must stay where it is once Make has wired it up.
struct Party {
    goInstanceRecord record;
    goGameObject* object = nullptr;
    goSoldier* soldier = nullptr;
    ms::MoveSystem* moves = nullptr;
    dc::tCollision window{};
    dc::tCollision* windows[1] = {&window};
    dc::tMove move{};
    ms::ActiveMoveInfo info{};
    dc::tCollisionSphere sphere{};
    dc::tCollisionSphere* spheres[1] = {&sphere};
    dc::tCombat set{};
};
Party g_parties[2];

constexpr uint32_t kSpheres = 64;
// Storage behind the pointers of the view. ReadClient connects them anew for each input, so the
// view is usable only while its Client stays in place.
struct Client {
    CombatClient view{};
    float previous[kSpheres][4];
    float current[kSpheres][4];
    uint32_t flags[kSpheres];
    uint8_t bytes[kSpheres];
    uint64_t ids[kSpheres];
    Vec4 directions[kSpheres];
};
Client g_clients[4];

FrameStackAllocator g_stack{};

// Builds from the bottom up, since each constructor takes the object made before it: record, game
// object, creature, move system. Nothing is freed, because both parties serve every input of the
// process.
void Make(Party* party, const char* name, int index) {
    party->record = Record(name);
    party->object =
        new goGameObject(reinterpret_cast<const svrClientParm*>(&party->record), nullptr, nullptr);
    // The creatures are placed in static storage, one block for each index, so the two calls must
    // pass different indices of 0 and 1.
    alignas(goSoldier) static unsigned char blocks[2][sizeof(goSoldier)];
    party->soldier = new (blocks[index]) goSoldier(party->object, nullptr);
    party->moves = new ms::MoveSystem(party->soldier);
    party->soldier->moveSystem = party->moves;
    party->move.CollisionList.Set(party->windows, 1);
    party->info.move = &party->move;
    party->moves->activeList.items[0] = &party->info;
    party->moves->activeList.count = 1;
    party->set.CollisionSphereList.Set(party->spheres, 1);
    party->moves->moveSet = &party->set;
}

void Setup() {
    GoFuzz_Start();
    // The block is 2 MiB, held as 262144 elements of 8 bytes so that its start is aligned for
    // 64-bit data.
    static std::vector<uint64_t> block((2u << 20) / 8);
    static AllocScope scope{};
    AllocScope_Push(&scope, nullptr, kAllocScopeKindThread);
    FrameStack_Init(&g_stack, block.data(), 2u << 20);
    // The scope and the stack both outlive this function, so the pushed scope still finds the
    // stack while inputs run.
    scope.frameStack = &g_stack;
    Make(&g_parties[0], "Attacker", 0);
    Make(&g_parties[1], "Victim", 1);
}

// The bytes are taken as they come, so any component can be NaN, infinite or denormal.
Vec4 ReadVec(Reader& in) {
    float v[4];
    in.Bytes(v, sizeof v);
    return Vec4_Load(v);
}

// The order of the reads is the input format: moving, adding or dropping one changes what every
// saved input means from there on.
void ReadClient(Reader& in, Client* c, goGameObject* object) {
    c->view = CombatClient{};
    c->view.object = (in.Get<uint8_t>() & 1) != 0 ? object : nullptr;
    c->view.shapeCount = in.Get<uint8_t>(); // past 64 on purpose
    for (int r = 0; r < 4; ++r) c->view.previousTransform.r[r] = ReadVec(in);
    // Each row is kept or replaced on its own, which gives still clients, fully moved ones and
    // transforms that change in some rows only.
    for (int r = 0; r < 4; ++r)
        c->view.currentTransform.r[r] =
            (in.Get<uint8_t>() & 1) != 0 ? c->view.previousTransform.r[r] : ReadVec(in);
    c->view.previousBound = ReadVec(in);
    c->view.currentBound = ReadVec(in);
    c->view.activeMask = in.Get<uint64_t>();
    c->view.hurtMask = in.Get<uint64_t>();
    // Limits the filling but not the view: a count byte of 200 leaves shapeCount at 200 with 64
    // entries behind it, so a loop in the pair test that trusted the count would run past the
    // arrays.
    const uint32_t n = c->view.shapeCount < kSpheres ? c->view.shapeCount : kSpheres;
    for (uint32_t i = 0; i < n; ++i) {
        in.Bytes(c->previous[i], sizeof c->previous[i]);
        if ((in.Get<uint8_t>() & 1) != 0)
            std::memcpy(c->current[i], c->previous[i], sizeof c->current[i]); // a zero-length swing
        else
            in.Bytes(c->current[i], sizeof c->current[i]);
        c->flags[i] = in.Get<uint16_t>();
        c->bytes[i] = in.Get<uint8_t>();
        // Ids come from a single byte, so different spheres often share one.
        c->ids[i] = in.Get<uint8_t>();
        c->directions[i] = ReadVec(in);
    }
    c->view.previousSpheres = c->previous;
    c->view.currentSpheres = c->current;
    c->view.surfaceFlags = c->flags;
    c->view.surfaceBytes = c->bytes;
    c->view.surfaceIds = c->ids;
    c->view.referenceDirections = (in.Get<uint8_t>() & 1) != 0 ? c->directions : nullptr;
}

} // namespace

// The parties, clients and frame stack persist between inputs. Each run rewrites the fields it
// fuzzes and puts the stack offset back at the end, so the stack does not fill up over many runs.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = (Setup(), true);
    (void)started;
    Reader in{data, size};
    const float frameTime = in.Get<float>();
    // Set before any pair is tested, because the window checks read the frame time from this
    // shared value.
    CombatWindow_SetPassDelta(frameTime);
    for (Party& p : g_parties) {
        p.window.On.bits = in.Get<uint16_t>();
        p.window.Off.bits = in.Get<uint16_t>();
        p.window.Flags = in.Get<uint32_t>();
        p.window.PartFlags = in.Get<uint32_t>();
        p.info.progress = in.Get<float>();
        p.info.duration = in.Get<float>();
        p.info.rate = in.Get<float>();
        p.sphere.ID = in.Get<int8_t>();
        p.sphere.PartFlags = in.Get<uint32_t>();
    }
    // Bits 0 and 1 give records 0 and 1 their owner, and bit 2 turns the preparation on. A mode of
    // 5 means an owner for record 0, none for record 1, and prepared spheres.
    const uint8_t mode = in.Get<uint8_t>();
    std::unique_ptr<CombatCollisionRecord> records[2] = {std::make_unique<CombatCollisionRecord>(),
                                                         std::make_unique<CombatCollisionRecord>()};
    CombatHit slots[2];
    for (int r = 0; r < 2; ++r) {
        CombatCollisionRecord* record = records[r].get();
        record->Start();
        record->owner = (mode >> r & 1) != 0 ? g_parties[r].soldier : nullptr;
        record->windowMatched = in.Get<uint8_t>() & 1;
        record->hitsFriendly = in.Get<uint8_t>() & 1;
        record->hitSlots = &slots[r];
        record->hitSlotCount = 1;
        record->victimIndex = 0;
        record->canAttack = 1;
        for (int k = 0; k < 2; ++k) {
            // Record 0 uses clients 0 and 1, record 1 uses clients 2 and 3, so the two sides never
            // share storage.
            Client* c = &g_clients[r * 2 + k];
            ReadClient(in, c, g_parties[r].object);
            record->clients[k] = &c->view;
            record->attackMasks[k] = in.Get<uint64_t>();
            // The attack count follows the mask, while the hurt count stays 1 even when the
            // client's hurt mask is 0.
            record->attackCounts[k] = record->attackMasks[k] != 0 ? 1 : 0;
            record->hurtCounts[k] = 1;
        }
        record->clientCount = 2;
    }
    // The last field is 1 only for a frame time of exactly zero; a NaN compares unequal and gives
    // 0.
    const CombatInterval interval{frameTime, 0.0f, 1.0f, uint8_t(frameTime == 0.0f)};
    const int32_t offset = g_stack.offset;
    // Half the runs with the pass's prepared world spheres and their box culls.
    if ((mode & 4) != 0)
        for (Client& c : g_clients) CombatClient_Prepare(&c.view, interval, &g_stack);
    // A second mark, taken after the preparation: the prepared data has to survive both pair
    // tests, while whatever a test pushes must be gone when it returns.
    const int32_t prepared = g_stack.offset;
    for (int r = 0; r < 2; ++r) {
        slots[r] = CombatHit{};
        CombatCollisionRecord* attacker = records[r].get();
        const CombatCollisionRecord* victim = records[1 - r].get();
        (void)attacker->CanHit(*victim);
        // Runs whatever CanHit answered, so pairs that it refuses are tested too.
        CombatCollisionRecord::TestPair(attacker, victim, interval);
        const CombatHit& hit = slots[r];
        if (g_stack.offset != prepared) std::abort(); // contacts outlived the pair test
        // The negated form also aborts on a NaN time, which a check for below 0 or above 1 would
        // let through.
        if (hit.used != 0 && !(hit.contactTime >= 0.0f && hit.contactTime <= 1.0f)) std::abort();
    }
    g_stack.offset = offset;
    // The clients outlive the run but the stack memory given to the preparation does not, so frame
    // is cleared along with it.
    for (Client& c : g_clients) c.view.frame = nullptr;
    return 0;
}
