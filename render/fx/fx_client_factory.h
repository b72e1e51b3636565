// The effect server's two client factories, one per client kind byte of a parameter record:
// slot 0 makes NURBS curves, slot 1 poly-lines. The effect contexts forward the creation of
// parameter records and clients to the factory of the kind. Main thread.
#pragma once

#include <cstdint>

class svrContextBase;
struct svrClient;
struct svrClientParm;

class fxClientFactoryBase {
public:
    virtual ~fxClientFactoryBase() = default;
    /// A parameter record from a package's load record; null when none is made.
    virtual svrClientParm* CreateParm(const void* loadRecord) = 0;
    /// The client of a parameter record for a game object; null when none is made.
    virtual svrClient* CreateClient(const svrClientParm* parm, void* gameObject) = 0;
    /// The per-frame hook of a context's clients of this kind.
    virtual void UpdateClients(svrContextBase* context) = 0;
};

/// The factory of one client kind; the kind equals its slot in the factory table.
template <int32_t Kind, class LoadParm, class Parm, class Client>
class fxClientFactory : public fxClientFactoryBase {
public:
    static constexpr int32_t kKind = Kind;
    svrClientParm* CreateParm(const void* loadRecord) override;
    svrClient* CreateClient(const svrClientParm* parm, void* gameObject) override;
    /// Neither curve kind does anything per frame.
    void UpdateClients(svrContextBase*) override {}
};

struct fxNurbsCurveLoadParm;
struct fxNurbsCurveParm;
struct fxNurbsCurve;
struct fxPolyLineLoadParm;
struct fxPolyLineParm;
struct fxPolyLine;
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
