// Emitters over a started kit: a bank of test events, the records the registry would hold for
// them, and emitters made from a record the test fills in.
#pragma once

#include "core/text/string_hash.h"
#include "framework/schema/schema.h"
#include "shim/soundkit/tests/kit_fixture.h"
#include "sound/banks.h"
#include "sound/emitter.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace sound::wwise::testing {

using namespace soundkit;

// The registered records: name hash + kind.
inline std::map<std::pair<uint64_t, int32_t>, SoundEventClient>& Registry() {
    // The function-local static is one map shared by all test sources and it outlives a single
    // test, so SetUp clears it. Map nodes do not move on insertion, so pointers handed out by
    // Register stay valid until that clear.
    static std::map<std::pair<uint64_t, int32_t>, SoundEventClient> registry;
    return registry;
}

// The kit event may differ from the name: Register("Loop", 2, "Stop_Loop") stores the hash of
// "Loop" with the id of "Stop_Loop". Registering the same name and kind again overwrites the
// record in place, so pointers from the first call then see the new values.
inline const SoundEventClient* Register(const char* name, int32_t kind, const char* kitName = nullptr) {
    SoundEventClient c{};
    c.nameHash = StringHash64NoCase(name);
    c.kind = kind;
    c.kitEvent = GetIDFromString(kitName != nullptr ? kitName : name);
    c.name = name;
    return &(Registry()[{c.nameHash, kind}] = c);
}

struct TestWorld {
    bool havePlayer = false;
    Float3 player{};
    float health = 1.0f;
    float dt = 0.0f;
    bool haveCamera = false;
    Float3 camera{};
    std::vector<std::string> subtitles;
};
inline TestWorld& World() {
    static TestWorld world;
    return world;
}

// The lambdas capture nothing and read World() and Registry() when called, so a test may change
// either after the emitter is made. The player and camera callbacks fill their outputs even when
// they return false.
inline EmitterNeighbours TestEmitterNeighbours() {
    EmitterNeighbours n;
    n.findEvent = [](uint64_t hash, int32_t kind) -> const SoundEventClient* {
        auto it = Registry().find({hash, kind});
        return it != Registry().end() ? &it->second : nullptr;
    };
    n.player = [](Float3* at, float* health) {
        *at = World().player;
        *health = World().health;
        return World().havePlayer;
    };
    n.cameraPosition = [](Float3* at) {
        *at = World().camera;
        return World().haveCamera;
    };
    n.frameTimeStep = [] { return World().dt; };
    n.slotVisible = [](goGameObject*) { return true; };
    n.momentum = [](goGameObject*, float*) { return false; };
    n.subtitleRegister = [](const char* name, const EventInstance*) {
        World().subtitles.push_back(name != nullptr ? name : "");
    };
    return n;
}

/// A record and the parm an emitter is made from.
struct EmitterRecord {
    // Zeroing the whole record means a test's fill function sets just the fields it cares about;
    // the rest read as 0 or null.
    EmitterRecord() { std::memset(&record, 0, sizeof record); }
    tSoundEmitter record;
    dc::ClientBase::ClientParmBase parm;
};

