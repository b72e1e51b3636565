/*
 * Takes the name and curve pointers from a parameter record that may be null, and tells whether
 * two matrices differ enough to count as movement.
 */
#include "nav/wyp_clients.h"

#include <cmath>

wypClient::wypClient(const wypClientParm* parm, goGameObject* owner)
    : goClient(parm, owner), name(parm != nullptr ? parm->name : nullptr) {}

wypCurveClient::wypCurveClient(const wypCurveClientParm* parm, goGameObject* owner)
    : wypClient(parm, owner), curve(parm != nullptr ? parm->curve : nullptr) {}

bool wypMatrixMoved(const Mat44& a, const Mat44& b, float limit) {
    // A NaN difference compares false, so it does not count as movement.
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            if (std::fabs(Mat44_Get(a, row, column) - Mat44_Get(b, row, column)) > limit) return true;
    return false;
}
