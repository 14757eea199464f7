#pragma once

// The host engine stand-in: loads packages, builds a diagram of component instances, runs it on
// threads of their own or step by step on the caller's thread, and keeps the newest reports.
//
// Names in a diagram: an instance by its name ("reader"), a property, input or output by
// "<instance>.<short name>" ("reader.Ip", "reader.oRFID").
//
// A test, stepping a component on its own thread with no sleep:
//
//   MAPS::Engine engine(false);                        // reports kept, not printed
//   engine.LoadPackage(VELMO_INVENTORY_PCK);
//   engine.Create("save_raw_rfid", "report");
//   engine.SetProperty("report.FilePath", dir.string());
//   engine.Watch("other.oOut");                         // before the run
//   engine.StartStepping();                             // every Birth
//   engine.SetTime(1'000'000);
//   engine.Push("report.iGPSPos", 900'000, {48.1, 2.3, 35});
//   engine.PushBytes("report.iRFID", 1'000'000, "Antenna :1 ID :00 RSSI :-61");
//   engine.Step("report");                              // one Core: the reader's callback
//   engine.StopStepping();                              // every Death
//   engine.ReportTexts("report");                       // what it reported, HostLogCallback too
//   engine.Published("other.oOut");                     // copies of what an output published

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <opencv2/core/mat.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "maps_sdk.h"

namespace MAPS {

// One report as the engine keeps it.
struct ReportRecord {
    int level = 0;         // 0 information, 1 warning, 2 error
    std::string instance;  // the component it concerns; empty for the engine's own
    std::string text;
    int code = 0;
    int value = 0;          // the value given to RaiseError
    bool external = false;  // made with ReportExternal*
};

// One element as published on an output, copied when it was published.
struct PublishedSample {
    MAPSTimestamp timestamp = 0;
    MAPSInt32 vectorSize = 0;
    std::vector<double> doubles;       // Float64 outputs: the first vectorSize values
    std::vector<unsigned char> bytes;  // UInt8 outputs: the first vectorSize values
    cv::Mat image;                     // IplImage outputs: a deep copy of the whole image

    std::string Text() const { return std::string(bytes.begin(), bytes.end()); }
};

namespace detail {
struct EngineState;
}

class MAPS_HOST_API Engine {
  public:
    // Reports kept by default: those of the last minute or so of a busy drive.
    static constexpr std::size_t kKeptReports = 10000;

    // `echoReports`: also print each report on standard output as one line,
    // "[information|warning|error] <instance>: <text>" (no "<instance>: " for the engine's own).
    // `keptReports`: how many of the newest reports Reports() keeps; older ones are dropped, so
    // that a long run holds no more than these (0 keeps none).
    explicit Engine(bool echoReports = true, std::size_t keptReports = kKeptReports);
    // Stops a running diagram, destroys the components, unloads the packages.
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // --- Packages and models ---

    // dlopen, MAPSPckInit with this engine's interface, then the records of the group
    // "MAPSComponent", in order; returns their model names. Throws std::runtime_error
    // ("Cannot load package <file>: <reason>", "<file> is not a package: <symbol> not found",
    // "Package <file> refused engine interface version <n>") and unloads the file again. A model
    // name already known is reported and skipped.
    std::vector<std::string> LoadPackage(const std::filesystem::path& file);

    // Every model the engine can build: its own (csv_player, png_player), then the packages'.
    std::vector<std::string> Models() const;

    // --- Building the diagram (not while it runs) ---

    // Builds an instance through the model's factory, then runs its Dynamic. Throws
    // std::invalid_argument ("Unknown model: <model>", "Instance name already used: <name>").
    MAPSComponent& Create(const std::string& model, const std::string& instance);
    MAPSComponent& Component(const std::string& instance);  // std::invalid_argument if unknown

    // Sets "<instance>.<property>" from its text form and runs Dynamic; true when the value was
    // taken. An integer takes decimal text, a boolean "true"/"false"/"1"/"0", an enumeration one
    // of its values (with fixed values; otherwise an unknown text is added and selected), a string
    // any text. Refusals are reported as errors on the instance and keep the value:
    // "<property>. This property can't be modified after start." while it runs, read-only
    // properties, malformed numbers, unknown enumeration values. A path property whose new,
    // non-empty value fails its test is reported ("<path> does not exist or is not readable.",
    // "<path> is not a directory.") and taken all the same. Unknown names throw
    // std::invalid_argument.
    bool SetProperty(const std::string& property, const std::string& text);
    // The selected index of an enumeration, or an integer or boolean (0/1).
    bool SetProperty(const std::string& property, MAPSInt64 value);
    // The value as ReadStringProperty gives it.
    std::string PropertyText(const std::string& property) const;

