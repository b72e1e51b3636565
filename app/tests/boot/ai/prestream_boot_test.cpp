// Character prestream requests in the running sample (the shared run "level", app/tests/sample_run.h):
// once its turn comes the part posts, for an encounter of the level, two requests for the shrine's
// creature data ("CRT_Shrine") near the hero, one for "CRT_Prop" (whose object template has no model)
// and one for a character the level lacks. The manager's executor and update run in the game's
// frames: the two shrine requests make one entry that resolves to the template's model, shows every
// part, stays in range and reaches the renderer's prestream each frame; the other two are dropped.
// Force-ending the encounter releases the entry, and the renderer hears of it no more.
#include "app/seams.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "core/math/vec4.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameplay/ai/encounter/encounter_events.h"
#include "gameplay/ai/encounter/encounter_manager.h"
#include "resources/wad_context.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>

namespace prestream_boot {
namespace {

constexpr int kTurn = 33;
constexpr uint32_t kFramesAllowed = 30;
constexpr char kEncounter[] = "ENC_PrestreamCheck";
constexpr uint64_t kShrine = StringHash64NoCase("CRT_Shrine");
constexpr uint64_t kProp = StringHash64NoCase("CRT_Prop");
constexpr uint64_t kMissing = StringHash64NoCase("CRT_NotInTheSample");
constexpr uint64_t kVariant = StringHash64NoCase("damageState_p2");

struct PrestreamRun {
    bool posted;         // the hero and the level were there
    int32_t stage;       // 0 post, 1 wait for the resolution, 2 released, 3 done
    bool resolved;       // the shrine entry has its model
    int32_t useCount;    // the two shrine requests in it
    float meanOffset[3]; // its place from the hero
    bool everyPart;      // all 1,152 bits of its part mask
    int32_t variantRow;
    bool inRange;
    int32_t otherEntries;    // entries left of the prop's and the missing character's requests
    uint64_t callsWhileHeld; // the renderer's prestream over the frames the entry was held
    int32_t framesHeld;
    bool freedAfterRelease;
    uint64_t callsAfterRelease; // over the frames after it went
};
PrestreamRun g_run{};
uint64_t g_calls = 0;
Vec4 g_hero{};

const EncounterDamageStateRecord* Entry(uint64_t configHash) {
    const EncounterManager* manager = EncounterManager_Get();
    if (manager == nullptr) return nullptr;
    for (const EncounterDamageStateRecord& request : manager->prestream)
        if (request.package != nullptr && request.objectHash == configHash &&
            request.encounterHash == StringHash64NoCase(kEncounter))
            return &request;
    return nullptr;
}

void Post(wadContext* level, uint64_t configHash, float dx) {
    EncounterPrestreamPayload payload{};
    payload.owner = level;
    std::snprintf(payload.name, sizeof payload.name, "%s", kEncounter);
    payload.configHash = configHash;
    payload.variantHash = kVariant;
    payload.position[0] = Vec4_GetX(g_hero) + dx;
    payload.position[1] = Vec4_GetY(g_hero);
    payload.position[2] = Vec4_GetZ(g_hero);
    payload.position[3] = 1.0f;
    (void)EncounterPost(kEncounterPrestream, payload);
}

void Observe(const char* list, const char* step) {
    if (g_run.stage == 3 || !apptest::AtTheLevelsFrame(list, step)) return;
    const uint64_t calls = Seam_CallCount(eSeam::kEncounterServices_PrestreamCharacter);
    switch (g_run.stage) {
    case 0: {
        goPlayer* player = goPlayer_Current();
        wadContext* level = apptest::SampleLevel();
        if (player == nullptr || player->creature == nullptr || level == nullptr) {
            g_run.stage = 3;
            return;
        }
        player->creature->GetWorldPosition(&g_hero);
        Post(level, kShrine, 3.0f);
        Post(level, kShrine, 5.0f);
        Post(level, kProp, 4.0f);
        Post(level, kMissing, 4.0f);
        g_run.posted = true;
        g_run.stage = 1;
        break;
    }
    case 1: {
        const EncounterDamageStateRecord* entry = Entry(kShrine);
        if (entry == nullptr || entry->resolved == 0) {
            if (apptest::FramesOfTurn(kTurn) >= kFramesAllowed) g_run.stage = 3;
            return;
        }
        // Held from the first frame it was resolved: each update since then prestreamed it.
        if (g_run.framesHeld++ == 0) {
            g_calls = calls;
            return;
        }
        if (g_run.framesHeld < 4) return;
        g_run.callsWhileHeld = calls - g_calls;
        g_run.resolved = entry->modelClient != nullptr;
        g_run.useCount = entry->liveCount;
        g_run.meanOffset[0] = entry->position[0] - Vec4_GetX(g_hero);
        g_run.meanOffset[1] = entry->position[1] - Vec4_GetY(g_hero);
        g_run.meanOffset[2] = entry->position[2] - Vec4_GetZ(g_hero);
        g_run.everyPart = true;
        for (uint64_t word : entry->visibleParts) g_run.everyPart &= word == ~uint64_t{0};
        g_run.variantRow = entry->stateIndex;
        g_run.inRange = entry->near != 0;
        g_run.otherEntries = (Entry(kProp) != nullptr ? 1 : 0) + (Entry(kMissing) != nullptr ? 1 : 0);
        (void)EncounterPost_Name(kEncounterForceEnd, kEncounter);
        g_run.stage = 2;
        g_run.framesHeld = 0;
        break;
    }
    case 2:
        // The release runs at a flip and the entry goes at that update; then no more prestreams.
        if (!g_run.freedAfterRelease) {
            g_run.freedAfterRelease = Entry(kShrine) == nullptr;
            if (!g_run.freedAfterRelease && apptest::FramesOfTurn(kTurn) >= kFramesAllowed) g_run.stage = 3;
            g_calls = calls;
            return;
        }
        if (++g_run.framesHeld < 3) return;
        g_run.callsAfterRelease = calls - g_calls;
        g_run.stage = 3;
        break;
    default:
        break;
    }
}

const bool kJoined =
    apptest::JoinSampleRun({"level", "encounter prestream", kTurn, [] { g_run = PrestreamRun{}; }, &Observe,
                            [] { return g_run.stage == 3 || apptest::FramesOfTurn(kTurn) >= kFramesAllowed; },
                            [](apptest::SampleRecord& record) { record.Put("prestream.run", g_run); }});

TEST(PrestreamBoot, RequestsForALevelsCharacterResolveToItsModelAndReachTheRendererUntilReleased) {
    ASSERT_TRUE(kJoined);
    WYRM_SAMPLE_RUN(record, "level");
    const auto run = record.Get<PrestreamRun>("prestream.run");
    ASSERT_TRUE(run.posted) << "the hero and the level";
    ASSERT_TRUE(run.resolved) << "\"CRT_Shrine\" names the shrine's template, which has a model";
    EXPECT_EQ(run.useCount, 2) << "two equal requests make one entry";
    EXPECT_NEAR(run.meanOffset[0], 4.0f, 1e-3f) << "at their mean place";
    EXPECT_NEAR(run.meanOffset[1], 0.0f, 1e-3f);
    EXPECT_NEAR(run.meanOffset[2], 0.0f, 1e-3f);
    EXPECT_TRUE(run.everyPart) << "a variant without a visibility row shows every part";
    EXPECT_EQ(run.variantRow, 0) << "the one row a character without a table has";
    EXPECT_TRUE(run.inRange) << "4 m from the hero";
    EXPECT_EQ(run.otherEntries, 0) << "a template without a model and a missing character are dropped";
    EXPECT_EQ(run.callsWhileHeld, 3u) << "one prestream a frame for the one entry";
    EXPECT_TRUE(run.freedAfterRelease) << "force-ending the encounter releases its requests";
    EXPECT_EQ(run.callsAfterRelease, 0u);
}

} // namespace
} // namespace prestream_boot
