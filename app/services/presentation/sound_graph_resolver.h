// How package-made sound graphs and portals find what their references name: the zone and
// portal objects by id path in the client's package (the path continued from the client's
// owner first, then taken alone), a zone's region by the volume's name in the package's
// registries, and a portal object's first portal client.
//
//   sound::wwise::SetGraphResolver(SoundGraphResolver());
#pragma once

#include "sound/graph.h"

class goGameObject;
class wadContext;

/// The resolver the engine installs for the sound server.
sound::wwise::GraphResolver SoundGraphResolver();

/// The object a reference's GUID path text names, seen from `owner` (null: the path alone).
goGameObject* SoundReferenceObject(wadContext* package, const goGameObject* owner, const char* guidPath);
