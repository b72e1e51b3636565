// The effect server's two client factories, one per client kind byte of a parameter record:
// slot 0 makes NURBS curves, slot 1 poly-lines (render/fx/curves/fx_curves.h). The effect
// contexts forward the creation and release of parameter records and clients to the factory of
// the kind. Main thread.
#pragma once

#include <cstdint>

class svrContextBase;
struct svrClient;
struct svrClientParm;
struct svrClientType;

class fxClientFactoryBase {
public:
    virtual ~fxClientFactoryBase() = default;
    /// A parameter record from a package's load record (the chunk gives its size, name and id);
    /// null when none is made.
    virtual svrClientParm* CreateParm(const void* chunkHeader, const svrClientType* record) = 0;
    /// Frees a parameter record this factory made.
    virtual void ReleaseParm(svrClientParm* parm) = 0;
    /// The client of a parameter record for a game object (from the current heap); null when
    /// none is made.
    virtual svrClient* CreateClient(const svrClientParm* parm, void* gameObject) = 0;
    /// Destroys a client this factory made and frees its block.
    virtual void DestroyClient(svrClient* client) = 0;
    /// The per-frame hook of a context's clients of this kind.
    virtual void UpdateClients(svrContextBase* context) = 0;
};

/// The factory of one client kind; the kind equals its slot in the factory table.
template <int32_t Kind, class LoadParm, class Parm, class Client>
class fxClientFactory : public fxClientFactoryBase {
public:
    static constexpr int32_t kKind = Kind;
    svrClientParm* CreateParm(const void* chunkHeader, const svrClientType* record) override;
    void ReleaseParm(svrClientParm* parm) override;
    svrClient* CreateClient(const svrClientParm* parm, void* gameObject) override;
    void DestroyClient(svrClient* client) override;
    /// Neither curve kind does anything per frame.
    void UpdateClients(svrContextBase*) override {}
};

struct fxNurbsCurveLoadParm;
struct fxNurbsCurveParm;
class fxNurbsCurve;
struct fxPolyLineLoadParm;
struct fxPolyLineParm;
class fxPolyLine;
using fxNurbsCurveFactory = fxClientFactory<0, fxNurbsCurveLoadParm, fxNurbsCurveParm, fxNurbsCurve>;
using fxPolyLineFactory = fxClientFactory<1, fxPolyLineLoadParm, fxPolyLineParm, fxPolyLine>;

constexpr int32_t kFxClientFactoryCount = 2;
/// Null until start-up enters the factories, and again after exit.
extern fxClientFactoryBase* fxClientFactoryTable[kFxClientFactoryCount];
/// The factory of a record's kind byte; null for a kind without one.
fxClientFactoryBase* fxClientFactory_ForKind(uint32_t kind);

/// Start-up: slot 0 the NURBS-curve factory, slot 1 the poly-line factory.
void fxClientFactories_Setup();
/// Exit: both slots emptied.
void fxClientFactories_Destroy();
