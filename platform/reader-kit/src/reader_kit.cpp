/*
 * Puts a C interface over Connection: each reader handle owns a state with the address, the
 * settings and, after TMR_connect, the link. Calls on a created reader mostly go through Run,
 * which turns exceptions into a status and keeps the detail for TMR_strerr. Settings that depend
 * on the reader are checked against capabilities asked for at that moment. A read sets up a fresh
 * ROSpec, gathers its reports through the connection and copies the merged result into an array
 * for the caller. The state has no lock of its own, so calls on one reader must not overlap.
 */
#include "reader_kit.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "llrp_codec.h"
#include "llrp_connection.h"
#include "regions.h"

using reader_kit::Connection;
using reader_kit::KitError;

namespace {

// The codec's limits bound what is copied into the API's fixed arrays.
static_assert(llrp::kMaxEpcBytes == TMR_MAX_EPC_BYTE_COUNT);
static_assert(llrp::kMaxMessageSize == TMR_MAX_FRAME_SIZE);

constexpr std::string_view kScheme = "tmr://";
// The pauses run 5, 10, 20, 20 ms and so on.
constexpr std::chrono::milliseconds kFirstRetryPause{5};
constexpr std::chrono::milliseconds kLastRetryPause{20};
// The longest a DNS name can be in text form.
constexpr size_t kMaxHostLength = 253;

// Holds its own copy of the antenna numbers, because a TMR_ReadPlan only points at the caller's
// list.
struct Plan {
    std::vector<uint8_t> antennas;  // empty: every antenna
    TMR_TagProtocol protocol = TMR_TAG_PROTOCOL_GEN2;
};

}  // namespace

// What a TMR_Reader points to. `connection` is null until TMR_connect succeeds and is then kept
// until TMR_destroy, even if the link fails in between; later requests then report that failure.
struct TMR_ReaderState {
    std::string host;
    uint16_t port = TMR_DEFAULT_PORT;
    uint32_t timeout_ms = TMR_DEFAULT_RESPONSE_TIMEOUT_MS;
    std::unique_ptr<Connection> connection;
    std::optional<TMR_Region> region;  // set on this connection
    Plan plan;
    bool unique_by_antenna = false;
    // Set once the reader has accepted the report configuration, so that Read sends it only when
    // it is still due.
    bool report_config_sent = false;
    // Never 0 when a read takes it, because LLRP uses ROSpec id 0 for all ROSpecs.
    uint32_t next_rospec_id = 1;
    TMR_Status last_status = TMR_SUCCESS;
    std::string last_detail;
};

namespace {

// Compares ASCII ranges directly, so the result does not depend on the locale as isalnum would.
bool IsHostCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.';
}

// "tmr://HOST" or "tmr://HOST:PORT".
bool ParseUri(std::string_view uri, std::string& host, uint16_t& port) {
    if (!uri.starts_with(kScheme)) return false;
    uri.remove_prefix(kScheme.size());
    const size_t colon = uri.find(':');
    const std::string_view host_part = uri.substr(0, colon);
    if (host_part.empty() || host_part.size() > kMaxHostLength || host_part.front() == '-' ||
        !std::all_of(host_part.begin(), host_part.end(), IsHostCharacter)) {
        return false;
    }
    port = TMR_DEFAULT_PORT;
    if (colon != std::string_view::npos) {
        const std::string_view digits = uri.substr(colon + 1);
        // At most five digits keeps the value at 99999 or less, so stoul cannot throw; the range
        // test below then rejects 0 and, for example, 65536.
        if (digits.empty() || digits.size() > 5 ||
            !std::all_of(digits.begin(), digits.end(),
                         [](char c) { return c >= '0' && c <= '9'; })) {
            return false;
        }
        const unsigned long value = std::stoul(std::string(digits));
        if (value == 0 || value > 65535) return false;
        port = static_cast<uint16_t>(value);
    }
    // `host` is written only when the whole URI is valid, whereas `port` may already hold the
    // default after a failure.
    host = std::string(host_part);
    return true;
}

