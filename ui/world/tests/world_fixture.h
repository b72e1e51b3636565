// A small world for the marker tests: fake objects (never dereferenced by the markers, only
// passed back to these hooks), icon definitions by key, a pad, settings, a test view looking
// down -z from the origin, and a record of what the hooks were asked.
#pragma once

#include "ui/world/map_camera.h"
#include "ui/world/marker_placement.h"
#include "ui/world/markers.h"
#include "ui/world/world_hooks.h"

#include "script/entity_server.h"
#include "testsupport/small_memory.h"
#include "ui/ui_frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace worldtest {

// Stands in for a game object and records what the hooks did to it. An alpha of -1 means it was
// never placed, and visibleCalls counts repeated calls with the same value too.
struct FakeObject {
    uint64_t name = 0;
    bool visible = false;
    int visibleCalls = 0;
    Mat44 local = Mat44_Identity();
    float alpha = -1;
    int placed = 0;
    bool skeleton = true;
    bool released = false;
    int glyphs = 0;
};

// The result is only an opaque handle. Cast it back with Fake() before reading anything from it.
inline goGameObject* Go(FakeObject* o) {
    return reinterpret_cast<goGameObject*>(o);
}
inline FakeObject* Fake(goGameObject* o) {
    return reinterpret_cast<FakeObject*>(o);
}

// The hooks read these fields at the moment they are called, so a test changes the world by
// writing to a field between two calls. Nothing has to be installed again.
struct World {
    // A deque, because pointers to these objects are handed out as handles and must hold while
    // more are added.
    std::deque<FakeObject> objects;
    // findDef returns pointers into this map. Adding other keys doesn't move a definition, but
    // erasing one leaves such a pointer dangling.
    std::map<uint64_t, tMPIcon> defs;
    MarkerPadState pad;
    std::map<uint8_t, uint8_t> remap;
    int32_t mash = 0;
    bool traversal = false;
    int32_t userSetting = 1;
    float dt = 1.0f / 60.0f;
    MarkerView view;
    Vec4 player = Vec4_Set(0, 0, -5, 1);
    Vec4 cameraPoint = Vec4_Set(0, 0, 0, 1);
    std::vector<UIMarkerElement*> elements;
    bool spawnFails = false;
    std::vector<std::string> texts;
    std::vector<std::pair<uint64_t, float>> animTimes;
    std::map<uint64_t, MarkerMeter> meters;
    std::map<uint64_t, float> stats;
    FakeObject soldier;
    bool hasSoldier = true;
    float stickX = 0, stickY = 0, zoomAxis = 0;
    std::vector<std::string> luaCalls;
    std::vector<MapRayHit> rayHits;
    int collisionNotes = 0;
    FakeObject mapCamera;

    FakeObject* Make(uint64_t name) {
        objects.emplace_back();
        objects.back().name = name;
        return &objects.back();
    }
};

// Hooks are plain function pointers without a context argument, so they find the running test's
// world here. It is null outside SetUp and TearDown, and most hooks would then read through null.
inline World*& Current() {
    static World* world = nullptr;
    return world;
}

/// A GL-style projection (z in -w..w) of a camera looking down -z, row vectors.
inline Mat44 TestProjection(float tanX, float tanY, float n, float f) {
    // With row vectors, clip z is z * a + b and w is -z. At z = -n this gives -n with w = n, so
    // depth -1; at z = -f it gives f with w = f, so depth 1. The two distances must differ.
    const float a = -(f + n) / (f - n), b = -2 * f * n / (f - n);
    return Mat44_FromRows(Vec4_Set(1 / tanX, 0, 0, 0), Vec4_Set(0, 1 / tanY, 0, 0), Vec4_Set(0, 0, a, -1),
                          Vec4_Set(0, 0, b, 0));
}

inline void SetTestView(MarkerView* v, float width = 1920, float height = 1080) {
    v->valid = true;
    v->uiCameraReady = true;
    v->cameraWorld = Mat44_Identity();
    v->width = width;
    v->height = height;
    v->aspect = width / height;
    // The vertical tangent is the horizontal one divided by the aspect, which keeps pixels square.
    // At 1920 x 1080 it is 0.5625, so at depth 10 the view reaches 10 units to each side and 5.625
    // up and down.
    v->projection = TestProjection(1.0f, 1.0f / v->aspect, 0.1f, 1000.0f);
    // Scales -1..1 to pixels around the centre of the screen and turns y over: (1, 1) becomes
    // (960, -540). There is no translation, so the origin is the centre and not a corner.
    v->screen = Mat44_FromRows(Vec4_Set(width / 2, 0, 0, 0), Vec4_Set(0, -height / 2, 0, 0),
                               Vec4_Set(0, 0, 1, 0), Vec4_Set(0, 0, 0, 1));
    v->nearDistance = 0.1f;
    v->farDistance = 1000.0f;
    v->viewHeight = 2.0f;
}

