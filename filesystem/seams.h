// Services of other subsystems that the file layer calls and that do not exist yet. Each is a
// clearly named stand-in that answers the neutral value; its owner replaces it.
#pragma once

/// The voice-language folder of the language settings ("english(us)"), empty until a voice
/// language is chosen. Stand-in until the platform services' language settings exist: "".
const char* FileSeam_VoiceLanguageFolder();