// General text for a status, used when no detail is remembered. Errors thrown with an empty detail
// rely on it, and the detailed messages begin with the same words, so both should change together.
const char* BaseText(TMR_Status status) {
    switch (status) {
        case TMR_SUCCESS:
            return "Success";
        case TMR_ERROR_TIMEOUT:
            return "Timed out waiting for the reader";
        case TMR_ERROR_CONNECTION_REFUSED:
            return "Connection refused by the reader";
        case TMR_ERROR_CONNECTION_CLOSED:
            return "Connection closed by the reader";
        case TMR_ERROR_MALFORMED_FRAME:
            return "Malformed LLRP frame from the reader";
        case TMR_ERROR_FRAME_TOO_LARGE:
            return "LLRP frame from the reader is too large";
        case TMR_ERROR_NETWORK:
            return "Network error";
        case TMR_ERROR_HOST_NOT_FOUND:
            return "Reader host name not found";
        case TMR_ERROR_CONNECTION_REJECTED:
            return "Reader rejected the connection attempt";
        case TMR_ERROR_LLRP:
            return "Reader reported an LLRP error";
        case TMR_ERROR_INVALID_REGION:
            return "Invalid region";
        case TMR_ERROR_INVALID_ANTENNA:
            return "Antenna not present on the reader";
        case TMR_ERROR_UNSUPPORTED_PROTOCOL:
            return "Tag protocol not supported";
        case TMR_ERROR_TOO_MANY_TAG_READS:
            return "Too many tag reads";
        case TMR_ERROR_INVALID_ARGUMENT:
            return "Invalid argument";
        case TMR_ERROR_INVALID_URI:
            return "Invalid reader URI";
        case TMR_ERROR_UNSUPPORTED_PARAM:
            return "Unsupported parameter";
        case TMR_ERROR_NOT_CONNECTED:
            return "Reader not connected";
        case TMR_ERROR_ALREADY_CONNECTED:
            return "Reader already connected";
        case TMR_ERROR_OUT_OF_MEMORY:
            return "Out of memory";
        default:
            return "Unknown status";
    }
}

// Runs one API call: every failure becomes a status, remembered with its detail for TMR_strerr.
template <class Body>
TMR_Status Run(TMR_Reader* reader, Body&& body) {
    // Without a state there is nowhere to remember a detail, so this failure is told by its status
    // alone.
    if (reader == nullptr || reader->state == nullptr) return TMR_ERROR_INVALID_ARGUMENT;
    TMR_ReaderState& state = *reader->state;
    TMR_Status status = TMR_SUCCESS;
    std::string detail;
    // No exception may cross into a C caller. KitError has no standard base class and needs its
    // own handler, and bad_alloc must come before std::exception, from which it derives.
    try {
        body(state);
    } catch (const KitError& error) {
        status = error.status;
        detail = error.detail;
    } catch (const std::bad_alloc&) {
        status = TMR_ERROR_OUT_OF_MEMORY;
    } catch (const std::exception& error) {
        status = TMR_ERROR_INVALID_ARGUMENT;
        detail = std::string("Invalid argument: ") + error.what();
    }
    // Stored after success too, which clears the detail of an earlier failure.
    state.last_status = status;
    state.last_detail = std::move(detail);
    return status;
}

KitError Invalid(const char* what) {
    return {TMR_ERROR_INVALID_ARGUMENT, std::string("Invalid argument: ") + what};
}

// Guards code that needs a link. The empty detail makes TMR_strerr fall back on the general text.
Connection& Connected(TMR_ReaderState& state) {
    if (!state.connection) throw KitError{TMR_ERROR_NOT_CONNECTED, ""};
    return *state.connection;
}

// Overloaded on constness: TMR_paramGet passes void* and gets a place to write to, TMR_paramSet
// passes const void* and gets one to read from. The type cannot be checked, so T must be what the
// caller supplies for that key.
template <class T>
T* Value(void* value) {
    if (value == nullptr) throw Invalid("null value");
    return static_cast<T*>(value);
}

