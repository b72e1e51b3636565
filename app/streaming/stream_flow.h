// What the streaming manager asks of the game flow, which leads it: whether a checkpoint restart
// or a save's load is under way, whether the flow holds the UI's events back, and the pause the
// flow re-applies once levels are parked. The flow hands its answers over at start-up
// (GameFlow_LinkStreaming, from the gameplay start-up's streaming step); until then each answer
// is the neutral one (false, nothing re-applied). Streaming includes none of the flow's headers:
// the flow calls streaming, streaming asks the flow only through this. Main thread.
#pragma once

struct WadStreamFlow {
    bool (*restartInProgress)();
    bool (*saveLoadInProgress)();
    bool (*uiEventsSuppressed)();
    void (*reapplyPause)();
};

/// The flow's answers from now on (copied; a null entry, or a null `flow`, answers neutrally).
void WadStream_LinkFlow(const WadStreamFlow* flow);

/// The flow's pause re-applied after levels were parked; nothing while no flow is linked.
void WadStream_ReapplyFlowPause();
