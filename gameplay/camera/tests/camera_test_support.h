// What the camera tests share: a context's two block pools in the current heap, and a camera
// host that records what the module asked of its neighbours, in order.
#pragma once

#include "core/memory/heap_stack.h"
#include "core/memory/mem_pool.h"
#include "framework/schema/schema.h"
#include "framework/server/tests/svr_test_support.h"
#include "gameobjects/server/go_camera_registry.h"
#include "gameplay/camera/camera_context.h"
#include "gameplay/camera/camera_host.h"
#include "gameplay/camera/camera_view.h"
#include "render/fx/blend/fx_blend_entry.h"

#include <string>
#include <string_view>
#include <vector>

namespace cameratest {

/// What a blender fixture starts with: memory, the schema, a camera registry of 16, the blend
/// entries and the default views (false when the views cannot be made).
inline bool StartBlenderWorld() {
    svrtest::StartMemory();
    svrtest::InitNodePool();
    dc::InstallSchema();
    CameraRegistry_Reset();
    CameraRegistry_Allocate(16);
    CameraRegistry_Open();
    fxBlendEntryPool_Construct();
    fxBlendEntryPool_Init();
    return camera::View::CreateDefaultViews();
}

/// The pools of a context made outside a package.
struct ContextPools {
    // A fixture may make its pools before its own set-up starts the memory (the first test of
    // a process): the memory comes first.
    bool memory = (svrtest::StartMemory(), true);
    MemPool* clients = Mem_CreatePool(Mem_GetCurrentHeap(), camera::kClientBlockSize, 4, 4, 16, 0, 0);
    MemPool* targets = Mem_CreatePool(Mem_GetCurrentHeap(), camera::kTargetBlockSize, 4, 4, 16, 0, 0);
    ContextPools() = default;
    ContextPools(const ContextPools&) = delete;
    ContextPools& operator=(const ContextPools&) = delete;
    ~ContextPools() {
        Mem_DestroyPool(clients);
        Mem_DestroyPool(targets);
    }
};

/// The calls the module made of its host, by name; the answers it gives are the fields.
struct HostLog {
    // Names only (literals, or the module's own texts): the log takes no memory while the
    // module's heap is current.
    std::vector<std::string_view> calls;
    bool paused = false, suspended = false, pauseMenu = false, mapCamera = false;
    std::vector<std::string_view> registered;
    std::string lastUiSource;
    float lastUiTime = 0.0f;
    int32_t lastUiValue = 0;
    std::vector<camera::Client*> forgotten;
    std::vector<std::pair<svrClient*, camera::Client*>> links;

    HostLog() {
        calls.reserve(256);
        registered.reserve(16);
        forgotten.reserve(16);
        links.reserve(16);
        lastUiSource.reserve(16);
    }
    static HostLog*& Current() {
        static HostLog* log = nullptr;
        return log;
    }
    static void Note(const char* name) {
        if (HostLog* log = Current()) log->calls.emplace_back(name);
    }
    /// Installs a host whose every entry notes its name.
    void Install() {
        Current() = this;
        camera::CameraHost host;
        host.constructBlender = [] { Note("constructBlender"); };
        host.updateBlender = [] { Note("updateBlender"); };
        host.blenderEndFrameLatch = [] { Note("blenderEndFrameLatch"); };
        host.forgetCamera = [](camera::Client* c) {
            Note("forgetCamera");
            Current()->forgotten.push_back(c);
        };
        host.dropPackage = [](wadContext*) { Note("dropPackage"); };
        host.linkScriptClient = [](svrClient* s, camera::Client* c) {
            Note("linkScriptClient");
            Current()->links.emplace_back(s, c);
        };
        host.freePendingBehaviourEntries = [] { Note("freePendingBehaviourEntries"); };
        host.startUiBehaviour = [](float time, int32_t value, const char* source) {
            Note("startUiBehaviour");
            Current()->lastUiTime = time;
            Current()->lastUiValue = value;
            Current()->lastUiSource = source;
        };
        host.updateUiCamera = [] { Note("updateUiCamera"); };
        host.setUpDynamicTargets = [] { Note("setUpDynamicTargets"); };
        host.updateMapCamera = [] { Note("updateMapCamera"); };
        host.mapCameraExists = [] { return Current()->mapCamera; };
        host.worldSuspended = [] { return Current()->suspended; };
        host.gamePaused = [] { return Current()->paused; };
        host.inPauseMenu = [] { return Current()->pauseMenu; };
        host.fillFrameInfo = [](camera::TargetFrameInfo*) { Note("fillFrameInfo"); };
        host.createPauseContext = [](const char* name, wadContext*) -> svrContextBase* {
            Note(name);
            return nullptr;
        };
        host.scriptNodeRegistered = [](const char* name) {
            for (std::string_view n : Current()->registered)
                if (n == name) return true;
            return false;
        };
        host.registerScriptNode = [](const camera::ScriptNodeRegistration& node) {
            Current()->registered.emplace_back(node.name);
            return true;
        };
        camera::CameraHost_Install(&host);
    }
    ~HostLog() {
        if (Current() == this) {
            camera::CameraHost_Install(nullptr);
            Current() = nullptr;
        }
    }
    /// The calls from the first one named `from` on.
    std::vector<std::string_view> CallsFrom(std::string_view from) const {
        for (size_t i = 0; i < calls.size(); ++i)
            if (calls[i] == from) return std::vector<std::string_view>(calls.begin() + long(i), calls.end());
        return {};
    }
};

/// A view listener that logs "<name> first <mode>" and "<name> second <mode>".
struct Recorder : camera::ViewListener {
    Recorder(std::vector<std::string>* log, std::string name) : log(log), name(std::move(name)) {}
    void FirstCall(camera::View& v) override {
        log->push_back(name + " first " + std::to_string(v.ListenerMode));
    }
    void SecondCall(camera::View& v) override {
        log->push_back(name + " second " + std::to_string(v.ListenerMode));
    }
    std::vector<std::string>* log;
    std::string name;
};

} // namespace cameratest
