/*
 * Runs one movie request at a time through the video player. Movie_Request and Movie_Play only
 * record names and flags in g_movie, and Movie_Update turns them into actions, one state a call:
 * take the load token, open the file, wait for buffering, start, watch for the end, close.
 * Movie_Stop can cut in at any state and is the path that posts the interface events. What the
 * code needs from the game comes through g_movieHooks, where a null member falls back to a neutral
 * answer.
 */
#include "cinematics/video/movie.h"

#include "cinematics/video/video_player.h"
#include "core/text/string_hash.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

namespace {

MovieRequest g_movie{};
MovieHooks g_movieHooks{};

constexpr const char* kDefaultMaterial = "MAT_video";

// Names open files under the cinematics mount: letters, digits, '_', '-' and '.', at most 55,
// never "..", so no name reaches outside it.
bool PlainName(const char* name) {
    size_t length = 0;
    for (; name[length] != '\0'; ++length) {
        const char c = name[length];
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '_' || c == '-' || c == '.';
        // Index 55 is reserved for the terminator, so 55 plain characters pass and a 56th is
        // refused here. An empty name would pass, which is why callers test for it first.
        if (!plain || length >= kMovieNameChars - 1) return false;
    }
    return std::strstr(name, "..") == nullptr;
}

// Cut at 55 characters.
void Copy(char (&dst)[kMovieNameChars], const char* text) {
    std::snprintf(dst, sizeof dst, "%.*s", kMovieNameChars - 1, text);
}

int32_t* LoadToken() {
    return g_movieHooks.loadToken != nullptr ? g_movieHooks.loadToken() : nullptr;
}

// Clears the token only while it holds the movie's own value, so a load that another user has
// marked there is left alone. Calling it without holding the token does nothing.
void ReleaseToken() {
    int32_t* token = LoadToken();
    if (token != nullptr && *token == kMovieLoadToken) *token = 0;
}

void CloseVideo() {
    if (!VideoPlayer_IsOpen()) return;
    VideoPlayer& player = VideoPlayer_Get();
    // A player that is already closing is not stopped a second time.
    if (player.closing.load(std::memory_order_acquire) == 0) VideoPlayer_Stop();
}

void Forget() {
    // Clears bits 0..4 only: flags 0x31 becomes 0x20, so the other users' bits survive the end of
    // a movie.
    g_movie.flags &= static_cast<uint8_t>(~kMovieOwnFlags);
    g_movie.movieName[0] = '\0';
    g_movie.materialName[0] = '\0';
    g_movie.requested = false;
    g_movie.state = 0;
}

bool Paused() {
    return g_movieHooks.gamePaused != nullptr && g_movieHooks.gamePaused();
}

void Post(int32_t id, uint64_t a, uint64_t b) {
    if (g_movieHooks.postEvent != nullptr) g_movieHooks.postEvent(id, a, b, 0);
}

// State 3: the movie may start; false while it waits.
bool StartPlayback() {
    if ((g_movie.flags & kMoviePlayRequested) == 0) return false;
    const char* death = g_movieHooks.deathMovieName != nullptr ? g_movieHooks.deathMovieName() : nullptr;
    const bool inGame = g_movieHooks.inGame == nullptr || g_movieHooks.inGame();
    // The death movie is held back until the game reports being in game; the name is compared
    // without case. Other movies skip this wait.
    if (death != nullptr && death[0] != '\0' && strcasecmp(g_movie.movieName, death) == 0 && !inGame)
        return false;
    // Movies asked for by a level entity do not start while the game is paused. The request stays
    // in state 3 and is tried again on the next update.
    if ((g_movie.flags & kMovieFromLevelEntity) != 0 && Paused()) return false;
    const char* material = g_movie.materialName[0] != '\0' ? g_movie.materialName : kDefaultMaterial;
    g_movie.materialOwner =
        g_movieHooks.findMaterialOwner != nullptr ? g_movieHooks.findMaterialOwner(material) : nullptr;
    Copy(g_movie.playingMovieName, g_movie.movieName);
    // Skips the four characters of "MAT_", which Movie_Play put in front; the default material is
    // recorded as an empty string.
    Copy(g_movie.playingMaterial, g_movie.materialName[0] != '\0' ? g_movie.materialName + 4 : "");
    const bool overlay = g_movieHooks.interfaceOverlay != nullptr && g_movieHooks.interfaceOverlay();
    // Value 2 sets bit 1, which state 5 of Movie_Update tests to keep a movie in the world from
    // ending at its last frame.
    g_movie.displayMode = overlay ? 2 : 0;
    // Full screen: the pad may skip it and it takes 16:9; in the world it keeps playing.
    VideoPlayer_Get().videoFlags = overlay ? kVideoLooping : kVideoSkippable;
    if (!overlay) VideoPlayer_ForceWidescreen();
    return true;
}

} // namespace

MovieRequest& Movie_State() {
    return g_movie;
}

void Movie_InstallHooks(const MovieHooks* hooks) {
    g_movieHooks = hooks != nullptr ? *hooks : MovieHooks{};
}

