// The component side of the engine: instance state, the component base classes, inputs,
// outputs and their elements.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "engine_state.h"
#include "maps_sdk.h"

namespace MAPS::detail {

namespace {

// The instance whose code is running on this thread, null outside every CurrentScope. It is
// thread-local because a threaded run can have several components active at once; StopSelf
// compares itself with it to decide whether it may throw.
thread_local InstanceState* currentInstance = nullptr;

// The position of a name is its number: BuildFromRecord stores the reader type as the selected
// index and RefreshIoSettings compares that index with constants such as FifoReader. Reordering
// the names would silently give inputs another reader type.
const char* const kReaderTypeValues =
    "FifoReader|NeverSkippingReader|LastOrNextReader|Wait4NextReader|SamplingReader";

// Length of a definition table. A null table counts as empty whatever `declared` says, a count of
// 0 or more is taken as given, and a negative one means that the table ends at an entry with a
// null name, which must then exist.
template <class Entry>
std::size_t CountEntries(MAPSInt32 declared, const Entry* table) {
    if (table == nullptr) return 0;
    if (declared >= 0) return static_cast<std::size_t>(declared);
    std::size_t count = 0;
    while (table[count].name != nullptr) ++count;
    return count;
}

// Copies every representation of the value, not just the one in use; `kind` tells readers which is
// meaningful. Markers such as readOnly keep their defaults until the caller sets them.
PropertyState MakeProperty(std::string name, const MAPSPropertyValue& value) {
    PropertyState property;
    property.name = std::move(name);
    property.kind = value.kind();
    property.integer = value.integer();
    property.text = value.string();
    property.enumeration = value.enumeration();
    return property;
}

PropertyState HostProperty(std::string name, const MAPSPropertyValue& value, bool readOnly) {
    PropertyState property = MakeProperty(std::move(name), value);
    property.readOnly = readOnly ? 1 : 0;
    return property;
}

}  // namespace

// Takes no lock itself; ReadStringProperty holds propertiesMutex around the call, and other
// callers need the same if the property can change meanwhile.
std::string PropertyText(const PropertyState& property) {
    switch (property.kind) {
        case MAPSPropertyValue::Kind::Integer:
            return std::to_string(property.integer);
        case MAPSPropertyValue::Kind::Boolean:
            return property.integer ? "true" : "false";
        case MAPSPropertyValue::Kind::Enumeration: {
            const auto& values = property.enumeration.values;
            const MAPSInt32 selected = property.enumeration.selected;
            // The index can lie outside the list: with 5 values, a `selected` of -1 or 5 gives an
            // empty text rather than a read outside the vector.
            if (selected < 0 || static_cast<std::size_t>(selected) >= values.size()) return "";
            return values[static_cast<std::size_t>(selected)];
        }
        default:
            return property.text;
    }
}

InstanceState* CurrentInstance() {
    return currentInstance;
}

// Scopes nest: each remembers the instance it replaced and its destructor puts that one back. They
// must therefore end on the thread that opened them and in reverse order, as plain local objects
// do.
CurrentScope::CurrentScope(InstanceState& instance) : previous_(currentInstance) {
    currentInstance = &instance;
}

CurrentScope::~CurrentScope() {
    currentInstance = previous_;
}

ElementState::ElementState(OutputState& output, MAPSInt64 type) : output(output), io(*this) {
    io.type_ = type;
}

// `bufferSize` counts values, not bytes: 100 doubles are passed as 100, and an image element as 1,
// with `data` pointing at its header. SetVectorSize takes this number as its upper limit.
void ElementState::SetData(void* data, int bufferSize) {
    io.data_ = data;
    io.bufferSize_ = bufferSize;
}

InputState::InputState(InstanceState& owner, std::string shortName, MAPSInt64 type)
    : owner(owner), shortName(std::move(shortName)), type(type), api(*this) {}

// The answer must stay the same while the queue holds anything. Enqueue and Dequeue each ask again
// to decide whether to touch `kept`, so a change of reader type or waitForRoom in between would
// leave that count unbalanced and a buffer blocked or freed too early.
bool InputState::KeepsEvery() const {
    return readerType == NeverSkippingReader || (fifo && source != nullptr && source->waitForRoom);
}

// `queued` counts the queues that hold the buffer, `kept` those among them that must not lose it.
// CanTakeBack looks at `kept` alone, so an element in lossy queues only can still be reclaimed.
void InputState::Enqueue(ElementState& element) {
    queue.push_back(&element);
    ++element.queued;
    if (KeepsEvery()) ++element.kept;
}

// The queue must not be empty. Once the counts drop, nothing but `holds` may protect the buffer
// from TakeBuffer, so a caller that goes on reading it needs a hold before it lets go of the
// engine's lock.
ElementState* InputState::Dequeue() {
    ElementState* element = queue.front();
    queue.pop_front();
    --element->queued;
    if (KeepsEvery()) --element->kept;
    return element;
}

// Empties the queue through Dequeue so that the elements' counts stay right, then gives back the
// holds of `latest` and `taken`. Both may name the same element, which then loses two holds. It
// has to run before the source's Clear, which destroys the elements these pointers refer to.
void InputState::Release() {
    while (!queue.empty()) Dequeue();
    if (latest != nullptr) --latest->holds;
    if (taken != nullptr) --taken->holds;
    latest = nullptr;
    taken = nullptr;
    fresh = false;
}

// Resetting `arrivals` also restarts the subsampling, so the next element to arrive is received.
// Clearing lossReported lets the input warn about losses once more.
void InputState::ResetCounts() {
    arrivals = 0;
    received = 0;
    lost = 0;
    lossReported = false;
}

// A null `owner` marks a harness feed. It must then have a feedTarget, since Name and Reporter
// fall back on it without a check.
OutputState::OutputState(InstanceState* owner, std::string shortName, MAPSInt64 type,
                         MAPSInt32 vectorSize, InputState* feedTarget)
    : owner(owner),
      shortName(std::move(shortName)),
      type(type),
      entryVectorSize(vectorSize),
      api(*this),
      feedTarget(feedTarget) {
    if (feedTarget != nullptr) targets.push_back(feedTarget);
}

std::string OutputState::Name() const {
    if (owner == nullptr) return "the harness feed of " + feedTarget->api.Name();
    return owner->name + "." + shortName;
}

// A feed has no component of its own, so its errors are reported in the name of the component it
// feeds.
InstanceState& OutputState::Reporter() const {
    return owner != nullptr ? *owner : feedTarget->owner;
}

// Drops the buffers and everything that depends on an allocation, while targets, fifoSize,
// subsampling and published samples stay. Inputs must have been released first: their pointers
// would dangle, and resetting waitForRoom changes what KeepsEvery answers for elements still
// queued.
void OutputState::Clear() {
    elements.clear();
    allocated = false;
    bufferSize = 0;
    elementBytes = 0;
    imageModel = _IplImage{};
    writing = nullptr;
    written = 0;
    waitForRoom = false;
}

InstanceState::InstanceState(EngineState& engine, std::string name, MAPSModuleDefStruct* record,
                             bool player)
    : engine(engine), name(std::move(name)), record(record), player(player) {}

void InstanceState::Report(const std::string& text, int level, int code, int value) {
    engine.Report({level, name, text, code, value, false});
}

// Never returns, and callers rely on it: several functions that return a value end with this call,
// and null checks need no return after it. The exception is a bare int, so the text and codes
// travel only through the report made first.
void InstanceState::RaiseError(const std::string& text, int code, int value) {
    Report(text, 2, code, value);
    throw int(MAPS::ErrorException);
}

// Returns the first match, or null. It does not lock: the methods here that call it hold
// propertiesMutex and keep it for as long as they use the pointer.
PropertyState* InstanceState::FindProperty(const std::string& propertyName) {
    for (auto& property : properties) {
        if (property.name == propertyName) return &property;
    }
    return nullptr;
}

InputState* InstanceState::FindInput(const std::string& shortName) {
    for (auto& input : inputs) {
        if (input->shortName == shortName) return input.get();
    }
    return nullptr;
}

OutputState* InstanceState::FindOutput(const std::string& shortName) {
    for (auto& output : outputs) {
        if (output->shortName == shortName) return output.get();
    }
    return nullptr;
}

// Builds the state in a fixed order: the record's own properties, the ones the host adds to every
// component, then the inputs and outputs, each with the properties that steer it.
// BeginConstruction calls it once per instance.
void InstanceState::BuildFromRecord(MAPSModuleDefStruct* source) {
    std::unique_lock lock(propertiesMutex);
    const std::size_t propertyCount = CountEntries(source->nbProperties, source->properties);
    for (std::size_t i = 0; i < propertyCount; ++i) {
        const MAPSPropertyDefinition& entry = source->properties[i];
        PropertyState property = MakeProperty(entry.name, entry.defaultValue);
        property.valueMarker = entry.valueMarker;
        property.changeAfterStart = entry.changeAfterStart;
        property.readOnly = entry.readOnly;
        property.fixedEnumValues = entry.fixedEnumValues;
        property.subtype = entry.subtype;
        properties.push_back(std::move(property));
    }

    // The host's properties come after the record's, and FindProperty returns the first match, so
    // a record that declares one of these names itself takes precedence.
    properties.push_back(
        HostProperty("threaded", MAPSPropertyValue::Boolean(source->threaded != 0), true));
    properties.push_back(
        HostProperty("priority", MAPSPropertyValue::Integer(source->priority), false));
    properties.push_back(HostProperty("autoStart", MAPSPropertyValue::Boolean(true), false));
    properties.push_back(HostProperty(
        "componentModelVersion",
        MAPSPropertyValue::String(source->version != nullptr ? source->version : ""), true));
    properties.push_back(HostProperty("primaryThreadID", MAPSPropertyValue::Integer(-1), true));

    const std::size_t inputCount = CountEntries(source->nbInputs, source->inputs);
    for (std::size_t i = 0; i < inputCount; ++i) {
        const MAPSInputDefinition& entry = source->inputs[i];
        inputs.push_back(
            std::make_unique<InputState>(*this, entry.name, entry.typeFilter.typeCode));
        // A reader type outside the known range falls back to FifoReader, which keeps the index
        // within kReaderTypeValues.
        const MAPSInt32 readerType =
            entry.readerType >= FifoReader && entry.readerType <= SamplingReader ? entry.readerType
                                                                                 : FifoReader;
        // A step of 0 or -3 in the record becomes 1, meaning every element; Publish uses the
        // number as a divisor.
        properties.push_back(
            HostProperty(std::string(entry.name) + ".subsampling",
                         MAPSPropertyValue::Integer(std::max(1, entry.subsampling)), false));
        properties.push_back(HostProperty(
            std::string(entry.name) + ".readerType",
            MAPSPropertyValue::Enumeration(MAPSEnumStruct(kReaderTypeValues, readerType)), false));
    }

    // AddOutput takes propertiesMutex itself, so it has to be free before the outputs are added.
    lock.unlock();

    const std::size_t outputCount = CountEntries(source->nbOutputs, source->outputs);
    for (std::size_t i = 0; i < outputCount; ++i) {
        const MAPSOutputDefinition& entry = source->outputs[i];
        // An output whose record gives no positive FIFO size gets 16 buffers at most.
        AddOutput(entry.name, entry.type.typeCode, entry.vectorSize,
                  entry.fifoSize > 0 ? entry.fifoSize : 16, std::max(1, entry.subsampling));
    }
    // From here on BeginConstruction refuses to build another component on this instance.
    built = true;
}

// The FIFO size and the subsampling are stored as properties only; the OutputState sees them when
// RefreshIoSettings next runs. The vector size has no property and goes straight into the state.
void InstanceState::AddOutput(const std::string& outputName, MAPSInt64 type, MAPSInt32 vectorSize,
                              MAPSInt32 fifoSize, MAPSInt32 subsampling) {
    std::lock_guard lock(propertiesMutex);
    outputs.push_back(std::make_unique<OutputState>(this, outputName, type, vectorSize));
    properties.push_back(
        HostProperty(outputName + ".subsampling", MAPSPropertyValue::Integer(subsampling), false));
    properties.push_back(
        HostProperty(outputName + ".fifosize", MAPSPropertyValue::Integer(fifoSize), false));
    properties.push_back(
        HostProperty(outputName + ".periodic", MAPSPropertyValue::Boolean(false), false));
}

// Copies the input and output properties into plain fields, which Publish, CanGrow and
// FinishWriting read without propertiesMutex. A property changed later has no effect there until
// this runs again. Steps and sizes below 1 are raised to 1, and a property that is not found
// leaves its field alone.
void InstanceState::RefreshIoSettings() {
    std::lock_guard lock(propertiesMutex);
    for (auto& input : inputs) {
        if (const PropertyState* type = FindProperty(input->shortName + ".readerType")) {
            input->readerType = type->enumeration.selected;
        }
        if (const PropertyState* every = FindProperty(input->shortName + ".subsampling")) {
            input->subsampling = std::max<MAPSInt64>(1, every->integer);
        }
        // The other reader types get no queue: Publish only replaces their `latest` element.
        input->fifo = input->readerType == FifoReader || input->readerType == NeverSkippingReader;
    }
    for (auto& output : outputs) {
        if (const PropertyState* size = FindProperty(output->shortName + ".fifosize")) {
            output->fifoSize = std::max<MAPSInt64>(1, size->integer);
        }
        if (const PropertyState* every = FindProperty(output->shortName + ".subsampling")) {
            output->subsampling = std::max<MAPSInt64>(1, every->integer);
        }
    }
}

InstanceState& StateOf(MAPSModuleBase& module) {
    return module.mapsInstance_;
}
InputState& StateOf(const MAPSInput& input) {
    return input.state_;
}
OutputState& StateOf(const MAPSOutput& output) {
    return output.state_;
}
ElementState& StateOf(const MAPSIOElt& elt) {
    return elt.state_;
}

namespace {
// The instance that the engine is building on this thread (set around the factory call).
thread_local InstanceState* instanceUnderConstruction = nullptr;
}  // namespace

ConstructionScope::ConstructionScope(InstanceState& instance) {
    instanceUnderConstruction = &instance;
}

// Resets to null instead of to an earlier value, so these scopes, unlike CurrentScope, must not be
// nested on one thread.
ConstructionScope::~ConstructionScope() {
    instanceUnderConstruction = nullptr;
}

// Runs inside the MAPSModuleBase constructor, so the inputs, outputs and properties exist before
// the constructor of a derived class looks them up. It takes the instance from the
// ConstructionScope on this thread and throws if there is none, if it is already built, or if the
// name differs.
InstanceState& BeginConstruction(const char* name, MAPSModuleDefStruct* record) {
    InstanceState* instance = instanceUnderConstruction;
    if (instance == nullptr || instance->built) {
        throw std::logic_error("A component is built by the engine, through its model's factory.");
    }
    if (name == nullptr || instance->name != name) {
        throw std::logic_error("A component must be built with the instance name it was given.");
    }
    // A component may pass a record of its own; with null the one the instance was created with is
    // used.
    instance->BuildFromRecord(record != nullptr ? record : instance->record);
    return *instance;
}

// Hands a written element to every target without copying it: the inputs share the buffer, and the
// counts in it tell when it can be reused. The caller must hold EngineState::data, as
// FinishWriting requires. A wake-up follows even if no input took the element.
void Publish(ElementState& element) {
    OutputState& output = element.output;
    EngineState& engine = output.Reporter().engine;
    // One counter serves the whole engine, so a lower number means published earlier; OldestWhere
    // depends on that to choose a buffer.
    element.sequence = ++engine.publications;
    for (InputState* input : output.targets) {
        // An ended component reads no more: its inputs would only hold buffers.
        if (input->owner.phase == Phase::Ended) continue;
        ++input->arrivals;
        // Lets the first arrival through and then one in every `subsampling`: with 3, arrivals 1,
        // 4 and 7 pass, since 0, 3 and 6 divide evenly. Skipped ones count in `arrivals` but not
        // in `received`.
        if ((input->arrivals - 1) % static_cast<std::uint64_t>(input->subsampling) != 0) continue;
        ++input->received;
        if (input->fifo) input->Enqueue(element);
        // Moves the input's hold from the previous element to this one. While an element is the
        // latest of some input, TakeBuffer cannot reclaim it, even if it also waits in a lossy
        // queue.
        if (input->latest != nullptr) --input->latest->holds;
        input->latest = &element;
        ++element.holds;
        input->fresh = true;
    }
    // Watched outputs keep a full copy of each publication, because the buffer itself will be
    // overwritten by a later write.
    if (output.watched) {
        PublishedSample sample;
        sample.timestamp = element.io.Timestamp();
        sample.vectorSize = element.io.VectorSize();
        const int count = std::clamp(sample.vectorSize, 0, element.io.BufferSize());
        if (output.type == TypeFloat64) {
            const auto* values = static_cast<const double*>(element.io.Data());
            sample.doubles.assign(values, values + count);
        } else if (output.type == TypeUInt8) {
            const auto* values = static_cast<const unsigned char*>(element.io.Data());
            sample.bytes.assign(values, values + count);
        } else if (output.type == TypeIplImage) {
            const _IplImage& image = element.image;
            const int depth = CvDepthOfIplDepth(image.depth);
            if (image.imageData != nullptr && depth >= 0 && image.width > 0 && image.height > 0) {
                // Planes lie one below the other, so a planar image is copied as one tall
                // single-channel matrix: 480 rows in 3 planes become 1440 rows. An interleaved one
                // keeps its 480 rows with 3 channels.
                const bool planar = image.dataOrder == 1 && image.nChannels > 1;
                const int rows = planar ? image.height * image.nChannels : image.height;
                const int channels = planar ? 1 : image.nChannels;
                // The matrix only wraps the element's pixels, with widthStep as the row stride;
                // clone makes the copy that outlives the buffer. A header without usable pixels
                // leaves the image empty, yet the sample is still recorded.
                sample.image = cv::Mat(rows, image.width, CV_MAKETYPE(depth, channels),
                                       image.imageData, static_cast<std::size_t>(image.widthStep))
                                   .clone();
            }
        }
        output.published.push_back(std::move(sample));
    }
    engine.changed.notify_all();
}

namespace {

// A new buffer of `output`: elementBytes of storage, an image element's header from the model.
ElementState& AddElement(OutputState& output) {
    auto element = std::make_unique<ElementState>(output, output.type);
    if (output.elementBytes > 0) {
        element->storageBytes = output.elementBytes;
        element->storage = std::make_unique<std::byte[]>(element->storageBytes);
    }
    // Only an output with an owner gets pixels and a header from the model. An image feed of the
    // harness takes the plain branch below.
    if (output.type == TypeIplImage && output.owner != nullptr) {
        char* pixels = reinterpret_cast<char*>(element->storage.get());
        element->image = output.imageModel;
        element->image.imageData = pixels;
        element->image.imageDataOrigin = pixels;
        // The data of an image element is the header stored in the element itself, so the element
        // must not move; `elements` holds it by pointer for that reason.
        element->SetData(&element->image, 1);
    } else {
        element->SetData(element->storage.get(), output.bufferSize);
    }
    output.elements.push_back(std::move(element));
    return *output.elements.back();
}

// Linear search for the lowest sequence among the usable elements: of 7, 3 and 5, with 3 not
// usable, it picks 5. Null when none qualifies.
ElementState* OldestWhere(const OutputState& output, bool (*usable)(const ElementState&)) {
    ElementState* oldest = nullptr;
    for (const auto& element : output.elements) {
        if (usable(*element) && (oldest == nullptr || element->sequence < oldest->sequence)) {
            oldest = element.get();
        }
    }
    return oldest;
}

bool IsFree(const ElementState& element) {
    return element.Free();
}

// Queued only, and only by inputs that may lose it.
bool CanTakeBack(const ElementState& element) {
    return element.holds == 0 && !element.writing && element.kept == 0;
}

// fifoSize limits how many buffers an output ever makes: with 16, the sixteenth can still be added
// and a seventeenth cannot. Before allocation the element size is unknown, so nothing may grow.
bool CanGrow(const OutputState& output) {
    return output.allocated && static_cast<MAPSInt64>(output.elements.size()) < output.fifoSize;
}

}  // namespace

// True exactly when TakeBuffer can find a buffer under the same lock. Free buffers need no test of
// their own, since CanTakeBack ignores `queued` and so accepts an unused one too.
bool HasRoom(const OutputState& output) {
    return CanGrow(output) || OldestWhere(output, &CanTakeBack) != nullptr;
}

// Waits until all the outputs have room at the same moment, or until the writer is asked to stop;
// false means stop, even if there is room by then. `lock` is held on entry and on return but
// released during the wait, so anything read before the call may have changed.
bool AwaitRoom(InstanceState& writer, std::unique_lock<std::mutex>& lock,
               std::vector<const OutputState*> outputs) {
    // Announced, so that a run waiting for a quiet diagram sees a writer that cannot go on.
    writer.awaitingRoom = std::move(outputs);
    const auto& awaited = writer.awaitingRoom;
    auto room = [&] {
        return std::all_of(awaited.begin(), awaited.end(),
                           [](const OutputState* output) { return HasRoom(*output); });
    };
    writer.engine.changed.notify_all();
    writer.engine.changed.wait(lock, [&] { return writer.stopRequested || room(); });
    writer.awaitingRoom.clear();
    return !writer.stopRequested;
}

bool FeedsAKeepingInput(const OutputState& output) {
    return std::any_of(output.targets.begin(), output.targets.end(),
                       [](const InputState* input) { return input->KeepsEvery(); });
}

// Tries the cheapest source first: a free buffer, then a new one, then the oldest element that
// only lossy inputs still have queued. The last choice costs each of those inputs an element. Null
// means that every buffer is held, being written or kept. The result is not marked as taken, so
// the caller must do that before releasing the lock.
ElementState* TakeBuffer(OutputState& output, std::vector<InputState*>& lossyInputs) {
    if (ElementState* free = OldestWhere(output, &IsFree)) return free;
    if (CanGrow(output)) return &AddElement(output);
    ElementState* oldest = OldestWhere(output, &CanTakeBack);
    if (oldest == nullptr) return nullptr;
    for (InputState* input : output.targets) {
        auto& queue = input->queue;
        const auto found = std::find(queue.begin(), queue.end(), oldest);
        if (found == queue.end()) continue;
        queue.erase(found);
        // `kept` needs no change here: CanTakeBack has already required it to be 0.
        --oldest->queued;
        ++input->lost;
        // Every loss is counted, but an input is listed for a warning only the first time until
        // ResetCounts. The list lets the caller report after it has released the lock.
        if (!input->lossReported) {
            input->lossReported = true;
            lossyInputs.push_back(input);
        }
    }
    return oldest;
}

void ReportLosses(const std::vector<InputState*>& lossyInputs) {
    for (InputState* input : lossyInputs) {
        input->owner.Report(
            "Input " + input->shortName + " lost elements: its reader fell a whole FIFO behind.",
            1);
    }
}

// Gives for example "Input in lost 3 of 120 elements in this run", or an empty text without
// losses. The advice on fifosize appears only if the source belongs to a component, because a
// harness feed has no such property to raise.
std::string LossSummary(const InputState& input) {
    if (input.lost == 0) return "";
    std::string text = "Input " + input.shortName + " lost " + std::to_string(input.lost) + " of " +
                       std::to_string(input.received) + " elements in this run";
    if (input.source != nullptr && input.source->owner != nullptr) {
        text += ": raise " + input.source->Name() + ".fifosize (" +
                std::to_string(input.source->fifoSize) + "), or read it with a " +
                "NeverSkippingReader";
    }
    return text + ".";
}

// The error is raised in the name of the output's side, whichever component made the mismatched
// access.
void RaiseTypeMismatch(const MAPSIOElt& elt, MAPSInt64 /*expected*/) {
    const OutputState& output = StateOf(elt).output;
    output.Reporter().RaiseError("Element type mismatch on " + output.Name() + ".");
}

}  // namespace MAPS::detail

