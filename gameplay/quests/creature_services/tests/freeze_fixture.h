// A freeze meter over tuning records laid out as a package holds them, with a recording host: the
// creature is a stand-in pointer, its answers are the fixture's fields and every call the meter
// makes is kept as one line ("startMove 7 0x51", "stat 20", ...).
#pragma once

#include "core/math/mat44.h"
#include "gameplay/quests/creature_services/freeze_meter.h"
#include "gameplay/quests/tests/record_arena.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace freezetest {

// The host is a process-wide table of functions that reach the fixture through Current(), so one
// fixture can be live at a time. The constructor installs the table and the destructor takes it
// out.
class FreezeFixture : public testing::Test {
protected:
    FreezeFixture() {
        auto& fx = *arena.New<dc::tCreatureFX_tFreezable>();
        tuning = &fx;
        fx.Freezing.MaxFrozenAmount = 1.0f;
        // At the default time step of 0.1 s this adds 10 * 0.1 = 1.0 in a frame, the whole
        // maximum, so one update freezes.
        fx.Freezing.FreezingRate = 10.0f;
        fx.Freezing.FrozenTime = 1.0f;
        fx.Freezing.IgnoreDamageSeconds = 0.0f;
        fx.Freezing.ShatterImpactSpeed = 5.0f;
        // Text is placed in the arena because the meter drops names that lie outside the package.
        fx.Freezing.BreakOutSoundName = arena.Text("Play_BreakOut");
        fx.Freezing.Tags = 0x30;
        fx.Freezing.FrozenHitPoints = 5.0f;
        rates = arena.New<dc::tGlobal_tFreezeSpeeds>();
        *rates = {0.5f, 0.5f, 0.2f, 1.0f};
        // Set before any host function can run, since those dereference it.
        Current() = this;
        FreezeMeter_Host() = Host();
        // This switch is global and outlives a test, so one that turned it on must not affect the
        // next.
        FreezeMeter_ForceStickShake() = false;
    }
    ~FreezeFixture() override {
        // The host is replaced before Current() becomes null, so no installed function is left
        // that would dereference a null fixture.
        FreezeMeter_Host() = FreezeMeterHost{};
        Current() = nullptr;
    }

    /// A shatter system with one piece, a sound, a bonus and an orb emitter.
    dc::tCreatureFX_tShatterSystem* AddShatterSystem() {
        auto* system = arena.New<dc::tCreatureFX_tShatterSystem>();
        arena.Fill(system->PieceList, {dc::tCreatureFX_tShatterPiece{1, 2, 3, nullptr}});
        system->ShatterSoundName = arena.Text("Play_Shatter");
        system->Bonus = arena.New<dc::tBonus>();
        system->Bonus->IncStat = 9;
        system->OrbEmitter = arena.New<dc::tOrbEmitter>();
        // Logged in tenths, so it appears as "playShatter 25".
        system->MaxShatterEffectTime = 2.5f;
        tuning->ShatterSystem = system;
        return system;
    }
    // The slot is a pointer field inside the tuning record. The wobble is made in the arena, as
    // the meter ignores one stored elsewhere.
    dc::tWobble* AddWobble(dc::tWobble** slot, uint8_t factor, float start, float intensity,
                           float oscillations) {
        *slot = arena.New<dc::tWobble>();
        **slot = dc::tWobble{factor, {}, start, intensity, oscillations};
        return *slot;
    }

