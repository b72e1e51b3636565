// Objects found by name through the running entity's registry: "go" + name gives the record,
// and the object made from it in the package's game-object context.
#include "cinematics/cine_neighbours.h"
#include "cinematics/script_references.h"
#include "gameobjects/tests/go_package_fixture.h"

namespace {

using namespace gotest;

// The hooks installed further down are lambdas that capture nothing, so what they answer has to
// live at namespace scope. They read these two pointers at each call, which lets the test change
// the answer without installing the hooks again.
wadContext* g_registry = nullptr;
goGameObject* g_entity = nullptr;

class ObjectLookup : public GoServerTest {};

TEST_F(ObjectLookup, TheEntitysRegistryNamesItsObjects) {
    wadContext* wad = LoadAndConstruct(LevelPackage([](tools::WadWriter& w) {
        w.BeginChildren().ClientParm("CXT_A", G(0x200), ContextRecord());
        w.ClientParm("GOgate", G(0x211), InstanceRecord("GOgate"));
        w.ClientParm("GOlever", G(0x221), InstanceRecord("GOlever"));
        w.EndChildren();
    }));
    ASSERT_NE(wad, nullptr);
    const void* gateRecord = wadContext::LookupByName(wad, "goGate");
    ASSERT_NE(gateRecord, nullptr) << "registry names ignore case";
    goGameObject* gate = Go_FindOwnerObjectInContext(gateRecord, wad);
    ASSERT_NE(gate, nullptr);
    EXPECT_STREQ(gate->GetName(), "GOgate");
    EXPECT_EQ(Go_FindOwnerObjectInContext(gateRecord, nullptr), nullptr);

    // A Lua state's package: every context of it, names without their prefix.
    EXPECT_EQ(Go_FindObjectNamedInPackage("gate", wad), gate);
    // The package lookup takes the bare name, so the full name must miss here, although the
    // registry lookup above was given its prefix.
    EXPECT_EQ(Go_FindObjectNamedInPackage("GOgate", wad), nullptr);
    EXPECT_EQ(Go_FindObjectNamedInPackage("gate", nullptr), nullptr);
    EXPECT_EQ(LuaFindGameObjectByName("gate", nullptr), nullptr);

    g_registry = wad;
    // The entity has no object during the named lookups, so they have to succeed from the registry
    // alone.
    g_entity = nullptr;
    CineNeighbourHooks hooks{};
    hooks.levelEntityRunning = [] { return true; };
    hooks.levelEntityObject = [] { return g_entity; };
    hooks.levelEntityRegistry = [] { return g_registry; };
    CineNeighbours_Install(&hooks);
    // "Gate" and "LEVER" match GOgate and GOlever: this lookup takes the name without its prefix
    // and ignores case.
    EXPECT_EQ(LevelScript_FindGameObject("Gate"), gate);
    goGameObject* lever = LevelScript_FindGameObject("LEVER");
    ASSERT_NE(lever, nullptr);
    EXPECT_STREQ(lever->GetName(), "GOlever");
    EXPECT_EQ(LevelScript_FindGameObject("Winch"), nullptr);
    // Only a null name falls back to the entity's object. The unknown "Winch" gave null rather
    // than a default.
    g_entity = lever;
    EXPECT_EQ(LevelScript_FindGameObject(nullptr), lever) << "no name: the entity's own object";
    CineNeighbours_Install(nullptr);
}

} // namespace
