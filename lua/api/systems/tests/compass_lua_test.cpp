// The "Compass" class over the compass fixture: queries read the committed copy, so a change a
// script asks for shows from the next frame on; marker and type names are checked before
// anything is posted.
#include "gameplay/compass/tests/compass_fixture.h"
#include "lua/api/systems/tests/systems_lua.h"
#include "lua/requests/scoped_lua_request_queue.h"

#include <gtest/gtest.h>

namespace {

using questtest::Id;

// Drives the CompassSystem singleton through scripts and compares the text they return with the
// system's own state. Posted opens a request scope around a script, while a plain lua.Run has none
// and so serves for queries and for the missing-queue error. Requests reach the live system as the
// scope closes, and CommitFlags then makes the changed flags visible to script queries.
class CompassLuaTest : public ::testing::Test {
protected:
    void SetUp() override { fixture.Install(); }

    /// The script inside a request scope: its requests run as the scope ends.
    std::string Posted(const std::string& script) {
        // The result is taken before the scope is destroyed, so values returned by the script
        // predate its own requests.
        ScopedLuaRequestQueue scope(kLuaRequestScopeImmediate, nullptr, lua.L, nullptr);
        return lua.Run(script);
    }

    compasstest::CompassFixture fixture;
    systemstest::SystemsLua lua;
    CompassSystem& compass = CompassSystem::Instance();
};

TEST_F(CompassLuaTest, RequestsShowFromTheNextFrameOn) {
    EXPECT_EQ(Posted("Compass.SetHaveCompass() Compass.Show() Compass.ShowMarker('Marker_R') "
                     "return Compass.IsHidden(), Compass.HaveCompass(), Compass.IsMarkerVisible('Marker_R')"),
              "true,false,false")
        << "the same call still reads the old state";
    // The scope has closed, so the live marker is already shown; only the copy that scripts query
    // still waits for CommitFlags.
    ASSERT_TRUE(compass.IsMarkerShown(Id("Marker_R")));
    EXPECT_EQ(compass.FindMarker(Id("Marker_R"))->iconClass, Id("Script")) << "the default type of the globals";
    compass.CommitFlags();
    EXPECT_EQ(lua.Run("return Compass.IsHidden(), Compass.HaveCompass(), Compass.IsMarkerVisible('marker_r'), "
                      "Compass.ShouldBeDisplayed()"),
              "false,true,true,true");
    EXPECT_EQ(Posted("Compass.SetDesignerForcedHide(1) Compass.MultiCompassTargetQuestSupport(0.5)"), "");
    compass.CommitFlags();
    // The compass was acquired and shown above, so the forced hide alone turns the answer to
    // false.
    EXPECT_EQ(lua.Run("return Compass.ShouldBeDisplayed()"), "false");
    EXPECT_FLOAT_EQ(compass.alpha, 0.5f);
    // Without a scope there is no queue to post to, and the call raises.
    EXPECT_EQ(lua.Run("Compass.Show()"), "error: No active request queue available");
}

TEST_F(CompassLuaTest, UnknownMarkersAndTypesRaiseTheirMessagesAndPostNothing) {
    const struct {
        const char* script;
        const char* error;
    } cases[] = {
        {"Compass.ShowMarker('Nowhere')", "trying to show unknown compass marker: '<unknown>'"},
        {"Compass.ShowMarker('Goal', 'Bogus')", "trying to set invalid type 'Bogus' on compass marker '<unknown>'"},
        {"Compass.HideMarker('Nowhere')", "trying to hide unknown compass marker: '<unknown>'"},
        {"Compass.SetMarkerVisible('Nowhere', true)", "trying to show unknown compass marker: '<unknown>'"},
        {"Compass.IsMarkerVisible('Nowhere')", "querying visibility of unknown compass marker: '<unknown>'"},
        {"Compass.HideAllMarkersOfType('Either')", "trying to hide compass targets of invalid type 'Either'"},
        {"Compass.ShowMarker()",
         "Failed to unbox argument 1 as a string hash during method call -- got a '(no argument)' instead"},
    };
    // Run inside a scope on purpose: the error must then come from the argument checks and not
    // from a missing queue.
    for (const auto& c : cases)
        EXPECT_EQ(Posted(c.script), std::string("error: ") + c.error) << c.script;
    // Checked after the scopes have closed, when a request posted before the error would have left
    // a marker.
    EXPECT_EQ(compass.markers.dictionary.Count(), 0u);
}

TEST_F(CompassLuaTest, MarkersAreHiddenByQuestKindInAnyCaseAndFoundByIconClass) {
    ASSERT_EQ(Posted("Compass.ShowMarker('Marker_R', 'side') Compass.ShowMarker('Goal', 'MAIN')"), "");
    ASSERT_TRUE(compass.IsMarkerShown(Id("Marker_R")) && compass.IsMarkerShown(Id("Goal")));
    // Three types are asked for but just two markers are shown; 'Script' adds none, so the count
    // is 2.
    EXPECT_EQ(lua.Run("local found = Compass.FindMarkersByIconClass({'Side', 'main', 'Script'}) return #found"), "2");
    EXPECT_EQ(Posted("Compass.HideAllMarkersOfType('Side')"), "");
    EXPECT_FALSE(compass.IsMarkerShown(Id("Marker_R")));
    // Hiding one kind must leave the other alone, which is why each step checks a single marker.
    EXPECT_TRUE(compass.IsMarkerShown(Id("Goal")));
    EXPECT_EQ(Posted("Compass.HideAllMarkersOfType('main')"), "");
    EXPECT_FALSE(compass.IsMarkerShown(Id("Goal")));
}

} // namespace
