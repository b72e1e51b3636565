// Conversation playback: slots over a stage of doubles (creatures, mouth emitters that report
// durations and marker labels, fidget moves) and the real voice arbitrator, the queue, callbacks
// in a real script state, the concept helpers and the banter save blocks.
#include "cinematics/banter/banter_conversation.h"
#include "cinematics/banter/banter_facts.h"
#include "cinematics/banter/banter_rules.h"
#include "cinematics/banter/banter_save.h"
#include "core/text/string_hash.h"
#include "gameplay/voice/audio_arbitrator.h"
#include "gameplay/voice/tests/voice_layers_fixture.h"
#include "lua/tests/lua_test_support.h"
#include "save/fact_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Plays banter conversations against a stage of doubles and checks what they post, stop, claim and
// call back. Stage installs hooks whose shared state is static; voices, moves and stops go into a
// text log that the tests count by prefix, while the voice arbitrator and the Lua state holding
// the callbacks are real. Tests give a rule's voice events a duration, start or queue the rule,
// then step slots by hand and look at ring, claims, log and callback table. Later tests take
// timeline events, gestures, concepts and save blocks on their own.
uint64_t H(const char* name) {
    return StringHash64NoCase(name);
}

// A rule with its lines right behind it, as the rule reader lays them out.
struct alignas(64) TestRule {
    BanterRule rule{};
    BanterLine lines[4]{};
    BanterFidget fidgets[4]{};

    // Builds a rule of at most four lines. Each voice event is named from the rule id and the line
    // index, such as VO_7_0 and VO_7_1, so rules with the same id share their voices.
    TestRule(std::initializer_list<std::pair<const char*, float>> speakersAndDelays, uint64_t id = 7) {
        rule.id = id;
        int32_t n = 0;
        for (const auto& [speaker, delay] : speakersAndDelays) {
            BanterLine& line = lines[n];
            line.voiceEvent = H(("VO_" + std::to_string(id) + "_" + std::to_string(n)).c_str());
            line.speaker = H(speaker);
            line.delay = delay;
            ++n;
        }
        rule.lineCount = static_cast<uint8_t>(n);
    }
    const BanterRule* operator->() const { return &rule; }
    const BanterRule* get() const { return &rule; }
};
// A conversation is handed nothing but the rule, so the lines must start at its very end; padding
// between the two would shift them.
static_assert(offsetof(TestRule, lines) == sizeof(BanterRule));

struct Emitter {
    std::string label;
    // The voices now playing, each known by the address of its duration.
    std::set<const void*> playing;
};

// The hooks are lambdas without captures, so whatever they read or write has to be static. Install
// puts the state back to its start for each test.
struct Stage {
    static inline int objects[32];
    static inline std::map<uint64_t, BanterCreatureInfo> creatures;
    static inline float clock = 0.0f;
    // The address of a duration doubles as the voice client. A std::map keeps its elements in
    // place when others are added, so a client stays valid until the map is cleared.
    static inline std::map<uint64_t, float> durations; // voice event -> ms
    static inline std::map<uint64_t, Emitter> emitters;
    static inline std::vector<std::string> log;
    static inline bool running = true;
    static inline LuaClientBase* script = nullptr;

    static void Install() {
        creatures.clear();
        durations.clear();
        emitters.clear();
        log.clear();
        running = true;
        clock = 1.0f;
        AudioArbitratorHost& voices = AudioArbitrator_Host();
        voices = AudioArbitratorHost{};
        voices.gameClock = [] { return clock; };
        // Joins the two systems: when a claim takes a speaker's voice from a conversation, the
        // arbitrator stops that conversation through this call.
        voices.stopBanterSpeaker = &Banter_StopSpeaker;
        Layers().Install(); // no speakers until AddCreature
        AddCreature(1);
        AddCreature(2);
        BanterNeighbourHooks n{};
        n.playerExists = [] { return true; };
        n.gameRunning = [] { return running; };
        // The speaker "Hero" of a rule resolves to creature 1. "Target" resolves to the target of
        // the request, often the companion, 2.
        n.heroCreature = []() -> uint64_t { return 1; };
        n.companionCreature = []() -> uint64_t { return 2; };
        n.creatureInfo = [](uint64_t handle, BanterCreatureInfo* out) {
            auto it = creatures.find(handle);
            if (it == creatures.end()) return false;
            *out = it->second;
            return true;
        };
        n.isAvailable = [](uint64_t, int32_t) { return true; };
        BanterNeighbours_Install(&n);

        BanterPlaybackHooks p{};
        p.lookAtRestore = [](uint64_t looker) { log.push_back("look " + std::to_string(looker)); };
        // A voice event without a duration has no client, which is how a test makes a missing
        // voice.
        p.findVoiceClient = [](uint64_t hash) -> const void* {
            auto it = durations.find(hash);
            return it != durations.end() ? &it->second : nullptr;
        };
        // The map creates an emitter the first time a speaker is asked for, so a speaker of these
        // tests always has one.
        p.findMouthEmitter = [](const SpeakerRef& ref) -> void* { return &emitters[ref.value]; };
        p.postVoice = [](void* emitter, const void* client) {
            static_cast<Emitter*>(emitter)->playing.insert(client);
            log.push_back("post " + std::to_string(*static_cast<const float*>(client)));
            return true;
        };
        p.stopVoice = [](void* emitter, const void* client) {
            static_cast<Emitter*>(emitter)->playing.erase(client);
            log.push_back("stop voice");
        };
        p.voicePlaying = [](void* emitter, const void* client) {
            return static_cast<Emitter*>(emitter)->playing.count(client) != 0;
        };
        p.voiceTimeMs = [](void*, const void* client) { return *static_cast<const float*>(client); };
        p.clearLabel = [](void* emitter) { static_cast<Emitter*>(emitter)->label.clear(); };
        // Hands a label out once and cuts it to 63 characters and a NUL, the size of the buffer.
        p.takeLabel = [](void* emitter, char(&out)[64]) {
            auto* e = static_cast<Emitter*>(emitter);
            if (e->label.empty()) return false;
            std::snprintf(out, sizeof out, "%s", e->label.c_str());
            e->label.clear();
            return true;
        };
        p.fidgetCheck = [](uint64_t, FidgetCheckState* out) {
            out->baseMoveAllowsFidget = true;
            return true;
        };
        p.fidgetAsset = [](uint64_t, uint64_t, uint32_t, FidgetAsset* out) {
            static int asset = 0;
            *out = FidgetAsset{&asset, 3, 1.0f};
            return true;
        };
        p.moveRequest = [](uint64_t creature, uint64_t hash) {
            log.push_back("request " + std::to_string(creature) + " " + std::to_string(hash));
            return true;
        };
        p.playMoveCommand = [](uint64_t creature, int32_t kind, const FidgetAsset&, int32_t value) {
            log.push_back("move " + std::to_string(creature) + " " + std::to_string(kind) + " " +
                          std::to_string(value));
            return true;
        };
        p.stopMove = [](uint64_t, const FidgetAsset&) { return true; };
        p.updateThrowables = [](uint64_t) {};
        p.carriedHeadObject = []() { return reinterpret_cast<goGameObject*>(&objects[31]); };
        p.headPlay = [](goGameObject*, uint64_t, const HeadAnimPlayArgs&) { return true; };
        p.headStop = [](goGameObject*, uint64_t, uint32_t) { return true; };
        // Owner 9 is the test's script; Request writes that owner into each callback it is given.
        p.scriptClient = [](uint64_t owner) { return owner == 9 ? script : nullptr; };
        BanterPlayback_Install(&p);
    }

