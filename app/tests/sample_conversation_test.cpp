// The running sample's two-line conversation (the shared run "level", app/tests/sample_run.h). Creatures have
// no code: the test stands in a hero and a companion (two handles whose bodies and mouths are the shrine's
// and the lantern's objects and emitters), registers them as voice speakers, gives the idle time the level's
// rule "Zez100_IdleShrine" asks for and raises "Banter Tick" with a finish callback in the level's script.
// The lines play on the sound kit from the level's bank.
#include "app/boot/engine_main.h"
#include "app/boot/program_entry.h"
#include "app/boot/step_list.h"
#include "app/flow/game_flow.h"
#include "app/frame/frame_update.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "cinematics/banter/banter_conversation.h"
#include "cinematics/banter/banter_rules.h"
#include "core/text/string_hash.h"
#include "gameobjects/go_game_object.h"
#include "gameplay/voice/audio_arbitrator.h"
#include "lua/clients/lua_client_base.h"
#include "lua/lua_api.h"
#include "lua/lua_neighbours.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"
#include "shim/soundkit/test_view.h"
#include "sound/banks.h"
#include "sound/emitter.h"
#include "sound/sound_server.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace sample_conversation {
namespace {

using sound::wwise::WwiseEmitter;

constexpr uint64_t kHero = 0x4801;
constexpr uint64_t kSon = 0x4802;
constexpr uint64_t kCallbackOwner = 0x5C01;
constexpr int kFramesAfterLevel = 4;
constexpr int kFramesAfterEnd = 20; // a second run of the callback would show by then
// Counted from raiseFrame. The conversation takes 1.2 + 0.4 + 0.9 = 2.5 s, which at a step of 1/30
// s is about 75 frames, and kFramesAfterEnd adds 20, so a normal run ends well inside the budget.
constexpr int kFrameBudget = 240;   // after the raise
// Its lines play on the shrine's and the lantern's emitters: after the sample data's part has seen
// the lantern's one post, beside the bridge's fade, before the game module hides the lantern.
constexpr int kTurn = 1;

// What the sample's bank gives the lines.
constexpr float kHeroLineMs = 1200.0f;
constexpr float kSonLineMs = 900.0f;
constexpr float kSonDelay = 0.4f; // the rule's second line
constexpr char kHeroVoice[] = "vo_zez100_idle_shrine";
constexpr char kSonVoice[] = "vo_zez100_idle_shrine_son";
constexpr char kLipSyncMove[] = "MOV_LIP_zez100_idle_shrine";

// posts is counted afresh on each look, while clock and order are set once, when the line is first
// seen on its mouth. The -1 defaults mean "not seen", so a line that never played fails the range
// checks in the test.
struct LinePost {
    int posts = 0;
    float clock = -1.0f; // the conversation clock of the frame it was posted in
    int order = 0;       // 1 first, 2 second
    float durationMs = -1.0f;
    bool onOtherMouth = false;
};

struct LipSync {
    uint64_t creature;
    uint64_t hash;
};

// Everything the checks need goes in here or in g_lipSyncs: the test replaces both with the
// recorded copies and touches none of the emitter or script pointers below, which are only used
// while the scenario runs.
struct ConversationRun {
    bool ready; // emitters and the level's script found
    bool raised;
    bool started;
    bool ended;
    bool done;
    int raiseFrame;
    int endFrame;
    int slot;
    float step;
    float endClock;
    bool failed;
    LinePost hero, son;
    int posted;
    int finishCalls; // counted by the callback itself
    int finishCallsAtEnd;
    bool callbackEntryLeft;
    int moveCommands;
};
ConversationRun g_run{};
std::vector<LipSync> g_lipSyncs;

WwiseEmitter* g_heroMouth = nullptr;
WwiseEmitter* g_sonMouth = nullptr;
LuaClientBase* g_levelScript = nullptr;
float g_idleSeconds = 0.0f;
// The hooks as they were before InstallStandIns. MouthOf still forwards to the saved playback
// hooks during the run, and RemoveStandIns puts both sets back.
BanterNeighbourHooks g_gameNeighbours{};
BanterPlaybackHooks g_gamePlayback{};

// Returns the first emitter whose owner has this name, or null. The visitor has no early exit, so
// the null test on found is what keeps a later match from replacing the first. Emitters without an
// owner are skipped before the name is read.
WwiseEmitter* EmitterOf(const char* objectName) {
    WwiseEmitter* found = nullptr;
    sound::wwise::ForEachServerEmitter(sound::wwise::GetServer(), [&](WwiseEmitter* e) {
        if (found == nullptr && e->owner != nullptr && std::strcmp(e->owner->GetName(), objectName) == 0)
            found = e;
    });
    return found;
}

// The stand-ins, as creature code would answer for them.
bool CreatureInfo(uint64_t handle, BanterCreatureInfo* out) {
    // Both mouths are dereferenced below without a check. That holds because Raise installs this
    // hook only after it has found both emitters.
    if (handle != kHero && handle != kSon) return false;
    WwiseEmitter* mouth = handle == kHero ? g_heroMouth : g_sonMouth;
    out->object = mouth->owner;
    out->aiOrPlayerControlled = true;
    out->playerControlled = handle == kHero;
    out->health = out->maxHealth = 100.0f;
    out->position = handle == kHero ? BanterVec3{-4, 0, 20} : BanterVec3{2, 0, 5};
    return true;
}

void ForEachEntity(BanterEntityVisitor visit, void* user) {
    BanterEntity companion;
    companion.identifier = 5; // the companion's entity id
    companion.object = g_sonMouth->owner;
    // The same place CreatureInfo reports for kSon. The two answers describe one companion, so
    // change them together.
    companion.position = BanterVec3{2, 0, 5};
    companion.carriesSoldier = true;
    companion.controllerHandle = kSon;
    visit(companion, user);
}

// Only creature speakers are stood in for; other kinds go to the saved hook, if there is one. A
// creature handle other than the two gets null, not some default mouth.
void* MouthOf(const SpeakerRef& ref) {
    if (ref.kind != kSpeakerCreature)
        return g_gamePlayback.findMouthEmitter != nullptr ? g_gamePlayback.findMouthEmitter(ref) : nullptr;
    return ref.value == kHero ? g_heroMouth : (ref.value == kSon ? g_sonMouth : nullptr);
}

// Each accepted lookup is logged, and the test expects exactly one, so the kind is checked before
// the push. The asset is a dummy, made static so that its address stays valid after the call
// returns.
bool FidgetAssetOf(uint64_t creature, uint64_t hash, uint32_t kind, FidgetAsset* out) {
    static const int asset = 0;
    if (kind != kFidgetAssetKind) return false;
    g_lipSyncs.push_back(LipSync{creature, hash});
    *out = FidgetAsset{&asset, 0, 1.0f};
    return true;
}

void InstallStandIns() {
    g_gameNeighbours = BanterNeighbours();
    BanterNeighbourHooks n = g_gameNeighbours;
    n.playerExists = [] { return true; };
    n.heroCreature = []() -> uint64_t { return kHero; };
    n.companionCreature = []() -> uint64_t { return kSon; };
    n.companionObject = [] { return g_sonMouth->owner; };
    n.creatureInfo = &CreatureInfo;
    n.isAvailable = [](uint64_t, int32_t) { return true; };
    n.creatures = [](uint64_t* out, int32_t capacity) {
        int32_t count = 0;
        for (uint64_t handle : {kHero, kSon})
            if (count < capacity) out[count++] = handle;
        return count;
    };
    // Reads the global on each call, which lets Follow drop the idle time to zero in mid-run
    // without installing the hooks again.
    n.playerIdleTime = [] { return g_idleSeconds; };
    n.forEachEntity = &ForEachEntity;
    BanterNeighbours_Install(&n);

    g_gamePlayback = BanterPlayback();
    BanterPlaybackHooks p = g_gamePlayback;
    p.findMouthEmitter = &MouthOf;
    p.fidgetAsset = &FidgetAssetOf;
    p.playMoveCommand = [](uint64_t, int32_t kind, const FidgetAsset&, int32_t value) {
        // Adds 1 only if both the kind and the value match; a command with either one different is
        // accepted but not counted.
        g_run.moveCommands += kind == kFidgetMoveCommandKind && value == kFidgetOverrideValue;
        return true;
    };
    p.updateThrowables = [](uint64_t) {};
    p.scriptClient = [](uint64_t owner) { return owner == kCallbackOwner ? g_levelScript : nullptr; };
    BanterPlayback_Install(&p);

    AudioArbitrator_Get()->AddSpeaker(kHero);
    AudioArbitrator_Get()->AddSpeaker(kSon);
}

void RemoveStandIns() {
    AudioArbitrator_Get()->RemoveSpeaker(kHero);
    AudioArbitrator_Get()->RemoveSpeaker(kSon);
    BanterPlayback_Install(&g_gamePlayback);
    BanterNeighbours_Install(&g_gameNeighbours);
}

// The finish callback counts its runs in the level script's globals.
bool AddFinishCallback(ConversationCallbackRef* ref) {
    // With no table in the registry yet, the nil is popped and a new table pushed twice:
    // lua_setfield consumes one copy and the other stays on top for lua_rawseti.
    lua_State* L = g_levelScript->state;
    const int top = lua_gettop(L);
    lua_getfield(L, LUA_REGISTRYINDEX, "_ConversationCallbacks");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_REGISTRYINDEX, "_ConversationCallbacks");
    }
    Banter_NewConversationCallbackRef(ref, kCallbackOwner);
    const bool loaded =
        luaL_loadstring(L, "conversationFinished = (conversationFinished or 0) + 1") == LUA_OK;
    // The chunk is on top and the table below it, hence index -2. If loading failed, an error
    // message is on top instead; it is not stored, and lua_settop drops it with the table.
    if (loaded) lua_rawseti(L, -2, ref->id);
    lua_settop(L, top);
    return loaded;
}

