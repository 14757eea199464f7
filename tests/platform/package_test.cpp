// The package library's entry points, called the way the engine calls them.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "maps_engine.h"

namespace {

class PackageLibrary : public ::testing::Test {
  protected:
    // RTLD_NOW resolves every symbol while loading, so a package with an undefined one gives a
    // null handle here and not a crash in a later call. Each test asserts the handle first, as a
    // constructor cannot use ASSERT.
    PackageLibrary() : handle(dlopen(VELMO_INVENTORY_PCK, RTLD_NOW | RTLD_LOCAL)) {}
    ~PackageLibrary() override {
        if (handle != nullptr) dlclose(handle);
    }
    template <class F>
    F Entry(const char* name) {
        // Null when the library exports no such name. Nothing checks F against the exported
        // function, so the caller has to name the right type.
        return reinterpret_cast<F>(dlsym(handle, name));
    }

    void* handle;
};

TEST_F(PackageLibrary, AcceptsOnlyTheInterfaceVersionItWasBuiltFor) {
    ASSERT_NE(handle, nullptr) << dlerror();
    auto init = Entry<MAPSPckInitFunction>("MAPSPckInit");
    ASSERT_NE(init, nullptr);
    MAPSEngineInterface* engine = MAPS::Engine::Interface();
    // The refusals come first, so the final call also shows that they do not spoil a later correct
    // one.
    EXPECT_EQ(init(engine, MAPS_ENGINE_INTERFACE_VERSION + 1), -1);
    EXPECT_EQ(init(engine, MAPS_ENGINE_INTERFACE_VERSION - 1), -1);
    EXPECT_EQ(init(nullptr, MAPS_ENGINE_INTERFACE_VERSION), -1);
    EXPECT_EQ(init(engine, MAPS_ENGINE_INTERFACE_VERSION), 0);
}

TEST_F(PackageLibrary, ListsTheRecordsOfAGroupByCountAndIndex) {
    ASSERT_NE(handle, nullptr) << dlerror();
    auto list = Entry<MAPSGetModulesDefStructFunction>("MAPSGetModulesDefStruct");
    ASSERT_NE(list, nullptr);
    // The address is only a non-null marker, never read through: the null found after the call
    // must have been written by it.
    MAPSModuleDefStruct* record = reinterpret_cast<MAPSModuleDefStruct*>(&handle);
    EXPECT_EQ(list("NoSuchGroup", 0, &record), 0);
    EXPECT_EQ(record, nullptr);

    // A null record pointer asks for the count alone.
    const MAPSInt32 count = list("MAPSComponent", 0, nullptr);
    std::vector<std::string> names;
    for (MAPSInt32 i = 0; i < count; ++i) {
        ASSERT_EQ(list("MAPSComponent", i, &record), count);
        ASSERT_NE(record, nullptr);
        names.push_back(record->name);
    }
    record = reinterpret_cast<MAPSModuleDefStruct*>(&handle);
    // Valid indexes end at count - 1, so count itself has to clear the marker.
    list("MAPSComponent", count, &record);
    EXPECT_EQ(record, nullptr);

    // The engine lists the same records, in the same order.
    MAPS::Engine engine(false);
    EXPECT_EQ(engine.LoadPackage(VELMO_INVENTORY_PCK), names);
}

}  // namespace
