// The special-area flag from the player soldier's area name, and the two draw scales.
#include "render/ren/draw/ren_area_flag.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

TEST(RenSpecialArea, AreaNamesAgainstThePrefixes) {
    // Text after a full prefix is allowed, as in lvl_Cal820_x, while a prefix cut short is not, as
    // in lvl_cal12.
    struct Case {
        const char* name;
        bool special;
    } cases[] = {
        {"peak", true}, // four characters: compared from the first
        {"PeAk", true}, // without regard to case
        {"pea", false},
        {"peak1", false},       // five: from the fifth, "1"
        {"xxxxpeak_top", true}, // the first four are skipped
        {"lvl_foot250", true},  // seven characters of "foot250"
        {"lvl_foot25", false},
        {"lvl_FOR650b", true},
        {"lvl_cal12", false},
        {"lvl_cal120", true},
        {"lvl_Cal820_x", true},
        {"lvl_stn105", true},
        {"lvl_stn106", false},
        {"lvl_xpl450", true},
        {"lvl_riv325", true},
        {"lvl_riv3", false},
        {"cal120", false}, // six: from the fifth, "20"
        {"", false},
        {nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(renSpecialArea_Matches(c.name), c.special) << (c.name != nullptr ? c.name : "(null)");
}

TEST(RenSpecialArea, TheFlagFollowsThePlayerSoldier) {
    // Static storage lets the lambda below read the variable without a capture.
    static const char* s_area = nullptr;
    PlayerSoldier_InstallCurrentArea(nullptr);
    // Starting from 1 shows that the update itself writes the 0.
    renSpecialAreaFlag = 1;
    renUpdateSpecialAreaFlag();
    EXPECT_EQ(renSpecialAreaFlag.load(), 0) << "no player soldier";

    PlayerSoldier_InstallCurrentArea([] { return s_area; });
    for (const char* area :
         std::initializer_list<const char*>{"lvl_xpl300", "lvl_town", nullptr, "LVL_RIV250"}) {
        s_area = area;
        renUpdateSpecialAreaFlag();
        // The matcher supplies the expected value here, so this loop checks only that the flag
        // follows the installed area name.
        EXPECT_EQ(renSpecialAreaFlag.load(), renSpecialArea_Matches(area) ? 1 : 0)
            << (area ? area : "(no area)");
    }
    EXPECT_EQ(renSpecialAreaFlag.load(), 1);
    // The accessor is process-wide, so it is removed again; the update after it must also drop the
    // flag from 1 to 0.
    PlayerSoldier_InstallCurrentArea(nullptr);
    renUpdateSpecialAreaFlag();
    EXPECT_EQ(renSpecialAreaFlag.load(), 0);
}

TEST(RenDrawScale, WordsOfTheObject) {
    // Sized for word 160, the highest one set below.
    float object[161] = {};
    // The rows agree with a scale of 1 while word 11 is 0, and 2 / word 0 otherwise: 2 / 1.5 is
    // 4/3.
    struct CaseA {
        float word0, word11, scale;
    } as[] = {{4.0f, 0.0f, 1.0f}, {4.0f, -1.0f, 0.5f}, {0.5f, 1.0f, 4.0f}, {1.5f, 0.25f, 4.0f / 3.0f}};
    for (const CaseA& c : as) {
        object[0] = c.word0;
        object[11] = c.word11;
        EXPECT_FLOAT_EQ(renDrawScaleA(object), c.scale) << c.word0 << " " << c.word11;
    }
    // These rows agree with 1 while word 63 is 0, and twice word 160 otherwise, whatever the sign
    // of word 63: (-2, 3) gives 6.
    struct CaseB {
        float word63, word160, scale;
    } bs[] = {{0.0f, 3.0f, 1.0f}, {1.0f, 0.25f, 0.5f}, {-2.0f, 3.0f, 6.0f}, {1.0f, 0.0f, 0.0f}};
    for (const CaseB& c : bs) {
        object[63] = c.word63;
        object[160] = c.word160;
        EXPECT_EQ(renDrawScaleB(object), c.scale) << c.word63 << " " << c.word160;
    }
}

} // namespace
