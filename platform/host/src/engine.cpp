/*
 * Loads component packages as shared libraries, builds named components from their models,
 * connects outputs to inputs and runs the diagram, with a thread for each component or one Core
 * call at a time on the caller's thread. BeginRun and FinishRun bracket both kinds of run; between
 * them a component passes through Birth, repeated Core and Death by way of Call, which turns
 * exceptions into reports. Components and connections can be added only between runs, while some
 * properties may also change during one. Elements, phases and stop flags are shared under the
 * engine's data mutex; properties and reports have mutexes of their own. The harness calls at the
 * end feed inputs and read back outputs and reports.
 */
#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <utility>

#include "engine_state.h"
#include "maps_engine.h"
#include "players.h"

namespace MAPS::detail {

namespace {

// Every engine of the process, oldest first: free reports made off component threads go to the
// newest one.
std::mutex enginesMutex;
// Not owned: an Engine adds its state when built and erases it when destroyed, both under the
// mutex.
std::vector<EngineState*> engines;

// Levels of 2 and more all read as errors, the same threshold at which Report counts a run error;
// negative levels read as information.
const char* LevelName(int level) {
    if (level <= 0) return "information";
    if (level == 1) return "warning";
    return "error";
}

// Holds no state, so one object can serve every engine. The engine is found at the time of the
// report: that of the current instance first, then the newest one, and stderr when no engine
// exists.
class ProcessInterface final : public MAPSEngineInterface {
  public:
    void ReportExternal(const MAPSString& text, int level, int code) override {
        if (InstanceState* current = CurrentInstance()) {
            current->engine.Report({level, current->name, text, code, 0, true});
            return;
        }
        // Held during the whole report: the destructor of an engine needs this mutex to take
        // itself off the list, so the engine chosen here cannot go away in the middle of Report.
        std::lock_guard lock(enginesMutex);
        if (!engines.empty()) {
            engines.back()->Report({level, "", text, code, 0, true});
        } else {
            std::fprintf(stderr, "[%s] %s\n", LevelName(level), text.c_str());
        }
    }
};

ProcessInterface processInterface;

}  // namespace

// Takes the record by value so that it can be moved into the queue. The line is echoed under the
// lock, which keeps lines from several threads whole and in the same order as the kept records.
void EngineState::Report(ReportRecord record) {
    std::lock_guard lock(reportsMutex);
    if (echo) {
        std::string line = std::string("[") + LevelName(record.level) + "] ";
        if (!record.instance.empty()) line += record.instance + ": ";
        line += record.text;
        std::cout << line << std::endl;
    }
    // Comes before the test of keptReports, so errors count even when no report is kept. Errors
    // reported between runs are not counted.
    if (record.level >= 2 && mode != RunMode::None) ++runErrors;
    if (keptReports == 0) return;
    // The queue drops its oldest record when full: with keptReports at 3, the fourth report pushes
    // out the first.
    if (reports.size() == keptReports) reports.pop_front();
    reports.push_back(std::move(record));
}

// Microseconds since BeginRun in a threaded run. While stepping or between runs, it is the value
// last given to SetTime, so a stepped test decides what time its components see.
MAPSTimestamp EngineState::Now() const {
    if (mode == RunMode::Threaded) {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now() - start)
            .count();
    }
    return stepTime;
}

}  // namespace MAPS::detail

