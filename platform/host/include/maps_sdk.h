#pragma once

// The component SDK of the host engine stand-in: what a package includes to declare its
// components, read their properties, read their inputs and write their outputs.
//
// Host errors are thrown as the int MAPS::ErrorException (-5), after a report at level 2 on the
// component that made the failing call. A stop is thrown as the int MAPS::StopException (57005).
// Components never catch either: they end the call (Birth, Core, Death, the data callback) in the
// engine, which knows what to do with them.
//
// Host time (MAPSTimestamp) is a signed 64-bit count of microseconds of the engine clock.
//
// A component, in short (its tables and registration are shown with MAPSModuleDefinition):
//
//   class MAPS_EXAMPLE : public MAPSComponent {
//   public:
//       MAPS_EXAMPLE(const char* name, MAPSModuleDefStruct* record)
//           : MAPSComponent(name, record) {}
//       static MAPSComponent* Create(const char* name, MAPSModuleDefStruct* record) {
//           return new MAPS_EXAMPLE(name, record);
//       }
//       void Birth() override {
//           threshold = ReadIntegerProperty("threshold");
//           OutputByName("oSum").AllocOutputBuffer(1, true);
//           reader = MAPS::MakeInputReader::detail_::make_Triggered(
//               this, &InputByName("iTrigger"),
//               std::array{&InputByName("iTrigger"), &InputByName("iGPSPos")},
//               MAPS::detail::wrap_pointer_to_member_function_in_std_function_data_callback(
//                   this, &MAPS_EXAMPLE::ProcessData));
//       }
//       void Core() override { reader->Read(); }
//       void Death() override { reader.reset(); }
//   private:
//       void ProcessData(MAPSTimestamp t, MAPS::InputElt<unsigned char> trigger,
//                        MAPS::InputElt<double> gps) {
//           MAPS::OutputGuard<double> out(this, OutputByName("oSum"));
//           out.Data()[0] = gps.DataPointer()[0] + trigger.VectorSize();
//           out.VectorSize() = 1;
//           out.Timestamp() = t;
//       }  // the guard publishes here
//       MAPSInt64 threshold = 0;
//       std::unique_ptr<MAPS::InputReader> reader;
//   };

#include <opencv2/core/types_c.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#define MAPS_HOST_API __attribute__((visibility("default")))

// Marks the two package entry points; the package library exports nothing else.
#define MAPS_PACKAGE_EXPORT extern "C" __attribute__((visibility("default")))

using MAPSInt32 = std::int32_t;
using MAPSInt64 = std::int64_t;
using MAPSTimestamp = std::int64_t;
using MAPSString = std::string;

class MAPSComponent;
class MAPSModule;
class MAPSInput;
class MAPSOutput;
class MAPSIOElt;
struct MAPSModuleDefStruct;

namespace MAPS {

inline constexpr int ErrorException = -5;
inline constexpr int StopException = 57005;

// Element type codes of inputs and outputs.
inline constexpr MAPSInt64 TypeFloat64 = 0x4;    // double
inline constexpr MAPSInt64 TypeIplImage = 0x20;  // _IplImage (one image per element)
inline constexpr MAPSInt64 TypeUInt8 = 0x1000;   // unsigned char

// Reader types of an input entry. Wait4NextReader reads like LastOrNextReader in this engine.
enum ReaderType : MAPSInt32 {
    FifoReader = 0,           // every element in order while the output's FIFO has room; the
                              // oldest untaken one is dropped when its writer gets a FIFO ahead
    NeverSkippingReader = 1,  // as FifoReader, but the writer waits for room: nothing is dropped
    LastOrNextReader = 2,     // the newest element not taken yet; older untaken ones are skipped
    Wait4NextReader = 3,      // as LastOrNextReader
    SamplingReader = 4,       // the newest element at the moment of the step, taken or not
};

// Subtype bits of a property.
inline constexpr MAPSInt32 PathProperty = 0x40;  // the value is a file-system path
inline constexpr MAPSInt32 ExistingFile = 0x10;  // with PathProperty: an existing readable file
inline constexpr MAPSInt32 ExistingDirectory = 0x20;  // with PathProperty: an existing directory

// The element type code of a C++ element type: double, unsigned char or _IplImage.
template <class T>
struct TypeCodeOf;
template <>
struct TypeCodeOf<double> {
    static constexpr MAPSInt64 value = TypeFloat64;
};
template <>
struct TypeCodeOf<unsigned char> {
    static constexpr MAPSInt64 value = TypeUInt8;
};
template <>
struct TypeCodeOf<_IplImage> {
    static constexpr MAPSInt64 value = TypeIplImage;
};

}  // namespace MAPS

