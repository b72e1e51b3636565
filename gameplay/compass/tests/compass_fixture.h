// The compass fixture: package records in one arena (settings, icon classes, map coordinates,
// helpers, edges) served through the compass host, a one-realm world map, a player the test
// moves, and a recording of the HUD calls. The default graph is the 6-node strip along x:
//
//   G1 (0) - G2 (10) - Gate (20) - W1 (30) - G3 (40) - Goal (50)     ground, water, gateway
//
// plus Marker_1..8 (unconnected map coordinates at x = 100 + i) and Marker_R (radius 5) next
// to G1. Every node lies in package "WAD_level_a", which is streamed in.
#pragma once

#include "core/reflection/half_float.h"
#include "core/text/string_hash.h"
#include "gameplay/compass/compass_globals.h"
#include "gameplay/compass/compass_graph.h"
#include "gameplay/compass/compass_host.h"
#include "gameplay/compass/compass_system.h"
#include "gameplay/compass/compass_update.h"
#include "gameplay/flags/flag_registry.h"
#include "gameplay/quests/tests/record_arena.h"
#include "gameplay/quests/world_map.h"

#include <string>
#include <vector>

namespace compasstest {

using questtest::Id;

// One node as a test describes it. Install turns it into a map coordinate or a helper record by
// the sign of `kind`; `inWorld` reaches only coordinates.
struct NodeSpec {
    std::string name;
    std::string wad;
    float x, y, z;
    int kind; // -1 map coordinate, else a helper type name below
    float advance = 1.0f;
    float fuzz = -1.0f;
    float inWorld = 0.0f;
};

// Any kind other than the three named ones becomes "Bridge", which gives tests a helper of some
// other type.
inline const char* HelperTypeName(int kind) {
    switch (kind) {
    case kCompassNodeGround:
        return "Ground";
    case kCompassNodeWater:
        return "Water";
    case kCompassNodeGateway:
        return "Gateway";
    default:
        return "Bridge";
    }
}

// Use it in this order: construct, change the lists or settings, call Install, then drive the
// compass. Install copies nodes, edges and mapMarkers into records, so later edits to them have no
// effect, while player, hasPlayer and activeWads are read at each host call. Only one fixture may
// live at a time, since the host, the world map and the compass are shared.
class CompassFixture {
public:
    // Holds every record the host serves. Being the first member it is destroyed last, after the
    // destructor's body has released the world map and the settings that were built from it.
    questtest::RecordArena arena{1 << 20};
    dc::tCompassGlobals* globals = nullptr;
    std::vector<NodeSpec> nodes;
    std::vector<std::pair<std::string, std::string>> edges;
    std::vector<std::pair<std::string, float>> mapMarkers; // world-map markers and their radius
    // Names here have no "WAD_" prefix, although the node records do; the region in BuildMap lists
    // its package without the prefix too.
    std::vector<std::string> activeWads{"level_a"};
    bool hasPlayer = true;
    CompassPlayer player;
    // When false, Install leaves the settings record out and looking it up gives null.
    bool withGlobals = true;
    std::vector<std::string>
        hud; // "spawn <hash>", "release <hash>", "hide", "hideAll", "stop <id>", "show <id>"
    // Numbers the spawned objects so that each gets its own handle: the first is 0x1010, the
    // second 0x1020.
    int spawned = 0;

    // The host callbacks capture nothing and find the fixture through this pointer. It is returned
    // by reference so that the constructor and destructor can set it, and it is null between
    // fixtures.
    static CompassFixture*& Current() {
        static CompassFixture* current = nullptr;
        return current;
    }

