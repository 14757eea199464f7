// Components of the test package: each exercises a part of the engine the way a package
// component uses it, and reports what it sees so that the tests can check it.

#include <cstring>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "maps_sdk.h"

namespace {

// std::to_string writes six decimals, so 2.5 arrives as "2.500000" and leaves as "2.5". For 3 the
// erase stops at the point and leaves "3.", which the next step shortens to "3". Zeros before the
// point survive: 100 gives "100". A value too small for six decimals, such as 0.0000001, comes out
// as "0".
std::string Number(double value) {
    std::string text = std::to_string(value);
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
    return text;
}

// T... is deduced from the member's own signature, so the parameter list of ProcessData alone
// fixes how many inputs a reader hands over and with which element types. The array of inputs
// given to the reader has to follow the same order. The callback is bound to the raw component
// pointer, so it must not outlive the component.
template <class C, class... T>
auto Callback(C* component, void (C::*member)(MAPSTimestamp, MAPS::InputElt<T>...)) {
    return MAPS::detail::wrap_pointer_to_member_function_in_std_function_data_callback(component,
                                                                                       member);
}

// Holds nothing but the terminator, and is shared by the records that Record builds.
MAPSActionDefinition noActions[] = {{nullptr, nullptr, 0}};

// A threaded record whose tables end with their terminators (counts -1), without actions.
MAPSModuleDefStruct Record(const char* model, const char* version, MAPSComponentFactory factory,
                           MAPSInputDefinition* inputs, MAPSOutputDefinition* outputs,
                           MAPSPropertyDefinition* properties, MAPSInt32 priority) {
    // The initialisers are positional, so their order must follow the fields of
    // MAPSModuleDefStruct. The tables are passed as pointers, which is why the callers give them
    // static storage.
    return {model, version,    factory, nullptr,   nullptr,  0, -1, inputs, -1, outputs,
            -1,    properties, -1,      noActions, priority, 1, 1,  0,      0};
}

}  // namespace

// --- probe_props: properties of every kind

class TEST_PROPS : public MAPSComponent {
  public:
    TEST_PROPS(const char* name, MAPSModuleDefStruct* record) : MAPSComponent(name, record) {}
    // Its address goes into the record as the factory. It returns a plain owning pointer that
    // nothing in this class deletes, so ownership passes to the caller.
    static MAPSComponent* Create(const char* name, MAPSModuleDefStruct* record) {
        return new TEST_PROPS(name, record);
    }

    // Asks for the integer property as text, while Birth asks for the same property as an integer,
    // so the two reports cover both ways of reading it.
    void Dynamic() override { Report("Dynamic count=" + ReadStringProperty("count")); }
    void Birth() override {
        Report("Birth count=" + std::to_string(ReadIntegerProperty("count")) +
               " label=" + ReadStringProperty("label"));
        ReportExternalWarning("external note", 0);
        // The reader exists only from here until Death. Core dereferences it without a check, so
        // it relies on Birth having got this far. The name must match a row of propsInputs.
        reader_ = MAPS::MakeInputReader::detail_::make_Reactive(
            this, std::array{&InputByName("iValue")}, Callback(this, &TEST_PROPS::ProcessData));
    }
    void Core() override { reader_->Read(); }
    // Drops the reader, and with it the callback that points at this component, while the
    // component is still whole. Resetting an empty pointer does nothing, so this also holds when
    // Birth never made a reader.
    void Death() override { reader_.reset(); }

  private:
    // The element's address shows that every reader is handed the same element.
    void ProcessData(MAPSTimestamp, MAPS::InputElt<double> value) {
        Report("value " + Number(value.Data()));
        std::ostringstream address;
        // The cast to void makes the stream print an address whatever the element type; a pointer
        // to characters would be printed as text.
        address << static_cast<const void*>(value.DataPointer());
        Report("element at " + address.str());
    }
    // Null before Birth and after Death.
    std::unique_ptr<MAPS::InputReader> reader_;
};