// ---------------------------------------------------------------------------------------------
// Definition records and their tables. Every table ends with an entry whose name is null; with
// a count of -1 the engine counts the entries up to that terminator.

// The accepted element type of an input.
struct MAPSTypeFilter {
    MAPSInt64 typeCode = 0;
};

// The element type of an output: its code, and a type name and unit (kept, not interpreted).
struct MAPSTypeInfo {
    MAPSInt64 typeCode = 0;
    MAPSString typeName;
    MAPSString unit;
};

struct MAPSInputDefinition {
    const char* name;
    void* reserved;
    MAPSTypeFilter typeFilter;
    MAPSInt32 readerType;   // MAPS::ReaderType
    MAPSInt32 subsampling;  // keep one element in this many (1: every element)
};

struct MAPSOutputDefinition {
    const char* name;
    MAPSInt32 reserved;
    MAPSTypeInfo type;
    MAPSInt32 vectorSize;   // the VectorSize an element starts with when writing begins
    MAPSInt32 fifoSize;     // number of element buffers of the output
    MAPSInt32 subsampling;  // publish one written element in this many (1: every element)
    MAPSInt32 flag;         // kept by the engine
};

// An enumeration value: the values, and the selected index counted from 0.
struct MAPS_HOST_API MAPSEnumStruct {
    MAPSEnumStruct() = default;
    // `textForm` holds the values separated by '|' ("Log|Console").
    MAPSEnumStruct(std::string_view textForm, MAPSInt32 selected);

    std::vector<MAPSString> values;
    MAPSInt32 selected = 0;
};

// A property value: integer (int64), string, enumeration or boolean. The package's own
// properties are integers, strings and enumerations; the engine adds booleans of its own.
class MAPS_HOST_API MAPSPropertyValue {
  public:
    enum class Kind { None, Integer, String, Enumeration, Boolean };

    MAPSPropertyValue() = default;  // Kind::None, for table terminators
    static MAPSPropertyValue Integer(MAPSInt64 value);
    static MAPSPropertyValue String(std::string_view value);
    static MAPSPropertyValue Enumeration(MAPSEnumStruct value);
    static MAPSPropertyValue Boolean(bool value);

    Kind kind() const { return kind_; }
    MAPSInt64 integer() const { return integer_; }  // Integer, or Boolean as 0/1
    const MAPSString& string() const { return string_; }
    const MAPSEnumStruct& enumeration() const { return enumeration_; }

  private:
    Kind kind_ = Kind::None;
    MAPSInt64 integer_ = 0;
    MAPSString string_;
    MAPSEnumStruct enumeration_;
};

struct MAPSPropertyDefinition {
    const char* name;
    MAPSPropertyValue defaultValue;
    void* reserved;
    unsigned char valueMarker;       // cleared by the engine whenever the value is set
    unsigned char changeAfterStart;  // 0: the value may not change once the component started
    unsigned char readOnly;          // 1: the value cannot be set at all
    unsigned char
        fixedEnumValues;  // 1: setting an enumeration from a text only moves the selection
    MAPSInt32 subtype;    // MAPS::PathProperty | MAPS::ExistingFile / ExistingDirectory
};

struct MAPSActionHolder {
    virtual ~MAPSActionHolder() = default;
};

// Actions are declared for completeness of the record; this engine does not run them.
struct MAPSActionDefinition {
    const char* name;
    std::unique_ptr<MAPSActionHolder> holder;
    MAPSInt32 flag;
};

// Builds a new component: (instance name, the record it was listed from).
using MAPSComponentFactory = MAPSComponent* (*)(const char* name, MAPSModuleDefStruct* record);

struct MAPSModuleDefStruct {
    const char* name;     // model name
    const char* version;  // model version text
    MAPSComponentFactory factory;
    void* reserved1;
    void* reserved2;
    MAPSInt32 hostCounter;
    MAPSInt32 nbInputs;  // -1: count up to the terminator
    MAPSInputDefinition* inputs;
    MAPSInt32 nbOutputs;
    MAPSOutputDefinition* outputs;
    MAPSInt32 nbProperties;
    MAPSPropertyDefinition* properties;
    MAPSInt32 nbActions;
    MAPSActionDefinition* actions;
    MAPSInt32 priority;
    MAPSInt32 hostWord;
    MAPSInt32 threaded;  // every component runs on its own thread in this engine
    MAPSInt32 reserved3;
    MAPSInt64 reserved4;
};

