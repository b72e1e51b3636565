// The effect world of the effect tests and fuzz targets (no test framework): effect templates
// whose objects are made in the Effect Heap with client doubles (emitters, particle groups,
// lights, models, collision) and the effect client hooks reading those doubles.
#pragma once

#include "core/memory/block_region.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_records.h"
#include "gameobjects/seams.h"
#include "platform/time/frame_clock.h"
#include "save/monitored_effect_list.h"
#include "script/effects/effect_heap.h"
#include "script/effects/effect_monitor.h"
#include "script/tests/script_test_world.h"

#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace fxtest {

/// An emitter double's template and instance fields.
struct EmitterData {
    int32_t loopCount;
    float duration;
    float period;
    uint8_t oneShot;
    // This field and those below it reach the hooks' view by address, so a reader holding a view
    // sees later changes. The four fields above are copied when the view is filled.
    int32_t extraLoops;
    int32_t multiplier;
    uint32_t emissions;
    float intensity;
    float remaining;
};
// The view gets tint and state by address but liveCount by value, so a test that changes liveCount
// is seen only after a new view is asked for.
struct GroupData {
    float tint[4];
    uint32_t liveCount;
    uint8_t state;
};

/// A client double of any effect kind; its state is what the hooks hand out.
class FxClient : public goClient {
public:
    FxClient(const svrClientParm* parm, goGameObject* owner) : goClient(parm, owner) {}
    EmitterData emitter{};
    GroupData group{};
    float light = 1.0f;
    uint8_t photo = 1;
    bool collision = true;
    uint8_t modelFlag = 1;
};

// The factories below brace-initialise type and kind by position, so those two must stay first.
// The field live only feeds the group's liveCount.
struct ClientSpec {
    int32_t type;
    int32_t kind;
    EmitterData emitter{};
    uint32_t live = 0;
};

/// A template: a name, its clients and child templates' clients (one level).
struct Template {
    // The address of this member is the key under which the template is found. A registered
    // Template must therefore neither move nor die while its entry is in use, for instance by
    // being held in a vector that grows.
    goInstanceRecord record{};
    std::vector<ClientSpec> clients;
    std::vector<std::vector<ClientSpec>> children;
    const svrClientParm* Parm() const { return reinterpret_cast<const svrClientParm*>(&record); }
};

// AddClients appends here, while ClientOf and Free search it by owner. The static is shared by all
// tests of the process, so doubles of an object that was not freed remain visible to the next
// test.
inline std::vector<FxClient*>& Made() {
    static std::vector<FxClient*> made;
    return made;
}
inline std::map<const void*, const Template*>& Templates() {
    static std::map<const void*, const Template*> templates;
    return templates;
}
// A running total of freed objects that nothing here sets back. A test has to clear it or compare
// it with an earlier reading.
inline int& Released() {
    static int released = 0;
    return released;
}

// Static storage keeps each returned address valid for the whole run, and the same pair gives the
// same address. The indexes are not checked: type must be 0 to 20 and kind 0 to 7.
inline const svrClientParm* ParmOf(int32_t type, int32_t kind) {
    static svrClientParm parms[21][8];
    svrClientParm& p = parms[type][kind];
    p.typeWord = uint32_t(type) | (uint32_t(kind) << kSvrKindShift);
    return &p;
}

inline void AddClients(goGameObject* object, const std::vector<ClientSpec>& specs) {
    for (const ClientSpec& spec : specs) {
        auto* c = new FxClient(ParmOf(spec.type, spec.kind), object);
        c->emitter = spec.emitter;
        c->group.liveCount = spec.live;
        Made().push_back(c);
    }
}

// Returns null for a record that was not registered in Templates(). Otherwise Made() receives the
// parent's clients first, then each child's in template order. The caller gets the parent alone.
inline goGameObject* Create(const svrClientParm* record) {
    auto it = Templates().find(record);
    if (it == Templates().end()) return nullptr;
    auto* object = new goGameObject(record, nullptr, nullptr);
    object->stateFlags |= kSvrStateActive; // as the server's activation leaves it
    AddClients(object, it->second->clients);
    for (const auto& child : it->second->children) {
        // A child is built from the parent's record, so its record does not tell it apart. What
        // makes it different is its parent argument and its own client list.
        auto* made = new goGameObject(record, object, nullptr);
        made->stateFlags |= kSvrStateActive;
        AddClients(made, child);
    }
    return object;
}

/// Frees the object's own clients, then the object (its children are freed before it).
inline void Free(goGameObject* object) {
    // Counts objects, not clients: an effect with two children adds three once all of them are
    // freed.
    ++Released();
    auto& made = Made();
    for (auto it = made.begin(); it != made.end();) {
        if ((*it)->owner == object) {
            delete *it;
            // erase returns the following element, so the iterator advances only in the other
            // branch. Stepping here as well would skip the next of two neighbouring clients of the
            // same object.
            it = made.erase(it);
        } else {
            ++it;
        }
    }
    delete object;
}