// The name is the key for InputByName, and TypeFloat64 has to agree with the InputElt<double> that
// ProcessData takes.
static MAPSInputDefinition propsInputs[] = {
    {"iValue", nullptr, {MAPS::TypeFloat64}, MAPS::FifoReader, 1},
    {nullptr, nullptr, {}, 0, 0},
};
static MAPSOutputDefinition propsOutputs[] = {
    {"oValue", 0, {MAPS::TypeFloat64, "", ""}, 0, 16, 1, 1},
    {nullptr, 0, {}, 0, 0, 0, 0},
};
// In an enumeration only the bar separates choices, so "1|2|1,2" offers three, the last containing
// a comma, and the index 2 counts from zero. Some rows depart from the plain ones in a single
// column: live in the fifth, fixed in the sixth, open_choice in the seventh, input_file and folder
// in the last.
static MAPSPropertyDefinition propsProperties[] = {
    {"count", MAPSPropertyValue::Integer(3), nullptr, 0, 0, 0, 1, 0},
    {"label", MAPSPropertyValue::String("abc"), nullptr, 0, 0, 0, 1, 0},
    {"mode", MAPSPropertyValue::Enumeration({"Log|Console", 1}), nullptr, 0, 0, 0, 1, 0},
    {"antennas", MAPSPropertyValue::Enumeration({"1|2|1,2", 2}), nullptr, 0, 0, 0, 1, 0},
    {"input_file", MAPSPropertyValue::String(""), nullptr, 0, 0, 0, 1, 0x50},
    {"folder", MAPSPropertyValue::String(""), nullptr, 0, 0, 0, 1, 0x60},
    {"live", MAPSPropertyValue::Integer(0), nullptr, 0, 1, 0, 1, 0},
    {"fixed", MAPSPropertyValue::String("locked"), nullptr, 0, 0, 1, 1, 0},
    {"open_choice", MAPSPropertyValue::Enumeration({"a|b", 0}), nullptr, 0, 0, 0, 0, 0},
    {nullptr, {}, nullptr, 0, 0, 0, 0, 0},
};
// Version and priority differ from the "1.0" and 128 of the other records, so a test can tell that
// these values come from the record and are not defaults.
static MAPSModuleDefStruct propsRecord = Record("probe_props", "2.5", &TEST_PROPS::Create,
                                                propsInputs, propsOutputs, propsProperties, 64);
// Registration happens in the constructor of this static object, before any component can be made
// from it. Statics of one source file are initialised in the order of their definitions, so the
// tables and the record must stay above this line.
static MAPSModuleDefinition propsRegistration("TEST_PROPS", "MAPSComponent", nullptr, &propsRecord,
                                              nullptr, nullptr);

// --- reactive_sum: a reactive reader over a FIFO, a last-or-next and a sampled input

class REACTIVE_SUM : public MAPSComponent {
  public:
    REACTIVE_SUM(const char* name, MAPSModuleDefStruct* record) : MAPSComponent(name, record) {}
    static MAPSComponent* Create(const char* name, MAPSModuleDefStruct* record) {
        return new REACTIVE_SUM(name, record);
    }

    void Birth() override {
        // Room for one value, which is the VectorSize that ProcessData sets.
        OutputByName("oSum").AllocOutputBuffer(1);
        // The order iA, iB, iC gives the parameters a, b, c of ProcessData. How an input is read
        // comes from its row in sumInputs, not from this call.
        reader_ = MAPS::MakeInputReader::detail_::make_Reactive(
            this, std::array{&InputByName("iA"), &InputByName("iB"), &InputByName("iC")},
            Callback(this, &REACTIVE_SUM::ProcessData));
    }
    void Core() override { reader_->Read(); }
    void Death() override { reader_.reset(); }

  private:
    // Reports what it takes, input by input, so that a missing sample shows where it stopped.
    void ProcessData(MAPSTimestamp timestamp, MAPS::InputElt<double> a, MAPS::InputElt<double> b,
                     MAPS::InputElt<double> c) {
        Report("t=" + std::to_string(timestamp) + " a=" + Number(a.Data()));
        // Thrown after a has been reported but before b and c are asked for and before the output
        // is opened. An input of -1 therefore leaves the report "a=-1", no second report and no
        // sum.
        if (a.Data() < 0) throw std::runtime_error("negative a");
        const double bValue = b.Data();
        const double cValue = c.Data();
        Report("b=" + Number(bValue) + " c=" + Number(cValue));
        // Opened only once the three values are in hand, so a failure while reading them cannot
        // leave an output element half written. The guard closes at the end of the function, after
        // size and timestamp have been set.
        MAPS::OutputGuard<double> sum(this, OutputByName("oSum"));
        sum.Data()[0] = a.Data() + b.Data() + c.Data();
        sum.VectorSize() = 1;
        // The sum carries the timestamp handed to the callback, not the time at which it was
        // computed.
        sum.Timestamp() = timestamp;
    }
    std::unique_ptr<MAPS::InputReader> reader_;
};