namespace MAPS {

using detail::CurrentScope;
using detail::ElementState;
using detail::EngineState;
using detail::InputState;
using detail::InstanceState;
using detail::OutputState;
using detail::Phase;
using detail::PropertyState;
using detail::RunMode;

namespace {

// Stopped is a stop exception, Failed is any other one. The run code treats both alike: whatever
// is not Done leads to EndRun.
enum class Outcome { Done, Stopped, Failed };

// Runs one of the component's operations the way the engine handles every one of them: a stop
// ends it quietly, a host error was reported when raised, any other exception is reported here.
Outcome Call(InstanceState& instance, const char* operation, void (MAPSModuleBase::*call)()) {
    // Makes the instance current while its code runs, so that a free report made inside the call
    // carries its name and goes to its engine.
    CurrentScope scope(instance);
    try {
        (instance.component.get()->*call)();
        return Outcome::Done;
    } catch (int code) {
        // An ErrorException passes both tests without a report here and ends as Failed, since it
        // was reported when raised; a second report would count the same error twice.
        if (code == StopException) return Outcome::Stopped;
        if (code != ErrorException) {
            instance.Report(
                std::string(operation) + " failed: int exception " + std::to_string(code), 2);
        }
    } catch (const std::exception& error) {
        instance.Report(std::string(operation) + " failed: " + error.what(), 2);
    } catch (...) {
        instance.Report(std::string(operation) + " failed: unknown exception", 2);
    }
    return Outcome::Failed;
}

// Death, then the inputs let go of their elements: a writer waiting for room there goes on.
void EndRun(InstanceState& instance) {
    // Runs before the data lock is taken, and its outcome is not looked at: a Death that fails is
    // reported by Call, and the instance still ends and lets go of its elements.
    Call(instance, "Death", &MAPSModuleBase::Death);
    std::lock_guard lock(instance.engine.data);
    instance.phase = Phase::Ended;
    for (auto& input : instance.inputs) input->Release();
    // Wakes writers waiting for room, and also RunFor and RunUntilSourcesEnd, whose conditions
    // depend on the phase just set.
    instance.engine.changed.notify_all();
}

// The body of a component's thread. Core repeats until a stop is requested or a call does not end
// as Done. When Birth fails, Core is skipped but Death still runs.
void RunThread(InstanceState& instance) {
    // "maps <instance>", cut to the 15 characters a thread name holds.
    pthread_setname_np(pthread_self(), ("maps " + instance.name).substr(0, 15).c_str());
    if (Call(instance, "Birth", &MAPSModuleBase::Birth) == Outcome::Done) {
        while (true) {
            {
                // The lock covers just the reading of the flag. Core must run without it, or no
                // other component could exchange elements meanwhile.
                std::lock_guard lock(instance.engine.data);
                if (instance.stopRequested) break;
            }
            if (Call(instance, "Core", &MAPSModuleBase::Core) != Outcome::Done) break;
        }
    }
    EndRun(instance);
}

// Splits at the first dot: "cam.out.x" gives "cam" and "out.x". This is unambiguous because Create
// refuses instance names with a dot. A path without a dot gives an empty second part, which the
// callers then look up like any other name.
std::pair<std::string, std::string> SplitName(const std::string& path) {
    const std::size_t dot = path.find('.');
    if (dot == std::string::npos) return {path, ""};
    return {path.substr(0, dot), path.substr(dot + 1)};
}

// The whole text must be a number that fits: "12" and "-3" pass, while "12x", " 5", "+5" and a
// value out of range fail. On failure the value may still have been written, as with "12x", which
// leaves 12, so callers must test the result first.
bool ParseInteger(const std::string& text, MAPSInt64& value) {
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && stop == end && !text.empty();
}

// The path test of a path property; empty when it passes.
std::string PathProblem(const std::string& path, MAPSInt32 subtype) {
    // An empty path counts as not set and passes.
    if ((subtype & PathProperty) == 0 || path.empty()) return "";
    // Passing an error code keeps the filesystem calls from throwing; a path that cannot be
    // examined simply fails the test.
    std::error_code ignored;
    if ((subtype & ExistingFile) != 0) {
        // Both tests are needed: access() alone would also accept a readable directory.
        const bool readable =
            std::filesystem::is_regular_file(path, ignored) && ::access(path.c_str(), R_OK) == 0;
        if (!readable) return path + " does not exist or is not readable.";
    }
    if ((subtype & ExistingDirectory) != 0 && !std::filesystem::is_directory(path, ignored)) {
        return path + " is not a directory.";
    }
    return "";
}

}  // namespace

Engine::Engine(bool echoReports, std::size_t keptReports)
    : state_(std::make_unique<EngineState>(echoReports, keptReports)) {
    // The players are entered before any package can be loaded. LoadPackage ignores names already
    // known, so a package cannot replace a player.
    state_->models = detail::PlayerModels();
    std::lock_guard lock(detail::enginesMutex);
    // Done last, when the state is complete: from here on, free reports of other threads may reach
    // this engine.
    detail::engines.push_back(state_.get());
}

// The order matters. A run is ended first, so that no thread still uses a component; then
// components go, then the engine leaves the list of free reports, and the packages are closed last
// because they hold the code of the components.
Engine::~Engine() {
    if (state_->mode == RunMode::Threaded) Stop();
    if (state_->mode == RunMode::Stepping) StopStepping();
    // Newest first, each with its instance made current, so that what a destructor reports still
    // bears the instance's name. The instance states are cleared only after all components are
    // gone.
    for (auto it = state_->instances.rbegin(); it != state_->instances.rend(); ++it) {
        CurrentScope scope(**it);
        (*it)->component.reset();
    }
    state_->instances.clear();
    {
        std::lock_guard lock(detail::enginesMutex);
        std::erase(detail::engines, state_.get());
    }
    for (auto it = state_->packages.rbegin(); it != state_->packages.rend(); ++it) {
        dlclose(it->handle);
    }
}

// The same object for every engine, with static lifetime, so a package shared by two engines can
// keep the pointer after one of them is destroyed.
MAPSEngineInterface* Engine::Interface() {
    return &detail::processInterface;
}

// --- Packages -----------------------------------------------------------------------------------

std::vector<std::string> Engine::LoadPackage(const std::filesystem::path& file) {
    const std::string name = file.string();
    // RTLD_NOW resolves functions here, so a package with a missing symbol fails on loading and
    // not in the middle of a run. RTLD_LOCAL keeps its symbols out of the lookup for libraries
    // loaded later; packages all export the same entry names.
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        throw std::runtime_error("Cannot load package " + name + ": " + dlerror());
    }
    // dlopen gives the same handle for a library that is already open and raises its reference
    // count. The extra reference is given back, and the models found the first time are returned
    // without a second init.
    for (const auto& package : state_->packages) {
        if (package.handle == handle) {
            dlclose(handle);
            return package.models;
        }
    }
    // Does not return: it closes the library, reports and throws. The code below relies on this
    // when it calls `init` and `list` without another test.
    auto fail = [&](const std::string& text) {
        dlclose(handle);
        state_->Report({2, "", text, 0, 0, false});
        throw std::runtime_error(text);
    };
    auto init = reinterpret_cast<MAPSPckInitFunction>(dlsym(handle, "MAPSPckInit"));
    if (init == nullptr) fail(name + " is not a package: MAPSPckInit not found");
    auto list =
        reinterpret_cast<MAPSGetModulesDefStructFunction>(dlsym(handle, "MAPSGetModulesDefStruct"));
    if (list == nullptr) fail(name + " is not a package: MAPSGetModulesDefStruct not found");
    if (init(Interface(), MAPS_ENGINE_INTERFACE_VERSION) != 0) {
        fail("Package " + name + " refused engine interface version " +
             std::to_string(MAPS_ENGINE_INTERFACE_VERSION));
    }

