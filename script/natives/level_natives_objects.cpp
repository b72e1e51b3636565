// Natives on named game objects: showing and hiding (now or after a delay), icon animations,
// animation syncs, model alpha and its fades, parenting, holding bodies still, texture
// pre-streaming and object lookup. Each resolves the name and calls the service that owns the
// state (cinematics' visibility, delayed show, alpha-fade, sync and parenting services; the UI
// icon's animation client; the object's body hold; its render models).
#include "anim/anm_client.h"
#include "cinematics/alpha_fades.h"
#include "cinematics/anim_syncs.h"
#include "cinematics/script_references.h"
#include "cinematics/script_timers.h"
#include "cinematics/visibility.h"
#include "engine/physics/rigid_body_client.h"
#include "gameobjects/go_client_helpers.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/server/go_server.h"
#include "render/streaming/ren_model.h"
#include "resources/wad_context.h"
#include "script/entity/entity_system.h"
#include "script/entity_server.h"
#include "script/natives/level_native_args.h"
#include "script/natives/level_native_bodies.h"
#include "script/natives/level_natives.h"
#include "ui/mp_icon.h"

#include <iterator>

namespace {

// Written as "not greater than 0" so that a NaN, which fails every comparison, becomes 0 instead
// of passing through. 1.5 becomes 1 and -0.2 becomes 0.
float Alpha01(float alpha) {
    return !(alpha > 0.0f) ? 0.0f : alpha > 1.0f ? 1.0f : alpha;
}

// An argument that is not a string gives null just like an unknown name, so callers have one case
// to handle.
goGameObject* FindNamed(const NativeArgs& a, int32_t k) {
    return a.IsString(k) ? LevelScript_FindGameObject(a.String(k)) : nullptr;
}

template <bool Shown> int32_t NShow(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    const NativeArgs a(interp);
    const bool levelHost = Native_IsLevelHost(interp);
    for (int32_t k = 0; k < a.Count(); ++k) {
        const char* name = a.String(k);
        // A non-string argument is passed over, and the names after it are still handled.
        if (name == nullptr) continue;
        // A "%" name is a script object of a behaviour's package: a level host has none.
        if (name[0] == '%' && levelHost) continue;
        LevelScript_SetObjectShown(name, Shown);
    }
    return kSliInt;
}

template <bool Shown> int32_t NDelayedShow(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    const NativeArgs a(interp);
    // The delay is argument 0 and applies to all the names, which therefore start at 1. Names that
    // resolve to nothing are skipped.
    const float delay = a.Float(0);
    for (int32_t k = 1; k < a.Count(); ++k)
        if (goGameObject* object = FindNamed(a, k))
            (void)DelayedShow_Add(object, delay, Shown); // full: logged there
    return kSliInt;
}

// An icon's animation, asked for by a behaviour's script; a level host has no icons to animate.
template <bool Shown> int32_t NAnim(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    const NativeArgs a(interp);
    if (Native_IsLevelHost(interp)) return kSliInt;
    const char* name = a.String(0);
    // Names with a "$" or "%" prefix are refused before any lookup.
    if (name == nullptr || name[0] == '$' || name[0] == '%') return kSliInt;
    goGameObject* object = LevelScript_FindGameObject(name);
    if (object == nullptr) return kSliInt;
    MPIconAnimRequest request;
    request.animation = a.Int(1);
    // The clip is assigned only when the script gave one; otherwise the request keeps its own
    // default.
    if (const char* clip = a.String(2); clip != nullptr) request.clip = clip;
    request.p1 = a.Float(3, 1.0f);
    request.p2 = a.Float(4, 0.0f);
    request.p3 = a.Float(5, -1.0f);
    request.p4 = a.Float(6, -1.0f);
    // This is the only difference between Anim and AnimNoShow: the first shows the object before
    // the animation is asked for, the second leaves its visibility as it was.
    if (Shown) Go_SetShown(object, true);
    (void)MPIcon_PlayAnim(object, request);
    return kSliInt;
}

// Needs a name but no master: a missing one is passed on as an empty string, and a missing third
// argument as 1.0.
int32_t NAnimSync(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    const NativeArgs a(interp);
    const char* name = a.String(0);
    if (name == nullptr) return kSliInt;
    const char* master = a.String(1);
    (void)AnimSync_StartByName(name, master != nullptr ? master : "", a.Float(2, 1.0f));
    return kSliInt;
}

int32_t NAnimTime(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    const NativeArgs a(interp);
    const goGameObject* object = FindNamed(a, 0);
    anmClient* client = object != nullptr ? anmClient_OfObject(object) : nullptr;
    // Without an object or an animation client only the float tag is returned and the result cell
    // is not written.
    if (client == nullptr) return kSliFloat;
    // The second argument picks the question: true asks for the longest clip length, false for the
    // furthest time reached, each taken from the client's root node.
    return NativeFloatResult(result, a.Bool(1) ? anmNode_MaxPlayerClipLength(&client->root)
                                               : anmNode_MaxPlayerTime(&client->root));
}

int32_t NAlphaFade(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    const NativeArgs a(interp);
    goGameObject* object = FindNamed(a, 0);
    if (object == nullptr) return kSliInt;
    // The group depends on who asks: 0 for a level host, 3 for other hosts. Of the numbers handed
    // to the fade service, only argument 2 is limited to 0..1.
    const int32_t group = Native_IsLevelHost(interp) ? 0 : 3;
    (void)AlphaFade_Start(object, a.Float(1), Alpha01(a.Float(2)), a.Float(3), group); // full: logged there
    return kSliInt;
}

int32_t NGetModelAlpha(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    const goGameObject* object = FindNamed(NativeArgs(interp), 0);
    // An unknown object reads as 0, which a script cannot tell from an object with alpha 0.
    return NativeFloatResult(result, object != nullptr ? Go_GetAlpha(object) : 0.0f);
}

int32_t NSetModelAlpha(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    const NativeArgs a(interp);
    if (goGameObject* object = FindNamed(a, 0)) Go_SetAlpha(object, Alpha01(a.Float(1)));
    return kSliInt;
}

// Argument 0 is the parent and the rest are its children. Without a parent nothing is done, as a
// null parent is what Unparent uses to detach.
template <bool NoOffset> int32_t NParent(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    const NativeArgs a(interp);
    const char* parent = a.String(0);
    if (parent == nullptr) return kSliInt;
    for (int32_t k = 1; k < a.Count(); ++k)
        if (const char* child = a.String(k)) LevelScript_Parent(parent, child, NoOffset);
    return kSliInt;
}

int32_t NUnparent(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    const NativeArgs a(interp);
    for (int32_t k = 0; k < a.Count(); ++k)
        if (const char* child = a.String(k)) LevelScript_Parent(nullptr, child, false);
    return kSliInt;
}

int32_t NSetFrozen(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    const NativeArgs a(interp);
    goGameObject* object = FindNamed(a, 0);
    const bool frozen = a.Bool(1);
    // The service is called only when the state differs, so a script can repeat the same request
    // without touching the bodies.
    if (object != nullptr && goGameObject_IsAnyBodyHeld(object) != frozen)
        goGameObject_SetBodiesHeld(object, frozen);
    return kSliInt;
}

int32_t NToggleFrozen(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    goGameObject* object = FindNamed(NativeArgs(interp), 0);
    // One held body is enough for the object to count as frozen, and the toggle then releases all
    // of them.
    if (object != nullptr) goGameObject_SetBodiesHeld(object, !goGameObject_IsAnyBodyHeld(object));
    return kSliInt;
}

int32_t NForceHighMips(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    (void)FindNamed(NativeArgs(interp), 0); // resolved; the renderer takes no request for it
    return kSliInt;
}

int32_t NPreStreamTextures(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    const NativeArgs a(interp);
    goGameObject* object = FindNamed(a, 0);
    // An unknown object counts as done, so a script that polls until true does not wait for ever.
    if (object == nullptr) return NativeBoolResult(result, true);
    // The request is set again on each call and the progress is read straight after, so polling
    // this native both keeps the request and reports on it.
    renModel_SetPrestream(object, a.Bool(1));
    return NativeBoolResult(result, renModel_IsPrestreamDone(object));
}

int32_t NResolveGameObject(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    const char* name = NativeArgs(interp).String(0);
    // Null and empty names are not looked up; they give 0, the same answer as an unknown object.
    const goGameObject* object =
        name != nullptr && name[0] != '\0' ? LevelScript_FindGameObject(name) : nullptr;
    *result = object != nullptr ? GameObjectId_Of(object) : 0;
    return kSliInt;
}

// --- timed forces ----------------------------------------------------------------------------

using physics::PendingForce;
using physics::RigidBodyClient;

/// Each rigid body that is not held, of every object the marker id selects: 0 every marked
/// active object, > 0 the objects of markers of that id, < 0 every object of the calling
/// entity's package.
template <class Visit>
void ForEachSelectedBody(const sliInterpreter* interp, int32_t markerId, Visit&& visit) {
    // Walks the object's physics clients along objectLink and visits the rigid bodies among them.
    // Other client kinds give null and are skipped, as are held bodies.
    auto bodies = [&](goGameObject* object) {
        if (object == nullptr) return;
        for (goClient* c = object->FirstClient(physics::kPhysicsServerId); c != nullptr; c = c->objectLink)
            if (RigidBodyClient* body = physics::RigidBodyClient_Of(c);
                body != nullptr && (body->clientFlags & physics::kBodyHeld) == 0)
                visit(*body);
    };
    EntityServer* server = EntityServer_Get();
    if (server == nullptr) return;
    // A negative id is about the package and does not use markers at all.
    if (markerId < 0) {
        const bhvrExprContext* context = NativeContext(interp);
        const auto* entity =
            context != nullptr ? static_cast<const EntityClient*>(context->entity) : server->currentEntity;
        // Only a level host has a package here, so a negative id from any other host selects
        // nothing.
        const wadContext* package =
            Native_IsLevelHost(interp) && entity != nullptr ? Entity_GetWadContext(entity) : nullptr;
        goServer* objects = goServer_Get();
        if (package == nullptr || objects == nullptr) return;
        // Objects of inactive contexts are included, so the selection covers the package whether
        // or not its contexts are active.
        for (svrContextArray* contexts : {&objects->activeContexts, &objects->inactiveContexts})
            for (int32_t i = 0; i < contexts->count; ++i) {
                auto* c = static_cast<goServerContext*>(contexts->entries[i]);
                if (c->ownerPackage == package) c->ForEachObject(bodies, true);
            }
        return;
    }
    for (svrContextArray* contexts : {&server->activeContexts, &server->inactiveContexts})
        for (int32_t i = 0; i < contexts->count; ++i) {
            auto* context = static_cast<EntityContext*>(contexts->entries[i]);
            // The markers form a ring, so the walk ends when next comes back to the head. A single
            // marker that points to itself is visited once.
            for (UIMarkerElement* m = context->markers; m != nullptr;
                 m = m->next != context->markers ? m->next : nullptr) {
                if ((m->flags & (kMarker_Removed | kMarker_Dead)) != 0 || m->object == nullptr) continue;
                // Id 0 takes every marker but needs an active object; a positive id needs a match
                // and takes inactive objects too. With id 5, a marker of 5 on an inactive object
                // is selected, while id 0 skips it.
                if (markerId == 0 ? !m->object->IsActive() : m->markerId != static_cast<uint64_t>(markerId))
                    continue;
                bodies(m->object);
            }
        }
}

// Reads one force from the script and offers the same record to each selected body. The arguments
// are read once, before the walk, so all bodies get equal values.
int32_t NApplyForce(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    const NativeArgs a(interp);
    const int32_t id = a.Int(0);
    if (id < 0) return kSliInt; // a negative id marks a free slot
    const bool addDuration = a.Bool(2), addForce = a.Bool(3);
    const float duration = a.Float(4);
    const float force[3] = {a.Float(5), a.Float(6), a.Float(7)};
    const float point[3] = {a.Float(9), a.Float(10), a.Float(11)};
    // The script sends flagA between the force and the point and flagB after the point, while the
    // record below takes flagB first. The initialiser goes by position and both have the same
    // type, so a swap would compile unnoticed.
    const uint8_t flagA = a.Bool(8) ? 1 : 0, flagB = a.Bool(12) ? 1 : 0;
    // The body's merge: the slot of that id updated, else the last free slot met filled.
    const PendingForce pending{{force[0], force[1], force[2], 0.0f},
                               {point[0], point[1], point[2], 1.0f},
                               duration,
                               id,
                               flagB,
                               flagA};
    // Argument 1 is the marker id of the selection, not the force id of argument 0.
    ForEachSelectedBody(interp, a.Int(1), [&](RigidBodyClient& body) {
        (void)body.AddOrMergeForce(pending, addDuration, addForce);
    });
    return kSliInt;
}

int32_t NStopForce(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    const NativeArgs a(interp);
    const int32_t id = a.Int(0);
    if (id < 0) return kSliInt;
    // The selection is made afresh from argument 1, so it should match the one given to
    // ApplyForce. A force put on inactive objects through marker 5 is not reached by stopping with
    // marker 0.
    ForEachSelectedBody(interp, a.Int(1), [&](RigidBodyClient& body) { (void)body.RemoveForce(id); });
    return kSliInt;
}

// The letters follow the argument indexes the bodies read. In ApplyForce the two ints are 0 and 1,
// the bools 2 and 3, the floats 4 to 7, then a bool, the point at 9 to 11 and a last bool at 12.
sliNativeEntry g_objectBodies[] = {
    {"ApplyForce", &NApplyForce, "i_iibbffffbfffb", 0},
    {"StopForce", &NStopForce, "i_ii", 0},
    {"Show", &NShow<true>, "i_s...", 0},
    {"Hide", &NShow<false>, "i_s...", 0},
    {"DelayedShow", &NDelayedShow<true>, "i_fs...", 0},
    {"DelayedHide", &NDelayedShow<false>, "i_fs...", 0},
    {"Anim", &NAnim<true>, "i_si...", 0},
    {"AnimNoShow", &NAnim<false>, "i_si...", 0},
    {"AnimSync", &NAnimSync, "i_s...", 0},
    {"AnimTime", &NAnimTime, "f_s...", 0},
    {"AlphaFade", &NAlphaFade, "i_sff...", 0},
    {"GetModelAlpha", &NGetModelAlpha, "f_s", 0},
    {"SetModelAlpha", &NSetModelAlpha, "i_sf", 0},
    {"Parent", &NParent<false>, "i_ss...", 0},
    {"ParentNoOffset", &NParent<true>, "i_ss...", 0},
    {"Unparent", &NUnparent, "i_s...", 0},
    {"SetPhysicsObjectFrozen", &NSetFrozen, "i_sb", 0},
    {"TogglePhysicsObjectFrozen", &NToggleFrozen, "i_s", 0},
    {"ForceHighMips", &NForceHighMips, "i_sb", 0},
    {"PreStreamTextures", &NPreStreamTextures, "b_sb", 0},
    {"ResolveGameObject", &NResolveGameObject, "i_s", 0},
};

} // namespace

const sliNativeEntry* LevelNatives_ObjectBodies(size_t* count) {
    *count = std::size(g_objectBodies);
    return g_objectBodies;
}
