// Small renderer helpers: the camera view records and their list, node lists from the
// renderer's node pool, the translation setters of transforms, the character-effects settings
// assets, and the package name rules. The affine inverse is core math's Mat44_InverseAffine;
// a transform's world matrix is goTransform::GetWorldMatrix (it tells the main thread itself).
// Main thread.
//
//   renCameraView* view = renCameraView_Create();
//   renCameraView_SetFlags(view, 6);            // kind 0: a main view
//   renCameraViews().PushFront(view);
#pragma once

#include "core/math/vec4.h"
#include "render/fx/fx_process.h"

#include <cstdint>

class wadContext;
struct goTransform;
struct goTransformNode;
struct PooledListNode;

enum eRenCameraViewKind : int32_t {
    kRenCameraViewMain = 0,
    kRenCameraViewSecond = 1, // draws the second view's post-effect list
    kRenCameraViewScreen = 2,
    kRenCameraViewOverlay = 3,
};

/// One camera the renderer draws from; its list links come first.
struct renCameraView {
    renCameraView* next;
    renCameraView* prev;
    uint32_t flags;
    int32_t kind;
    void* data;               // the camera it stands for
    int32_t primary;          // 1: the renderer's primary built-in view
    renFXLink postEffects[2]; // the post-effect chain of each view slot
};

/// A block for one camera view record (16-byte aligned, from the current heap), its post-effect
/// lists empty; null when none.
renCameraView* renCameraView_Create();
void renCameraView_Destroy(renCameraView* view);
/// Stores the flags; the kind is 0 for bit 0 or 2, else 2 for bit 1, else 3 for bit 3, else 0.
void renCameraView_SetFlags(renCameraView* view, uint32_t flags);
/// Bit 1 or 3 set.
bool renCameraView_IsScreenOrOverlay(const renCameraView* view);
/// Bit 1, 2 or 3 set.
bool renCameraView_HasViewBits(const renCameraView* view);

/// A circular doubly linked list of camera view records with a sentinel.
class renCameraViewList {
public:
    renCameraViewList() { Reset(); }
    renCameraViewList(const renCameraViewList&) = delete;
    renCameraViewList& operator=(const renCameraViewList&) = delete;

    /// Empty: the sentinel linked to itself.
    void Reset();
    void PushFront(renCameraView* view);
    void Remove(renCameraView* view);
    renCameraView* Begin() { return sentinel_.next; }
    renCameraView* End() { return &sentinel_; }
    static renCameraView* Next(renCameraView* view) { return view->next; }
    /// The record whose data pointer is `data`, or null.
    renCameraView* Find(const void* data);

private:
    renCameraView sentinel_{};
};
/// The renderer's list of camera views.
renCameraViewList& renCameraViews();

/// Node lists over the renderer's node pool (the list-node pool, core/memory/pooled_list.h).
/// A node holding `data`, put at the head of the list; null when no node can be had.
PooledListNode* NodeList_PushFront(PooledListNode* head, void* data);
/// Unlinks the node and gives it back to the pool.
void NodeList_Remove(PooledListNode* head, PooledListNode* node);
/// Every node of the list back to the pool (error paths).
void NodeList_FreeAll(PooledListNode* head);

/// Store the translation, advance the transform generation, mark the node changed.
void renTransform_SetTranslation(goTransform* transform, Vec4 translation);
void renTransformNode_SetTranslation(goTransformNode* node, Vec4 translation);

/// The character-effects settings assets ("CharacterFX_Globals", type 280;
/// "CharacterFX_Neighbors", type 284) found in any loaded package, or null.
const void* renCharacterFx_FindGlobals();
const void* renCharacterFx_FindNeighbors();
/// The caching forms: store what they found; false when it was not found.
bool renCharacterFx_CacheGlobals();
bool renCharacterFx_CacheNeighbors();
const void* renCharacterFx_Globals();
const void* renCharacterFx_Neighbors();
/// Sets the renderer's character-effects flag.
void renCharacterFx_Enable();
bool renCharacterFx_Enabled();

/// The package name rules on a package context's name.
bool renIsPermanentPackage(const wadContext* package);
bool renIsLevelResourcePackage(const wadContext* package);
