/*
 * Runs the script nodes that throw, drop, catch, pin and re-equip a creature's throwables and that
 * drive the throw reticle and target painting. They reach the weapon side only through g_services,
 * one shared table of function pointers that ThrowableNodeServices_Install replaces. A starting
 * node reads its action record, and those that work on attachments copy the creature's list, pick
 * entries by kind, name or state, and call services on them. A real table has to be installed
 * before nodes start; with the defaults they run and do nothing.
 */
#include "script/weapon_nodes/throwable_nodes.h"

#include <cstring>

namespace {

// The throwables, the reticle, the camera value and the painting state are the weapon and camera
// code's: until they answer here no attachment is listed and nothing is written.
int32_t NoAttachments(goSoldier*, ThrowableRef*, int32_t) {
    return 0;
}
bool HoldsNone(goSoldier*, ThrowableRef) {
    return false;
}
uint8_t NoKind(ThrowableRef) {
    return 0;
}
uint64_t NoName(ThrowableRef) {
    return 0;
}
bool NoObject(ThrowableRef) {
    return false;
}
uint32_t NoState(ThrowableRef) {
    return 0;
}
int16_t NoJoint(ThrowableRef) {
    return -1;
}
void NoThrow(ThrowableRef, const uint8_t*, const void*) {}
void NoCall(ThrowableRef) {}
// Null is an expected answer here and for the camera value, so the nodes test both pointers before
// they write.
ThrowReticleState* NoReticle() {
    return nullptr;
}
uint64_t* NoCameraValue() {
    return nullptr;
}
goSoldier* NoCreature(goSoldier*) {
    return nullptr;
}
bool NotParented(ThrowableRef, goSoldier*) {
    return false;
}
void NoForget(goSoldier*) {}
void NoStuck(ThrowableRef, const TossParameters&) {}
void NoThrownOut(ThrowableRef, float, bool) {}
goSoldier* NoPlayer() {
    return nullptr;
}
ThrowableRef NoHead(goSoldier*) {
    return nullptr;
}
ThrowableRef NoNext(ThrowableRef) {
    return nullptr;
}
bool NotReturning(ThrowableRef) {
    return false;
}
void NoDrop(ThrowableRef, const void*) {}
uint64_t NoGrip(ThrowableRef, uint8_t) {
    return 0;
}
void NoSelect(ThrowableRef, uint64_t) {}
void NoPaintBegin(uint8_t, int32_t, float) {}
void NoPaint() {}

// The entries are positional and must follow the table's member order. Several slots share a
// signature, NoCall fills five of them, so a swapped pair would still compile. No entry is null,
// which lets the nodes call without checking.
constexpr ThrowableNodeServicesTable kEngine = {
    &NoAttachments, &HoldsNone,   &NoKind,     &NoName,      &NoObject,    &NoState,      &NoJoint,
    &NoThrow,       &NoCall,      &NoReticle,  &NoCameraValue, &NoCreature, &NotParented, &NoForget,
    &NoStuck,       &NoThrownOut, &NoCall,     &NoCall,      &NoPlayer,    &NoHead,       &NoNext,
    &NotReturning,  &NoDrop,      &NoGrip,     &NoSelect,    &NoCall,      &NoCall,       &NoPaintBegin,
    &NoPaint,       &NoPaint,
};
// constinit fixes the defaults before any code runs, so a table installed during static
// initialisation is not overwritten later.
constinit ThrowableNodeServicesTable g_services = kEngine;

// The attachments of a creature, in order, into a fixed list.
struct Attachments {
    // Takes a snapshot, so a service call that changes the creature's attachments does not disturb
    // a loop over it. A null creature gives an empty list.
    explicit Attachments(goSoldier* creature) {
        const int32_t n = creature != nullptr ? g_services.attachments(creature, items, kThrowableScanLimit) : 0;
        // The count comes from the service, so it is clamped before a loop trusts it: -1 becomes
        // 0, and anything above the limit becomes the limit, which keeps indices inside items.
        count = n < 0 ? 0 : n > kThrowableScanLimit ? kThrowableScanLimit : n;
    }
    ThrowableRef items[kThrowableScanLimit] = {};
    int32_t count = 0;
};

// The name must be equal, with no wildcard: a throwable named 0 matches only a record that names
// 0. The reticle node has a looser test of its own.
bool Matches(ThrowableRef t, uint64_t name) {
    return g_services.kind(t) == 1 && g_services.name(t) == name;
}

// The kind starts at 0 because the result of the read is dropped; a read that writes nothing
// leaves that 0.
uint8_t ThrowModeKind(const uint8_t* mode) {
    uint8_t kind = 0;
    (void)ActionRecord_Read(mode, &kind, 1);
    return kind;
}

} // namespace

