// Points of interest: waypoint clients of kind 5 that the Lua puppeteer makes for a game object
// and attaches to its level's waypoint context (never from a package record). Here the fields
// the waypoint server reads (held, holder, the features with their partner points, the detached
// flag) and the lookups of the point a soldier holds; the features' evaluation, the triggers and
// the script class come with the points of interest themselves. Main thread.
//
//   wypLuaPOIClient* held = wypLuaPOIClient::FindHeldBy(soldier);
#pragma once

#include "gameobjects/go_client.h"

#include <cstdint>

class goSoldier;

/// The puppeteer's limit of slaves a table may hold ("Too many slaves %d. Max %d.").
constexpr int32_t Puppeteer_MaxSlaves() {
    return 16;
}

/// A feature of a point: its kind and, for kind 20 (synchronisation partners), the ids of up
/// to 16 partner points.
struct wypPOIFeature {
    static constexpr uint8_t kPartners = 20;
    static constexpr int32_t kMaxPartners = 16;
    uint8_t kind = 0;
    uint64_t partners[kMaxPartners] = {};
};

class wypLuaPOIClient final : public goClient {
public:
    static constexpr int32_t kMaxFeatures = 64;
    /// Not held; on the owner's kind-5 client list when it has one.
    explicit wypLuaPOIClient(goGameObject* owner);

    /// The first point over the waypoint server's active contexts (in order, each context's
    /// kind-5 list in order) that is held by the soldier's object (id 0 for a null soldier).
    static wypLuaPOIClient* FindHeldBy(const goSoldier* soldier);
    /// Whether the point the player's soldier holds lists, in a partner feature, a held point
    /// whose holder is this soldier. False without a player or a point the player holds.
    static bool IsHolderLinkedToPlayer(const goSoldier* soldier);

    const wypPOIFeature* features[kMaxFeatures] = {};
    int32_t featureCount = 0;
    uint64_t holder = 0; // the holding creature's GameObjectId
    uint8_t held = 0;
    uint8_t claimed = 0;
    uint8_t disowned = 0;
    /// Removed from its context and its owner's lists; the script object stays.
    uint8_t detached = 0;
};