    detail::Package package{name, handle, {}};
    // The call with a null record is made for its result, the number of models; the calls in the
    // loop then fetch one record each.
    const MAPSInt32 count = list("MAPSComponent", 0, nullptr);
    for (MAPSInt32 i = 0; i < count; ++i) {
        MAPSModuleDefStruct* record = nullptr;
        list("MAPSComponent", i, &record);
        // A record without a name or factory could not be created later, so it is skipped without
        // a report.
        if (record == nullptr || record->name == nullptr || record->factory == nullptr) continue;
        const std::string model = record->name;
        // The first model of a name wins, also between two records of one package, since accepted
        // models join the list at once.
        const bool known = std::any_of(state_->models.begin(), state_->models.end(),
                                       [&](const detail::Model& m) { return m.name == model; });
        if (known) {
            state_->Report({2, "",
                            "Model " + model + " of " + name +
                                " is ignored: a model of that name is already known.",
                            0, 0, false});
            continue;
        }
        // Just the pointer to the record is kept, and Create calls the factory through it, so the
        // package has to stay open as long as its models can be used.
        state_->models.push_back({model, record, false});
        package.models.push_back(model);
    }
    // Kept open even when every model was ignored, so that loading the file again finds the handle
    // and does not repeat the init.
    state_->packages.push_back(package);
    return package.models;
}

std::vector<std::string> Engine::Models() const {
    std::vector<std::string> names;
    for (const auto& model : state_->models) names.push_back(model.name);
    return names;
}

// --- Diagram ------------------------------------------------------------------------------------

namespace {

// Instances are held by pointer, so the reference stays good when Create adds more of them. An
// unknown name throws and never gives null, which lets callers use the result directly.
InstanceState& FindInstance(EngineState& engine, const std::string& name) {
    for (auto& instance : engine.instances) {
        if (instance->name == name) return *instance;
    }
    throw std::invalid_argument("Unknown instance: " + name);
}

void RequireStopped(const EngineState& engine, const char* what) {
    if (engine.mode != RunMode::None) {
        throw std::logic_error(std::string("Cannot ") + what + " while the diagram runs.");
    }
}

}  // namespace

// Builds the component, files it under the instance name and runs its first Dynamic. Until the
// factory has succeeded the state is local, so a refused or failed creation adds no instance to
// the diagram.
MAPSComponent& Engine::Create(const std::string& model, const std::string& instance) {
    RequireStopped(*state_, "create a component");
    const auto found = std::find_if(state_->models.begin(), state_->models.end(),
                                    [&](const detail::Model& m) { return m.name == model; });
    if (found == state_->models.end()) throw std::invalid_argument("Unknown model: " + model);
    // A dot would break the paths, which SplitName cuts at the first one: an instance "cam.1"
    // would be looked up as "cam".
    const bool valid = !instance.empty() && instance.find_first_of(". \t") == std::string::npos;
    if (!valid) throw std::invalid_argument("Invalid instance name: " + instance);
    for (const auto& existing : state_->instances) {
        if (existing->name == instance) {
            throw std::invalid_argument("Instance name already used: " + instance);
        }
    }

    // The state is made before its component, because the two scopes below tie the constructor to
    // it while the factory runs.
    auto state = std::make_unique<InstanceState>(*state_, instance, found->record, found->player);
    MAPSComponent* component = nullptr;
    {
        detail::ConstructionScope building(*state);
        CurrentScope current(*state);
        try {
            component = found->record->factory(instance.c_str(), found->record);
        } catch (const std::exception& error) {
            throw std::runtime_error("Cannot create " + instance + ": " + error.what());
        } catch (...) {
            throw std::runtime_error("Cannot create " + instance + ": the factory failed.");
        }
    }
    // A pointer alone is not enough, `built` must be set too. Deleting a null component does
    // nothing, so one branch serves both cases.
    if (component == nullptr || !state->built) {
        delete component;
        throw std::runtime_error("Cannot create " + instance + ": the factory built no component.");
    }
    state->component.reset(component);
    state->RefreshIoSettings();
    // Taken before the move below leaves `state` empty; the object itself does not move.
    InstanceState& created = *state;
    state_->instances.push_back(std::move(state));
    // The outcome is not used: when the first Dynamic fails, Call reports it and the instance
    // stays in the diagram.
    Call(created, "Dynamic", &MAPSModuleBase::Dynamic);
    return *created.component;
}

