// The AI-job half of "AIUtil": a script writes the request an AI's theater-of-operations record
// or follow point cloud memory carries (the AI job pass serves it later in the frame) and reads
// back the last results. The records and the tweaks named by a script are the AI system's,
// reached through LuaAIUtilJobServices; a null entry answers "none". VM thread.
//
//   AIUtil.TheaterOfOperationsUpdate(self, {TweakName = "TOO_Flank", Target = hero})
//   local r = AIUtil.TheaterOfOperationsCalculateResult(self, {TweakName = "TOO_Flank"})
//   local p = AIUtil.FollowPointCloudUpdate(self, {TweakName = "FPC_Close", FollowTarget = hero})
#pragma once

class goAI;
struct TheaterOfOperationsData;
struct tTheaterOfOperationsParameters;
struct FollowPointCloudMemory;
namespace dc {
struct tAIFollowPointCloud;
}

struct LuaAIUtilJobServices {
    /// The AI's theater record, or null when it has none.
    TheaterOfOperationsData* (*theaterData)(goAI* ai);
    /// The theater tweak of that name in the AI's package (copied into the plain parameters the
    /// job takes), or null.
    const tTheaterOfOperationsParameters* (*theaterTweak)(goAI* ai, const char* name);
    FollowPointCloudMemory* (*followMemory)(goAI* ai);
    const dc::tAIFollowPointCloud* (*followTweak)(goAI* ai, const char* name);
};
void LuaAIUtilJobServices_Set(const LuaAIUtilJobServices* services);
const LuaAIUtilJobServices& LuaAIUtilJobServices_Get();
/// The AI's follow point cloud memory through the installed services; null when it has none.
FollowPointCloudMemory* LuaAIUtil_FollowMemory(goAI* ai);

/// Adds the job rows to "AIUtil" (once, before any VM exists).
void LuaAIUtilJobsInit();
