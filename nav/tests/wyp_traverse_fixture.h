// The traverse tests' fixture: the navigation world with the ground graph active, a global
// game-data record whose two name maps a builder lays out breadth-first (one link type per
// traverse type, path types for a small graph), links and paths made from records on objects of
// their own, and a ground-cast double that hits a box (or the ground) below a point.
#pragma once

#include "core/text/string_hash.h"
#include "framework/containers/breadth_first_keys.h"
#include "framework/schema/schema.h"
#include "gameobjects/tests/go_test_support.h"
#include "nav/tests/wyp_nav_world_fixture.h"
#include "nav/wyp_traverse_link.h"
#include "nav/wyp_traverse_path.h"
#include "tools/wad_writer.h"
#include "tools/waypoint_records.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace navtest {

/// Slots {value, key} of a breadth-first search tree over the keys (children of i at 2i+1 and 2i+2).
inline std::vector<std::pair<const void*, uint64_t>>
BreadthFirstSlots(std::vector<std::pair<uint64_t, const void*>> items) {
    // Pairs compare by key first, so this yields ascending key order, which the layout step below
    // relies on; callers may pass items in whatever order they like.
    std::sort(items.begin(), items.end());
    std::vector<int32_t> order(items.size());
    // Fills order so that tree slot i takes the sorted item order[i]. For keys 10 to 50 in steps
    // of 10 the order is 3, 1, 4, 0, 2, which puts 40 at the root, 20 and 50 below it, and 10 and
    // 30 below the 20.
    BreadthFirst_Layout(int32_t(items.size()), order.data());
    std::vector<std::pair<const void*, uint64_t>> slots(items.size());
    // The pair flips here: items carry the key first so that they sort, slots carry the value
    // first.
    for (size_t i = 0; i < slots.size(); ++i)
        slots[i] = {items[size_t(order[i])].second, items[size_t(order[i])].first};
    return slots;
}

// Holds the record together with everything it points at: the types, the name strings and the slot
// arrays. Those pointers lead into this same object, so a copy would still refer to its source;
// keep one instance in place and use it by address.
struct TraverseGlobal {
    TraverseGlobal() {
        // Fields not assigned below stay zero or null. The string and vector members are already
        // constructed by now, so only the plain record is wiped.
        std::memset(static_cast<void*>(&global), 0, sizeof global);
        static const char* const kNames[] = {"Undefined", "Vault",     "Mantle",     "GapJump",
                                             "Drop",      "BuddyDrop", "BuddyBoost", "Zipline"};
        // The index doubles as TraverseType, which lets tests pick a type with linkTypes[kVault];
        // a reordering of kNames must keep that match.
        for (int i = 0; i < 8; ++i) {
            dc::tTraverseLinkType& t = linkTypes[i];
            std::memset(static_cast<void*>(&t), 0, sizeof t);
            t.TraverseType = uint8_t(i);
            t.MoveType = kNames[i];
            t.ForwardMoveName = i == kDrop ? "" : forwardMoves[i].c_str();
            t.BackwardMoveName = "BackMove";
            t.ForwardPathing = 1;
            // Vault alone can be pathed in both directions; the other types give tests a one-way
            // link.
            t.BackwardPathing = i == kVault ? 1 : 0;
            t.ActivationDistance.Set(2.0f);
            t.MaxEntryAngle.Set(60.0f);
            // Moves the forward end further along the link: a Mantle of distance 2 placed at z =
            // 20 ends at 20 - 2 - 0.5 = 17.5.
            t.ForwardEndOffset.Set(i == kMantle ? 0.5f : 0.0f);
        }
        std::vector<std::pair<uint64_t, const void*>> links;
        // Starts at 1, so "Undefined" has a type but no map entry. The hash ignores case, so
        // "vault" finds Vault.
        for (int i = 1; i < 8; ++i) links.emplace_back(StringHash64NoCase(kNames[i]), &linkTypes[i]);
        linkSlots = BreadthFirstSlots(links);
        // The slots live in a member, so the array outlasts this constructor.
        global.TraverseLinkMap.Set(linkSlots.data(), uint32_t(linkSlots.size()));

        static const char* const kPathNames[] = {"Climb", "Shimmy", "Ledge", "Drop", "Turn"};
        for (int i = 0; i < 5; ++i) {
            dc::tTraversePathType& t = pathTypes[i];
            std::memset(static_cast<void*>(&t), 0, sizeof t);
            t.TraverseLogicalName = kPathNames[i];
            t.MoveForwardName = pathForward[i].c_str();
            // Ledge and Turn alone have a backward move, matching the filled entries of
            // pathBackward.
            t.MoveBackwardName = i == 2 || i == 4 ? pathBackward[i].c_str() : "";
            t.MoveTurnedAround = "";
            t.UsingTurnAround = i == 4 ? 1 : 0;
        }
        std::vector<std::pair<uint64_t, const void*>> paths;
        for (int i = 0; i < 5; ++i) paths.emplace_back(StringHash64NoCase(kPathNames[i]), &pathTypes[i]);
        pathSlots = BreadthFirstSlots(paths);
        global.TraversePathLookupMap.Set(pathSlots.data(), uint32_t(pathSlots.size()));
    }