inline WorldUiHooks TestHooks() {
    // Hooks not set below stay null.
    WorldUiHooks h{};
    h.findDef = [](uint64_t key, goGameObject*) -> const tMPIcon* {
        auto it = Current()->defs.find(key);
        return it != Current()->defs.end() ? &it->second : nullptr;
    };
    h.spawnObject = [](const tMPIcon*, uint64_t name, goGameObject*) -> goGameObject* {
        if (Current()->spawnFails) return nullptr;
        return Go(Current()->Make(name));
    };
    // Only a flag is set and the memory stays, which lets a test inspect an icon after its entry
    // has gone.
    h.releaseObject = [](goGameObject* o) { Fake(o)->released = true; };
    h.setVisible = [](goGameObject* o, bool on) {
        Fake(o)->visible = on;
        ++Fake(o)->visibleCalls;
    };
    h.placeObject = [](goGameObject* o, const Mat44& m, float alpha, const tMPIcon*) {
        Fake(o)->local = m;
        Fake(o)->alpha = alpha;
        ++Fake(o)->placed;
    };
    h.hasSkeleton = [](goGameObject* o) { return Fake(o)->skeleton; };
    // One joint exists: hash 77 is index 3. The next hook is its inverse and gives 0 for any other
    // index.
    h.jointIndex = [](goGameObject*, uint64_t hash) { return hash == 77 ? 3 : -1; };
    h.jointNameHash = [](goGameObject*, int32_t joint) { return joint == 3 ? uint64_t{77} : uint64_t{0}; };
    h.elementAnchor = [](UIMarkerElement*, Vec4* out) {
        *out = Vec4_Set(0, 0, -10, 1);
        return true;
    };
    h.forEachElement = [](void (*visit)(UIMarkerElement*, void*), void* context) {
        for (UIMarkerElement* e : Current()->elements) visit(e, context);
    };
    h.padState = [] { return Current()->pad; };
    // A button without a mapping comes back as it went in, so an empty remap changes nothing.
    h.remapButton = [](uint8_t b) {
        auto it = Current()->remap.find(b);
        return it != Current()->remap.end() ? it->second : b;
    };
    h.traversalPromptsActive = [] { return Current()->traversal; };
    h.mashToHoldSetting = [] { return Current()->mash; };
    h.userDisplaySetting = [](int32_t) { return Current()->userSetting; };
    h.applyGlyph = [](goGameObject* icon, uint8_t, const MarkerPadState&, bool) { ++Fake(icon)->glyphs; };
    h.soldierOf = [](goGameObject*) {
        return Current()->hasSoldier ? reinterpret_cast<goCreature*>(&Current()->soldier) : nullptr;
    };
    // On an unknown name the output is left as it was, so only a true result makes it valid.
    h.meter = [](goCreature*, uint64_t name, MarkerMeter* out) {
        auto it = Current()->meters.find(name);
        if (it == Current()->meters.end()) return false;
        *out = it->second;
        return true;
    };
    // Indexing the map adds a missing stat with value 0, so an unset stat reads as 0.
    h.stat = [](goCreature*, uint64_t stat) { return Current()->stats[stat]; };
    h.attribute = [](goCreature*, uint64_t, float* out) {
        *out = 2;
        return true;
    };
    h.hasAnimClient = [](goGameObject*) { return true; };
    h.findAnim = [](goGameObject*, uint64_t, float* end, float* floor) {
        *end = 2;
        *floor = 0.1f;
        return true;
    };
    h.setAnimTime = [](goGameObject*, uint64_t anim, float t) { Current()->animTimes.emplace_back(anim, t); };
    // A null name is recorded as an empty one, giving "=text". The text itself must not be null.
    h.setText = [](goGameObject*, const char* name, const char* text) {
        Current()->texts.push_back(std::string(name != nullptr ? name : "") + "=" + text);
    };
    h.view = [](MarkerView* out) {
        *out = Current()->view;
        return out->valid;
    };
    h.viewPoints = [](Vec4 out[2]) {
        out[0] = Current()->player;
        out[1] = Current()->cameraPoint;
    };
    h.frameTimeStep = [] { return Current()->dt; };
    h.mapInputs = [](float* x, float* y, float* zoom) {
        *x = Current()->stickX;
        *y = Current()->stickY;
        *zoom = Current()->zoomAxis;
    };
    h.mapCameraObject = [](uint64_t) { return Go(&Current()->mapCamera); };
    h.mapCastRay = [](const Vec4&, const Vec4&, int32_t filter, MapRayHit* out, int32_t capacity) {
        // Only filter 7 sees the prepared hits; another value acts like a ray that meets nothing.
        if (filter != 7) return 0;
        int32_t n = 0;
        // Hits past the capacity are dropped, and the count returned is the number written, not
        // the number available.
        for (const MapRayHit& hit : Current()->rayHits)
            if (n < capacity) out[n++] = hit;
        return n;
    };
    h.luaCall = [](const char* name) { Current()->luaCalls.emplace_back(name); };
    h.mapCollisionChanged = [](const MapRayHit*, int32_t) { ++Current()->collisionNotes; };
    h.setLocalMatrix = [](goGameObject* o, const Mat44& m) { Fake(o)->local = m; };
    return h;
}