// Before the callback has run, the global is nil, which lua_tointeger turns into 0.
int FinishCalls() {
    lua_State* L = g_levelScript->state;
    lua_getglobal(L, "conversationFinished");
    const int calls = static_cast<int>(lua_tointeger(L, -1));
    lua_pop(L, 1);
    return calls;
}

// A missing callback table counts as no entry left, the same as a nil at this id.
bool CallbackEntryLeft(int32_t id) {
    lua_State* L = g_levelScript->state;
    const int top = lua_gettop(L);
    lua_getfield(L, LUA_REGISTRYINDEX, "_ConversationCallbacks");
    bool left = false;
    if (lua_istable(L, -1)) {
        lua_rawgeti(L, -1, id);
        left = !lua_isnil(L, -1);
    }
    lua_settop(L, top);
    return left;
}

ConversationCallbackRef g_finish{};

bool Raise() {
    wadServer* wads = wadServer_Get();
    wadContext* level = wads != nullptr ? wads->FindContextByName("WAD_Zez100_Uzazi") : nullptr;
    g_levelScript = level != nullptr && LuaNeighbours().levelClient != nullptr
                        ? LuaNeighbours().levelClient(level)
                        : nullptr;
    g_heroMouth = EmitterOf("GO_Shrine");
    g_sonMouth = EmitterOf("GO_Lantern");
    if (g_levelScript == nullptr || g_levelScript->state == nullptr || g_heroMouth == nullptr ||
        g_sonMouth == nullptr || !AddFinishCallback(&g_finish))
        return false;
    InstallStandIns();
    g_idleSeconds = 45.0f;
    // Read before the raise, since Follow watches this one slot for the whole run and the cursor
    // may stand elsewhere once a conversation has started.
    g_run.slot = Banter_SlotCursor();
    Banter_RaiseConcept(0, kHero, StringHash64NoCase("Banter Tick"), true, nullptr, &g_finish, false, 0,
                        -1.0f);
    return true;
}

