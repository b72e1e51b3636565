// A small world for the interface's tests: hand-made packages on the package server, UI
// machines that record what they receive (with the package current at the time), a behaviour
// server that applies and records activation and destruction, and recording neighbours.
#pragma once

#include "core/memory/pooled_list.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/tests/go_test_support.h"
#include "resources/tests/resources_test_support.h"
#include "resources/wad_context.h"
#include "ui/ui_event.h"
#include "ui/ui_frame.h"
#include "ui/ui_neighbours.h"
#include "ui/ui_state_events.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace uitest {

inline std::vector<std::string>& Log() {
    static std::vector<std::string> log;
    return log;
}

struct Machine : svrClientList {
    Machine(std::string n, wadContext* p) : name(std::move(n)), package(p) { typeWord = 3u | kSvrObjectBit; }
    std::string name;
    wadContext* package;
    std::function<void(const UIScriptEvent&)> onEvent;
    bool destroyed = false;
};

/// The behaviour server: activation, deactivation and destruction applied and logged.
class MachineServer : public gotest::NullServer {
public:
    bool Activate(svrClient* o) override {
        o->stateFlags |= kSvrStateActive;
        return true;
    }
    bool Deactivate(svrClient* o) override {
        Log().push_back("deactivate " + static_cast<Machine*>(o)->name);
        o->stateFlags &= uint8_t(~kSvrStateActive);
        return true;
    }
    bool Destroy(svrClient* o) override {
        Log().push_back("destroy " + static_cast<Machine*>(o)->name);
        static_cast<Machine*>(o)->destroyed = true;
        return true;
    }
};

/// A post as the recording machines saw it: "<package>/<machine> <id> w1=<w1>" with the
/// package server's current package.
inline std::string Seen(const Machine& m, const UIScriptEvent& e) {
    auto* wads = static_cast<svrMultiContext*>(svrGetServer(kWadServerId));
    const auto* current = static_cast<wadContext*>(wads->GetCurrentContext());
    std::string text = std::string(m.package->name) + "/" + m.name + " " + std::to_string(e.id);
    if (e.args[1] != 0) text += " w1=" + std::to_string(int64_t(e.args[1]));
    if (e.args[2] != 0) text += " w2=" + std::to_string(int64_t(e.args[2]));
    if (e.args[3] != 0) text += " w3=" + std::to_string(int64_t(e.args[3]));
    if (current != m.package)
        text += " (current " + std::string(current != nullptr ? current->name : "none") + ")";
    return text;
}

inline UiNeighbourHooks Doubles() {
    UiNeighbourHooks h{};
    h.deliver = [](svrClient* c, const UIScriptEvent& e) {
        auto* m = static_cast<Machine*>(c);
        Log().push_back(Seen(*m, e));
        if (m->onEvent) m->onEvent(e);
    };
    h.machineName = [](svrClient* c) { return static_cast<Machine*>(c)->name.c_str(); };
    return h;
}

class UiTest : public restest::PackageTest {
protected:
    void SetUp() override {
        PackageTest::SetUp();
        svrServerTable[3] = &machines_;
        Log().clear();
        hooks_ = Doubles();
        UiNeighbours_Install(&hooks_);
        UIEvents_ResetCounts();
        UI_Reset();
    }
    void TearDown() override {
        UIEvents_SetObserver(nullptr);
        UiNeighbours_Install(nullptr);
        UI_Shutdown();
        svrServerTable[3] = nullptr;
        PackageTest::TearDown();
    }
    void Install() { UiNeighbours_Install(&hooks_); }

    /// An active package named "WAD_<name>" (its short name "<name>").
    wadContext* Package(const std::string& name) {
        wadContext* wad = MakeContext(("WAD_" + name).c_str());
        EXPECT_NE(wad, nullptr);
        std::snprintf(wad->name, sizeof wad->name, "%s", name.c_str());
        svrImmediateScope immediate;
        EXPECT_TRUE(wads->Activate(wad));
        return wad;
    }
    Machine* AddMachine(wadContext* package, const std::string& name) {
        machineStore_.push_back(std::make_unique<Machine>(name, package));
        Machine* m = machineStore_.back().get();
        m->stateFlags |= kSvrStateActive;
        EXPECT_TRUE(UI_AppendMachine(package, m));
        return m;
    }

    MachineServer machines_;
    UiNeighbourHooks hooks_{};
    std::vector<std::unique_ptr<Machine>> machineStore_;
};

} // namespace uitest