// One reading policy per input, so a single callback covers the three of them. Changing a policy
// here changes when ProcessData can go on, without any change to the class.
static MAPSInputDefinition sumInputs[] = {
    {"iA", nullptr, {MAPS::TypeFloat64}, MAPS::FifoReader, 1},
    {"iB", nullptr, {MAPS::TypeFloat64}, MAPS::LastOrNextReader, 1},
    {"iC", nullptr, {MAPS::TypeFloat64}, MAPS::SamplingReader, 1},
    {nullptr, nullptr, {}, 0, 0},
};
static MAPSOutputDefinition sumOutputs[] = {
    {"oSum", 0, {MAPS::TypeFloat64, "", ""}, 0, 16, 1, 1},
    {nullptr, 0, {}, 0, 0, 0, 0},
};
// Only a terminator; the records of components without properties share it.
static MAPSPropertyDefinition noProperties[] = {{nullptr, {}, nullptr, 0, 0, 0, 0, 0}};
static MAPSModuleDefStruct sumRecord =
    Record("reactive_sum", "1.0", &REACTIVE_SUM::Create, sumInputs, sumOutputs, noProperties, 128);
static MAPSModuleDefinition sumRegistration("REACTIVE_SUM", "MAPSComponent", nullptr, &sumRecord,
                                            nullptr, nullptr);

// --- triggered_join: a FIFO trigger of texts with two sampled inputs

class TRIGGERED_JOIN : public MAPSComponent {
  public:
    TRIGGERED_JOIN(const char* name, MAPSModuleDefStruct* record) : MAPSComponent(name, record) {}
    static MAPSComponent* Create(const char* name, MAPSModuleDefStruct* record) {
        return new TRIGGERED_JOIN(name, record);
    }

    void Birth() override {
        // iText is named twice: first as the trigger, then in the array as the first value for the
        // callback. Leaving it out of the array would shift x and y against the parameters of
        // ProcessData.
        reader_ = MAPS::MakeInputReader::detail_::make_Triggered(
            this, &InputByName("iText"),
            std::array{&InputByName("iText"), &InputByName("iX"), &InputByName("iY")},
            Callback(this, &TRIGGERED_JOIN::ProcessData));
    }
    void Core() override { reader_->Read(); }
    void Death() override { reader_.reset(); }

  private:
    void ProcessData(MAPSTimestamp timestamp, MAPS::InputElt<unsigned char> text,
                     MAPS::InputElt<double> x, MAPS::InputElt<double> y) {
        // The length comes from VectorSize because the bytes are not assumed to end with a null. A
        // null byte inside the text is kept, and a size of zero gives an empty string.
        const std::string record(reinterpret_cast<const char*>(text.DataPointer()),
                                 static_cast<std::size_t>(text.VectorSize()));
        Report("t=" + std::to_string(timestamp) + " " + record + " x=" + Number(x.Data()) +
               " y=" + Number(y.Data()));
    }
    std::unique_ptr<MAPS::InputReader> reader_;
};

static MAPSInputDefinition joinInputs[] = {
    {"iText", nullptr, {MAPS::TypeUInt8}, MAPS::FifoReader, 1},
    {"iX", nullptr, {MAPS::TypeFloat64}, MAPS::SamplingReader, 1},
    {"iY", nullptr, {MAPS::TypeFloat64}, MAPS::SamplingReader, 1},
    {nullptr, nullptr, {}, 0, 0},
};
// Only a terminator; the records of components without outputs share it.
static MAPSOutputDefinition noOutputs[] = {{nullptr, 0, {}, 0, 0, 0, 0}};
static MAPSModuleDefStruct joinRecord = Record("triggered_join", "1.0", &TRIGGERED_JOIN::Create,
                                               joinInputs, noOutputs, noProperties, 128);
static MAPSModuleDefinition joinRegistration("TRIGGERED_JOIN", "MAPSComponent", nullptr,
                                             &joinRecord, nullptr, nullptr);

