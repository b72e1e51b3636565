/*
 * Answers an empty string literal, which the caller must not free.
 */
#include "filesystem/seams.h"

const char* FileSeam_VoiceLanguageFolder() {
    return "";
}