    static void AddCreature(uint64_t handle) {
        BanterCreatureInfo info;
        // Handles that differ by 32 share an object address, so tests tell creatures apart by
        // handle and not by object.
        info.object = reinterpret_cast<goGameObject*>(&objects[handle % 32]);
        info.aiOrPlayerControlled = true;
        info.playerControlled = handle == 1;
        creatures[handle] = info;
        // A speaker must be known in both places: to the creature hook, or it does not resolve,
        // and to the arbitrator, or it counts as busy.
        AudioArbitrator_Get()->AddSpeaker(handle);
    }

    // Each layer is listed with the layers it may interrupt. Combat may take a voice from Banter
    // but not from BanterCritical, and Pain may take it from the other three. The record is built
    // on first use and kept for the whole run.
    static voicetest::LayerRecord& Layers() {
        static voicetest::LayerRecord layers({{"Banter", {}},
                                              {"BanterCritical", {"Banter"}},
                                              {"Combat", {"Banter"}},
                                              {"Pain", {"Banter", "BanterCritical", "Combat"}}});
        return layers;
    }
    static int32_t Layer(const char* name) { return AudioArbitrator_Get()->FindLayer(H(name)); }
    // Answers -1 for a speaker the arbitrator has no slot for, which differs from 0, a known
    // speaker whose voice is free.
    static int64_t ClaimOf(uint64_t speaker) {
        const VoiceSlot* slot = AudioArbitrator_Get()->FindSlot(speaker);
        return slot != nullptr ? slot->claim : -1;
    }

    static int Count(const std::string& prefix) {
        int n = 0;
        // Searching backwards from position 0 can match only at the start of the entry, so this is
        // a test for the prefix.
        for (const std::string& entry : log) n += entry.rfind(prefix, 0) == 0;
        return n;
    }
};

class ConversationTest : public ::testing::Test {
protected:
    void SetUp() override {
        luatest::StartMemory();
        heap_ = std::make_unique<luatest::TestHeap>(1 << 20);
        client_ = std::make_unique<luatest::TestClient>(&heap_->heap);
        client_->Attach(luatest::AnyContext());
        // Fills the registry table the conversations look their callbacks up in, ids 0 to 9. A
        // call appends its id to a string, so callback 3 followed by 4 leaves "3;4;" and a
        // repeated call would show.
        ASSERT_EQ(client_->Run("calls = '' "
                               "local t = {} "
                               "debug.getregistry()._ConversationCallbacks = t "
                               "for id = 0, 9 do t[id] = function() calls = calls .. id .. ';' end end"),
                  "");
        Stage::Install();
        Stage::script = client_.get();
        BanterConversation_Reset();
        BanterTriggers_Reset();
        BanterFacts_Reset();
        FactStore_Reset();
    }
    void TearDown() override {
        // Runs while the hooks and the script are still in place, because ending a conversation
        // can stop voices and remove callbacks through them.
        BanterConversation_Reset();
        Stage::script = nullptr;
        BanterPlayback_Install(nullptr);
        BanterNeighbours_Install(nullptr);
        voicetest::LayerRecord::Uninstall();
        AudioArbitrator_Host() = AudioArbitratorHost{};
        BanterTriggers_Reset();
    }

    // An id of -1 stands for no callback and gets owner 0.
    static BanterRequest Request(int32_t play = -1, int32_t finish = -1) {
        BanterRequest request;
        request.play = ConversationCallbackRef{play, 0, play == -1 ? 0u : 9u};
        request.finish = ConversationCallbackRef{finish, 0, finish == -1 ? 0u : 9u};
        return request;
    }
    std::string Calls() { return client_->Eval("calls"); }
    bool Entry(int32_t id) {
        return client_->Eval("debug.getregistry()._ConversationCallbacks[" + std::to_string(id) + "]") !=
               "nil";
    }
    // Steps this one slot only; the clock the arbitrator reads stays where it is. With the default
    // step, 0.9 s makes 9 updates.
    static void Run(ConversationSlot* slot, float seconds, float dt = 0.1f) {
        for (float t = 0.0f; t < seconds - 1e-4f; t += dt) slot->Update(dt);
    }
    // Counts the events between read and write, where read is -1 for an empty ring. Equal indices
    // therefore mean a full ring: with both at 3 the sum is 3 + kConversationRing - 3. A write
    // index below read has wrapped around.
    static int32_t RingCount(const ConversationSlot* slot) {
        if (slot->read == -1) return 0;
        return slot->write > slot->read ? slot->write - slot->read
                                        : slot->write + kConversationRing - slot->read;
    }

    // Members are destroyed in reverse order, so the client goes before the heap it allocates
    // from. Keep this order.
    std::unique_ptr<luatest::TestHeap> heap_;
    std::unique_ptr<luatest::TestClient> client_;
};

