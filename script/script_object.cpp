/*
 * Creates an object's typed handle and releases it only while it resolves; a second release does
 * nothing.
 */
#include "script/script_object.h"

tScriptObjectBase::~tScriptObjectBase() {
    ReleaseHandle();
}

void tScriptObjectBase::ReleaseHandle() {
    if (handle != 0 && TypedHandle_Resolve(handle) != nullptr) TypedHandle_Release(handle);
}

void tScriptObjectBase::RegisterHandle(void* object, uint32_t* classTag) {
    TypedHandle_Create(&handle, nullptr, object, classTag, false);
}