MAPSComponent& Engine::Component(const std::string& instance) {
    return *FindInstance(*state_, instance).component;
}

namespace {

// Carries the name and not a pointer to the property, because FindChange gives up the properties
// lock on return. Users take the lock again and look the property up anew.
struct PropertyChange {
    InstanceState& instance;
    std::string name;
};

PropertyChange FindChange(EngineState& engine, const std::string& path) {
    auto [instanceName, propertyName] = SplitName(path);
    InstanceState& instance = FindInstance(engine, instanceName);
    std::lock_guard lock(instance.propertiesMutex);
    if (instance.FindProperty(propertyName) == nullptr) {
        throw std::invalid_argument("Unknown property: " + path);
    }
    return {instance, propertyName};
}

// Sets the property with `apply` (which returns a refusal text, or empty), then reports the path
// test and runs Dynamic.
template <class Apply>
bool ChangeProperty(EngineState& engine, const std::string& path, Apply apply) {
    // An unknown instance or property throws here. A value the property does not accept is a
    // report and a false result instead.
    PropertyChange change = FindChange(engine, path);
    InstanceState& instance = change.instance;
    std::string refusal;
    std::string pathProblem;
    {
        // Released before the reports and before Dynamic, so that the component's code runs
        // without this lock held.
        std::lock_guard lock(instance.propertiesMutex);
        PropertyState& property = *instance.FindProperty(change.name);
        // Applies to threaded and stepped runs alike. Being tested first, it gives the reason
        // during a run even for a property that is also read-only.
        if (engine.mode != RunMode::None && property.changeAfterStart == 0) {
            refusal = property.name + ". This property can't be modified after start.";
        } else if (property.readOnly != 0) {
            refusal = property.name + ". This property is read-only.";
        } else {
            refusal = apply(property);
        }
        if (refusal.empty()) {
            property.valueMarker = 0;
            if (property.kind == MAPSPropertyValue::Kind::String) {
                pathProblem = PathProblem(property.text, property.subtype);
            }
        }
    }
    // A refusal leaves Dynamic uncalled. It is reported at level 2, so during a run it adds to the
    // error count.
    if (!refusal.empty()) {
        instance.Report(refusal, 2);
        return false;
    }
    // A path that fails its test is reported but not refused: the new value stays, Dynamic runs
    // and the result is true.
    if (!pathProblem.empty()) instance.Report(pathProblem, 2);
    // Reader types, FIFO sizes and subsampling cannot change in a run; each run starts by reading
    // them again.
    if (engine.mode == RunMode::None) instance.RefreshIoSettings();
    // Runs on the caller's thread, also during a threaded run. If it fails, Call reports that, and
    // the property keeps its new value.
    Call(instance, "Dynamic", &MAPSModuleBase::Dynamic);
    return true;
}

}  // namespace

bool Engine::SetProperty(const std::string& path, const std::string& text) {
    return ChangeProperty(*state_, path, [&](PropertyState& property) -> std::string {
        switch (property.kind) {
            case MAPSPropertyValue::Kind::Integer: {
                // Parsed into a local, so refused text leaves the property as it was.
                MAPSInt64 value = 0;
                if (!ParseInteger(text, value)) {
                    return text + " is not an integer value for " + property.name + ".";
                }
                property.integer = value;
                return "";
            }
            case MAPSPropertyValue::Kind::Boolean:
                // Exactly these four spellings are accepted; "True" or "yes" is refused.
                if (text == "true" || text == "1") {
                    property.integer = 1;
                } else if (text == "false" || text == "0") {
                    property.integer = 0;
                } else {
                    return text + " is not a boolean value for " + property.name + ".";
                }
                return "";
            case MAPSPropertyValue::Kind::Enumeration: {
                auto& values = property.enumeration.values;
                // Selects by position: with the values "a" and "b", the text "b" selects 1. If the
                // list is not fixed, the text "c" is appended and selected as 2; if it is fixed,
                // "c" is refused.
                const auto found = std::find(values.begin(), values.end(), text);
                if (found != values.end()) {
                    property.enumeration.selected = static_cast<MAPSInt32>(found - values.begin());
                } else if (property.fixedEnumValues != 0) {
                    return text + " is not a value of " + property.name + ".";
                } else {
                    values.push_back(text);
                    property.enumeration.selected = static_cast<MAPSInt32>(values.size() - 1);
                }
                return "";
            }
            // Any other kind takes the text as it is; the path test follows in ChangeProperty.
            default:
                property.text = text;
                return "";
        }
    });
}