TEST_F(ConversationTest, SecondLineChainsOnTheReportedEndAndTheCallbacksRunOnce) {
    TestRule rule({{"Hero", 0.0f}, {"Hero", 0.3f}});
    Stage::durations[rule.lines[0].voiceEvent] = 1000.0f;
    Stage::durations[rule.lines[1].voiceEvent] = 500.0f;
    ASSERT_TRUE(Banter_StartConversation(rule.get(), Request(3, 4), true));
    EXPECT_EQ(Calls(), "3;");
    // A callback's entry is taken out of the table when it runs, so it cannot run a second time.
    EXPECT_FALSE(Entry(3));
    ConversationSlot* slot = Banter_Slot(0);
    EXPECT_EQ(RingCount(slot), 1);
    slot->Update(0.1f); // line 0 posts
    EXPECT_EQ(Stage::Count("post"), 1);
    slot->Update(0.1f); // its end is known: 1.0
    EXPECT_EQ(RingCount(slot), 1);
    slot->Update(0.1f); // line 1 scheduled at 1.0 + 0.3
    ASSERT_EQ(RingCount(slot), 2);
    EXPECT_FLOAT_EQ(slot->ring[(slot->read + 1) % kConversationRing]->StartTime(), 1.3f);
    EXPECT_FLOAT_EQ(slot->nextLineBase, 1.0f);
    Run(slot, 0.9f); // clock 1.2
    EXPECT_EQ(Stage::Count("post"), 1);
    Run(slot, 0.2f); // clock 1.4
    EXPECT_EQ(Stage::Count("post"), 2);
    Run(slot, 0.6f);
    EXPECT_FALSE(slot->active);
    EXPECT_EQ(Calls(), "3;4;");
    EXPECT_FALSE(Entry(4));
    EXPECT_EQ(TimelineEvent_PoolInUse(), 0);
    // Updating a slot that has ended must change nothing, above all not run the finish callback
    // again.
    Run(slot, 1.0f);
    EXPECT_EQ(Calls(), "3;4;");
}

TEST_F(ConversationTest, SkipArmsFirstThenSkipsOnlyHalfASecondIntoTheLine) {
    struct Case {
        float into;
        bool skipped;
    };
    for (const Case c : {Case{0.4f, false}, Case{0.6f, true}}) {
        SCOPED_TRACE(c.into);
        // Both cases start from an empty table, so slot 0 is the one in use each time.
        BanterConversation_Reset();
        TestRule rule({{"Hero", 0.0f}, {"Hero", 0.0f}});
        rule.lines[0].skippable = 1;
        // Both lines last 5 s, so within this test only the skip can move the conversation on.
        Stage::durations[rule.lines[0].voiceEvent] = 5000.0f;
        Stage::durations[rule.lines[1].voiceEvent] = 5000.0f;
        ASSERT_TRUE(Banter_StartConversation(rule.get(), Request(), true));
        ConversationSlot* slot = Banter_Slot(0);
        // The first press does no more than arm the skip, whatever the time in the line.
        slot->HandleSkip();
        EXPECT_TRUE(slot->armed);
        EXPECT_EQ(slot->currentLine, 0);
        Run(slot, c.into);
        // Emptied so that the count below sees only what the second press stops.
        Stage::log.clear();
        slot->HandleSkip();
        EXPECT_EQ(slot->currentLine, c.skipped ? 1 : 0);
        EXPECT_EQ(Stage::Count("stop voice"), c.skipped ? 1 : 0);
        if (c.skipped) EXPECT_FLOAT_EQ(slot->clock, 5.0f); // line 1's start, the base time
    }
}

TEST_F(ConversationTest, SlotStepOffersTheSkipHalfASecondIntoASkippableLine) {
    TestRule rule({{"Hero", 0.0f}, {"Hero", 0.0f}});
    rule.lines[0].skippable = 1;
    Stage::durations[rule.lines[0].voiceEvent] = 1000.0f;
    Stage::durations[rule.lines[1].voiceEvent] = 5000.0f;
    ASSERT_TRUE(Banter_StartConversation(rule.get(), Request(), true));
    BanterSlotSummary summary;
    BanterConversation_UpdateSlots(0.3f, true, &summary);
    EXPECT_FALSE(summary.offered);
    EXPECT_TRUE(summary.armed);
    EXPECT_TRUE(summary.critical == false && summary.anyActive);
    BanterConversation_UpdateSlots(0.3f, false, &summary); // noted before the clock moves
    EXPECT_FALSE(summary.offered);
    // This step looks at the clock as the second one left it, 0.6 s into the line, which is past
    // the half second; the second step still saw 0.3.
    BanterConversation_UpdateSlots(0.1f, false, &summary);
    EXPECT_TRUE(summary.offered);
    for (int i = 0; i < 7; ++i) BanterConversation_UpdateSlots(0.1f, false, &summary); // line 1 began
    EXPECT_FALSE(summary.offered);
    for (int i = 0; i < 6; ++i) BanterConversation_UpdateSlots(0.1f, false, &summary);
    EXPECT_FALSE(summary.offered);
    EXPECT_TRUE(summary.disabled);
}

TEST_F(ConversationTest, EleventhConversationTakesTheFirstSlotAgain) {
    // The slots keep pointers to the rules, so each rule has its own allocation and stays put
    // while the vector grows.
    std::vector<std::unique_ptr<TestRule>> rules;
    for (uint64_t k = 0; k < 11; ++k) {
        // A speaker of its own for each conversation; with a shared one, a later start would meet
        // a voice already claimed.
        Stage::AddCreature(10 + k);
        rules.push_back(std::make_unique<TestRule>(
            std::initializer_list<std::pair<const char*, float>>{{"Target", 0.0f}}, 20 + k));
        // A minute each, so none of them ends by itself and the eleventh has to take a slot still
        // in use.
        Stage::durations[rules.back()->lines[0].voiceEvent] = 60000.0f;
        BanterRequest request = Request();
        request.target = 10 + k;
        ASSERT_TRUE(Banter_StartConversation(rules.back()->get(), request, true));
        // One step for every slot posts the line just started, so the replaced conversation has a
        // playing voice to stop.
        for (int32_t s = 0; s < kConversationSlots; ++s) Banter_Slot(s)->Update(0.1f);
    }
    // Targets run from 10 to 20. The first ten fill the slots in order, the eleventh, target 20,
    // lands in slot 0, and the cursor then points at slot 1.
    EXPECT_EQ(Banter_Slot(0)->request.target, 20u);
    EXPECT_EQ(Banter_Slot(1)->request.target, 11u);
    EXPECT_EQ(Banter_SlotCursor(), 1);
    EXPECT_EQ(Stage::Count("stop voice"), 1); // the first conversation's voice
    for (int32_t s = 0; s < kConversationSlots; ++s) EXPECT_TRUE(Banter_Slot(s)->active);
}

