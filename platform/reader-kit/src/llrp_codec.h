#pragma once

// Binary LLRP 1.0.1: framing, parameter walking, and the messages the reader kit and the
// simulated reader exchange. Big-endian throughout. Every decoder treats its input as untrusted:
// it checks each length against what remains before using it, never reads past the range it was
// given, and throws FrameError (or FrameTooLarge) with a text saying what was wrong.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace llrp {

constexpr uint8_t kVersion = 1;
constexpr size_t kHeaderSize = 10;
constexpr uint32_t kMaxMessageSize = 1024 * 1024;  // bytes, header included
constexpr size_t kMaxEpcBytes = 62;                // 496 bits, the Gen2 limit

namespace msg {
constexpr uint16_t kGetReaderCapabilities = 1;
constexpr uint16_t kSetReaderConfig = 3;
constexpr uint16_t kCloseConnectionResponse = 4;
constexpr uint16_t kGetReaderCapabilitiesResponse = 11;
constexpr uint16_t kSetReaderConfigResponse = 13;
constexpr uint16_t kCloseConnection = 14;
constexpr uint16_t kAddRoSpec = 20;
constexpr uint16_t kDeleteRoSpec = 21;
constexpr uint16_t kStartRoSpec = 22;
constexpr uint16_t kStopRoSpec = 23;
constexpr uint16_t kEnableRoSpec = 24;
constexpr uint16_t kDisableRoSpec = 25;
constexpr uint16_t kAddRoSpecResponse = 30;
constexpr uint16_t kDeleteRoSpecResponse = 31;
constexpr uint16_t kStartRoSpecResponse = 32;
constexpr uint16_t kStopRoSpecResponse = 33;
constexpr uint16_t kEnableRoSpecResponse = 34;
constexpr uint16_t kDisableRoSpecResponse = 35;
constexpr uint16_t kRoAccessReport = 61;
constexpr uint16_t kKeepalive = 62;
constexpr uint16_t kReaderEventNotification = 63;
constexpr uint16_t kKeepaliveAck = 72;
constexpr uint16_t kErrorMessage = 100;
constexpr uint16_t kCustomMessage = 1023;
}  // namespace msg

namespace param {
// TV parameters (1..127).
constexpr uint8_t kAntennaId = 1;
constexpr uint8_t kFirstSeenUtc = 2;
constexpr uint8_t kFirstSeenUptime = 3;
constexpr uint8_t kPeakRssi = 6;
constexpr uint8_t kTagSeenCount = 8;
constexpr uint8_t kRoSpecId = 9;
constexpr uint8_t kEpc96 = 13;
// TLV parameters (128..1023).
constexpr uint16_t kUtcTimestamp = 128;
constexpr uint16_t kUptime = 129;
constexpr uint16_t kGeneralDeviceCapabilities = 137;
constexpr uint16_t kReceiveSensitivityTableEntry = 139;
constexpr uint16_t kPerAntennaAirProtocol = 140;
constexpr uint16_t kGpioCapabilities = 141;
constexpr uint16_t kRegulatoryCapabilities = 143;
constexpr uint16_t kRoSpec = 177;
constexpr uint16_t kRoBoundarySpec = 178;
constexpr uint16_t kRoSpecStartTrigger = 179;
constexpr uint16_t kRoSpecStopTrigger = 182;
constexpr uint16_t kAiSpec = 183;
constexpr uint16_t kAiSpecStopTrigger = 184;
constexpr uint16_t kInventoryParameterSpec = 186;
constexpr uint16_t kKeepaliveSpec = 220;
constexpr uint16_t kRoReportSpec = 237;
constexpr uint16_t kTagReportContentSelector = 238;
constexpr uint16_t kTagReportData = 240;
constexpr uint16_t kEpcData = 241;
constexpr uint16_t kReaderEventNotificationSpec = 244;
constexpr uint16_t kEventNotificationState = 245;
constexpr uint16_t kReaderEventNotificationData = 246;
constexpr uint16_t kRoSpecEvent = 249;
constexpr uint16_t kConnectionAttemptEvent = 256;
constexpr uint16_t kConnectionCloseEvent = 257;
constexpr uint16_t kLlrpStatus = 287;
constexpr uint16_t kFieldError = 288;
constexpr uint16_t kParameterError = 289;
constexpr uint16_t kCustom = 1023;
}  // namespace param

constexpr uint16_t kSuccess = 0;
constexpr uint16_t kUnsupportedMessage = 109;
constexpr uint16_t kUnsupportedVersion = 110;
constexpr uint16_t kFieldInvalid = 300;
constexpr uint16_t kDeviceError = 401;

