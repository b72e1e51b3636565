/*
 * Turns the four float lists of a boat's tuning record into a forward and a backward table of
 * factor and angle pairs. The tables copy no floats: they hold the pointers the package view
 * answers.
 */
#include "gameplay/vehicles/boat_data.h"

#include "core/system/debug_output.h"

#include <atomic>

namespace tb {

namespace {

// One flag for both tables and every boat: the first short list is logged, later ones are cut
// silently.
std::atomic<bool> g_shortAngleListSaid{false};

DirectionalTable ReadTable(const dc::Array<float>& factorList, const dc::Array<float>& angleList,
                           const WadDataView& view, const char* which) {
    DirectionalTable table;
    uint32_t factorCount = 0;
    uint32_t angleCount = 0;
    const float* factors = view.Elements(factorList, &factorCount);
    const float* angles = view.Elements(angleList, &angleCount);
    // A list that is simply empty is not worth a message.
    if (factorList.Count() != 0 && factors == nullptr)
        DebugPrintf("boat: the %s speed factor list lies outside its package; the table is empty\n", which);
    if (factors == nullptr) return table;
    if (angleCount < factorCount && !g_shortAngleListSaid.exchange(true))
        DebugPrintf("boat: the %s angle list has %u entries for %u factors; the rest is not read\n", which,
                    angleCount, factorCount);
    table.factors = factors;
    table.angles = angles;
    // Five factors with three angles give three rows, so a reader can index both lists by count.
    table.count = angleCount < factorCount ? angleCount : factorCount;
    return table;
}

} // namespace

BoatTables BoatTables_Read(const tBoatVehicle& record, const WadDataView& view) {
    BoatTables tables;
    tables.forward = ReadTable(record.ForwardDirectionalScaleSignedTargetSpeedList,
                               record.ForwardDirectionalScaleAngleList, view, "forward");
    tables.backward = ReadTable(record.BackwardDirectionalScaleSignedTargetSpeedList,
                                record.BackwardDirectionalScaleAngleList, view, "backward");
    return tables;
}

} // namespace tb
