// The custom render targets' views: once a frame, in the registry's processing order, each
// active target gets its box camera (following the player, the camera, the ground ahead of the
// camera, the origin, or the main camera itself), its world-to-texture rows, its scroll update
// and history swap, and, for the first nine, a view of the frame (passes "CustomRT0".."8").
// Main thread in the frame update; the passes read the views afterwards.
//
//   renCustomTargetViewInputs& in = CustomTargetViews_Inputs();
//   in.camera = &mainCamera;                 // the frame's main camera
//   renMaterialServer_FrameStep();          // CustomTargetViews_Update(in)
//   customRT::ClientParm* t = renCustomTargetView_Target(0);
#pragma once

#include "core/math/mat44.h"
#include "render/ren/views/ren_view.h"

#include <cstdint>

class svrContextBase;
class AtomicFrameAllocator;
namespace customRT {
struct ClientParm;
}

constexpr int32_t kRenCustomTargetViews = 9;
/// The one target still drawn in photo mode among the scrolling ones, and the one whose view
/// constants use the camera saved when photo mode began.
constexpr char kRenPhotoModeScrollTarget[] = "9EC707D8-F48B-252B-17B6-B4B415CBCB68";
constexpr char kRenPhotoModeCameraTarget[] = "36E1EB0F-82E7-E2A2-3530-CD3B7E9E6A32";

enum eRenCustomTargetFollow : uint8_t {
    kFollowPlayer_TopDown = 0,
    kFollowCamera_TopDown = 1,
    kFollowFrontOfCamera_TopDown = 2,
    kOrigin_TopDown = 3,
    kFollowCamera = 4,
};

/// What the update reads of the frame; the frame update fills it before the material server's
/// frame step. Null pointers and false flags are the neutral values.
struct renCustomTargetViewInputs {
    const Mat44* player = nullptr;       // the player object's world matrix, null without a player
    const renCamera* camera = nullptr;   // the main view's camera, null before there is one
    const Mat44* secondCamera = nullptr; // the frame's second global camera matrix (null: the main)
    const Mat44* photoCamera = nullptr;  // the camera saved when photo mode began
    bool photoMode = false;
    bool worldReset = false;                    // either of the game flow's world-reset flags
    bool pauseMenu = false;                     // "SetInPauseMenu"
    bool mainViewEnabled = true;                // the main view draws this frame
    const svrContextBase* firstLevel = nullptr; // the first loaded level's package
    AtomicFrameAllocator* frameMemory = nullptr; // the views' constant blocks (null: none built)
    renViewFrameValues frame;                    // the frame's values in those blocks
};
renCustomTargetViewInputs& CustomTargetViews_Inputs();

/// One view of the frame for a custom target.
struct renCustomTargetView {
    Mat44 projection;
    Mat44 view;         // world to view
    Mat44 camera;       // view to world
    Mat44 reference[2]; // the view constants' two reference matrices
    float origin[4];
    uint32_t viewMask;  // 256 << entry
    int32_t viewId;     // view number + 7
    float halfDepth[2]; // SizeYws / 2 and its negative
    float size[2];      // Width, Height
    float factor;
    uint8_t filled;
    int32_t entry;
    customRT::ClientParm* target;
    renView* record; // the render view its passes draw with: frustum and constants
};

/// Builds this frame's views (at most 9; a tenth active target has view index -1 but is still
/// updated).
void CustomTargetViews_Update(const renCustomTargetViewInputs& inputs);
int32_t CustomTargetViews_Count();
const renCustomTargetView* CustomTargetView_Get(int32_t n);
/// The target of this frame's view `n`, or null.
customRT::ClientParm* renCustomTargetView_Target(int32_t n);
/// This frame's view with that view mask, or null.
const renCustomTargetView* CustomTargetView_Find(uint32_t viewMask);
/// Forgets the views (tests, shutdown).
void CustomTargetViews_Reset();
/// The target's box projection: x 2 / SizeXws, y 2 / SizeZws, depth z / SizeYws + 0.5.
Mat44 renCustomTargetProjection(float sizeX, float sizeY, float sizeZ);
/// Fills view `v`'s render view (the frame's array of nine): its matrices, mask, id, clips (the
/// box's half depth; the main camera's for a `Camera` target), the target size as viewport, the
/// frustum and, with frame memory, the constant block, whose camera positions are the two
/// reference matrices' translations.
void renCustomTargetView_BuildRecord(const renCustomTargetView& v, const renCustomTargetViewInputs& inputs,
                                     renView* out);

struct renCustomTargetShape;
/// This frame's views as the frame's pass list takes them (name, render view, no decals yet);
/// the count.
int32_t renCustomTargetFrameShapes(renCustomTargetShape out[kRenCustomTargetViews]);