// Registration of a record in a named group of the package that is being loaded. The group is
// created on first use; records keep the order of registration. A class name registered twice in
// one group prints "Module %s already referenced in the category %s\n" and the second record is
// not added. `init` runs at registration, `exit` when the registration object is destroyed (both
// may be null). Defined in the package side of the SDK (library maps_pck), so that every package
// has groups of its own. Typical use, at namespace scope in the component's source file:
//
//   static MAPSInputDefinition inputs[] = {
//       {"iTrigger", nullptr, {MAPS::TypeUInt8}, MAPS::FifoReader, 1},
//       {"iGPSPos", nullptr, {MAPS::TypeFloat64}, MAPS::SamplingReader, 1},
//       {nullptr, nullptr, {}, 0, 0}};
//   static MAPSOutputDefinition outputs[] = {
//       {"oSum", 0, {MAPS::TypeFloat64, "", ""}, 0, 16, 1, 1},
//       {nullptr, 0, {}, 0, 0, 0, 0}};
//   static MAPSPropertyDefinition properties[] = {
//       {"threshold", MAPSPropertyValue::Integer(3), nullptr, 0, 0, 0, 1, 0},
//       {"map", MAPSPropertyValue::String(""), nullptr, 0, 0, 0, 1,
//        MAPS::PathProperty | MAPS::ExistingFile},
//       {"LogDestination", MAPSPropertyValue::Enumeration({"Log|Console", 1}), nullptr, 0, 0, 0,
//        1, 0},
//       {nullptr, {}, nullptr, 0, 0, 0, 0, 0}};
//   static MAPSActionDefinition actions[] = {{nullptr, nullptr, 0}};
//   static MAPSModuleDefStruct record = {
//       "example", "1.0", &MAPS_EXAMPLE::Create, nullptr, nullptr, 0, -1, inputs, -1, outputs,
//       -1, properties, -1, actions, 128, 1, 1, 0, 0};
//   static MAPSModuleDefinition registration("MAPS_EXAMPLE", "MAPSComponent", nullptr, &record,
//                                            nullptr, nullptr);
class MAPSModuleDefinition {
  public:
    MAPSModuleDefinition(const char* className, const char* group, void* reserved,
                         MAPSModuleDefStruct* record, void (*init)(), void (*exit)());
    ~MAPSModuleDefinition();
    MAPSModuleDefinition(const MAPSModuleDefinition&) = delete;
    MAPSModuleDefinition& operator=(const MAPSModuleDefinition&) = delete;

    // Number of records in `group` (0 for a group never used), and the record at `index`
    // (null outside 0 .. count - 1).
    static MAPSInt32 CountInGroup(const char* group);
    static MAPSModuleDefStruct* RecordInGroup(const char* group, MAPSInt32 index);

  private:
    void (*exit_)();
};

// ---------------------------------------------------------------------------------------------
// Package entry points and the engine interface.

// The interface version this SDK was built for. A package accepts only this version.
inline constexpr MAPSInt32 MAPS_ENGINE_INTERFACE_VERSION = 1;

// What the engine hands to MAPSPckInit. The package keeps it for the free host services
// (ReportExternalInfo, ReportExternalWarning, ReportExternalError).
class MAPSEngineInterface {
  public:
    // level: 0 information, 1 warning, 2 error.
    virtual void ReportExternal(const MAPSString& text, int level, int code) = 0;

  protected:
    ~MAPSEngineInterface() = default;
};

// Each package defines both, with MAPS_PACKAGE_EXPORT:
//   MAPSInt32 MAPSPckInit(MAPSEngineInterface* engine, MAPSInt32 interfaceVersion);
//       0 when the package accepts the engine (it then keeps `engine`), -1 otherwise.
//   MAPSInt32 MAPSGetModulesDefStruct(const char* group, MAPSInt32 index,
//                                     MAPSModuleDefStruct** record);
//       the number of records in `group`; when `record` is not null it also receives the record
//       at `index` (null outside the group).
using MAPSPckInitFunction = MAPSInt32 (*)(MAPSEngineInterface*, MAPSInt32);
using MAPSGetModulesDefStructFunction = MAPSInt32 (*)(const char*, MAPSInt32,
                                                      MAPSModuleDefStruct**);

