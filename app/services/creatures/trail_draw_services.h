// The weapon trails drawn in the running game: each style's material model of the permanent
// package gets a render object; the trails the frame's update builds are listed, their quads
// written into the renderer's vertex copies in the next graphics frame and drawn in its
// draw-view job. Main thread but for Submit (the draw-view job).
//
//   TrailSystem::LoadStyles(entries, count, &TrailDrawServices_FindStyleModel);
//   TrailDrawServices_BeginUpdate(); TrailSystem::Update(dt);   // game update
//   TrailDrawServices_WriteVertices();                          // graphics frame
//   TrailDrawServices_Submit();                                 // draw-view job
#pragma once

#include <cstdint>

namespace trails {
struct TrailDraw;
}

/// The render object of the permanent package's model of that name, made once; null without
/// the package or such a model.
const void* TrailDrawServices_FindStyleModel(const char* modelName);
/// The shared index buffer on the device (after the styles loaded); false when none was made.
bool TrailDrawServices_MakeIndexBuffer();
/// The trail system's take of a trail's draw: listed for the next graphics frame.
void TrailDrawServices_List(const trails::TrailDraw& draw);
/// Before the trails' update: last frame's list is dropped.
void TrailDrawServices_BeginUpdate();
/// The listed trails into this frame's vertex copies; the count written.
uint32_t TrailDrawServices_WriteVertices();
/// The written trails' draw items; the packets built.
uint32_t TrailDrawServices_Submit();
/// Trails listed by the last update and trails written into this frame (checks and reports).
struct TrailDrawTotals {
    uint32_t listed;
    uint32_t written;
    uint32_t packets;
    uint32_t styleModels; // render objects made for styles
};
TrailDrawTotals TrailDrawServices_Totals();
/// At exit, before the device goes: the style models' render objects and the trails' buffers
/// released; the styles are looked up again if the game asks later.
void TrailDrawServices_Shutdown();