template <class T>
const T* Value(const void* value) {
    if (value == nullptr) throw Invalid("null value");
    return static_cast<const T*>(value);
}

// Asks the reader anew on each call and keeps nothing. `requested` chooses the part of the
// capabilities, and callers must test that this part is present in the answer.
llrp::CapabilitiesResponse AskCapabilities(TMR_ReaderState& state, uint8_t requested) {
    Connection& connection = Connected(state);
    const uint32_t id = connection.NextMessageId();
    const llrp::Frame answer = connection.Transact(llrp::EncodeGetReaderCapabilities(id, requested),
                                                   id, llrp::msg::kGetReaderCapabilities,
                                                   llrp::msg::kGetReaderCapabilitiesResponse);
    // Transact has decoded only the status of this answer. The rest is decoded here, outside its
    // handlers, so a FrameError has to be translated once more.
    try {
        return llrp::DecodeCapabilitiesResponse(answer.reader());
    } catch (const llrp::FrameError& error) {
        throw KitError{TMR_ERROR_MALFORMED_FRAME,
                       std::string("Malformed LLRP frame from the reader: ") + error.what()};
    }
}

llrp::RegulatoryCapabilities AskRegulatory(TMR_ReaderState& state) {
    const auto answer = AskCapabilities(state, llrp::kRequestRegulatory);
    if (!answer.regulatory) {
        throw KitError{TMR_ERROR_MALFORMED_FRAME,
                       "Malformed LLRP frame from the reader: capabilities without "
                       "RegulatoryCapabilities"};
    }
    return *answer.regulatory;
}

// Checks what can be judged without a reader. TMR_RP_init_simple and TMR_paramSet both use it,
// since a caller may also fill in the plan by hand.
void CheckPlanShape(const TMR_ReadPlan& plan) {
    if (plan.protocol != TMR_TAG_PROTOCOL_GEN2) {
        throw KitError{
            TMR_ERROR_UNSUPPORTED_PROTOCOL,
            "Tag protocol not supported: " + std::to_string(plan.protocol) + " (only Gen2, 5, is)"};
    }
    // A null list is fine with a count of 0, which stands for every antenna.
    if (plan.antennaCount > 0 && plan.antennas == nullptr) throw Invalid("null antenna list");
    for (uint8_t i = 0; i < plan.antennaCount; ++i) {
        // 0 is what Read sends to mean all antennas, so as an entry in a list it would widen the
        // plan.
        if (plan.antennas[i] == 0) throw Invalid("antenna number 0");
    }
}

// The reader must have each antenna of the plan, and speak Gen2 on it.
void CheckPlanOnReader(TMR_ReaderState& state, const std::vector<uint8_t>& antennas) {
    const auto answer = AskCapabilities(state, llrp::kRequestGeneral);
    if (!answer.general) {
        throw KitError{TMR_ERROR_MALFORMED_FRAME,
                       "Malformed LLRP frame from the reader: capabilities without "
                       "GeneralDeviceCapabilities"};
    }
    const auto& general = *answer.general;
    for (uint8_t antenna : antennas) {
        // Antennas count from 1: with four antennas, a plan of 1 and 5 fails at 5.
        if (antenna > general.max_antennas) {
            throw KitError{TMR_ERROR_INVALID_ANTENNA,
                           "Antenna not present on the reader: antenna " + std::to_string(antenna) +
                               " (the reader has " + std::to_string(general.max_antennas) + ")"};
        }
        // Only an entry that names the antenna and lacks Gen2 leads to a refusal; an antenna
        // without an entry passes.
        for (const auto& entry : general.antenna_protocols) {
            if (entry.antenna == antenna &&
                std::find(entry.protocols.begin(), entry.protocols.end(), llrp::kProtocolGen2) ==
                    entry.protocols.end()) {
                throw KitError{TMR_ERROR_UNSUPPORTED_PROTOCOL,
                               "Tag protocol not supported: antenna " + std::to_string(antenna) +
                                   " does not speak Gen2"};
            }
        }
    }
}