    void InitMeter(int16_t frozenEvent = kFreezeEventIceFrozen) {
        // The numbers come back in the log: 10041 is the level event of a break-out, 10042 the
        // object event of a shatter and 7 the move started on freezing.
        meter.Init(creature, tuning, rates, frozenEvent, 10041, 10042, 7, list);
        // Calls made by Init itself are dropped, so a test sees what follows.
        calls.clear();
    }
    /// Frost until frozen (one update at the fixture's rate), then the calls cleared.
    void FreezeNow() {
        // The handle appears as the second number of "startMove 7 0x51".
        attackerHandle = 0x51;
        meter.AddFrost(2.0f, attackerCreature);
        // Update takes the frame's frost as an argument, so the pending amount is passed in by
        // hand and then cleared.
        meter.Update(meter.pendingFrost);
        meter.ClearPending();
        ASSERT_TRUE(meter.IsFrozen());
        calls.clear();
    }
    // Matches the whole line, numbers included; use Count to match by beginning.
    bool Called(const std::string& line) const {
        for (const std::string& call : calls)
            if (call == line) return true;
        return false;
    }
    int Count(const std::string& prefix) const {
        int n = 0;
        // rfind with position 0 tests the start of the line only, so "stat" counts "stat 20" and
        // "stat 24" alike.
        for (const std::string& call : calls) n += call.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }

    questtest::RecordArena arena;
    dc::tCreatureFX_tFreezable* tuning = nullptr;
    dc::tGlobal_tFreezeSpeeds* rates = nullptr;
    FreezeMeter meter;

    int creatureTag = 0, attackerTag = 0, listTag = 0;
    // Addresses of plain ints serve as distinct identities. They are compared and passed along but
    // must not be dereferenced as a goSoldier.
    goSoldier* creature = reinterpret_cast<goSoldier*>(&creatureTag);
    goSoldier* attackerCreature = reinterpret_cast<goSoldier*>(&attackerTag);
    ShatterList* list = reinterpret_cast<ShatterList*>(&listTag);

    // The creature's answers.
    bool dead = false, dying = false, player = false, notFreezable = false, mayFreeze = true, primary = true;
    float dt = 0.1f;
    float defaultHitPoints = 40.0f;
    // Given out for attackerCreature alone; any other source, null included, gets 0.
    uint64_t attackerHandle = 0;
    bool guard = false;
    bool canDie = true;
    bool killedByPlayer = false;
    bool promptBlocked = false;
    float stick = 0.0f;
    // Stick strength is measured against this: the wobble level rises with it and a player breaks
    // out beyond it.
    float threshold = 10.0f;
    bool listEntries = false;
    Mat44 matrix = Mat44_Identity();
    void (*onStopMotion)(FreezeMeter*) = nullptr; // called from within Shatter

    std::vector<std::string> calls;