// Unlike the text form, this one cannot add a value to an enumeration, and it refuses string
// properties instead of converting the number.
bool Engine::SetProperty(const std::string& path, MAPSInt64 value) {
    return ChangeProperty(*state_, path, [&](PropertyState& property) -> std::string {
        switch (property.kind) {
            case MAPSPropertyValue::Kind::Integer:
                property.integer = value;
                return "";
            case MAPSPropertyValue::Kind::Boolean:
                if (value != 0 && value != 1) {
                    return std::to_string(value) + " is not a boolean value for " + property.name +
                           ".";
                }
                property.integer = value;
                return "";
            case MAPSPropertyValue::Kind::Enumeration:
                // The number is an index: with three values, 0 to 2 are accepted. The negative
                // case is tested before the cast to an unsigned type.
                if (value < 0 ||
                    static_cast<std::size_t>(value) >= property.enumeration.values.size()) {
                    return std::to_string(value) + " is not an index of " + property.name + ".";
                }
                property.enumeration.selected = static_cast<MAPSInt32>(value);
                return "";
            default:
                return property.name + " is a string property.";
        }
    });
}

std::string Engine::PropertyText(const std::string& path) const {
    PropertyChange change = FindChange(*state_, path);
    std::lock_guard lock(change.instance.propertiesMutex);
    return detail::PropertyText(*change.instance.FindProperty(change.name));
}

// Links the two states in both directions. Every check comes before the first change, so a refused
// connection leaves both ends as they were.
void Engine::Connect(const std::string& outputPath, const std::string& inputPath) {
    if (state_->mode != RunMode::None) {
        throw std::invalid_argument("Cannot connect while the diagram runs.");
    }
    auto [outInstance, outName] = SplitName(outputPath);
    auto [inInstance, inName] = SplitName(inputPath);
    OutputState* output = FindInstance(*state_, outInstance).FindOutput(outName);
    if (output == nullptr) throw std::invalid_argument("Unknown output: " + outputPath);
    InputState* input = FindInstance(*state_, inInstance).FindInput(inName);
    if (input == nullptr) throw std::invalid_argument("Unknown input: " + inputPath);
    if (output->type != input->type) {
        throw std::invalid_argument("Cannot connect " + outputPath + " to " + inputPath +
                                    ": their element types differ.");
    }
    // An input has one source, while an output may have many targets. An input fed by the harness
    // also has a source, its feed, and so counts as connected.
    if (input->source != nullptr) {
        throw std::invalid_argument(inputPath + " is already connected.");
    }
    std::lock_guard lock(state_->data);
    output->targets.push_back(input);
    input->source = output;
}

// --- Runs ---------------------------------------------------------------------------------------

namespace {

void BeginRun(EngineState& engine, RunMode mode) {
    // Takes up property changes that affect inputs and outputs before any component code of the
    // run is called.
    for (auto& instance : engine.instances) instance->RefreshIoSettings();
    std::lock_guard lock(engine.data);
    // All instances are set to Running before the first thread starts or the first Birth is
    // called, so nothing left from the last run, such as an old stop request, can end the new one.
    for (auto& instance : engine.instances) {
        instance->phase = Phase::Running;
        instance->stopRequested = false;
        instance->stepIdle = false;
        for (auto& input : instance->inputs) input->ResetCounts();
    }
    // The zero point of Now() in a threaded run.
    engine.start = std::chrono::steady_clock::now();
    engine.mode = mode;
}

// After every Death: each input that lost elements says how many, the readers let go of their
// elements, the outputs free their buffers, so that the next run allocates them again.
void FinishRun(EngineState& engine) {
    // Collected under the data lock and reported after it is released, so that reporting does not
    // hold up the data.
    std::vector<std::pair<InstanceState*, std::string>> losses;
    {
        std::lock_guard lock(engine.data);
        for (auto& instance : engine.instances) {
            for (auto& input : instance->inputs) {
                std::string summary = detail::LossSummary(*input);
                if (!summary.empty()) losses.emplace_back(instance.get(), std::move(summary));
                input->Release();
            }
        }
        // A second pass, because an input may hold elements of any other instance's output: every
        // reader must have let go before the first buffers are freed.
        for (auto& instance : engine.instances) {
            for (auto& output : instance->outputs) output->Clear();
            for (auto& input : instance->inputs) {
                if (input->feed) input->feed->Clear();
            }
            instance->phase = Phase::Idle;
            instance->waitingReader = nullptr;
        }
    }
    for (const auto& [instance, summary] : losses) instance->Report(summary, 1);
    // Set last, since RequireStopped and Connect take this mode as the sign that the diagram may
    // change again.
    engine.mode = RunMode::None;
}

// Needs the data lock, which guards the phases. It is true for a diagram without instances, so
// RunFor on an empty one does not wait.
bool AllEnded(const EngineState& engine) {
    return std::all_of(engine.instances.begin(), engine.instances.end(),
                       [](const auto& instance) { return instance->phase == Phase::Ended; });
}

// A writer that waits for room on an output that has none yet.
bool AwaitsRoom(const InstanceState& instance) {
    // One full output is enough to hold the writer up. With nothing in the list, the instance is
    // not waiting for room.
    const auto& outputs = instance.awaitingRoom;
    return std::any_of(outputs.begin(), outputs.end(),
                       [](const OutputState* output) { return !detail::HasRoom(*output); });
}

// Every player has ended and every component with inputs waits with nothing to take; or nothing
// can go on: writers wait for room that none of their readers will make.
bool Quiet(const EngineState& engine) {
    // Evaluated under the data lock. One instance that can still go on makes the answer false.
    if (AllEnded(engine)) return true;
    for (const auto& instance : engine.instances) {
        // Ended instances and blocked writers cannot go on by themselves. If a reader can still
        // make room, the loop meets that reader and answers false there.
        if (instance->phase != Phase::Running || AwaitsRoom(*instance)) continue;
        // A player that is neither ended nor blocked may still write.
        if (instance->player) return false;
        // A component with neither inputs nor the role of a player may run for ever, so it does
        // not hold up the end.
        if (instance->inputs.empty()) continue;
        // Without a waiting reader the component is busy in its own code and may yet write; with
        // work on that reader it is about to wake.
        if (instance->waitingReader == nullptr || instance->waitingReader->HasWork()) return false;
    }
    return true;
}

}  // namespace