// --- writer: output buffers and the guard, one behaviour per mode

class WRITER : public MAPSComponent {
  public:
    WRITER(const char* name, MAPSModuleDefStruct* record) : MAPSComponent(name, record) {}
    static MAPSComponent* Create(const char* name, MAPSModuleDefStruct* record) {
        return new WRITER(name, record);
    }

    // The mode is read once and kept, so the buffer allocated here and the branch taken later in
    // ProcessData agree for the whole run. Only the output that the mode needs is allocated.
    void Birth() override {
        mode_ = ReadStringProperty("mode");
        if (mode_ == "image") {
            OutputByName("oImage").AllocOutputBufferIplImage(
                MakeIplImageHeader(4, 2, "BGR", 0, IPL_DEPTH_8U, 8), false);
        } else if (mode_ == "planar_image") {
            // A header that leaves its size to the engine.
            _IplImage header = MakeIplImageHeader(4, 2, "BGR", 1, IPL_DEPTH_8U, 8);
            // The header is otherwise the one MakeIplImageHeader filled in; only the total is
            // cleared.
            header.imageSize = 0;
            OutputByName("oImage").AllocOutputBufferIplImage(header, false);
        } else if (mode_ == "huge_image") {
            // Rows of every plane that no int image size can count.
            _IplImage header = MakeIplImageHeader(4, 2, "BGR", 1, IPL_DEPTH_8U, 8);
            // Both factors fit in an int by themselves, but 2^30 bytes a row times 2^30 rows times
            // 3 planes is 3 * 2^60, far above the int limit of 2^31 - 1. The product still fits in
            // 64 bits. ProcessData has no branch for this mode, as the allocation itself is what
            // is exercised.
            header.widthStep = 1 << 30;
            header.height = 1 << 30;
            header.imageSize = 0;
            OutputByName("oImage").AllocOutputBufferIplImage(header, false);
        } else if (mode_ == "text_burst") {
            // Sixteen bytes are enough for the longest text of the burst, "record 19", which has
            // nine.
            OutputByName("oText").AllocOutputBuffer(16, true);
        } else {
            // Serves the modes that use oCount. The size 3 is what count fills exactly and what
            // oversize goes beyond.
            OutputByName("oCount").AllocOutputBuffer(3, true);
        }
        reader_ = MAPS::MakeInputReader::detail_::make_Reactive(
            this, std::array{&InputByName("iGo")}, Callback(this, &WRITER::ProcessData));
    }
    void Core() override { reader_->Read(); }
    void Death() override { reader_.reset(); }

