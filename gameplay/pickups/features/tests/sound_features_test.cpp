/*
 * Runs the sound features against a real WwiseEmitter and checks them by what reaches the sound
 * kit, not by their own state. SetUp brings the kit up, loads a bank built in memory and hangs the
 * emitter on a soldier. Each test fills a description on the stack, builds a feature from its
 * address and calls Activate and Deactivate. Emitter calls are read back through Log() by the
 * emitter's object id, while states are read from the kit as a whole. TearDown destroys the
 * emitter while the kit is still running, then shuts the kit down in the reverse order of its
 * start.
 */
#include "gameplay/pickups/features/sound_features.h"

#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameplay/pickups/pickups_host.h"
#include "sound/tests/emitter_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

using namespace pickup;
namespace kit = soundkit;
using sound::wwise::WwiseEmitter;

// A creature whose default emitter is a real one over a started kit, so the calls are read back
// from the kit's own record.
class SoundFeaturesTest : public gotest::CreatureWorld {
protected:
    void SetUp() override {
        gotest::CreatureWorld::SetUp();
        PickupsHost host{};
        // The view spans nearly the whole address space, from 1 up, so descriptions on the test's
        // stack count as lying inside a package while null stays outside it.
        host.viewOf = [](const void*) {
            return WadDataView{reinterpret_cast<const uint8_t*>(1), reinterpret_cast<const uint8_t*>(UINTPTR_MAX)};
        };
        PickupsHost_Install(host);
        kit::test::ClearCallLog();
        kit::MemorySettings memory;
        memory.hooks = {kit::testing::HookAlloc, kit::testing::HookFree, kit::testing::HookAlloc,
                        kit::testing::HookFree};
        ASSERT_EQ(kit::MemoryInit(memory), kit::kSuccess);
        ASSERT_TRUE(kit::StreamMgr::Create(kit::StreamMgrSettings{}));
        ASSERT_EQ(kit::Init(kit::InitSettings{}, kit::PlatformInitSettings{}), kit::kSuccess);
        // Set only once memory, streaming and the kit itself are up. A failed ASSERT leaves SetUp
        // early, but gtest still runs TearDown, which must not then call Term on a kit that never
        // started.
        started_ = true;
        sound::wwise::testing::Registry().clear();
        sound::wwise::SetEmitterNeighbours(sound::wwise::testing::TestEmitterNeighbours());
        // Held in a member because LoadBank takes a bare pointer and size: the bytes stay in place
        // until the fixture is destroyed, which is after TearDown has ended the kit.
        bank_ = std::make_unique<kit::testing::AlignedBlock>(kit::BankWriter(9)
                                                                 .Event("Hum", 1.0f, std::vector<int16_t>(48000, 100))
                                                                 .GameParameter("gain", 1.0f, 0.0f)
                                                                 .GameParameter("Wetness", 0.0f, 0.0f)
                                                                 .State("Shrine", "Awake")
                                                                 .Switch("Surface", "Stone")
                                                                 .Build());
        kit::BankId id = 0;
        // The callback is empty; the Drain that follows is what the fixture relies on before it
        // uses the bank.
        ASSERT_EQ(kit::LoadBank(bank_->data(), bank_->size(), [](kit::BankId, const void*, kit::Result, kit::PoolId, void*) {}, nullptr, id), kit::kSuccess);
        kit::test::Drain();
        hum_ = sound::wwise::testing::Register("Hum", 1);
        Pools({"goSoldier"}, 1);
        soldier_ = MakeSoldier("GO_Singer");
        ASSERT_NE(soldier_, nullptr);
        dc::InstallSchema();
        ASSERT_TRUE(dc::InitTypeParm(&record_.parm, 11u | (2u << 16), "Emitter", &record_.record,
                                     dc::TypeNumberOf<dc::tSoundEmitter>::value));
        emitter_ = std::make_unique<WwiseEmitter>(&record_.parm, nullptr, &pool_);
        // The creature gets a plain pointer and emitter_ keeps ownership, so TearDown clears this
        // field before it destroys the emitter.
        soldier_->defaultSoundEmitter = emitter_.get();
    }
    void TearDown() override {
        // Null when SetUp stopped before the soldier was made.
        if (soldier_ != nullptr) soldier_->defaultSoundEmitter = nullptr;
        emitter_.reset();
        sound::wwise::SetEmitterNeighbours({});
        if (started_) {
            kit::test::Drain();
            kit::UnregisterAllGameObj();
            kit::Term();
            kit::StreamMgr::Destroy();
            kit::MemoryTerm();
        }
        PickupsHost_Install(PickupsHost{});
        gotest::CreatureWorld::TearDown();
    }
    // Fetches the record afresh on each call, so a before-and-after comparison has to save its
    // counts first. It needs emitter_ alive for the object id, but not attached to the creature.
    kit::test::ObjectLog Log() const { return kit::test::Object(emitter_->objectId); }
    // Searches from the newest entry back, since one parameter may be set several times and only
    // the last value counts. The log holds ids, so the name is hashed for the comparison. The
    // result is -1 if the parameter was never set, which no test here expects as a value.
    static float LastValue(const kit::test::ObjectLog& log, const char* name) {
        for (auto it = log.parameters.rbegin(); it != log.parameters.rend(); ++it)
            if (it->id == kit::GetIDFromString(name)) return it->value;
        return -1.0f;
    }