// Returns as soon as the threads are created. They read the phases and the mode, so BeginRun must
// be complete before the first one starts.
void Engine::Start() {
    RequireStopped(*state_, "start");
    BeginRun(*state_, RunMode::Threaded);
    for (auto& instance : state_->instances) {
        InstanceState* running = instance.get();
        // Captures the pointer to the instance, which stays the same for the engine's lifetime,
        // and not the loop variable.
        instance->thread = std::thread([running] { RunThread(*running); });
    }
}

// Does nothing unless a threaded run is on. It waits for every component to finish its Death, so
// it must not be called from a component's own thread, which would then join itself.
void Engine::Stop() {
    if (state_->mode != RunMode::Threaded) return;
    {
        std::lock_guard lock(state_->data);
        // Set under the lock, so a thread that tests the flag under the same lock before waiting
        // cannot miss the notification that follows.
        for (auto& instance : state_->instances) instance->stopRequested = true;
    }
    state_->changed.notify_all();
    // Joined without the data lock: each thread takes it in EndRun, and holding it here would
    // block both sides for good.
    for (auto& instance : state_->instances) {
        if (instance->thread.joinable()) instance->thread.join();
    }
    FinishRun(*state_);
}

// Stays true after every component has ended, until Stop or StopStepping closes the run.
bool Engine::Running() const {
    return state_->mode != RunMode::None;
}

// The duration is the longest wait, not a fixed one: the run ends sooner when every component has
// ended. Waiting for the threads to finish comes on top.
void Engine::RunFor(std::chrono::microseconds duration) {
    Start();
    {
        std::unique_lock lock(state_->data);
        state_->changed.wait_for(lock, duration, [&] { return AllEnded(*state_); });
    }
    Stop();
}

void Engine::RunUntilSourcesEnd() {
    // Checked before Start, so the exception leaves no run behind.
    const bool hasPlayer = std::any_of(state_->instances.begin(), state_->instances.end(),
                                       [](const auto& instance) { return instance->player; });
    if (!hasPlayer) throw std::logic_error("The diagram has no player to wait for.");
    Start();
    std::vector<InstanceState*> stuck;
    {
        std::unique_lock lock(state_->data);
        state_->changed.wait(lock, [&] { return Quiet(*state_); });
        // Read under the same lock as the condition and before Stop, which would change the
        // phases. A writer that is still blocked when the diagram is quiet has readers that will
        // make no more room.
        for (auto& instance : state_->instances) {
            if (instance->phase == Phase::Running && AwaitsRoom(*instance)) {
                stuck.push_back(instance.get());
            }
        }
    }
    for (InstanceState* instance : stuck) {
        // Made while the run is still on, so it counts as a run error.
        instance->Report(
            "Stopped while waiting for room on an output: its readers take nothing more; what "
            "it had left to write is lost.",
            2);
    }
    Stop();
}

// Runs every Birth on the caller's thread, in order of creation. An instance whose Birth does not
// end as Done gets its Death at once, and the others go on.
void Engine::StartStepping() {
    RequireStopped(*state_, "start stepping");
    BeginRun(*state_, RunMode::Stepping);
    for (auto& instance : state_->instances) {
        if (Call(*instance, "Birth", &MAPSModuleBase::Birth) != Outcome::Done) EndRun(*instance);
    }
}