    // Fills in the default settings, icon classes and strip but installs nothing, so a test can
    // still change them.
    CompassFixture() {
        Current() = this;
        globals = arena.New<dc::tCompassGlobals>();
        globals->DefaultIconClass = Id("Script");
        globals->DirectModeTargetAdvanceRadius = 1.0f;
        globals->DirectModeTargetPositionLerpSpeed = 1.0f;
        globals->ContinuousModeTargetPositionLerpSpeed = 1.0f;
        for (auto* set : {&globals->AdvanceRadiusMultipliers, &globals->LerpSpeedMultipliers})
            *set = {1.0f, 1.0f, 1.0f, 1.0f};
        globals->EdgeCapLength = 2.0f;
        globals->MaximumEdgeLengthForOpenArea = -1.0f;
        globals->TargetPositionLerpFactor = 0.5f;
        globals->InWorldMarkerIconPlacerReferenceGOName = Id("Placer");
        globals->VerticalUpIconName = Id("icon_up");
        globals->VerticalDownIconName = Id("icon_down");
        IconClass("MAIN", "icon_main", 1);
        IconClass("SIDE", "icon_side", 0);
        IconClass("Script", "icon_script", 0, "icon_radius");

        Helper("G1", 0, kCompassNodeGround);
        Helper("G2", 10, kCompassNodeGround);
        Helper("Gate", 20, kCompassNodeGateway);
        Helper("W1", 30, kCompassNodeWater);
        Helper("G3", 40, kCompassNodeGround);
        Coord("Goal", 50, 0, 0);
        // Each pair is split at its first space, so a node name in this list cannot contain one.
        for (const char* pair : {"G1 G2", "G2 Gate", "Gate W1", "W1 G3", "G3 Goal"}) {
            const std::string s(pair);
            Edge(s.substr(0, s.find(' ')), s.substr(s.find(' ') + 1));
        }
        for (int i = 1; i <= 8; ++i) Coord("Marker_" + std::to_string(i), 100.0f + float(i), 0, 50);
        Coord("Marker_R", 0, 0, 10);
        // This edge hangs Marker_R off G1 as a side branch, 10 away in z, so it can be reached
        // while Marker_1 to Marker_8 cannot.
        Edge("G1", "Marker_R");
        // Only these three coordinates become world-map markers, with a negative, a positive and a
        // zero radius to cover each case.
        mapMarkers = {{"Goal", -1.0f}, {"Marker_R", 5.0f}, {"Marker_1", 0.0f}};
        // The point is 2 past G2 and 1 off the strip in z, so the nearest edge of the strip is G2
        // to Gate.
        player.position[0] = 12.0f; // beside G2, toward Gate
        player.position[2] = 1.0f;
    }
    // The host is reset first so that nothing later in the teardown calls back into this fixture,
    // and Current() is cleared last because those callbacks dereference it.
    ~CompassFixture() {
        Compass_Host() = CompassHost{};
        WorldMapData::Instance().Release();
        Compass_ReleaseGlobals();
        CompassSystem& compass = CompassSystem::Instance();
        compass.Construct();
        // The pool handles set by Install are made-up addresses, so they are cleared before
        // another test can meet them.
        for (uint32_t i = 0; i < kCompassPoolSlots; ++i)
            compass.mainPool[i].object = compass.sidePool[i].object = nullptr;
        Current() = nullptr;
    }

    void Coord(const std::string& name, float x, float y, float z, float inWorld = 0.0f) {
        nodes.push_back({name, "WAD_level_a", x, y, z, -1, 1.0f, -1.0f, inWorld});
    }
    void Helper(const std::string& name, float x, int kind) {
        nodes.push_back({name, "WAD_level_a", x, 0, 0, kind});
    }
    void Edge(const std::string& a, const std::string& b) { edges.emplace_back(a, b); }

    // Adds its record to the assets at once, without waiting for Install. Lookup returns the first
    // match, so a second class under a name such as "MAIN" does not replace the default one.
    void IconClass(const char* name, const char* icon, uint8_t main, const char* radiusIcon = nullptr) {
        auto* record = arena.New<dc::tCompassIconClass>();
        record->IconName = Id(icon);
        record->RadiusIconName = radiusIcon != nullptr ? Id(radiusIcon) : 0;
        record->InWorld_tMPIcon_Name = Id((std::string(name) + "_inworld").c_str());
        record->IsMainQuest = main;
        assets.push_back({Id(name), record});
    }

    // Goes through half floats, which hold whole numbers exactly only up to 2048; larger test
    // coordinates may be rounded.
    static void Half3(dc::tVector3& v, float x, float y, float z) {
        v.X.bits = HalfFromFloat(x);
        v.Y.bits = HalfFromFloat(y);
        v.Z.bits = HalfFromFloat(z);
    }

