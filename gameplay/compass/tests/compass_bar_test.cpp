// The bar layout: origin per screen shape, spreading icons that meet, stacking at the ends.
#include "gameplay/compass/compass_bar.h"
#include "gameplay/compass/tests/compass_fixture.h"

#include <map>

namespace {

using compasstest::CompassFixture;

// Stands in for the scene's object positions. It is static because the host callbacks below
// capture nothing, and it outlives each test, so BarFixture clears it.
std::map<goGameObject*, std::array<float, 4>>& Translations() {
    static std::map<goGameObject*, std::array<float, 4>> translations;
    return translations;
}

// Makes a fake handle that serves only as a map key and must not be dereferenced. Count from 1,
// since 0 would give a null pointer.
goGameObject* Object(uintptr_t n) {
    return reinterpret_cast<goGameObject*>(n * 16);
}

// Install replaces the whole host with a fresh one, so the callbacks here have to be set after it.
struct BarFixture : CompassFixture {
    BarFixture() {
        Half3(globals->ScreenspacePosition, 0, 100, 5);
        Install();
        Translations().clear();
        Compass_Host().getTranslation = [](goGameObject* object, float out[4]) {
            auto found = Translations().find(object);
            if (found == Translations().end()) return false;
            std::copy(found->second.begin(), found->second.end(), out);
            return true;
        };
        // Creates the entry when the object is unknown, whereas getTranslation answers false for
        // such an object.
        Compass_Host().setTranslation = [](goGameObject* object, const float value[4]) {
            std::copy(value, value + 4, Translations()[object].begin());
        };
        Compass_Host().hudWidth = [] { return 1000.0f; };
    }
    // Static so that the captureless screenAspect callback can read the value each case sets.
    static inline float aspect = 16.0f / 9.0f;
};

// With the HUD 1000 wide, d = 1000 × 9 / 16 / 2 = 281.25, and 0.75 is 4:3 divided by 16:9. The row
// at 50 stays put because it is below d / 2 = 140.625.
TEST(CompassBarTest, TheOriginMovesOffCentreRowsOutOnScreensNarrowerThanSixteenByNine) {
    BarFixture f;
    Compass_Host().screenAspect = [] { return BarFixture::aspect; };
    struct Case {
        float aspect;
        float y;
        float expected;
    } cases[] = {
        {4.0f / 3.0f, 200, 293.75f},                          // d = 281.25, d / 0.75 - d = 93.75
        {4.0f / 3.0f, -200, -293.75f}, {4.0f / 3.0f, 50, 50}, // within d / 2 of the middle
        {16.0f / 9.0f, 100, 100},      {21.0f / 9.0f, 100, 100}, {0.0f, 100, 100}, // a minimised window
    };
    for (const Case& c : cases) {
        BarFixture::aspect = c.aspect;
        CompassFixture::Half3(f.globals->ScreenspacePosition, 0, c.y, 5);
        float origin[4];
        CompassBar_GetOrigin(origin);
        EXPECT_NEAR(origin[1], c.expected, 1e-3) << c.aspect << " " << c.y;
        EXPECT_EQ(origin[2], 5.0f);
        EXPECT_EQ(origin[3], 0.0f);
    }
}

// Two icons share position 0 and a third starts at -150, left of the bar's limit of -100, so one
// call covers both spreading and clamping.
TEST(CompassBarTest, IconsThatMeetAreSpreadAndThoseBeyondTheBarClamped) {
    BarFixture f;
    CompassMarker markers[3] = {};
    for (uintptr_t i = 0; i < 3; ++i) {
        markers[i].icon = Object(i + 1);
        Translations()[markers[i].icon] = {0, 7, 0, 1};
    }
    CompassBarIconLayout layout;
    layout.rowStep = 1;
    layout.halfWidth = 10;
    layout.showAll = 1;
    CompassBarSpreadEntry entries[3] = {
        {&markers[0], 0, 0, 0, 0}, {&markers[1], 0, 0, 0, 0}, {&markers[2], -150, 0, 0, 0}};
    CompassBar_SpreadIcons(layout, entries, 3, -100, 100);
    // Sorted: the clamped one first, then the two at 0 (equal keys in any order).
    EXPECT_EQ(entries[0].left, -100.0f);
    // The centre is the clamped left edge plus half an icon: -100 + 10 = -90.
    EXPECT_EQ(Translations()[markers[2].icon][0], -90.0f);
    EXPECT_EQ(Translations()[markers[2].icon][1], 7.0f) << "y is kept";
    EXPECT_EQ(Translations()[markers[2].icon][2], 5.0f - 11.0f) << "row = origin z - 11 steps";
    const CompassBarSpreadEntry& first = entries[1];
    const CompassBarSpreadEntry& second = entries[2];
    EXPECT_EQ(first.right, 20.0f) << "the first widens by half an icon";
    EXPECT_EQ(first.left, -10.0f);
    EXPECT_EQ(second.left, 10.0f);
    EXPECT_EQ(second.right, 10.0f);
    // The icon is reached through the entry, not through markers[1], because either of the two
    // equal entries may be sorted last.
    EXPECT_EQ(Translations()[second.marker->icon][0], 10.0f) << "the second sits on the first's old edge";
    EXPECT_EQ(Translations()[second.marker->icon][2], 5.0f - 9.0f);
}

// A null array with a count of 0 must be accepted; the flag then picks the side, -1000 for true
// and 1000 for false. With one icon the answer is that icon's x, and its row is 5 - 11 × 2 = -17.
TEST(CompassBarTest, StackingNoIconsAnswersFarOffTheBar) {
    BarFixture f;
    CompassBarIconLayout layout;
    float out[4];
    CompassBar_StackEdgeIcons(layout, nullptr, 0, true, out);
    EXPECT_EQ(out[0], -1000.0f);
    CompassBar_StackEdgeIcons(layout, nullptr, 0, false, out);
    EXPECT_EQ(out[0], 1000.0f);
    CompassMarker marker = {};
    marker.icon = Object(9);
    Translations()[marker.icon] = {3, 0, 0, 0};
    layout.rowStep = 2;
    CompassBarStackEntry entry{&marker, 1};
    CompassBar_StackEdgeIcons(layout, &entry, 1, true, out);
    EXPECT_EQ(out[0], 3.0f);
    EXPECT_EQ(out[2], 5.0f - 22.0f);
}

} // namespace
