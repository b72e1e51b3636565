// The waypoint clients made from parameter records: `wypClient` (a goClient with the name its
// parm owns), the navigation graph `wypGraphClient` and the curve `wypCurveClient`. A graph
// keeps its world-to-local matrix up to date each frame; its tile cache, tile streaming and the
// curve's queries come with their own parts. Main thread.
//
//   auto* graph = new (memory) wypGraphClient(parm, owner);
//   graph->UpdateWorldToLocal();   // sets the navigation-changed flag when it moved
#pragma once

#include "core/math/mat44.h"
#include "gameobjects/go_client.h"
#include "nav/wyp_client_parm.h"

class wypClient : public goClient {
public:
    /// The name is the parm's (it owns it).
    wypClient(const wypClientParm* parm, goGameObject* owner);

    const char* name;
};

class wypGraphClient final : public wypClient {
public:
    wypGraphClient(const wypGraphClientParm* parm, goGameObject* owner);

    const wypGraphClientParm* Parm() const { return static_cast<const wypGraphClientParm*>(parameters); }
    /// The reference matrix times the owner's root-joint world matrix (the owner's world matrix
    /// when it has no skeleton root; the reference alone without an owner).
    void GetLocalToWorld(Mat44* out) const;
    /// The affine inverse of GetLocalToWorld.
    void GetWorldToLocal(Mat44* out) const;
    /// Recomputes and stores the world-to-local matrix; when an element moved by more than 0.01
    /// the navigation-changed flag is set.
    void UpdateWorldToLocal();

    // Tile streaming, through the graphStep neighbour hook until the navigation meshes exist.
    void Activate();
    void Deactivate();
    void PrepareMergedTiles();

    uint8_t dynamic;
    uint8_t prepared = 0;
    uint64_t graphId = 0;
    Mat44 reference = Mat44_Identity();
    Mat44 worldToLocal = Mat44_Identity();
    const uint8_t* sourceData = nullptr;
    const uint8_t* tileData;
};

class wypCurveClient final : public wypClient {
public:
    wypCurveClient(const wypCurveClientParm* parm, goGameObject* owner);

    const wypCurveHeader* curve;
};

/// The moved-by test of the graphs' update: any element differing by more than `limit`.
bool wypMatrixMoved(const Mat44& a, const Mat44& b, float limit);
