// save_raw_rfid: one row of the RFID CSV report per tag text record on iRFID, joined with the
// vehicle's speed, heading, navigation status and position sampled at that moment.

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "csv.h"
#include "host_log.h"
#include "log.h"
#include "maps_sdk.h"
#include "rfid_report_row.h"
#include "rfid_text_record.h"

namespace {

constexpr const char* kLoggerName = "inventory";

// A view, not a copy: it is good only while the element's data stays in place, here for the length
// of one callback.
template <class T>
std::span<const T> ValuesOf(const MAPS::InputElt<T>& element) {
    return {element.DataPointer(), static_cast<std::size_t>(element.VectorSize())};
}

}  // namespace

// Dynamic picks the log target, Birth opens the report and ties the reader to ProcessData, and
// each Core lets the reader deliver data to that callback. Core needs the reader that Birth makes.
class MAPS_SAVE_RFID_CALLBACKS : public MAPSComponent {
  public:
    static MAPSComponent* Create(const char* name, MAPSModuleDefStruct* record) {
        return new MAPS_SAVE_RFID_CALLBACKS(name, record);
    }
    ~MAPS_SAVE_RFID_CALLBACKS() override = default;

    void Dynamic() override;
    void Core() override;
    void Birth() override;
    void Death() override;

  private:
    MAPS_SAVE_RFID_CALLBACKS(const char* name, MAPSModuleDefStruct* record)
        : MAPSComponent(name, record) {}

    // The order of these parameters is that of the inputs listed in Birth. Four of them share one
    // type, so the compiler would not notice two that were swapped.
    void ProcessData(MAPSTimestamp timestamp, MAPS::InputElt<unsigned char> rfid,
                     MAPS::InputElt<double> speed, MAPS::InputElt<double> euler,
                     MAPS::InputElt<double> nav, MAPS::InputElt<double> gps);

    // Released in reverse order: the generator, the writer (closing a report left open), the
    // reader, then the logger (shutting glog down).
    std::unique_ptr<Log> logger;
    // Its callback is bound to this object, so it must not outlive it.
    std::unique_ptr<MAPS::InputReader> reader;
    CSVWriter csvWriter;
    VehicleNameGenerator vehicleNameGenerator;
};

// ---------------------------------------------------------------------------------------------
// Registration.

static MAPSInputDefinition saveRawRfidInputs[] = {
    {"iRFID", nullptr, {MAPS::TypeUInt8}, MAPS::FifoReader, 1},
    {"iSpeed", nullptr, {MAPS::TypeFloat64}, MAPS::SamplingReader, 1},
    {"iEFKEuler", nullptr, {MAPS::TypeFloat64}, MAPS::SamplingReader, 1},
    {"iEKFNav", nullptr, {MAPS::TypeFloat64}, MAPS::SamplingReader, 1},
    {"iGPSPos", nullptr, {MAPS::TypeFloat64}, MAPS::SamplingReader, 1},
    {nullptr, nullptr, {}, 0, 0},
};

// Only the closing entry: the component publishes nothing and its result is the CSV file.
static MAPSOutputDefinition saveRawRfidOutputs[] = {
    {nullptr, 0, {}, 0, 0, 0, 0},
};

// "Log|Console" with 1 starts on Console, the index being zero-based; Dynamic tests the same
// numbers.
static MAPSPropertyDefinition saveRawRfidProperties[] = {
    {"LogDestination", MAPSPropertyValue::Enumeration(MAPSEnumStruct("Log|Console", 1)), nullptr, 0,
     0, 0, 1, 0},
    {"LoggingPath", MAPSPropertyValue::String("R:"), nullptr, 0, 0, 0, 1, 0},
    {"FilePath", MAPSPropertyValue::String("C:/Users/User/Documents"), nullptr, 0, 0, 0, 1, 0},
    {"VehicleName", MAPSPropertyValue::String("Tollivare"), nullptr, 0, 0, 0, 1, 0},
    {"FileName", MAPSPropertyValue::String("RawRFIDReport"), nullptr, 0, 0, 0, 1, 0},
    {nullptr, MAPSPropertyValue(), nullptr, 0, 0, 0, 0, 0},
};

static MAPSActionDefinition saveRawRfidActions[] = {
    {nullptr, nullptr, 0},
};

static MAPSModuleDefStruct saveRawRfidRecord = {
    .name = "save_raw_rfid",
    .version = "1.0",
    .factory = &MAPS_SAVE_RFID_CALLBACKS::Create,
    .reserved1 = nullptr,
    .reserved2 = nullptr,
    .hostCounter = 0,
    .nbInputs = -1,
    .inputs = saveRawRfidInputs,
    .nbOutputs = -1,
    .outputs = saveRawRfidOutputs,
    .nbProperties = -1,
    .properties = saveRawRfidProperties,
    .nbActions = -1,
    .actions = saveRawRfidActions,
    .priority = 128,
    .hostWord = 1,
    .threaded = 1,
    .reserved3 = 0,
    .reserved4 = 0,
};

// Stays below the tables and the record, since statics of one file are constructed in the order
// they are written.
static MAPSModuleDefinition saveRawRfidRegistration("MAPS_SAVE_RFID_CALLBACKS", "MAPSComponent",
                                                    nullptr, &saveRawRfidRecord, nullptr, nullptr);