TEST_F(ConversationTest, OneClaimForAllSpeakersReleasedOnlyWhereStillOurs) {
    TestRule rule({{"Hero", 0.0f}, {"Target", 0.0f}});
    BanterRequest request = Request();
    request.target = 2;
    ASSERT_TRUE(Banter_StartConversation(rule.get(), request, true));
    const auto token = static_cast<int64_t>(Banter_Slot(0)->request.token);
    EXPECT_GT(token, 0);
    EXPECT_EQ(Stage::ClaimOf(1), token);
    EXPECT_EQ(Stage::ClaimOf(2), token);
    EXPECT_EQ(AudioArbitrator_Get()->FindSlot(1)->layer, Stage::Layer("Banter"));
    AudioArbitrator_Get()->SetClaim(2, 555); // another line holds the companion's voice meanwhile
    // The release compares tokens. Speaker 1 still carries this conversation's token and is freed;
    // speaker 2 carries 555 by now and must keep it.
    Banter_Slot(0)->Interrupt();
    EXPECT_EQ(Stage::ClaimOf(1), 0);
    EXPECT_EQ(Stage::ClaimOf(2), 555);

    // A critical conversation claims its layer; the end of a line releases the voice.
    BanterConversation_Reset();
    // Frees the companion, whose foreign claim would otherwise still stand when the critical
    // conversation starts.
    AudioArbitrator_Get()->Release(2, 555);
    Stage::durations[rule.lines[0].voiceEvent] = 200.0f;
    Stage::durations[rule.lines[1].voiceEvent] = 200.0f;
    request.critical = 1;
    ASSERT_TRUE(Banter_StartConversation(rule.get(), request, true));
    EXPECT_EQ(AudioArbitrator_Get()->FindSlot(2)->layer, Stage::Layer("BanterCritical"));
    // Two lines of 0.2 s each are long over after 2 s, so both voices must be back to 0 without an
    // interrupt.
    Run(Banter_Slot(0), 2.0f);
    EXPECT_FALSE(Banter_Slot(0)->active);
    EXPECT_EQ(Stage::ClaimOf(1), 0);
    EXPECT_EQ(Stage::ClaimOf(2), 0);
}

// Who may start a line while something else holds a speaker's voice.
TEST_F(ConversationTest, ArbitrationDecidesWhichSpeakerIsBusy) {
    enum Holder {
        kNothing,
        kConversation,
        kCombatLine,
        kEndedEventLine,
        kReleasedConversation,
        kStaleRelease
    };
    struct Case {
        const char* what;
        Holder holder;
        uint64_t expectedBusy; // 0: every speaker free
        // Goes by the layer table: BanterCritical may interrupt Banter, so a conversation gives
        // way, but it may not interrupt Combat or Pain.
        bool criticalMay;      // whether a critical line may take the hero's voice
    };
    const Case cases[] = {
        {"nothing holds the voices", kNothing, 0, true},
        {"a conversation on the same layer", kConversation, 1, true},
        {"a combat line banter may not interrupt", kCombatLine, 1, false},
        {"an event line that is over", kEndedEventLine, 0, true},
        {"a conversation that ended", kReleasedConversation, 0, true},
        {"a stale claim released after a newer one", kStaleRelease, 1, false},
    };
    TestRule rule({{"Hero", 0.0f}});
    Stage::durations[rule.lines[0].voiceEvent] = 200.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BanterConversation_Reset();
        // Also sets the clock back to 1.0, which the case of the ended event line moves forward.
        Stage::Install();
        Stage::script = client_.get();
        AudioArbitrator* voices = AudioArbitrator_Get();
        switch (c.holder) {
        case kNothing:
            break;
        case kConversation:
            ASSERT_TRUE(Banter_StartConversation(rule.get(), Request(), false));
            break;
        case kCombatLine:
            // Claimed without an emitter or a voice event, so there is no playback whose end could
            // free the voice; it holds.
            voices->Claim(1, Stage::Layer("Combat"), 0, 0);
            break;
        case kEndedEventLine: // no emitter plays it: over as it starts
            voices->Claim(1, Stage::Layer("Combat"), H("SNDMouth"), H("VO_Shout"));
            Stage::clock = 2.0f;
            break;
        case kReleasedConversation:
            ASSERT_TRUE(Banter_StartConversation(rule.get(), Request(), false));
            Run(Banter_Slot(0), 1.0f);
            ASSERT_FALSE(Banter_Slot(0)->active);
            break;
        case kStaleRelease: {
            const int64_t old = voices->Claim(1, Stage::Layer("Banter"), 0, 0);
            voices->Claim(1, Stage::Layer("Pain"), 0, 0);
            // The old token no longer matches the slot, since Pain took the voice in between.
            // Releasing it must leave the newer claim alone, so the hero stays busy.
            voices->Release(1, old);
            break;
        }
        }
        SpeakerSet set;
        set.members[set.count++] = SpeakerRef{1, kSpeakerCreature, 0};
        set.members[set.count++] = SpeakerRef{2, kSpeakerCreature, 0};
        // The hero comes first in the set and the companion is free in every case, so the answer
        // is either creature 1 or the empty reference, value 0.
        EXPECT_EQ(Banter_FindBusySpeaker(set, false).value, c.expectedBusy);
        EXPECT_EQ(Banter_MayTakeVoice(1, true), c.criticalMay);
    }

    // A creature the arbitrator does not know may not speak.
    Stage::AddCreature(3);
    // Creature 3 still resolves as a creature; only the arbitrator has lost it, and that alone
    // must make it busy.
    AudioArbitrator_Get()->RemoveSpeaker(3);
    SpeakerSet stranger;
    stranger.members[stranger.count++] = SpeakerRef{3, kSpeakerCreature, 0};
    EXPECT_EQ(Banter_FindBusySpeaker(stranger, false).value, 3u);
}

TEST_F(ConversationTest, AVoiceLineClaimedOverAConversationStopsIt) {
    TestRule rule({{"Hero", 0.0f}, {"Target", 0.5f}});
    Stage::durations[rule.lines[0].voiceEvent] = 1000.0f;
    BanterRequest request = Request(-1, 4);
    request.target = 2;
    ASSERT_TRUE(Banter_StartConversation(rule.get(), request, true));
    ConversationSlot* slot = Banter_Slot(0);
    Run(slot, 0.3f);
    ASSERT_EQ(Stage::Count("post"), 1);
    // Combat may interrupt Banter, so the claim itself stops the conversation before it returns.
    // No slot update lies between this and the checks.
    const int64_t shout =
        AudioArbitrator_Get()->Claim(1, Stage::Layer("Combat"), H("SNDMouth"), H("VO_Shout"));
    EXPECT_FALSE(slot->active);
    EXPECT_EQ(Stage::Count("stop voice"), 1);
    EXPECT_EQ(Calls(), "4;");
    // The conversation releases its voices as it stops, but the hero's slot must end up with the
    // new line's claim. The companion had no other claim and is free.
    EXPECT_EQ(Stage::ClaimOf(1), shout);
    EXPECT_EQ(Stage::ClaimOf(2), 0);
    Run(slot, 1.0f);
    EXPECT_EQ(Calls(), "4;");
}