// Runs one Core on the caller's thread. True means that Core was completed and the step was not
// marked idle; false covers an idle step, a failure, a stop and an instance that had already
// ended.
bool Engine::Step(const std::string& name) {
    if (state_->mode != RunMode::Stepping) throw std::logic_error("The engine is not stepping.");
    InstanceState& instance = FindInstance(*state_, name);
    {
        std::lock_guard lock(state_->data);
        if (instance.phase != Phase::Running) return false;
        // Cleared before Core, so the value read at the end comes from this step.
        instance.stepIdle = false;
    }
    const Outcome outcome = Call(instance, "Core", &MAPSModuleBase::Core);
    bool stopped = false;
    {
        std::lock_guard lock(state_->data);
        // A stop requested during Core ends the instance even when Core returned normally.
        stopped = instance.stopRequested;
    }
    if (outcome != Outcome::Done || stopped) {
        EndRun(instance);
        return false;
    }
    std::lock_guard lock(state_->data);
    return !instance.stepIdle;
}

// The step that finds nothing to do is not counted: if three steps do work and the fourth is idle,
// the result is 3 after four calls of Core. With maxSteps at 3, the fourth call is not made.
int Engine::StepUntilIdle(const std::string& instance, int maxSteps) {
    int steps = 0;
    while (steps < maxSteps && Step(instance)) ++steps;
    return steps;
}

void Engine::StopStepping() {
    if (state_->mode != RunMode::Stepping) return;
    for (auto& instance : state_->instances) {
        // Instances that ended during the stepping have had their Death in EndRun and must not get
        // a second one. The phase is read in a scope of its own because EndRun takes the data lock
        // itself.
        bool running = false;
        {
            std::lock_guard lock(state_->data);
            running = instance->phase == Phase::Running;
        }
        if (running) EndRun(*instance);
    }
    FinishRun(*state_);
}

// Has no effect on the time of a threaded run, which follows the steady clock.
void Engine::SetTime(MAPSTimestamp time) {
    state_->stepTime = time;
}
MAPSTimestamp Engine::Time() const {
    return state_->Now();
}

// Tells about one component, whereas Running() tells about the whole run.
bool Engine::IsRunning(const std::string& name) const {
    InstanceState& instance = FindInstance(*state_, name);
    std::lock_guard lock(state_->data);
    return instance.phase == Phase::Running;
}

// --- Harness ------------------------------------------------------------------------------------

namespace {

// The FIFO size given to each harness feed. Feed throws when it can get no buffer.
constexpr MAPSInt64 kFeedBuffers = 16;

// Accepts an input without a source, or one whose source is its own feed from an earlier push. The
// element type must be exactly that of the sample; nothing is converted.
InputState& FeedableInput(EngineState& engine, const std::string& path, MAPSInt64 type) {
    auto [instanceName, inputName] = SplitName(path);
    InputState* input = FindInstance(engine, instanceName).FindInput(inputName);
    if (input == nullptr) throw std::invalid_argument("Unknown input: " + path);
    if (input->source != nullptr && input->source != input->feed.get()) {
        throw std::invalid_argument(path +
                                    " is connected to an output; the harness cannot feed it.");
    }
    if (input->type != type) {
        throw std::invalid_argument("The element type of " + path + " differs from the sample's.");
    }
    return *input;
}

// Writes one harness element of `bytes` bytes with `fill`, then publishes it. Under no lock.
template <class Fill>
void Feed(EngineState& engine, InputState& input, MAPSTimestamp timestamp, std::size_t bytes,
          Fill fill) {
    // Filled under the data lock and reported after it, like the losses in FinishRun.
    std::vector<InputState*> lossy;
    {
        std::lock_guard lock(engine.data);
        // Made on the first push and kept, so later pushes use the same feed and the input remains
        // marked as connected.
        if (!input.feed) {
            input.feed = std::make_unique<OutputState>(nullptr, "feed", input.type, 0, &input);
            input.source = input.feed.get();
        }
        OutputState& feed = *input.feed;
        // Buffers made as needed, each sized below for its sample.
        feed.allocated = true;
        feed.fifoSize = kFeedBuffers;
        ElementState* element = detail::TakeBuffer(feed, lossy);
        if (element == nullptr) {
            throw std::logic_error("Every harness buffer of " + input.api.Name() +
                                   " is held by its reader.");
        }
        // Storage grows when needed and is otherwise reused: after a sample of 80 bytes, one of 40
        // fits in the same buffer and one of 120 gets a new one. An empty sample still gets one
        // byte, so the data pointer is not null.
        if (element->storageBytes < bytes || !element->storage) {
            element->storage = std::make_unique<std::byte[]>(std::max<std::size_t>(bytes, 1));
            element->storageBytes = std::max<std::size_t>(bytes, 1);
        }
        // The content and timestamp must be complete before Publish hands the element to the
        // reader.
        fill(*element);
        element->SetTimestamp(timestamp);
        detail::Publish(*element);
    }
    detail::ReportLosses(lossy);
}

}  // namespace

// Delivers the values as one vector element: three doubles take 24 bytes and give a vector size of
// 3. They are copied, so the caller may change them after the call.
void Engine::Push(const std::string& path, MAPSTimestamp timestamp,
                  const std::vector<double>& values) {
    InputState& input = FeedableInput(*state_, path, TypeFloat64);
    Feed(*state_, input, timestamp, values.size() * sizeof(double), [&](ElementState& element) {
        // An empty vector's data() may be null, which memcpy may not be given.
        if (!values.empty()) {
            std::memcpy(element.storage.get(), values.data(), values.size() * sizeof(double));
        }
        element.SetData(element.storage.get(), static_cast<int>(values.size()));
        element.SetVectorSize(static_cast<MAPSInt32>(values.size()));
    });
}

