// The video pass and the debug views. The video pass binds the view's targets with the
// "video.hlsl" shaders and leaves the drawing of the decoded frame to the video playback,
// called on the render thread through a callback packet; the debug views draw the shadow
// cascade splits over the picture and set up the state of the debug cube draws when the debug
// settings ask for them.
//
//   renVideoHooks hooks{&CodecFlags, &Draw};  // the app's, over the video playback
//   renSetVideoHooks(&hooks);
#pragma once

#include "core/text/guid.h"
#include "render/ren/views/ren_passes.h"

#include <cstdint>

struct DxShader;
namespace d3d11 {
class ID3D11DeviceContext;
}
namespace customRT {
struct ClientParm;
}

/// The registered target the video draws into when it does not draw into the frame.
constexpr Guid kRenVideoTargetId = {0xf23d56fe, 0x820725d6, 0x141c33d0, 0x5b65ae3e};
/// The codec flags bit of a video with an alpha plane: the pass's pixel variant 3.
constexpr uint32_t kRenVideoAlphaFlag = 0x100000;

/// What the video pass asks of the video playback (installed by the app; a null member: no
/// video is open, nothing is drawn).
struct renVideoHooks {
    /// The open video's codec flags word; false when no video is open. Main thread.
    bool (*codecFlags)(uint32_t* flags);
    /// Draws the decoded frame with the device context (render thread).
    void (*draw)(d3d11::ID3D11DeviceContext* context);
};
/// Copies the hooks (null: none). Main thread, between frames.
void renSetVideoHooks(const renVideoHooks* hooks);

class PassVideo final : public tb::Pass {
public:
    void BeginFrame(const renFrameView& view) override;
    void Execute(renPassContext& context, renFrameView& view, renPassSlot& slot) override;
    void LoadShaders() override;
    const char* ClassName() const override { return "PassVideo"; }

    const DxShader* vertexShader = nullptr;
    const DxShader* pixelShaders[4] = {};
    const customRT::ClientParm* video = nullptr; // this frame's ready video target, or null
    uint32_t videoFlags = 0;                     // the open video's codec flags this frame
    bool alphaVideo = false;                     // a video is open and its flags have the alpha bit
};

/// The show-splits constants: 296 bytes, then the sampled texture's handle.
constexpr uint32_t kRenShowSplitsConstantBytes = 296;
constexpr uint32_t kRenShowSplitsBlockBytes = kRenShowSplitsConstantBytes + 8;

class PassShadowShowSplits final : public tb::Pass {
public:
    void Execute(renPassContext& context, renFrameView& view, renPassSlot& slot) override;
    void LoadShaders() override {}
    const char* ClassName() const override { return "PassShadowShowSplits"; }

    /// The block for a view: its inverse view-projection transposed, the light set's 13 shadow
    /// rows (zero while no light set has cascades), the shadow sizes, the first input's handle.
    static void Fill(uint8_t* block, const renFrameView& view);
};

class PassDebugHDR final : public tb::Pass {
public:
    void Execute(renPassContext& context, renFrameView& view, renPassSlot& slot) override;
    void LoadShaders() override;
    const char* ClassName() const override { return "PassDebugHDR"; }

    const DxShader* vertexShader = nullptr;
    const DxShader* pixelShader = nullptr;
};
