// Sphere helpers of the scene code: visibility in the main view, and when two moving spheres
// first touch. Plain functions; the main-view test reads the view records (main thread).
#pragma once

#include "core/math/vec4.h"

struct renView;

/// Centre xyz, radius w. False without a set-up main view; else whether the sphere reaches
/// inside every plane of the view's frustum (kept in world space).
bool Camera_IsSphereVisible(Vec4 sphere);
/// The same against a given view (null: false).
bool renView_IsSphereVisible(const renView* view, Vec4 sphere);

/// The fraction of the motion (0..1) at which spheres A and B, moving from start to end, first
/// touch, in all four components: 0 when they touch at the start, -1 when they never do within
/// the motion (or move in step).
Vec4 Spheres_ContactTime(Vec4 startA, Vec4 endA, Vec4 startB, Vec4 endB, float radiusA, float radiusB);
