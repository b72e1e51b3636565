/*
 * Holds the one PickupsHost table: installing copies the whole struct over the previous one, and
 * two queries supply fallbacks for null members.
 */
#include "gameplay/pickups/pickups_host.h"

namespace {
constinit PickupsHost g_host{};
} // namespace

void PickupsHost_Install(const PickupsHost& host) {
    g_host = host;
}

const PickupsHost& PickupsHost_Get() {
    return g_host;
}

bool Pickups_IsNewGamePlus() {
    return g_host.newGamePlus != nullptr && g_host.newGamePlus();
}

WadDataView Pickups_ViewOf(const void* record) {
    return g_host.viewOf != nullptr ? g_host.viewOf(record) : WadDataView_Holding(record);
}
