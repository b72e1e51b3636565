// A photo-mode world for tests: the camera views, a game camera on the main view, a scripted
// pad, and a host whose answers are fields and whose calls are noted.
#pragma once

#include "gameplay/camera/camera_client.h"
#include "gameplay/camera/camera_view.h"
#include "gameplay/camera/photo/photo_mode.h"
#include "gameplay/camera/tests/camera_test_support.h"
#include "platform/input/pad_input_state.h"
#include "resources/dc/dc_client.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace phototest {

// The fake game behind photo mode's host. Host callbacks read these fields at the time of the
// call, so a test can change an answer halfway through a run, and they write what photo mode did
// back into the lists and maps for checking.
struct World {
    bool blocked = false;
    bool pausedReason1 = false;
    std::vector<std::string> calls;
    std::vector<int32_t> events;
    float worldScale = 1.0f;
    float group3Scale = 1.0f;
    float step = 1.0f / 60.0f;
    bool filtering = false;
    PadInputState pad{};
    photo::GameCamera game;
    // Left empty, sweeps report no hit.
    std::function<bool(const photo::Sweep&, photo::SweepHit*)> sweep;
    std::vector<photo::Subject> subjects;
    // Links upward, kept apart from the child lists below, so a test can attach an object to a
    // parent that does not list it as a child.
    std::map<const goGameObject*, goGameObject*> parents, owners;
    std::map<goGameObject*, std::vector<goGameObject*>> children;
    // Holds the last visibility set for an object; an object with no entry was never touched.
    std::map<goGameObject*, bool> visible;
    // A head needs at least three floats, because the callback copies exactly three.
    std::map<goGameObject*, std::vector<float>> heads;
    std::string folder;
    // Only the presence of a path counts: an entry with the value false is still an existing file.
    std::map<std::string, bool> existing;
    bool writeOk = true;
    std::vector<std::string> written;

    // Returns a reference to the pointer so the fixture can set and clear it. Keeping it inside an
    // inline function gives the header one shared variable without a source file.
    static World*& Current() {
        static World* w = nullptr;
        return w;
    }
    // Valid only while a fixture has its world set, as the pointer is followed without a check.
    static World& W() { return *Current(); }

    // None of the callbacks captures anything; they find their world through W(). The result
    // therefore works only between a fixture's SetUp and TearDown.
    photo::Host MakeHost() {
        photo::Host h;
        h.blocked = [] { return W().blocked; };
        h.pausedByReason1 = [] { return W().pausedReason1; };
        h.setPauseReason1 = [](bool on) {
            W().pausedReason1 = on;
            W().calls.push_back(on ? "pause on" : "pause off");
        };
        h.particleOneShot = [] { W().calls.push_back("particles"); };
        h.worldTimeScale = [] { return W().worldScale; };
        h.setWorldTimeScale = [](float s) { W().worldScale = s; };
        h.setTimeGroup3Scale = [](float s) { W().group3Scale = s; };
        h.frameStep = [] { return W().step; };
        h.broadcast = [](int32_t e) { W().events.push_back(e); };
        h.mainView = [] { return camera::GetView(1); };
        h.gameCamera = [](photo::GameCamera* out) {
            *out = W().game;
            return true;
        };
        h.pad = [] { return &W().pad; };
        // The function is tested first because calling an empty std::function throws.
        h.sweep = [](const photo::Sweep& s, photo::SweepHit* hit) { return W().sweep && W().sweep(s, hit); };
        h.headPosition = [](goGameObject* o, float out[3]) {
            auto it = W().heads.find(o);
            if (it == W().heads.end()) return false;
            std::memcpy(out, it->second.data(), 3 * sizeof(float));
            return true;
        };
        // Returns the number written, not the number there is, so subjects beyond the capacity are
        // dropped silently.
        h.subjects = [](photo::Subject* out, int32_t capacity) {
            int32_t n = 0;
            for (const photo::Subject& s : W().subjects)
                if (n < capacity) out[n++] = s;
            return n;
        };
        h.setModelsVisible = [](goGameObject* o, bool v) { W().visible[o] = v; };
        h.forEachChild = [](goGameObject* o, void (*visit)(goGameObject*, void*), void* user) {
            // Visits direct children only; going deeper is up to the caller. An unknown object
            // gets an empty list and no visits.
            for (goGameObject* c : W().children[o]) visit(c, user);
        };
        h.parentOf = [](const goGameObject* o) -> goGameObject* {
            auto it = W().parents.find(o);
            // Null marks the top and ends a walk upward.
            return it != W().parents.end() ? it->second : nullptr;
        };
        h.ownerOf = [](const goGameObject* o) -> goGameObject* {
            auto it = W().owners.find(o);
            return it != W().owners.end() ? it->second : nullptr;
        };
        h.setFilteringOverride = [](bool on, float) { W().filtering = on; };
        h.captureFolder = [](char* out, size_t size) {
            // No folder counts as a failure, and the buffer is then left unwritten.
            if (W().folder.empty()) return false;
            std::snprintf(out, size, "%s", W().folder.c_str());
            return true;
        };
        h.fileExists = [](const char* path) { return W().existing.count(path) != 0; };
        h.writeFrame = [](const char* path) {
            // A refused write leaves no trace. A successful one also marks the path as existing,
            // so the next search for a free name passes over it.
            if (!W().writeOk) return false;
            W().written.push_back(path);
            W().existing[path] = true;
            return true;
        };
        return h;
    }