// ROSpec events on (the end of a read is known from them) and the kit's report contents.
void SendReportConfig(TMR_ReaderState& state) {
    Connection& connection = Connected(state);
    llrp::ReaderConfig config;
    config.event_states = {{llrp::kEventRoSpec, true}};
    config.report_selector = llrp::kKitSelector;
    const uint32_t id = connection.NextMessageId();
    connection.Transact(llrp::EncodeSetReaderConfig(id, config), id, llrp::msg::kSetReaderConfig,
                        llrp::msg::kSetReaderConfigResponse);
    // Reached only if Transact did not throw, so after a failure the next Read sends the
    // configuration again.
    state.report_config_sent = true;
}

void RoSpecCommand(Connection& connection, uint16_t type, uint16_t response, uint32_t rospec_id,
                   bool status_may_fail = false) {
    const uint32_t id = connection.NextMessageId();
    connection.Transact(llrp::EncodeRoSpecCommand(type, id, rospec_id), id, type, response,
                        status_may_fail);
}

// Runs one timed read from setup to result: report configuration if due, removal of old ROSpecs,
// then add, enable and start of a new one, and the wait for its end. The removal names id 0, which
// in LLRP means all ROSpecs, so one left by a failed read is gone before the next starts.
std::vector<reader_kit::TagRead> Read(TMR_ReaderState& state, uint32_t duration_ms) {
    Connection& connection = Connected(state);
    if (!state.report_config_sent) SendReportConfig(state);
    // ROSpecs may outlive a connection on a real reader; a refusal here changes nothing.
    RoSpecCommand(connection, llrp::msg::kDeleteRoSpec, llrp::msg::kDeleteRoSpecResponse, 0, true);

    llrp::RoSpec spec;
    spec.id = state.next_rospec_id++;
    // After 4294967295 the counter wraps to 0, which is skipped.
    if (state.next_rospec_id == 0) state.next_rospec_id = 1;
    spec.stop_trigger = llrp::kStopTriggerDuration;
    spec.duration_ms = duration_ms;
    spec.antennas.assign(state.plan.antennas.begin(), state.plan.antennas.end());
    // An empty plan stands for every antenna, which LLRP writes as the single antenna id 0.
    if (spec.antennas.empty()) spec.antennas.push_back(0);
    spec.protocols = {llrp::kProtocolGen2};
    spec.report_selector = llrp::kKitSelector;
    spec.report_trigger = llrp::kReportAtEndOfRoSpec;
    spec.report_every = 0;

    // Comes before the ROSpec exists on the reader, because reports or the end event may arrive
    // while the start command still waits for its answer.
    connection.BeginRead(spec.id, state.unique_by_antenna);
    try {
        const uint32_t id = connection.NextMessageId();
        connection.Transact(llrp::EncodeAddRoSpec(id, spec), id, llrp::msg::kAddRoSpec,
                            llrp::msg::kAddRoSpecResponse);
        RoSpecCommand(connection, llrp::msg::kEnableRoSpec, llrp::msg::kEnableRoSpecResponse,
                      spec.id);
        RoSpecCommand(connection, llrp::msg::kStartRoSpec, llrp::msg::kStartRoSpecResponse,
                      spec.id);
        // The reader needs the whole duration, and the response time-out is added as a margin. The
        // sum is formed in 64 bits: 4294967000 + 1000 would wrap to 704 in 32 bits, but here it is
        // capped at 4294967295.
        const uint64_t wait = static_cast<uint64_t>(duration_ms) + state.timeout_ms;
        return connection.FinishRead(
            static_cast<uint32_t>(std::min<uint64_t>(wait, std::numeric_limits<uint32_t>::max())));
    } catch (...) {
        // Stops the connection from gathering reports for a read nobody will collect; the error
        // itself goes on to the caller unchanged.
        connection.AbandonRead();
        throw;
    }
}