constexpr uint8_t kProtocolGen2 = 1;
constexpr uint16_t kEventRoSpec = 2;   // EventNotificationState type of ROSpec events
constexpr uint8_t kRoSpecStarted = 0;  // ROSpecEvent types
constexpr uint8_t kRoSpecEnded = 1;
constexpr uint8_t kRoSpecPreempted = 2;
constexpr uint8_t kStopTriggerDuration = 1;
constexpr uint8_t kReportAtEndOfRoSpec = 2;  // ROReportTrigger
// TagReportContentSelector bits.
constexpr uint16_t kSelectAntennaId = 0x1000;
constexpr uint16_t kSelectPeakRssi = 0x0400;
constexpr uint16_t kSelectFirstSeen = 0x0200;
constexpr uint16_t kSelectTagSeenCount = 0x0080;
constexpr uint16_t kKitSelector =
    kSelectAntennaId | kSelectPeakRssi | kSelectFirstSeen | kSelectTagSeenCount;
// GET_READER_CAPABILITIES RequestedData.
constexpr uint8_t kRequestAll = 0;
constexpr uint8_t kRequestGeneral = 1;
constexpr uint8_t kRequestRegulatory = 3;

class FrameError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A header announcing more than kMaxMessageSize bytes.
class FrameTooLarge : public FrameError {
  public:
    using FrameError::FrameError;
};

// "ADD_ROSPEC" for 20 and so on; "message type N" for a type without a name here.
std::string MessageName(uint16_t type);
// The type of a name MessageName gives; nullopt for any other text.
std::optional<uint16_t> MessageTypeFromName(std::string_view name);
// "R_DeviceError" for 401 and so on; "status N" for others.
std::string StatusName(uint16_t code);

// Body size of a TV parameter type; 0 for a type LLRP does not define.
size_t TvBodySize(uint8_t type);

// A read cursor over a byte range. Each read that needs more than remains throws FrameError.
class ByteReader {
  public:
    ByteReader() = default;
    explicit ByteReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    size_t remaining() const { return bytes_.size() - position_; }
    bool empty() const { return remaining() == 0; }
    uint8_t Peek() const;
    uint8_t U8();
    uint16_t U16();
    uint32_t U32();
    uint64_t U64();
    std::span<const uint8_t> Bytes(size_t count);
    ByteReader Sub(size_t count) { return ByteReader(Bytes(count)); }

  private:
    void Need(size_t count) const;
    std::span<const uint8_t> bytes_;
    size_t position_ = 0;
};

// One parameter of a list. `body` covers the parameter's value: for a TLV everything after its
// 4-byte header up to its Length, for a TV its fixed-size value.
struct Parameter {
    uint16_t type = 0;
    bool tv = false;
    ByteReader body;
};

// Walks a parameter list. Next() throws FrameError for a TLV whose Length is below 4 or runs past
// the list, a TV of unknown type (its size cannot be known), or a header cut short.
class ParameterReader {
  public:
    explicit ParameterReader(ByteReader list) : list_(list) {}
    std::optional<Parameter> Next();

  private:
    ByteReader list_;
};

// Appends big-endian fields and nested TLVs.
class ByteWriter {
  public:
    void U8(uint8_t value) { bytes_.push_back(value); }
    void U16(uint16_t value);
    void U32(uint32_t value);
    void U64(uint64_t value);
    void Bytes(std::span<const uint8_t> bytes) {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    }
    void Tv(uint8_t type) { U8(static_cast<uint8_t>(0x80 | type)); }
    // Starts a TLV and returns its mark; EndTlv writes its Length (std::length_error beyond 65535).
    size_t BeginTlv(uint16_t type);
    void EndTlv(size_t mark);
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    std::vector<uint8_t> Take() { return std::move(bytes_); }

  private:
    std::vector<uint8_t> bytes_;
};

struct Header {
    uint8_t version = 0;
    uint16_t type = 0;
    uint32_t length = 0;  // whole message, header included
    uint32_t id = 0;
};

// Needs at least kHeaderSize bytes. Throws FrameError for a length below the header and
// FrameTooLarge above kMaxMessageSize. Does not judge the version.
Header DecodeHeader(std::span<const uint8_t> bytes);

struct Frame {
    Header header;
    std::vector<uint8_t> body;
    ByteReader reader() const { return ByteReader(body); }
};

// Cuts a byte stream into frames. Once Next has given nullopt, holds only the incomplete frame
// (at most kMaxMessageSize bytes) until the next Feed.
class FrameAssembler {
  public:
    void Feed(std::span<const uint8_t> bytes);
    // The next complete frame, nullopt when more bytes are needed; throws as DecodeHeader does.
    std::optional<Frame> Next();
    // Bytes kept in memory.
    size_t held() const { return buffer_.size(); }

  private:
    std::vector<uint8_t> buffer_;
    size_t start_ = 0;
};