using MAPS::detail::BeginConstruction;
using MAPS::detail::ElementState;
using MAPS::detail::InputState;
using MAPS::detail::InstanceState;
using MAPS::detail::OutputState;
using MAPS::detail::PropertyState;

// --- Components -------------------------------------------------------------------------------

MAPSModuleBase::MAPSModuleBase(const char* name, MAPSModuleDefStruct* record)
    : mapsInstance_(BeginConstruction(name, record)) {}

MAPSModuleBase::~MAPSModuleBase() = default;
void MAPSModuleBase::Dynamic() {}
void MAPSModuleBase::Death() {}
const MAPSString& MAPSModuleBase::Name() const {
    return mapsInstance_.name;
}

MAPSModule::MAPSModule(const char* name, MAPSModuleDefStruct* record)
    : MAPSModuleBase(name, record) {}

MAPSInput& MAPSModule::InputByName(const MAPSString& name) {
    InputState* input = mapsInstance_.FindInput(name);
    if (input == nullptr) mapsInstance_.RaiseError("Unknown input name: " + name);
    return input->api;
}

MAPSOutput& MAPSModule::OutputByName(const MAPSString& name) {
    OutputState* output = mapsInstance_.FindOutput(name);
    if (output == nullptr) mapsInstance_.RaiseError("Unknown output name: " + name);
    return output->api;
}

