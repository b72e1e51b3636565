/*
 * Forwards a node's start and stop to a replaceable table of soldier functions, passing the
 * definition record at the start.
 */
#include "script/nodes/lookat_node.h"

#include "script/script_registry.h"

namespace {

const LookAtNodeHost kEngine = {
    [](goSoldier* creature) { return creature != nullptr; },
    [](goSoldier*, const tActionEnableLookAt&) {},
    [](goSoldier*) {},
};
const LookAtNodeHost* g_host = &kEngine;

} // namespace

// Keeps the pointer and makes no copy, so the table must outlive its installation.
void LookAtNode_Install(const LookAtNodeHost* host) {
    g_host = host != nullptr ? host : &kEngine;
}

void SCR_EnableLookAt::OnFirstStart(goSoldier* creature) {
    if (!g_host->isSoldier(creature)) return;
    g_host->enableLookAt(creature, ActionRecord_As<tActionEnableLookAt>(Definition()));
}

void SCR_EnableLookAt::OnStop(goSoldier* creature) {
    if (g_host->isSoldier(creature)) g_host->disableLookAt(creature);
}

bool SCR_EnableLookAt_Register(const char* name) {
    return ScriptNodeType_Register<SCR_EnableLookAt>(name, "CR_EnableLookAt");
}