class EmitterTest : public soundkit::testing::KitTest {
protected:
    void SetUp() override {
        // The schema goes in before any Make call, which needs it for InitTypeParm, and the kit
        // starts before the bank is loaded. The resets below undo what an earlier test left in
        // global state.
        dc::InstallSchema();
        KitTest::SetUp();
        Registry().clear();
        World() = TestWorld{};
        SetEmitterNeighbours(TestEmitterNeighbours());
        SetBlackScreenEnded(true);
        SetPauseStates(0, 0);
        SetListenerPosition({0, 0, 0});
        DetachedEvents_Clear();
        std::vector<int16_t> second(48000, 100); // one second at 48 kHz
        // Held by the fixture so that the loaded block outlives the test body and TearDown. The
        // marker of "Voice" sits at sample 24000 of 48000, half a second in, and its label "2.5"
        // is text that the tracked event tests read as a time.
        bank_ = std::make_unique<soundkit::testing::AlignedBlock>(
            BankWriter(9)
                .Event("Hit", 1.0f, second)
                .Event("Loop", 1.0f, second)
                .Event("Stop_Loop", 1.0f, std::vector<int16_t>(480, 1))
                .Event("Voice", 1.0f, second, {}, {{24000, "2.5"}})
                .GameParameter("Distance_To_Player", 0.0f, 0.0f)
                .GameParameter("Distance_Leaving_Player", 0.0f, 0.0f)
                .GameParameter("Distance_Approaching_Player", 0.0f, 0.0f)
                .GameParameter("Distance_Height", 0.0f, 0.0f)
                .GameParameter("Distance_Leaving_Listener", 0.0f, 0.0f)
                .GameParameter("Distance_Approaching_Listener", 0.0f, 0.0f)
                .GameParameter("Distance_To_Light_One", 0.0f, 0.0f)
                .GameParameter("Distance_To_Camera", 0.0f, 0.0f)
                .GameParameter("Health_Varek", 0.0f, 0.0f)
                .GameParameter("Velocity", 0.0f, 0.0f)
                .GameParameter("Health", 0.0f, 0.0f)
                .GameParameter("Playback_Rate", 0.0f, 0.0f)
                .GameParameter("Playback_Rate_World", 0.0f, 0.0f)
                .GameParameter("Obstruction", 0.0f, 0.0f)
                .GameParameter("Occlusion", 0.0f, 0.0f)
                .AuxBus("Cave")
                .State("Black_Screen", "Black_Screen")
                .State("Black_Screen", "Black_Screen_Off_03_Seconds")
                .Build());
        // A failed load returns from here with the record pointers still null; the test body is
        // then skipped, but TearDown still runs.
        ASSERT_EQ(Load(*bank_), kSuccess);
        hit_ = Register("Hit", 1);
        loop_ = Register("Loop", 1);
        // Same name hash as loop_ but kind 2, which makes it the stop counterpart that a stop by
        // hash or by name finds.
        loopStop_ = Register("Loop", 2, "Stop_Loop");
        voice_ = Register("Voice", 1);
    }
    void TearDown() override {
        // Emitters go first, while the kit and the neighbours are still up. Destroying them can
        // move playing instances into the detached table, so the table is cleared afterwards.
        emitters_.clear();
        DetachedEvents_Clear();
        SetEmitterNeighbours({});
        KitTest::TearDown();
    }
    WwiseEmitter* Make(void (*fill)(tSoundEmitter&) = nullptr) {
        // Each record has its own heap block, so the addresses given to the parm and the emitter
        // survive growth of the vector. The record is filled before the emitter is constructed,
        // because the constructor already acts on it.
        records_.push_back(std::make_unique<EmitterRecord>());
        EmitterRecord& r = *records_.back();
        if (fill != nullptr) fill(r.record);
        EXPECT_TRUE(dc::InitTypeParm(&r.parm, 11u | (2u << 16), "Emitter", &r.record,
                                     dc::TypeNumberOf<tSoundEmitter>::value));
        emitters_.push_back(std::make_unique<WwiseEmitter>(&r.parm, nullptr, &pool_));
        return emitters_.back().get();
    }
    static void Place(WwiseEmitter* e, Float3 at, Float3 forward = {0, 0, 1}) {
        Mat44 m = Mat44_Identity();
        // The side axis is up cross forward: forward {1, 0, 0} gives {0, 0, -1}. Row 1 keeps the
        // identity's up, so the axes are orthonormal just for a horizontal forward of length 1.
        const Float3 x = {forward.z, 0.0f, -forward.x};
        m.r[0] = Vec4_Set(x.x, x.y, x.z, 0.0f);
        m.r[2] = Vec4_Set(forward.x, forward.y, forward.z, 0.0f);
        m.r[3] = Vec4_Set(at.x, at.y, at.z, 1.0f);
        e->SetWorldMatrix(m);
    }
    /// One mix frame on the caller: callbacks come now.
    static void Mix() {
        RenderAudio();
        test::Drain();
    }

    std::unique_ptr<soundkit::testing::AlignedBlock> bank_;
    const SoundEventClient* hit_ = nullptr;
    const SoundEventClient* loop_ = nullptr;
    const SoundEventClient* loopStop_ = nullptr;
    const SoundEventClient* voice_ = nullptr;
    // Members are destroyed in reverse order, so emitters go before the records and the pool they
    // point to.
    InstancePool pool_;
    std::vector<std::unique_ptr<EmitterRecord>> records_;
    std::vector<std::unique_ptr<WwiseEmitter>> emitters_;
};

// The list is circular through the sentinel, so an empty list has next pointing at the sentinel
// and gives 0. Instances posted on split objects are in the same list; detached ones are not.
inline uint32_t ListLength(WwiseEmitter* e) {
    uint32_t n = 0;
    for (EventInstance* i = e->sentinel.next; i != &e->sentinel; i = i->next) ++n;
    return n;
}

} // namespace sound::wwise::testing