  private:
    void ProcessData(MAPSTimestamp timestamp, MAPS::InputElt<double> go) {
        const double value = go.Data();
        // Looked up in every mode, although only some branches go on to use it; the image and text
        // modes never allocated a buffer for it.
        MAPSOutput& count = OutputByName("oCount");
        if (mode_ == "count") {
            MAPS::OutputGuard<double> guard(this, count);
            // An input of 5 writes 5, 6, 7.
            for (int i = 0; i < 3; ++i) guard.Data()[i] = value + i;
            guard.VectorSize() = 3;
            guard.Timestamp() = timestamp;
        } else if (mode_ == "burst") {
            for (int i = 0; i < 20; ++i) {
                // A new guard in each pass makes twenty separate elements out of one input, with
                // timestamps running from t to t + 19. The values 0 to 19 let a reader see which
                // elements it received.
                MAPS::OutputGuard<double> guard(this, count);
                guard.Data()[0] = i;
                guard.VectorSize() = 1;
                guard.Timestamp() = timestamp + i;
            }
        } else if (mode_ == "text_burst") {
            for (int i = 0; i < 20; ++i) {
                const std::string record = "record " + std::to_string(i);
                MAPS::OutputGuard<unsigned char> guard(this, OutputByName("oText"));
                // Copied without a terminating null; the reader learns the length from VectorSize,
                // so that must be set to the size of the text.
                std::memcpy(guard.Data(), record.data(), record.size());
                guard.VectorSize() = static_cast<MAPSInt32>(record.size());
                guard.Timestamp() = timestamp + i;
            }
        } else if (mode_ == "alloc_twice") {
            // Birth has already allocated this output, so this is the second allocation on the
            // same output, made while the component runs.
            count.AllocOutputBuffer(3, true);
        } else if (mode_ == "oversize") {
            MAPS::OutputGuard<double> guard(this, count);
            guard.Data()[0] = value;
            // Claims four values where Birth allocated three. Only the first is written, so the
            // test concerns the claimed size and no memory beyond the buffer is touched.
            guard.VectorSize() = 4;
        } else if (mode_ == "wrong_type") {
            // The output is declared as TypeFloat64. Constructing the guard is the whole test, so
            // the branch has no more to do.
            MAPS::OutputGuard<unsigned char> guard(this, count);
        } else if (mode_ == "throw_in_guard") {
            MAPS::OutputGuard<double> guard(this, count);
            guard.Data()[0] = 99;
            guard.VectorSize() = 1;
            guard.Timestamp() = timestamp;
            // The guard is still open and fully filled in, so its destructor runs while the
            // exception unwinds the stack. The value 99 does not depend on the input, which makes
            // this element easy to recognise if it turns up.
            throw std::runtime_error("thrown while writing");
        } else if (mode_ == "image") {
            MAPS::OutputGuard<_IplImage> guard(this, OutputByName("oImage"));
            _IplImage* image = MAPS::GetIOElementPointer<_IplImage>(guard.IOElt());
            for (int row = 0; row < image->height; ++row) {
                // Rows start widthStep bytes apart, which may be more than the width * 3 bytes of
                // pixels; the padding is left alone. An input of 10 fills the first row with 10
                // and the second with 11. memset keeps only the low byte, so 300 would be stored
                // as 44.
                std::memset(image->imageData + row * image->widthStep,
                            static_cast<int>(value) + row, image->width * 3);
            }
            // A whole image counts as one element; its bytes are described by the image header.
            guard.VectorSize() = 1;
            guard.Timestamp() = timestamp;
        } else if (mode_ == "planar_image") {
            // Plane p, row r holds value + 10 p + r.
            MAPS::OutputGuard<_IplImage> guard(this, OutputByName("oImage"));
            _IplImage* image = MAPS::GetIOElementPointer<_IplImage>(guard.IOElt());
            for (int p = 0; p < image->nChannels; ++p) {
                for (int row = 0; row < image->height; ++row) {
                    // Planes lie one after another, each taking height rows. With a height of 2,
                    // row 1 of plane 2 is row 5 of the buffer, and an input of 10 fills it with
                    // 31. One byte per pixel is written here, not three, because a plane holds a
                    // single channel.
                    std::memset(image->imageData + (p * image->height + row) * image->widthStep,
                                static_cast<int>(value) + 10 * p + row, image->width);
                }
            }
            guard.VectorSize() = 1;
            guard.Timestamp() = timestamp;
        }
    }
    // Set in Birth and only read afterwards.
    std::string mode_;
    std::unique_ptr<MAPS::InputReader> reader_;
};

static MAPSInputDefinition writerInputs[] = {
    {"iGo", nullptr, {MAPS::TypeFloat64}, MAPS::FifoReader, 1},
    {nullptr, nullptr, {}, 0, 0},
};
static MAPSOutputDefinition writerOutputs[] = {
    {"oCount", 0, {MAPS::TypeFloat64, "", ""}, 0, 16, 1, 1},
    {"oImage", 0, {MAPS::TypeIplImage, "", ""}, 0, 16, 1, 1},
    {"oText", 0, {MAPS::TypeUInt8, "", ""}, 0, 16, 1, 1},
    {nullptr, 0, {}, 0, 0, 0, 0},
};
// The choices are compared as text in Birth and ProcessData, so a renamed choice must be changed
// there too. One that matches no branch would allocate oCount and then write nothing.
static MAPSPropertyDefinition writerProperties[] = {
    {"mode",
     MAPSPropertyValue::Enumeration(
         {"count|burst|alloc_twice|oversize|wrong_type|throw_in_guard|image|planar_image|"
          "huge_image|text_burst",
          0}),
     nullptr, 0, 0, 0, 1, 0},
    {nullptr, {}, nullptr, 0, 0, 0, 0, 0},
};
static MAPSModuleDefStruct writerRecord =
    Record("writer", "1.0", &WRITER::Create, writerInputs, writerOutputs, writerProperties, 128);