namespace {

// A buffer of `output` once its readers that keep every element have made room. A threaded run
// waits for them (a stop throws MAPS::StopException, with nothing taken or lost); stepping fails
// at once with `error`, since no reader can take anything meanwhile. `lock` holds
// EngineState::data.
ElementState* WaitForBuffer(InstanceState& writer, OutputState& output,
                            std::unique_lock<std::mutex>& lock,
                            std::vector<InputState*>& lossyInputs, std::string& error) {
    MAPS::detail::EngineState& engine = writer.engine;
    if (engine.mode != MAPS::detail::RunMode::Threaded) {
        error = "Every buffer of output " + output.Name() +
                " holds an element that a reader which loses nothing has not taken yet.";
        return nullptr;
    }
    if (!MAPS::detail::AwaitRoom(writer, lock, {&output})) throw int(MAPS::StopException);
    // Not null here: AwaitRoom returned with the lock held and room present, and nothing can take
    // that room before this call.
    return MAPS::detail::TakeBuffer(output, lossyInputs);
}

}  // namespace

// Reserves a buffer for the caller to fill until StopWriting, one per output at a time. Filling
// needs no lock, because an element marked as writing is never handed out again. Errors are
// collected as text and raised after the block, once the engine's lock is released.
MAPSIOElt* MAPSModule::StartWriting(MAPSOutput& output) {
    OutputState& state = MAPS::detail::StateOf(output);
    std::string error;
    std::vector<InputState*> lossy;
    ElementState* element = nullptr;
    {
        std::unique_lock lock(mapsInstance_.engine.data);
        if (state.owner != &mapsInstance_) {
            error = "Output " + state.Name() + " does not belong to " + mapsInstance_.name + ".";
        } else if (!state.allocated) {
            error = "Output buffer of " + state.Name() + " is not allocated.";
        } else if (state.writing != nullptr) {
            error = "Output " + state.Name() + " is already being written.";
        } else {
            element = MAPS::detail::TakeBuffer(state, lossy);
            // Waiting is worthwhile only if a reader that keeps every element is attached.
            // Otherwise the buffers are blocked by holds, and the write fails at once.
            if (element == nullptr && MAPS::detail::FeedsAKeepingInput(state)) {
                element = WaitForBuffer(mapsInstance_, state, lock, lossy, error);
            } else if (element == nullptr) {
                error = "Every buffer of output " + state.Name() + " is held by a reader.";
            }
            if (element != nullptr) {
                element->writing = true;
                state.writing = element;
                if (state.type == MAPS::TypeIplImage) {
                    // A writer may have changed the header of its last element: start afresh.
                    char* pixels = reinterpret_cast<char*>(element->storage.get());
                    element->image = state.imageModel;
                    element->image.imageData = pixels;
                    element->image.imageDataOrigin = pixels;
                }
                // Clamped because SetVectorSize raises an error for a size out of range, which
                // must not happen while the lock is held. A declared size of 200 on a buffer of
                // 100 starts as 100.
                element->SetVectorSize(std::clamp(state.entryVectorSize, 0, state.bufferSize));
                element->SetTimestamp(mapsInstance_.engine.Now());
            }
        }
    }
    MAPS::detail::ReportLosses(lossy);
    if (!error.empty()) mapsInstance_.RaiseError(error);
    return &element->io;
}