// Takes the length from the view, so zero bytes inside the text are kept.
void Engine::PushBytes(const std::string& path, MAPSTimestamp timestamp, std::string_view bytes) {
    InputState& input = FeedableInput(*state_, path, TypeUInt8);
    Feed(*state_, input, timestamp, bytes.size(), [&](ElementState& element) {
        if (!bytes.empty()) std::memcpy(element.storage.get(), bytes.data(), bytes.size());
        element.SetData(element.storage.get(), static_cast<int>(bytes.size()));
        element.SetVectorSize(static_cast<MAPSInt32>(bytes.size()));
    });
}

void Engine::PushImage(const std::string& path, MAPSTimestamp timestamp, const cv::Mat& image) {
    InputState& input = FeedableInput(*state_, path, TypeIplImage);
    const char* sequence = nullptr;
    // The channel count decides the sequence. Other image types throw here, before a buffer is
    // taken.
    switch (image.type()) {
        case CV_8UC1:
            sequence = "GRAY";
            break;
        case CV_8UC3:
            sequence = "BGR";
            break;
        case CV_8UC4:
            sequence = "BGRA";
            break;
        default:
            throw std::invalid_argument("Push of an image: 8-bit images of 1, 3 or 4 channels");
    }
    // Built first because its imageSize, which covers any padding of the rows, decides the size of
    // the storage.
    const _IplImage header =
        MakeIplImageHeader(image.cols, image.rows, sequence, 0, IPL_DEPTH_8U, 8);
    Feed(*state_, input, timestamp, static_cast<std::size_t>(header.imageSize),
         [&](ElementState& element) {
             char* pixels = reinterpret_cast<char*>(element.storage.get());
             // Each element has its own copy of the header, pointed at its own storage.
             element.image = header;
             element.image.imageData = pixels;
             element.image.imageDataOrigin = pixels;
             // Copied row by row, since the distance between rows may differ on the two sides: a
             // BGR row of 5 pixels has 15 bytes, but widthStep may be larger, and the source may
             // be a region of a wider image.
             const std::size_t rowBytes = image.cols * image.elemSize();
             for (int row = 0; row < image.rows; ++row) {
                 std::memcpy(pixels + static_cast<std::size_t>(row) * header.widthStep,
                             image.ptr(row), rowBytes);
             }
             element.SetData(&element.image, 1);
             element.SetVectorSize(1);
         });
}

void Engine::Watch(const std::string& path) {
    auto [instanceName, outputName] = SplitName(path);
    OutputState* output = FindInstance(*state_, instanceName).FindOutput(outputName);
    if (output == nullptr) throw std::invalid_argument("Unknown output: " + path);
    std::lock_guard lock(state_->data);
    output->watched = true;
}

// Returns a copy made under the lock, so the caller can go through it while a threaded run
// continues.
std::vector<PublishedSample> Engine::Published(const std::string& path) const {
    auto [instanceName, outputName] = SplitName(path);
    OutputState* output = FindInstance(*state_, instanceName).FindOutput(outputName);
    if (output == nullptr) throw std::invalid_argument("Unknown output: " + path);
    std::lock_guard lock(state_->data);
    return output->published;
}

// Meant to be asked during a run, because FinishRun clears the outputs.
std::size_t Engine::BufferCount(const std::string& path) const {
    auto [instanceName, outputName] = SplitName(path);
    OutputState* output = FindInstance(*state_, instanceName).FindOutput(outputName);
    if (output == nullptr) throw std::invalid_argument("Unknown output: " + path);
    std::lock_guard lock(state_->data);
    return output->elements.size();
}

// A copy, oldest first, of the records still kept; earlier ones may have been dropped by the
// limit.
std::vector<ReportRecord> Engine::Reports() const {
    std::lock_guard lock(state_->reportsMutex);
    return {state_->reports.begin(), state_->reports.end()};
}

// An empty name selects every report, so those made without an instance cannot be asked for on
// their own.
std::vector<std::string> Engine::ReportTexts(const std::string& instance) const {
    std::vector<std::string> texts;
    std::lock_guard lock(state_->reportsMutex);
    for (const auto& report : state_->reports) {
        if (instance.empty() || report.instance == instance) texts.push_back(report.text);
    }
    return texts;
}

// Empties the list but leaves the count of run errors as it is.
void Engine::ClearReports() {
    std::lock_guard lock(state_->reportsMutex);
    state_->reports.clear();
}

// Includes errors whose records were dropped or cleared. BeginRun does not reset it, so it adds up
// over the runs; to judge a single run, compare the values before and after.
std::size_t Engine::RunErrorCount() const {
    std::lock_guard lock(state_->reportsMutex);
    return state_->runErrors;
}

}  // namespace MAPS
