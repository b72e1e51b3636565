// The navigation fixtures the tests build in code (no stored binaries), with the package
// writer's navigation builder (Recast from librecast-dev and our FastLZ): a 2 x 2-tile ground
// plane (cs 0.2, ch 0.2, 25 m tiles, border 8) with a box hole and a ramp onto a platform; an
// overlapping "building" whose box stands in tile (1, 1); a merged tile of the two there (a
// raw blob's entry); a shed and a tower, two more boxes in (1, 1), so that four graphs share
// it; a small dynamic deck. Each graph comes with its source meshes. Build them
// before the navigation library's allocation hooks are installed (Recast's temporaries would
// otherwise want frame memory).
//
//   const testsupport::NavFixture& nav = testsupport::NavFixtures();
//   package.ClientParm("NAV_Ground", guid, nav.ground.record);
#pragma once

#include "tools/nav_graph_builder.h"

#include <gtest/gtest.h>

#include <string>

namespace testsupport {

struct NavFixture {
    tools::NavGraphDesc groundDesc, buildingDesc, shedDesc, towerDesc, deckDesc;
    tools::NavGraphBuilt ground, building, shed, tower, deck;
    tools::WaypointMergedTileDesc merged; // ground and building at (1, 1)
};

/// The plane over [0, 50] x [0, 50] without the hole [10, 14] x [10, 14], and the ramp rising
/// 2 m over 6 m onto a 4 x 4 platform.
inline tools::NavGraphDesc NavGroundDesc() {
    tools::NavGraphDesc d;
    d.meshes.push_back(tools::NavQuadMesh({0, 0, 0}, {0, 0, 10}, {50, 0, 10}, {50, 0, 0}));
    d.meshes.push_back(tools::NavQuadMesh({0, 0, 14}, {0, 0, 50}, {50, 0, 50}, {50, 0, 14}));
    d.meshes.push_back(tools::NavQuadMesh({0, 0, 10}, {0, 0, 14}, {10, 0, 14}, {10, 0, 10}));
    d.meshes.push_back(tools::NavQuadMesh({14, 0, 10}, {14, 0, 14}, {50, 0, 14}, {50, 0, 10}));
    d.meshes.push_back(tools::NavQuadMesh({20, 0, 20}, {20, 2, 26}, {24, 2, 26}, {24, 0, 20}));
    d.meshes.push_back(tools::NavBoxMesh({20, 0, 26}, {24, 2, 30}));
    return d;
}

/// A 10 x 10 m block, 3 m high, in tile (1, 1).
inline tools::NavGraphDesc NavBuildingDesc() {
    tools::NavGraphDesc d;
    d.meshes.push_back(tools::NavBoxMesh({30, 0, 30}, {40, 3, 40}));
    return d;
}

/// A 4 x 4 m box of the given height, with its near corner at (x, z), standing on the ground.
inline tools::NavGraphDesc NavBoxDesc(float x, float z, float height) {
    tools::NavGraphDesc d;
    d.meshes.push_back(tools::NavBoxMesh({x, 0, z}, {x + 4, height, z + 4}));
    return d;
}

/// A 4 x 4 m deck that moves with its owner.
inline tools::NavGraphDesc NavDeckDesc() {
    tools::NavGraphDesc d;
    d.meshes.push_back(tools::NavQuadMesh({1, 0, 1}, {1, 0, 5}, {5, 0, 5}, {5, 0, 1}));
    d.dynamic = 1;
    return d;
}

/// Built once per process; the graph ids of the merged tile are those of the packages
/// "WAD_Ground" and "WAD_Building".
inline const NavFixture& NavFixtures() {
    static const NavFixture fixture = [] {
        NavFixture f;
        f.groundDesc = NavGroundDesc();
        f.buildingDesc = NavBuildingDesc();
        f.shedDesc = NavBoxDesc(42, 27, 1); // both in tile (1, 1), clear of the building
        f.towerDesc = NavBoxDesc(27, 43, 4);
        f.deckDesc = NavDeckDesc();
        std::string error;
        bool ok = tools::NavGraph_Build(f.groundDesc, &f.ground, &error) &&
                  tools::NavGraph_Build(f.buildingDesc, &f.building, &error) &&
                  tools::NavGraph_Build(f.shedDesc, &f.shed, &error) &&
                  tools::NavGraph_Build(f.towerDesc, &f.tower, &error) &&
                  tools::NavGraph_Build(f.deckDesc, &f.deck, &error) &&
                  tools::NavGraph_BuildMerged({&f.groundDesc, &f.buildingDesc},
                                              {tools::NavGraph_IdOfPackage("WAD_Ground"),
                                               tools::NavGraph_IdOfPackage("WAD_Building")},
                                              1, 1, &f.merged, &error);
        EXPECT_TRUE(ok) << error;
        return f;
    }();
    return fixture;
}

} // namespace testsupport
