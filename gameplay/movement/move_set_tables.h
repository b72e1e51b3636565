// The move-set tables a creature's aim points and direction sectors are read from: its combat
// stance's target-info sets (joint names, a head joint and its radius) and its exposed-context
// tables by key (a reference joint and up to eight sides, each a range of angles with its joint
// names and weighted joints). They are converted once when the move system takes the stance:
// every array, text and record is checked to lie in the stance's package, joint names are hashed
// as the skeleton finds them, and what does not lie there is left out with one log line. Main
// thread builds; the tables are read-only afterwards, so any thread may read them.
//
//   MoveSetTables_Take(system, MoveSetTables_Build(stance, WadDataView_Holding(stance)));
//   MoveSetTables_Install();   // the creature look-ups read them through MoveSetAccess
#pragma once

#include "gameobjects/creatures/soldier/creature_camera_targets.h"

#include <cstdint>
#include <memory>
#include <vector>

struct WadDataView;
namespace ms {
class MoveSystem;
}

struct MoveSetTables {
    struct KeyedTable {
        uint64_t key;
        DirectionalMoveTable table;
    };

    AimPointTable aim{};
    uint64_t defaultKey = 0;
    std::vector<KeyedTable> directional; // in the map's slot order

    // What the tables point into.
    std::vector<AimPointSet> sets;
    std::vector<DirectionalMoveEntry> entries;
    std::vector<uint64_t> names;
    std::vector<float> weights;
    std::vector<WeightedAimJoint> weighted;

    /// The first table of the key; null when none has it.
    const DirectionalMoveTable* Find(uint64_t key) const;
    /// The name hash of set 0, index 0 (0 without one): the creature's default aim joint.
    uint64_t DefaultAimJointName() const;
};

/// The tables of a stance record (a dc::tCombatStance) in the view; null for a null stance or
/// one that does not lie in the view. Parts outside the view are dropped (a text as name 0, so
/// the indices of the others stay), each kind logged once per build.
std::shared_ptr<const MoveSetTables> MoveSetTables_Build(const void* stance, const WadDataView& view);

/// The move system takes the tables (null: none) and writes its creature's default aim joint:
/// the skeleton's joint of set 0's first name, -1 without one or when the skeleton lacks it.
void MoveSetTables_Take(ms::MoveSystem* system, std::shared_ptr<const MoveSetTables> tables);

/// The context the actions of the first running move that sets one gave it this frame, 0 for
/// none; the creature's state key is that, else its tables' default key (0 without tables).
uint64_t MoveSystem_RunningContext(const ms::MoveSystem* system);
uint64_t MoveSystem_StateKey(const ms::MoveSystem* system);

/// Installs the creature look-ups' MoveSetAccess over the move systems' tables.
void MoveSetTables_Install();