// Looks for the voice event among the posts of both sound objects. The count on the right mouth is
// assigned, not added, because the post list is read whole each time. A post on the other mouth is
// remembered for good.
void NotePosts(LinePost* line, const char* voice, WwiseEmitter* mouth, WwiseEmitter* other, float clock) {
    const soundkit::UniqueId id = soundkit::GetIDFromString(voice);
    int posts = 0;
    for (const soundkit::test::Post& post : soundkit::test::Object(mouth->objectId).posts)
        posts += post.event == id;
    for (const soundkit::test::Post& post : soundkit::test::Object(other->objectId).posts)
        line->onOtherMouth |= post.event == id;
    if (posts > 0 && line->posts == 0) {
        // Follow looks at the hero first, so if both lines appeared in one frame they would still
        // get orders 1 and 2. The clock checks in the test are what show that the second line
        // waited.
        line->clock = clock;
        line->order = ++g_run.posted;
    }
    line->posts = posts;
    // The kit's duration, as the emitter took it from the duration callback.
    const auto* client = static_cast<const sound::wwise::SoundEventClient*>(
        sound::wwise::goFindClientByHash(StringHash64NoCase(voice), 1, nullptr));
    const float ms = mouth->GetEventTime(client);
    // Only positive times are kept, so a duration once seen survives later looks that return none.
    if (ms > 0.0f) line->durationMs = ms;
}

