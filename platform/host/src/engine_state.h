#pragma once

// The engine's inner state. One mutex per engine (EngineState::data) guards everything that moves
// while a diagram runs: elements, queues, run phases, stop requests. Properties have a mutex of
// their own per instance; reports one per engine.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "maps_engine.h"
#include "maps_sdk.h"

namespace MAPS::detail {

struct EngineState;
struct InstanceState;
struct OutputState;

struct PropertyState {
    std::string name;
    MAPSPropertyValue::Kind kind = MAPSPropertyValue::Kind::None;
    MAPSInt64 integer = 0;  // Integer, Boolean (0/1)
    std::string text;       // String
    MAPSEnumStruct enumeration;
    unsigned char valueMarker = 0;
    unsigned char changeAfterStart = 0;
    unsigned char readOnly = 0;
    unsigned char fixedEnumValues = 1;
    MAPSInt32 subtype = 0;
};

struct ElementState {
    ElementState(OutputState& output, MAPSInt64 type);

    void SetData(void* data, int bufferSize);
    void SetVectorSize(MAPSInt32 size) { io.vectorSize_ = size; }
    void SetTimestamp(MAPSTimestamp timestamp) { io.timestamp_ = timestamp; }
    bool Free() const { return holds == 0 && queued == 0 && !writing; }

    OutputState& output;
    MAPSIOElt io;
    std::unique_ptr<std::byte[]> storage;  // values, or the pixels of an image element
    std::size_t storageBytes = 0;
    _IplImage image{};           // image elements: the header io.Data() points to
    std::uint64_t sequence = 0;  // order of publication; 0 never published
    int holds = 0;               // readers' latest and last-taken references
    int queued = 0;              // entries in FIFO queues
    int kept = 0;                // of those, entries of inputs that keep every element
    bool writing = false;
};

struct InputState {
    InputState(InstanceState& owner, std::string shortName, MAPSInt64 type);

    bool HasNew() const { return fifo ? !queue.empty() : fresh; }
    // A NeverSkippingReader input, or a FIFO input fed by a writer that waits for room: its
    // writer never takes back an element it has queued.
    bool KeepsEvery() const;
    void Enqueue(ElementState& element);
    ElementState* Dequeue();  // the oldest queued element; the queue is not empty
    // Lets go of every element; the counts stay.
    void Release();
    void ResetCounts();

    InstanceState& owner;
    std::string shortName;
    MAPSInt64 type;
    MAPSInput api;
    OutputState* source = nullptr;  // a connected output or the harness feed
    std::unique_ptr<OutputState> feed;

    // Refreshed from "<input>.readerType" and "<input>.subsampling" whenever they are set.
    MAPSInt32 readerType = FifoReader;
    bool fifo = true;
    MAPSInt64 subsampling = 1;

    std::deque<ElementState*> queue;  // FIFO inputs: published, not taken yet
    ElementState* latest = nullptr;   // the newest element received
    bool fresh = false;               // latest not taken yet
    ElementState* taken = nullptr;    // the element given to the last callback
    std::uint64_t arrivals = 0;       // every publication of the source, for subsampling
    std::uint64_t received = 0;       // the publications kept by subsampling
    std::uint64_t lost = 0;           // received, then taken back by the writer before a read
    bool lossReported = false;
};

struct OutputState {
    // `owner` null: a harness feed of `feedTarget`.
    OutputState(InstanceState* owner, std::string shortName, MAPSInt64 type, MAPSInt32 vectorSize,
                InputState* feedTarget = nullptr);

    std::string Name() const;
    // The instance that reports for the output: its owner, or the one a harness feed feeds.
    InstanceState& Reporter() const;
    void Clear();

    InstanceState* owner;
    std::string shortName;
    MAPSInt64 type;
    MAPSInt32 entryVectorSize;
    MAPSOutput api;
    InputState* feedTarget;

    // Made as the writer needs them, up to fifoSize, each of elementBytes (the harness feed
    // sizes its own).
    std::vector<std::unique_ptr<ElementState>> elements;
    bool allocated = false;
    int bufferSize = 0;
    std::size_t elementBytes = 0;
    _IplImage imageModel{};
    ElementState* writing = nullptr;
    std::uint64_t written = 0;
    std::vector<InputState*> targets;  // a harness feed: its one input
    // Set for the run by a writer that never drops what a FIFO reader has not taken (a player
    // in fast timing): it waits for room instead.
    bool waitForRoom = false;

    // Refreshed from "<output>.fifosize" and "<output>.subsampling".
    MAPSInt64 fifoSize = 16;
    MAPSInt64 subsampling = 1;

    bool watched = false;
    std::vector<PublishedSample> published;
};

enum class Phase { Idle, Running, Ended };

struct InstanceState {
    InstanceState(EngineState& engine, std::string name, MAPSModuleDefStruct* record, bool player);

    // Host error: a report at level 2 on this instance, then the int -5.
    [[noreturn]] void RaiseError(const std::string& text, int code = 0, int value = 0);
    void Report(const std::string& text, int level, int code = 0, int value = 0);

