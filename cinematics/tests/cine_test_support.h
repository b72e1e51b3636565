// A small world for the game module's tests: game objects with clients of every type the
// visibility service switches, servers that apply and record each request, and recording
// doubles of the neighbours (save state, script clients, breakables, events, the HUD timer).
#pragma once

#include "cinematics/cine_neighbours.h"
#include "cinematics/game_module.h"
#include "cinematics/screen_fade.h"
#include "cinematics/script_timers.h"
#include "cinematics/trophies.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/tests/go_test_support.h"
#include "platform/time/frame_clock.h"
#include "save/save_stream.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace cinetest {

/// The save stream over a buffer of this test's, its error cleared as a save or a load starts.
inline void OpenSaveStream(const uint8_t* buffer, uint32_t size) {
    // GameModule_LoadState refuses to read while a stream error stands, so one left by earlier
    // work must go before the stream opens.
    SaveData_ClearStreamError();
    // Saves use this helper too and write through the pointer, so a buffer handed in for a save
    // must be writable memory despite the const parameter.
    SaveData_OpenStream(kSaveSectionMain, const_cast<uint8_t*>(buffer), size);
}
inline void CloseSaveStream() {
    SaveData_CloseStream();
    // Some tests provoke an overflow or underflow on purpose; clearing after the close keeps that
    // error out of the next test.
    SaveData_ClearStreamError();
}

/// What the doubles and servers saw, in order ("12 activate", "save 9 2", "event 10073 1" ...).
inline std::vector<std::string>& Log() {
    // A static in an inline function is one object for the whole program, so the doubles, the
    // servers and the tests share this log. It outlives each test, which is why CineTest::SetUp
    // empties it.
    static std::vector<std::string> log;
    return log;
}

/// Applies requests to the client state the way a server would and logs them under its id.
class RecordingServer : public gotest::NullServer {
public:
    explicit RecordingServer(int id) : id_(id) {}
    bool Activate(svrClient* o) override {
        Note("activate");
        // An immediate request takes effect at once and settles whatever was pending, so both
        // fields change together.
        o->stateFlags |= kSvrStateActive;
        o->pendingRequest = kSvrRequestNone;
        return true;
    }
    bool Deactivate(svrClient* o) override {
        Note("deactivate");
        o->stateFlags &= uint8_t(~kSvrStateActive);
        o->pendingRequest = kSvrRequestNone;
        return true;
    }
    void QueueActivate(svrClient* o) override {
        Note("queue-activate");
        // Queuing touches only the pending request. The active bit stays as it was, which lets a
        // test tell a queued switch from an immediate one.
        o->pendingRequest = kSvrRequestActivate;
    }
    void QueueDeactivate(svrClient* o) override {
        Note("queue-deactivate");
        o->pendingRequest = kSvrRequestDeactivate;
    }
    uint8_t CancelRequest(svrClient* o) override {
        Note("cancel");
        // Hands back the request that was pending, kSvrRequestNone if there was none, and leaves
        // nothing pending.
        return std::exchange(o->pendingRequest, uint8_t(kSvrRequestNone));
    }

private:
    void Note(const char* what) { Log().push_back(std::to_string(id_) + " " + what); }
    int id_;
};

struct TypeClient : goAttachmentClient {
    using goAttachmentClient::goAttachmentClient;
};

/// What the neighbour doubles answer.
struct World {
    std::vector<const goClient*> visibilityAware;
    std::vector<const goClient*> pauseContext;
    // Map entries do not move when others are inserted, so the breakableOrProp double can hand out
    // a pointer into this map.
    std::map<const goGameObject*, goBreakableOrProp> records;
    bool interfaceScript = false;
    bool levelEntity = false;
    // The defaults describe ordinary play: in game, one level loaded, not paused. With them
    // ScriptEventGate is open, and a test changes only what it is about.
    bool inGame = true;
    bool paused = false;
    int32_t levels = 1;
};
inline World& TheWorld() {
    static World world;
    return world;
}

inline bool Contains(const std::vector<const goClient*>& list, const goClient* c) {
    for (const goClient* x : list)
        if (x == c) return true;
    return false;
}