    /// Lays the records out, builds the map and the graph, locates the player.
    void Install() {
        // Coordinates and helpers live in separate assets, so the nodes are split by kind first.
        // The pointers refer into `nodes`, which must not change until the records are filled.
        std::vector<const NodeSpec*> coordSpecs, helperSpecs;
        for (const NodeSpec& n : nodes) (n.kind < 0 ? coordSpecs : helperSpecs).push_back(&n);
        auto* coords = arena.New<dc::tMapCoordsInfo>();
        // The extra element keeps the request above zero when the list is empty; the array's count
        // is still the true number.
        auto* c = arena.New<dc::tMapCoords>(uint32_t(coordSpecs.size()) + 1);
        coords->Coordinates.Set(c, uint32_t(coordSpecs.size()));
        for (size_t i = 0; i < coordSpecs.size(); ++i) {
            const NodeSpec& s = *coordSpecs[i];
            c[i].uID = Id(s.name.c_str());
            c[i].WadName = arena.Text(s.wad.c_str());
            Half3(c[i].Position, s.x, s.y, s.z);
            c[i].AdvanceRadiusMultiplier = s.advance;
            c[i].OverrideFuzzRadius = s.fuzz;
            c[i].InWorldMarkerDistance = s.inWorld;
        }
        auto* helpers = arena.New<dc::tCompassHelperInfo>();
        auto* h = arena.New<dc::tCompassHelper>(uint32_t(helperSpecs.size()) + 1);
        helpers->Helpers.Set(h, uint32_t(helperSpecs.size()));
        for (size_t i = 0; i < helperSpecs.size(); ++i) {
            const NodeSpec& s = *helperSpecs[i];
            h[i].uID = Id(s.name.c_str());
            h[i].WadName = arena.Text(s.wad.c_str());
            Half3(h[i].Position, s.x, s.y, s.z);
            h[i].Type = Id(HelperTypeName(s.kind));
            h[i].AdvanceRadiusMultiplier = s.advance;
            h[i].OverrideFuzzRadius = s.fuzz;
        }
        auto* edgeInfo = arena.New<dc::tCompassGraphEdgeInfo>();
        auto* e = arena.New<dc::tCompassGraphEdge>(uint32_t(edges.size()) + 1);
        edgeInfo->Edges.Set(e, uint32_t(edges.size()));
        for (size_t i = 0; i < edges.size(); ++i) {
            // An empty name is stored as id 0, which lets a test lay out an edge with a blank end.
            e[i].firstMarker = edges[i].first.empty() ? 0 : Id(edges[i].first.c_str());
            e[i].secondMarker = edges[i].second.empty() ? 0 : Id(edges[i].second.c_str());
        }
        // The records are appended and lookup takes the first match, so Install should run once
        // per fixture; records from a second call would stay hidden behind the first.
        assets.push_back({Id(kMapCoordsAsset), coords});
        assets.push_back({Id(kCompassHelperAsset), helpers});
        assets.push_back({Id(kCompassEdgeAsset), edgeInfo});
        if (withGlobals) assets.push_back({Id(kCompassGlobalsAsset), globals});
        BuildMap(coords);

        CompassHost& host = Compass_Host();
        // Starting from a default host drops every callback set earlier, so a test adds its own
        // after Install.
        host = CompassHost{};
        host.findAsset = &FindAsset;
        host.viewOf = [](const void*) { return Current()->arena.View(); };
        // On false the output is left untouched, so the caller must not use it.
        host.getPlayer = [](CompassPlayer* out) {
            if (!Current()->hasPlayer) return false;
            *out = Current()->player;
            return true;
        };
        host.forEachActiveWad = [](void (*visit)(void*, const char*), void* context) {
            for (const std::string& name : Current()->activeWads) visit(context, name.c_str());
        };
        host.spawnFromResource = [](uint64_t resource) {
            Current()->hud.push_back("spawn " + Name(resource));
            return reinterpret_cast<goGameObject*>(uintptr_t(0x1000) + uintptr_t(++Current()->spawned) * 16);
        };
        host.releaseToResource = [](uint64_t resource, goGameObject*) {
            Current()->hud.push_back("release " + Name(resource));
        };
        host.hideObject = [](goGameObject*) { Current()->hud.push_back("hide"); };
        host.hideAllObjects = [] { Current()->hud.push_back("hideAll"); };
        host.stopProximityEffect = [](uint64_t id) { Current()->hud.push_back("stop " + Name(id)); };
        host.showProximityEffect = [](goGameObject*, const float*, uint64_t key) {
            Current()->hud.push_back("show " + Name(key));
        };
        // Every name gets the same handle, and the call is not recorded in `hud`.
        host.instantiateNamedObject = [](uint64_t) {
            return reinterpret_cast<goGameObject*>(uintptr_t(0x900));
        };

        // The order matters: a newly constructed system gets its pool objects, then the settings,
        // the graph and the active regions, and the player is located last because that needs the
        // graph.
        CompassSystem& compass = CompassSystem::Instance();
        compass.Construct();
        // The HUD's pool objects.
        for (uint32_t i = 0; i < kCompassPoolSlots; ++i) {
            // The main handles start at 0x100 and the side handles at 0x200, 16 apart, so the two
            // ranges stay distinct for up to 16 slots. They are only compared or passed on and
            // must not be dereferenced.
            compass.mainPool[i].object = reinterpret_cast<goGameObject*>(uintptr_t(0x100) + i * 16);
            compass.sidePool[i].object = reinterpret_cast<goGameObject*>(uintptr_t(0x200) + i * 16);
        }
        Compass_ApplyGlobals();
        CompassGraph_Build();
        CompassGraph_UpdateActiveRegions();
        Compass_LocateForTest();
    }

