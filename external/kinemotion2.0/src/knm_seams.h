// Pieces of the library that do not exist yet, as named stand-ins. Each is listed in the seam
// table (app/seams.cpp, under "Physics servers") until its owner replaces it.
//
// knmGetLargeCompoundAabb: the shape-box table's large-compound slot holds knmGetNoAabb (the
// caller's preset box stays) until the large-compound shape exists.
#pragma once
