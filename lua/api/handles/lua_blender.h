// The "Blender" class: game.Blender.Start / Trigger / Submit start a post-effect blend by effect
// name (held until stopped, held for the effect's time, held while submitted each frame) and
// give a handle; handle:Submit keeps a submitted blend alive, Stop starts the blend-out, and
// handle.Field reads or writes a parameter of the running blend (field names by exact bytes).
// Main thread (the VM's).
//
//   LuaBlender_Register();              // before the VMs are made
//   local b = game.Blender.Start("Exposure", 0.5); b.Exposure = 2; b:Stop({Time = 1})
#pragma once

void LuaBlender_Register();
