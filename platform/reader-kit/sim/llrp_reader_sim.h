#pragma once

// A simulated LLRP 1.0.1 reader: a real TCP server on a loopback address that answers the reader
// kit's messages and reports a configured set of tags for each ROSpec it runs, and that can be
// told to misbehave. Shared by the command llrp-reader-sim and by tests (SimServer).

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace llrp_sim {

constexpr uint16_t kDefaultPort = 5084;

struct SimTag {
    std::vector<uint8_t> epc;  // 1 to 62 bytes
    uint16_t antenna = 1;
    int8_t rssi = -60;  // dBm
    uint16_t seen_count = 1;
    // First seen, in milliseconds since 1970 UTC; the time the ROSpec ends when not given.
    std::optional<uint64_t> first_seen_ms;
};

// How a malformed frame sent in place of a tag report is broken.
enum class Malformation {
    kNone,
    kOverrun,      // a TagReportData whose Length runs past its message
    kShortHeader,  // a message Length below the 10-byte header
    kOversize,     // a message Length of 64 MiB
};

struct SimConfig {
    // 127.x.y.z only. Empty: the first of 127.0.0.2 ... 127.0.0.250 free on the port.
    std::string address;
    uint16_t port = kDefaultPort;
    std::vector<SimTag> tags;
    uint16_t antenna_count = 2;
    uint16_t communications_standard = 2;  // ETSI 302 208; 0 for a reader with no region
    uint16_t country_code = 250;           // France
    // Capability queries of a connection answered normally before the others fail; none fail
    // when unset.
    std::optional<int> capabilities_before_failure;
    std::set<uint16_t> refused;      // request types answered with R_DeviceError
    std::set<uint16_t> unsupported;  // request types answered with ERROR_MESSAGE
    bool drop_during_read = false;   // close the connection where the report would go
    Malformation malformed = Malformation::kNone;
    uint32_t delay_ms = 0;               // added before every message the reader sends
    bool keepalive_during_read = false;  // a KEEPALIVE between ROSpec start and its report
    bool early_reports = false;          // the whole run before START_ROSPEC_RESPONSE
    bool split_reports = false;          // one report per observation instead of one per tag
    // The client slot stays taken this long after a connection ends, as on readers that free
    // it asynchronously: a client meanwhile is greeted with status 2 and closed.
    uint32_t release_ms = 0;
    // The reader closes its side this long after CLOSE_CONNECTION_RESPONSE.
    uint32_t close_linger_ms = 0;
};

// Text the simulator puts in the LLRPStatus of a refused request.
constexpr const char* kRefusalText = "refused by the simulated reader";
constexpr const char* kCapabilityFailureText = "capability query failed on the simulated reader";

struct SimStats {
    int connections = 0;                       // accepted and greeted with success
    int rejected_connections = 0;              // greeted with status 2 and closed
    int closed_by_client = 0;                  // connections the client ended before the reader
    std::vector<uint16_t> requests;            // types received from clients, in order
    std::vector<uint8_t> capability_requests;  // RequestedData of each capability query
    int rospecs_run = 0;
    std::vector<uint16_t> last_antennas;  // of the last ROSpec added
    uint32_t last_duration_ms = 0;
    std::optional<uint16_t> last_selector;
    int keepalives_sent = 0;
    int keepalive_acks = 0;  // acknowledgements carrying a sent KEEPALIVE's id
};

// Starts listening in Start(); serves one client at a time on a thread of its own until Stop()
// or destruction.
class SimServer {
  public:
    explicit SimServer(SimConfig config);
    ~SimServer();
    SimServer(const SimServer&) = delete;
    SimServer& operator=(const SimServer&) = delete;

    // Binds and listens, then returns: once it has returned, clients can connect.
    // std::invalid_argument for an address that is not 127.x.y.z; std::runtime_error when the
    // address cannot be bound (or, with no address given, none of the range is free).
    void Start();
    // Closes every socket and joins the thread; in-flight delayed messages are dropped.
    void Stop();

    const std::string& address() const;
    uint16_t port() const;
    // "tmr://ADDRESS", with ":PORT" when the port is not 5084.
    std::string uri() const;
    SimStats stats() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The command's arguments (without the program name) as a configuration. Throws
// std::invalid_argument naming the faulty argument.
SimConfig ParseCommandLine(const std::vector<std::string>& arguments);

extern const char* const kUsage;

}  // namespace llrp_sim
