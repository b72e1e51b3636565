// The video player's and the movie request's host: the renderer's device and render thread,
// the display aspect setting, the frame step, player 0's pad, the load token, the game flow's
// pauses, the material lookup over the packages and the interface's events.
#pragma once

/// Installs the hooks of cinematics/video; the gameplay start-up calls it before VideoPlayer_Init.
void VideoServices_Install();
/// The decode callback of the frame's main graphics context (render thread).
void VideoServices_QueueDecode();
/// Whether an open video has shown its last frame (level streaming then makes no room for it).
bool VideoServices_FinishedOpen();