// The cast is unchecked, so each client given to the hooks must be an FxClient, as those made by
// AddClients are.
inline FxClient* As(goClient* c) {
    return static_cast<FxClient*>(c);
}

/// The first client double of the object with the type and kind.
inline FxClient* ClientOf(goGameObject* object, int32_t type, int32_t kind) {
    for (FxClient* c : Made())
        if (c->owner == object && c->ClientType() == type && c->SubKind() == kind) return c;
    return nullptr;
}

struct Photo {
    bool active = false;
    bool dynamic = true;
    bool shown = true;
};
inline Photo& PhotoMode() {
    static Photo photo;
    return photo;
}

// One record serves all clients, as the animation hooks ignore which client they are given. The
// time starts at -1, so a call that sets 0 can be told from no call.
struct Animation {
    int32_t players = 0;
    float clip = 0.0f;
    float time = -1.0f;
    int ticks = 0;
};
inline Animation& Anim() {
    static Animation anim;
    return anim;
}

inline EffectClientHooks Hooks() {
    EffectClientHooks h{};
    // Answers true for any double, since each FxClient carries emitter data whatever its kind.
    // Choosing the right clients is left to the caller.
    h.emitter = [](goClient* c, fxEmitterView* out) {
        EmitterData& e = As(c)->emitter;
        *out = {e.loopCount,   e.duration,   e.period,     e.oneShot,   &e.extraLoops,
                &e.multiplier, &e.emissions, &e.intensity, &e.remaining};
        return true;
    };
    h.particleGroup = [](goClient* c, fxParticleGroupView* out) {
        GroupData& g = As(c)->group;
        *out = {g.tint, &g.state, g.liveCount};
        return true;
    };
    // Builds the same view as the emitter hook and asks the monitor's own EmitterRunning, so the
    // double cannot drift from the monitor's rule. An empty list gives false.
    h.anyEmitterRunning = [](goClient* const* clients, int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            EmitterData& e = As(clients[i])->emitter;
            const fxEmitterView view{e.loopCount,   e.duration,   e.period,     e.oneShot,   &e.extraLoops,
                                     &e.multiplier, &e.emissions, &e.intensity, &e.remaining};
            if (effect_monitor_detail::EmitterRunning(view)) return true;
        }
        return false;
    };
    h.restartEmitter = [](goClient* c) {
        EmitterData& e = As(c)->emitter;
        // Restores the countdown to the full duration and the intensity to 1; extraLoops and
        // multiplier keep their values.
        e.emissions = 0;
        e.remaining = e.duration;
        e.intensity = 1.0f;
    };
    h.lightIntensity = [](goClient* c) { return &As(c)->light; };
    h.modelPhotoByte = [](goClient* c) { return &As(c)->photo; };
    h.setCollisionEnabled = [](goClient* c, bool on) { As(c)->collision = on; };
    h.startFirstAnimation = [](goClient*, anmPlayer** out, int32_t capacity, float* clip) {
        // Never writes past the caller's array: with 3 players and a capacity of 2, two entries
        // are filled and 2 is returned.
        const int32_t n = std::min(Anim().players, capacity);
        // Made-up, distinct, non-null values (0x1000, 0x1010, 0x1020 and so on) that may be
        // compared but not dereferenced.
        for (int32_t i = 0; i < n; ++i) out[i] = reinterpret_cast<anmPlayer*>(uintptr_t(0x1000 + 16 * i));
        *clip = Anim().clip;
        return n;
    };
    h.maxClipLength = [](goClient*) { return Anim().clip; };
    h.setAnimationTime = [](goClient*, float t) { Anim().time = t; };
    h.tickAnimation = [](goClient*, float) { ++Anim().ticks; };
    h.photoModeActive = [] { return PhotoMode().active; };
    h.photoModeDynamicEffects = [] { return PhotoMode().dynamic; };
    h.photoModeObjectShown = [](const goGameObject*) { return PhotoMode().shown; };
    return h;
}

// extraLoops and remaining stay zero, so an emitter has no countdown until restartEmitter or the
// test sets one.
inline ClientSpec Emitter(int32_t loops, float duration, float period, uint32_t emissions = 0,
                          bool oneShot = false) {
    ClientSpec s{kFxClientTypeParticle, kFxKindEmitter};
    s.emitter.loopCount = loops;
    s.emitter.duration = duration;
    s.emitter.period = period;
    s.emitter.multiplier = 1;
    s.emitter.emissions = emissions;
    s.emitter.oneShot = oneShot ? 1 : 0;
    s.emitter.intensity = 1.0f;
    return s;
}
inline ClientSpec Group(uint32_t live) {
    ClientSpec s{kFxClientTypeParticle, kFxKindParticleGroup};
    s.live = live;
    return s;
}
inline ClientSpec Light() {
    return ClientSpec{kFxClientTypeLight, kFxKindLight};
}
inline ClientSpec Model() {
    return ClientSpec{kFxClientTypeModel, kFxKindModel};
}
inline ClientSpec Collision() {
    return ClientSpec{kFxClientTypeCollision, 0};
}

} // namespace fxtest
