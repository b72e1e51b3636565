// The zipline nodes: the rope's pendulum slots engaged by the rope object's id (every slot with
// it) for the span of the node, found by a case-insensitive descriptor name, only on a zipline
// link; and the companion's release from scripted control.
#include "gameobjects/kinds/go_zipline.h"
#include "resources/wad_package.h"
#include "script/nodes/zipline_nodes.h"
#include "script/tests/script_node_fixture.h"
#include "script/tests/traversal_double.h"

#include <cstring>

namespace scripttest {
namespace {

constexpr uint64_t kLink = 0x1001, kRope = 0x2001, kOther = 0x3001;

// Stands for the companion in the callbacks. Its address is passed as a soldier pointer, which
// serves only as a non-null token: no callback here reads through it.
struct Companion {
    bool exists = true, available = true;
    int released = 0;
};
Companion& Mate() {
    static Companion c;
    return c;
}

class ZiplineTest : public ScriptNodeTest {
protected:
    void SetUp() override {
        ScriptNodeTest::SetUp();
        ASSERT_GT(ScriptNodeRegistry_RegisterAll(nullptr), 0);
        // The table has to exist before the slots below can be given their ids.
        Zipline_ConstructTable();
        Mate() = Companion{};
        ZiplineNodeFields fields{};
        fields.ropeObjectId = [](uint64_t link, uint64_t hash) {
            // Answers for one link and one name only, and with 0 for the rest. The name arrives as
            // a case-insensitive hash, so "ropesim" and "RopeSim" ask for the same rope.
            return link == kLink && hash == StringHash64NoCase("RopeSim") ? kRope : uint64_t(0);
        };
        fields.companionAI = [] { return Mate().exists ? reinterpret_cast<goSoldier*>(&Mate()) : nullptr; };
        fields.available = [](goSoldier*, int32_t index) {
            EXPECT_EQ(index, 0);
            return Mate().available;
        };
        fields.releaseControl = [](goSoldier*) { ++Mate().released; };
        ZiplineNodes_Install(&fields);
        creature = &MakeCreature(80);
        d = &TraversalOf(creature->Token());
        d->link.linkKind = kTraverseLinkZipline;
        d->link.linkObject = kLink;
        // Two slots share the rope, with another rope's slot between them. A search that stopped
        // at its first match would miss slot 9, and one that took a whole range would catch slot
        // 5.
        Zipline_Slot(2)->objectId = kRope;
        Zipline_Slot(9)->objectId = kRope;
        Zipline_Slot(5)->objectId = kOther;
    }
    void TearDown() override {
        ZiplineNodes_Install(nullptr);
        ScriptNodeTest::TearDown();
        Zipline_DestroyTable();
    }
    // Only the name's pointer goes into the block, so the string has to outlive the nodes made
    // from this definition.
    Definition RopeDef(const char* name) {
        Definition def = Def("SCR_EngageZiplineRopeSim", 0, 1);
        tActionEngageZiplineRopeSim block{};
        block.head = def.head;
        block.ZiplineObjectName = name;
        std::memcpy(&def, &block, sizeof block);
        return def;
    }
    // Indices come out in ascending order, so the result can be compared directly with a written
    // list.
    static std::vector<int> Engaged() {
        std::vector<int> out;
        for (int i = 0; i < kZiplineSlotCount; ++i)
            if (Zipline_Slot(i)->ridden != 0) out.push_back(i);
        return out;
    }
    TraversalScope scope;
    Creature* creature = nullptr;
    TraversalDouble* d = nullptr;
};

TEST_F(ZiplineTest, BothSlotsOfTheRopeAreEngagedForTheNodesSpan) {
    const Definition def = RopeDef("ropesim");
    goScript* node = Spawn(*creature, def);
    EXPECT_EQ(Engaged(), (std::vector<int>{2, 9})) << "a name differing only in case finds the client";
    ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
    EXPECT_TRUE(Engaged().empty());
}

TEST_F(ZiplineTest, OffAZiplineOrWithoutTheNamedClientNothingIsEngaged) {
    const struct {
        const char* what;
        uint8_t kind;
        uint64_t link;
        const char* name;
    } cases[] = {{"not a zipline link", 3, kLink, "RopeSim"},
                 {"no valid link object", kTraverseLinkZipline, 0x1000, "RopeSim"},
                 {"no such client", kTraverseLinkZipline, kLink, "Other"},
                 {"an empty name", kTraverseLinkZipline, kLink, ""},
                 {"no name", kTraverseLinkZipline, kLink, nullptr}};
    // Each case breaks one condition and keeps the others good, so a node that ignored that
    // condition would engage slots 2 and 9.
    for (const auto& c : cases) {
        d->link.linkKind = c.kind;
        d->link.linkObject = c.link;
        Zipline_Slot(5)->ridden = 1; // another rope's state is left alone
        const Definition def = RopeDef(c.name);
        goScript* node = Spawn(*creature, def);
        EXPECT_EQ(Engaged(), std::vector<int>{5}) << c.what;
        ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
        // Slot 5 was marked ridden by hand; a stop that cleared each slot, not just those its node
        // engaged, would lose it.
        EXPECT_EQ(Engaged(), std::vector<int>{5}) << c.what << ": Stop does nothing either";
    }
}

// A name in a loaded package counts only when its NUL lies in the package's block.
TEST_F(ZiplineTest, APackageNameCutByTheEndOfItsBlockNamesNoRope) {
    // The first name takes bytes 0 to 7 with its NUL. The second starts at 9 and its seven letters
    // end at byte 15, the last of the block, so its NUL would have to be at 16.
    alignas(8) char block[16] = {};
    std::memcpy(block, "RopeSim", 8);     // whole, with its NUL
    std::memcpy(block + 9, "RopeSim", 7); // cut: its NUL would lie past the block
    // The package is given the block as its data, which is what makes the node treat these name
    // pointers as lying inside a package.
    WadPackage* package = WadPackage_New(1);
    ASSERT_NE(package, nullptr);
    package->data = reinterpret_cast<uint8_t*>(block);
    package->dataSize = sizeof block;
    for (const auto& [name, engaged] :
         {std::pair{static_cast<const char*>(block), true}, {block + 9, false}}) {
        const Definition def = RopeDef(name);
        goScript* node = Spawn(*creature, def);
        EXPECT_EQ(Engaged().size(), engaged ? 2u : 0u) << (engaged ? "whole" : "cut");
        ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
    }
    package->data = nullptr; // the block is the test's
    WadPackage_Delete(package);
}

TEST_F(ZiplineTest, TheRopeIsLetGoEvenWhenTheCreatureIsGoneAtTheEnd) {
    const Definition def = RopeDef("RopeSim");
    goScript* node = Spawn(*creature, def);
    EXPECT_EQ(Engaged().size(), 2u);
    // The creature is destroyed here, so `creature` must not be used again; the stop has to
    // release the rope without it or its link.
    World::Get().creatures.clear(); // killed mid-node
    ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
    EXPECT_TRUE(Engaged().empty());
}

TEST_F(ZiplineTest, OnlyAnAvailableAICompanionIsReleased) {
    const Definition def = Def("SCR_DisablePuppeteersForZipline", 0, 1);
    const struct {
        bool exists, available;
        int released;
    } cases[] = {{true, true, 1}, {true, false, 0}, {false, true, 0}};
    // The third case leaves `available` true with no companion, so the count stays 0 only if the
    // node checks for the companion itself.
    for (const auto& c : cases) {
        Mate() = Companion{c.exists, c.available, 0};
        // No frame runs between the two calls, so the release has to come from starting or
        // stopping the node.
        ScriptNode_Deactivate(Spawn(*creature, def), kScriptNodeDestroyNow);
        EXPECT_EQ(Mate().released, c.released) << c.exists << c.available;
    }
}

} // namespace
} // namespace scripttest
