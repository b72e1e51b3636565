// The hero's axe as a thrown weapon in the running game (the shared run "level"). The player
// package's set "ATT_HeroAxeThrowable" holds the same pooled "goHeroAxe" as a throwable entry
// (Type 1, equipped in the hand). The check swaps it in for the hand set the hero holds, watches
// the attachment pass build it, and then sees the axe registered for the frame's mode pass,
// visited by it every frame and held in the hand. A scripted throw of a kind that has no flight
// class (the invalid kind 0) is refused: no mode is made, the axe stays in the hand and the log names the
// kind. The axe's one sound emitter ("SND_HeroAxe") gets its distance, speeds and spin each frame,
// which the sound kit's call log of the emitter's sound object shows. The throw state a script's
// "Weapon" box reads (kind, status, stuck state, velocity) is the controller's. Last the hero gets
// its hand set back.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_hero_axe.h"
#include "app/tests/sample_run.h"
#include "core/math/vec4.h"
#include "core/system/debug_output.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_attachment_set.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_client_helpers.h"
#include "gameobjects/player/player_controller.h"
#include "gameplay/weapons/throwable.h"
#include "lua/api/creature/lua_creature.h"
#include "shim/soundkit/test_view.h"
#include "sound/emitter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace throwable_boot {
namespace {

constexpr int kTurn = 44;
constexpr uint32_t kFramesOfTheTurn = 60;
constexpr uint32_t kUpdatesAllowed = 30;
constexpr uint32_t kFramesWatched = 5;
constexpr const char* kSoundParameters[] = {"Distance_Axe", "Velocity_Axe", "AngularVelocity_Axe",
                                            "Velocity_WPN_Axe_RPM"};
constexpr int kSoundParameterCount = 4;

struct ThrowableRun {
    bool hero;
    bool swapped;       // the hand set popped, "ATT_HeroAxeThrowable" pushed
    int32_t built;      // the attachment pass that built it
    bool throwable;     // its one attachment is a tThrowable with the axe
    bool registered;    // among the mode pass's throwables
    int32_t framesSeen; // frames watched with a visit each and the axe in the hand
    bool inHandEveryFrame;
    uint16_t status;
    bool refused;         // the throw of kind 0 made no mode and left the axe in the hand
    int32_t refusalLines; // "no throw-mode class for kind 0" in the log
    int32_t emitters;     // sound emitters on the axe's object
    bool soundRegistered; // the emitter's sound object is known to the kit
    int32_t soundPosts;   // emitters the last update gave the parameters to
    // Per parameter: the frames of the watch it reached the kit in, and its last value.
    int32_t parameterFrames[kSoundParameterCount];
    float parameterValue[kSoundParameterCount];
    float axeToHero; // the last frame's distance from the axe's object to the hero's, measured here
    // What a script's "Weapon" box of the axe reads (the creature services' throw state) against
    // the controller itself, on the last watched frame.
    bool weaponState;
    int32_t weaponKind, weaponStatus, weaponStuck;
    uint16_t axeStatus;
    uint32_t axeStuck;
    float weaponVelocity[3], axeVelocity[3];
    bool restored;
};
ThrowableRun g_run{};
goSoldier* g_hero = nullptr;
attachment::AttachmentSystem* g_system = nullptr;
const char* g_handSet = nullptr;
int g_phase = 0;
uint32_t g_updates = 0;
uint64_t g_lastVisits = 0;
size_t g_logSeen = 0;
bool g_finished = false;
tb::DebugSink g_previous = nullptr;
dc::tThrowModeData g_straight{};

void Watch(const char* text) {
    if (std::strstr(text, "no throw-mode class for kind 0") != nullptr) ++g_run.refusalLines;
    if (g_previous != nullptr) g_previous(text);
}

// The axe's emitter as the kit saw it: how many of the frame's values reached its sound object.
void SeeSound(attachment::tThrowable* axe) {
    const sound::wwise::WwiseEmitter* emitter = nullptr;
    g_run.emitters = 0;
    goGameObject_ForEachClient(axe->object, kGoClientTypeSound, [&](goClient* c) {
        ++g_run.emitters;
        if (emitter == nullptr) emitter = dynamic_cast<const sound::wwise::WwiseEmitter*>(c);
    });
    g_run.soundPosts = axe->soundParameterPosts;
    Mat44 at, hero;
    axe->object->transform.GetWorldMatrix(&at);
    g_hero->gameObject->transform.GetWorldMatrix(&hero);
    g_run.axeToHero = Vec4_GetX(Vec4_Length3(Vec4_Sub(at.r[3], hero.r[3])));
    if (emitter == nullptr) return;
    const soundkit::test::ObjectLog log = soundkit::test::Object(emitter->objectId);
    g_run.soundRegistered = log.registered;
    // Only the calls since the last frame (the kit halves a full log, so a shorter one is new).
    const size_t from = log.parameters.size() >= g_logSeen ? g_logSeen : 0;
    g_logSeen = log.parameters.size();
    for (int i = 0; i < kSoundParameterCount; ++i) {
        const soundkit::RtpcId id = soundkit::GetIDFromString(kSoundParameters[i]);
        for (size_t k = log.parameters.size(); k > from; --k)
            if (log.parameters[k - 1].id == id) {
                ++g_run.parameterFrames[i];
                g_run.parameterValue[i] = log.parameters[k - 1].value;
                break;
            }
    }
}

void Start() {
    g_hero = g_player != nullptr ? g_player->creature : nullptr;
    g_system = attachment::AttachmentSystem_Of(g_hero);
    g_run.hero = g_system != nullptr && g_hero->gameObject != nullptr;
    if (!g_run.hero) {
        g_phase = 9;
        return;
    }
    g_run.swapped = apptest::SwapInHeroAxeThrowable(g_system, &g_handSet);
    g_phase = g_run.swapped ? 1 : 9;
    g_updates = 0;
}

void SeeBuilt() {
    g_run.built = static_cast<int32_t>(g_updates);
    attachment::tThrowable* axe = apptest::OnlyThrowable(g_system);
    g_run.throwable = axe != nullptr && axe->object != nullptr;
    if (!g_run.throwable) {
        g_phase = 9;
        return;
    }
    for (int32_t i = 0; i < attachment::tThrowable::RegisteredCount(); ++i)
        if (attachment::tThrowable::Registered(i) == axe) g_run.registered = true;
    g_run.inHandEveryFrame = true;
    g_lastVisits = axe->modePassVisits;
    g_logSeen = 0;
    SeeSound(axe);
    g_run.parameterFrames[0] = g_run.parameterFrames[1] = g_run.parameterFrames[2] =
        g_run.parameterFrames[3] = 0;
    g_phase = 2;
}

void WatchFrame() {
    attachment::tThrowable* axe = apptest::OnlyThrowable(g_system);
    if (axe == nullptr) {
        g_phase = 9;
        return;
    }
    const bool visited = axe->modePassVisits == g_lastVisits + 1;
    g_lastVisits = axe->modePassVisits;
    g_run.status = axe->GetStatus();
    if (!visited || axe->GetStatus() != attachment::kTOSInHand) g_run.inHandEveryFrame = false;
    SeeSound(axe);
    if (++g_run.framesSeen < static_cast<int32_t>(kFramesWatched)) return;
    const auto throwState = LuaCreatureServices_Get().throwable;
    g_run.weaponKind = g_run.weaponStatus = g_run.weaponStuck = -1;
    g_run.weaponState =
        throwState != nullptr && throwState(axe->object, &g_run.weaponKind, &g_run.weaponStatus,
                                            &g_run.weaponStuck, g_run.weaponVelocity);
    g_run.axeStatus = axe->GetStatus();
    g_run.axeStuck = axe->stuckType;
    g_run.axeVelocity[0] = Vec4_GetX(axe->velocity);
    g_run.axeVelocity[1] = Vec4_GetY(axe->velocity);
    g_run.axeVelocity[2] = Vec4_GetZ(axe->velocity);
    // A script's throw of the invalid kind, which has no class.
    g_straight = dc::tThrowModeData{};
    g_straight.Type = attachment::kTTInvalid;
    g_straight.TimeDilation = 1.0f;
    g_straight.ThrowStatePickup = -1;
    axe->BeginThrow(&g_straight, &g_straight);
    g_run.refused =
        axe->mode == nullptr && axe->throwModeData == nullptr && axe->GetStatus() == attachment::kTOSInHand;
    g_phase = 3;
}

void Observe(const char* list, const char* step) {
    if (g_finished || std::strcmp(list, "frame") != 0 || std::strcmp(step, "ScriptsCameraBeams") != 0 ||
        apptest::WaitingForTheLevel())
        return;
    const bool late = apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn;
    if (g_phase == 0) {
        Start();
        return;
    }
    if (g_phase == 1) {
        ++g_updates;
        if ((g_system->flags & attachment::kAttachmentSystemBuilt) != 0)
            SeeBuilt();
        else if (g_updates >= kUpdatesAllowed || late)
            g_phase = 9;
        return;
    }
    if (g_phase == 2 && !late) {
        WatchFrame();
        return;
    }
    // The hero's hand set back for the turns after this one.
    if (g_run.hero && g_run.swapped) {
        g_run.restored = apptest::RestoreHeroHandSet(g_system, g_handSet);
    }
    g_hero = nullptr;
    g_system = nullptr;
    g_finished = true;
}

const bool kJoined = apptest::JoinSampleRun({"level", "throwable", kTurn,
                                             [] {
                                                 g_run = ThrowableRun{};
                                                 g_phase = 0;
                                                 g_updates = 0;
                                                 g_handSet = nullptr;
                                                 g_finished = false;
                                                 g_previous = tb::SetDebugSink(&Watch);
                                             },
                                             &Observe, [] { return g_finished; },
                                             [](apptest::SampleRecord& record) {
                                                 tb::SetDebugSink(g_previous);
                                                 record.Put("throwable.run", g_run);
                                             }});

TEST(ThrowableBoot, TheHerosAxeIsALiveThrowableVisitedEachFrameAndAnUnbuiltKindIsRefused) {
    WYRM_SAMPLE_RUN(record, "level");
    const ThrowableRun run = record.Get<ThrowableRun>("throwable.run");
    ASSERT_TRUE(run.hero);
    ASSERT_TRUE(run.swapped) << "\"ATT_HeroAxeThrowable\" among the player package's sets";
    EXPECT_GE(run.built, 1);
    ASSERT_TRUE(run.throwable) << "the set's one attachment is a throwable holding the axe";
    EXPECT_TRUE(run.registered) << "registered for the mode pass";
    EXPECT_EQ(run.framesSeen, static_cast<int32_t>(kFramesWatched));
    EXPECT_TRUE(run.inHandEveryFrame)
        << "one mode-pass visit a frame, in the hand; last status " << run.status;
    EXPECT_TRUE(run.refused) << "a kind without a class makes no mode";
    EXPECT_EQ(run.refusalLines, 1) << "logged once";
    EXPECT_EQ(run.emitters, 1) << "the axe's \"SND_HeroAxe\"";
    EXPECT_TRUE(run.soundRegistered);
    EXPECT_EQ(run.soundPosts, 1);
    for (int i = 0; i < kSoundParameterCount; ++i) {
        EXPECT_EQ(run.parameterFrames[i], static_cast<int32_t>(kFramesWatched))
            << kSoundParameters[i] << " in the kit's log every frame";
    }
    EXPECT_NEAR(run.parameterValue[0], run.axeToHero, 1e-3f) << "Distance_Axe: from the axe to its owner";
    // In the hand the weapon is not tracked: no speed, no revolutions, and no physics spin beyond
    // the rounding of a hand that holds still (the hero's yaw, read back from its matrix each frame,
    // may move by an ulp: facing +z it steps between pi and -pi).
    EXPECT_EQ(run.parameterValue[1], 0.0f) << "Velocity_Axe";
    EXPECT_LT(std::fabs(run.parameterValue[2]), 1e-4f) << "AngularVelocity_Axe";
    EXPECT_EQ(run.parameterValue[3], 0.0f) << "Velocity_WPN_Axe_RPM";
    ASSERT_TRUE(run.weaponState) << "the axe's throw state reaches scripts";
    EXPECT_EQ(run.weaponKind, 1) << "a throwable's kind";
    EXPECT_EQ(run.weaponStatus, static_cast<int32_t>(run.axeStatus)) << "ThrowOutStatus";
    EXPECT_EQ(run.weaponStatus, static_cast<int32_t>(attachment::kTOSInHand));
    EXPECT_EQ(run.weaponStuck, static_cast<int32_t>(run.axeStuck)) << "StuckState";
    EXPECT_EQ(run.weaponStuck, static_cast<int32_t>(attachment::kSTNone));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(run.weaponVelocity[i], run.axeVelocity[i]) << "Velocity " << i;
    EXPECT_TRUE(run.restored);
}

} // namespace
} // namespace throwable_boot