// A whole message: header (version 1 unless given) then `body`. std::length_error beyond
// kMaxMessageSize.
std::vector<uint8_t> EncodeMessage(uint16_t type, uint32_t id, std::span<const uint8_t> body,
                                   uint8_t version = kVersion);

// ---- Status ----

struct Status {
    uint16_t code = kSuccess;
    std::string description;
    std::string detail;  // where the reader located the error, e.g. "parameter 177, field 2"
    bool ok() const { return code == kSuccess; }
};

// The LLRPStatus of a response or ERROR_MESSAGE body (it may follow other parameters). Throws
// FrameError when there is none.
Status DecodeStatusResponse(ByteReader body);

// ---- Capabilities ----

struct AntennaProtocols {
    uint16_t antenna = 0;
    std::vector<uint8_t> protocols;
};

struct GeneralCapabilities {
    uint16_t max_antennas = 0;
    bool has_utc_clock = false;
    std::string firmware;
    std::vector<AntennaProtocols> antenna_protocols;
};

struct RegulatoryCapabilities {
    uint16_t country_code = 0;
    uint16_t communications_standard = 0;
};

struct CapabilitiesResponse {
    Status status;
    std::optional<GeneralCapabilities> general;
    std::optional<RegulatoryCapabilities> regulatory;
};

std::vector<uint8_t> EncodeGetReaderCapabilities(uint32_t id, uint8_t requested);
uint8_t DecodeGetReaderCapabilities(ByteReader body);
// `with_custom` adds a vendor parameter inside and after the capabilities.
std::vector<uint8_t> EncodeCapabilitiesResponse(uint32_t id, const CapabilitiesResponse& response,
                                                bool with_custom);
CapabilitiesResponse DecodeCapabilitiesResponse(ByteReader body);

// ---- Reader configuration ----

struct ReaderConfig {
    bool reset = false;
    std::vector<std::pair<uint16_t, bool>> event_states;  // (event type, on)
    std::optional<uint16_t> report_selector;              // a default ROReportSpec
};

std::vector<uint8_t> EncodeSetReaderConfig(uint32_t id, const ReaderConfig& config);
ReaderConfig DecodeSetReaderConfig(ByteReader body);

// ---- ROSpecs ----

struct RoSpec {
    uint32_t id = 0;
    uint8_t priority = 0;
    uint8_t current_state = 0;
    uint8_t start_trigger = 0;
    uint8_t stop_trigger = 0;
    uint32_t duration_ms = 0;
    std::vector<uint16_t> antennas;  // one AISpec; 0 means every antenna
    std::vector<uint8_t> protocols;  // one per InventoryParameterSpec
    std::optional<uint16_t> report_selector;
    uint8_t report_trigger = 0;
    uint16_t report_every = 0;
};

std::vector<uint8_t> EncodeAddRoSpec(uint32_t id, const RoSpec& spec);
RoSpec DecodeAddRoSpec(ByteReader body);
// DELETE/START/STOP/ENABLE/DISABLE_ROSPEC: one u32 ROSpecID.
std::vector<uint8_t> EncodeRoSpecCommand(uint16_t type, uint32_t id, uint32_t rospec_id);
uint32_t DecodeRoSpecCommand(ByteReader body);

// A response carrying only an LLRPStatus; also ERROR_MESSAGE.
std::vector<uint8_t> EncodeStatusMessage(uint16_t type, uint32_t id, const Status& status,
                                         uint8_t version = kVersion);

// ---- Events ----

struct RoSpecEvent {
    uint8_t event_type = 0;
    uint32_t rospec_id = 0;
};

struct ReaderEvents {
    std::optional<uint64_t> utc_us;
    std::optional<uint16_t> connection_attempt;  // its Status
    std::vector<RoSpecEvent> rospec_events;
    bool connection_closed = false;
};

std::vector<uint8_t> EncodeReaderEvents(uint32_t id, const ReaderEvents& events);
ReaderEvents DecodeReaderEventNotification(ByteReader body);

// ---- Tag reports ----

// One TagReportData. Optional fields are those the reader sent.
struct TagReport {
    std::vector<uint8_t> epc;
    std::optional<uint16_t> antenna;
    std::optional<int8_t> peak_rssi;
    std::optional<uint64_t> first_seen_utc_us;
    std::optional<uint64_t> first_seen_uptime_us;
    std::optional<uint16_t> seen_count;
};

// EPC-96 for 12-byte EPCs, EPCData otherwise; `with_custom` adds a vendor parameter to each tag.
std::vector<uint8_t> EncodeRoAccessReport(uint32_t id, const std::vector<TagReport>& tags,
                                          bool with_custom);
// Throws FrameError besides for a tag without EPC or an EPC above kMaxEpcBytes.
std::vector<TagReport> DecodeRoAccessReport(ByteReader body);

}  // namespace llrp
