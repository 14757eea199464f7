// The package side of the SDK, linked into every package: its groups of definition records, the
// engine interface it kept, and the free host reports that go through that interface.

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "maps_sdk.h"

namespace {

struct Group {
    std::string name;
    std::vector<std::pair<std::string, MAPSModuleDefStruct*>> records;  // class name, record
};

// Built on first use: component files register from their static initialisers.
std::vector<Group>& Groups() {
    static std::vector<Group> groups;
    return groups;
}

const Group* FindGroup(const char* name) {
    if (name == nullptr) return nullptr;
    for (const Group& group : Groups()) {
        if (group.name == name) return &group;
    }
    return nullptr;
}

// Null until KeepEngineInterface is called; atomic because reports may come from several threads.
std::atomic<MAPSEngineInterface*> keptEngine{nullptr};

void ReportExternal(const MAPSString& text, int level, int code) {
    // Loaded once, so that the pointer tested is the pointer used even if another thread stores a
    // new one.
    if (MAPSEngineInterface* engine = keptEngine.load()) {
        engine->ReportExternal(text, level, code);
        return;
    }
    static const char* const names[] = {"information", "warning", "error"};
    // Without an engine the text goes to stderr and the code is dropped. The level indexes names
    // directly, so it must be 0 to 2, as the three wrappers below pass.
    std::fprintf(stderr, "[%s] %s\n", names[level], text.c_str());
}

}  // namespace

MAPSModuleDefinition::MAPSModuleDefinition(const char* className, const char* group,
                                           void* /*reserved*/, MAPSModuleDefStruct* record,
                                           void (*init)(), void (*exit)())
    : exit_(nullptr) {
    // A linear search by name; groups and their records keep the order of registration.
    std::vector<Group>& groups = Groups();
    Group* target = nullptr;
    for (Group& existing : groups) {
        if (existing.name == group) target = &existing;
    }
    if (target == nullptr) {
        groups.push_back({group, {}});
        // Taken after push_back, which may move the groups and invalidate earlier pointers.
        target = &groups.back();
    }
    for (const auto& [name, registered] : target->records) {
        // The first registration of a class in a group wins. A duplicate runs neither init nor
        // exit, since exit_ is still null when its destructor runs.
        if (name == className) {
            std::printf("Module %s already referenced in the category %s\n", className, group);
            return;
        }
    }
    // Only the pointer is stored, so the record must outlive the group list's use of it.
    target->records.emplace_back(className, record);
    exit_ = exit;
    if (init != nullptr) init();
}

MAPSModuleDefinition::~MAPSModuleDefinition() {
    if (exit_ != nullptr) exit_();
}

MAPSInt32 MAPSModuleDefinition::CountInGroup(const char* group) {
    // A null or unknown group counts as empty.
    const Group* found = FindGroup(group);
    return found != nullptr ? static_cast<MAPSInt32>(found->records.size()) : 0;
}

MAPSModuleDefStruct* MAPSModuleDefinition::RecordInGroup(const char* group, MAPSInt32 index) {
    const Group* found = FindGroup(group);
    // The sign is tested before the cast, which would turn a negative index into a huge one. Valid
    // indexes run from 0 to CountInGroup - 1.
    if (found == nullptr || index < 0 || static_cast<std::size_t>(index) >= found->records.size()) {
        return nullptr;
    }
    return found->records[static_cast<std::size_t>(index)].second;
}

namespace MAPS {

void KeepEngineInterface(MAPSEngineInterface* engine) {
    keptEngine.store(engine);
}

}  // namespace MAPS

void ReportExternalInfo(const MAPSString& text, int code) {
    ReportExternal(text, 0, code);
}
void ReportExternalWarning(const MAPSString& text, int code) {
    ReportExternal(text, 1, code);
}
void ReportExternalError(const MAPSString& text, int code) {
    ReportExternal(text, 2, code);
}