// Copies the table, so the caller's may go away afterwards. Null brings the defaults back. Each
// pointer must be set, since the nodes call them unchecked.
void ThrowableNodeServices_Install(const ThrowableNodeServicesTable* table) {
    g_services = table != nullptr ? *table : kEngine;
}

// Returns the live table, so a reference kept by a caller shows the entries of a later install.
const ThrowableNodeServicesTable& ThrowableNodeServices() {
    return g_services;
}

// Starts a throw on each matching attachment that has an object, handing on the node's move as the
// source. A null mode is passed through as it is and counts as not returning.
void SCR_Throwable::OnFirstStart(goSoldier* creature) {
    remembered = nullptr;
    const auto record = ActionRecord_As<ActionThrowable>(Definition());
    const bool returning = record.ThrowMode != nullptr && ThrowModeKind(record.ThrowMode) == kThrowModeReturn;
    const Attachments all(creature);
    for (int32_t i = 0; i < all.count; ++i) {
        ThrowableRef t = all.items[i];
        if (!Matches(t, record.AttachName)) continue;
        // Set before the checks below, so it ends as the last match even when that one has no
        // object or is not thrown again.
        remembered = t;
        if (!g_services.hasObject(t)) continue;
        const uint32_t state = g_services.flightState(t);
        // Only the return mode leaves a throwable in flight alone; with another mode the throw
        // begins again whatever the state.
        if (returning && (state == kFlightStateFlying || state == kFlightStateLaunching)) continue;
        g_services.beginThrow(t, record.ThrowMode, Params().move);
    }
}

// Finds its throwable by a new scan, not through remembered, so it works on what is attached now.
// It stops at the first match, and when there is none the reticle mode keeps its value.
void SCR_Throwable::OnDeactivate(goSoldier* creature) {
    remembered = nullptr;
    const uint64_t name = ActionRecord_As<ActionThrowable>(Definition()).AttachName;
    const Attachments all(creature);
    for (int32_t i = 0; i < all.count; ++i) {
        if (!Matches(all.items[i], name)) continue;
        // The launch is released: the throwable leaves its launching state on its next update.
        g_services.clearSourceRecord(all.items[i]);
        if (ThrowReticleState* reticle = g_services.reticle()) reticle->reticleMode = 0;
        return;
    }
}

// The caught weapon is still listed under its thrower but parented to the catcher, so the scan
// runs over the thrower's attachments and keeps those hanging on this creature.
void SCR_ThrowableCaught::OnFirstStart(goSoldier* creature) {
    if (creature == nullptr) return;
    goSoldier* thrower = g_services.caughtFrom(creature);
    if (thrower == nullptr) return;
    const auto record = ActionRecord_As<ActionThrowableCaught>(Definition());
    TossParameters toss = kDefaultToss;
    if (record.DeflectData != nullptr) (void)ActionRecord_Read(record.DeflectData, &toss, sizeof toss);
    const Attachments all(thrower);
    for (int32_t i = 0; i < all.count; ++i) {
        ThrowableRef t = all.items[i];
        if (!Matches(t, record.AttachName) || !g_services.parentedTo(t, creature)) continue;
        // Done for a match whatever the action, so a value other than 0 or 1 only forgets the
        // catch. Without a match this is not reached.
        g_services.forgetCaught(creature);
        if (record.CaughtAction == 0)
            g_services.updateStuck(t, toss);
        else if (record.CaughtAction == 1)
            g_services.thrownOut(t, kCaughtThrowOutStep, false);
    }
}

// Request 1 clears the mode, 2 and 4 drop the old hit and give modes 1 and 2, and 8 aims from an
// attached throwable. Any other value leaves the reticle alone but still writes the camera value
// below.
void SCR_ThrowableReticle::OnFirstStart(goSoldier* creature) {
    const auto record = ActionRecord_As<ActionThrowableReticle>(Definition());
    ThrowReticleState* reticle = g_services.reticle();
    switch (record.ReticleFlags) {
    case 1:
        if (reticle != nullptr) reticle->reticleMode = 0;
        break;
    case 2:
    case 4:
        if (reticle != nullptr) {
            reticle->reticleHitValid = 0;
            reticle->reticleMode = record.ReticleFlags == 2 ? 1 : 2;
        }
        break;
    case 8: {
        const Attachments all(creature);
        int32_t joint = 0;
        bool found = false;
        for (int32_t i = 0; i < all.count; ++i) {
            ThrowableRef t = all.items[i];
            const uint64_t name = g_services.name(t);
            // A throwable named 0 is accepted for any requested name, which Matches would not do.
            if (g_services.kind(t) != 1 || (name != record.AttachName && name != 0)) continue;
            joint = g_services.attachJoint(t); // the last match is kept
            found = true;
        }
        if (!found) return; // nothing written, the camera value neither
        if (reticle != nullptr) {
            reticle->mechanicTargetA = record.MaxRange;
            reticle->mechanicTargetB = record.SpeedXZ;
            reticle->mechanicTargetC = record.ScaleGravity;
            reticle->mechanicTargetIndex = joint;
            reticle->reticleMode = 8;
        }
        break;
    }
    default: break;
    }
    if (uint64_t* value = g_services.reticleCameraValue()) *value = record.Group;
}