    dc::tGlobal global;
    dc::tTraverseLinkType linkTypes[8];
    dc::tTraversePathType pathTypes[5];
    std::string forwardMoves[8] = {"F0", "VaultOver", "MantleUp", "GapJump", "F4", "F5", "F6", "ZipRide"};
    std::string pathForward[5] = {"ClimbF", "ShimmyF", "LedgeF", "DropF", "TurnF"};
    std::string pathBackward[5] = {"", "", "LedgeB", "", "TurnB"};
    std::vector<std::pair<const void*, uint64_t>> linkSlots, pathSlots;
};

/// A link record of the type with the fixture's callbacks.
inline tools::ByteVector LinkRecordBytes(const char* type, float distance, float height) {
    tools::WaypointTraverseLinkDesc d;
    d.moveType = type;
    d.distance = distance;
    d.height = height;
    d.forcedMaxSpeed = 7;
    d.forcedAcceleration = 3;
    d.forwardCallback = "OnForward";
    d.backwardCallback = "OnBackward";
    return tools::WaypointTraverseLinkRecordBytes(d);
}

struct PathNodeSpec {
    int32_t child, sibling;
    const char* move;
    const char* id;
    const char* callback;
    const char* flags;
};

// Node i of the record comes from specs[i], so the caller's order is kept.
inline tools::ByteVector PathRecordBytes(const std::vector<PathNodeSpec>& specs) {
    std::vector<tools::WaypointTraverseNodeDesc> nodes;
    for (const PathNodeSpec& s : specs)
        nodes.push_back({s.child, s.sibling, s.move, s.id, s.callback, s.flags});
    return tools::WaypointTraversePathRecordBytes(nodes);
}

// Tests place links with Link, which builds the record, adds a client to the shared context and
// activates it. Type lookups go through the process-wide global set here, so a test can edit
// types.linkTypes to change how its links behave.
class TraverseTest : public NavWorldTest {
protected:
    void SetUp() override {
        NavWorldTest::SetUp();
        dc::InstallSchema();
        // Must precede the first Link call, since a link finds its type by name in this record.
        wypTraverse_SetGlobal(&types.global);
        ground = Graph("NAV_Ground", testsupport::NavFixtures().ground.record);
        ASSERT_NE(ground, nullptr);
        // Lasts until SetUp returns, so it covers both activations below.
        svrImmediateScope immediate;
        ASSERT_TRUE(context->ActivateClient(ground));
        ASSERT_TRUE(server->Activate(context));
        groundObject = MakeObject("Ground", Mat44_Identity());
        // The cast hook and the transfer graph are process-wide, so they are reset on entry as
        // well as in TearDown; a test that wants grounding installs its own cast.
        WypTraverseLinks_SetGroundCast(nullptr);
        wypTransferGraph::Get().Clear();
    }
    // Undoes SetUp from the dependents down: contexts go while their owner objects still exist,
    // then the objects, then the global, and the base world last.
    void TearDown() override {
        {
            svrImmediateScope immediate;
            server->DestroyAllContexts();
        }
        objects.clear();
        wypTraverse_SetGlobal(nullptr);
        WypTraverseLinks_SetGroundCast(nullptr);
        wypTransferGraph::Get().Clear();
        NavWorldTest::TearDown();
    }
    // The translation sits in the last row. Links run towards -z from here, so At(5, 0, 20) with
    // distance 3 puts the far end at z = 17; scaleX sets the width, 2 giving a half width of 1.
    static Mat44 At(float x, float y, float z, float scaleX = 1) {
        return Mat44_FromRows(Vec4_Set(scaleX, 0, 0, 0), Vec4_Set(0, 1, 0, 0), Vec4_Set(0, 0, 1, 0),
                              Vec4_Set(x, y, z, 1));
    }
    /// An active link "TL_<name>" of the type on an object of its own.
    wypTraverseLinkClient* Link(const char* name, const char* type, float distance, float height,
                                const Mat44& placement) {
        // With an owner per link, a test can move one link through Place(link->owner, ...) and
        // leave the others where they are.
        goGameObject* owner = MakeObject(name, placement);
        // The cast is unchecked and holds only because the bytes are a link record.
        auto* link =
            static_cast<wypTraverseLinkClient*>(Client(name, LinkRecordBytes(type, distance, height), owner));
        if (link == nullptr) return nullptr;
        svrImmediateScope immediate;
        context->ActivateClient(link); // places its nodes
        return link;
    }
    /// A client "TR_<name>" of the record in the fixture's context (not activated).
    svrClientList* Client(const char* name, const tools::ByteVector& bytes, goGameObject* owner) {
        // The record is kept in the fixture because the parm is created from a pointer to its
        // bytes, while the caller's vector may be a temporary, as it is in Link.
        auto& kept = recordBytes.emplace_back(bytes);
        WadChunkHeader header{};
        header.length = uint32_t(kept.size());
        // A long name is cut to fit and stays terminated.
        std::snprintf(header.name, sizeof header.name, "TR_%s", name);
        svrClientParm* parm =
            context->CreateClientParm(&header, reinterpret_cast<const svrClientType*>(kept.data()));
        if (parm == nullptr) return nullptr;
        return context->AddClientToContext(parm, owner);
    }

    ThreadFrameMemory frame;
    TraverseGlobal types;
    wypGraphClient* ground = nullptr;
    goGameObject* groundObject = nullptr;
};

} // namespace navtest
