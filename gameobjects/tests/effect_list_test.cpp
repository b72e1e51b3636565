/*
 * Plays effect definitions through a hook and keeps the handle of each in the list slot at the
 * cursor. The hook logs the definition and returns the log's size as the handle, so the handles
 * also tell the order of play. PlayNext and PlayRemaining move the same cursor, which is why the
 * remaining call starts at the second definition after one PlayNext. Once the 32 slots are full,
 * nothing more is played.
 */
#include "gameobjects/go_effect_list.h"

#include "gameobjects/seams.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<const void*>& Played() {
    static std::vector<const void*> played;
    return played;
}

TEST(EffectList, PlaysFromTheCursorIntoTheNextHandleAndStopsAt32) {
    goSeamHooks hooks{};
    hooks.playOnGameObject = [](uint64_t* handle, goGameObject*, const void* effect, wadContext*) {
        Played().push_back(effect);
        *handle = Played().size();
        return true;
    };
    goSeams_Install(&hooks);
    Played().clear();
    int effects[40];
    std::vector<const void*> definitions;
    for (int& e : effects) definitions.push_back(&e);

    fxEffectList list{};
    EXPECT_TRUE(fxEffectList_PlayNext(&list, nullptr, definitions[0], nullptr));
    // The first definition counts as played: the rest start at the cursor.
    fxEffectList_PlayRemaining(&list, nullptr, {definitions.data(), 3}, nullptr);
    EXPECT_EQ(Played(), (std::vector<const void*>{definitions[0], definitions[1], definitions[2]}));
    EXPECT_EQ(list.cursor, 3);
    EXPECT_EQ(list.handles[2], 3u);

    // A list longer than the handles: the 33rd on is refused.
    fxEffectList_PlayRemaining(&list, nullptr, {definitions.data(), 40}, nullptr);
    // From cursor 3 the second call plays definitions 3 to 31, 29 more, which makes 32 in the log.
    EXPECT_EQ(list.cursor, fxEffectList::kCapacity);
    EXPECT_EQ(Played().size(), 32u);
    EXPECT_FALSE(fxEffectList_PlayNext(&list, nullptr, definitions[0], nullptr));
    goSeams_Install(nullptr);
}

} // namespace
