// libFuzzer target of the body and area nodes: the input places up to 32 creatures (with and
// without motion records, skeletons, ragdoll clients and locomotion controllers, a polygon of
// 0-120 markers), fills up to four node definitions of the 17 types and of four motion nodes
// (impulse, target redirect, turn on the spot, replace animation) with any bytes (NaN and
// negative radii, speeds, lengths, scales and times; lists with any counts inside their
// arrays) and runs them for 300 frames; the synchronised-move nodes run among them over records
// of the creatures (character ids, leaders and participants of the data). No creature position,
// velocity or written override may become non-finite, once every node stopped the locomotion
// stacks, overrides and the tether flags are empty again, and every synchronised-move record
// agrees with its partners' (a participant's leader leads it, a leader's creatures link back).
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameplay/movement/sync_move.h"
#include "script/nodes/body/area_nodes.h"
#include "script/nodes/body/joint_nodes.h"
#include "script/nodes/body/locomotion_nodes.h"
#include "script/nodes/body/position_nodes.h"
#include "script/nodes/body/pull_node.h"
#include "script/nodes/body/tests/body_double.h"
#include "script/nodes/body/tether_node.h"
#include "script/nodes/sync_nodes.h"
#include "script/script_registry.h"
#include "script/tests/script_fuzz_world.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>

using namespace scripttest;
using namespace bodytest;