namespace MAPS {
// Keeps the interface that MAPSPckInit accepted (package side, library maps_pck).
void KeepEngineInterface(MAPSEngineInterface* engine);
}  // namespace MAPS

// Free host reports, for code that runs outside a component (the log target). They go to the
// engine whose interface the package kept, tagged with the component on whose thread they are
// made; before MAPSPckInit they go to standard error. Safe from any thread.
void ReportExternalInfo(const MAPSString& text, int code = 0);
void ReportExternalWarning(const MAPSString& text, int code = 0);
void ReportExternalError(const MAPSString& text, int code = 0);

// ---------------------------------------------------------------------------------------------
// Images. Elements of image outputs are OpenCV's _IplImage headers over pixel buffers that the
// engine owns.

// An image header without pixels: `channelSequence` is "GRAY" (1 channel), "BGR" or "RGB"
// (3 channels), "BGRA" or "RGBA" (4 channels); `dataOrder` 0 interleaved, 1 planar; `depth` an
// IPL_DEPTH_* code; rows padded to a multiple of `align` bytes (4 or 8). imageSize is the byte
// count of all rows; imageData is null. Throws std::invalid_argument for another channel
// sequence, depth or alignment, a width or height below 1, or an image whose byte count does not
// fit an int (the type of imageSize).
MAPS_HOST_API _IplImage MakeIplImageHeader(int width, int height, const char* channelSequence,
                                           int dataOrder, int depth, int align);

// ---------------------------------------------------------------------------------------------
// Inputs, outputs and their elements.

class MAPSModuleBase;

namespace MAPS::detail {
struct InstanceState;
struct InputState;
struct OutputState;
struct ElementState;
struct ReaderState;
InstanceState& StateOf(MAPSModuleBase& module);
InputState& StateOf(const MAPSInput& input);
OutputState& StateOf(const MAPSOutput& output);
ElementState& StateOf(const MAPSIOElt& elt);
}  // namespace MAPS::detail

class MAPS_HOST_API MAPSInput {
  public:
    const MAPSString& ShortName() const;  // "iGPSPos"
    MAPSString Name() const;              // "instance.iGPSPos"
    MAPSInt64 TypeCode() const;
    MAPSInput(const MAPSInput&) = delete;
    MAPSInput& operator=(const MAPSInput&) = delete;

    // Reports "No sample has reached input <name>." on the owner, then throws -5.
    [[noreturn]] void RaiseNoSample() const;

  private:
    friend struct MAPS::detail::InputState;
    friend MAPS::detail::InputState& MAPS::detail::StateOf(const MAPSInput& input);
    explicit MAPSInput(MAPS::detail::InputState& state) : state_(state) {}
    MAPS::detail::InputState& state_;
};

class MAPS_HOST_API MAPSOutput {
  public:
    const MAPSString& ShortName() const;
    MAPSString Name() const;
    MAPSInt64 TypeCode() const;
    MAPSOutput(const MAPSOutput&) = delete;
    MAPSOutput& operator=(const MAPSOutput&) = delete;

    // Allocates the output's element buffers, each holding `bufferSize` elements of the output's
    // type: the first one now, the others as the writer needs them, up to ".fifosize" of them (16
    // by default); `oneBlock` is accepted and has no effect. Once per output and run: a second
    // call raises the host error "Output buffer already initialized. Can't initialize an output
    // buffer twice.". An image output, or a size below 1, raises the host error.
    void AllocOutputBuffer(int bufferSize, bool oneBlock = true);

    // For an image output: each buffer is an _IplImage copied from `model` (its imageData
    // pointing to pixels of its own: imageSize bytes, and never fewer than the widthStep x height
    // rows of every plane, so imageSize may be left 0). Same allocation as needed, same once-only
    // rule; a non-image output, or a header without pixels or with more bytes than an int
    // counts, raises the host error.
    void AllocOutputBufferIplImage(const _IplImage& model, bool oneBlock = true);

    // Elements per buffer, 0 before allocation.
    int BufferSize() const;

  private:
    friend struct MAPS::detail::OutputState;
    friend MAPS::detail::OutputState& MAPS::detail::StateOf(const MAPSOutput& output);
    explicit MAPSOutput(MAPS::detail::OutputState& state) : state_(state) {}
    MAPS::detail::OutputState& state_;
};