namespace MAPS::detail {

// Under EngineState::data: ends the writing of `elt` by `writer` and publishes it (unless the
// output's subsampling skips it); the error text when `elt` is not being written by `writer`.
std::string FinishWriting(InstanceState& writer, MAPSIOElt* elt) {
    ElementState* element = elt != nullptr ? &StateOf(*elt) : nullptr;
    // The null test has to come first, as the others read through the pointer. Comparing with
    // `output.writing` also catches a second StopWriting of the same element.
    if (element == nullptr || element->output.owner != &writer ||
        element->output.writing != element) {
        return "StopWriting of an element that " + writer.name + " is not writing.";
    }
    OutputState& output = element->output;
    element->writing = false;
    output.writing = nullptr;
    ++output.written;
    // Counts writes, not publications: with a subsampling of 2, writes 1, 3 and 5 are published. A
    // skipped element reaches no input, so its buffer is available again at once.
    if ((output.written - 1) % static_cast<std::uint64_t>(output.subsampling) == 0) {
        Publish(*element);
    }
    return "";
}

// Publishes all the elements under one lock, so no reader can see some of them without the others.
// A failing element does not keep the rest from being published; the first error is raised at the
// end.
void StopWritingTogether(InstanceState& writer, const std::vector<MAPSIOElt*>& elements) {
    std::string error;
    {
        std::lock_guard lock(writer.engine.data);
        for (MAPSIOElt* elt : elements) {
            std::string failed = FinishWriting(writer, elt);
            if (error.empty()) error = std::move(failed);
        }
    }
    if (!error.empty()) writer.RaiseError(error);
}

}  // namespace MAPS::detail