// Runs once per observed frame after the raise: waits for the rule to take the slot, notes posts
// until the slot goes inactive, then waits out the settling frames. A conversation that never
// starts or ends leaves through the frame budget with its flags still false, which the test
// reports.
void Follow() {
    const ConversationSlot* slot = Banter_Slot(g_run.slot);
    const int frame = static_cast<int>(Frame_Number());
    if (!g_run.ended) {
        if (slot->active && slot->rule != nullptr &&
            slot->rule->id == StringHash64NoCase("Zez100_IdleShrine")) {
            g_run.started = true;
            g_idleSeconds = 0.0f; // one conversation: the later ticks find no rule
        }
        if (g_run.started) {
            // Done before the test for the slot's end, so that the frame in which it goes inactive
            // is still examined.
            NotePosts(&g_run.hero, kHeroVoice, g_heroMouth, g_sonMouth, slot->clock);
            NotePosts(&g_run.son, kSonVoice, g_sonMouth, g_heroMouth, slot->clock);
            g_run.failed |= slot->failed != 0;
            if (!slot->active) {
                g_run.ended = true;
                g_run.endFrame = frame;
                g_run.endClock = slot->clock;
                g_run.finishCallsAtEnd = FinishCalls();
            }
        }
    }
    // With endFrame 100, this turns true at frame 120. Until then only the script's counter can
    // change, which is how a repeated callback would be noticed.
    const bool settled = g_run.ended && frame >= g_run.endFrame + kFramesAfterEnd;
    if (!settled && frame < g_run.raiseFrame + kFrameBudget) return;
    g_run.finishCalls = FinishCalls();
    g_run.callbackEntryLeft = CallbackEntryLeft(g_finish.id);
    RemoveStandIns();
    g_run.done = true;
}

void Observe(const char* list, const char* step) {
    if (std::strcmp(list, "frame") != 0 || std::strcmp(step, "KickCrossFrameGroups") != 0 || g_run.done)
        return;
    const GameFlowState& flow = GameFlow_State();
    if (!g_run.raised) {
        if (flow.levelStarted == 0 || apptest::FramesOfTurn(kTurn) < kFramesAfterLevel) return;
        g_run.raised = true;
        g_run.raiseFrame = static_cast<int>(Frame_Number());
        g_run.step = Banter_GameTimeStep();
        g_run.ready = Raise();
        if (!g_run.ready) g_run.done = true;
        return;
    }
    Follow();
}

