// What the package layer asks of game objects when it finishes a load: a client's id path,
// its object, an object's GUID path, flags and name; and each package's object pool.
// Installed once at start-up (main thread).
#pragma once

void goGameObject_InstallPackageHooks();
