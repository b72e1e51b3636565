#include "nav/wyp_clients.h"

#include "gameobjects/go_game_object.h"
#include "nav/wyp_nav_world.h"

#include <cmath>

wypClient::wypClient(const wypClientParm* parm, goGameObject* owner)
    : goClient(parm, owner), name(parm != nullptr ? parm->name : nullptr) {}

wypGraphClient::wypGraphClient(const wypGraphClientParm* parm, goGameObject* owner)
    : wypClient(parm, owner), dynamic(parm->Dynamic() ? 1 : 0), tileData(parm->tiles) {}

void wypGraphClient::GetLocalToWorld(Mat44* out) const {
    if (owner == nullptr) {
        *out = reference;
        return;
    }
    Mat44 root;
    const wypNeighbourHooks& hooks = wypNeighbours();
    if (hooks.rootJointWorldMatrix == nullptr || !hooks.rootJointWorldMatrix(owner, &root))
        owner->transform.GetWorldMatrix(&root);
    Mat44::Mul(reference, *out, root);
}

void wypGraphClient::GetWorldToLocal(Mat44* out) const {
    Mat44 localToWorld;
    GetLocalToWorld(&localToWorld);
    Mat44_InverseAffine(out, localToWorld);
}

void wypGraphClient::UpdateWorldToLocal() {
    Mat44 fresh;
    GetWorldToLocal(&fresh);
    if (wypMatrixMoved(fresh, worldToLocal, 0.01f)) wypNavWorld::Get().navigationChanged = 1;
    worldToLocal = fresh;
}

namespace {
void Step(wypGraphClient* graph, eWypGraphStep step) {
    if (auto hook = wypNeighbours().graphStep) hook(graph, step);
}
} // namespace

void wypGraphClient::Activate() {
    Step(this, eWypGraphStep::kActivate);
}

void wypGraphClient::Deactivate() {
    Step(this, eWypGraphStep::kDeactivate);
}

void wypGraphClient::PrepareMergedTiles() {
    Step(this, eWypGraphStep::kPrepareMergedTiles);
}

wypCurveClient::wypCurveClient(const wypCurveClientParm* parm, goGameObject* owner)
    : wypClient(parm, owner), curve(parm->curve) {}

bool wypMatrixMoved(const Mat44& a, const Mat44& b, float limit) {
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            if (std::fabs(Mat44_Get(a, row, column) - Mat44_Get(b, row, column)) > limit) return true;
    return false;
}