    // Returns a reference to the static pointer so the constructor and destructor can assign
    // through it.
    static FreezeFixture*& Current() {
        static FreezeFixture* current = nullptr;
        return current;
    }

private:
    static FreezeFixture& F() { return *Current(); }
    // Both values travel as long long, so formats must use ll conversions and floats must be cast
    // first. Lines are cut at 95 characters.
    static void Note(const char* format, long long a = 0, long long b = 0) {
        char line[96];
        std::snprintf(line, sizeof line, format, a, b);
        F().calls.emplace_back(line);
    }
    static FreezeMeterHost Host() {
        FreezeMeterHost h;
        // Every record is checked against the arena's bounds, so a record made outside the arena
        // counts as outside its package.
        h.viewOf = [](const void*) { return F().arena.View(); };
        h.isDead = [](goSoldier*) { return F().dead; };
        h.isDeadOrDying = [](goSoldier*) { return F().dead || F().dying; };
        h.isPlayer = [](goSoldier*) { return F().player; };
        h.notFreezable = [](goSoldier*) { return F().notFreezable; };
        h.mayFreezeNow = [](goSoldier*) { return F().mayFreeze; };
        h.isPrimaryObject = [](goSoldier*) { return F().primary; };
        h.timeStep = [](goSoldier*) { return F().dt; };
        h.defaultHitPoints = [](goSoldier*) { return F().defaultHitPoints; };
        h.setHealth = [](goSoldier*, float health) {
            // The cast drops the fraction, so "setHealth 0" would also be logged for 0.5.
            Note("setHealth %lld", static_cast<long long>(health));
        };
        h.clearFrostHit = [](goSoldier*) { Note("clearFrostHit"); };
        h.stopMotion = [](goSoldier*) {
            Note("stopMotion");
            // The line is logged before the hook runs, so calls made by a re-entrant Shatter would
            // follow it.
            if (F().onStopMotion != nullptr) F().onStopMotion(&F().meter);
        };
        h.controllerHandle = [](goSoldier* from) {
            return from == F().attackerCreature ? F().attackerHandle : 0;
        };
        h.shatterGuard = [](goSoldier*) { return F().guard; };
        // Kept as state and not logged, so tests check guard directly and an empty call list does
        // not speak for it.
        h.setShatterGuard = [](goSoldier*, bool on) { F().guard = on; };
        h.canDieNow = [](goSoldier*) { return F().canDie; };
        h.finishDeath = [](goSoldier*) { Note("finishDeath"); };
        h.removeDead = [](goSoldier*) { Note("removeDead"); };
        h.disableClientsForDeath = [](goSoldier*) { Note("disableClients"); };
        h.killedByPlayer = [](goSoldier*) { return F().killedByPlayer; };
        // The meter gets the fixture's own matrix and edits it in place, which lets tests read the
        // wobble from it.
        h.objectMatrix = [](goSoldier*) { return &F().matrix; };
        h.matrixChanged = [](goSoldier*) { Note("matrixChanged"); };
        // Kind 43 is the only one that can be reported as shown.
        h.promptOfKindShown = [](goSoldier*, int32_t kind) { return kind == 43 && F().promptBlocked; };
        h.showPrompt = [](goSoldier*, uint64_t hash) {
            // Logs 1 when the hash is that of "PB_StickShake" and 0 for any other prompt.
            Note("prompt %lld", hash == StringHash64NoCase("PB_StickShake") ? 1 : 0);
        };
        h.stickShakeStrength = [](goSoldier*) { return F().stick; };
        h.resetStickShake = [](goSoldier*) { Note("resetStickShake"); };
        h.freezeEnded = [](goSoldier*) { Note("freezeEnded"); };
        h.breakOutThreshold = [] { return F().threshold; };
        h.setMoveTags = [](goSoldier*, uint32_t tags, bool on) { Note("tags 0x%llx %lld", tags, on); };
        h.startMove = [](goSoldier*, int32_t move, uint64_t other) {
            Note("startMove %lld 0x%llx", move, static_cast<long long>(other));
        };
        h.breakRunningMove = [](goSoldier*, int32_t kind) {
            Note("breakMove %lld", kind);
            return true;
        };
        h.postLevelEvent = [](goSoldier*, int32_t event) { Note("levelEvent %lld", event); };
        h.postObjectEvent = [](goSoldier*, int32_t event) { Note("objectEvent %lld", event); };
        h.playEffects = [](goSoldier*, const dc::tPlayFXList* effects) {
            // The list is recognised by its address inside the current shatter system. The handles
            // differ, 2 for shatter and 1 for freezing, so "stopEffects 1" tells which effects
            // ended.
            const bool shatter =
                F().tuning->ShatterSystem != nullptr && effects == &F().tuning->ShatterSystem->PlayFXList;
            Note(shatter ? "playEffects shatter" : "playEffects freezing");
            return uint64_t{shatter ? 2u : 1u};
        };
        h.stopEffects = [](uint64_t effects) { Note("stopEffects %lld", static_cast<long long>(effects)); };
        h.emitOrbs = [](goSoldier*, const dc::tOrbEmitter*) { Note("emitOrbs"); };
        // Added directly because Note formats numbers only.
        h.postSound = [](goSoldier*, const char* name) { F().calls.push_back(std::string("sound ") + name); };
        h.refreshPieces = [](ShatterList*) { Note("refreshPieces"); };
        h.shatterListHasEntries = [](ShatterList*) { return F().listEntries; };
        h.playShatter = [](ShatterList*, const dc::tCreatureFX_tShatterSystem*, float time) {
            Note("playShatter %lld", static_cast<long long>(time * 10));
        };
        h.addStatistic = [](int32_t counter) { Note("stat %lld", counter); };
        h.addBonusStatistic = [](int32_t category) { Note("bonus %lld", category); };
        return h;
    }
};

} // namespace freezetest