    PropertyState* FindProperty(const std::string& name);
    InputState* FindInput(const std::string& shortName);
    OutputState* FindOutput(const std::string& shortName);
    // Builds inputs, outputs and properties from `record`, then the engine's own properties.
    void BuildFromRecord(MAPSModuleDefStruct* record);
    void AddOutput(const std::string& name, MAPSInt64 type, MAPSInt32 vectorSize,
                   MAPSInt32 fifoSize, MAPSInt32 subsampling);
    void RefreshIoSettings();

    EngineState& engine;
    std::string name;
    MAPSModuleDefStruct* record;
    bool player;
    std::unique_ptr<MAPSComponent> component;
    bool built = false;

    mutable std::mutex propertiesMutex;
    std::vector<PropertyState> properties;
    std::vector<std::unique_ptr<InputState>> inputs;
    std::vector<std::unique_ptr<OutputState>> outputs;

    // Guarded by EngineState::data.
    Phase phase = Phase::Idle;
    bool stopRequested = false;
    ReaderState* waitingReader = nullptr;  // set while a reader waits with nothing to take
    // Set while a writer waits for room on these outputs.
    std::vector<const OutputState*> awaitingRoom;
    bool stepIdle = false;  // stepping: the last step found nothing to do
    std::thread thread;
};

struct ReaderState {
    InstanceState& instance;
    InputState* trigger;  // null: reactive
    std::vector<InputState*> inputs;

    bool HasWork() const;
};

enum class RunMode { None, Threaded, Stepping };

struct Model {
    std::string name;
    MAPSModuleDefStruct* record;
    bool player;
};

struct Package {
    std::string file;
    void* handle;
    std::vector<std::string> models;
};

struct EngineState {
    EngineState(bool echo, std::size_t keptReports) : echo(echo), keptReports(keptReports) {}

    void Report(ReportRecord record);
    MAPSTimestamp Now() const;  // caller holds `data` or is on a component thread

    const bool echo;
    const std::size_t keptReports;
    std::vector<Model> models;
    std::vector<Package> packages;
    std::vector<std::unique_ptr<InstanceState>> instances;

    std::mutex data;
    std::condition_variable changed;  // any publication, take, wait, phase change or stop
    std::atomic<RunMode> mode{RunMode::None};
    std::chrono::steady_clock::time_point start;
    std::atomic<MAPSTimestamp> stepTime{0};
    std::uint64_t publications = 0;

    mutable std::mutex reportsMutex;
    std::deque<ReportRecord> reports;  // the newest keptReports
    std::size_t runErrors = 0;
};

// The value as ReadStringProperty gives it: an enumeration's selected text ("" outside its
// values), a boolean's "true" or "false", an integer's decimal text, a string.
std::string PropertyText(const PropertyState& property);

// The component whose Birth, Core, Death, Dynamic or factory runs on this thread.
InstanceState* CurrentInstance();
class CurrentScope {
  public:
    explicit CurrentScope(InstanceState& instance);
    ~CurrentScope();
    CurrentScope(const CurrentScope&) = delete;
    CurrentScope& operator=(const CurrentScope&) = delete;

  private:
    InstanceState* previous_;
};

// Lets the component base class find, on this thread, the instance the engine is building.
class ConstructionScope {
  public:
    explicit ConstructionScope(InstanceState& instance);
    ~ConstructionScope();
    ConstructionScope(const ConstructionScope&) = delete;
    ConstructionScope& operator=(const ConstructionScope&) = delete;
};
InstanceState& BeginConstruction(const char* name, MAPSModuleDefStruct* record);

// Publication, under EngineState::data: hands `element` to every target of its output whose
// component has not ended.
void Publish(ElementState& element);
// Ends the writing of each of `elements` by `writer` and publishes them in one step, so that a
// reader woken by the first finds every one of them (the outputs of one player row). Raises the
// host error when one of them is not being written by `writer`, after publishing the others.
void StopWritingTogether(InstanceState& writer, const std::vector<MAPSIOElt*>& elements);
// A buffer of `output` to write into, under EngineState::data: a free one, else a new one while
// the output has fewer than fifoSize, else the oldest one only queued by inputs that do not keep
// every element (taken back from them: a loss). Null when there is none; nothing changes then.
ElementState* TakeBuffer(OutputState& output, std::vector<InputState*>& lossyInputs);
// Whether TakeBuffer would give a buffer, under EngineState::data.
bool HasRoom(const OutputState& output);
// A threaded run's writer waits, `lock` holding EngineState::data, until each of `outputs` has
// room; false when it is asked to stop first.
bool AwaitRoom(InstanceState& writer, std::unique_lock<std::mutex>& lock,
               std::vector<const OutputState*> outputs);
// Whether an input `output` feeds keeps every element, under EngineState::data.
bool FeedsAKeepingInput(const OutputState& output);
// First-loss warnings for inputs returned by TakeBuffer; without EngineState::data held.
void ReportLosses(const std::vector<InputState*>& lossyInputs);
// The end-of-run warning of an input that lost elements; empty when it lost none.
std::string LossSummary(const InputState& input);

// IPL depth code to OpenCV depth, -1 for an unknown code; bytes per value of an IPL depth.
int CvDepthOfIplDepth(int iplDepth);
int BytesOfIplDepth(int iplDepth);

}  // namespace MAPS::detail
