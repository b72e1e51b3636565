// libFuzzer target of the combat-state nodes (fade, child animation, marker, configuration, event,
// freezing, meter, time, combat modifier, player and attach nodes): the input places up to 8
// creatures (with and without controllers, targets, a hero, joints, meters, freezing states, rig
// variants, animated children that go or change their client mid-run, and markers) and up to
// 4 arrows, fills up to six node definitions of the 35 types with any bytes (NaN and negative
// amounts, rates, radii, alphas and windows; context, id and configuration lists with any counts
// inside their arrays), runs them for 120 frames with frozen-pose and burning messages between and
// deactivates them. Once every node stopped no hit-modifier slot, time-scale factor, player, combat
// or damage override may be left set, no arrow slow, no creature attached, no listener linked and no meter
// non-finite, no extra state left on a client its child still has and no marker removed twice.
#include "core/math/mat44.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/health/hit_modifiers.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "script/combat_nodes/combat_creature.h"
#include "script/combat_nodes/freezing_nodes.h"
#include "script/combat_nodes/tests/combat_double.h"
#include "script/script_registry.h"
#include "script/tests/script_fuzz_world.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

using namespace scripttest;
using namespace combattest;

namespace {

// A type is picked by an input byte modulo the length of this table, so adding or reordering names
// changes what a saved input does. A new type whose definition holds pointers also needs a branch
// in the strcmp chain below, or random bytes stay in them.
constexpr const char* kTypes[] = {"SCR_MaterialAnim",
                                  "SCR_FadeAlpha",
                                  "SCR_PlayChildAnimation",
                                  "SCR_AddMarker",
                                  "SCR_SelectCharConfig",
                                  "SCR_SendEvent",
                                  "SCR_MeterAdjust",
                                  "SCR_ForceShowMeterDisplay",
                                  "SCR_MeterPause",
                                  "SCR_TimeBubble",
                                  "SCR_CreatureSlowdown",
                                  "SCR_ZeroTimeOnTrigger",
                                  "SCR_Timer",
                                  "SCR_ApplyFreezing",
                                  "SCR_ApplyFreezingToTarget",
                                  "SCR_FrozenPose",
                                  "SCR_BurningCustomFlag",
                                  "SCR_UseHitModifier",
                                  "SCR_OverrideDamage",
                                  "SCR_SetAttackerCombatFaceImpulseRedirectPercent",
                                  "SCR_SetVictimResistCombatFaceImpulseRedirect",
                                  "SCR_SetCanBouncePendulum",
                                  "SCR_SetCanHitPendulum",
                                  "SCR_AttachStickyBomb",
                                  "SCR_FleeceIsActive",
                                  "SCR_SuckPlayerOrbs",
                                  "SCR_AlignToStickDir",
                                  "SCR_PlayerMaxPadVelocityOverride",
                                  "SCR_AttachToHero",
                                  "SCR_AttachToTarget",
                                  "SCR_AttachToTargetAsPuppet",
                                  "SCR_AttachToLastAttackerAsPuppet",
                                  "SCR_AttachToID",
                                  "SCR_RestoreMarkedPlayerWeapon",
                                  "SCR_MarkCurrentPlayerWeapon"};
constexpr int32_t kCreatures = 8;
constexpr int32_t kNodes = 6;
// This and kSpecs are array lengths and also the limits passed to list(), so a count can reach the
// full array but not pass it.
constexpr uint32_t kIds = 8;
constexpr uint32_t kSpecs = 6;
const char* const kMeterNames[] = {"Health", "Rage"};

// Past the end of the input every read gives zero, so all 120 frames still run, with no events
// between them. Floats are raw bits, so any later code has to expect NaN and infinities.
struct Reader {
    const uint8_t* data;
    size_t size;
    uint8_t Byte() {
        if (size == 0) return 0;
        --size;
        return *data++;
    }
    float Float() {
        float f = 0.0f;
        if (size >= 4) {
            std::memcpy(&f, data, 4);
            data += 4, size -= 4;
        }
        return f;
    }
};

// Aborting is what makes libFuzzer report the failure and keep the input that led to it.
void Fail(const char* what) {
    std::fprintf(stderr, "combat_state_nodes_fuzz: %s\n", what);
    std::abort();
}

// Two children per creature, each with two clients it switches between.
int g_clientPool[kCreatures][2][2];

// Built once and shared by all inputs, since the registration and the installed hooks are
// process-wide. Whatever one input changes in the world must therefore be cleared at the start of
// the next.
struct Harness {
    FuzzScriptWorld world;
    goCreatureController controllers[kCreatures];
    dc::tMeterBase meterData[2] = {};
    Harness() {
        (void)ScriptNodeRegistry_RegisterAll(nullptr);
        const CombatCreatureFields fields = TestFields();
        CombatCreature_Install(&fields);
        ms::MeterHooks hooks{};
        // Answers with Base alone and ignores both creatures, so a meter's Max evaluates to the
        // 100 set below.
        hooks.evaluate = [](const dc::tModFloat* v, goCreature*, goCreature*) { return v->Base; };
        ms::MeterHooks_Install(&hooks);
        for (int i = 0; i < 2; ++i) {
            // Hashed from the same names that the SCR_MeterAdjust branch writes into a definition,
            // so such a node can find the meter.
            meterData[i].Name = StringHash64NoCase(kMeterNames[i]);
            meterData[i].Max.Base = 100.0f;
            meterData[i].Initial = 50.0f;
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Harness harness;
    if (size < 8) return 0;
    Reader in{data, size};
    World& world = World::Get();
    // The world outlives a call, so the previous input's creatures have to go before new ones are
    // placed.
    world.creatures.clear();
    Clear();

    // Static because the definitions get raw pointers to these four; the nodes can read them for
    // the whole run.
    static uint64_t ids[kIds];
    static dc::ConfigSpec specs[kSpecs];
    static dc::tHitModifier modifier{};
    static dc::tStickyBomb bomb{};
    for (uint64_t& id : ids) id = in.Byte();
    for (dc::ConfigSpec& spec : specs) spec = dc::ConfigSpec{uint64_t(in.Byte() & 3), in.Float(), {}};

    const int32_t count = 1 + in.Byte() % kCreatures;
    for (int32_t i = 0; i < count; ++i) {
        Creature& c = world.creatures.emplace_back(uint64_t(2000 + i));
        // Bit 0 gives a controller, bits 1 and 2 the two meters, bits 3 and 4 the number of
        // variants, bit 5 the hit-taken flag and bit 6 the player. 0x4A is a player with the
        // Health meter, one variant and no controller.
        const uint8_t bits = in.Byte();
        c.controller = (bits & 1) != 0 ? &harness.controllers[i] : nullptr;
        CombatState& s = StateOf(c.Token());
        s.fade[kNodeFadeFactor] = in.Float();
        s.frameTime = in.Float();
        for (int m = 0; m < 2; ++m)
            if ((bits & (2 << m)) != 0) s.meters.emplace_back().Init(nullptr, &harness.meterData[m]);
        // Pushes the values counting down, so a count of 3 gives 3, 2, 1, and a value differs from
        // its index.
        for (int v = (bits >> 3) & 3; v > 0; --v) s.variants.push_back(uint64_t(v));
        // The remainder keeps the sign, so the start index runs from -2 to 2 and may lie outside
        // the variants just listed. The check at the end allows for this.
        s.currentVariant = int8_t(in.Byte()) % 3;
        if ((bits & 0x20) != 0) c.system.stateFlags |= kMoveSystemHitTaken;
        s.isPlayer = (bits & 0x40) != 0;
        s.weaponMode = in.Byte();
        for (bool& setUp : s.freezeSetUp) setUp = (in.Byte() & 1) != 0;
        for (float& p : s.position) p = in.Float();
        s.height = in.Float();
        s.invulnerable = (in.Byte() & 1) != 0;
        const uint8_t soldier = in.Byte();
        s.soldierFlags =
            ((soldier & 1) != 0 ? kSoldierFlag : 0u) | ((soldier & 2) != 0 ? kSoldierPuppet : 0u);
        // Joints 1 and 2 at any offset (NaN and huge ones too); joint 3 is listed by no one.
        for (uint64_t joint = 1; joint <= 2; ++joint) {
            Mat44& local = s.jointLocal[joint] = Mat44_Identity();
            local.r[3] = Vec4_Set(in.Float(), in.Float(), in.Float(), 1.0f);
        }
        // Children 1 and 2 (3 is no one's): animations 1-2 at any flat index, groups of any size.
        const uint8_t kids = in.Byte();
        for (int k = 0; k < 2; ++k) {
            if ((kids & (1 << k)) == 0) continue;
            // The addresses of the pool's ints serve as client tokens; their values are not used.
            // The child starts on its first client.
            void* client = &g_clientPool[i][k][0];
            s.children[uint64_t(k + 1)] = client;
            // Both clients are filled in, so that a later switch to the second finds animations
            // and groups there too.
            for (int gen = 0; gen < 2; ++gen) {
                ChildClient& cc = g_clients[&g_clientPool[i][k][gen]];
                cc.anims[1] = int8_t(in.Byte());
                cc.anims[2] = int8_t(in.Byte());
                for (int g = in.Byte() % 4; g > 0; --g) cc.groups.push_back(int8_t(in.Byte()));
            }
        }
        // Bits 2 and 3 of the byte that chose the children give 0 to 3 markers.
        for (int m = (kids >> 2) % 4; m > 0; --m) {
            const uint8_t b = in.Byte();
            // Bits 0 and 1 of b make the id, bit 2 the flag and bits 6 and 7 the number from 0 to
            // 3. The second field always has its lowest bit set, with an input byte in bits 4 to
            // 11.
            g_markers.push_back(TestMarker{c.Token(), 0x1u | (uint32_t(in.Byte()) << 4), uint64_t(b & 3),
                                           int32_t(b >> 6), (b & 4) != 0});
        }
    }
    // Objects with ids 0-3 at any distance, some gone before the nodes run or while they do.
    for (int32_t o = in.Byte() % 4; o > 0; --o) {
        // One byte gives the id, the creature and whether the object is there at the start. With 3
        // creatures, 0x85 is id 1 on creature 133 % 3 = 1, already gone.
        const uint8_t at = in.Byte();
        g_idObjects.push_back(IdObject{uint64_t(at & 3), in.Float(),
                                       world.creatures[size_t(at % count)].Token(), (at & 0x80) == 0});
    }
    if (const uint8_t hero = in.Byte(); (hero & 0x80) != 0)
        g_hero = world.creatures[size_t(hero % count)].Token();
    // Filled only now, when all creatures of this input exist.
    for (Creature& c : world.creatures) g_creatureList.push_back(c.Token());
    for (int32_t a = in.Byte() % 5; a > 0; --a)
        g_arrows.push_back(BubbleArrow{uint64_t(a), {in.Float(), in.Float(), in.Float()}});
    // A second pass, so a creature can target, or have been hit by, any creature, including itself
    // and ones placed after it. A byte below 0x80 leaves the pointer null.
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t pick = in.Byte();
        StateOf(world.creatures[size_t(i)].Token()).target =
            (pick & 0x80) != 0 ? world.creatures[size_t(pick % count)].Token() : nullptr;
        const uint8_t attacker = in.Byte();
        StateOf(world.creatures[size_t(i)].Token()).lastAttacker =
            (attacker & 0x80) != 0 ? world.creatures[size_t(attacker % count)].Token() : nullptr;
    }

    // Definitions: the head, then any bytes; the list and reference fields point into the arrays
    // above with counts inside them.
    struct Record {
        ActionScript head;
        // A definition has to fit in the head plus these 96 bytes; a node type with a larger one
        // needs more room here.
        uint8_t fields[96];
    };
    // Only the first nodeCount records are refilled by an input. The others keep old bytes, but no
    // node is made from them.
    static Record records[kNodes];
    ScriptMove moves[2]{};
    for (ScriptMove& move : moves)
        move.clock = ScriptClock{0.0f, in.Float(), in.Float(), (in.Byte() & 1) != 0};
    goScript* nodes[kNodes] = {};
    const int32_t nodeCount = 1 + in.Byte() % kNodes;
    for (int32_t n = 0; n < nodeCount; ++n) {
        Record& r = records[n];
        const char* type = kTypes[in.Byte() % std::size(kTypes)];
        // Only the head of what Def returns is kept. The two floats lie between 0 and 1, for
        // example 51 / 255 = 0.2.
        r.head =
            Def(type, float(in.Byte()) / 255.0f, float(in.Byte()) / 255.0f, kCSMImmediate, in.Byte()).head;
        // Must come before the branches below, which derive counts, names and null pointers from
        // these bytes and then overwrite them.
        for (uint8_t& b : r.fields) b = in.Byte();
        auto* bytes = reinterpret_cast<uint8_t*>(&r);
        // Writes the pointer and cuts the 32-bit count after it down to the limit: a raw 20 with
        // limit 8 becomes 20 % 9 = 2. This relies on an array field being an 8-byte pointer
        // directly followed by its count.
        auto list = [&](size_t offset, const void* pointer, uint32_t limit) {
            std::memcpy(bytes + offset, &pointer, sizeof pointer);
            uint32_t v;
            std::memcpy(&v, bytes + offset + 8, 4);
            v %= limit + 1;
            std::memcpy(bytes + offset + 8, &v, 4);
        };
        // Sets the pointer or null by the lowest bit of the byte already at the offset, so it has
        // to be read before the copy replaces it.
        auto put = [&](size_t offset, const void* pointer) {
            if ((bytes[offset] & 1) == 0) pointer = nullptr;
            std::memcpy(bytes + offset, &pointer, sizeof pointer);
        };
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
        // Replaces the fields that a node would follow or look up. Types without a branch keep
        // their random bytes untouched.
        if (std::strcmp(type, "SCR_UseHitModifier") == 0) {
            // Both lists share one id array, each with its own count.
            list(offsetof(dc::tActionUseHitModifier, EnemyContextList), ids, kIds);
            list(offsetof(dc::tActionUseHitModifier, EnemyIDList), ids, kIds);
            put(offsetof(dc::tActionUseHitModifier, HitModifier), &modifier);
        } else if (std::strcmp(type, "SCR_SelectCharConfig") == 0) {
            list(offsetof(dc::tActionSelectCharacterConfig, ConfigSpecs), specs, kSpecs);
        } else if (std::strcmp(type, "SCR_AttachStickyBomb") == 0) {
            put(offsetof(dc::tActionAttachStickyBomb, Bomb), &bomb);
        } else if (std::strcmp(type, "SCR_AttachToHero") == 0) {
            // Joints become 0 to 3. Creatures have only 1 and 2, so lookups both succeed and fail;
            // fully random 64-bit names would hardly ever match.
            for (size_t offset :
                 {offsetof(dc::tActionAttachToHero, HeroJoint), offsetof(dc::tActionAttachToHero, Joint)}) {
                const uint64_t joint = bytes[offset] & 3;
                std::memcpy(bytes + offset, &joint, 8);
            }
        } else if (std::strncmp(type, "SCR_AttachTo", 12) == 0 &&
                   std::strcmp(type, "SCR_AttachToHero") != 0) {
            // The offsets are those of tActionAttachToTarget for the whole group of types, so this
            // holds only while the others keep these two fields in the same places.
            for (size_t offset : {offsetof(dc::tActionAttachToTarget, SourceJoint),
                                  offsetof(dc::tActionAttachToTarget, TargetJoint)}) {
                const uint64_t joint = bytes[offset] & 3;
                std::memcpy(bytes + offset, &joint, 8);
            }
            if (std::strcmp(type, "SCR_AttachToID") == 0) {
                // Same range as the ids given to g_idObjects, so the node may find an object, a
                // gone one or none.
                const uint64_t id = bytes[offsetof(dc::tActionAttachToID, ID)] & 3;
                std::memcpy(bytes + offsetof(dc::tActionAttachToID, ID), &id, 8);
            }
        } else if (std::strcmp(type, "SCR_PlayChildAnimation") == 0 ||
                   std::strcmp(type, "SCR_AddMarker") == 0) {
            // Names 0-3: children, animations, marker ids and joints that exist and that do not.
            for (size_t offset : {size_t(24), size_t(32)}) {
                const uint64_t name = bytes[offset] & 3;
                std::memcpy(bytes + offset, &name, 8);
            }
        } else if (std::strcmp(type, "SCR_MeterAdjust") == 0) {
            // No attribute terms: the amount is its Base here; the names are the two meters' often.
            list(offsetof(dc::tActionMeterAdjust, Amount), nullptr, 0);
            // Byte 80 picks the meter and is then overwritten by the name, so the hash is computed
            // first. For three of four values of the low bits in byte 81 the real name is written;
            // otherwise the random one stays.
            uint64_t name = StringHash64NoCase(kMeterNames[bytes[80] & 1]);
            if ((bytes[81] & 3) != 0) std::memcpy(bytes + 80, &name, 8);
        }
#pragma GCC diagnostic pop
        ScriptNodeParams params;
        params.objectId = world.creatures[size_t(in.Byte() % count)].id;
        // Even nodes share the first move and odd ones the second, so with six nodes three work on
        // each move and can get in each other's way.
        params.move = &moves[n & 1];
        params.definition = &r.head;
        params.typeHash = r.head.ScriptName;
        nodes[n] = ms::script::Create(params, nullptr);
    }

    const float step = 1.0f / 30.0f;
    for (int32_t frame = 0; frame < 120; ++frame) {
        // Set before the update so the nodes see this frame's time. It is computed from the frame
        // number, so no rounding error builds up; the last frame is at 119 / 30, about 3.97.
        for (ScriptMove& move : moves) move.clock.time = float(frame) * step;
        testsupport::ThreadFrameStack stack(1u << 20);
        harness.world.server->Update(nullptr);
        // The freezing update's questions, now and then; arrows fly on or go.
        const uint8_t ask = in.Byte();
        if (!g_idObjects.empty() && (ask & 0xC0) == 0xC0) g_idObjects[ask % g_idObjects.size()].alive = false;
        if (!g_arrows.empty() && (ask & 0x30) == 0x10) {
            // An arrow moves by -32 to 31.75 along its first axis. Bit 3 takes it away, and a
            // later frame with that bit clear brings it back.
            BubbleArrow& arrow = g_arrows[size_t(ask >> 6) % g_arrows.size()];
            arrow.position[0] += float(int8_t(in.Byte())) * 0.25f;
            arrow.alive = (ask & 8) == 0;
        }
        if ((ask & 0x0C) == 0x0C) {
            // A child goes, comes back or takes its other client.
            CombatState& s = StateOf(world.creatures[size_t(ask % count)].Token());
            // Bit 0 picks child 1 or 2, bit 1 removes it and bit 2 picks which client it takes.
            const uint8_t change = in.Byte();
            const uint64_t name = uint64_t(1 + (change & 1));
            // Can differ from the creature being changed, so a child may take over another
            // creature's client: with 8 creatures, 0x1C gives creature 4 a client of creature 1.
            const int32_t owner = (ask >> 4) % count;
            if ((change & 2) != 0)
                s.children.erase(name);
            else
                s.children[name] = &g_clientPool[owner][change & 1][(change >> 2) & 1];
        }
        // 1 sends a pose message, with bit 2 saying whether it is thawed, and 2 a burning one; 0
        // and 3 send none.
        if ((ask & 3) == 1) {
            msg::FrozenPose pose{};
            pose.thawed = (ask & 4) != 0;
            (void)msg::Send(&StateOf(world.creatures[size_t(ask % count)].Token()).listeners, &pose);
        } else if ((ask & 3) == 2) {
            msg::BurningCustomFlag burning{};
            (void)msg::Send(&StateOf(world.creatures[size_t(ask % count)].Token()).listeners, &burning);
        }
    }
    // Null entries are the slots past nodeCount and any node that Create did not return.
    for (goScript* node : nodes)
        if (node != nullptr) ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
    // Comes after the last deactivation and before the checks, which judge the state once the
    // nodes have stopped.
    harness.world.server->FlushRequests();

    for (Creature& c : world.creatures) {
        if (HitModifiers_Count(&c.system.hitModifiers) != 0) Fail("a hit-modifier slot left set");
        if (PtrList_Count(&c.system.activeScriptNodes) != 0) Fail("a node left in the active list");
        CombatState& s = StateOf(c.Token());
        if (ListenerCount(s.listeners) != 0) Fail("a listener left linked");
        // A parent that is the creature's own lastAttacker is let through; any other one fails.
        if (s.parent != nullptr && s.parent != s.lastAttacker) Fail("a creature left attached");
        if ((s.soldierFlags & kSoldierPuppetCarried) != 0) Fail("a puppet state left on");
        // Written as a negated comparison so that NaN fails along with negative amounts. Zero
        // passes.
        for (int k = 0; k < 3; ++k)
            if (!(s.pendingFreeze[k] >= 0.0f)) Fail("a freeze amount that is not positive");
        // -1 stands for "no override" in all five fields, so a single other value means that a
        // node did not restore it.
        if (s.facePercent != -1.0f || s.faceRange != -1.0f || s.victimResist != -1 || s.canBounce != -1 ||
            s.canHit != -1)
            Fail("a combat override left set");
        if (s.timeScale[kSlowdownTimeScaleFactor] != 1.0f || s.childrenStopInherit)
            Fail("a slowdown left on");
        if (s.timeScale[kBubbleTimeScaleFactor] != 1.0f) Fail("a bubble's factor left set");
        if (s.maxPad != 0.0f || (s.playerFlags & kPlayerFleeceActive) != 0)
            Fail("a player override left set");
        for (const ms::CreatureMeter& m : s.meters)
            if (!std::isfinite(m.value)) Fail("a non-finite meter");
        // Only the clients the children have now are compared. A state on a client that was
        // switched away or whose child was removed is not counted.
        for (void* state : s.extraStates)
            for (const auto& child : s.children)
                if (child.second == state) Fail("an extra state left on a child's client");
        // Judged only if something changed the variant, because the start index may itself be out
        // of range.
        if (s.variantChanges != 0 && (s.currentVariant < 0 || s.currentVariant >= int32_t(s.variants.size())))
            Fail("a pose variant out of range");
    }
    for (const TestMarker& marker : g_markers)
        if (marker.entryRemovals > 1) Fail("a marker removed twice");
    // Arrows that are gone are exempt; those still flying must be back at exactly 1.
    for (const BubbleArrow& arrow : g_arrows)
        if (arrow.alive && arrow.timeScale != 1.0f) Fail("an arrow left slow");
    // Both moves are checked, even when a single node used only the first.
    for (const ScriptMove& move : moves)
        if (move.damageOverride != 0.0f) Fail("a damage override left set");
    return 0;
}
