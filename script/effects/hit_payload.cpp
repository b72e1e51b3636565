#include "script/effects/hit_payload.h"

#include <new>

HitPayload::HitPayload()
    : hitTransform(Mat44_Identity()), source(nullptr), target(nullptr), overrideObject(nullptr),
      payload(nullptr), concussionEnabled(1) {}

void HitRecord_InitDefaults(HitRecord* record) {
    std::memset(static_cast<void*>(record), 0, sizeof(HitRecord));
    new (record) HitRecord();
}