void MAPSModule::StopWriting(MAPSIOElt* elt) {
    MAPS::detail::StopWritingTogether(mapsInstance_, {elt});
}

// Both flags are ignored; the engine has a single clock here.
MAPSTimestamp MAPSModule::CurrentEngineTime(bool, bool) const {
    return mapsInstance_.engine.Now();
}

void MAPSModule::Report(const MAPSString& text, int level, int code) {
    mapsInstance_.Report(text, level, code);
}

void MAPSModule::RaiseError(const MAPSString& text, int code, int value) {
    mapsInstance_.RaiseError(text, code, value);
}

MAPSComponent::MAPSComponent(const char* name, MAPSModuleDefStruct* record)
    : MAPSModule(name, record) {}

// A Boolean reads as its stored integer and an enumeration as its selected index; a text property
// is an error, even if it holds digits. The error is raised only after propertiesMutex is
// released.
MAPSInt64 MAPSComponent::ReadIntegerProperty(const MAPSString& name) {
    std::string error;
    {
        std::lock_guard lock(mapsInstance_.propertiesMutex);
        const PropertyState* property = mapsInstance_.FindProperty(name);
        if (property == nullptr) {
            error = "Unknown property name: " + name;
        } else {
            switch (property->kind) {
                case MAPSPropertyValue::Kind::Integer:
                case MAPSPropertyValue::Kind::Boolean:
                    return property->integer;
                case MAPSPropertyValue::Kind::Enumeration:
                    return property->enumeration.selected;
                default:
                    error = "Property " + name + " is not an integer.";
                    break;
            }
        }
    }
    mapsInstance_.RaiseError(error);
}

