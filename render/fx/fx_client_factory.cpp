#include "render/fx/fx_client_factory.h"

#include "render/fx/fx_seams.h"

// The curve clients themselves are the particle module's: until it exists a factory makes
// nothing.
template <int32_t Kind, class LoadParm, class Parm, class Client>
svrClientParm* fxClientFactory<Kind, LoadParm, Parm, Client>::CreateParm(const void*) {
    FxSeam(eFxSeam::kCurveClients);
    return nullptr;
}

template <int32_t Kind, class LoadParm, class Parm, class Client>
svrClient* fxClientFactory<Kind, LoadParm, Parm, Client>::CreateClient(const svrClientParm*, void*) {
    FxSeam(eFxSeam::kCurveClients);
    return nullptr;
}

template class fxClientFactory<0, fxNurbsCurveLoadParm, fxNurbsCurveParm, fxNurbsCurve>;
template class fxClientFactory<1, fxPolyLineLoadParm, fxPolyLineParm, fxPolyLine>;

namespace {
// Constant data: the objects exist from the program's load on; start-up only enters them.
constinit fxNurbsCurveFactory g_nurbsCurveFactory;
constinit fxPolyLineFactory g_polyLineFactory;
} // namespace

constinit fxClientFactoryBase* fxClientFactoryTable[kFxClientFactoryCount] = {};

fxClientFactoryBase* fxClientFactory_ForKind(uint32_t kind) {
    return kind < uint32_t(kFxClientFactoryCount) ? fxClientFactoryTable[kind] : nullptr;
}

void fxClientFactories_Setup() {
    fxClientFactoryTable[fxNurbsCurveFactory::kKind] = &g_nurbsCurveFactory;
    fxClientFactoryTable[fxPolyLineFactory::kKind] = &g_polyLineFactory;
}

void fxClientFactories_Destroy() {
    for (fxClientFactoryBase*& slot : fxClientFactoryTable) slot = nullptr;
}