TEST_F(ConversationTest, FollowUpCarriesTheDeferredFinishCallback) {
    TestRule rule({{"Hero", 0.0f}});
    rule.rule.followUp = H("After Words");
    Stage::durations[rule.lines[0].voiceEvent] = 200.0f;
    BanterRequest request = Request(-1, 5);
    request.deferredCallback = 1;
    request.critical = 1;
    // The ring position of the next trigger follows from the count of those raised so far, taken
    // modulo the ring size.
    const uint32_t before = Banter_PendingTriggerCount();
    ASSERT_TRUE(Banter_StartConversation(rule.get(), request, true));
    Run(Banter_Slot(0), 1.0f);
    EXPECT_FALSE(Banter_Slot(0)->active);
    // With a follow-up to come and the callback deferred, the finish callback is not run here. Its
    // entry stays in the table and its reference travels with the trigger, along with the critical
    // mark.
    EXPECT_EQ(Calls(), "");
    EXPECT_TRUE(Entry(5));
    ASSERT_EQ(Banter_PendingTriggerCount(), before + 1);
    const BanterTrigger* trigger = Banter_TriggerAt(static_cast<int32_t>(before % kBanterTriggerRing));
    EXPECT_EQ(trigger->conceptHash, H("After Words"));
    EXPECT_EQ(trigger->source, 1u);
    EXPECT_EQ(trigger->finish.id, 5);
    EXPECT_EQ(trigger->deferredCallback, 1);
    EXPECT_EQ(trigger->critical, 1);
}

TEST_F(ConversationTest, StoppedPastSixMinutesAndOnQuitTheCallbackIsOnlyRemoved) {
    TestRule rule({{"Hero", 0.0f}});
    Stage::durations[rule.lines[0].voiceEvent] = 400000.0f;
    ASSERT_TRUE(Banter_StartConversation(rule.get(), Request(-1, 6), true));
    // A step of 1 s makes 360 updates, so the clock stands at 360, exactly six minutes, and the
    // conversation goes on. Two more steps pass the limit, though the voice would last 400 s.
    Run(Banter_Slot(0), 359.9f, 1.0f);
    EXPECT_TRUE(Banter_Slot(0)->active);
    Run(Banter_Slot(0), 2.0f, 1.0f);
    EXPECT_FALSE(Banter_Slot(0)->active);
    EXPECT_EQ(Calls(), "6;");

    ASSERT_TRUE(Banter_StartConversation(rule.get(), Request(-1, 7), true));
    Stage::running = false; // back to the main menu
    // The second conversation took the next slot, since the cursor moves on even when the slot
    // before is free again. With the game no longer running, the finish callback is removed
    // without a call.
    Banter_Slot(1)->Interrupt();
    EXPECT_EQ(Calls(), "6;");
    EXPECT_FALSE(Entry(7));
}

TEST_F(ConversationTest, UnresolvedSpeakersRemoveBothCallbacks) {
    TestRule rule({{"Target", 0.0f}});
    BanterRequest request = Request(1, 2);
    request.target = 77; // no such creature
    EXPECT_FALSE(Banter_StartConversation(rule.get(), request, true));
    // A start that fails owns the callbacks it was handed: it drops both from the table, and not
    // even the play callback runs.
    EXPECT_EQ(Calls(), "");
    EXPECT_FALSE(Entry(1));
    EXPECT_FALSE(Entry(2));
    EXPECT_FALSE(Banter_Slot(0)->active);
}

TEST_F(ConversationTest, DropEventSwapsWithTheReadEntryAndThePendingIndexFollows) {
    ConversationSlot slot;
    TestRule rule({{"Hero", 0.0f}, {"Hero", 0.0f}});
    slot.rule = rule.get();
    // The lines have no fidgets, so each call queues one event, at ring index 0, 1 and 2 with
    // start times 0, 1 and 2.
    for (int32_t line = 0; line < 3; ++line) slot.QueueLine(line, rule.lines[0], static_cast<float>(line));
    slot.pendingLine = slot.read; // names the entry at 0
    TimelineEvent* third = slot.ring[2];
    // Removal fills the gap with the event at the read index and moves read on by one. The event
    // with start time 0 is therefore found at index 2 afterwards, so ring order does not follow
    // start times.
    slot.DropEvent(2);
    EXPECT_EQ(slot.read, 1);
    EXPECT_EQ(slot.pendingLine, 2); // followed its entry
    EXPECT_NE(slot.ring[2], third);
    EXPECT_EQ(slot.ring[2]->StartTime(), 0.0f);
    // Events come from a shared pool and the slot must give back those it still holds, which the
    // count of 0 checks.
    slot.Stop();
    EXPECT_EQ(slot.read, -1);
    EXPECT_EQ(TimelineEvent_PoolInUse(), 0);
}

// The queue

TEST_F(ConversationTest, QueueSupersedesOneSharingEntryAndInheritsItsDelay) {
    TestRule a({{"Hero", 0.0f}, {"Target", 0.0f}}, 1), b({{"Target", 0.0f}}, 2);
    BanterRequest ra = Request(1, 2);
    ra.target = 2;
    ASSERT_TRUE(BanterQueue_Add(a.get(), ra, 4, 0.2f));
    EXPECT_EQ(BanterQueue_HighestSharingScore(BanterQueue_At(0)->speakers), 4);
    BanterQueue_Tick(0.05f);
    BanterRequest rb = Request();
    rb.target = 2;
    ASSERT_TRUE(BanterQueue_Add(b.get(), rb, 5, 0.2f));
    ASSERT_EQ(BanterQueue_Count(), 1);
    EXPECT_EQ(BanterQueue_At(0)->rule, b.get());
    // The replacement does not wait its own 0.2 s but what the replaced entry had left: 0.2 - 0.05
    // = 0.15. Otherwise a run of better lines could put off speech again and again.
    EXPECT_NEAR(BanterQueue_At(0)->delay, 0.15f, 1e-5f);
    EXPECT_EQ(Calls(), "");
    EXPECT_FALSE(Entry(1));
    EXPECT_FALSE(Entry(2));
    SpeakerSet other;
    other.members[0] = SpeakerRef{42, kSpeakerCreature, 0};
    other.count = 1;
    // With no entry sharing a speaker the answer is the lowest integer, so no score falls below
    // it.
    EXPECT_EQ(BanterQueue_HighestSharingScore(other), INT32_MIN);
}