static MAPSModuleDefinition writerRegistration("WRITER", "MAPSComponent", nullptr, &writerRecord,
                                               nullptr, nullptr);

// --- lifecycle: Birth that runs, stops itself or fails; Death that reports

class LIFECYCLE : public MAPSComponent {
  public:
    LIFECYCLE(const char* name, MAPSModuleDefStruct* record) : MAPSComponent(name, record) {}
    static MAPSComponent* Create(const char* name, MAPSModuleDefStruct* record) {
        return new LIFECYCLE(name, record);
    }

    // Whether the reader gets built is what Death later reports. A throw leaves before that point,
    // whereas the stop branch goes on to build the reader if StopSelf returns.
    void Birth() override {
        Report("Birth");
        const std::string how = ReadStringProperty("birth");
        if (how == "stop") {
            StopSelf();
            // Shows that StopSelf came back to its caller and did not end Birth there.
            Report("after StopSelf");
        } else if (how == "throw") {
            throw std::runtime_error("Birth failed on purpose");
        } else if (how == "host_error") {
            // lifecycleProperties has no property of this name, so the error arises inside the
            // engine's call and not from a throw written here.
            ReadIntegerProperty("missing");
        }
        reader_ = MAPS::MakeInputReader::detail_::make_Reactive(
            this, std::array{&InputByName("iIn")}, Callback(this, &LIFECYCLE::ProcessData));
    }
    void Core() override { reader_->Read(); }
    void Death() override {
        // Has to look at the pointer before the reset below, which would make the two cases
        // indistinguishable.
        Report(reader_ ? "Death after a Birth that ran" : "Death without a reader");
        reader_.reset();
    }

  private:
    void ProcessData(MAPSTimestamp, MAPS::InputElt<double> in) {
        Report("value " + Number(in.Data()));
        // The value is reported first, so an input of -1 still shows up as "value -1" before the
        // component asks to stop.
        if (in.Data() < 0) StopSelf();
    }
    std::unique_ptr<MAPS::InputReader> reader_;
};

static MAPSInputDefinition lifecycleInputs[] = {
    {"iIn", nullptr, {MAPS::TypeFloat64}, MAPS::FifoReader, 1},
    {nullptr, nullptr, {}, 0, 0},
};
// The first choice, index 0, matches no branch in Birth and so gives the ordinary run.
static MAPSPropertyDefinition lifecycleProperties[] = {
    {"birth", MAPSPropertyValue::Enumeration({"normal|stop|throw|host_error", 0}), nullptr, 0, 0, 0,
     1, 0},
    {nullptr, {}, nullptr, 0, 0, 0, 0, 0},
};
static MAPSModuleDefStruct lifecycleRecord = Record(
    "lifecycle", "1.0", &LIFECYCLE::Create, lifecycleInputs, noOutputs, lifecycleProperties, 128);
static MAPSModuleDefinition lifecycleRegistration("LIFECYCLE", "MAPSComponent", nullptr,
                                                  &lifecycleRecord, nullptr, nullptr);

// --- image_probe: an image input

class IMAGE_PROBE : public MAPSComponent {
  public:
    IMAGE_PROBE(const char* name, MAPSModuleDefStruct* record) : MAPSComponent(name, record) {}
    static MAPSComponent* Create(const char* name, MAPSModuleDefStruct* record) {
        return new IMAGE_PROBE(name, record);
    }

    void Birth() override {
        reader_ = MAPS::MakeInputReader::detail_::make_Reactive(
            this, std::array{&InputByName("iImage")}, Callback(this, &IMAGE_PROBE::ProcessData));
    }
    void Core() override { reader_->Read(); }
    void Death() override { reader_.reset(); }

  private:
    void ProcessData(MAPSTimestamp timestamp, MAPS::InputElt<_IplImage> element) {
        const _IplImage& image = element.Data();
        // Assumes three interleaved channels of one byte. For a 4 by 2 image with rows 16 bytes
        // apart, the last pixel starts at 1 * 16 + 3 * 3 = 25. Reading it through unsigned char
        // keeps a byte of 200 from being reported as -56. Height and width must be at least 1.
        const auto* last = reinterpret_cast<const unsigned char*>(
            image.imageData + (image.height - 1) * image.widthStep + (image.width - 1) * 3);
        // channelSeq is a fixed array of characters that need not end with a null, so exactly
        // three are taken. The timestamp and the last pixel together show which image arrived and
        // whether its rows were laid out as expected.
        Report("t=" + std::to_string(timestamp) + " " + std::to_string(image.width) + "x" +
               std::to_string(image.height) + " channels " + std::to_string(image.nChannels) +
               " step " + std::to_string(image.widthStep) + " " + std::string(image.channelSeq, 3) +
               " last pixel " + std::to_string(last[0]) + "," + std::to_string(last[1]) + "," +
               std::to_string(last[2]));
    }
    std::unique_ptr<MAPS::InputReader> reader_;
};

