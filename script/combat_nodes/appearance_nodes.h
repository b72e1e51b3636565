// The appearance nodes: SCR_FadeAlpha (fades its creature's node fade factor along the event
// window, unclamped, and leaves it at the end alpha), SCR_SelectCharConfig (a weighted or uniform
// random pick among the rig variants of its creature's prototype), SCR_SendEvent (a level event or a
// user-interface broadcast of its move's name) and SCR_MaterialAnim (its record is carried
// but it only finishes). Main thread.
#pragma once

#include "script/script_node.h"

class SCR_FadeAlpha : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnExecute(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;

    float startAlpha = 0.0f;
};

/// ePlayChildFlags.
constexpr uint8_t kPCF_MaintainProgressMatch = 1;
constexpr uint8_t kPCF_MaintainAnimationMatch = 2;

/// Plays an animation on a child object of its creature, matched to the move's clock while it lives
/// when asked, and lends the child's client to the creature's animation system as an extra state.
class SCR_PlayChildAnimation : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnExecute(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;
    void GetReplaceFlags(int32_t* out) override { *out = kReplaceSameType | kReplaceAsk; }
    bool CanReplace(HelperBase* other) override;

    void* client = nullptr; // the child's animation client; only trusted while the child still has it
};

/// The animation identifier (entry x 65536 + group) of a flat index over groups of these sizes; -1
/// when the index lies past the last group.
int32_t ChildAnim_Identifier(int32_t flat, const int32_t* groupSizes, int32_t groups);

/// Puts a script marker on its creature's object at its first start and takes one such marker
/// away at its stop.
class SCR_AddMarker : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;
};

class SCR_SelectCharConfig : public ms::script::Helper {
public:
    void OnExecute(goSoldier* creature) override;
};

/// The event SCR_SendEvent posts or broadcasts.
constexpr int32_t kScriptSendEventId = 10016;

class SCR_SendEvent : public ms::script::Helper {
public:
    void OnExecute(goSoldier* creature) override;
};

class SCR_MaterialAnim : public ms::script::Helper {
public:
    void OnExecute(goSoldier*) override { MarkNodeFinished(); }
};