void Movie_Request(bool fromLevelEntity, const char* name) {
    // Naming the current movie again, in any case, changes nothing, not even the level entity
    // flag. Movie_Play can therefore repeat the name of a movie that is already opening.
    if (name == nullptr || name[0] == '\0' || strcasecmp(name, g_movie.movieName) == 0) return;
    if (!PlainName(name)) {
        std::fprintf(stderr, "movie: \"%.64s\" is not a plain movie name; refused\n", name);
        return;
    }
    Copy(g_movie.movieName, name);
    g_movie.requested = true;
    if (fromLevelEntity)
        g_movie.flags |= kMovieFromLevelEntity;
    else
        g_movie.flags &= static_cast<uint8_t>(~kMovieFromLevelEntity);
}

void Movie_Play(bool fromLevelEntity, const char* name, const char* material) {
    if (name != nullptr && name[0] != '\0') Movie_Request(fromLevelEntity, name);
    // With no name given, play applies to the movie named earlier; with none recorded there is
    // nothing to play.
    if (g_movie.movieName[0] == '\0') return;
    if (material != nullptr && material[0] != '\0' && !PlainName(material)) {
        std::fprintf(stderr, "movie: \"%.64s\" is not a plain material name; refused\n", material);
        return;
    }
    if (material != nullptr && material[0] != '\0')
        std::snprintf(g_movie.materialName, sizeof g_movie.materialName, "MAT_%s", material);
    else
        g_movie.materialName[0] = '\0';
    // State 3 waits for this flag, so a movie that was only requested is opened and buffered but
    // does not start.
    g_movie.flags |= kMoviePlayRequested;
}

void Movie_Control(int32_t kind) {
    switch (kind) {
    case 0:
        Movie_Stop();
        break;
    case 1:
        VideoPlayer_Pause(1);
        break;
    case 2:
        if (g_movieHooks.stopPauseTimer != nullptr) g_movieHooks.stopPauseTimer();
        VideoPlayer_Pause(2);
        break;
    default:
        break;
    }
}

void Movie_Stop() {
    CloseVideo();
    ReleaseToken();
    // Both hashes are taken before Forget empties the names; an empty name is sent as 0.
    const uint64_t movie = g_movie.movieName[0] != '\0' ? StringHash64NoCase(g_movie.movieName) : 0;
    const uint64_t material = g_movie.materialName[0] != '\0' ? StringHash64NoCase(g_movie.materialName) : 0;
    // From state 5 on the movie has shown a frame and only the stopped event goes out. Earlier, a
    // pending request posts cancelled and then stopped. With no request, nothing is posted.
    if (g_movie.state > 4) {
        Post(kUiEvtMovieStopped, movie, material);
    } else if (g_movie.requested) {
        Post(kUiEvtMovieCancelled, movie, material);
        Post(kUiEvtMovieStopped, movie, material);
    }
    Forget();
    if (g_movieHooks.clearPauseReason0 != nullptr) g_movieHooks.clearPauseReason0();
    g_movie.materialOwner = nullptr;
    g_movie.coversScreen = false;
}

bool Movie_IsReady() {
    return VideoPlayer_IsOpen() && VideoPlayer_IsBuffered();
}

bool Movie_CoversScreen() {
    return g_movie.coversScreen;
}

void Movie_StopIfIn(const WadMemoryRange& range) {
    if (range.Contains(g_movie.materialOwner)) Movie_Stop();
}

void Movie_Update() {
    if (!g_movie.requested) return;
    switch (g_movie.state) {
    case 0: {
        int32_t* token = LoadToken();
        // Waits while anyone holds the token or an earlier video is still open, then claims the
        // token for the next call's open.
        if ((token != nullptr && *token != 0) || VideoPlayer_IsOpen()) return;
        if (token != nullptr) *token = kMovieLoadToken;
        g_movie.state = 1;
        return;
    }
    case 1:
        VideoPlayer_Get().paused = 0;
        VideoPlayer_Open(g_movie.movieName); // closes again when no decoder can be made
        ReleaseToken();
        g_movie.state = 2;
        return;
    case 2:
        if (Movie_IsReady()) g_movie.state = 3;
        return;
    case 3:
        if (StartPlayback()) g_movie.state = 4;
        return;
    case 4:
        // The screen counts as covered only once the player reports a non-zero frame, not as soon
        // as playback is allowed.
        if (VideoPlayer_IsOpen() && VideoPlayer_CurrentFrame() != 0) {
            g_movie.coversScreen = true;
            g_movie.state = 5;
        }
        return;
    case 5: {
        video::BINK* bink = VideoPlayer_Get().video.load(std::memory_order_acquire);
        // A full-screen movie of 300 frames stays here while the current frame is below 300. One
        // in the world stays until its video pointer is gone or Movie_Stop is called.
        if (bink != nullptr && ((g_movie.displayMode & 2) != 0 || VideoPlayer_CurrentFrame() < bink->frames))
            return;
        g_movie.coversScreen = false;
        g_movie.state = 6;
        return;
    }
    // States 6 and 7 each let one call pass, so the video closes on the third call after the one
    // that saw the end.
    case 6:
        g_movie.state = 7;
        return;
    case 7:
        g_movie.state = 8;
        return;
    default:
        CloseVideo();
        Forget();
        return;
    }
}
