// A material-animation tag over a real animation client (its own binary: the creature tests'
// skeleton double stands in for the animation library's skeleton there).
#include "gameobjects/creatures/combat/anim_effect_tags.h"

#include "anim/anm_events.h"
#include "anim/tree/tests/matrix_array_fixture.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>

namespace {

namespace build = tools::anim;

/// A bare game object (no skeleton, no creature) whose animation client is set by the test.
struct Prop {
    Prop() {
        // Only the type word is set, so everything else the object's constructor reads from the
        // record is zero.
        std::memset(&record, 0, sizeof record);
        record.typeWord = 0x10010001u;
        object =
            std::make_unique<goGameObject>(reinterpret_cast<const svrClientParm*>(&record), nullptr, nullptr);
    }
    // The client belongs to the array fixture, so it is taken off before the object member is
    // destroyed and the object's destructor never sees it.
    ~Prop() { object->clientLists[1] = nullptr; }
    // Declared before the object that is built from its address; members are destroyed in reverse
    // order, so the record outlives the object.
    goTemplateRecord record;
    std::unique_ptr<goGameObject> object;
};

// Sends one event through the same entry point as real tags. The tag and the event live on this
// stack frame, so they are valid during the call only.
void Tag(goGameObject* object, const MaterialAnimationTagData& payload, uint32_t phase) {
    const anmTag tag{StringHash32("materialanimationtag"), 0.0f, 0.0f, 0, &payload};
    const anmEvent event{phase, 1.0f, nullptr, 0, &tag};
    AnimEffectTags_Apply(object, &event, 1);
}

TEST(MaterialAnimationTag, ItPlaysItsClipAtItsRateAndAHeldClipEndsWithIt) {
    const build::HierarchyDesc chain = build::ChainHierarchy(0x71, 3, 2);
    const std::vector<anim_test::ArrayClip> clips = {{"Glow", build::SineClip(chain, 0, 31)},
                                                     {"Flash", build::SineClip(chain, 0, 31), kAnmEntryHold}};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const uint64_t glow = StringHash64NoCase("Glow"), flash = StringHash64NoCase("Flash");
    // The field started is the number of players expected in the tree. Where it is 0, the rate and
    // timed values are fillers that are not compared.
    const struct {
        const char* what;
        bool client;
        MaterialAnimationTagData payload;
        uint32_t phase;
        int32_t started;
        float rate;
        bool timed;
    } cases[] = {
        {"a looping clip", true, {0, {}, 0.5f, 0, glow}, kAnmEventStarted, 1, 0.5f, false},
        {"a held clip", true, {0, {}, 2.0f, 0, flash}, kAnmEventStarted, 1, 2.0f, true},
        {"a bad rate", true, {0, {}, nan, 0, glow}, kAnmEventStarted, 1, 1.0f, false},
        {"the end phase", true, {0, {}, 1.0f, 0, glow}, kAnmEventFinished, 0, 0.0f, false},
        {"not in the set",
         true,
         {0, {}, 1.0f, 0, StringHash64NoCase("Dim")},
         kAnmEventStarted,
         0,
         0.0f,
         false},
        {"no animation client", false, {0, {}, 1.0f, 0, glow}, kAnmEventStarted, 0, 0.0f, false},
        {"an item of no creature", true, {2, {}, 1.0f, 0, glow}, kAnmEventStarted, 0, 0.0f, false},
    };
    for (const auto& c : cases) {
        // A new tree for each case keeps players started by an earlier case out of the count. The
        // prop is declared after it and so is destroyed first, while the client still exists.
        anim_test::ArrayFixture animated(chain, clips);
        Prop prop;
        if (c.client) prop.object->clientLists[1] = animated.client.get();
        Tag(prop.object.get(), c.payload, c.phase);
        int32_t started = 0;
        anmPlayer* played = nullptr;
        // Walks the whole tree and counts the players. IsPlayer has to be asked before the cast,
        // since other kinds of node can be in the tree.
        anmNodeTreeIter it;
        for (anmNodeTreeIter_Init(&it, animated.array); !anmNodeTreeIter_IsDone(&it);
             anmNodeTreeIter_Next(&it)) {
            anmNode* node = anmNodeTreeIter_Current(&it);
            if (node == nullptr || !node->IsPlayer()) continue;
            played = static_cast<anmPlayer*>(node);
            ++started;
        }
        EXPECT_EQ(started, c.started) << c.what;
        // An EXPECT does not stop the test, so a case that wrongly started nothing must leave here
        // before the null player is read.
        if (played == nullptr || c.started == 0) continue;
        EXPECT_FLOAT_EQ(played->rate, c.rate) << c.what;
        EXPECT_EQ((played->flags & kAnmNodeTimed) != 0, c.timed) << c.what;
        // The life left equals the clip time left, not divided by the rate, although the held case
        // plays at rate 2.
        if (c.timed) EXPECT_FLOAT_EQ(played->remainingLife, played->Duration() - played->time) << c.what;
    }
}

} // namespace
