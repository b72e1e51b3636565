// The process-wide navigation state the waypoint server owns: for now its navigation-changed
// flag and the neighbour hooks of the waypoint code. The static navigation mesh, the shared tile
// caches, the tile table, the moving-graph and dirty-tile lists and the tile build jobs come with
// the navigation meshes; until then Init, Shutdown and UpdateObstacles do nothing (listed in the
// seam table). Main thread.
//
//   wypNavWorld::Get().navigationChanged = 1;   // tiles, moving graphs, obstacles or links moved
#pragma once

#include <cstdint>

class goGameObject;
class wypGraphClient;
struct Mat44;

/// The tile-streaming steps of a graph (with the navigation meshes): its tiles enter the meshes,
/// leave them, or its merged tiles are prepared.
enum class eWypGraphStep : uint8_t { kActivate, kDeactivate, kPrepareMergedTiles };

struct wypNavWorld {
    /// Set whenever navigation changes; cleared when the traverse links re-registered their
    /// connections.
    uint8_t navigationChanged = 0;
    uint8_t initialised = 0;

    static wypNavWorld& Get();
    /// Made with the waypoint server (nothing else yet).
    static void Init();
    /// Released with it.
    static void Shutdown();
    /// The frame's obstacle task, after the contexts' update (nothing yet).
    static void UpdateObstacles();
};

/// What the waypoint code asks of other subsystems; null answers the neutral value beside it.
/// The application installs the real ones with the waypoint server; tests install doubles.
struct wypNeighbourHooks {
    /// The world matrix of the owner's skeleton root joint, its skeleton's world matrices
    /// brought up to date first; false (null): the owner's world matrix is used.
    bool (*rootJointWorldMatrix)(goGameObject* owner, Mat44* out);
    /// A graph's tile-streaming step; null: nothing (until the navigation meshes exist).
    void (*graphStep)(wypGraphClient* graph, eWypGraphStep step);
    /// A line of the run report ("waypoints: ..."); null: none.
    void (*report)(const char* text);
};
void wypNeighbours_Set(const wypNeighbourHooks* hooks);
const wypNeighbourHooks& wypNeighbours();
/// The run report's line, formatted (nothing without a report hook).
void wypReport(const char* format, ...) __attribute__((format(printf, 1, 2)));
