// Start-up of the renderer's textures: the texture server, the texture-pack index over the
// boot options' patch packs and the install groups' packs, the "SCR_Mirror" node type, and
// the run report's line on a package texture resolved through the index; and the streamed
// level-of-detail manager with its pack tables. Main thread.
#pragma once

#include <cstdint>

class svrServerBase;

/// The texture server (server 21), and with it the texture streamer and its "TexStream"
/// reader (reported; streaming stays off when either cannot be had).
svrServerBase* TextureServer_Create();
/// Builds the index: patch packs first, then the packs of the install groups that are not
/// languages; TOCs open their packs when the build runs from packages. Reported.
void TexturePacks_Open();
/// Makes the streamed-LOD manager (destroyed at exit), gives it the game's answers and the
/// package layer's hooks, and loads the pack tables: the install groups' that are not
/// languages, then the boot options' patch packs. Reported.
void LodPacks_Open();
/// Registers the mirror node type in the current registry.
void MirrorNode_Register();
/// Makes the boot package's sample texture ("TEX_SampleStreamed") through the server and
/// reports where the index says its mips lie.
void TexturePacks_ReportSampleTexture();
/// Once the sample texture's streamed slot holds its whole chain, one line: the frame, its mips
/// and the streamer's finished loads. After the streamer's frame jobs are waited for.
void TextureStreaming_ReportSampleTexture();
/// That line's frame, 0 until it is written (kept after shutdown; start-up clears it).
uint32_t TextureStreaming_SampleStreamedFrame();
/// The texture streamer goes (its reader was stopped first), then the texture server's records
/// and fallbacks give their GPU textures back (shutdown, before the device goes).
void TextureServer_ReleaseGpuTextures();