// ---------------------------------------------------------------------------------------------
// Life cycle.

void MAPS_SAVE_RFID_CALLBACKS::Dynamic() {
    // Written to be run repeatedly: each call reads the properties again and moves to the chosen
    // target.
    const MAPSInt64 destination = ReadIntegerProperty("LogDestination");
    const std::string loggingPath = ReadStringProperty("LoggingPath");
    if (destination == 0) {
        // A second logger is not made while one exists. A changed LoggingPath therefore has no
        // effect until the logger has been released, by a switch to Console or by Death.
        if (logger) {
            Report("Logging Component is alreay ON");
            return;
        }
        Report("Logging Component ON !");
        // The logger comes before the callback, so that no line is sent to glog before it has been
        // set up.
        logger = std::make_unique<Log>(kLoggerName, false, loggingPath);
        SetLogCallback(GlogLogCallback);
    } else if (destination == 1) {
        Report("Debug Component ON !");
        // The opposite order to the branch above: lines are sent to the host first, and only then
        // is the logger released, which shuts glog down.
        SetLogCallback(HostLogCallback);
        logger.reset();
    }
}

void MAPS_SAVE_RFID_CALLBACKS::Birth() {
    // One clock reading for both, so that a start at midnight cannot pair one day's date with
    // the next day's time.
    const auto now = std::chrono::system_clock::now();
    const std::string time = GetUTCTime(now);
    const std::string date = GetUTCDate(now);
    const std::string fileName = ReadStringProperty("FileName");
    const std::string filePath = ReadStringProperty("FilePath");
    // Date and time are part of the name's input, so the report's name follows the moment of the
    // start.
    const std::string reportFile = ReportFileName(filePath, fileName, date, time);
    WriteLog(("CSV filename: " + reportFile).c_str(), 0);

    vehicleNameGenerator.setBaseName(ReadStringProperty("VehicleName"));
    // The header goes in right after opening, ahead of the reader's creation, so no row can come
    // before it.
    csvWriter.open(reportFile);
    csvWriter.addHeader();

    // iRFID is both the trigger and the first of the values: a new tag record starts the callback,
    // and the other four inputs are sampled to go with it. The list must match the template types
    // and the parameters of ProcessData position by position.
    MAPSInput* rfid = &InputByName("iRFID");
    reader = MAPS::MakeInputReader::detail_::make_Triggered<unsigned char, double, double, double,
                                                            double>(
        this, rfid,
        {rfid, &InputByName("iSpeed"), &InputByName("iEFKEuler"), &InputByName("iEKFNav"),
         &InputByName("iGPSPos")},
        MAPS::detail::wrap_pointer_to_member_function_in_std_function_data_callback(
            this, &MAPS_SAVE_RFID_CALLBACKS::ProcessData));
}

void MAPS_SAVE_RFID_CALLBACKS::Core() {
    reader->Read();
}

void MAPS_SAVE_RFID_CALLBACKS::Death() {
    // The report is closed while the logger still exists; the logger goes last, after the reader
    // whose callback writes log lines.
    csvWriter.close();
    reader.reset();
    logger.reset();
}

// ---------------------------------------------------------------------------------------------
// Data callback.

void MAPS_SAVE_RFID_CALLBACKS::ProcessData(MAPSTimestamp, MAPS::InputElt<unsigned char> rfid,
                                           MAPS::InputElt<double> speed,
                                           MAPS::InputElt<double> euler, MAPS::InputElt<double> nav,
                                           MAPS::InputElt<double> gps) {
    const std::span<const unsigned char> bytes = ValuesOf(rfid);
    // The record arrives without a terminator, so the text is built from the element's size and
    // not as a C string.
    const std::string text(bytes.begin(), bytes.end());

    const SensorInputs inputs{ValuesOf(speed), ValuesOf(euler), ValuesOf(nav), ValuesOf(gps)};
    // Tested before TakeVehicleSample reads the values. On a short input the tag record is dropped
    // after one log line: no row is written and no vehicle name is used up.
    if (const std::optional<std::string> shortInput = FindShortSensorInput(inputs)) {
        WriteLog(shortInput->c_str(), 3);
        return;
    }
    const VehicleSample sample = TakeVehicleSample(inputs);

    const RFIDTextRecord record = ParseRFIDTextRecord(text);
    // From the first line about the row to its write: a reader error ending the process waits.
    const CSVRowScope rowScope;
    WriteLog(text.c_str(), 0);
    {
        // One reading serves both date and time, so the pair agrees even at midnight. The row
        // below takes a reading of its own, and its time can be a little later than the one logged
        // here.
        const auto now = std::chrono::system_clock::now();
        WriteLog(BuildReportSummary(GetUTCDate(now), GetUTCTime(now), sample, record).c_str(), 0);
    }

    // Taken outside the try block, so a row that fails to be written still uses up its name.
    const std::string vehicleName = vehicleNameGenerator.next();
    // A failed row costs only that row: the error is logged and the next tag record is handled as
    // usual.
    try {
        const auto now = std::chrono::system_clock::now();
        csvWriter.addRow(
            BuildReportRow(vehicleName, GetUTCDate(now), GetUTCTime(now), sample, record));
    } catch (const std::exception& error) {
        WriteLog(("Error: " + std::string(error.what())).c_str(), 3);
    }
}