TEST_F(ConversationTest, QueueStartsOnlyBelowZeroDropsBusyAndCancelled) {
    TestRule rule({{"Hero", 0.0f}});
    ASSERT_TRUE(BanterQueue_Add(rule.get(), Request(), 1, 0.0f));
    BanterQueue_Tick(0.0f);
    EXPECT_EQ(BanterQueue_Count(), 1); // exactly 0 still waits
    BanterQueue_Tick(0.01f);
    EXPECT_EQ(BanterQueue_Count(), 0);
    EXPECT_TRUE(Banter_Slot(0)->active);

    BanterConversation_Reset();
    const int64_t combat = AudioArbitrator_Get()->Claim(1, Stage::Layer("Combat"), 0, 0); // the hero is busy
    ASSERT_TRUE(BanterQueue_Add(rule.get(), Request(1, 2), 1, 0.0f));
    // The entry falls due while a combat line holds the hero's voice. It is dropped with both
    // callbacks and does not wait for the voice.
    BanterQueue_Tick(0.01f);
    EXPECT_EQ(BanterQueue_Count(), 0);
    EXPECT_FALSE(Banter_Slot(0)->active);
    EXPECT_FALSE(Entry(1));
    EXPECT_FALSE(Entry(2));

    AudioArbitrator_Get()->Release(1, combat);
    ASSERT_TRUE(BanterQueue_Add(rule.get(), Request(3, 4), 1, 5.0f));
    BanterQueue_CancelAll();
    // The callbacks go with the cancel itself. The entry is gone by the next tick, although nearly
    // 5 s of its delay are left.
    EXPECT_FALSE(Entry(3));
    BanterQueue_Tick(0.01f);
    EXPECT_EQ(BanterQueue_Count(), 0);
    EXPECT_EQ(Calls(), "");
}

TEST_F(ConversationTest, FullQueueDropsTheNewLineWithItsCallbacks) {
    std::vector<std::unique_ptr<TestRule>> rules;
    for (uint64_t k = 0; k < kBanterQueueCapacity; ++k) {
        Stage::AddCreature(100 + k);
        rules.push_back(std::make_unique<TestRule>(
            std::initializer_list<std::pair<const char*, float>>{{"Target", 0.0f}}));
        BanterRequest request = Request();
        // Each entry has a target of its own, so none replaces another and the queue really fills.
        request.target = 100 + k;
        ASSERT_TRUE(BanterQueue_Add(rules.back()->get(), request, 1, 1.0f));
    }
    TestRule hero({{"Hero", 0.0f}});
    // The hero is in no queued entry, so there is nothing to replace and the request is refused.
    // As with a failed start, its callbacks leave the table.
    EXPECT_FALSE(BanterQueue_Add(hero.get(), Request(8, 9), 1, 1.0f));
    EXPECT_FALSE(Entry(8));
    EXPECT_FALSE(Entry(9));
    EXPECT_EQ(BanterQueue_Count(), kBanterQueueCapacity);
}

// Timeline events

TEST_F(ConversationTest, VoiceEndsAfterItsDurationAndLipSyncFollowsTheLabel) {
    struct Case {
        int labelOnUpdate; // 0: none
        std::string label;
        bool lipSync;
    };
    // Longer than the label buffer, so the hash must be made from the first 63 characters.
    const std::string seventy(70, 'a');
    for (const Case& c : {Case{3, "Hello", true}, Case{0, "", false}, Case{1, seventy, true}}) {
        SCOPED_TRACE(c.label);
        Stage::log.clear();
        ConversationSlot slot;
        Stage::durations[H("VO")] = 2500.0f;
        TimelineAudioEvent voice(0, 3.0f, H("VO"), SpeakerRef{1, kSpeakerCreature, 0}, &slot);
        // A line starts only once the clock is past its start time; at exactly 3.0 it still waits.
        EXPECT_FALSE(voice.Update(3.0f));
        EXPECT_EQ(voice.state, 0);
        EXPECT_FALSE(voice.Update(3.01f));
        EXPECT_EQ(voice.state, 1);
        bool finished = false;
        for (int update = 1; update <= 6; ++update) {
            // The label arrives while the voice plays, at once or some updates later; the event
            // keeps asking until it gets one.
            if (update == c.labelOnUpdate) Stage::emitters[1].label = c.label;
            finished = voice.Update(3.1f) || finished;
        }
        EXPECT_FALSE(finished);
        EXPECT_EQ(voice.state, 2);
        // The end is counted from the start time and not from the update that posted the voice:
        // 3.0 + 2.5 = 5.5. Here too the exact moment is not yet the end.
        EXPECT_FLOAT_EQ(voice.EndTime(), 5.5f);
        EXPECT_FALSE(voice.Update(5.5f));
        EXPECT_TRUE(voice.Update(5.51f));
        EXPECT_TRUE(Stage::emitters[1].label.empty());
        EXPECT_FALSE(slot.failed);
        const std::string expected = "MOV_LIP_" + c.label.substr(0, 63);
        EXPECT_EQ(voice.lipSyncHash, c.lipSync ? H(expected.c_str()) : 0u);
        // Six updates with the label taken still start a single lip move.
        EXPECT_EQ(Stage::Count("move 1 7 1143"), c.lipSync ? 1 : 0);
    }
}

TEST_F(ConversationTest, VoiceFailuresMarkTheConversation) {
    ConversationSlot slot;
    TimelineAudioEvent missing(0, 0.0f, H("VO_NONE"), SpeakerRef{1, kSpeakerCreature, 0}, &slot);
    EXPECT_FALSE(missing.Update(0.1f));
    EXPECT_TRUE(slot.failed);

    ConversationSlot other;
    Stage::durations[H("VO")] = 1000.0f;
    TimelineAudioEvent stopped(0, 0.0f, H("VO"), SpeakerRef{1, kSpeakerCreature, 0}, &other);
    // Posts the voice. The next update asks for its end and finds the emitter silent, which fails
    // the conversation instead of leaving it waiting for an end.
    stopped.Update(0.1f);
    Stage::emitters[1].playing.clear(); // no longer playing when its end is asked
    stopped.Update(0.2f);
    EXPECT_TRUE(other.failed);
}