// A reader still freeing the slot of the last connection, or not listening yet, is tried again
// with a growing pause until the response time-out; the last refusal is the answer then, also
// when the time-out ends the attempt that followed it.
std::unique_ptr<Connection> ConnectWithRetries(const TMR_ReaderState& state) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(state.timeout_ms);
    auto pause = kFirstRetryPause;
    std::optional<KitError> refusal;
    for (;;) {
        // Each attempt gets only what is left of the total. This may be 0 or less after a pause,
        // and a value of -3 turned into uint32_t would be a wait of weeks, hence the minimum of 1
        // ms.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        try {
            auto connection = std::make_unique<Connection>(
                state.host, state.port, static_cast<uint32_t>(std::max<int64_t>(left.count(), 1)));
            // The connection was built with the shortened time; later requests get the full
            // time-out again.
            connection->set_timeout(state.timeout_ms);
            return connection;
        } catch (const reader_kit::SlotTaken& error) {
            // SlotTaken derives from KitError, so its handler has to stand first.
            refusal = error;
        } catch (const KitError& error) {
            // A time-out on the first attempt is reported as such; after a refusal, the refusal
            // says more about the cause. Errors other than a refused connection are not tried
            // again.
            if (error.status == TMR_ERROR_TIMEOUT && refusal) throw *refusal;
            if (error.status != TMR_ERROR_CONNECTION_REFUSED) throw;
            refusal = error;
        }
        // `refusal` is set on each path that leads here. With 30 ms and instant refusals, attempts
        // start at 0, 5 and 15 ms; a pause of 20 ms would then pass the deadline, so the last
        // refusal is thrown.
        if (Clock::now() + pause >= deadline) throw *refusal;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, kLastRetryPause);
    }
}

}  // namespace