    /// One frame of held buttons (the previous frame's go to the history).
    void Buttons(uint32_t bits) {
        // The old bits must go into the history before they are replaced, since a press is a bit
        // that is set now and was clear before. Buttons(0) followed by Buttons(1u << 6) reads as
        // button 6 just pressed.
        pad.recordB.PushHistory(pad.recordB.buttons);
        pad.recordB.buttons = bits;
    }
};

/// Fake objects: distinct addresses never dereferenced (the host answers every question).
inline goGameObject* Obj(int i) {
    // The index has to stay below 128. Equal indices give equal addresses throughout the program,
    // so objects can be compared and used as map keys.
    static char storage[128];
    return reinterpret_cast<goGameObject*>(&storage[i]);
}

// Builds the smallest setting photo mode can run in, in order of dependence: the world pointer,
// the camera record and its client, the view, and last the host.
class PhotoFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(cameratest::StartBlenderWorld());
        // Set before the host is handed over, because its callbacks follow this pointer.
        World::Current() = &world_;
        world_.pad.Construct();
        record_.AngleOfView = 60.0f;
        ASSERT_TRUE(dc::InitTypeParm(&parm_, camera::kServerId, "CAM_Game", &record_,
                                     dc::TypeNumberOf<dc::tCamera>::value));
        game_ = std::make_unique<camera::Client>(&parm_, nullptr);
        const Mat44 world = Mat44_FromRows(Vec4_Set(1, 0, 0, 0), Vec4_Set(0, 1, 0, 0), Vec4_Set(0, 0, 1, 0),
                                           Vec4_Set(0, 2, 5, 1));
        game_->SetWorldMatrix(world);
        // The push puts the game camera on view 1, and the update makes it the current client,
        // which photo mode has to replace and later give back.
        camera::GetView(1)->PushClient(game_.get(), 1);
        camera::GetView(1)->Update();
        world_.game.world = world;
        world_.game.pivot[0] = 0;
        world_.game.pivot[1] = 1.5f;
        world_.game.pivot[2] = 2;
        world_.game.boom = 3.0f;
        // Photo mode's record outlives a test, so what an earlier one left is cleared first.
        photo::PhotoMode_Reset();
        host_ = world_.MakeHost();
        photo::PhotoMode_SetHost(&host_);
    }
    void TearDown() override {
        // Photo mode goes first, while its host and the game camera still exist. The client is
        // freed before the views, and the world pointer is cleared last.
        photo::PhotoMode_Reset();
        photo::PhotoMode_SetHost(nullptr);
        game_.reset();
        camera::View::DestroyDefaultViews();
        World::Current() = nullptr;
    }
    // The fourth row of the camera matrix is its position; axis 0 to 2 picks x, y or z.
    static float Pos(int axis) {
        float f[4];
        Vec4_Store(photo::PhotoMode().cameraMatrix.r[3], f);
        return f[axis];
    }

    World world_;
    photo::Host host_;
    dc::tCamera record_{};
    dc::ClientBase::ClientParmBase parm_{};
    // Declared after the record and the parameters it was built from, so it is also destroyed
    // before them.
    std::unique_ptr<camera::Client> game_;
};

} // namespace phototest
