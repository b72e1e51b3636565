// The blenders of both views by channel, and the requests every caller makes through them:
// started blends with an id, one-frame contributions, weight feeds and stops, the global fade,
// and the package events. A record's `Type` (its channel) and `ViewMask` come from packages
// and Lua and are checked before they index the table. Game thread only.
#pragma once

#include "render/fx/blend/fx_blender.h"

constexpr int32_t kFxBlenderTableSize = kFxBlendChannels * kFxBlendViews;

/// The 46 blenders (index view x 23 + channel; null: the kind is not in that view), the global
/// fade value right behind.
struct fxBlenderTableRecord {
    fxBlender* blenders[kFxBlenderTableSize];
    float globalFade;
};
extern fxBlenderTableRecord fxBlenderTable;

/// Enters the blender under its channel and view; false for a channel or view out of range.
bool fxBlenderTable_Register(fxBlender* blender);
/// Leaves the table when the blender is the one entered there.
void fxBlenderTable_Unregister(fxBlender* blender);
/// The view-0 blender of the channel, else the view-1 one, else null.
fxBlender* fxBlender_Find(int32_t channel);
/// Null for a channel or view out of range.
fxBlender* fxBlender_Find(int32_t channel, int32_t view);

/// Starts a blend of the target's record in the blender of its channel (view 1 when its
/// `ViewMask` has bit 1, so a record of both views starts in view 1 only); writes the state's
/// id, or 0 when nothing started (no record, a bad channel, no blender, no state or entry).
void fxBlend_Start(fxBlendId* outId, const fxBlenderTarget& target, int32_t holdMode,
                   const dc::tActionEffect* action, int32_t luaIndex, int32_t sourceTag);
/// A one-frame contribution to every view of the record's `ViewMask` (view 1 only when asked);
/// true when a view took it.
bool fxBlend_Contribute(const dc::tEffectParm* record, float weight, int64_t priority, int32_t sourceTag,
                        const char* name, bool secondViewOnly);
void fxBlend_AddWeight(fxBlendId id, float x);
/// True when the id has a serial and the blender of its channel and view still holds exactly
/// that id in its slot: a stopped, ended or reused slot answers false.
bool fxBlend_IsLive(fxBlendId id);
void fxBlend_Stop(fxBlendId id, const dc::tTween* tweenOut);
/// A timed blend of the record (tag 7) unless one without owner client is live already; the
/// live or new id, 0 when none.
fxBlendId fxBlend_StartUnique(const dc::tEffectParm* record);
/// A timed blend (tag 7) of the record found by name; 0 when none.
fxBlendId fxBlend_StartByName(const char* name);
/// With an action record that ignores repeats, the live id of a running blend of the same
/// record and owner client; otherwise a new timed blend.
void fxBlend_StartOrReuse(fxBlendId* outId, const fxBlenderTarget& target, const dc::tActionEffect* action,
                          int32_t sourceTag);

/// Clear on every blender (quit to the menu, restart).
void fxBlender_ClearAll();
/// RemoveOwner of the package on every blender of the table.
void fxBlender_RemoveOwnerFromAll(wadContext* package);
/// The camera's blends and scripts of the package, then RemoveOwner on every blender.
void fxBlender_RemoveAllOfPackage(wadContext* package);
/// The camera's share of a package's removal (the blender's blends and requests of the package,
/// then the camera scripts'), the first step of fxBlender_RemoveAllOfPackage; null: none.
void fxBlender_SetCameraPackageDrop(void (*drop)(wadContext* package));
/// OnPackageEvent on every blender (a package has been set up).
void fxBlender_NotifyAll(wadContext* package);
/// The package layer's release and set-up of a package reach the blenders from here on.
void fxBlender_InstallPackageHooks();
/// Where the blenders learn that the world is paused (the game pauses every server); null:
/// never paused.
void fxBlender_SetWorldPausedQuery(bool (*query)());
bool fxBlender_WorldPaused();

/// The requester's flag for this frame (the renderer clears it after its step).
void fxGlobalFade_SetFlag(bool on);
/// One step of the fade by `delta`; answers the flag.
bool fxGlobalFade_Update(float delta);
/// The factor the effect triggers scale their weights by: towards 1 while the flag is set,
/// towards 0 while it is not.
float fxGlobalFade_Get();