MAPSString MAPSComponent::ReadStringProperty(const MAPSString& name) {
    {
        std::lock_guard lock(mapsInstance_.propertiesMutex);
        const PropertyState* property = mapsInstance_.FindProperty(name);
        if (property != nullptr) return MAPS::detail::PropertyText(*property);
    }
    mapsInstance_.RaiseError("Unknown property name: " + name);
}

// Sets the flag under the engine's lock, so that a writer in AwaitRoom cannot miss it between its
// test and its sleep. The exception ends the component's own code; called from outside that code,
// the method just returns after waking the waiters.
void MAPSComponent::StopSelf() {
    {
        std::lock_guard lock(mapsInstance_.engine.data);
        mapsInstance_.stopRequested = true;
    }
    mapsInstance_.engine.changed.notify_all();
    if (MAPS::detail::CurrentInstance() == &mapsInstance_) throw int(MAPS::StopException);
}

// --- Inputs, outputs, elements ----------------------------------------------------------------

const MAPSString& MAPSInput::ShortName() const {
    return state_.shortName;
}
MAPSString MAPSInput::Name() const {
    return state_.owner.name + "." + state_.shortName;
}
MAPSInt64 MAPSInput::TypeCode() const {
    return state_.type;
}

void MAPSInput::RaiseNoSample() const {
    state_.owner.RaiseError("No sample has reached input " + Name() + ".");
}