    // Connects "<instance>.<output>" to "<instance>.<input>". An output may feed any number of
    // inputs, an input has one source. Throws std::invalid_argument on unknown names, differing
    // element types, an input already fed, or while running.
    void Connect(const std::string& output, const std::string& input);

    // --- Threaded run ---

    // Every component on a thread of its own: Birth, then Core again and again, then Death.
    void Start();
    // Asks every component to stop, wakes every waiting reader and writer, joins every thread
    // (Death has run for every component when it returns); then each input that lost elements
    // in the run says how many (a warning), and the output buffers are freed.
    void Stop();
    bool Running() const;
    // Start, wait, Stop.
    void RunFor(std::chrono::microseconds duration);
    // Start, wait until every player (csv_player, png_player) has published its last element
    // and every reader has taken everything that reached it, then Stop. Also stops when writers
    // wait for room that no reader will make, each reported as an error. Throws
    // std::logic_error "The diagram has no player to wait for." when it holds no player.
    void RunUntilSourcesEnd();

    // --- Stepping run, on the caller's thread ---

    // Birth of every component in creation order; a Birth that throws or stops is followed by
    // that component's Death at once.
    void StartStepping();
    // One Core of the instance: false when the component no longer runs, its reader found
    // nothing to take, or a player's next row is not due yet (recorded timing) or has no room in
    // its readers (fast timing). Exceptions are handled as on a component thread.
    bool Step(const std::string& instance);
    // Steps until Step returns false (at most `maxSteps`); returns the number of true steps. A
    // component whose Core reads through no reader (a poller) is idle only when it stops.
    int StepUntilIdle(const std::string& instance, int maxSteps = 10000);
    // Death of every component still running, then the losses and buffers as Stop.
    void StopStepping();
    // The engine clock while stepping, µs.
    void SetTime(MAPSTimestamp time);
    MAPSTimestamp Time() const;
    // Whether the instance is between its Birth and its end in the current run.
    bool IsRunning(const std::string& instance) const;

    // --- Harness ---

    // Publishes one element into "<instance>.<input>" as an output would (the input must not be
    // connected; the harness feeds it through 16 buffers of its own). Throws
    // std::invalid_argument on unknown names, a connected input or a different element type.
    void Push(const std::string& input, MAPSTimestamp timestamp, const std::vector<double>& values);
    void PushBytes(const std::string& input, MAPSTimestamp timestamp, std::string_view bytes);
    // An 8-bit image with 1, 3 or 4 channels ("GRAY", "BGR", "BGRA"), rows padded to 8 bytes.
    void PushImage(const std::string& input, MAPSTimestamp timestamp, const cv::Mat& image);

    // Records a copy of every element published on "<instance>.<output>" from now on.
    void Watch(const std::string& output);
    std::vector<PublishedSample> Published(const std::string& output) const;
    // The element buffers "<instance>.<output>" holds in this run: made as its writer needs
    // them, never more than its ".fifosize"; 0 outside a run.
    std::size_t BufferCount(const std::string& output) const;

    // The kept reports, oldest first.
    std::vector<ReportRecord> Reports() const;
    // The texts of the kept reports about `instance` (all of them when empty).
    std::vector<std::string> ReportTexts(const std::string& instance = "") const;
    void ClearReports();
    // Error reports (level 2) made while a diagram ran, threaded or stepping, from its first
    // Birth to its last Death, since the engine was made; kept or not. ClearReports leaves it.
    std::size_t RunErrorCount() const;

    // What the engine hands to MAPSPckInit: one interface for every engine of the process. A
    // report made through it goes to the engine whose component is running on the calling thread,
    // else to the engine created last that still exists, else to standard error.
    static MAPSEngineInterface* Interface();

  private:
    std::unique_ptr<detail::EngineState> state_;
};

}  // namespace MAPS
