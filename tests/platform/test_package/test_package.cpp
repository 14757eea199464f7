// Entry points of the test package, the same as any package's.

#include "maps_sdk.h"

MAPS_PACKAGE_EXPORT MAPSInt32 MAPSPckInit(MAPSEngineInterface* engine, MAPSInt32 interfaceVersion) {
    // A host built against another interface version gets -1 before its engine pointer is kept.
    if (engine == nullptr || interfaceVersion != MAPS_ENGINE_INTERFACE_VERSION) return -1;
    MAPS::KeepEngineInterface(engine);
    return 0;
}

MAPS_PACKAGE_EXPORT MAPSInt32 MAPSGetModulesDefStruct(const char* group, MAPSInt32 index,
                                                      MAPSModuleDefStruct** record) {
    // A null record turns the call into a plain count query; the count is returned either way.
    if (record != nullptr) *record = MAPSModuleDefinition::RecordInGroup(group, index);
    return MAPSModuleDefinition::CountInGroup(group);
}
