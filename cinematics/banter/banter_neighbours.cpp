/*
 * Routes banter's questions about the game through two tables of function pointers, which start
 * out empty and are replaced whole by the install calls. The getters test their hook on each call,
 * so they also work before anything is installed and then answer 0, false or a cleared record.
 * Several of them count such a miss under the seam of the subsystem concerned. Banter_HeroPosition
 * goes through the creature getters, so it needs both the hero hook and the creature record hook.
 */
#include "cinematics/banter/banter_neighbours.h"

#include <atomic>
#include <iterator>

namespace {

constinit BanterNeighbourHooks g_banterHooks{};
constinit BanterConversationHooks g_conversationHooks{};

constexpr const char* kBanterSeamNames[] = {
    "creatures", "movement",       "AI",     "weapons", "pickups",       "quests",
    "vehicles",  "level entities", "camera", "markers", "conversations",
};
// Guards the number of names only; their order must be kept equal to eBanterSeam by hand, since
// the enum value is the index.
static_assert(std::size(kBanterSeamNames) == static_cast<size_t>(eBanterSeam::kCount));

std::atomic<uint64_t> g_banterSeamCalls[static_cast<size_t>(eBanterSeam::kCount)] = {};

} // namespace

// A value out of range, kCount included, is ignored here; the count and name readers answer 0 and
// "?" for it.
void BanterSeam(eBanterSeam seam) {
    const size_t index = static_cast<size_t>(seam);
    if (index < std::size(g_banterSeamCalls))
        g_banterSeamCalls[index].fetch_add(1, std::memory_order_relaxed);
}

uint64_t BanterSeam_CallCount(eBanterSeam seam) {
    const size_t index = static_cast<size_t>(seam);
    return index < std::size(g_banterSeamCalls) ? g_banterSeamCalls[index].load(std::memory_order_relaxed)
                                                : 0;
}

const char* BanterSeam_Name(eBanterSeam seam) {
    const size_t index = static_cast<size_t>(seam);
    return index < std::size(kBanterSeamNames) ? kBanterSeamNames[index] : "?";
}

// The table is copied, so the caller's may be temporary. References from BanterNeighbours() stay
// valid and see the new hooks.
void BanterNeighbours_Install(const BanterNeighbourHooks* hooks) {
    g_banterHooks = hooks != nullptr ? *hooks : BanterNeighbourHooks{};
}

const BanterNeighbourHooks& BanterNeighbours() {
    return g_banterHooks;
}

void BanterConversations_Install(const BanterConversationHooks* hooks) {
    g_conversationHooks = hooks != nullptr ? *hooks : BanterConversationHooks{};
}

const BanterConversationHooks& BanterConversations() {
    return g_conversationHooks;
}

// Here and in the next four getters a missing hook gives the neutral value without counting a
// seam.
bool Banter_GamePaused() {
    return g_banterHooks.gamePaused != nullptr && g_banterHooks.gamePaused();
}

bool Banter_PlaySuspended() {
    return g_banterHooks.playSuspended != nullptr && g_banterHooks.playSuspended();
}

bool Banter_GameRunning() {
    return g_banterHooks.gameRunning != nullptr && g_banterHooks.gameRunning();
}

float Banter_GameTime() {
    return g_banterHooks.gameTime != nullptr ? g_banterHooks.gameTime() : 0.0f;
}

float Banter_GameTimeStep() {
    return g_banterHooks.gameTimeStep != nullptr ? g_banterHooks.gameTimeStep() : 0.0f;
}

bool Banter_PlayerExists() {
    if (g_banterHooks.playerExists == nullptr) {
        BanterSeam(eBanterSeam::kCreatures);
        return false;
    }
    return g_banterHooks.playerExists();
}

uint64_t Banter_HeroCreature() {
    if (g_banterHooks.heroCreature == nullptr) {
        BanterSeam(eBanterSeam::kCreatures);
        return 0;
    }
    return g_banterHooks.heroCreature();
}

uint64_t Banter_CompanionCreature() {
    if (g_banterHooks.companionCreature == nullptr) {
        BanterSeam(eBanterSeam::kCreatures);
        return 0;
    }
    return g_banterHooks.companionCreature();
}

bool Banter_CreatureInfo(uint64_t handle, BanterCreatureInfo* out) {
    *out = BanterCreatureInfo{};
    // Tested before the hook, so asking about no creature is not counted as a seam call.
    if (handle == 0) return false;
    if (g_banterHooks.creatureInfo == nullptr) {
        BanterSeam(eBanterSeam::kCreatures);
        return false;
    }
    // The hook may have filled part of the record before failing, hence the second clearing.
    if (!g_banterHooks.creatureInfo(handle, out) || out->object == nullptr) {
        *out = BanterCreatureInfo{};
        return false;
    }
    return true;
}

bool Banter_Hostile(int32_t teamA, int32_t teamB) {
    if (g_banterHooks.hostile == nullptr) {
        BanterSeam(eBanterSeam::kWeapons);
        return false;
    }
    return g_banterHooks.hostile(teamA, teamB);
}

bool Banter_HeroPosition(BanterVec3* out) {
    *out = BanterVec3{};
    BanterCreatureInfo hero;
    if (!Banter_CreatureInfo(Banter_HeroCreature(), &hero)) return false;
    *out = hero.position;
    return true;
}