void SCR_ThrowableReticle::OnDeactivate(goSoldier*) {
    if (ThrowReticleState* reticle = g_services.reticle()) reticle->reticleMode = 0;
}

// The lambda reports whether it acted, and that decides the fallback: a creature without a kind 1
// attachment passes the action to the player. Only the first such attachment is touched. An action
// above 1 fails for both, so nothing happens.
void SCR_ThrowablePin::OnFirstStart(goSoldier* creature) {
    const uint8_t action = ActionRecord_As<ActionThrowablePin>(Definition()).PinAction;
    const auto pinOn = [action](goSoldier* who) {
        if (action > 1) return false;
        const Attachments all(who);
        for (int32_t i = 0; i < all.count; ++i) {
            if (g_services.kind(all.items[i]) != 1) continue;
            if (action == 0)
                g_services.pin(all.items[i]);
            else
                g_services.unpin(all.items[i]);
            return true;
        }
        return false;
    };
    if (!pinOn(creature)) (void)pinOn(g_services.player());
}

void SCR_ThrowableDrop::OnFirstStart(goSoldier* creature) {
    if (creature == nullptr) return;
    const void* block = Definition();
    const auto record = ActionRecord_As<ActionThrowableDrop>(block);
    if (record.EmbeddedInMe != 0) {
        // The chain is the weapon code's: its walk is bounded like every scan here.
        ThrowableRef t = g_services.inFlightHead(creature);
        for (int32_t n = 0; t != nullptr && n < kThrowableScanLimit; ++n) {
            if (g_services.isReturning(t) || g_services.flightState(t) != kFlightStateFlying) break;
            // The next link is read before the drop, because dropping may take this throwable out
            // of the chain.
            ThrowableRef next = g_services.nextInFlight(t);
            g_services.onDrop(t, block);
            t = next;
        }
        return;
    }
    const Attachments all(creature);
    for (int32_t i = 0; i < all.count; ++i) {
        ThrowableRef t = all.items[i];
        // Entries that do not match get state 0, which is neither flying nor launching, so they
        // fall through the test below.
        const uint32_t state = Matches(t, record.AttachName) ? g_services.flightState(t) : 0;
        if (state == kFlightStateFlying || state == kFlightStateLaunching) g_services.onDrop(t, block);
    }
}

void SCR_ThrowableForceEquip::OnFirstStart(goSoldier* creature) {
    const uint64_t name = ActionRecord_As<ActionThrowableForceEquip>(Definition()).AttachName;
    const Attachments all(creature);
    for (int32_t i = 0; i < all.count; ++i) {
        ThrowableRef t = all.items[i];
        if (!Matches(t, name)) continue;
        // A grip of 0 means there is none: the selection is skipped, but the throwable still goes
        // back in hand.
        if (const uint64_t grip = g_services.gripOfKind(t, 4)) g_services.selectGrip(t, grip);
        g_services.backInHand(t);
    }
}

// Has no kind or name filter: each attachment with an object has its bodies woken.
void SCR_WeaponDrop::OnFirstStart(goSoldier* creature) {
    const Attachments all(creature);
    for (int32_t i = 0; i < all.count; ++i)
        if (g_services.hasObject(all.items[i])) g_services.wakeBodies(all.items[i]);
}

// Opens the painting window with the action head's flags, the clamped target count and the persist
// time; OnExecute then holds it and OnDeactivate closes it.
void SCR_PaintTarget::OnFirstStart(goSoldier*) {
    const auto record = ActionRecord_As<ActionPaintTarget>(Definition());
    // A signed byte from data: never below 0 nor past the ring.
    int32_t most = record.MaxTargets;
    most = most < 0 ? 0 : most > kPaintRingCapacity ? kPaintRingCapacity : most;
    g_services.paintBegin(record.head.Flags, most, record.PersistTargetTime);
}

void SCR_PaintTarget::OnExecute(goSoldier*) {
    g_services.paintHold();
}

void SCR_PaintTarget::OnDeactivate(goSoldier*) {
    g_services.paintEnd();
}