/// A definition with the defaults of a plain prompt: an icon, shown on screen, no fade.
inline tMPIcon Def(uint64_t icon = 100) {
    tMPIcon d;
    // Gives every field not set below a known value of 0, so a test has to name only the fields it
    // cares about.
    std::memset(&d, 0, sizeof d);
    d.IconName = icon;
    d.BaseScale = 1;
    d.MinScale = 0;
    d.MaxScale = 10;
    d.Button = kMPIconNoButton;
    // Negative means no fade: the entry starts at full alpha and is removed at once.
    d.FadeRate = -1;
    d.SubIconScale = 1;
    // A half float: exponent 14 gives 0.5 and mantissa 0x333 gives 1 + 819/1024, together about
    // 0.8999.
    d.OffscreenSafetyBounds[0] = 0x3B33; // 0.9
    d.OffscreenSafetyBounds[1] = 0x3B33;
    return d;
}

class WorldTest : public ::testing::Test {
protected:
    // Memory comes first because the pools are created later on. Current() is set before the hooks
    // are installed, since they read it, and the pools must exist before a test adds an entry.
    void SetUp() override {
        testsupport::StartSmallMemory();
        Current() = &world;
        SetTestView(&world.view);
        hooks = TestHooks();
        WorldUi_InstallHooks(&hooks);
        UiFrameState& ui = UI_FrameState();
        ASSERT_TRUE(UiBlockPool_Create(&ui.markerEntries, kUiMarkerEntryBytes));
        ASSERT_TRUE(UiBlockPool_Create(&ui.markerDefs, kUiMarkerDefBytes));
        Marker_Switches() = MarkerSwitches{};
    }
    // Works backwards. Removing defs and entries calls the release hook and returns blocks, so the
    // hooks, the current world and the pools must all still be there. Only then are the pools
    // destroyed and the pointers cleared.
    void TearDown() override {
        UIMarkerDef_DestroyAll();
        for (UIMarkerElement* e : world.elements) UIMarkerElement_RemoveEntries(e, 0, true);
        UiFrameState& ui = UI_FrameState();
        UiBlockPool_Destroy(&ui.markerEntries);
        UiBlockPool_Destroy(&ui.markerDefs);
        WorldUi_InstallHooks(nullptr);
        Current() = nullptr;
    }
    UIMarkerElement* Element() {
        elements.emplace_back();
        UIMarkerElement* e = &elements.back();
        // The zero fill also clears the entry list, so the element starts with no entries.
        std::memset(static_cast<void*>(e), 0, sizeof *e);
        e->flags = 1;
        e->object = Go(world.Make(1));
        // Registers the element with forEachElement and with TearDown, which empties it. An
        // element made any other way would be missed by both.
        world.elements.push_back(e);
        return e;
    }
    // A snapshot in list order. Its pointers don't outlast the entries, so call it again after a
    // removal.
    static std::vector<UIMarkerEntry*> Entries(UIMarkerElement* e) {
        std::vector<UIMarkerEntry*> out;
        for (auto* x = static_cast<UIMarkerEntry*>(e->uiEntriesFirst); x != nullptr; x = x->next)
            out.push_back(x);
        return out;
    }
    World world;
    WorldUiHooks hooks{};
    std::deque<UIMarkerElement> elements;
};

} // namespace worldtest
