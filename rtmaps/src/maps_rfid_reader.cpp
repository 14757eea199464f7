// rfid_reader: one reader cycle per Core, one tag text record on oRFID per tag read that passes
// the EPC filter.

#include <cstring>
#include <string>
#include <vector>

#include "host_log.h"
#include "log.h"
#include "maps_sdk.h"
#include "reader_address.h"
#include "rfid_read.h"
#include "rfid_tag_read.h"
#include "rfid_text_record.h"

namespace {

// The reader's own address on the vehicle network. Every diagram run off the vehicle sets Ip.
constexpr const char* kDefaultReaderAddress = "192.168.1.100";
// Put in front of the address only after the reachability check, which refuses any text with a ":"
// or a "/".
constexpr const char* kReaderUriScheme = "tmr://";

}  // namespace

// Birth turns the properties into the two texts that Core passes to ReadRFIDTags on each cycle. No
// connection is kept between cycles: that call connects, reads and disconnects by itself.
class MAPS_RFID_READER : public MAPSComponent {
  public:
    static MAPSComponent* Create(const char* name, MAPSModuleDefStruct* record) {
        return new MAPS_RFID_READER(name, record);
    }
    ~MAPS_RFID_READER() override = default;

    void Core() override;
    void Birth() override;

  private:
    MAPS_RFID_READER(const char* name, MAPSModuleDefStruct* record) : MAPSComponent(name, record) {}

    void InstallLogTarget(MAPSInt64 destination);
    // Needs the oRFID buffer allocated and a text of at most kMaxRFIDTextRecordSize bytes; Core
    // sees to both before the call.
    void Publish(const std::string& text);

    // True until the oRFID buffer of this run is allocated.
    bool firstRecord = true;
    bool filter = true;
    std::string readerAddress;  // the Ip text, then the reader URI once Birth has checked it
    std::string antennas;       // "1", "2" or "1,2"
};

// ---------------------------------------------------------------------------------------------
// Registration.

static MAPSInputDefinition rfidReaderInputs[] = {
    {nullptr, nullptr, {}, 0, 0},
};

static MAPSOutputDefinition rfidReaderOutputs[] = {
    {"oRFID", 0, {MAPS::TypeUInt8, "", ""}, 0, 16, 1, 1},
    {nullptr, 0, {}, 0, 0, 0, 0},
};

// The number after the choices is a zero-based index: "1|2|1,2" with 2 starts on both antennas,
// "Log|Console" with 0 on Log, "OFF|ON" with 1 on ON.
static MAPSPropertyDefinition rfidReaderProperties[] = {
    {"Ip", MAPSPropertyValue::String(kDefaultReaderAddress), nullptr, 0, 0, 0, 1, 0},
    {"Ant", MAPSPropertyValue::Enumeration(MAPSEnumStruct("1|2|1,2", 2)), nullptr, 0, 0, 0, 1, 0},
    {"LogDestination", MAPSPropertyValue::Enumeration(MAPSEnumStruct("Log|Console", 0)), nullptr, 0,
     0, 0, 1, 0},
    {"Filter", MAPSPropertyValue::Enumeration(MAPSEnumStruct("OFF|ON", 1)), nullptr, 0, 0, 0, 1, 0},
    {nullptr, MAPSPropertyValue(), nullptr, 0, 0, 0, 0, 0},
};

static MAPSActionDefinition rfidReaderActions[] = {
    {nullptr, nullptr, 0},
};

static MAPSModuleDefStruct rfidReaderRecord = {
    .name = "rfid_reader",
    .version = "1.0",
    .factory = &MAPS_RFID_READER::Create,
    .reserved1 = nullptr,
    .reserved2 = nullptr,
    .hostCounter = 0,
    .nbInputs = -1,
    .inputs = rfidReaderInputs,
    .nbOutputs = -1,
    .outputs = rfidReaderOutputs,
    .nbProperties = -1,
    .properties = rfidReaderProperties,
    .nbActions = -1,
    .actions = rfidReaderActions,
    .priority = 128,
    .hostWord = 1,
    .threaded = 1,
    .reserved3 = 0,
    .reserved4 = 0,
};