    /// Player position copied in and the edge found.
    void Compass_LocateForTest() {
        // Copies the position straight into the system, so the player's edge can be found without
        // running a whole frame.
        CompassSystem& compass = CompassSystem::Instance();
        for (int i = 0; i < 4; ++i) compass.player[i] = player.position[i];
        CompassGraph_LocatePlayer();
    }

    // Writes both the position the host reports and the system's own copy, but does not look for
    // the edge again; call Compass_LocateForTest or run a frame for that.
    void MovePlayer(float x, float y, float z) {
        player.position[0] = x;
        player.position[1] = y;
        player.position[2] = z;
        for (int i = 0; i < 3; ++i) CompassSystem::Instance().player[i] = player.position[i];
    }

    /// A readable name of a hash the fixture made, else the hex value.
    static std::string Name(uint64_t hash) {
        // A test that expects another name in `hud` has to add it here. A hash not listed is
        // written as decimal digits.
        static const char* known[] = {"icon_main",      "icon_side", "icon_script",  "icon_radius",
                                      "icon_up",        "icon_down", "MAIN_inworld", "SIDE_inworld",
                                      "Script_inworld", "Goal",      "Marker_R",     "Marker_1",
                                      "Marker_2",       "Marker_3"};
        for (const char* name : known)
            if (Id(name) == hash) return name;
        return std::to_string(hash);
    }

private:
    struct Asset {
        uint64_t hash;
        const void* record;
    };
    // Pointers into the arena, not owned here, searched from the front.
    std::vector<Asset> assets;
    dc::tMapInfo* map_ = nullptr;
    // The world map is given this object's address, so it is a member and stays alive until the
    // destructor releases the map.
    FlagRegistry registry_{};

    // The second argument is ignored. An unknown hash gives null, which is how a test sees a
    // missing asset.
    static const void* FindAsset(uint64_t hash, int32_t) {
        for (const Asset& a : Current()->assets)
            if (a.hash == hash) return a.record;
        return nullptr;
    }

    // Builds one realm with one region that holds the package "level_a" and the markers of
    // mapMarkers. It takes the same coordinate records as the graph, so marker ids and positions
    // agree.
    void BuildMap(dc::tMapCoordsInfo* coords) {
        map_ = arena.New<dc::tMapInfo>();
        auto* realm = arena.New<dc::tRealm>();
        map_->Realms.Set(realm, 1);
        realm->uID = Id("Realm_A");
        auto* region = arena.New<dc::tRegion>();
        realm->Regions.Set(region, 1);
        region->uID = Id("Region_A");
        arena.Fill(region->Wads, {Id("level_a")});
        auto* markers = arena.New<dc::tMarker>(uint32_t(mapMarkers.size()) + 1);
        region->Markers.Set(markers, uint32_t(mapMarkers.size()));
        for (size_t i = 0; i < mapMarkers.size(); ++i) {
            markers[i].uID = Id(mapMarkers[i].first.c_str());
            markers[i].Radius = mapMarkers[i].second;
        }
        registry_ = {Id("Map"), nullptr, 0};
        WorldMapData& world = WorldMapData::Instance();
        // The world map is shared between tests, so what an earlier one built is released before
        // building again.
        world.Release();
        world.Build({map_, arena.View(), coords, arena.View(), &registry_, questtest::SharedHeap()});
    }
};

} // namespace compasstest
