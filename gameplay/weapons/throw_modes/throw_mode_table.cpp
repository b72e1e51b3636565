/*
 * Decides which class flies a kind of throw and whether a record in package data may be read as
 * its kind's record. One row table drives installing, uninstalling and the built test, so the
 * three agree on the kinds. Record lookups pass through a replaceable bounds check and yield null
 * when it refuses.
 */
#include "gameplay/weapons/throw_modes/throw_mode_table.h"

#include "core/system/debug_output.h"
#include "gameplay/weapons/throw_modes/arc_seek_modes.h"
#include "gameplay/weapons/throw_modes/chain_modes.h"
#include "gameplay/weapons/throw_modes/grind_modes.h"
#include "gameplay/weapons/throw_modes/lob_toss_mode.h"
#include "gameplay/weapons/throw_modes/return_mode.h"
#include "gameplay/weapons/throw_modes/straight_modes.h"
#include "gameplay/weapons/throw_modes/whirl_modes.h"

namespace attachment {

namespace {

constinit ThrowRecordBoundsCheck g_holds = nullptr;
bool g_loggedShort[kThrowTypeCount] = {};

// Gives the mode classes one plain function signature, so that a row can hold any of them as a
// ThrowModeBuilder.
template <class T> ThrowMode* Build(tThrowable* throwable, const dc::tThrowModeData* data) {
    return throwable->EmplaceMode<T>(throwable, data);
}

struct Row {
    int32_t type;
    ThrowModeBuilder builder;
};
// clang-format off
constexpr Row kRows[] = {
    {kTTThrowDown, &Build<ThrowModeThrowDown>},
    {kTTStraight, &Build<ThrowModeStraight>},
    {kTTLobToss, &Build<ThrowModeLobToss>},
    {kTTChainToss, &Build<ThrowModeChainToss>},
    {kTTChainReturn, &Build<ThrowModeChainReturn>},
    {kTTProjectile, &Build<ThrowModeProjectile>},
    {kTTVerticalArc, &Build<ThrowModeArcUp>},
    {kTTReturn, &Build<ThrowModeReturn>},
    {kTTSeekTarget, &Build<ThrowModeSeekTarget>},
    {kTTDeflectSmash, &Build<ThrowModeDeflectSmash>},
    {kTTSpinGrind, &Build<ThrowModeGrind>},
    {kTTGrindSmash, &Build<ThrowModeGrindSmash>},
    {kTTWhirlWind, &Build<ThrowModeWhirlWind>},
    {kTTMultiHit, &Build<ThrowModeMultiHit>},
};
// clang-format on

} // namespace

void ThrowModeRecords_InstallBoundsCheck(ThrowRecordBoundsCheck check) {
    g_holds = check;
}

bool ThrowModeRecords_Holds(const void* address, uint32_t bytes) {
    return address != nullptr && (g_holds == nullptr || g_holds(address, bytes));
}

// Kind 0 skips the type test, so any record passes as the shared head; kind 13 needs Type 13 and
// room for its 432 bytes.
const void* ThrowModeRecord_Checked(const dc::tThrowModeData* data, int32_t kind, uint32_t bytes) {
    if (data == nullptr) return nullptr;
    if (kind != 0 && data->Type != kind) return nullptr;
    if (!ThrowModeRecords_Holds(data, bytes)) {
        // A kind outside the table shares flag 0, which keeps the index in range.
        const int32_t slot = kind >= 0 && kind < kThrowTypeCount ? kind : 0;
        if (!g_loggedShort[slot]) {
            g_loggedShort[slot] = true;
            tb::DebugPrintf(
                "throw modes: a record of kind %d is shorter than its %u bytes; the flight idles\n", kind,
                bytes);
        }
        return nullptr;
    }
    return data;
}

// The type is not tested here; the whole 336-byte head has to fit.
const dc::tThrowModeData* ThrowModeRecord_Reference(const dc::tThrowModeData* reference) {
    return reference != nullptr && ThrowModeRecords_Holds(reference, sizeof(dc::tThrowModeData)) ? reference
                                                                                                 : nullptr;
}

void ThrowModes_InstallAll() {
    for (const Row& row : kRows) ThrowModes_Install(row.type, row.builder);
}

void ThrowModes_UninstallAll() {
    for (const Row& row : kRows) ThrowModes_Install(row.type, nullptr);
}

// Reads the rows, not the installed builders, so it answers true even before ThrowModes_InstallAll
// has run.
bool ThrowModes_IsBuilt(int32_t type) {
    for (const Row& row : kRows)
        if (row.type == type) return true;
    return false;
}

} // namespace attachment