const MAPSString& MAPSOutput::ShortName() const {
    return state_.shortName;
}
MAPSString MAPSOutput::Name() const {
    return state_.Name();
}
MAPSInt64 MAPSOutput::TypeCode() const {
    return state_.type;
}

// Takes the engine's lock, so it must not be called by code that already holds it. It needs an
// output with an owner.
int MAPSOutput::BufferSize() const {
    std::lock_guard lock(state_.owner->engine.data);
    return state_.bufferSize;
}

namespace {

const char* const kAlreadyAllocated =
    "Output buffer already initialized. Can't initialize an output buffer twice.";

// The first buffer at once, so that a size the machine cannot give fails here; the others as
// the writer needs them.
void AllocateFirstBuffer(OutputState& output) {
    // Has to be set before TakeBuffer, which adds a buffer only to an allocated output. With no
    // elements yet nothing can be lost, so the list stays empty.
    output.allocated = true;
    std::vector<InputState*> noLoss;
    try {
        MAPS::detail::TakeBuffer(output, noLoss);
    } catch (...) {
        // Undoes the allocation, so that a later attempt with a smaller size is not refused as a
        // second one.
        output.Clear();
        throw;
    }
}

}  // namespace

// The size is a number of values: 100 makes 800 bytes per buffer on a TypeFloat64 output and 100
// bytes on other types. An output is allocated once until Clear, and image outputs are turned
// away.
void MAPSOutput::AllocOutputBuffer(int bufferSize, bool /*oneBlock*/) {
    InstanceState& owner = *state_.owner;
    std::string error;
    {
        std::lock_guard lock(owner.engine.data);
        if (state_.allocated) {
            error = kAlreadyAllocated;
        } else if (state_.type == MAPS::TypeIplImage) {
            error = "Output " + state_.Name() + " carries images: use AllocOutputBufferIplImage.";
        } else if (bufferSize < 1) {
            error = "Output buffer size of " + state_.Name() + " must be at least 1.";
        } else {
            const std::size_t valueBytes = state_.type == MAPS::TypeFloat64 ? sizeof(double) : 1;
            state_.elementBytes = valueBytes * static_cast<std::size_t>(bufferSize);
            state_.bufferSize = bufferSize;
            AllocateFirstBuffer(state_);
        }
    }
    if (!error.empty()) owner.RaiseError(error);
}