static MAPSInputDefinition imageInputs[] = {
    {"iImage", nullptr, {MAPS::TypeIplImage}, MAPS::LastOrNextReader, 1},
    {nullptr, nullptr, {}, 0, 0},
};
static MAPSModuleDefStruct imageRecord =
    Record("image_probe", "1.0", &IMAGE_PROBE::Create, imageInputs, noOutputs, noProperties, 128);
static MAPSModuleDefinition imageRegistration("IMAGE_PROBE", "MAPSComponent", nullptr, &imageRecord,
                                              nullptr, nullptr);

// --- sequence: a FIFO input that should take consecutive values (n, n + 1, ...); says how it
// went at Death

class SEQUENCE : public MAPSComponent {
  public:
    SEQUENCE(const char* name, MAPSModuleDefStruct* record) : MAPSComponent(name, record) {}
    static MAPSComponent* Create(const char* name, MAPSModuleDefStruct* record) {
        return new SEQUENCE(name, record);
    }

    void Birth() override {
        // Clears the counts so that another Birth of the same object starts afresh. next_ needs no
        // reset, since the first value of a run is not compared with it.
        taken_ = empty_ = outOfOrder_ = 0;
        reader_ = MAPS::MakeInputReader::detail_::make_Reactive(
            this, std::array{&InputByName("iValue")}, Callback(this, &SEQUENCE::ProcessData));
    }
    void Core() override { reader_->Read(); }
    void Death() override {
        // The only report of the run, so a sequence that never reaches Death says nothing.
        Report("taken " + std::to_string(taken_) + ", empty " + std::to_string(empty_) +
               ", out of order " + std::to_string(outOfOrder_));
        reader_.reset();
    }

  private:
    // One report for the whole run: a long sequence must not flood the engine's reports.
    void ProcessData(MAPSTimestamp, MAPS::InputElt<double> value) {
        ++taken_;
        // An empty element has no value to read, so it is counted and left before Data(). next_
        // stays as it was, and the following value is still checked against the last real one.
        if (value.VectorSize() == 0) {
            ++empty_;
            return;
        }
        // taken_ - empty_ counts the elements with a value, this one included, so the first is
        // accepted whatever it is. The sequence 5, 6, 8, 9 gives one out of order: 8 is met where
        // 7 was expected, and then 9 follows 8. A repeated value or a step back counts as well.
        if (taken_ - empty_ > 1 && value.Data() != next_) ++outOfOrder_;
        // Follows the value actually taken, so one gap is counted once and not again for each
        // later value. The exact comparison holds for whole numbers, which a double represents
        // exactly up to 2^53.
        next_ = value.Data() + 1;
    }
    // taken_ includes the empty elements, so the values really compared number at most taken_ -
    // empty_ - 1.
    long long taken_ = 0, empty_ = 0, outOfOrder_ = 0;
    double next_ = 0;
    std::unique_ptr<MAPS::InputReader> reader_;
};

static MAPSInputDefinition sequenceInputs[] = {
    {"iValue", nullptr, {MAPS::TypeFloat64}, MAPS::FifoReader, 1},
    {nullptr, nullptr, {}, 0, 0},
};
static MAPSModuleDefStruct sequenceRecord =
    Record("sequence", "1.0", &SEQUENCE::Create, sequenceInputs, noOutputs, noProperties, 128);
static MAPSModuleDefinition sequenceRegistration("SEQUENCE", "MAPSComponent", nullptr,
                                                 &sequenceRecord, nullptr, nullptr);

// Registered twice under one class name: the second is refused with the SDK's message.
static MAPSModuleDefinition duplicateRegistration("LIFECYCLE", "MAPSComponent", nullptr, &sumRecord,
                                                  nullptr, nullptr);