// The lambdas capture nothing and reach their state through TheWorld() and Log(), so changing the
// world in mid-test changes the next answer without installing the hooks again. Hooks not assigned
// here, such as levelStreaming, stay null.
inline CineNeighbourHooks Doubles() {
    CineNeighbourHooks h{};
    h.inGame = [] { return TheWorld().inGame; };
    h.loadedLevelCount = [] { return TheWorld().levels; };
    h.gamePaused = [] { return TheWorld().paused; };
    h.levelEntityRunning = [] { return TheWorld().levelEntity; };
    h.interfaceScriptPackage = []() -> wadContext* {
        // Any non-null package stands for a running interface script; it is never dereferenced.
        return TheWorld().interfaceScript ? reinterpret_cast<wadContext*>(uintptr_t(16)) : nullptr;
    };
    h.visibilityAware = [](const goClient* c) { return Contains(TheWorld().visibilityAware, c); };
    h.pauseContextClient = [](const goClient* c) { return Contains(TheWorld().pauseContext, c); };
    h.breakableOrProp = [](goGameObject* o) -> goBreakableOrProp* {
        auto it = TheWorld().records.find(o);
        return it != TheWorld().records.end() ? &it->second : nullptr;
    };
    h.breakableReset = [](goGameObject* o) {
        Log().push_back(std::string("breakable reset ") + o->GetName());
    };
    h.breakableSaveSync = [](goGameObject* o) {
        Log().push_back(std::string("breakable sync ") + o->GetName());
    };
    h.markSaveState = [](goGameObject* o, int32_t kind, int32_t visibility) {
        Log().push_back(std::string("save ") + o->GetName() + " " + std::to_string(kind) + " " +
                        std::to_string(visibility));
    };
    h.postEvent = [](int32_t id, uint64_t a, uint64_t b, uint64_t, goGameObject*, int32_t package) {
        Log().push_back("event " + std::to_string(id) + " " + std::to_string(a) + " " + std::to_string(b) +
                        " " + std::to_string(package));
    };
    h.displayTimer = [](bool on, int32_t percent, int32_t seconds) {
        Log().push_back("hud " + std::to_string(on) + " " + std::to_string(percent) + " " +
                        std::to_string(seconds));
    };
    return h;
}

/// The client types Go_SetVisible switches.
constexpr int kServerTypes[] = {4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 18};

class CineTest : public gotest::GameObjectTest {
protected:
    void SetUp() override {
        gotest::GameObjectTest::SetUp();
        svrClearServerTable();
        svrServerTable[1] = &objectServer_;
        for (int type : kServerTypes) {
            servers_.push_back(std::make_unique<RecordingServer>(type));
            // The table holds a bare pointer while servers_ owns the server. Each server has its
            // own allocation, so its address holds as the vector grows, and TearDown clears the
            // table before the fixture frees them.
            svrServerTable[type] = servers_.back().get();
        }
        Log().clear();
        TheWorld() = World{};
        CineNeighbourHooks hooks = Doubles();
        CineNeighbours_Install(&hooks);
        FrameClock_Init();
        ResetModule();
    }
    void TearDown() override {
        // The module's tables can still name this test's objects and clients, so they are emptied
        // before either is destroyed.
        ResetModule();
        CineNeighbours_Install(nullptr);
        GameModule_SetStepObserver(nullptr);
        // The clients were built on objects of the base fixture, so they go before its TearDown.
        // The server table is cleared last and stays filled while clients and objects are taken
        // down.
        clients_.clear();
        gotest::GameObjectTest::TearDown();
        svrClearServerTable();
    }
    static void ResetModule() {
        Fades_ResetAll();
        EntityTimer_ClearAll();
        DelayedShow_ClearAll();
        GameModule_ClearLevelTimers();
        Trophies_Reset();
        Trophies_ClearUnlocked();
    }
    /// A client of the type on the object: its sub-kind, active or not, a pending request.
    TypeClient* AddClient(goGameObject* object, uint8_t type, uint8_t subKind = 0, bool active = false,
                          uint8_t pending = kSvrRequestNone) {
        parms_.push_back(std::make_unique<goAttachmentClientParm>());
        // The type sits in the low bits and the sub-kind above it from bit kSvrKindShift; widening
        // to 32 bits first keeps the shifted sub-kind whole.
        parms_.back()->typeWord = type | (uint32_t(subKind) << kSvrKindShift);
        parms_.back()->animChannelFirst = 0xFFFF;
        clients_.push_back(std::make_unique<TypeClient>(parms_.back().get(), object));
        // State and pending request are set directly rather than through a server, so these
        // assignments add no line to the log.
        clients_.back()->stateFlags = active ? kSvrStateActive : 0;
        clients_.back()->pendingRequest = pending;
        return clients_.back().get();
    }
    static bool Active(const goClient* c) { return c->IsActive(); }
    static bool OwnHidden(const goGameObject* o) { return (o->groupWord & kGoGroupOwnHidden) != 0; }
    static bool MaskBit(const goGameObject* o, int type) {
        // The object's state word keeps one enabled bit per client type, so type 9 is bit
        // kGoStateEnabledShift + 9.
        return (o->state & (1u << (kGoStateEnabledShift + type))) != 0;
    }
    /// The log entries of one server, in order.
    static std::vector<std::string> CallsOf(int type) {
        std::vector<std::string> out;
        // The trailing space makes the number match whole: without it, type 1 would also collect
        // "10 activate" and "12 cancel".
        const std::string prefix = std::to_string(type) + " ";
        for (const std::string& line : Log())
            if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line.substr(prefix.size()));
        return out;
    }
    static std::vector<std::string> LinesStarting(const std::string& prefix) {
        std::vector<std::string> out;
        for (const std::string& line : Log())
            if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
        return out;
    }

    gotest::NullServer objectServer_;
    std::vector<std::unique_ptr<RecordingServer>> servers_;
    std::vector<std::unique_ptr<goAttachmentClientParm>> parms_;
    std::vector<std::unique_ptr<TypeClient>> clients_;
};

} // namespace cinetest