// Constructed after the tables and the record, because statics of one file are built in the order
// they are written.
static MAPSModuleDefinition rfidReaderRegistration("MAPS_RFID_READER", "MAPSComponent", nullptr,
                                                   &rfidReaderRecord, nullptr, nullptr);

// ---------------------------------------------------------------------------------------------
// Life cycle.

void MAPS_RFID_READER::Birth() {
    // Set again on each start, so that a second run of the same object allocates its buffer anew.
    firstRecord = true;
    filter = ReadIntegerProperty("Filter") != 0;
    InstallLogTarget(ReadIntegerProperty("LogDestination"));

    antennas = ReadStringProperty("Ant");
    if (antennas.empty()) {
        WriteLog("Antenna selection is empty", 3);
        StopSelf();
        // StopSelf does not leave Birth, so each failed check needs its own return to keep the
        // later steps from running.
        return;
    }
    readerAddress = ReadStringProperty("Ip");
    if (readerAddress.empty()) {
        WriteLog("No IP has been provided to read the RFID tags", 3);
        StopSelf();
        return;
    }
    WriteLog(("Antenna selected: " + antennas).c_str(), 0);

    // Works on the bare address as typed. The ping behind it runs to its end first, so Birth waits
    // for an address that does not answer.
    if (!IsReaderReachable(readerAddress)) {
        WriteLog("Couldn't reach the IP", 3);
        WriteLog("Please check the IP Address", 3);
        StopSelf();
        return;
    }
    readerAddress = kReaderUriScheme + readerAddress;
    WriteLog(("Connection to : " + readerAddress).c_str(), 0);
    WriteLog(filter ? "Filter: 1" : "Filter: 0", 0);
}

void MAPS_RFID_READER::Core() {
    // Reads for 200 ms. A reader error does not come back here as an exception or an empty list:
    // ReadRFIDTags ends the whole process. An empty list just means that no tag was seen.
    const std::vector<RFIDTagRecord> records = ReadRFIDTags(readerAddress, antennas);
    for (const RFIDTagRecord& record : records) {
        // Logged ahead of the filter, so a tag that is not published still shows up in the log.
        WriteLog(DescribeTagRead(record).c_str(), 0);
        const std::string text = MakeTagTextRecord(record);
        // Sized for the longest record the format allows, so that no later record is lost.
        if (firstRecord) {
            WriteLog(("Allocation Buffer Size:" + std::to_string(kMaxRFIDTextRecordSize)).c_str(),
                     0);
            OutputByName("oRFID").AllocOutputBuffer(static_cast<int>(kMaxRFIDTextRecordSize), true);
            firstRecord = false;
        }
        // Comes after the allocation, so even a rejected first tag gets the buffer ready.
        if (filter && !MatchesTagFilter(record)) continue;
        // Publish copies without checking a length, so this test is what keeps the copy inside the
        // buffer. Only the oversized record is dropped; the loop goes on with the next tag.
        if (text.size() > kMaxRFIDTextRecordSize) {
            WriteLog(("Tag text record of " + std::to_string(text.size()) +
                      " bytes does not fit the output buffer; not published")
                         .c_str(),
                     3);
            continue;
        }
        Publish(text);
    }
}

// 0 is Log and 1 is Console, the indexes of the LogDestination choices. With any other value the
// callback set earlier stays in place.
void MAPS_RFID_READER::InstallLogTarget(MAPSInt64 destination) {
    if (destination == 0) {
        Report("Logging Component ON !");
        SetLogCallback(GlogLogCallback);
    } else if (destination == 1) {
        Report("Debug Component ON !");
        SetLogCallback(HostLogCallback);
    }
}

// The record's bytes without a terminator, stamped with the engine's time of writing.
void MAPS_RFID_READER::Publish(const std::string& text) {
    // The guard holds the output element until the end of the scope, so data, size and timestamp
    // must all be set before then.
    MAPS::OutputGuard<unsigned char> guard(this, OutputByName("oRFID"));
    std::memcpy(guard.Data(), text.data(), text.size());
    guard.VectorSize() = static_cast<MAPSInt32>(text.size());
    guard.Timestamp() = CurrentEngineTime(true, true);
}
