// A pause-context effect's move into the particles pause context: an object of the context's own
// package moves; one of another package stays where its pools are.
#include "app/services/creatures/effect_clients.h"
#include "gameobjects/server/go_server.h"
#include "gameobjects/tests/go_package_fixture.h"

#include <gtest/gtest.h>

namespace {

using gotest::ContextRecord;
using gotest::G;
using gotest::InstanceRecord;
using gotest::ToGuid;

class EffectPauseContextTest : public gotest::GoServerTest {
protected:
    // Builds a package from a base guid: the home context at +0, the effect at +1 and the pause
    // context at +3. For 0x200 the pause context is therefore 0x203. Two packages loaded together
    // need different names and guid ranges.
    wadContext* Load(const std::string& base, uint32_t guids) {
        return LoadAndConstruct(LevelPackage(
                                    [guids](tools::WadWriter& w) {
                                        // The effect is written in the same child block as the
                                        // home context, which is how home->ObjectAt(0) comes to
                                        // find it.
                                        w.BeginChildren().ClientParm("CXT_Home", G(guids), ContextRecord());
                                        w.ClientParm("GO_Effect", G(guids + 1), InstanceRecord("GO_Effect"));
                                        w.EndChildren();
                                        w.ClientParm("CXT_Pause", G(guids + 3), ContextRecord());
                                    },
                                    true, nullptr, base),
                                base);
    }
};

TEST_F(EffectPauseContextTest, OnlyAnEffectOfThePauseContextsOwnPackageMovesIntoIt) {
    wadContext* level = Load("GoTest", 0x200);
    ASSERT_NE(level, nullptr);
    goServerContext* home = goServerContext_FindClientByGuid(level, ToGuid(G(0x200)));
    goServerContext* pause = goServerContext_FindClientByGuid(level, ToGuid(G(0x203)));
    ASSERT_TRUE(home != nullptr && pause != nullptr);
    goGameObject* effect = home->ObjectAt(0);
    ASSERT_NE(effect, nullptr);

    // The refusals are tried before the move that succeeds, and the context is read again after
    // each, since a false result must also leave the effect where it was.
    EXPECT_FALSE(EffectClients_MoveToPauseContext(effect, nullptr, nullptr)) << "no pause context";
    EXPECT_EQ(goGameObject_GetContext(effect), home);

    // The second package has the same layout, so its pause context differs from the right one only
    // in the package it belongs to.
    wadContext* other = Load("GoOther", 0x300);
    ASSERT_NE(other, nullptr);
    goServerContext* otherPause = goServerContext_FindClientByGuid(other, ToGuid(G(0x303)));
    ASSERT_NE(otherPause, nullptr);
    EXPECT_FALSE(EffectClients_MoveToPauseContext(effect, nullptr, otherPause))
        << "its blocks go back to its own package's pools";
    EXPECT_EQ(goGameObject_GetContext(effect), home);

    EXPECT_TRUE(EffectClients_MoveToPauseContext(effect, nullptr, pause));
    EXPECT_EQ(goGameObject_GetContext(effect), pause);
    // True means that a move took place, so asking again for the context the effect is already in
    // gives false.
    EXPECT_FALSE(EffectClients_MoveToPauseContext(effect, nullptr, pause)) << "there already";
}

} // namespace
