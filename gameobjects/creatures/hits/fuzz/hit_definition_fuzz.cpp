// Hits built from fuzzed records on a fixture pair of creatures: a HitDefinition (half floats
// with infinities and NaNs, flag words, hit types, meter adjustments, an attack id), a hit
// modifier installed in the victim's block (an evade one too), a shield, and death parameters
// with any death-effect index, through MeterAdjust's whole pipeline and, from the same state, its
// simple hit's path (the two must leave the same bytes), and CombatContact_ApplyHit (clang with
// libFuzzer only).
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/health/creature_death.h"
#include "gameobjects/creatures/hits/hit_process.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/fuzz/go_fuzz_records.h"
#include "gameobjects/fuzz/go_fuzz_start.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_records.h"

#include <cstddef>
#include <cstring>

namespace {

using Reader = GoFuzzReader;

goInstanceRecord Record(const char* name) { return GoFuzz_InstanceRecord(name); }

// One side of the fixture. The record is a member because its address is handed to the game object
// built from it.
struct Party {
    goInstanceRecord record;
    goGameObject* object = nullptr;
    goSoldier* soldier = nullptr;
    ms::MoveSystem* moves = nullptr;
};

// Index 0 attacks and index 1 is the victim. Make chooses the soldier's storage by comparing
// against the first element's address, so it may be called once for each of these two and for no
// other party.
Party g_parties[2];
dc::tMeterBase g_health{};
constexpr uint64_t g_healthName = 0x6865616c7468ull;

// Builds from the outside in: the object, the soldier on it, then the move system on the soldier.
// The meter definition is linked before the banter facts and the death record are set up. Nothing
// here is destroyed, so the pair serves every input of the process.
void Make(Party* party, const char* name) {
    party->record = Record(name);
    party->object =
        new goGameObject(reinterpret_cast<const svrClientParm*>(&party->record), nullptr, nullptr);
    alignas(goSoldier) static unsigned char blocks[2][sizeof(goSoldier)];
    party->soldier = new (blocks[party == &g_parties[0] ? 0 : 1]) goSoldier(party->object, nullptr);
    party->moves = new ms::MoveSystem(party->soldier);
    party->soldier->moveSystem = party->moves;
    party->soldier->meterRecords[0].definition = &g_health;
    party->soldier->LoadBanterFacts(0);
    party->soldier->InitDeathRecord(nullptr);
}

void Setup() {
    GoFuzz_Start();
    ms::MeterHooks meters{};
    // Returning the base value alone makes the meter's limits a plain 0 to 100, whatever the state
    // of either creature.
    meters.evaluate = [](const dc::tModFloat* v, goCreature*, goCreature*) { return v->Base; };
    ms::MeterHooks_Install(&meters);
    g_health.Name = g_healthName;
    g_health.Max.Base = 100.0f;
    g_health.Min.Base = 0.0f;
    Make(&g_parties[0], "Attacker");
    Make(&g_parties[1], "Victim");
}

// Back to a live victim with a clean hit state.
void Revive(goSoldier* victim, float health) {
    victim->meterRecords[0].value = health;
    victim->deathState = kDeathAlive;
    // The death state is kept both in the soldier and in its death record, so both are reset to
    // agree. A soldier may have no record.
    if (CreatureDeath* record = CreatureDeath_Of(victim)) record->state = kDeathAlive;
    ms::MoveSystem* moves = victim->moveSystem;
    moves->rememberedAttackCount = 0;
    moves->hitStateFlags = 0;
    moves->totalDamageTaken = 0.0f;
    // Each input adds one modifier of its own, so the block is emptied to keep those of earlier
    // inputs out of the scoring.
    HitModifiers_Init(&moves->hitModifiers);
}

// The victim's, its move system's and its death record's bytes.
constexpr size_t kStateBytes = sizeof(goSoldier) + sizeof(ms::MoveSystem) + sizeof(CreatureDeath);
// Lays the three objects end to end in a buffer of kStateBytes: soldier first, then move system,
// then death record. SameState relies on the soldier being at offset 0.
void Snapshot(goSoldier* victim, unsigned char* out) {
    std::memcpy(out, static_cast<const void*>(victim), sizeof(goSoldier));
    out += sizeof(goSoldier);
    std::memcpy(out, static_cast<const void*>(victim->moveSystem), sizeof(ms::MoveSystem));
    out += sizeof(ms::MoveSystem);
    const CreatureDeath* record = CreatureDeath_Of(victim);
    // Zeros stand in for an absent record, so two snapshots of such a victim still compare equal
    // in that range.
    if (record != nullptr)
        std::memcpy(out, record, sizeof(CreatureDeath));
    else
        std::memset(out, 0, sizeof(CreatureDeath));
}
// The inverse of Snapshot, in the same order. Only the bytes of the three objects go back;
// whatever they point to stays as it is.
void Restore(goSoldier* victim, const unsigned char* in) {
    ms::MoveSystem* moves = victim->moveSystem;
    // Both addresses are taken before the copy below overwrites the soldier through which they are
    // found.
    CreatureDeath* record = CreatureDeath_Of(victim);
    std::memcpy(static_cast<void*>(victim), in, sizeof(goSoldier));
    in += sizeof(goSoldier);
    std::memcpy(static_cast<void*>(moves), in, sizeof(ms::MoveSystem));
    in += sizeof(ms::MoveSystem);
    if (record != nullptr) std::memcpy(static_cast<void*>(record), in, sizeof(CreatureDeath));
}
// Alike but the hit records' tail padding (a record copied whole carries its source's).
bool SameState(const goSoldier* victim, const unsigned char* a, const unsigned char* b) {
    // Marks where the data of one hit record ends. If healthAfter ended at byte 92 of a 96-byte
    // record, bytes 92 to 95 of each record would be skipped.
    constexpr size_t kEnd = offsetof(CreatureHitRecord, healthAfter) + sizeof(float);
    const size_t records = size_t(reinterpret_cast<const unsigned char*>(&victim->lastHit[0]) -
                                  reinterpret_cast<const unsigned char*>(victim));
    for (size_t i = 0; i < kStateBytes; ++i) {
        // Unsigned, so it wraps to a huge number for bytes before the records; the test of i
        // against records comes first and keeps that value from being used.
        const size_t inRecords = i - records;
        if (i >= records && inRecords < sizeof(CreatureHitRecord) * kCreatureHitRecords &&
            inRecords % sizeof(CreatureHitRecord) >= kEnd)
            continue;
        if (a[i] != b[i]) return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The static's initialiser runs Setup once, on the first input.
    static bool started = (Setup(), true);
    (void)started;
    Reader in{data, size};
    goSoldier* attacker = g_parties[0].soldier;
    goSoldier* victim = g_parties[1].soldier;
    // The order of the reads from here on gives each input byte its meaning, so moving one changes
    // what saved inputs exercise.
    Revive(victim, in.Get<float>());

    HitMeterAdjustment adjustments[4];
    for (HitMeterAdjustment& a : adjustments) {
        // An odd byte picks the name of the meter both soldiers really have, so that about half of
        // the adjustments find one; the others carry an arbitrary name.
        a.meterName = (in.Get<uint8_t>() & 1) != 0 ? g_healthName : in.Get<uint64_t>();
        a.amount = in.Get<float>();
    }
    HitAttackId attackId{in.Get<uint64_t>() & 0xF, in.Get<float>()};
    HitDefinition definition{};
    definition.pauseTime = in.Get<uint16_t>();
    definition.blockedPauseTime = in.Get<uint16_t>();
    definition.damage = in.Get<uint16_t>();
    definition.stunAmount = in.Get<uint16_t>();
    definition.meterAdjustments = adjustments;
    // The remainder gives 0 to 4, never more than the array holds.
    definition.meterAdjustmentCount = in.Get<uint8_t>() % 5;
    // Bit by bit: 1 gives the definition an attack id, 2 and 4 set the exclude flags that follow
    // the modifier's type mask and part mask, 8 gives the request its definition, 16 its attacker,
    // and 32 marks the weapon as thrown.
    const uint8_t control = in.Get<uint8_t>();
    definition.attackId = (control & 1) != 0 ? &attackId : nullptr;
    definition.effectKind = in.Get<uint32_t>();
    definition.hitFlags = in.Get<uint32_t>();
    definition.hitTypeMask = in.Get<uint64_t>();
    definition.sourceHandle = in.Get<uint64_t>();
    definition.countsAsHit = in.Get<uint8_t>();
    definition.allowsReaction = in.Get<uint8_t>();

    // A modifier in the victim's block; evade records are always read at their full size.
    dc::tHitModifierEvade evade{};
    in.Bytes(&evade, sizeof evade);
    // No contexts or attackers are listed, so whether this modifier applies depends on types and
    // parts alone.
    HitModifiers_Add(&victim->moveSystem->hitModifiers, in.Get<uint64_t>(), (control & 2) != 0,
                     in.Get<uint32_t>(), (control & 4) != 0, nullptr, 0, false, nullptr, 0, false, &evade);
    // Death parameters with any effect index.
    dc::tDeathParameters parameters;
    in.Bytes(&parameters, sizeof parameters);
    // The bytes just read would leave a wild pointer here, so it is cleared before anything can
    // follow it.
    parameters.TemplateSymbol = nullptr;
    if (CreatureDeath* record = CreatureDeath_Of(victim)) CreatureDeath_Reset(record, &parameters);

    MeterAdjust request;
    request.definition = (control & 8) != 0 ? &definition : nullptr;
    request.damage = in.Get<float>();
    request.stunAmount = in.Get<float>();
    request.friendly[0] = in.Get<uint8_t>();
    request.friendly[1] = in.Get<uint8_t>();
    // Taken from the definition even when the request is sent without one, so a bare request still
    // has fuzzed hit types.
    request.hitTypeMask = definition.hitTypeMask;
    request.attacker = (control & 16) != 0 ? attacker : nullptr;
    request.target = victim;
    request.joint = in.Get<uint32_t>();
    // The simple hit's path against the whole pipeline: from the same state, the same bytes.
    static unsigned char before[2][kStateBytes];
    // The first buffer holds the state before the hit and the second the state after the general
    // pipeline. The victim is then put back to the first, so both paths start from identical
    // bytes.
    Snapshot(victim, before[0]);
    HitResult general{};
    (void)request.ApplyGeneral(&general);
    Snapshot(victim, before[1]);
    Restore(victim, before[0]);
    HitResult simple{};
    if (request.ApplySimple(&simple)) {
        static unsigned char after[kStateBytes];
        Snapshot(victim, after);
        // The result is compared up to and including the one byte of blockInRange; whatever
        // follows that field is left out.
        if (std::memcmp(&general, &simple, offsetof(HitResult, blockInRange) + 1) != 0 ||
            !SameState(victim, before[1], after))
            __builtin_trap();
    } else {
        // The simple path declined this request, so the general pipeline's outcome is put back.
        // The contact below then starts from the state after one applied hit in either branch.
        Restore(victim, before[1]);
    }

    CombatContactInfo from{attacker, attacker->gameObject, nullptr, 0};
    CombatContactInfo to{victim, victim->gameObject, nullptr, 0};
    CombatContact contact;
    // Always set, unlike the request's, so this call covers the definition even when bit 8 of the
    // control byte is clear.
    contact.definition = &definition;
    contact.joint = request.joint;
    float direction[4];
    // Four raw values, so the direction need not have unit length or a zero w.
    in.Bytes(direction, sizeof direction);
    contact.direction = Vec4_Set(direction[0], direction[1], direction[2], direction[3]);
    contact.weaponThrown = (control & 32) != 0 ? 1 : 0;
    HitResult result{};
    CombatContact_ApplyHit(from, to, contact, &result);
    return 0;
}