// Uses the header as a model for every buffer of the output; no pixels are copied from it. The
// size is rows times planes times widthStep: 480 rows of 1920 bytes, interleaved, need 921600
// bytes, as do 3 planes of 480 rows of 640 bytes.
void MAPSOutput::AllocOutputBufferIplImage(const _IplImage& model, bool /*oneBlock*/) {
    InstanceState& owner = *state_.owner;
    std::string error;
    {
        std::lock_guard lock(owner.engine.data);
        // Every row of every plane the header describes, whatever imageSize says.
        const std::int64_t planes =
            model.dataOrder == 1 && model.nChannels > 1 ? model.nChannels : 1;
        std::int64_t rows = 0;
        std::int64_t bytes = 0;
        // The products are checked because the header's numbers can exceed 64 bits when
        // multiplied; the builtin returns true in that case and the size is refused below.
        const bool overflows = __builtin_mul_overflow(std::int64_t{model.height}, planes, &rows) ||
                               __builtin_mul_overflow(rows, std::int64_t{model.widthStep}, &bytes);
        // A larger imageSize in the header wins, so the buffer is never smaller than the header
        // claims.
        bytes = std::max<std::int64_t>(bytes, model.imageSize);
        if (state_.allocated) {
            error = kAlreadyAllocated;
        } else if (state_.type != MAPS::TypeIplImage) {
            error = "Output " + state_.Name() + " does not carry images.";
        } else if (model.width < 1 || model.height < 1 || model.widthStep < 1 || bytes < 1) {
            error = "The image header for " + state_.Name() + " describes no pixels.";
        } else if (overflows || bytes > std::numeric_limits<int>::max()) {
            error = "The image header for " + state_.Name() +
                    " describes more pixels than an image size of " +
                    std::to_string(std::numeric_limits<int>::max()) + " bytes holds.";
        } else {
            state_.imageModel = model;
            state_.imageModel.imageSize = static_cast<int>(bytes);
            // The region belongs to whoever made the model. Copied along, every element would
            // point to memory this output does not own.
            state_.imageModel.roi = nullptr;
            state_.elementBytes = static_cast<std::size_t>(bytes);
            // An image buffer counts as one value, the header; its pixel bytes are in
            // elementBytes.
            state_.bufferSize = 1;
            AllocateFirstBuffer(state_);
        }
    }
    if (!error.empty()) owner.RaiseError(error);
}

// Accepts 0 up to and including the buffer size: with 100, both 0 and 100 pass and 101 raises an
// error. The old size stays when the new one is refused.
void MAPSIOElt::SetVectorSize(MAPSInt32 size) {
    if (size >= 0 && size <= bufferSize_) {
        vectorSize_ = size;
        return;
    }
    const OutputState& output = state_.output;
    InstanceState& owner = output.Reporter();
    if (size < 0) {
        owner.RaiseError("Vector size " + std::to_string(size) + " of output " + output.Name() +
                         " is negative.");
    }
    owner.RaiseError("Vector size " + std::to_string(size) + " is above the buffer size " +
                     std::to_string(bufferSize_) + " of output " + output.Name() + ".");
}
