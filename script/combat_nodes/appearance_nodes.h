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