TEST_F(ConversationTest, OnlyLiveCreaturesAreAvailable) {
    Stage::creatures[2].deadOrDying = true;
    EXPECT_TRUE(SpeakerRef::IsAvailable(SpeakerRef{1, kSpeakerCreature, 0}));
    // Death or an unknown handle makes a creature unavailable. The carried head and plain objects
    // are not looked up as creatures, so 77 passes as an object.
    EXPECT_FALSE(SpeakerRef::IsAvailable(SpeakerRef{2, kSpeakerCreature, 0}));
    EXPECT_FALSE(SpeakerRef::IsAvailable(SpeakerRef{77, kSpeakerCreature, 0}));
    EXPECT_TRUE(SpeakerRef::IsAvailable(SpeakerRef{0, kSpeakerCarriedHead, 0}));
    EXPECT_TRUE(SpeakerRef::IsAvailable(SpeakerRef{77, kSpeakerObject, 0}));
    // A dying speaker's line still posts but fails the conversation.
    ConversationSlot slot;
    Stage::durations[H("VO")] = 1000.0f;
    TimelineAudioEvent voice(0, 0.0f, H("VO"), SpeakerRef{2, kSpeakerCreature, 0}, &slot);
    EXPECT_FALSE(voice.Update(0.1f));
    EXPECT_TRUE(slot.failed);
    EXPECT_EQ(Stage::Count("post"), 1);
}

TEST_F(ConversationTest, StopForSpeakerMatchesKindAndValue) {
    struct Case {
        SpeakerRef event, given;
        bool stops;
    };
    const Case cases[] = {
        {{1, kSpeakerCreature, 0}, {2, kSpeakerCreature, 0}, false},
        {{1, kSpeakerCreature, 0}, {1, kSpeakerCreature, 0}, true},
        {{0, kSpeakerCarriedHead, 0}, {5, kSpeakerCarriedHead, 0}, true},
        {{1, kSpeakerCreature, 0}, {1, kSpeakerObject, 0}, false},
    };
    Stage::durations[H("VO")] = 1000.0f;
    for (const Case& c : cases) {
        Stage::log.clear();
        ConversationSlot slot;
        TimelineAudioEvent voice(0, 0.0f, H("VO"), c.event, &slot);
        // State 2 is the one an event reaches when its end is known, set here directly so that
        // there is a voice to stop.
        voice.state = 2;
        voice.StopForSpeaker(c.given);
        // Kind and value must both match, except for the carried head: 0 and 5 name the same head.
        // Creature 1 and object 1 are different speakers.
        EXPECT_EQ(Stage::Count("stop voice"), c.stops ? 1 : 0) << c.event.kind << " " << c.given.value;
    }
}

TEST_F(ConversationTest, FidgetFlagsChooseTheModeAndTheCheck) {
    TestRule rule({{"Hero", 0.0f}});
    // Flag 0x02 gives mode 1 with the busy check, flag 0x04 gives mode 2 without it.
    rule.fidgets[0] = BanterFidget{H("Shrug"), 0.1f, 0x02, {}};
    rule.fidgets[1] = BanterFidget{H("Point"), 0.2f, 0x04, {}};
    rule.lines[0].fidgets = rule.fidgets;
    rule.lines[0].fidgetCount = 2;
    ConversationSlot slot;
    slot.rule = rule.get();
    slot.QueueLine(0, rule.lines[0], 1.0f);
    // One voice event and two fidget events, with the voice at index 0. A fidget starts at the
    // line's start plus its own delay: 1.0 + 0.1 = 1.1.
    ASSERT_EQ(slot.write, 3);
    auto* shrug = static_cast<TimelineFidgetEvent*>(slot.ring[1]);
    auto* point = static_cast<TimelineFidgetEvent*>(slot.ring[2]);
    EXPECT_EQ(shrug->mode, 1);
    EXPECT_EQ(shrug->check, 1);
    EXPECT_FLOAT_EQ(shrug->StartTime(), 1.1f);
    EXPECT_EQ(point->mode, 2);
    EXPECT_EQ(point->check, 0);
    shrug->Update(1.15f);
    point->Update(1.25f);
    // Mode 1 plays the gesture as a move command, mode 2 asks the creature for the move by its
    // hash.
    EXPECT_EQ(Stage::Count("move 1 7 1143"), 1);
    EXPECT_EQ(Stage::Count("request 1 " + std::to_string(H("Point"))), 1);
    slot.Stop();
}

TEST_F(ConversationTest, AGesturesBusyCheckAndModeDecideWhatPlaysAndWhatStops) {
    // Static so that the hook, which can capture nothing, reads the state of the current case.
    static FidgetCheckState state;
    // A copy of the installed hooks with one of them exchanged; the others go on writing to the
    // stage's log.
    BanterPlaybackHooks hooks = BanterPlayback();
    hooks.fidgetCheck = [](uint64_t, FidgetCheckState* out) {
        *out = state;
        return true;
    };
    BanterPlayback_Install(&hooks);
    const struct Case {
        // In order: exempt from the check, base move lets gestures in, busy value. A busy value
        // above 0 blocks and -1 does not; an exempt creature plays even with a closed base move
        // and a busy value of 3.
        FidgetCheckState state;
        int32_t mode;
        bool check;
        bool played;
        const char* log; // the call that started it, if any
    } cases[] = {
        {{false, true, 0}, 1, true, true, "move 1 7 1143"},
        {{false, false, 0}, 1, true, false, nullptr}, // the base move lets no gesture in
        {{false, true, 1}, 1, true, false, nullptr},  // busy
        {{false, true, -1}, 1, true, true, "move 1 7 1143"},
        {{true, false, 3}, 1, true, true, "move 1 7 1143"},   // exempt from the check
        {{false, false, 3}, 1, false, true, "move 1 7 1143"}, // no check asked
        {{false, true, 0}, 0, true, true, nullptr},           // a branch asset: found, started elsewhere
        {{false, true, 0}, 2, true, true, "request 1"},
        {{false, true, 0}, 3, true, false, nullptr},
    };
    for (const Case& c : cases) {
        Stage::log.clear();
        state = c.state;
        EXPECT_EQ(Creature_PlayFidget(1, H("Shrug"), c.mode, c.check), c.played) << c.mode << " " << c.check;
        // Mode 0 reports success without starting anything itself, so a true result does not imply
        // a log entry.
        EXPECT_EQ(Stage::log.size(), c.log != nullptr ? 1u : 0u) << c.mode;
        if (c.log != nullptr && !Stage::log.empty()) EXPECT_EQ(Stage::log[0].rfind(c.log, 0), 0u) << c.mode;
    }
    EXPECT_TRUE(Creature_StopFidget(1, H("Shrug"), 0));
    EXPECT_TRUE(Creature_StopFidget(1, H("Shrug"), 1));
    EXPECT_FALSE(Creature_StopFidget(1, H("Shrug"), 2)) << "a move request is not stopped";
}

