// The traversal prompt nodes: every evaluation they decide whether the player sees a traversal's
// own prompt, a hint (reachable soon) or an unavailable prompt, and move the prompt objects of
// the traverse links and paths into place. A prompt is an entry of a prompt object's UI marker
// element, added or removed by key at the object's "zeroJoint". The traversal prompt count and
// the jump-prompt flag are shared with the HUD; each counting node holds at most one unit of
// the count. The prompt objects, marker commands, camera and combat reads come through a table
// whose engine answers have nothing (seams of `wyrmfall --seams`). Main thread.
#pragma once

#include "core/math/mat44.h"
#include "core/math/vec4.h"
#include "core/text/string_hash.h"
#include "script/script_node.h"

#include <cstddef>
#include <cstdint>

constexpr uint64_t kPromptJoint = StringHash64NoCase("zeroJoint");
constexpr uint64_t kPromptHintKey = StringHash64NoCase("WORLD_INTERACT_HINT");
constexpr uint64_t kPromptUnavailableKey = StringHash64NoCase("WORLD_INTERACT_UNAVAILABLE");
static_assert(kPromptJoint == 0x169277BFD5DA3F44ull && kPromptHintKey == 0xFE25BA80BFDB731Dull);

struct tActionShowTraverseLinkPrompts {
    ActionScript head;
    uint64_t MPIconName;
    float HintDistance;
    uint16_t PromptOffset[3]; // half floats
    uint8_t reserved[6];
    uint64_t TraversalMove;
};
struct tActionShowTraversalPrompts {
    ActionScript head;
    uint64_t MPIconName;
    float HintDistance;
    float ShowDistance;
    float MaxFacingToObjectTolerance;       // degrees
    float MaxFacingToDirectionTolerance;    // degrees
    float MaxInFrontOfObjectAngleTolerance; // degrees
    uint16_t PromptOffset[3];               // half floats
    uint8_t PromptAtEndPosition;
    uint8_t reserved[5];
    uint64_t TraversalMove;
};
struct tActionShowInTraversePathPrompts {
    ActionScript head;
    uint64_t MPIconName;
    uint16_t PromptOffset[3];     // half floats
    uint16_t ExitPromptOffset[3]; // half floats
    float MinimumIntent;
    float MinOnScreenPercent;
    uint8_t reserved0[4];
    const uint64_t* TraversalMove; // a list: pointer and count
    uint32_t TraversalMoveCount;
    uint8_t reserved1[4];
    const uint64_t* TraversalExitMove;
    uint32_t TraversalExitMoveCount;
    uint8_t reserved2[4];
};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(tActionShowTraverseLinkPrompts, PromptOffset) == 36 &&
              offsetof(tActionShowTraverseLinkPrompts, TraversalMove) == 48 &&
              sizeof(tActionShowTraverseLinkPrompts) == 56);
static_assert(offsetof(tActionShowTraversalPrompts, PromptOffset) == 52 &&
              offsetof(tActionShowTraversalPrompts, PromptAtEndPosition) == 58 &&
              offsetof(tActionShowTraversalPrompts, TraversalMove) == 64 &&
              sizeof(tActionShowTraversalPrompts) == 72);
static_assert(offsetof(tActionShowInTraversePathPrompts, MinimumIntent) == 44 &&
              offsetof(tActionShowInTraversePathPrompts, TraversalMove) == 56 &&
              offsetof(tActionShowInTraversePathPrompts, TraversalExitMove) == 72 &&
              sizeof(tActionShowInTraversePathPrompts) == 88);
#pragma GCC diagnostic pop

struct TraversalPromptFields {
    /// The prompt game objects of the traverse links and paths (0: none).
    uint64_t (*linkPromptObject)();
    uint64_t (*traversalPromptObject)();
    uint64_t (*pathPromptObject)(int32_t index);
    /// UIMarker_SendKeyCommand 1 (an entry with the key at the joint) and 0 (entries with the key).
    void (*addEntry)(uint64_t object, uint64_t key, uint64_t joint);
    void (*removeEntry)(uint64_t object, uint64_t key);
    /// goAttachmentClient::SetWorldMatrix.
    void (*place)(uint64_t object, const Mat44& world);
    /// Attached to something that holds it (mode 2 or 3 with a parent, 4 with an active holder).
    bool (*held)(uint64_t object);
    /// A link client's world matrix and its own prompt distance (0: none).
    bool (*linkClientMatrix)(void* client, Mat44* out);
    float (*linkPromptDistance)(void* client);
    bool (*objectWorldMatrix)(uint64_t object, Mat44* out);
    /// In combat (CombatStatus_IsInCombat) or the player's weapon on its way back.
    bool (*unavailable)();
    /// The companion exists and is not available for the index.
    bool (*companionUnavailable)(int32_t index);
    bool (*promptSuppressed)(goSoldier* creature);
    bool (*inInteractZone)(goSoldier* creature);
    /// camera::View::GetOnScreenWeight of the main view, no margins.
    float (*onScreenWeight)(Vec4 position);
    /// The camera server's current view axis; false without a camera server.
    bool (*viewAxis)(Vec4* out);
    /// The fourth component of the creature's desired-move vector.
    float (*moveIntent)(goSoldier* creature);
};
void TraversalPrompts_Install(const TraversalPromptFields* fields);
const TraversalPromptFields& TraversalPrompts();

/// The HUD's traversal prompt count and jump-prompt flag.
extern int32_t g_traversalPromptCount;
extern uint8_t g_traversalJumpPrompt;

class SCR_ShowTraverseLinkPrompts : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnExecute(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;
    void Hide();

    float hintDistance;
    Vec4 promptOffset;
    uint64_t traversalMove;
    uint64_t iconKey;
    uint64_t promptObject;
};

class SCR_ShowTraversalPrompts : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnExecute(goSoldier* creature) override;
    /// Hides when the nearby move is still named, and always gives back its unit of the count.
    void OnStop(goSoldier* creature) override;
    void Hide();
    void Uncount();

    float showDistance;
    float hintDistance;
    float facingToObject, facingToDirection, inFrontOfObject; // degrees
    Vec4 promptOffset;
    uint64_t traversalMove;
    uint64_t iconKey;
    uint8_t promptAtEnd;
    uint8_t counted;
    uint64_t promptObject;
};

class SCR_ShowInTraversePathPrompts : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnExecute(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;
    void HideAll(goSoldier* creature);

    uint64_t iconKey;
    Vec4 promptOffset;
    Vec4 exitPromptOffset;
    float minimumIntent;
    float minOnScreen;
};
