/*
 * Checks how PlayAnimation_Play and PlayAnimation_Stop set up and end players, using a walker in a
 * small animation world. One clip is changed to play once and the other is left looping; the flags
 * and remaining life of their players are then read back. The stop checks act on the players that
 * the play checks started, so the order of the steps matters.
 */
#include "gameplay/pickups/features/animation_features.h"

#include "anim/anm_anim_set.h"
#include "anim/tests/anim_world_fixture.h"
#include "anim/tree/anm_player.h"
#include "tools/anim_skeleton_builder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace pickup;

std::vector<uint8_t> MarkerSet() {
    std::vector<uint8_t> record;
    // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros return without a value and
    // cannot be used in a function that returns one.
    EXPECT_TRUE(tools::anim::SampleAnimationRecord("walkerMarkerSet", &record));
    return record;
}

int32_t Location(anmClient* client, const char* name) {
    anmAnimLocation where{};
    EXPECT_TRUE(client->set->FindAnimLocationByName(&where, name)) << name;
    return int32_t(where.Packed());
}

std::vector<anmPlayer*> Players(anmClient* client, int32_t location) {
    std::vector<anmPlayer*> players(64);
    int32_t count = 0;
    client->FindAnimPlayers(location, -1, players.data(), 64, &count);
    // The count is capped at the buffer's 64 slots, so the vector never grows past what could be
    // filled.
    players.resize(size_t(std::min(count, 64)));
    return players;
}

// Play-once players end at their clip's end and the slow-down switch puts the players on the
// client's clock; a stop asks the players to end once, leaving those already ending alone.
TEST(PlayAnimationHelpers, PlayOnceEndsAtTheClipAndStopEndsThePlayers) {
    anim_test::AnimWorld world(0, {}, MarkerSet());
    anmClient* client = world.AddWalker();
    ASSERT_NE(client, nullptr);
    const int32_t on = Location(client, "target_ON"), off = Location(client, "target_OFF");
    // Unpacks the location: 0x00020005 gives 5 from the low half and 2 from the high half. The
    // unsigned cast keeps the shift from copying a sign bit.
    auto* entry = const_cast<anmAnimEntry*>(
        client->set->GetAnimationAt(anmAnimLocation{uint16_t(on & 0xFFFF), uint16_t(uint32_t(on) >> 16)}));
    ASSERT_NE(entry, nullptr);
    // Without loop and ping-pong the clip has an end to play to. The "off" clip keeps its flags
    // and serves as the looping case.
    entry->flags = (entry->flags & ~(kAnmEntryLoop | kAnmEntryPingPong)) | kAnmEntryHold;

    ASSERT_GT(PlayAnimation_Play(client, on, kTimeScaleIgnoreSlowdown), 0u);
    for (anmPlayer* p : Players(client, on)) {
        EXPECT_NE(p->flags & kAnmNodeTimed, 0u) << "ends at the clip's end";
        EXPECT_FLOAT_EQ(p->remainingLife, std::max(p->Duration() - p->time, 0.0f));
        EXPECT_NE(p->flags & kAnmPlayerClientClock, 0u);
    }
    ASSERT_GT(PlayAnimation_Play(client, off, kTimeScaleDefault), 0u);
    for (anmPlayer* p : Players(client, off)) {
        EXPECT_EQ(p->flags & kAnmPlayerClientClock, 0u);
        EXPECT_EQ(p->flags & kAnmNodeTimed, 0u) << "a looping clip runs on";
    }
    std::vector<anmPlayer*> ending = Players(client, on);
    // A marker value: a stop that touched these players would set 0, as it does for the looping
    // ones below, so an unchanged 5 shows they were skipped.
    for (anmPlayer* p : ending) p->remainingLife = 5.0f;
    PlayAnimation_Stop(client, on);
    for (anmPlayer* p : ending) EXPECT_FLOAT_EQ(p->remainingLife, 5.0f) << "already ending";
    PlayAnimation_Stop(client, off);
    for (anmPlayer* p : Players(client, off)) {
        // The flag was checked to be clear after the play, so it is the stop that set it.
        EXPECT_NE(p->flags & kAnmNodeTimed, 0u);
        EXPECT_FLOAT_EQ(p->remainingLife, 0.0f);
    }
    EXPECT_EQ(PlayAnimation_Play(nullptr, on, 0), 0u);
    EXPECT_EQ(PlayAnimation_Play(client, -1, 0), 0u) << "no location";
}

} // namespace