namespace {

// An input byte modulo the 29 entries picks the type, so byte 30 picks entry 1. Reordering or
// inserting entries makes saved inputs build different nodes; appending changes the modulus too.
constexpr const char* kTypes[] = {"SCR_SuckToTarget",
                                  "SCR_CSMoveFindSafeSpot",
                                  "SCR_SimpleTranslationWarp",
                                  "SCR_Ragdoll",
                                  "SCR_LedgeProbe",
                                  "SCR_ClearRadius",
                                  "SCR_SonicScream",
                                  "SCR_SonicSphere",
                                  "SCR_Tether",
                                  "SCR_StanceShift",
                                  "SCR_Breathing",
                                  "SCR_HeadTracking",
                                  "SCR_SetJointRotation",
                                  "SCR_LocomotionParams",
                                  "SCR_LocomotionOverrideTargetDir",
                                  "SCR_LocomotionSetQuickTurnDir",
                                  "SCR_RestrictFacingDir",
                                  "SCR_ApplyImpulse",
                                  "SCR_InterestingTargetRedirect",
                                  "SCR_TurnOnSpot",
                                  "SCR_PlayReplace",
                                  "SCR_AddSynchPartner",
                                  "SCR_AddSynchObject",
                                  "SCR_RemoveSynchObject",
                                  "SCR_JoinSynchMove",
                                  "SCR_SynchForceReferenceCreature",
                                  "SCR_SynchAnimTime",
                                  "SCR_SynchPlaybackModifier",
                                  "SCR_AllowPostSynchLockOn"};
constexpr int32_t kCreatures = 32;
constexpr int32_t kNodes = 4;
constexpr uint32_t kListFloats = 64;
constexpr uint32_t kIds = 8;
constexpr uint32_t kFilters = 4;

// Hands out the input front to back and gives zeros once it is used up, so a short input still
// describes a whole scene. Coordinates come from a signed byte and span -32 to 31.75 in steps of
// 0.25; byte 0xFF is -0.25.
struct Reader {
    const uint8_t* data;
    size_t size;
    uint8_t Byte() {
        if (size == 0) return 0;
        --size;
        return *data++;
    }
    // Takes the raw bits, so NaN and infinities come through. With fewer than four bytes left it
    // returns 0 and consumes none, leaving them for later Byte calls.
    float Float() {
        float f = 0.0f;
        if (size >= 4) {
            std::memcpy(&f, data, 4);
            data += 4, size -= 4;
        }
        return f;
    }
    // A finite coordinate of the scene (data decide the rest).
    float Coordinate() { return float(int8_t(Byte())) * 0.25f; }
};

// The abort is what libFuzzer records as a crash, keeping the input that led to it.
void Fail(const char* what) {
    std::fprintf(stderr, "body_area_nodes_fuzz: %s\n", what);
    std::abort();
}

// The fourth component is not looked at.
bool Finite(Vec4 v) {
    return std::isfinite(Vec4_GetX(v)) && std::isfinite(Vec4_GetY(v)) && std::isfinite(Vec4_GetZ(v));
}

// The synchronised-move records of the input's creatures (by handle, the creature's id) and
// what the nodes read of them.
std::map<uint64_t, ms::SyncMove> g_records;
// Bit 0 lets nodes create records on demand, bit 1 is the answer of playerLockOnState. Set anew
// from each input.
uint8_t g_syncBits = 0;
// Null means the handle has no record. Map insertion does not move existing records, so a pointer
// given out here survives a record being added during the run.
ms::SyncMove* SyncRecordOf(uint64_t handle) {
    const auto it = g_records.find(handle);
    return it != g_records.end() ? &it->second : nullptr;
}
// A goSoldier pointer here is really a Creature's token, so the cast back reaches the id. A real
// soldier must not be passed.
uint64_t SyncHandle(goSoldier* s) {
    return reinterpret_cast<Creature*>(s)->id;
}

SyncNodeFields SyncFields() {
    SyncNodeFields f{};
    // Only four character ids exist, so creatures share them: 1000 and 1004 both give 0. That lets
    // searches by character find several candidates.
    f.characterId = [](goSoldier* s) { return SyncHandle(s) & 3; };
    f.isDead = [](goSoldier* s) { return Bodies::Of(s).dying; };
    f.handle = &SyncHandle;
    f.record = [](goSoldier* s, bool make) -> ms::SyncMove* {
        const uint64_t h = SyncHandle(s);
        // An existing record is kept as it is, since try_emplace does nothing for a known handle.
        if (make && (g_syncBits & 1) != 0) g_records.try_emplace(h, ms::SyncMove(h));
        return SyncRecordOf(h);
    };
    f.synchAnimTime = [](const ScriptMove*, float) {};
    // An object of the data's (plain: it has no record), or two.
    f.collectObjects = [](uint64_t name, uint64_t* out, int32_t capacity) {
        // Finds 0, 1 or 2 objects: name 5 gives 5005 and 5006. Starting at 5000 keeps them clear
        // of the creature ids, 1000 to 1031.
        const int32_t found = int32_t(name % 3);
        for (int32_t i = 0; i < found && i < capacity; ++i) out[i] = 5000 + name + uint64_t(i);
        return found;
    };
    f.hasPrimaryClient = [](uint64_t object) { return (object & 1) == 0; };
    f.unparent = [](uint64_t) {};
    // Undoes the offset only: 5005 gives name 5, while the second object found for that name,
    // 5006, gives 6.
    f.objectName = [](uint64_t handle) { return handle >= 5000 ? handle - 5000 : 0; };
    // The address is just a non-null identity for odd ids; even ids have none.
    f.referenceIdentity = [](uint64_t id) -> const void* { return (id & 1) != 0 ? &g_syncBits : nullptr; };
    f.setMainPlaybackSpeed = [](goSoldier*, float) {};
    f.playerLockOnState = [](goSoldier* s, uint32_t* state) {
        *state = uint32_t(SyncHandle(s) % 10);
        return (g_syncBits & 2) != 0;
    };
    f.allowLockOnAfterSync = [](goSoldier*) {};
    return f;
}

// A participant's leader leads it; a leader's creature entries link back to it.
void CheckSyncRecords() {
    for (auto& [handle, record] : g_records) {
        // For a linked record, entry 0 holds the leader's handle.
        if (record.IsLinked()) {
            const ms::SyncMove* leader = SyncRecordOf(record.entries[0].handle);
            if (leader == nullptr || !leader->IsStarted() || !leader->HasParticipant(handle))
                Fail("a participant whose leader does not list it");
        }
        // Only a started record leads, so the entries of others are not read as followers.
        if (!record.IsStarted()) continue;
        for (int32_t i = 0; i < record.count; ++i) {
            // No record means a plain object, which has nothing to link back with.
            const ms::SyncMove* creature = SyncRecordOf(record.entries[i].handle);
            if (creature != nullptr && (!creature->IsLinked() || creature->entries[0].handle != handle))
                Fail("a leader's creature that does not link back");
        }
    }
}

// Built once per process and shared by every input, because registering the nodes and installing
// the hooks is global setup.
struct Harness {
    FuzzScriptWorld world;
    goCreatureController controllers[kCreatures];
    Harness() {
        (void)ScriptNodeRegistry_RegisterAll(nullptr);
        const BodyCreatureFields fields = bodytest::Fields();
        BodyCreature_Install(&fields);
        const SyncNodeFields sync = SyncFields();
        SyncNodes_Install(&sync);
        // Static, so the address handed over stays valid after the constructor returns.
        static const ms::SyncMoveHooks hooks = {.recordOf = &SyncRecordOf};
        ms::SyncMoveHooks_Install(&hooks);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Harness harness;
    if (size < 8) return 0;
    Reader in{data, size};
    World& world = World::Get();
    // Creatures and bodies of the previous input are dropped first; a failure would otherwise
    // depend on more than the input that shows it.
    world.creatures.clear();
    Bodies::Get() = Bodies{};
    Bodies& bodies = Bodies::Get();

    // Lists of the definitions point into these (any values, counts inside them).
    static float listFloats[kListFloats];
    static uint64_t ids[kIds];
    static FilterData filters[kFilters];
    static uint8_t stance[kSoldierStanceRecordSize];
    for (float& f : listFloats) f = in.Float();
    // Ids run from 0 to 7 and all three lists of a filter share this array, so matches and
    // repeated ids are frequent.
    for (uint64_t& id : ids) id = in.Byte() & 7;
    for (FilterData& f : filters) {
        f = FilterData{};
        // Modulo 9 allows counts 0 to 8, the empty list and the full array included.
        f.EnemyIDFilterList = ids, f.EnemyIDFilterCount = in.Byte() % (kIds + 1);
        f.MarkerIDFilterList = ids, f.MarkerIDFilterCount = in.Byte() % (kIds + 1);
        f.EnemyContextFilterList = ids, f.EnemyContextFilterCount = in.Byte() % (kIds + 1);
        f.FilterRadius = in.Float();
    }
    for (uint8_t& b : stance) b = in.Byte();
    // Holds the first byte to 0 to 5; the rest of the record stays arbitrary.
    stance[0] %= 6;

    // Gives 2 to 32 creatures: byte 30 makes 32, byte 31 wraps to 2. The upper end matches the
    // controllers array, which is indexed by creature below.
    const int32_t count = 2 + in.Byte() % (kCreatures - 1);
    for (int32_t i = 0; i < count; ++i) {
        Creature& c = world.creatures.emplace_back(uint64_t(1000 + i));
        c.controller = &harness.controllers[i];
        Body& b = bodies.Add(c.Token());
        // One byte decides eight independent switches. 0x15 gives motion, locomotion and the ready
        // state, with no ragdoll and a creature that is not dying.
        const uint8_t bits = in.Byte();
        b.Place(in.Coordinate(), in.Coordinate(), in.Coordinate());
        b.hasMotion = (bits & 1) != 0;
        b.hasRagdoll = (bits & 2) != 0;
        b.hasLocomotion = (bits & 4) != 0;
        b.dying = (bits & 8) != 0;
        b.motion.radius = in.Float(), b.motion.combatRadius = in.Float();
        b.motion.probeRadius = in.Float();
        // The signed cast lets negative counts through as well.
        b.motion.wallCount = int8_t(in.Byte());
        b.height = in.Float();
        b.frameTime = in.Float();
        b.impulseScale = in.Float();
        b.velocity = Vec4_Set(in.Coordinate(), 0.0f, in.Coordinate(), 0.0f);
        b.stateFlags = (bits & 16) != 0 ? kCreatureStateReady : kCreatureStateNotClearable;
        b.combatFlags = (bits & 32) != 0 ? kCmbtDoNotTarget : 0;
        b.ragdoll = RagdollClient{(bits & 64) != 0, true, (bits & 128) != 0, true, {}};
        b.clipFrames = in.Byte() % 40;
        b.clipFrameTime = in.Float();
        b.warpTravel = in.Float();
        b.moveLength = in.Float();
        b.running = true;
        b.runningFlags = kMoveFlagCancelByClearing;
        // Makes 0 to 3 joints, named from the highest number down to 1. Only the translation row
        // is varied; the rotation stays identity.
        for (int32_t j = in.Byte() % 4; j > 0; --j) {
            Joint joint{uint64_t(j), Mat44_Identity(), Mat44_Identity()};
            joint.world.r[3] = Vec4_Set(in.Coordinate(), in.Coordinate(), in.Coordinate(), 1.0f);
            b.joints.push_back(joint);
        }
        // At most 120 corners, and markersFound agrees with the number of markers pushed below.
        const int32_t corners = in.Byte() % 121;
        b.markersFound = corners;
        for (int32_t j = 0; j < corners; ++j)
            b.markers.push_back(Vec4_Set(in.Coordinate(), 0, in.Coordinate(), 1));
        b.hasTetherData = (in.Byte() & 1) != 0;
        b.tetherData = TetherData{in.Float(), 0x77ull, uint32_t(in.Byte())};
        b.hasReactive = b.hasTetherData;
        b.reactive.flags = kReactiveTetherMode;
        b.reactive.tweakKind = 2;
        // The remainder takes the sign of the dividend, so the index runs from -5 to 5: byte 0xFF
        // gives -1.
        b.reactive.settingIndex = int8_t(in.Byte()) % 6;
        b.reactive.defaultSetting = TetherSetting{in.Float(), in.Float(), in.Float(), in.Byte()};
        b.reactive.stateValue = in.Float();
    }
    // A second pass, because a target may be any creature and all bodies must exist by then. A
    // creature may also target itself.
    for (int32_t i = 0; i < count; ++i) {
        Body& b = Bodies::Of(world.creatures[size_t(i)].Token());
        goSoldier* other = world.creatures[size_t(in.Byte() % count)].Token();
        b.target = other;
        b.combatTarget = (in.Byte() & 1) != 0 ? other : nullptr;
        b.tether.targetHandle = Bodies::Of(other).handle;
        // Creature 0 is also the player, so this makes the body hostile to the player's creature.
        if ((in.Byte() & 1) != 0) b.hostileTo.push_back(world.creatures[0].Token());
        b.lastAttacker = other;
        b.factionHostileToPlayer = (in.Byte() & 1) != 0;
    }
    bodies.player = world.creatures[0].Token();
    // Records: some creatures have one (the nodes may bind more), some lead with the next ones.
    g_records.clear();
    g_syncBits = in.Byte();
    uint8_t syncBits[kCreatures];
    // All records are made before any is started, so a leader can take a partner with a higher
    // index. The bytes are kept for the next loop.
    for (int32_t i = 0; i < count; ++i) {
        syncBits[i] = in.Byte();
        const uint64_t id = world.creatures[size_t(i)].id;
        if ((syncBits[i] & 1) != 0) g_records.try_emplace(id, ms::SyncMove(id));
    }
    for (int32_t i = 0; i < count; ++i) {
        ms::SyncMove* record = SyncRecordOf(world.creatures[size_t(i)].id);
        // Bit 0 gave the record, bit 1 makes it lead: 3 does both, while 2 alone is skipped for
        // want of a record.
        if (record == nullptr || (syncBits[i] & 2) == 0) continue;
        record->Start(ms::SyncStartDesc{});
        ms::SyncJoinDesc join;
        join.handle = world.creatures[size_t(in.Byte() % count)].id;
        // A creature takes part through its record (one without would join as an object).
        if (SyncRecordOf(join.handle) != nullptr) (void)record->AddParticipant(join);
    }
    bodies.hasCamera = (in.Byte() & 1) != 0;
    // World queries depend only on where they start, the sweep on the sign of x and the ray on the
    // sign of z, so an input replays the same way and can reach both answers.
    bodies.sweep = [](Vec4 a, Vec4, float) { return Vec4_GetX(a) > 0.0f; };
    bodies.ray = [](Vec4 a, Vec4, Vec4* hit) {
        *hit = Vec4_Set(Vec4_GetX(a), 0.0f, Vec4_GetZ(a), 1.0f);
        return Vec4_GetZ(a) > 0.0f;
    };

    // Definitions: the head, then any bytes; pointers of the record kinds that hold them.
    struct Record {
        ActionScript head;
        uint8_t fields[144];
    };
    static Record records[kNodes];
    ScriptMove move{};
    // The two floats may be NaN or infinite; the time is overwritten at the start of each frame.
    move.clock = ScriptClock{0.0f, in.Float(), in.Float(), (in.Byte() & 1) != 0};
    goScript* nodes[kNodes] = {};
    const int32_t nodeCount = 1 + in.Byte() % kNodes;
    for (int32_t n = 0; n < nodeCount; ++n) {
        Record& r = records[n];
        const char* type = kTypes[in.Byte() % std::size(kTypes)];
        // Dividing by 255 keeps both values within 0 to 1: byte 51 gives 0.2.
        r.head =
            Def(type, float(in.Byte()) / 255.0f, float(in.Byte()) / 255.0f, kCSMImmediate, in.Byte()).head;
        // Has to come before the pointer and count patches below, which would otherwise be
        // overwritten by input bytes.
        for (uint8_t& b : r.fields) b = in.Byte();
        auto* bytes = reinterpret_cast<uint8_t*>(&r);
        auto put = [&](size_t offset, const void* pointer) {
            std::memcpy(bytes + offset, &pointer, sizeof pointer);
        };
        // Folds the random count already in the record into 0 to limit: 200 with a limit of 64
        // becomes 200 % 65 = 5.
        auto count32 = [&](size_t offset, uint32_t limit) {
            uint32_t v;
            std::memcpy(&v, bytes + offset, 4);
            v %= limit + 1;
            std::memcpy(bytes + offset, &v, 4);
        };
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
        // A node type whose definition holds a pointer needs a branch here; without one the node
        // would follow an address made of input bytes.
        if (std::strcmp(type, "SCR_SuckToTarget") == 0) {
            put(offsetof(ActionSuckToTarget, OverrideScaleAngleList), listFloats);
            // This list starts one float later, so its count may reach 63, not 64, before leaving
            // the array.
            put(offsetof(ActionSuckToTarget, OverrideScaleDistanceList), listFloats + 1);
            count32(offsetof(ActionSuckToTarget, OverrideScaleAngleCount), kListFloats);
            count32(offsetof(ActionSuckToTarget, OverrideScaleDistanceCount), kListFloats - 1);
        } else if (std::strcmp(type, "SCR_ClearRadius") == 0) {
            put(offsetof(ActionClearRadius, ExcludeFilters), filters);
            count32(offsetof(ActionClearRadius, ExcludeFilterCount), kFilters);
        } else if (std::strcmp(type, "SCR_CSMoveFindSafeSpot") == 0) {
            static const char kName[] = "Markers";
            // Both a name and a null pointer are given, as the definition may hold either.
            put(offsetof(ActionCSMoveFindSafeSpot, MarkersGameObjectName),
                (bytes[24] & 1) != 0 ? kName : nullptr);
        } else if (std::strcmp(type, "SCR_StanceShift") == 0) {
            put(offsetof(ActionStanceShift, Stance), (bytes[24] & 1) != 0 ? stance : nullptr);
        } else if (std::strcmp(type, "SCR_LocomotionParams") == 0) {
            put(offsetof(ActionLocomotionParams, Params), listFloats);
        }
#pragma GCC diagnostic pop
        ScriptNodeParams params;
        // Drawn per node, so several nodes can act on the same creature at once; all of them share
        // the one move.
        params.objectId = world.creatures[size_t(in.Byte() % count)].id;
        params.move = &move;
        params.definition = &r.head;
        params.typeHash = r.head.ScriptName;
        // May give null, which the teardown loop tests for.
        nodes[n] = ms::script::Create(params, nullptr);
    }

    const float step = 1.0f / 30.0f;
    // At 30 frames a second this is ten seconds of script time, the last frame running at 299/30.
    for (int32_t frame = 0; frame < 300; ++frame) {
        move.clock.time = float(frame) * step;
        {
            // Fresh for each frame and gone before the checks, so nothing in this 1 MiB can be
            // carried over to the next update.
            testsupport::ThreadFrameStack stack(1u << 20);
            harness.world.server->Update(nullptr);
        }
        for (goSoldier* s : bodies.order) {
            Body& b = Bodies::Of(s);
            const MotionOverride& o = b.motion.override;
            // Tested before the motion step uses these values, since the clamp further down would
            // turn an infinity into an ordinary 10000.
            if (!Finite(o.velocity) || !std::isfinite(o.velocityTime) || !Finite(o.moveToPosition))
                Fail("a non-finite motion override");
            if (!Finite(b.motion.impulse.velocity) || !std::isfinite(b.motion.impulse.duration))
                Fail("a non-finite impulse");
            for (const auto& impulse : b.impulses)
                if (!Finite(impulse.first)) Fail("a non-finite ApplyImpulse");
            // Emptied so that each frame tests only the impulses it produced itself.
            b.impulses.clear();
            // The double's motion step, kept inside the scene.
            F3 p = b.Position() + F3_Of(o.velocity) * std::clamp(o.velocityTime, 0.0f, step) +
                   F3_Of(b.motion.impulse.velocity) * step;
            // The override moves the body for at most one frame: velocity 3 with 0.01 of time left
            // moves 0.03, with 5 left 0.1. A NaN passes through std::clamp unchanged, so the
            // finite test below still sees it.
            p = {std::clamp(p.x, -1e4f, 1e4f), std::clamp(p.y, -1e4f, 1e4f), std::clamp(p.z, -1e4f, 1e4f)};
            b.Place(p.x, p.y, p.z);
            if (!F3_Finite(b.Position()) || !Finite(b.velocity)) Fail("a non-finite creature");
        }
    }
    for (goScript* node : nodes)
        if (node != nullptr) ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
    // The leftover checks follow both the deactivation and this flush, because they judge what
    // stopped nodes leave behind, not what running ones hold.
    harness.world.server->FlushRequests();
    for (goSoldier* s : bodies.order) {
        const Body& b = Bodies::Of(s);
        if (b.locomotion.top != 0 || b.locomotion.overrideSet != 0) Fail("a locomotion entry left behind");
        // The tether's targetHandle is not tested, as the setup above filled it in itself.
        if (b.tether.slotHandle != 0 || b.tether.creatureFlags != 0 || b.tether.moveFlags != 0)
            Fail("tether flags left behind");
        if ((b.reactive.activeFlags & kReactiveTetherActive) != 0)
            Fail("a reactive controller left tethered");
        if (!b.banks.empty()) Fail("a tether bank left on the stack");
        if (!b.listeners.Empty()) Fail("a listener left linked");
    }
    if (!bodies.heldPoses.empty()) Fail("a sampled pose left behind");
    // Looked at once, after the nodes have stopped, over the records from the setup and those the
    // nodes created.
    CheckSyncRecords();
    return 0;
}