void Prepare() {
    g_run = ConversationRun{};
    g_lipSyncs.clear();
    g_lipSyncs.reserve(16);
}

void Finish(apptest::SampleRecord& record) {
    record.Put("conversation.run", g_run);
    record.PutArray("conversation.lip syncs", g_lipSyncs.data(), g_lipSyncs.size());
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "conversation", kTurn, &Prepare, &Observe, [] { return g_run.done; }, &Finish});

TEST(SampleConversation, TheIdleShrineRulePlaysBothBankLinesInTurnWithLipSyncAndRunsItsFinishCallbackOnce) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    // The checks below read what the run recorded.
    g_run = record.Get<ConversationRun>("conversation.run");
    g_lipSyncs = record.Array<LipSync>("conversation.lip syncs");
    // The asserts follow the stages of the run, so the first to fail names the stage that stopped
    // it, and the checks below can rely on all of them.
    ASSERT_TRUE(g_run.raised) << "the start level never came up";
    ASSERT_TRUE(g_run.ready) << "the shrine's and the lantern's emitters and the level's script";
    ASSERT_TRUE(g_run.started) << "the raised concept started no conversation of the rule";
    ASSERT_TRUE(g_run.ended) << "the conversation never ended";
    EXPECT_FALSE(g_run.failed) << "a line failed: no voice client, mouth or duration";

    const float dt = g_run.step;
    ASSERT_GT(dt, 0.0f);
    EXPECT_EQ(g_run.hero.posts, 1) << "the hero's line, once, on the kit";
    EXPECT_EQ(g_run.son.posts, 1) << "the companion's line, once, on the kit";
    EXPECT_FALSE(g_run.hero.onOtherMouth);
    EXPECT_FALSE(g_run.son.onOtherMouth);
    EXPECT_EQ(g_run.hero.order, 1);
    EXPECT_EQ(g_run.son.order, 2);
    EXPECT_FLOAT_EQ(g_run.hero.durationMs, kHeroLineMs) << "the bank's tone length";
    EXPECT_FLOAT_EQ(g_run.son.durationMs, kSonLineMs);

    // Line 0 starts on the first update; the next waits for its end and the rule's delay.
    EXPECT_GT(g_run.hero.clock, 0.0f);
    EXPECT_LE(g_run.hero.clock, dt + 1e-4f);
    // 1200 ms and the 0.4 s delay give 1.6 s. With a step of 1/30 s the companion's line must be
    // posted at a clock above 1.6 and at most about 1.633.
    const float sonStart = kHeroLineMs * 0.001f + kSonDelay;
    EXPECT_GT(g_run.son.clock, sonStart);
    EXPECT_LE(g_run.son.clock, sonStart + dt + 1e-4f);
    // The last line's end is seen by one update, its event dropped by the next.
    const float end = sonStart + kSonLineMs * 0.001f;
    EXPECT_GT(g_run.endClock, end);
    // The end time is 1.6 + 0.9 = 2.5 s, so with the same step the clock may reach about 2.567;
    // the extra 1e-4 absorbs float rounding.
    EXPECT_LE(g_run.endClock, end + 2 * dt + 1e-4f);

    ASSERT_EQ(g_lipSyncs.size(), 1u) << "one marker, on the hero's line";
    EXPECT_EQ(g_lipSyncs[0].creature, kHero);
    EXPECT_EQ(g_lipSyncs[0].hash, StringHash64NoCase(kLipSyncMove)) << "the bank marker's label";
    EXPECT_EQ(g_run.moveCommands, 1);

    // This count was taken in the frame the slot was first seen inactive, the next one after the
    // settling frames. Together they tell a late callback from a repeated one.
    EXPECT_EQ(g_run.finishCallsAtEnd, 1) << "the finish callback runs as the conversation ends";
    EXPECT_EQ(g_run.finishCalls, 1) << "and never again";
    EXPECT_FALSE(g_run.callbackEntryLeft) << "its script entry is removed once run";
}

} // namespace
} // namespace sample_conversation