// One element of an output: a buffer of BufferSize() values of the output's type, of which the
// first VectorSize() are valid, and its timestamp. A published element is shared by every reader
// and never written again while a reader holds it.
class MAPS_HOST_API MAPSIOElt {
  public:
    // Assigning checks the size against the buffer: a size below 0 or above BufferSize()
    // raises the host error and keeps the previous size.
    class VectorSizeRef {
      public:
        VectorSizeRef& operator=(MAPSInt32 size) {
            elt_.SetVectorSize(size);
            return *this;
        }
        operator MAPSInt32() const { return elt_.vectorSize_; }

      private:
        friend class MAPSIOElt;
        explicit VectorSizeRef(MAPSIOElt& elt) : elt_(elt) {}
        MAPSIOElt& elt_;
    };

    void* Data() { return data_; }
    const void* Data() const { return data_; }
    MAPSInt64 Type() const { return type_; }
    int BufferSize() const { return bufferSize_; }
    VectorSizeRef VectorSize() { return VectorSizeRef(*this); }
    MAPSInt32 VectorSize() const { return vectorSize_; }
    MAPSTimestamp& Timestamp() { return timestamp_; }
    MAPSTimestamp Timestamp() const { return timestamp_; }

    void SetVectorSize(MAPSInt32 size);

    MAPSIOElt(const MAPSIOElt&) = delete;
    MAPSIOElt& operator=(const MAPSIOElt&) = delete;

  private:
    friend struct MAPS::detail::ElementState;
    friend MAPS::detail::ElementState& MAPS::detail::StateOf(const MAPSIOElt& elt);
    explicit MAPSIOElt(MAPS::detail::ElementState& state) : state_(state) {}
    MAPS::detail::ElementState& state_;
    void* data_ = nullptr;
    MAPSInt64 type_ = 0;
    int bufferSize_ = 0;
    MAPSInt32 vectorSize_ = 0;
    MAPSTimestamp timestamp_ = 0;
};

namespace MAPS::detail {
// Reports "Element type mismatch on <name>: ..." on the owner of the element, then throws -5.
[[noreturn]] MAPS_HOST_API void RaiseTypeMismatch(const MAPSIOElt& elt, MAPSInt64 expected);
}  // namespace MAPS::detail

namespace MAPS {

// The typed data of an element: its first value (for an image element, its _IplImage header). An
// element of another type raises the host error.
template <class T>
T* GetIOElementPointer(MAPSIOElt* elt) {
    if (elt->Type() != TypeCodeOf<T>::value) detail::RaiseTypeMismatch(*elt, TypeCodeOf<T>::value);
    return static_cast<T*>(elt->Data());
}
template <class T>
T* GetIOElementPointer(MAPSIOElt& elt) {
    return GetIOElementPointer<T>(&elt);
}

}  // namespace MAPS

// ---------------------------------------------------------------------------------------------
// Components.

class MAPS_HOST_API MAPSModuleBase {
  public:
    virtual ~MAPSModuleBase();
    // Run by the engine after the component is built and after each property change.
    virtual void Dynamic();
    // One step, run again and again on the component's own thread while it runs.
    virtual void Core() = 0;
    // Start of a run, on the component's thread.
    virtual void Birth() = 0;
    // End of a run, on the component's thread; also after a Birth that failed or stopped.
    virtual void Death();

    const MAPSString& Name() const;  // the instance name

    MAPSModuleBase(const MAPSModuleBase&) = delete;
    MAPSModuleBase& operator=(const MAPSModuleBase&) = delete;

  protected:
    // Only the engine builds components (through the record's factory); a component built
    // elsewhere throws std::logic_error.
    MAPSModuleBase(const char* name, MAPSModuleDefStruct* record);

  private:
    friend class MAPSModule;
    friend class MAPSComponent;
    friend MAPS::detail::InstanceState& MAPS::detail::StateOf(MAPSModuleBase& module);
    MAPS::detail::InstanceState& mapsInstance_;
};

class MAPS_HOST_API MAPSModule : public MAPSModuleBase {
  public:
    // By short name; an unknown name raises the host error "Unknown input name: <name>" /
    // "Unknown output name: <name>".
    MAPSInput& InputByName(const MAPSString& name);
    MAPSOutput& OutputByName(const MAPSString& name);