    bool started_ = false;
    std::unique_ptr<kit::testing::AlignedBlock> bank_;
    const sound::wwise::SoundEventClient* hum_ = nullptr;
    sound::wwise::testing::EmitterRecord record_;
    sound::wwise::InstancePool pool_;
    std::unique_ptr<WwiseEmitter> emitter_;
    goSoldier* soldier_ = nullptr;
};

// The event plays on the default emitter with its gain and stops on Deactivate; a named emitter
// the creature lacks posts nothing and leaves the gain alone (no fall back to the default).
TEST_F(SoundFeaturesTest, TheEventPlaysOnTheEmitterAndAMissingNamedEmitterDoesNothing) {
    dc::tPlaySoundFeature d{};
    d.Type = kFeaturePlaySound;
    // The description names its event by hash, not by text.
    d.Name = hum_->nameHash;
    d.Gain = 0.4f;
    PlaySoundFeature f(soldier_, &d);
    EXPECT_TRUE(f.Activate());
    ASSERT_EQ(Log().posts.size(), 1u);
    EXPECT_EQ(Log().posts[0].event, hum_->kitEvent);
    EXPECT_FLOAT_EQ(LastValue(Log(), "gain"), 0.4f);
    EXPECT_TRUE(emitter_->IsEventPlayingByHash(hum_->nameHash));
    // Checked before Deactivate, so the single stop found afterwards can only come from it.
    EXPECT_TRUE(Log().stops.empty());
    EXPECT_TRUE(f.Deactivate());
    EXPECT_EQ(Log().stops.size(), 1u);

    // Same event as before with only the emitter name and gain changed. Had the feature used the
    // default emitter, the log would show a second post and a gain of 0.9 instead of 0.4.
    dc::tPlaySoundFeature lacking = d;
    lacking.EmitterName = "Mouth";
    lacking.Gain = 0.9f;
    PlaySoundFeature g(soldier_, &lacking);
    EXPECT_TRUE(g.Activate());
    EXPECT_TRUE(g.Deactivate());
    EXPECT_EQ(Log().posts.size(), 1u);
    EXPECT_EQ(Log().stops.size(), 1u);
    EXPECT_FLOAT_EQ(LastValue(Log(), "gain"), 0.4f);

    // With no creature both calls still answer true, so there is nothing for a caller to wait for.
    PlaySoundFeature alone(nullptr, &d);
    EXPECT_TRUE(alone.Activate());
    EXPECT_TRUE(alone.Deactivate());
}

// The parameter goes to its value on the creature's object and reads 0.0 after Deactivate, not
// the value it had before; without a default emitter nothing reaches the kit at all.
TEST_F(SoundFeaturesTest, TheParameterIsSetAndDeactivateLeavesZero) {
    // A non-zero starting value tells the two outcomes apart: restoring would read 0.25 after
    // Deactivate, resetting reads 0.
    kit::SetRTPCValue("Wetness", 0.25f, emitter_->objectId);
    dc::tSoundSetRTPCFeature d{};
    d.Type = kFeatureSoundSetRTPC;
    d.RTPCName = "Wetness";
    d.RTPCValue = 0.75f;
    SoundSetRTPCFeature f(soldier_, &d);
    EXPECT_TRUE(f.Activate());
    EXPECT_FLOAT_EQ(LastValue(Log(), "Wetness"), 0.75f);
    EXPECT_TRUE(f.Deactivate());
    EXPECT_FLOAT_EQ(LastValue(Log(), "Wetness"), 0.0f);

    const size_t before = Log().parameters.size();
    // The global record is counted too, because a parameter set without an object would not show
    // in the emitter's log.
    const size_t globalBefore = kit::test::Global().parameters.size();
    soldier_->defaultSoundEmitter = nullptr;
    EXPECT_TRUE(f.Activate());
    EXPECT_EQ(Log().parameters.size(), before);
    EXPECT_EQ(kit::test::Global().parameters.size(), globalBefore);
}

// The switch goes on the emitter and the state on the kit; both stay after Deactivate, and an
// empty group or state sets nothing.
TEST_F(SoundFeaturesTest, SwitchesAndStatesAreSetAndKept) {
    dc::tSoundSetSwitchFeature sw{};
    sw.Type = kFeatureSoundSetSwitch;
    sw.GroupName = "Surface";
    sw.State = "Stone";
    SoundSetSwitchFeature fs(soldier_, &sw);
    EXPECT_TRUE(fs.Activate());
    EXPECT_TRUE(fs.Deactivate());
    // One entry after both calls shows that Deactivate sends no switch of its own.
    ASSERT_EQ(Log().switches.size(), 1u);
    EXPECT_EQ(Log().switches[0], std::make_pair(kit::GetIDFromString("Surface"), kit::GetIDFromString("Stone")));

    dc::tSoundSetStateFeature st{};
    st.Type = kFeatureSoundSetState;
    st.GroupName = "Shrine";
    st.State = "";
    // Built without a creature, as a state belongs to the whole kit. Both state features take the
    // address of the same st, so this one is run and checked before State changes.
    SoundSetStateFeature empty(&st);
    EXPECT_TRUE(empty.Activate());
    EXPECT_TRUE(kit::test::States().empty());
    st.State = "Awake";
    SoundSetStateFeature fst(&st);
    EXPECT_TRUE(fst.Activate());
    EXPECT_TRUE(fst.Deactivate());
    const auto states = kit::test::States();
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0], std::make_pair(kit::GetIDFromString("Shrine"), kit::GetIDFromString("Awake")));
}

} // namespace