extern "C" {

// Only parses the URI and allocates the state; nothing goes over the network before TMR_connect. A
// state already in the handle is overwritten and not freed, so a live reader must be destroyed
// first.
TMR_Status TMR_create(TMR_Reader* reader, const char* uri) {
    if (reader == nullptr) return TMR_ERROR_INVALID_ARGUMENT;
    // Cleared before the other checks, so that after a failed create the handle is rejected by Run
    // and accepted by TMR_destroy.
    reader->state = nullptr;
    if (uri == nullptr) return TMR_ERROR_INVALID_ARGUMENT;
    std::string host;
    uint16_t port = 0;
    if (!ParseUri(uri, host, port)) return TMR_ERROR_INVALID_URI;
    try {
        auto state = std::make_unique<TMR_ReaderState>();
        state->host = std::move(host);
        state->port = port;
        reader->state = state.release();
    } catch (const std::bad_alloc&) {
        return TMR_ERROR_OUT_OF_MEMORY;
    }
    return TMR_SUCCESS;
}

TMR_Status TMR_connect(TMR_Reader* reader) {
    return Run(reader, [](TMR_ReaderState& state) {
        if (state.connection) throw KitError{TMR_ERROR_ALREADY_CONNECTED, ""};
        // If this throws, `connection` stays null and TMR_connect can be called again.
        state.connection = ConnectWithRetries(state);
        state.region.reset();
        state.report_config_sent = false;
    });
}

TMR_Status TMR_paramGet(TMR_Reader* reader, TMR_Param key, void* value) {
    return Run(reader, [&](TMR_ReaderState& state) {
        switch (key) {
            case TMR_PARAM_REGION_ID: {
                // The target is checked before the reader is asked. A region set earlier is
                // returned from the state without a request; otherwise it is derived from the
                // reader's communications standard.
                TMR_Region* region = Value<TMR_Region>(value);
                *region = state.region ? *state.region
                                       : reader_kit::RegionOfStandard(
                                             AskRegulatory(state).communications_standard);
                return;
            }
            case TMR_PARAM_SUPPORTED_REGIONS: {
                TMR_RegionList* list = Value<TMR_RegionList>(value);
                if (list->max > 0 && list->list == nullptr) throw Invalid("null region array");
                const auto regulatory = AskRegulatory(state);
                const auto allowed = reader_kit::RegionsAllowed(regulatory.communications_standard,
                                                                regulatory.country_code);
                // Fills at most `max` entries: with five regions allowed and room for three, three
                // are copied and `len` is 3. A null array is accepted when `max` is 0.
                const size_t count = std::min<size_t>(allowed.size(), list->max);
                std::copy_n(allowed.begin(), count, list->list);
                list->len = static_cast<uint8_t>(count);
                return;
            }
            case TMR_PARAM_UNIQUE_BY_ANTENNA:
                *Value<bool>(value) = state.unique_by_antenna;
                return;
            case TMR_PARAM_RESPONSE_TIMEOUT:
                *Value<uint32_t>(value) = state.timeout_ms;
                return;
            default:
                throw KitError{TMR_ERROR_UNSUPPORTED_PARAM,
                               "Unsupported parameter: " + std::to_string(key) + " cannot be read"};
        }
    });
}

TMR_Status TMR_paramSet(TMR_Reader* reader, TMR_Param key, const void* value) {
    return Run(reader, [&](TMR_ReaderState& state) {
        switch (key) {
            case TMR_PARAM_REGION_ID: {
                const TMR_Region region = *Value<TMR_Region>(value);
                // The reader is asked each time, and the region is kept only if its standard and
                // country allow it, so a refused one leaves the earlier choice in place.
                const auto regulatory = AskRegulatory(state);
                const auto allowed = reader_kit::RegionsAllowed(regulatory.communications_standard,
                                                                regulatory.country_code);
                if (std::find(allowed.begin(), allowed.end(), region) == allowed.end()) {
                    throw KitError{TMR_ERROR_INVALID_REGION, ""};
                }
                state.region = region;
                return;
            }
            case TMR_PARAM_READ_PLAN: {
                const TMR_ReadPlan& plan = *Value<TMR_ReadPlan>(value);
                // Must precede the copy below, which would read through a null pointer if a count
                // came without a list.
                CheckPlanShape(plan);
                std::vector<uint8_t> antennas(plan.antennas, plan.antennas + plan.antennaCount);
                Connected(state);
                CheckPlanOnReader(state, antennas);
                // Replaced only after both checks have passed, so a rejected plan leaves the old
                // one in force. The caller's array is no longer needed afterwards.
                state.plan = Plan{std::move(antennas), plan.protocol};
                return;
            }
            case TMR_PARAM_UNIQUE_BY_ANTENNA: {
                // Read as uint8_t because loading a bool whose byte is neither 0 nor 1 is
                // undefined behaviour.
                const bool unique = *Value<uint8_t>(value) != 0;  // any non-zero byte is true
                Connected(state);
                // Takes effect at the next BeginRead, where it decides how reports are merged; the
                // configuration sent below does not contain it.
                state.unique_by_antenna = unique;
                SendReportConfig(state);
                return;
            }
            case TMR_PARAM_RESPONSE_TIMEOUT: {
                const uint32_t timeout = *Value<uint32_t>(value);
                // With 0, each wait for an answer would expire at once.
                if (timeout == 0) throw Invalid("a time-out of 0 ms");
                state.timeout_ms = timeout;
                // Allowed before TMR_connect as well, which then uses the stored value as its
                // total time.
                if (state.connection) state.connection->set_timeout(timeout);
                return;
            }
            default:
                throw KitError{TMR_ERROR_UNSUPPORTED_PARAM,
                               "Unsupported parameter: " + std::to_string(key) + " cannot be set"};
        }
    });
}

TMR_Status TMR_RP_init_simple(TMR_ReadPlan* plan, uint8_t antennaCount, const uint8_t* antennas,
                              TMR_TagProtocol protocol, uint32_t weight) {
    if (plan == nullptr) return TMR_ERROR_INVALID_ARGUMENT;
    // Built aside so that `plan` stays untouched on an error. It keeps the caller's pointer, so
    // the antenna array must live until TMR_paramSet has copied it.
    TMR_ReadPlan candidate{protocol, weight, antennaCount, antennas};
    try {
        CheckPlanShape(candidate);
    } catch (const KitError& error) {
        return error.status;
    }
    *plan = candidate;
    return TMR_SUCCESS;
}

TMR_Status TMR_readIntoArray(TMR_Reader* reader, uint32_t durationMs, int32_t* tagCount,
                             TMR_TagReadData** tagReads) {
    // Cleared before anything can fail, so the caller finds an empty result even when the reader
    // is null.
    if (tagCount != nullptr) *tagCount = 0;
    if (tagReads != nullptr) *tagReads = nullptr;
    return Run(reader, [&](TMR_ReaderState& state) {
        if (tagCount == nullptr || tagReads == nullptr) throw Invalid("null result address");
        const auto reads = Read(state, durationMs);
        // A read without tags is a success with count 0 and a null array.
        if (reads.empty()) return;
        // Allocated with calloc for a C caller, who owns it and releases it with free. The zero
        // fill also covers the EPC bytes beyond epcByteCount.
        auto* array =
            static_cast<TMR_TagReadData*>(std::calloc(reads.size(), sizeof(TMR_TagReadData)));
        if (array == nullptr) throw std::bad_alloc();
        for (size_t i = 0; i < reads.size(); ++i) {
            const auto& read = reads[i];
            TMR_TagReadData& out = array[i];
            out.tag.protocol = TMR_TAG_PROTOCOL_GEN2;
            // The narrowing loses nothing: the codec limits the EPC length, and AddReports rejects
            // antennas above 255.
            out.tag.epcByteCount = static_cast<uint8_t>(read.epc.size());
            std::copy(read.epc.begin(), read.epc.end(), out.tag.epc);
            out.antenna = static_cast<uint8_t>(read.antenna);
            out.readCount = read.read_count;
            out.rssi = read.rssi;
            // Splits the 64-bit time: 1700000000123 ms gives a high part of 395 and a low part of
            // 3487918203.
            out.timestampLow = static_cast<uint32_t>(read.timestamp_ms);
            out.timestampHigh = static_cast<uint32_t>(read.timestamp_ms >> 32);
        }
        *tagCount = static_cast<int32_t>(reads.size());
        *tagReads = array;
    });
}

// `hex` needs room for 2 * size + 1 characters. The byte 0xAF gives "AF", and null `bytes` give an
// empty string.
void TMR_bytesToHex(const uint8_t* bytes, uint32_t size, char* hex) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    if (hex == nullptr) return;
    for (uint32_t i = 0; bytes != nullptr && i < size; ++i) {
        *hex++ = kDigits[bytes[i] >> 4];
        *hex++ = kDigits[bytes[i] & 0x0F];
    }
    *hex = '\0';
}

TMR_Status TMR_destroy(TMR_Reader* reader) {
    if (reader == nullptr) return TMR_ERROR_INVALID_ARGUMENT;
    // May block while the connection says goodbye to the reader. A null state is accepted, so a
    // second call does nothing more; the TMR_Reader itself stays with the caller.
    delete reader->state;  // closes the connection and joins its receiver
    reader->state = nullptr;
    return TMR_SUCCESS;
}

// The detail is returned only for the status of the last call on this reader; another status gets
// its general text. The detail pointer belongs to the state and holds until the next call that
// goes through Run, or TMR_destroy.
const char* TMR_strerr(TMR_Reader* reader, TMR_Status status) {
    if (reader != nullptr && reader->state != nullptr && status != TMR_SUCCESS &&
        status == reader->state->last_status && !reader->state->last_detail.empty()) {
        return reader->state->last_detail.c_str();
    }
    return BaseText(status);
}

}  // extern "C"