    // Begins writing the next element of `output` and returns it: VectorSize() is the entry's
    // vector size, Timestamp() the engine time. The buffers must have been allocated, and one
    // output writes one element at a time; otherwise the host error. When every buffer holds an
    // element that a NeverSkippingReader input (or a FIFO input of a player in fast timing) has
    // not taken, it waits for room in a threaded run (a stop throws MAPS::StopException) and
    // raises the host error when stepping.
    MAPSIOElt* StartWriting(MAPSOutput& output);
    // Publishes the element to every connected input.
    void StopWriting(MAPSIOElt* elt);

    // Engine time in µs: since Start in a threaded run, the time set by the test when stepping.
    // The two flags are accepted and do not change the reading.
    MAPSTimestamp CurrentEngineTime(bool = true, bool = true) const;

    // level: 0 information, 1 warning, 2 error. Shown on the console and kept by the engine.
    void Report(const MAPSString& text, int level = 0, int code = 0);
    // Reports `text` at level 2 with `code` (and `value`), then throws -5.
    [[noreturn]] void RaiseError(const MAPSString& text, int code = 0, int value = 0);

  protected:
    MAPSModule(const char* name, MAPSModuleDefStruct* record);
};

class MAPS_HOST_API MAPSComponent : public MAPSModule {
  public:
    // By property name. An enumeration reads as its selected index / selected text, a boolean as
    // 0 or 1 / "true" or "false", an integer as its decimal text. A string read as an integer,
    // or an unknown name ("Unknown property name: <name>"), raises the host error.
    MAPSInt64 ReadIntegerProperty(const MAPSString& name);
    MAPSString ReadStringProperty(const MAPSString& name);

    // Stops this component: on its own thread it throws MAPS::StopException and does not
    // return (Death runs next); from another thread it asks for the stop and returns.
    void StopSelf();

  protected:
    // Creates the record's inputs, outputs and properties, then the engine's own properties:
    // threaded, priority, autoStart, componentModelVersion, primaryThreadID, and per input
    // "<input>.subsampling" and "<input>.readerType", per output "<output>.subsampling",
    // "<output>.fifosize" and "<output>.periodic".
    MAPSComponent(const char* name, MAPSModuleDefStruct* record);
};

// ---------------------------------------------------------------------------------------------
// Input readers.

namespace MAPS {

// One input's element in a data callback: valid during the callback only. An element that holds
// nothing (no sample has reached the input yet) raises the host error from every accessor.
template <class T>
class InputElt {
  public:
    InputElt(const MAPSInput& input, const MAPSIOElt* elt) : input_(&input), elt_(elt) {}

    const T* DataPointer() const { return static_cast<const T*>(Checked().Data()); }
    const T& Data() const { return *DataPointer(); }
    MAPSInt32 VectorSize() const { return Checked().VectorSize(); }
    MAPSTimestamp Timestamp() const { return Checked().Timestamp(); }

  private:
    const MAPSIOElt& Checked() const {
        if (elt_ == nullptr) input_->RaiseNoSample();
        return *elt_;
    }
    const MAPSInput* input_;
    const MAPSIOElt* elt_;
};

// A reader over some inputs of its component. Read() is one step: it waits for the elements the
// reader's policy needs, then calls the data callback once with a timestamp and one element per
// input (in the order the inputs were given).
//
// Reactive: a step waits until an input that is not a SamplingReader input holds an element not
// taken yet. Each input then gives, by its reader type (the "<input>.readerType" property):
// FifoReader its oldest untaken element, LastOrNextReader its newest untaken element (skipping
// older ones), SamplingReader its newest element; an input with nothing new gives again the
// element it gave last, or nothing if it never received one. The timestamp is the newest among
// the new elements.
//
// Triggered: a step waits until the trigger input holds an element not taken yet and takes it
// by the trigger's reader type; every other input gives its newest element at that moment (a
// FifoReader input its oldest untaken one). The timestamp is the trigger element's.
//
// An exception that leaves the callback is reported by the reader (level 2, "Data callback
// failed: " and the exception's text; a host error was reported when raised) and Read()
// returns; a stop request makes Read() throw MAPS::StopException at once, also while waiting.
// In stepping mode Read() does not wait: with nothing to read it returns without a callback.
class MAPS_HOST_API InputReader {
  public:
    virtual ~InputReader();
    void Read();

    InputReader(const InputReader&) = delete;
    InputReader& operator=(const InputReader&) = delete;