TEST(TimelineJoinName, KeepsAtMostSixtyThreeCharactersOfTheName) {
    char out[80];
    Timeline_JoinName(out, sizeof out, "ANM_LIP_", std::string(70, 'x').c_str());
    // The prefix has 8 characters and 63 of the 70 are kept: 71.
    EXPECT_EQ(std::strlen(out), 71u);
    // The buffer size cuts further: 12 bytes hold 11 characters and a NUL, so 3 of the name fit
    // behind the prefix.
    Timeline_JoinName(out, 12, "MOV_LIP_", "abcdef");
    EXPECT_STREQ(out, "MOV_LIP_abc");
}

// Concepts

TEST_F(ConversationTest, ConceptHelpersFillTheirTriggers) {
    char text[32];
    Banter_QuestConceptText(text, kQuestCompleted, 12);
    EXPECT_STREQ(text, "Quest 12 Completed");
    BanterTrigger* quest = Banter_RaiseQuestState(kQuestCompleted, 3, 4, 12);
    // The hash ignores case, so the generated text and this spelling name the same concept.
    EXPECT_EQ(quest->conceptHash, H("QUEST 12 COMPLETED"));
    EXPECT_EQ(quest->critical, 1);
    EXPECT_EQ(Banter_RaiseDeathEvent(1, 0)->critical, 1);
    EXPECT_EQ(Banter_RaiseDeathEvent(2, 1)->critical, 0);
    BanterTrigger* pickup = Banter_RaisePickupAcquired(1, 2, 5, 6, 7, true);
    ASSERT_EQ(pickup->factList.count, 4u);
    EXPECT_EQ(pickup->facts[2].value, FactValue_FromInt(7));
    EXPECT_EQ(pickup->facts[3].value, FactValue_True());
    const uint32_t before = Banter_PendingTriggerCount();
    EXPECT_EQ(Banter_RaiseCriticalConceptByName("Big Moment"), 2);
    const BanterTrigger* named = Banter_TriggerAt(static_cast<int32_t>(before % kBanterTriggerRing));
    EXPECT_EQ(named->conceptHash, H("Big Moment"));
    EXPECT_EQ(named->critical, 1);
    EXPECT_EQ(named->partyMatch, 1);
}

// Save blocks

TEST_F(ConversationTest, MemoryBlocksAreTakenOnlyWhole) {
    // One fact more than the store takes, so that the limit of 400 can be tried from both sides.
    std::vector<uint8_t> block(401 * 24, 0);
    for (uint32_t i = 0; i < 401; ++i) {
        const BanterFact fact{i + 1, FactValue_FromInt(i), kFactPermanent};
        std::memcpy(block.data() + 24 * i, &fact, 24);
    }
    struct Case {
        size_t bytes;
        bool taken;
        uint32_t count;
    };
    ASSERT_TRUE(BanterMemory_Load(block.data(), 72));
    // A size that is no multiple of 24, or above 400 facts, is refused and the 10 facts loaded
    // before stay. An empty block is valid and empties the store.
    for (const Case c : {Case{240, true, 10}, Case{25, false, 10}, Case{401 * 24, false, 10},
                         Case{0, true, 0}, Case{400 * 24, true, 400}}) {
        EXPECT_EQ(BanterMemory_Load(block.data(), c.bytes), c.taken) << c.bytes;
        EXPECT_EQ(FactStore_GetList().count, c.count) << c.bytes;
    }
    std::vector<uint8_t> saved(BanterMemory_SaveSize());
    EXPECT_EQ(BanterMemory_Save(saved.data(), saved.size()), 400u * 24);
    // The facts come back in the order and with the bytes they were loaded with; the comparison
    // covers the first 400.
    EXPECT_EQ(std::memcmp(saved.data(), block.data(), saved.size()), 0);
    BanterMemory_Clear();
    EXPECT_EQ(BanterMemory_SaveSize(), 0u);
}

TEST_F(ConversationTest, StatisticsRestoreFullOrKeptCountersOnly) {
    static bool full = false;
    BanterSaveHooks hooks{};
    hooks.fullRestore = [] { return full; };
    BanterSave_Install(&hooks);
    uint8_t block[kGameStatsBytes];
    for (int32_t k = 0; k < kGameStatsCount; ++k) GameStats_Get().counters[k] = 100 + k;
    // Saves once to get a block with a valid header; the counters in it are then overwritten. They
    // begin after the first 4 bytes, 4 bytes each.
    ASSERT_EQ(GameStats_Save(block, sizeof block), kGameStatsBytes);
    for (int32_t k = 0; k < kGameStatsCount; ++k) {
        const int32_t saved = k == 1 ? 7 : 200 + k;
        std::memcpy(block + 4 + 4 * k, &saved, 4);
    }
    // Live values that differ from the saved ones, so each counter shows which side it came from.
    for (int32_t k = 0; k < kGameStatsCount; ++k) GameStats_Get().counters[k] = k;

    uint8_t old[kGameStatsBytes];
    std::memcpy(old, block, sizeof old);
    // A changed first byte makes the header unknown, and one byte too few makes the block
    // incomplete. Either is refused as a whole: counter 5 still reads 5.
    old[0] = 4;
    EXPECT_FALSE(GameStats_Load(old, sizeof old));
    EXPECT_FALSE(GameStats_Load(block, kGameStatsBytes - 1));
    EXPECT_EQ(GameStats_Counters()[5], 5);

    ASSERT_TRUE(GameStats_Load(block, sizeof block));
    for (int32_t k = 0; k < kGameStatsCount; ++k)
        EXPECT_EQ(GameStats_Counters()[k], GameStats::Kept(k) ? 200 + k : k) << k;
    full = true;
    ASSERT_TRUE(GameStats_Load(block, sizeof block));
    EXPECT_EQ(GameStats_Counters()[0], 200);
    // Counter 1 is not simply taken over in a full restore: the 7 in the block comes back as 8,
    // while counters 0 and 26 read as saved.
    EXPECT_EQ(GameStats_Counters()[1], 8);
    EXPECT_EQ(GameStats_Counters()[26], 226);
    BanterSave_Install(nullptr);
    GameStats_Clear();
}

TEST_F(ConversationTest, StoryTimeRoundTrips) {
    StoryTime_SetCount(42);
    uint8_t block[4];
    ASSERT_EQ(StoryTime_Save(block, sizeof block), 4u);
    // Clears the count first, so the 42 at the end can only come from the block; the short read
    // before it must be refused.
    StoryTime_Reset();
    EXPECT_FALSE(StoryTime_Load(block, 3));
    ASSERT_TRUE(StoryTime_Load(block, 4));
    EXPECT_EQ(StoryTime_GetCount(), 42);
}

} // namespace
