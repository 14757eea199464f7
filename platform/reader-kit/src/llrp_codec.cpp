/*
 * Translates LLRP messages between raw bytes and structs, in both directions. Inbound,
 * FrameAssembler cuts the byte stream into frames using the length DecodeHeader reads, and a
 * frame's body goes to the decoder for its message type, which walks nested parameters with
 * ParameterReader and reads their fields in wire order with ByteReader. Outbound, an encoder fills
 * a ByteWriter, brackets each TLV parameter with BeginTlv and EndTlv, and has EncodeMessage put
 * the header in front. Malformed input leaves as an exception from whichever layer meets it first,
 * while well-formed parameters that a decoder has no use for are generally skipped.
 */
#include "llrp_codec.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace llrp {

namespace {

struct NamedMessage {
    uint16_t type;
    const char* name;
};

// Searched from both sides, by type in MessageName and by text in MessageTypeFromName, so a type
// or a name entered twice would make the later entry unreachable. The order of entries has no
// other effect.
constexpr NamedMessage kMessageNames[] = {
    {msg::kGetReaderCapabilities, "GET_READER_CAPABILITIES"},
    {2, "GET_READER_CONFIG"},
    {msg::kSetReaderConfig, "SET_READER_CONFIG"},
    {msg::kCloseConnectionResponse, "CLOSE_CONNECTION_RESPONSE"},
    {msg::kGetReaderCapabilitiesResponse, "GET_READER_CAPABILITIES_RESPONSE"},
    {12, "GET_READER_CONFIG_RESPONSE"},
    {msg::kSetReaderConfigResponse, "SET_READER_CONFIG_RESPONSE"},
    {msg::kCloseConnection, "CLOSE_CONNECTION"},
    {msg::kAddRoSpec, "ADD_ROSPEC"},
    {msg::kDeleteRoSpec, "DELETE_ROSPEC"},
    {msg::kStartRoSpec, "START_ROSPEC"},
    {msg::kStopRoSpec, "STOP_ROSPEC"},
    {msg::kEnableRoSpec, "ENABLE_ROSPEC"},
    {msg::kDisableRoSpec, "DISABLE_ROSPEC"},
    {26, "GET_ROSPECS"},
    {msg::kAddRoSpecResponse, "ADD_ROSPEC_RESPONSE"},
    {msg::kDeleteRoSpecResponse, "DELETE_ROSPEC_RESPONSE"},
    {msg::kStartRoSpecResponse, "START_ROSPEC_RESPONSE"},
    {msg::kStopRoSpecResponse, "STOP_ROSPEC_RESPONSE"},
    {msg::kEnableRoSpecResponse, "ENABLE_ROSPEC_RESPONSE"},
    {msg::kDisableRoSpecResponse, "DISABLE_ROSPEC_RESPONSE"},
    {36, "GET_ROSPECS_RESPONSE"},
    {60, "GET_REPORT"},
    {msg::kRoAccessReport, "RO_ACCESS_REPORT"},
    {msg::kKeepalive, "KEEPALIVE"},
    {msg::kReaderEventNotification, "READER_EVENT_NOTIFICATION"},
    {64, "ENABLE_EVENTS_AND_REPORTS"},
    {msg::kKeepaliveAck, "KEEPALIVE_ACK"},
    {msg::kErrorMessage, "ERROR_MESSAGE"},
    {msg::kCustomMessage, "CUSTOM_MESSAGE"},
};

struct NamedStatus {
    uint16_t code;
    const char* name;
};

constexpr NamedStatus kStatusNames[] = {
    {0, "M_Success"},
    {100, "M_ParameterError"},
    {101, "M_FieldError"},
    {102, "M_UnexpectedParameter"},
    {103, "M_MissingParameter"},
    {104, "M_DuplicateParameter"},
    {105, "M_OverflowParameter"},
    {106, "M_OverflowField"},
    {107, "M_UnknownParameter"},
    {108, "M_UnknownField"},
    {109, "M_UnsupportedMessage"},
    {110, "M_UnsupportedVersion"},
    {111, "M_UnsupportedParameter"},
    {112, "M_UnexpectedMessage"},
    {200, "P_ParameterError"},
    {201, "P_FieldError"},
    {202, "P_UnexpectedParameter"},
    {203, "P_MissingParameter"},
    {204, "P_DuplicateParameter"},
    {205, "P_OverflowParameter"},
    {206, "P_OverflowField"},
    {207, "P_UnknownParameter"},
    {208, "P_UnknownField"},
    {209, "P_UnsupportedParameter"},
    {300, "A_Invalid"},
    {301, "A_OutOfRange"},
    {401, "R_DeviceError"},
};

// ParameterError nests itself; follow it no deeper than this.
constexpr int kMaxErrorDepth = 16;
constexpr uint32_t kCustomVendor = 0xFFFFFF;  // not an enterprise number of anyone's
constexpr uint16_t kInvalidTv = 0;

// Copies the bytes, so the string does not depend on the buffer they were read from. The bytes are
// not checked to be valid UTF-8.
std::string Text(std::span<const uint8_t> bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// utf8v: u16 byte count, then the bytes.
std::string ReadUtf8v(ByteReader& reader) {
    // The count is in bytes, not characters. A count larger than what is left makes Bytes throw,
    // so a text is never returned shortened.
    const uint16_t size = reader.U16();
    return Text(reader.Bytes(size));
}

// Text beyond 65535 bytes is cut so that the count fits its u16 field. The parameter around it has
// the same limit for its whole length, header included, and EndTlv enforces that separately by
// throwing.
void WriteUtf8v(ByteWriter& writer, std::string_view text) {
    const size_t size = std::min<size_t>(text.size(), 0xFFFF);
    writer.U16(static_cast<uint16_t>(size));
    writer.Bytes({reinterpret_cast<const uint8_t*>(text.data()), size});
}

std::string ParameterName(uint16_t type) {
    return "parameter " + std::to_string(type);
}

// Writes a small vendor parameter with fixed contents. The decoders here have no case for it and
// pass over it by its length, so it can be added to a message without changing what they return.
void WriteCustom(ByteWriter& writer) {
    const size_t mark = writer.BeginTlv(param::kCustom);
    writer.U32(kCustomVendor);
    writer.U32(1);
    const uint8_t data[] = {0xDE, 0xAD};
    writer.Bytes(data);
    writer.EndTlv(mark);
}

void WriteStatus(ByteWriter& writer, const Status& status) {
    const size_t mark = writer.BeginTlv(param::kLlrpStatus);
    writer.U16(status.code);
    WriteUtf8v(writer, status.description);
    writer.EndTlv(mark);
}

// Follows FieldError / ParameterError down to the culprit and describes the way there.
std::string DescribeErrorTree(ByteReader list) {
    // Builds the path from the outside in. A ParameterError for type 177 with code 201 that holds
    // a FieldError for field 0 with code 201 gives "parameter 177 (P_FieldError), field 0
    // (P_FieldError)". The result is empty when the status carries no error parameters.
    std::string where;
    for (int depth = 0; depth < kMaxErrorDepth; ++depth) {
        ParameterReader parameters(list);
        std::optional<ByteReader> deeper;
        while (auto parameter = parameters.Next()) {
            if (parameter->tv) continue;
            if (parameter->type == param::kFieldError) {
                const uint16_t field = parameter->body.U16();
                const uint16_t code = parameter->body.U16();
                if (!where.empty()) where += ", ";
                where += "field " + std::to_string(field) + " (" + StatusName(code) + ")";
            } else if (parameter->type == param::kParameterError) {
                const uint16_t type = parameter->body.U16();
                const uint16_t code = parameter->body.U16();
                if (!where.empty()) where += ", ";
                where += ParameterName(type) + " (" + StatusName(code) + ")";
                // After its two u16 fields, the rest of the body is the nested list, so this must
                // come after both reads. When one level holds several ParameterErrors, each is
                // described but only the last is followed further down.
                deeper = parameter->body;
            }
        }
        if (!deeper) break;
        list = *deeper;
    }
    return where;
}

// The reads must keep this order because each one advances the same reader. What remains after the
// description is the list of error parameters that DescribeErrorTree expects.
Status DecodeStatusParameter(ByteReader body) {
    Status status;
    status.code = body.U16();
    status.description = ReadUtf8v(body);
    status.detail = DescribeErrorTree(body);
    return status;
}

// Used by decoders that treat a TV parameter at the top level of their message as malformed. Other
// decoders here simply skip a TV they do not expect.
void RequireTlv(const Parameter& parameter, const char* where) {
    if (parameter.tv) {
        throw FrameError("TV parameter " + std::to_string(parameter.type) + " where " + where +
                         " allows TLV parameters only");
    }
}

uint64_t ReadTimestamp(ByteReader body) {
    return body.U64();
}

// EPCData: u16 bit count, then ceil(bits / 8) bytes.
std::vector<uint8_t> ReadEpcData(ByteReader body) {
    const uint16_t bits = body.U16();
    // Rounds up to whole bytes: 96 bits take 12 bytes, 100 bits take (100 + 7) / 8 = 13, and 0
    // bits give an empty EPC. The limit is tested before any EPC byte is read.
    const size_t bytes = (static_cast<size_t>(bits) + 7) / 8;
    if (bytes > kMaxEpcBytes) {
        throw FrameError("EPC of " + std::to_string(bits) + " bits exceeds the 496-bit limit");
    }
    const auto epc = body.Bytes(bytes);
    return {epc.begin(), epc.end()};
}

GeneralCapabilities DecodeGeneral(ByteReader body) {
    GeneralCapabilities general;
    general.max_antennas = body.U16();
    // The second u16 is a set of flags, of which only the bit 0x4000 is kept, the one
    // EncodeCapabilitiesResponse sets.
    general.has_utc_clock = (body.U16() & 0x4000) != 0;
    // Both values are dropped, but they must be read to bring the reader to the firmware text
    // behind them.
    body.U32();  // manufacturer
    body.U32();  // model
    general.firmware = ReadUtf8v(body);
    ParameterReader parameters(body);
    while (auto parameter = parameters.Next()) {
        if (parameter->tv || parameter->type != param::kPerAntennaAirProtocol) continue;
        AntennaProtocols entry;
        entry.antenna = parameter->body.U16();
        // The count is a number of protocols, each one byte wide, so it is also the number of
        // bytes to take.
        const uint16_t count = parameter->body.U16();
        const auto protocols = parameter->body.Bytes(count);
        entry.protocols.assign(protocols.begin(), protocols.end());
        general.antenna_protocols.push_back(std::move(entry));
    }
    return general;
}

TagReport DecodeTagReportData(ByteReader body) {
    TagReport tag;
    // A flag of its own is needed because an EPCData of 0 bits is accepted and leaves tag.epc
    // empty, which would look the same as no EPC at all. If a report carries more than one EPC,
    // the last one is kept.
    bool has_epc = false;
    ParameterReader parameters(body);
    while (auto parameter = parameters.Next()) {
        if (parameter->tv) {
            switch (parameter->type) {
                case param::kEpc96: {
                    const auto epc = parameter->body.Bytes(12);
                    tag.epc.assign(epc.begin(), epc.end());
                    has_epc = true;
                    break;
                }
                case param::kAntennaId:
                    tag.antenna = parameter->body.U16();
                    break;
                case param::kPeakRssi:
                    // The byte is a signed number in two's complement: 0xC4 is 196 unsigned and
                    // becomes -60 dBm through the cast.
                    tag.peak_rssi = static_cast<int8_t>(parameter->body.U8());
                    break;
                case param::kFirstSeenUtc:
                    tag.first_seen_utc_us = ReadTimestamp(parameter->body);
                    break;
                case param::kFirstSeenUptime:
                    tag.first_seen_uptime_us = ReadTimestamp(parameter->body);
                    break;
                case param::kTagSeenCount:
                    tag.seen_count = parameter->body.U16();
                    break;
                default:  // other TV fields the kit does not use
                    break;
            }
        } else if (parameter->type == param::kEpcData) {
            tag.epc = ReadEpcData(parameter->body);
            has_epc = true;
        }
        // Other TLVs (op results, vendor parameters) are skipped.
    }
    if (!has_epc) throw FrameError("TagReportData without an EPC");
    return tag;
}

void WriteTagReport(ByteWriter& writer, const TagReport& tag, bool with_custom) {
    const size_t mark = writer.BeginTlv(param::kTagReportData);
    // An EPC of exactly 96 bits goes out in the TV form, with a one-byte header and no bit count,
    // 13 bytes in all. Any other size needs EPCData, which states its length in bits: 8 bytes are
    // written as 64. DecodeTagReportData accepts both forms.
    if (tag.epc.size() == 12) {
        writer.Tv(param::kEpc96);
        writer.Bytes(tag.epc);
    } else {
        const size_t epc = writer.BeginTlv(param::kEpcData);
        writer.U16(static_cast<uint16_t>(tag.epc.size() * 8));
        writer.Bytes(tag.epc);
        writer.EndTlv(epc);
    }
    // Each optional field is written only when it is set, so a reader of the report can tell an
    // absent value from a zero.
    if (tag.antenna) {
        writer.Tv(param::kAntennaId);
        writer.U16(*tag.antenna);
    }
    if (tag.peak_rssi) {
        writer.Tv(param::kPeakRssi);
        writer.U8(static_cast<uint8_t>(*tag.peak_rssi));
    }
    if (tag.first_seen_utc_us) {
        writer.Tv(param::kFirstSeenUtc);
        writer.U64(*tag.first_seen_utc_us);
    }
    if (tag.first_seen_uptime_us) {
        writer.Tv(param::kFirstSeenUptime);
        writer.U64(*tag.first_seen_uptime_us);
    }
    if (tag.seen_count) {
        writer.Tv(param::kTagSeenCount);
        writer.U16(*tag.seen_count);
    }
    if (with_custom) WriteCustom(writer);
    writer.EndTlv(mark);
}

// The selector parameter lies inside the report spec, so it is closed first and its bytes count in
// both lengths: 6 for the inner parameter and 4 + 1 + 2 + 6 = 13 for the outer one.
void WriteReportSpec(ByteWriter& writer, uint8_t trigger, uint16_t every, uint16_t selector) {
    const size_t mark = writer.BeginTlv(param::kRoReportSpec);
    writer.U8(trigger);
    writer.U16(every);
    const size_t selector_mark = writer.BeginTlv(param::kTagReportContentSelector);
    writer.U16(selector);
    writer.EndTlv(selector_mark);
    writer.EndTlv(mark);
}

struct ReportSpec {
    uint8_t trigger = 0;
    uint16_t every = 0;
    uint16_t selector = 0;
};

ReportSpec DecodeReportSpec(ByteReader body) {
    ReportSpec spec;
    spec.trigger = body.U8();
    spec.every = body.U16();
    // Zero is a valid selector, one that asks for no optional fields, so presence is tracked by
    // this flag and not by the value.
    bool has_selector = false;
    ParameterReader parameters(body);
    while (auto parameter = parameters.Next()) {
        if (!parameter->tv && parameter->type == param::kTagReportContentSelector) {
            spec.selector = parameter->body.U16();
            has_selector = true;
        }
    }
    if (!has_selector) throw FrameError("ROReportSpec without TagReportContentSelector");
    return spec;
}

// Fills only the trigger fields of spec, and a repeated trigger overwrites the earlier one. Of the
// start trigger only its type is read; any parameters nested in it are ignored.
void DecodeBoundary(ByteReader body, RoSpec& spec) {
    bool has_start = false;
    bool has_stop = false;
    ParameterReader parameters(body);
    while (auto parameter = parameters.Next()) {
        if (parameter->tv) continue;
        if (parameter->type == param::kRoSpecStartTrigger) {
            spec.start_trigger = parameter->body.U8();
            has_start = true;
        } else if (parameter->type == param::kRoSpecStopTrigger) {
            spec.stop_trigger = parameter->body.U8();
            // Read whatever the stop trigger's type is, because the field is always present on the
            // wire. Callers must look at stop_trigger to know whether the duration applies.
            spec.duration_ms = parameter->body.U32();
            has_stop = true;
        }
    }
    if (!has_start || !has_stop) throw FrameError("ROBoundarySpec without its two triggers");
}

// Appends to spec.antennas and spec.protocols instead of replacing them, so it must run once for
// each RoSpec. DecodeAddRoSpec ensures that by decoding only the first AISpec.
void DecodeAiSpec(ByteReader body, RoSpec& spec) {
    const uint16_t count = body.U16();
    // Compares in units of two-byte antenna numbers: with 5 bytes left, 5 / 2 = 2, so a count of 3
    // is rejected. Checking first gives an error that names the cause and leaves spec.antennas
    // untouched.
    if (count > body.remaining() / 2) {
        throw FrameError("AISpec announces " + std::to_string(count) +
                         " antennas beyond its length");
    }
    for (uint16_t i = 0; i < count; ++i) spec.antennas.push_back(body.U16());
    ParameterReader parameters(body);
    while (auto parameter = parameters.Next()) {
        if (!parameter->tv && parameter->type == param::kInventoryParameterSpec) {
            parameter->body.U16();  // InventoryParameterSpecID
            spec.protocols.push_back(parameter->body.U8());
        }
    }
    if (spec.protocols.empty()) throw FrameError("AISpec without InventoryParameterSpec");
}

}  // namespace

std::string MessageName(uint16_t type) {
    for (const auto& entry : kMessageNames) {
        if (entry.type == type) return entry.name;
    }
    // An unlisted type still gets a printable name, such as "message type 999", so callers need no
    // error path. MessageTypeFromName does not turn that form back into a number.
    return "message type " + std::to_string(type);
}

std::optional<uint16_t> MessageTypeFromName(std::string_view name) {
    // The match is exact, including case, and a name outside the table gives nullopt.
    for (const auto& entry : kMessageNames) {
        if (name == entry.name) return entry.type;
    }
    return std::nullopt;
}

// Falls back to the number, as in "status 999", so that a code outside the table stays visible in
// error texts.
std::string StatusName(uint16_t code) {
    for (const auto& entry : kStatusNames) {
        if (entry.code == code) return entry.name;
    }
    return "status " + std::to_string(code);
}

size_t TvBodySize(uint8_t type) {
    // Index = TV type; LLRP 1.1's two XPC words (19, 20) are known too.
    static constexpr std::array<uint8_t, 21> kSizes = {kInvalidTv, 2, 8,  8, 8, 8, 1, 2, 2, 4, 2,
                                                       2,          2, 12, 2, 2, 4, 2, 4, 2, 2};
    // Zero means the type is unknown, both for index 0 and for types past the table's end. A TV
    // parameter carries no length, so this table is the only way to find where the next parameter
    // begins.
    return type < kSizes.size() ? kSizes[type] : 0;
}

// ---- ByteReader ----

void ByteReader::Need(size_t count) const {
    // Every fixed-size read and Bytes pass through here before touching the data, which keeps the
    // indexing below within bounds. A read that fails this check has not moved the position.
    if (count > remaining()) {
        throw FrameError("field of " + std::to_string(count) + " bytes runs past its end (" +
                         std::to_string(remaining()) + " left)");
    }
}

uint8_t ByteReader::Peek() const {
    Need(1);
    return bytes_[position_];
}

uint8_t ByteReader::U8() {
    Need(1);
    return bytes_[position_++];
}

uint16_t ByteReader::U16() {
    Need(2);
    const uint16_t value = static_cast<uint16_t>((bytes_[position_] << 8) | bytes_[position_ + 1]);
    position_ += 2;
    return value;
}

uint32_t ByteReader::U32() {
    // The high half is read in a statement of its own because C++ does not fix the order in which
    // the operands of | are evaluated. Two U16() calls in one expression could swap the halves.
    // U64 does the same with U32.
    const uint32_t high = U16();
    return (high << 16) | U16();
}

uint64_t ByteReader::U64() {
    const uint64_t high = U32();
    return (high << 32) | U32();
}

// Returns a view into the reader's underlying bytes, not a copy, so it is valid only as long as
// they are. The decoders here copy out of it before they return.
std::span<const uint8_t> ByteReader::Bytes(size_t count) {
    Need(count);
    const auto part = bytes_.subspan(position_, count);
    position_ += count;
    return part;
}

// ---- ParameterReader ----

std::optional<Parameter> ParameterReader::Next() {
    if (list_.empty()) return std::nullopt;
    const uint8_t first = list_.Peek();
    Parameter parameter;
    // The top bit of the first byte tells the two encodings apart. When set, the other seven bits
    // are the type and the value follows at once: 0x8D is TV type 13 with a 12-byte body. When
    // clear, a 4-byte TLV header starts here.
    if (first & 0x80) {
        parameter.tv = true;
        parameter.type = first & 0x7F;
        const size_t size = TvBodySize(static_cast<uint8_t>(parameter.type));
        // Nothing after an unknown TV can be located, so the walk has to stop with an error. An
        // unknown TLV is returned like any other, because its length lets the caller skip it.
        if (size == 0) {
            throw FrameError("unknown TV parameter type " + std::to_string(parameter.type));
        }
        if (1 + size > list_.remaining()) {
            throw FrameError("TV parameter " + std::to_string(parameter.type) +
                             " overruns its parent");
        }
        list_.U8();
        parameter.body = list_.Sub(size);
        return parameter;
    }
    if (list_.remaining() < 4) throw FrameError("parameter header cut short");
    // The upper six bits of the first u16 are reserved, and the mask drops them instead of
    // rejecting the parameter.
    parameter.type = list_.U16() & 0x03FF;
    const uint16_t length = list_.U16();
    // The length counts the header itself, so 4 means an empty body. This test must precede the
    // subtractions below: they are unsigned, and a length of 3 would wrap round to 4294967295.
    if (length < 4) {
        throw FrameError(ParameterName(parameter.type) + " has length " + std::to_string(length) +
                         ", below its 4-byte header");
    }
    // The header has already been consumed, so only the body is compared with what remains. With
    // 10 bytes left at the start and a length of 20, 16 > 6 throws, and the message adds the 4
    // back to report 10 bytes left.
    if (length - 4u > list_.remaining()) {
        throw FrameError(ParameterName(parameter.type) + " of length " + std::to_string(length) +
                         " overruns its parent (" + std::to_string(list_.remaining() + 4) +
                         " bytes left)");
    }
    parameter.body = list_.Sub(length - 4u);
    return parameter;
}

// ---- ByteWriter ----

void ByteWriter::U16(uint16_t value) {
    U8(static_cast<uint8_t>(value >> 8));
    U8(static_cast<uint8_t>(value));
}

void ByteWriter::U32(uint32_t value) {
    U16(static_cast<uint16_t>(value >> 16));
    U16(static_cast<uint16_t>(value));
}

void ByteWriter::U64(uint64_t value) {
    U32(static_cast<uint32_t>(value >> 32));
    U32(static_cast<uint32_t>(value));
}

// Writes the header with a zero length and returns its offset for EndTlv to fill in once the body
// is known. An offset stays right while the buffer grows, which a pointer into it might not.
size_t ByteWriter::BeginTlv(uint16_t type) {
    const size_t mark = bytes_.size();
    U16(type & 0x03FF);
    U16(0);
    return mark;
}

// Counts everything written since the matching BeginTlv, header included: a mark of 10 and a
// buffer of 19 bytes give a length of 9, stored at offsets 12 and 13. Call it before writing
// anything that belongs after the parameter, and close nested parameters before their parent.
void ByteWriter::EndTlv(size_t mark) {
    const size_t length = bytes_.size() - mark;
    if (length > 0xFFFF) throw std::length_error("LLRP parameter longer than 65535 bytes");
    bytes_[mark + 2] = static_cast<uint8_t>(length >> 8);
    bytes_[mark + 3] = static_cast<uint8_t>(length);
}

// ---- Framing ----

Header DecodeHeader(std::span<const uint8_t> bytes) {
    // The span may run on into the body or into later frames, so the reader is confined to the
    // first 10 bytes.
    ByteReader reader(bytes.first(std::min(bytes.size(), kHeaderSize)));
    if (reader.remaining() < kHeaderSize) throw FrameError("message header cut short");
    Header header;
    const uint16_t first = reader.U16();
    // The first u16 holds three reserved bits, three version bits and ten type bits: 0x043F is
    // version 1, type 63.
    header.version = static_cast<uint8_t>((first >> 10) & 0x07);
    header.type = first & 0x03FF;
    header.length = reader.U32();
    header.id = reader.U32();
    // The length includes the header, and FrameAssembler::Next subtracts the header size from it,
    // so a smaller value must not get past this point.
    if (header.length < kHeaderSize) {
        throw FrameError("message length " + std::to_string(header.length) +
                         " below the 10-byte header");
    }
    // Raised from the header alone, before any of the body has to be buffered. It has an exception
    // type of its own, so a caller can tell an oversized message from other malformed input.
    if (header.length > kMaxMessageSize) {
        throw FrameTooLarge("message length " + std::to_string(header.length) +
                            " exceeds the limit of " + std::to_string(kMaxMessageSize) + " bytes");
    }
    return header;
}

// Only stores the bytes, which may end anywhere in a frame or hold several frames. Errors in them
// surface in Next, which should be called until it returns nullopt.
void FrameAssembler::Feed(std::span<const uint8_t> bytes) {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

std::optional<Frame> FrameAssembler::Next() {
    // start_ marks the end of the frames already handed out. In a 50-byte buffer of 20-byte
    // frames, two calls return a frame and move it to 40; the third finds 10 bytes of a 20-byte
    // frame, drops the first 40 and waits for more.
    const size_t available = buffer_.size() - start_;
    if (available >= kHeaderSize) {
        const auto pending = std::span<const uint8_t>(buffer_).subspan(start_);
        // Runs as soon as 10 bytes are there, so a bad length is reported without waiting for the
        // body. When it throws, start_ has not moved, and a further call meets the same header and
        // throws again: the stream cannot be continued past it.
        const Header header = DecodeHeader(pending);
        if (available >= header.length) {
            Frame frame;
            frame.header = header;
            const auto body = pending.subspan(kHeaderSize, header.length - kHeaderSize);
            // The body is copied so that the frame stays valid when the buffer is erased or grows
            // later.
            frame.body.assign(body.begin(), body.end());
            start_ += header.length;
            return frame;
        }
    }
    // Incomplete: the frames taken go, so that only the pending one is kept.
    if (start_ > 0) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
    }
    return std::nullopt;
}

std::vector<uint8_t> EncodeMessage(uint16_t type, uint32_t id, std::span<const uint8_t> body,
                                   uint8_t version) {
    // Subtracting the header from the limit, instead of adding it to the size, keeps the
    // comparison free of overflow. It also guarantees that the total fits the u32 length field.
    if (body.size() > kMaxMessageSize - kHeaderSize) {
        throw std::length_error("LLRP message longer than the limit");
    }
    ByteWriter writer;
    writer.U16(static_cast<uint16_t>(((version & 0x07) << 10) | (type & 0x03FF)));
    writer.U32(static_cast<uint32_t>(kHeaderSize + body.size()));
    writer.U32(id);
    writer.Bytes(body);
    return writer.Take();
}

// ---- Status ----

Status DecodeStatusResponse(ByteReader body) {
    ParameterReader parameters(body);
    while (auto parameter = parameters.Next()) {
        if (!parameter->tv && parameter->type == param::kLlrpStatus) {
            // Returns at the first LLRPStatus, so parameters after it are neither decoded nor
            // checked. That makes it usable on any response that carries a status, whatever else
            // follows.
            return DecodeStatusParameter(parameter->body);
        }
    }
    throw FrameError("response without LLRPStatus");
}

// For messages whose whole body is one LLRPStatus; the caller picks the type. Only the code and
// the description are sent, so status.detail does not reach the other side.
std::vector<uint8_t> EncodeStatusMessage(uint16_t type, uint32_t id, const Status& status,
                                         uint8_t version) {
    ByteWriter body;
    WriteStatus(body, status);
    return EncodeMessage(type, id, body.bytes(), version);
}

// ---- Capabilities ----

std::vector<uint8_t> EncodeGetReaderCapabilities(uint32_t id, uint8_t requested) {
    const uint8_t body[] = {requested};
    return EncodeMessage(msg::kGetReaderCapabilities, id, body);
}

uint8_t DecodeGetReaderCapabilities(ByteReader body) {
    return body.U8();
}

std::vector<uint8_t> EncodeCapabilitiesResponse(uint32_t id, const CapabilitiesResponse& response,
                                                bool with_custom) {
    ByteWriter body;
    WriteStatus(body, response.status);
    if (response.general) {
        const auto& general = *response.general;
        const size_t mark = body.BeginTlv(param::kGeneralDeviceCapabilities);
        body.U16(general.max_antennas);
        body.U16(general.has_utc_clock ? 0x4000 : 0);
        // Zeros in the places of the manufacturer and model that DecodeGeneral reads past. Leaving
        // them out would shift the firmware text and everything behind it.
        body.U32(0);
        body.U32(0);
        WriteUtf8v(body, general.firmware);
        // One fixed receive sensitivity entry and an empty GPIO description. DecodeGeneral skips
        // both.
        const size_t sensitivity = body.BeginTlv(param::kReceiveSensitivityTableEntry);
        body.U16(1);
        body.U16(0);
        body.EndTlv(sensitivity);
        const size_t gpio = body.BeginTlv(param::kGpioCapabilities);
        body.U16(0);
        body.U16(0);
        body.EndTlv(gpio);
        for (const auto& entry : general.antenna_protocols) {
            const size_t antenna = body.BeginTlv(param::kPerAntennaAirProtocol);
            body.U16(entry.antenna);
            body.U16(static_cast<uint16_t>(entry.protocols.size()));
            body.Bytes(entry.protocols);
            body.EndTlv(antenna);
        }
        // With with_custom set, a vendor parameter goes inside each capability that is present and
        // one more at the end of the message, so it appears at both nesting levels.
        if (with_custom) WriteCustom(body);
        body.EndTlv(mark);
    }
    if (response.regulatory) {
        const size_t mark = body.BeginTlv(param::kRegulatoryCapabilities);
        body.U16(response.regulatory->country_code);
        body.U16(response.regulatory->communications_standard);
        if (with_custom) WriteCustom(body);
        body.EndTlv(mark);
    }
    if (with_custom) WriteCustom(body);
    return EncodeMessage(msg::kGetReaderCapabilitiesResponse, id, body.bytes());
}

CapabilitiesResponse DecodeCapabilitiesResponse(ByteReader body) {
    CapabilitiesResponse response;
    // The response has a status member whether or not one was received, so this flag is what
    // detects a missing LLRPStatus. General and regulatory capabilities may be absent and are then
    // left unset.
    bool has_status = false;
    ParameterReader parameters(body);
    while (auto parameter = parameters.Next()) {
        RequireTlv(*parameter, "GET_READER_CAPABILITIES_RESPONSE");
        switch (parameter->type) {
            case param::kLlrpStatus:
                response.status = DecodeStatusParameter(parameter->body);
                has_status = true;
                break;
            case param::kGeneralDeviceCapabilities:
                response.general = DecodeGeneral(parameter->body);
                break;
            case param::kRegulatoryCapabilities: {
                RegulatoryCapabilities regulatory;
                // Only the two leading fields are used. Whatever follows them in the parameter,
                // such as band tables or vendor data, is left unread.
                regulatory.country_code = parameter->body.U16();
                regulatory.communications_standard = parameter->body.U16();
                response.regulatory = regulatory;
                break;
            }
            default:
                break;
        }
    }
    if (!has_status) throw FrameError("GET_READER_CAPABILITIES_RESPONSE without LLRPStatus");
    return response;
}

// ---- Reader configuration ----

std::vector<uint8_t> EncodeSetReaderConfig(uint32_t id, const ReaderConfig& config) {
    ByteWriter body;
    body.U8(config.reset ? 0x80 : 0x00);
    // With no event states the whole parameter is left out, so the message says nothing about
    // events instead of sending an empty list.
    if (!config.event_states.empty()) {
        const size_t mark = body.BeginTlv(param::kReaderEventNotificationSpec);
        for (const auto& [type, on] : config.event_states) {
            const size_t state = body.BeginTlv(param::kEventNotificationState);
            body.U16(type);
            body.U8(on ? 0x80 : 0x00);
            body.EndTlv(state);
        }
        body.EndTlv(mark);
    }
    if (config.report_selector) {
        // The selector can only travel inside an ROReportSpec, so a trigger has to be sent with
        // it: report at the end of the ROSpec, with a count of 0. DecodeSetReaderConfig keeps just
        // the selector.
        WriteReportSpec(body, kReportAtEndOfRoSpec, 0, *config.report_selector);
    }
    return EncodeMessage(msg::kSetReaderConfig, id, body.bytes());
}

ReaderConfig DecodeSetReaderConfig(ByteReader body) {
    ReaderConfig config;
    config.reset = (body.U8() & 0x80) != 0;
    ParameterReader parameters(body);
    while (auto parameter = parameters.Next()) {
        RequireTlv(*parameter, "SET_READER_CONFIG");
        if (parameter->type == param::kReaderEventNotificationSpec) {
            ParameterReader states(parameter->body);
            while (auto state = states.Next()) {
                if (state->tv || state->type != param::kEventNotificationState) continue;
                const uint16_t type = state->body.U16();
                const bool on = (state->body.U8() & 0x80) != 0;
                // States are kept in wire order, and a type listed twice appears twice; the caller
                // decides which one counts.
                config.event_states.emplace_back(type, on);
            }
        } else if (parameter->type == param::kRoReportSpec) {
            config.report_selector = DecodeReportSpec(parameter->body).selector;
        }
    }
    return config;
}

// ---- ROSpecs ----

std::vector<uint8_t> EncodeAddRoSpec(uint32_t id, const RoSpec& spec) {
    ByteWriter body;
    // The marks nest as the parameters do: the ROSpec stays open to the end, the boundary holds
    // the two triggers, and the AISpec holds its antennas, stop trigger and inventories. Moving an
    // EndTlv changes which parent the following bytes belong to.
    const size_t rospec = body.BeginTlv(param::kRoSpec);
    body.U32(spec.id);
    body.U8(spec.priority);
    body.U8(spec.current_state);
    const size_t boundary = body.BeginTlv(param::kRoBoundarySpec);
    const size_t start = body.BeginTlv(param::kRoSpecStartTrigger);
    body.U8(spec.start_trigger);
    body.EndTlv(start);
    const size_t stop = body.BeginTlv(param::kRoSpecStopTrigger);
    body.U8(spec.stop_trigger);
    body.U32(spec.duration_ms);
    body.EndTlv(stop);
    body.EndTlv(boundary);
    const size_t aispec = body.BeginTlv(param::kAiSpec);
    body.U16(static_cast<uint16_t>(spec.antennas.size()));
    for (uint16_t antenna : spec.antennas) body.U16(antenna);
    // Type 0 is LLRP's null trigger: the AISpec has no end of its own and runs until the ROSpec
    // stops, which leaves spec.stop_trigger and spec.duration_ms in charge.
    const size_t aistop = body.BeginTlv(param::kAiSpecStopTrigger);
    body.U8(0);
    body.U32(0);
    body.EndTlv(aistop);
    // LLRP reserves id 0, so numbering starts at 1, and two protocols get ids 1 and 2.
    // DecodeAiSpec drops the ids and keeps the order. It also rejects an AISpec with no inventory,
    // so spec.protocols needs at least one entry to be read back.
    uint16_t inventory_id = 1;
    for (uint8_t protocol : spec.protocols) {
        const size_t inventory = body.BeginTlv(param::kInventoryParameterSpec);
        body.U16(inventory_id++);
        body.U8(protocol);
        body.EndTlv(inventory);
    }
    body.EndTlv(aispec);
    if (spec.report_selector) {
        WriteReportSpec(body, spec.report_trigger, spec.report_every, *spec.report_selector);
    }
    body.EndTlv(rospec);
    return EncodeMessage(msg::kAddRoSpec, id, body.bytes());
}

RoSpec DecodeAddRoSpec(ByteReader body) {
    ParameterReader top(body);
    std::optional<Parameter> rospec;
    while (auto parameter = top.Next()) {
        // Keeps a copy of the parameter and goes on to the end of the message, so the last ROSpec
        // is used if there are several, and a malformed parameter behind it still throws.
        if (!parameter->tv && parameter->type == param::kRoSpec) rospec = parameter;
    }
    if (!rospec) throw FrameError("ADD_ROSPEC without ROSpec");
    RoSpec spec;
    // These three reads move past the fixed fields, so the ParameterReader made below starts at
    // the first nested parameter.
    spec.id = rospec->body.U32();
    spec.priority = rospec->body.U8();
    spec.current_state = rospec->body.U8();
    bool has_boundary = false;
    bool has_aispec = false;
    ParameterReader parameters(rospec->body);
    while (auto parameter = parameters.Next()) {
        if (parameter->tv) continue;
        if (parameter->type == param::kRoBoundarySpec) {
            DecodeBoundary(parameter->body, spec);
            // The boundary and the AISpec are mandatory and tracked by flags. The report spec is
            // optional, and without it report_selector stays unset.
            has_boundary = true;
        } else if (parameter->type == param::kAiSpec && !has_aispec) {
            DecodeAiSpec(parameter->body, spec);
            has_aispec = true;
        } else if (parameter->type == param::kRoReportSpec) {
            const ReportSpec report = DecodeReportSpec(parameter->body);
            spec.report_trigger = report.trigger;
            spec.report_every = report.every;
            spec.report_selector = report.selector;
        }
    }
    if (!has_boundary) throw FrameError("ROSpec without ROBoundarySpec");
    if (!has_aispec) throw FrameError("ROSpec without AISpec");
    return spec;
}

// Shared by the commands whose body is just a ROSpec id; the message type passed in decides what
// is done with it.
std::vector<uint8_t> EncodeRoSpecCommand(uint16_t type, uint32_t id, uint32_t rospec_id) {
    ByteWriter body;
    body.U32(rospec_id);
    return EncodeMessage(type, id, body.bytes());
}

uint32_t DecodeRoSpecCommand(ByteReader body) {
    return body.U32();
}

// ---- Events ----

std::vector<uint8_t> EncodeReaderEvents(uint32_t id, const ReaderEvents& events) {
    ByteWriter body;
    const size_t data = body.BeginTlv(param::kReaderEventNotificationData);
    const size_t time = body.BeginTlv(param::kUtcTimestamp);
    // The timestamp is always written, as 0 when no time is set. Decoding such a message therefore
    // gives utc_us a value of 0 instead of leaving it unset.
    body.U64(events.utc_us.value_or(0));
    body.EndTlv(time);
    for (const auto& event : events.rospec_events) {
        const size_t mark = body.BeginTlv(param::kRoSpecEvent);
        body.U8(event.event_type);
        body.U32(event.rospec_id);
        // The event's last field is the id of a preempting ROSpec, 0 here for none. The decoder
        // does not read it.
        body.U32(0);
        body.EndTlv(mark);
    }
    if (events.connection_attempt) {
        const size_t mark = body.BeginTlv(param::kConnectionAttemptEvent);
        body.U16(*events.connection_attempt);
        body.EndTlv(mark);
    }
    // The event has no fields, so opening and closing it at once yields a bare 4-byte header. Its
    // presence alone sets connection_closed in the decoder.
    if (events.connection_closed) body.EndTlv(body.BeginTlv(param::kConnectionCloseEvent));
    body.EndTlv(data);
    return EncodeMessage(msg::kReaderEventNotification, id, body.bytes());
}

ReaderEvents DecodeReaderEventNotification(ByteReader body) {
    ParameterReader top(body);
    std::optional<Parameter> data;
    while (auto parameter = top.Next()) {
        if (!parameter->tv && parameter->type == param::kReaderEventNotificationData) {
            data = parameter;
        }
    }
    if (!data) throw FrameError("READER_EVENT_NOTIFICATION without ReaderEventNotificationData");
    ReaderEvents events;
    ParameterReader parameters(data->body);
    // Only the enclosing data parameter is required. Each event is optional, ROSpec events collect
    // in the order received, and a message timed by Uptime leaves utc_us unset.
    while (auto parameter = parameters.Next()) {
        if (parameter->tv) continue;
        switch (parameter->type) {
            case param::kUtcTimestamp:
                events.utc_us = parameter->body.U64();
                break;
            case param::kRoSpecEvent: {
                RoSpecEvent event;
                event.event_type = parameter->body.U8();
                event.rospec_id = parameter->body.U32();
                events.rospec_events.push_back(event);
                break;
            }
            case param::kConnectionAttemptEvent:
                events.connection_attempt = parameter->body.U16();
                break;
            case param::kConnectionCloseEvent:
                events.connection_closed = true;
                break;
            default:  // other events, Uptime, vendor parameters
                break;
        }
    }
    return events;
}

// ---- Tag reports ----

std::vector<uint8_t> EncodeRoAccessReport(uint32_t id, const std::vector<TagReport>& tags,
                                          bool with_custom) {
    // An empty tag list gives a valid report with an empty body, which DecodeRoAccessReport
    // returns as an empty list.
    ByteWriter body;
    for (const auto& tag : tags) WriteTagReport(body, tag, with_custom);
    if (with_custom) WriteCustom(body);
    return EncodeMessage(msg::kRoAccessReport, id, body.bytes());
}

std::vector<TagReport> DecodeRoAccessReport(ByteReader body) {
    std::vector<TagReport> tags;
    ParameterReader parameters(body);
    while (auto parameter = parameters.Next()) {
        if (!parameter->tv && parameter->type == param::kTagReportData) {
            // Tags keep their order in the message, and repeats of an EPC are not merged. One
            // malformed tag throws out of the whole call, so no partial list is returned.
            tags.push_back(DecodeTagReportData(parameter->body));
        }
    }
    return tags;
}

}  // namespace llrp