  protected:
    // `trigger` null: reactive. Raises the host error when an input does not belong to
    // `component` or its type differs from `types`.
    InputReader(MAPSComponent* component, MAPSInput* trigger, std::vector<MAPSInput*> inputs,
                std::vector<MAPSInt64> types);
    virtual void Deliver(MAPSTimestamp timestamp, const MAPSIOElt* const* elements) = 0;
    const MAPSInput& InputAt(std::size_t index) const;

  private:
    std::unique_ptr<detail::ReaderState> state_;
};

namespace detail {

template <class... T>
class TypedInputReader final : public InputReader {
  public:
    using Callback = std::function<void(MAPSTimestamp, InputElt<T>...)>;

    TypedInputReader(MAPSComponent* component, MAPSInput* trigger,
                     std::array<MAPSInput*, sizeof...(T)> inputs, Callback callback)
        : InputReader(component, trigger, std::vector<MAPSInput*>(inputs.begin(), inputs.end()),
                      {TypeCodeOf<T>::value...}),
          callback_(std::move(callback)) {}

  private:
    void Deliver(MAPSTimestamp timestamp, const MAPSIOElt* const* elements) override {
        DeliverAll(timestamp, elements, std::index_sequence_for<T...>{});
    }
    template <std::size_t... I>
    void DeliverAll(MAPSTimestamp timestamp, const MAPSIOElt* const* elements,
                    std::index_sequence<I...>) {
        callback_(timestamp, InputElt<T>(InputAt(I), elements[I])...);
    }
    Callback callback_;
};

// Binds a member data callback to its component.
template <class C, class... T>
std::function<void(MAPSTimestamp, InputElt<T>...)>
wrap_pointer_to_member_function_in_std_function_data_callback(C* component,
                                                              void (C::*callback)(MAPSTimestamp,
                                                                                  InputElt<T>...)) {
    return [component, callback](MAPSTimestamp timestamp, InputElt<T>... elements) {
        (component->*callback)(timestamp, elements...);
    };
}

}  // namespace detail

namespace MakeInputReader::detail_ {

// A reactive reader over `inputs`, which belong to `component`.
template <class... T>
std::unique_ptr<InputReader> make_Reactive(
    MAPSComponent* component, std::array<MAPSInput*, sizeof...(T)> inputs,
    std::function<void(MAPSTimestamp, InputElt<T>...)> callback) {
    return std::make_unique<detail::TypedInputReader<T...>>(component, nullptr, inputs,
                                                            std::move(callback));
}

// A reader triggered by `trigger` (which may be one of `inputs`).
template <class... T>
std::unique_ptr<InputReader> make_Triggered(
    MAPSComponent* component, MAPSInput* trigger, std::array<MAPSInput*, sizeof...(T)> inputs,
    std::function<void(MAPSTimestamp, InputElt<T>...)> callback) {
    return std::make_unique<detail::TypedInputReader<T...>>(component, trigger, inputs,
                                                            std::move(callback));
}

}  // namespace MakeInputReader::detail_

// Writes one element of an output for the scope of the guard: StartWriting when made,
// StopWriting (publication) when the guard ends, also when the scope is left by an exception.
// An output whose type is not T raises the host error before anything starts.
template <class T>
class OutputGuard {
  public:
    OutputGuard(MAPSModule* module, MAPSOutput& output) : module_(module) {
        if (output.TypeCode() != TypeCodeOf<T>::value) {
            module->RaiseError("Element type mismatch on " + output.Name() + ".");
        }
        elt_ = module->StartWriting(output);
    }
    // StopWriting of the guard's own element cannot fail; a host error would have been reported
    // when raised, so nothing escapes the destructor.
    ~OutputGuard() {
        try {
            module_->StopWriting(elt_);
        } catch (...) {
        }
    }
    OutputGuard(const OutputGuard&) = delete;
    OutputGuard& operator=(const OutputGuard&) = delete;

    T* Data() { return static_cast<T*>(elt_->Data()); }
    MAPSIOElt::VectorSizeRef VectorSize() { return elt_->VectorSize(); }
    MAPSTimestamp& Timestamp() { return elt_->Timestamp(); }
    MAPSIOElt& IOElt() { return *elt_; }
    int BufferSize() const { return elt_->BufferSize(); }

  private:
    MAPSModule* module_;
    MAPSIOElt* elt_ = nullptr;
};

}  // namespace MAPS
