/*
 * Simulates an LLRP reader on a loopback address, with configurable tags and faults, so that a
 * client can be exercised without hardware. One server thread polls a wake pipe, the listener and
 * at most one client; received bytes become frames, and their handlers queue timed actions which
 * the same thread carries out when due. Closing the client empties that queue and forgets its
 * ROSpecs, so nothing planned for one connection reaches the next. Start opens the sockets before
 * launching the thread, and Stop joins it before closing them; the statistics have a mutex because
 * other threads may read them meanwhile. The last part turns command-line options into a
 * configuration.
 */
#include "llrp_reader_sim.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "llrp_codec.h"

namespace llrp_sim {

namespace {

using Clock = std::chrono::steady_clock;

// Last octets tried, in order, when the configuration names no address. The error text in Start
// spells out the same range, so the two must change together.
constexpr int kFirstHuntedHost = 2;
constexpr int kLastHuntedHost = 250;
constexpr uint16_t kRejectedSecondClient = 2;
// Selector in force from the start of each connection until a SET_READER_CONFIG brings another; it
// serves only ROSpecs that carry none of their own.
constexpr uint16_t kAllSelector = 0xFFC0;
// 64 MiB, far above the 1 MiB the reader kit accepts. Only the length field claims this size; no
// such body is ever sent.
constexpr uint32_t kOversizeLength = 64u * 1024 * 1024;
// Split mode sends one message per observation, and a tag's count can reach 65535; such a tag
// yields 1000 reports, not 65535.
constexpr int kMaxSplitObservations = 1000;

// Wall-clock time, used for timestamps inside messages. Deadlines use the steady clock instead, so
// setting the system time does not shift them.
uint64_t NowUtcMicroseconds() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count());
}

// Network-order IPv4 address of a 127.x.y.z text; std::invalid_argument for anything else.
in_addr LoopbackAddress(const std::string& text) {
    in_addr address{};
    if (::inet_pton(AF_INET, text.c_str(), &address) != 1) {
        throw std::invalid_argument("not an IPv4 address: " + text);
    }
    if ((ntohl(address.s_addr) >> 24) != 127) {
        throw std::invalid_argument("not a loopback address (127.x.y.z): " + text);
    }
    return address;
}

// A bound, listening socket, or -1 when the address is taken.
int Listen(const std::string& text, uint16_t port) {
    // The address is checked before the socket exists, so an exception for a bad text leaves no
    // descriptor open.
    const in_addr address = LoopbackAddress(text);
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    // SO_REUSEADDR lets a restarted simulator bind its port again while connections of the
    // previous run are still in TIME_WAIT.
    const int on = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    where.sin_addr = address;
    if (::bind(socket, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
        // errno is copied first because close may overwrite it.
        const int error = errno;
        ::close(socket);
        if (error == EADDRINUSE) return -1;
        throw std::runtime_error("cannot bind " + text + ":" + std::to_string(port) + ": " +
                                 std::strerror(error));
    }
    if (::listen(socket, 4) != 0) {
        // Two sockets may both bind with SO_REUSEADDR; only one of them gets to listen.
        const int error = errno;
        ::close(socket);
        if (error == EADDRINUSE) return -1;
        throw std::runtime_error("cannot listen on " + text + ": " + std::strerror(error));
    }
    return socket;
}

// Loops because send may take only part of the bytes. MSG_NOSIGNAL turns a write to a closed peer
// into an error return instead of a SIGPIPE that would end the process. The send time-out set in
// Accept also ends here, as an exception.
void SendAll(int socket, const std::vector<uint8_t>& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t written =
            ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) throw std::runtime_error("send failed");
        sent += static_cast<size_t>(written);
    }
}

std::optional<uint16_t> ResponseTypeOf(uint16_t request) {
    using namespace llrp::msg;
    switch (request) {
        case kGetReaderCapabilities:
            return kGetReaderCapabilitiesResponse;
        case kSetReaderConfig:
            return kSetReaderConfigResponse;
        case kCloseConnection:
            return kCloseConnectionResponse;
        case kAddRoSpec:
        case kDeleteRoSpec:
        case kStartRoSpec:
        case kStopRoSpec:
        case kEnableRoSpec:
        case kDisableRoSpec:
            // LLRP numbers each of these responses ten above its request: ADD_ROSPEC is 20 and its
            // response 30.
            return static_cast<uint16_t>(request + 10);
        default:
            return std::nullopt;
    }
}

llrp::Status Failure(uint16_t code, std::string description) {
    llrp::Status status;
    status.code = code;
    status.description = std::move(description);
    return status;
}

}  // namespace

// The thread works on its part of the state without a lock. Stop touches `client` too, but only
// after the join.
struct SimServer::Impl {
    // One step for the server thread to take at a set time. `bytes` matters to the two sending
    // kinds, `rospec_id` to kRunEnd alone.
    struct Action {
        enum Kind { kSend, kSendThenClose, kClose, kRunEnd } kind = kSend;
        std::vector<uint8_t> bytes;
        uint32_t rospec_id = 0;
    };

    struct RoSpecState {
        llrp::RoSpec spec;
        bool enabled = false;
    };

    explicit Impl(SimConfig c) : config(std::move(c)) {}

    SimConfig config;
    std::string address;
    int listener = -1;
    // Run polls the read end, index 0; Stop writes to index 1 to interrupt a wait that may have no
    // time-out.
    int wake[2] = {-1, -1};
    std::thread thread;

    mutable std::mutex stats_mutex;
    SimStats stats;

    // Owned by the server thread.
    int client = -1;
    // Until this moment new clients are turned away even though none is connected. The default is
    // the clock's epoch, which lies in the past, so the first client gets in.
    Clock::time_point slot_free_at{};
    llrp::FrameAssembler assembler;
    // A multimap keeps entries of equal time in the order they were inserted. StartRun relies on
    // this to fix the order of messages due at the same instant.
    std::multimap<Clock::time_point, Action> schedule;
    std::map<uint32_t, RoSpecState> rospecs;
    // Counted per connection: Accept sets it back to zero, so a configured failure recurs for each
    // client.
    int capability_queries = 0;
    uint16_t default_selector = kAllSelector;
    // Ids for messages the simulator starts itself; answers reuse the id of their request. It runs
    // on across connections.
    uint32_t next_id = 1;
    // Ids of the keepalives sent on this connection, so that Handle counts only acknowledgements
    // that match one of them.
    std::vector<uint32_t> keepalive_ids;

    void Run();
    void Accept();
    void Receive();
    void Handle(const llrp::Frame& frame);
    void HandleRequest(const llrp::Frame& frame);
    void Capabilities(const llrp::Frame& frame);
    void AddRoSpec(const llrp::Frame& frame);
    void RoSpecCommand(const llrp::Frame& frame);
    void StartRun(uint32_t rospec_id, uint32_t request_id);
    void EndRun(uint32_t rospec_id);
    void Later(Clock::time_point due, Action action) { schedule.emplace(due, std::move(action)); }
    // Each answer is due delay_ms after it is queued, so answers leave in the order of their
    // requests.
    void Reply(std::vector<uint8_t> bytes) {
        Later(Clock::now() + std::chrono::milliseconds(config.delay_ms),
              {Action::kSend, std::move(bytes), 0});
    }
    void ReplyStatus(const llrp::Frame& request, const llrp::Status& status);
    void SendNow(const std::vector<uint8_t>& bytes);
    void CloseClient();
    void RunDue();
    // The time is stamped when the event is built, not when it is sent: with a delay of 500 ms the
    // client receives a time about half a second old.
    std::vector<uint8_t> ReaderEvent(const llrp::ReaderEvents& events) {
        llrp::ReaderEvents stamped = events;
        stamped.utc_us = NowUtcMicroseconds();
        return llrp::EncodeReaderEvents(next_id++, stamped);
    }
    std::vector<uint8_t> MalformedFrame();
    // Runs `change` with the mutex held. The mutex is not recursive, so `change` must not call
    // Record or stats() itself.
    template <class F>
    void Record(F&& change) {
        std::lock_guard lock(stats_mutex);
        change(stats);
    }
};

SimServer::SimServer(SimConfig config) : impl_(std::make_unique<Impl>(std::move(config))) {}

// Stop joins the thread; destroying a std::thread that is still joinable would terminate the
// process.
SimServer::~SimServer() {
    Stop();
}

// Does nothing while the thread runs. When it throws, no thread has been started and no listener
// stays open.
void SimServer::Start() {
    Impl& impl = *impl_;
    if (impl.thread.joinable()) return;
    if (!impl.config.address.empty()) {
        impl.listener = Listen(impl.config.address, impl.config.port);
        if (impl.listener < 0) {
            throw std::runtime_error("cannot bind " + impl.config.address + ":" +
                                     std::to_string(impl.config.port) + ": address in use");
        }
        impl.address = impl.config.address;
    } else {
        // Stops at the first address that can be had. Listen returns -1 only for an address in
        // use, so any other failure throws and ends the hunt at once.
        for (int host = kFirstHuntedHost; host <= kLastHuntedHost && impl.listener < 0; ++host) {
            const std::string candidate = "127.0.0." + std::to_string(host);
            impl.listener = Listen(candidate, impl.config.port);
            if (impl.listener >= 0) impl.address = candidate;
        }
        if (impl.listener < 0) {
            throw std::runtime_error("no free address in 127.0.0.2 ... 127.0.0.250");
        }
    }
    if (::pipe2(impl.wake, O_CLOEXEC) != 0) {
        ::close(impl.listener);
        // Resetting the field keeps Stop from closing the same number again, and lets a later
        // Start hunt anew, since that loop runs only while the listener is negative.
        impl.listener = -1;
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    // Launched last, because Run reads the listener and the pipe without a lock.
    impl.thread = std::thread(&Impl::Run, &impl);
}

void SimServer::Stop() {
    Impl& impl = *impl_;
    if (impl.thread.joinable()) {
        // The value of the byte does not matter; its arrival makes the wake descriptor readable,
        // and Run returns before it serves anything else.
        const char stop = 's';
        [[maybe_unused]] const ssize_t written = ::write(impl.wake[1], &stop, 1);
        impl.thread.join();
    }
    // With the thread gone nothing else uses these descriptors. Setting each to -1 leaves a second
    // Stop, such as the destructor's, nothing to close.
    for (int* fd : {&impl.listener, &impl.wake[0], &impl.wake[1], &impl.client}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

// Empty until Start has a listening socket, even when the configuration names an address. Stop
// leaves it in place.
const std::string& SimServer::address() const {
    return impl_->address;
}

uint16_t SimServer::port() const {
    return impl_->config.port;
}

std::string SimServer::uri() const {
    std::string text = "tmr://" + impl_->address;
    if (impl_->config.port != kDefaultPort) text += ":" + std::to_string(impl_->config.port);
    return text;
}

// Returns a copy made under the lock, so the caller sees counters and lists of one moment while
// the server thread goes on.
SimStats SimServer::stats() const {
    std::lock_guard lock(impl_->stats_mutex);
    return impl_->stats;
}

void SimServer::Impl::Run() {
    for (;;) {
        pollfd fds[3] = {{wake[0], POLLIN, 0}, {listener, POLLIN, 0}, {client, POLLIN, 0}};
        // The client stands last in the array so that a smaller count leaves it out while nobody
        // is connected.
        const nfds_t count = client >= 0 ? 3 : 2;
        timespec wait{};
        timespec* timeout = nullptr;
        if (!schedule.empty()) {
            // Sleeps until the earliest action, or not at all if that is overdue; with an empty
            // queue the null time-out waits for a descriptor alone. For 1.5 s left, tv_sec becomes
            // 1 and tv_nsec 500000000.
            const auto left =
                std::max(Clock::duration::zero(), schedule.begin()->first - Clock::now());
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            wait.tv_sec = static_cast<time_t>(ns / 1000000000);
            wait.tv_nsec = static_cast<long>(ns % 1000000000);
            timeout = &wait;
        }
        // After a signal ppoll leaves the revents at their initial zero, so the round goes
        // straight on to RunDue.
        if (::ppoll(fds, count, timeout, nullptr) < 0 && errno != EINTR) return;
        if (fds[0].revents != 0) return;
        if (fds[1].revents & POLLIN) Accept();
        // `count` tells whether the third entry was polled at all, as Accept may have set `client`
        // just now. Any event counts, not only POLLIN, so that a hang-up reaches recv and is
        // noticed.
        if (count == 3 && client >= 0 && fds[2].revents != 0) Receive();
        RunDue();
    }
}

void SimServer::Impl::Accept() {
    const int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (accepted < 0) return;
    // Without Nagle's algorithm small frames leave at once, which keeps the configured delays
    // close to what the client sees.
    const int on = 1;
    ::setsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // A client that stops reading can block a send for one second at most; after that SendAll
    // throws. Otherwise it would hold up the only server thread, and Stop with it.
    timeval send_timeout{1, 0};
    ::setsockopt(accepted, SOL_SOCKET, SO_SNDTIMEO, &send_timeout, sizeof send_timeout);
    llrp::ReaderEvents greeting;
    // A client is turned away while another is connected or the slot is still held for release_ms.
    // Its greeting is sent directly, without delay_ms, because the queue serves only the accepted
    // client.
    if (client >= 0 || Clock::now() < slot_free_at) {
        greeting.connection_attempt = kRejectedSecondClient;
        try {
            SendAll(accepted, ReaderEvent(greeting));
        } catch (const std::runtime_error&) {
        }
        ::close(accepted);
        Record([](SimStats& s) { ++s.rejected_connections; });
        return;
    }
    client = accepted;
    // Starts the connection afresh: half a frame left by the previous client must not be joined to
    // the first bytes of this one. CloseClient has emptied the schedule already.
    assembler = llrp::FrameAssembler();
    rospecs.clear();
    capability_queries = 0;
    default_selector = kAllSelector;
    keepalive_ids.clear();
    Record([](SimStats& s) { ++s.connections; });
    greeting.connection_attempt = llrp::kSuccess;
    Reply(ReaderEvent(greeting));
}

void SimServer::Impl::Receive() {
    uint8_t chunk[16 * 1024];
    const ssize_t received = ::recv(client, chunk, sizeof chunk, 0);
    // Zero is an orderly close by the peer, a negative value a failed connection; both count as
    // closed by the client. Closes the simulator makes itself are not counted here.
    if (received <= 0) {
        if (received < 0 && errno == EINTR) return;
        Record([](SimStats& s) { ++s.closed_by_client; });
        CloseClient();
        return;
    }
    try {
        assembler.Feed(std::span<const uint8_t>(chunk, static_cast<size_t>(received)));
        // One chunk can hold several frames, or just a piece of one, so frames are taken until the
        // assembler has no complete one left.
        while (client >= 0) {
            auto frame = assembler.Next();
            if (!frame) break;
            Handle(*frame);
        }
    } catch (const llrp::FrameError&) {
        CloseClient();  // a client that breaks the framing cannot be followed any further
    }
}

// The order of the checks decides the answer: version first, then the messages that get no reply,
// then unsupported, then refused. A type configured as both unsupported and refused is thus
// answered as unsupported.
void SimServer::Impl::Handle(const llrp::Frame& frame) {
    const uint16_t type = frame.header.type;
    // Recorded before any check, so the list also holds messages that are refused, ignored or of
    // the wrong version.
    Record([type](SimStats& s) { s.requests.push_back(type); });
    if (frame.header.version != llrp::kVersion) {
        Reply(llrp::EncodeStatusMessage(
            llrp::msg::kErrorMessage, frame.header.id,
            Failure(llrp::kUnsupportedVersion, "only LLRP version 1 is spoken"),
            frame.header.version));
        return;
    }
    if (type == llrp::msg::kKeepaliveAck) {
        const bool known = std::find(keepalive_ids.begin(), keepalive_ids.end(), frame.header.id) !=
                           keepalive_ids.end();
        if (known) Record([](SimStats& s) { ++s.keepalive_acks; });
        return;
    }
    if (type == llrp::msg::kErrorMessage) return;  // never answered
    const auto response = ResponseTypeOf(type);
    // From here on the type has a response, which ReplyStatus requires.
    if (!response || config.unsupported.contains(type)) {
        Reply(llrp::EncodeStatusMessage(
            llrp::msg::kErrorMessage, frame.header.id,
            Failure(llrp::kUnsupportedMessage, llrp::MessageName(type) + " is not supported")));
        return;
    }
    if (config.refused.contains(type)) {
        ReplyStatus(frame, Failure(llrp::kDeviceError, kRefusalText));
        return;
    }
    // A body that cannot be decoded is caught here and answered with an error status, so the
    // connection goes on. Broken framing reaches Receive instead and ends it.
    try {
        HandleRequest(frame);
    } catch (const llrp::FrameError& error) {
        ReplyStatus(frame, Failure(llrp::kFieldInvalid, error.what()));
    }
}

// Call only for a type that ResponseTypeOf knows; the optional is dereferenced without a test.
void SimServer::Impl::ReplyStatus(const llrp::Frame& request, const llrp::Status& status) {
    Reply(
        llrp::EncodeStatusMessage(*ResponseTypeOf(request.header.type), request.header.id, status));
}

void SimServer::Impl::HandleRequest(const llrp::Frame& frame) {
    switch (frame.header.type) {
        case llrp::msg::kGetReaderCapabilities:
            Capabilities(frame);
            return;
        case llrp::msg::kSetReaderConfig: {
            const auto reader_config = llrp::DecodeSetReaderConfig(frame.reader());
            // A message without a selector leaves the present one in force. EndRun reads it, so a
            // change made during a run still applies to that run.
            if (reader_config.report_selector) default_selector = *reader_config.report_selector;
            ReplyStatus(frame, llrp::Status{});
            return;
        }
        case llrp::msg::kAddRoSpec:
            AddRoSpec(frame);
            return;
        case llrp::msg::kCloseConnection: {
            auto bytes = llrp::EncodeStatusMessage(llrp::msg::kCloseConnectionResponse,
                                                   frame.header.id, llrp::Status{});
            // The close is tied to the sending of the response, so the client gets its answer, and
            // any answers queued earlier, before the connection ends.
            Later(Clock::now() + std::chrono::milliseconds(config.delay_ms),
                  {Action::kSendThenClose, std::move(bytes), 0});
            return;
        }
        default:
            RoSpecCommand(frame);
            return;
    }
}

void SimServer::Impl::Capabilities(const llrp::Frame& frame) {
    const uint8_t requested = llrp::DecodeGetReaderCapabilities(frame.reader());
    Record([requested](SimStats& s) { s.capability_requests.push_back(requested); });
    ++capability_queries;
    // The count includes the present query: with a limit of 1 the first query succeeds and the
    // second fails, and with 0 every query fails.
    if (config.capabilities_before_failure &&
        capability_queries > *config.capabilities_before_failure) {
        ReplyStatus(frame, Failure(llrp::kDeviceError, kCapabilityFailureText));
        return;
    }
    llrp::CapabilitiesResponse answer;
    if (requested == llrp::kRequestAll || requested == llrp::kRequestGeneral) {
        llrp::GeneralCapabilities general;
        general.max_antennas = config.antenna_count;
        general.has_utc_clock = true;
        general.firmware = "llrp-reader-sim";
        // Antennas are numbered from 1, and each is listed with Gen2 as its only air protocol.
        for (uint16_t antenna = 1; antenna <= config.antenna_count; ++antenna) {
            general.antenna_protocols.push_back({antenna, {llrp::kProtocolGen2}});
        }
        answer.general = general;
    }
    if (requested == llrp::kRequestAll || requested == llrp::kRequestRegulatory) {
        answer.regulatory =
            llrp::RegulatoryCapabilities{config.country_code, config.communications_standard};
    }
    Reply(llrp::EncodeCapabilitiesResponse(frame.header.id, answer, true));
}

// Reports the first problem found and stores nothing in that case. Antenna 0 passes the range test
// on purpose, since EndRun takes it to mean every antenna.
void SimServer::Impl::AddRoSpec(const llrp::Frame& frame) {
    llrp::RoSpec spec = llrp::DecodeAddRoSpec(frame.reader());
    std::string problem;
    // Id 0 is refused because RoSpecCommand reads it as "all ROSpecs".
    if (spec.id == 0) {
        problem = "ROSpecID 0";
    } else if (spec.current_state != 0) {
        problem = "CurrentState must be Disabled";
    } else if (rospecs.contains(spec.id)) {
        problem = "ROSpec " + std::to_string(spec.id) + " exists";
    } else if (std::any_of(spec.protocols.begin(), spec.protocols.end(),
                           [](uint8_t p) { return p != llrp::kProtocolGen2; })) {
        problem = "air protocol not supported";
    } else if (std::any_of(spec.antennas.begin(), spec.antennas.end(),
                           [&](uint16_t a) { return a > config.antenna_count; })) {
        problem = "no such antenna";
    }
    if (!problem.empty()) {
        ReplyStatus(frame, Failure(llrp::kFieldInvalid, problem));
        return;
    }
    // Must come before the specification is moved into the map below, which may leave its antenna
    // list empty.
    Record([&spec](SimStats& s) {
        s.last_antennas = spec.antennas;
        s.last_duration_ms = spec.duration_ms;
        s.last_selector = spec.report_selector;
    });
    rospecs[spec.id] = RoSpecState{std::move(spec), false};
    ReplyStatus(frame, llrp::Status{});
}

void SimServer::Impl::RoSpecCommand(const llrp::Frame& frame) {
    const uint16_t type = frame.header.type;
    const uint32_t id = llrp::DecodeRoSpecCommand(frame.reader());
    const auto found = rospecs.find(id);
    // Id 0 addresses every ROSpec for delete, enable and disable, and succeeds even when there are
    // none. START and STOP need a single one. When `all` is true `found` is the end iterator and
    // must not be dereferenced.
    const bool all = id == 0 && type != llrp::msg::kStartRoSpec && type != llrp::msg::kStopRoSpec;
    if (!all && found == rospecs.end()) {
        ReplyStatus(frame, Failure(llrp::kFieldInvalid, "no ROSpec " + std::to_string(id)));
        return;
    }
    switch (type) {
        case llrp::msg::kDeleteRoSpec:
            if (all) {
                rospecs.clear();
            } else {
                rospecs.erase(found);
            }
            break;
        case llrp::msg::kEnableRoSpec:
        case llrp::msg::kDisableRoSpec:
            for (auto& [key, state] : rospecs) {
                if (all || key == id) state.enabled = type == llrp::msg::kEnableRoSpec;
            }
            break;
        case llrp::msg::kStartRoSpec:
            if (!found->second.enabled) {
                ReplyStatus(frame, Failure(llrp::kFieldInvalid, "ROSpec is disabled"));
                return;
            }
            // Returns instead of falling to the common reply, because StartRun queues the response
            // itself.
            StartRun(id, frame.header.id);
            return;
        case llrp::msg::kStopRoSpec:
            break;
        default:
            break;
    }
    ReplyStatus(frame, llrp::Status{});
}

// Queues a whole run at once. With a delay of 100 ms and a duration of 500 ms, the response, the
// started event and the keepalive are due at 100 ms and the end of the run at 600 ms.
void SimServer::Impl::StartRun(uint32_t rospec_id, uint32_t request_id) {
    Record([](SimStats& s) { ++s.rospecs_run; });
    const auto now = Clock::now();
    const auto delay = std::chrono::milliseconds(config.delay_ms);
    // The ROSpec must exist, as RoSpecCommand has checked; operator[] would silently create an
    // empty one.
    const auto end = now + std::chrono::milliseconds(rospecs[rospec_id].spec.duration_ms) + delay;
    auto response =
        llrp::EncodeStatusMessage(llrp::msg::kStartRoSpecResponse, request_id, llrp::Status{});
    llrp::ReaderEvents started;
    started.rospec_events.push_back({llrp::kRoSpecStarted, rospec_id});
    if (!config.early_reports) Later(now + delay, {Action::kSend, std::move(response), 0});
    Later(now + delay, {Action::kSend, ReaderEvent(started), 0});
    if (config.keepalive_during_read) {
        const uint32_t id = next_id++;
        keepalive_ids.push_back(id);
        Record([](SimStats& s) { ++s.keepalives_sent; });
        Later(now + delay, {Action::kSend, llrp::EncodeMessage(llrp::msg::kKeepalive, id, {}), 0});
    }
    // With early reports both entries are due at `end`, and the queue keeps insertion order, so
    // the tag report and the ended event go out before the response to START_ROSPEC.
    Later(end, {Action::kRunEnd, {}, rospec_id});
    if (config.early_reports) Later(end, {Action::kSend, std::move(response), 0});
}

void SimServer::Impl::EndRun(uint32_t rospec_id) {
    const auto found = rospecs.find(rospec_id);
    // The ROSpec may have been deleted during its run; the run then ends without a report or an
    // ended event.
    if (found == rospecs.end()) return;
    // A copy: a failed send below closes the client, which deletes its ROSpecs.
    const llrp::RoSpec spec = found->second.spec;
    // A configured drop takes precedence over a malformed frame. Either one replaces both the
    // report and the ended event, but after a malformed frame the connection stays open.
    if (config.drop_during_read) {
        CloseClient();
        return;
    }
    if (config.malformed != Malformation::kNone) {
        SendNow(MalformedFrame());
        return;
    }
    const uint16_t selector = spec.report_selector.value_or(default_selector);
    const bool every_antenna =
        std::find(spec.antennas.begin(), spec.antennas.end(), 0) != spec.antennas.end();
    // Read once, so all tags without a configured time share the same first-seen value.
    const uint64_t now_us = NowUtcMicroseconds();
    std::vector<llrp::TagReport> reports;
    for (const SimTag& tag : config.tags) {
        if (!every_antenna && std::find(spec.antennas.begin(), spec.antennas.end(), tag.antenna) ==
                                  spec.antennas.end()) {
            continue;
        }
        llrp::TagReport report;
        report.epc = tag.epc;
        // Only fields the selector asks for are filled in; the EPC is always there.
        if (selector & llrp::kSelectAntennaId) report.antenna = tag.antenna;
        if (selector & llrp::kSelectPeakRssi) report.peak_rssi = tag.rssi;
        if (selector & llrp::kSelectFirstSeen) {
            // Milliseconds to microseconds. The command line limits the time to 2^53 ms, and 1000
            // times that is about 9.0e18, which fits in 64 unsigned bits.
            report.first_seen_utc_us = tag.first_seen_ms ? *tag.first_seen_ms * 1000 : now_us;
        }
        if (config.split_reports) {
            const int observations = std::min<int>(tag.seen_count, kMaxSplitObservations);
            if (selector & llrp::kSelectTagSeenCount) report.seen_count = 1;
            // SendNow closes the client when a send fails, so `client` is tested again before each
            // report.
            for (int i = 0; i < observations && client >= 0; ++i) {
                SendNow(llrp::EncodeRoAccessReport(next_id++, {report}, true));
            }
            continue;
        }
        if (selector & llrp::kSelectTagSeenCount) report.seen_count = tag.seen_count;
        reports.push_back(std::move(report));
    }
    // One report carries all matching tags, and it is sent even when none matched. No delay is
    // added here, since the due time of the run's end already contains it.
    if (!config.split_reports) SendNow(llrp::EncodeRoAccessReport(next_id++, reports, true));
    llrp::ReaderEvents ended;
    ended.rospec_events.push_back({llrp::kRoSpecEnded, rospec_id});
    SendNow(ReaderEvent(ended));
}

std::vector<uint8_t> SimServer::Impl::MalformedFrame() {
    llrp::ByteWriter body;
    switch (config.malformed) {
        case Malformation::kOverrun: {
            // The parameter declares 40 bytes but has 2 + 2 + 1 + 12 + 1 + 2 = 20, its own type
            // and length included, so a decoder that believes it runs past the end of the message.
            body.U16(llrp::param::kTagReportData);
            body.U16(40);  // 20 bytes follow in the message
            body.Tv(llrp::param::kEpc96);
            for (int i = 0; i < 12; ++i) body.U8(0x11);
            body.Tv(llrp::param::kAntennaId);
            body.U16(1);
            return llrp::EncodeMessage(llrp::msg::kRoAccessReport, next_id++, body.bytes());
        }
        case Malformation::kShortHeader:
        case Malformation::kOversize: {
            auto bytes = llrp::EncodeMessage(llrp::msg::kRoAccessReport, next_id++, {});
            // Overwrites the length, bytes 2 to 5 in big-endian order, of an otherwise valid empty
            // report. The short case writes 00 00 00 06, less than LLRP's 10-byte header; the
            // oversize case writes 04 00 00 00.
            const uint32_t length =
                config.malformed == Malformation::kShortHeader ? 6 : kOversizeLength;
            for (int i = 0; i < 4; ++i) bytes[2 + i] = static_cast<uint8_t>(length >> (24 - 8 * i));
            return bytes;
        }
        case Malformation::kNone:
            break;
    }
    return {};
}

// Does nothing without a client. A failed send closes the connection, which empties `schedule` and
// `rospecs`, so callers must not hold references into either across this call.
void SimServer::Impl::SendNow(const std::vector<uint8_t>& bytes) {
    if (client < 0) return;
    try {
        SendAll(client, bytes);
    } catch (const std::runtime_error&) {
        CloseClient();
    }
}

void SimServer::Impl::CloseClient() {
    // Only a connection that was really open starts the release period; a call without a client
    // leaves slot_free_at alone.
    if (client >= 0) {
        ::close(client);
        slot_free_at = Clock::now() + std::chrono::milliseconds(config.release_ms);
    }
    client = -1;
    schedule.clear();
    rospecs.clear();
}

void SimServer::Impl::RunDue() {
    while (!schedule.empty() && schedule.begin()->first <= Clock::now()) {
        // The action is moved out and erased before it is carried out, because sending may close
        // the client and clear the schedule, which would invalidate an iterator still in use.
        Action action = std::move(schedule.begin()->second);
        schedule.erase(schedule.begin());
        switch (action.kind) {
            case Action::kSend:
                SendNow(action.bytes);
                break;
            case Action::kSendThenClose:
                SendNow(action.bytes);
                // Without linger the connection ends right behind the response. Otherwise a later
                // close is queued and requests are still served meanwhile; if the client closes
                // first, that entry vanishes with the schedule.
                if (config.close_linger_ms == 0) {
                    CloseClient();
                } else {
                    Later(Clock::now() + std::chrono::milliseconds(config.close_linger_ms),
                          {Action::kClose, {}, 0});
                }
                break;
            case Action::kClose:
                CloseClient();
                break;
            case Action::kRunEnd:
                EndRun(action.rospec_id);
                break;
        }
    }
}

// ---- Command line ----

const char* const kUsage =
    "usage: llrp-reader-sim --address 127.X.Y.Z [options]\n"
    "  --port N                    TCP port (default 5084)\n"
    "  --tag EPC,ANTENNA,RSSI,COUNT[,FIRST_SEEN_MS]\n"
    "                              a tag in range, reported for each ROSpec over its antenna;\n"
    "                              EPC in hexadecimal (1 to 62 bytes); repeat for more tags\n"
    "  --antennas N                number of antennas (default 2)\n"
    "  --region N                  LLRP communications standard reported (default 2)\n"
    "  --country N                 ISO 3166 numeric country reported (default 250)\n"
    "  --no-region                 report no communications standard (region 0)\n"
    "  --no-regions-supported      report neither standard nor country: no region allowed\n"
    "  --fail-capabilities N       answer capability queries after the first N with an error\n"
    "  --refuse MESSAGE            answer MESSAGE (e.g. ADD_ROSPEC) with R_DeviceError\n"
    "  --unsupported MESSAGE       answer MESSAGE with ERROR_MESSAGE\n"
    "  --drop-during-read          close the connection where the tag report would go\n"
    "  --malformed KIND            send a broken frame instead of the tag report:\n"
    "                              overrun, short-header or oversize\n"
    "  --delay MS                  wait MS before every message sent\n"
    "  --keepalive                 send a KEEPALIVE during each read\n"
    "  --early-reports             run the whole ROSpec before answering START_ROSPEC\n"
    "  --split-reports             one report per tag observation\n"
    "  --release MS                keep the client slot taken MS after a connection ends,\n"
    "                              turning new clients away meanwhile\n"
    "  --close-linger MS           close the connection MS after CLOSE_CONNECTION_RESPONSE\n"
    "Prints \"llrp-reader-sim listening on ADDRESS:PORT\" once it listens; stops on SIGINT or "
    "SIGTERM.\n";

namespace {

// The whole text must be a decimal number within the bounds: "12x", " 5", "+5" and an empty text
// are all refused. The bounds must fit T, as the final cast does not check.
template <class T>
T Number(const std::string& option, const std::string& text, long long low, long long high) {
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
        throw std::invalid_argument(option + ": not a number from " + std::to_string(low) + " to " +
                                    std::to_string(high) + ": " + text);
    }
    return static_cast<T>(value);
}

std::vector<uint8_t> Hex(const std::string& text) {
    if (text.empty() || text.size() % 2 != 0 || text.size() > 2 * llrp::kMaxEpcBytes) {
        throw std::invalid_argument("--tag: EPC must have 2 to 124 hexadecimal digits: " + text);
    }
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        // Takes two digits at a time, so "3008" gives 0x30 and 0x08. Comparing `end` catches a
        // pair such as "1g", where parsing succeeds but stops after one digit.
        const auto [end, error] = std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
        if (error != std::errc() || end != text.data() + i + 2) {
            throw std::invalid_argument("--tag: EPC is not hexadecimal: " + text);
        }
        bytes.push_back(static_cast<uint8_t>(value));
    }
    return bytes;
}

// "300833B2,1,-45,3" gives a four-byte EPC on antenna 1 at -45 dBm, seen three times, with no
// first-seen time. Empty fields are kept, so a trailing comma fails as an invalid number.
SimTag ParseTag(const std::string& text) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        fields.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (fields.size() != 4 && fields.size() != 5) {
        throw std::invalid_argument("--tag: expected EPC,ANTENNA,RSSI,COUNT[,FIRST_SEEN_MS]: " +
                                    text);
    }
    SimTag tag;
    tag.epc = Hex(fields[0]);
    tag.antenna = Number<uint16_t>("--tag antenna", fields[1], 1, 65535);
    tag.rssi = Number<int8_t>("--tag RSSI", fields[2], -128, 127);
    tag.seen_count = Number<uint16_t>("--tag count", fields[3], 1, 65535);
    if (fields.size() == 5) {
        // Left unset when the field is missing, in which case EndRun reports the current time.
        tag.first_seen_ms = Number<uint64_t>("--tag time", fields[4], 0, 1LL << 53);
    }
    return tag;
}

uint16_t MessageType(const std::string& option, const std::string& name) {
    const auto type = llrp::MessageTypeFromName(name);
    if (!type) throw std::invalid_argument(option + ": unknown LLRP message: " + name);
    return *type;
}

Malformation ParseMalformation(const std::string& kind) {
    if (kind == "overrun") return Malformation::kOverrun;
    if (kind == "short-header") return Malformation::kShortHeader;
    if (kind == "oversize") return Malformation::kOversize;
    throw std::invalid_argument("--malformed: expected overrun, short-header or oversize: " + kind);
}

}  // namespace

// Options apply from left to right and the last one wins: "--no-region --region 4" ends with 4.
// --tag, --refuse and --unsupported add up instead. The first bad argument throws
// std::invalid_argument.
SimConfig ParseCommandLine(const std::vector<std::string>& arguments) {
    SimConfig config;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        // Advances `i`, so the value is not read as an option in the next round, even if it starts
        // with "--". `option` still refers to the option itself, which keeps the error texts
        // right.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= arguments.size()) throw std::invalid_argument(option + ": value missing");
            return arguments[++i];
        };
        if (option == "--address") {
            config.address = value();
            // Called only for its exception, so that a bad address is reported while parsing and
            // not first by Start.
            LoopbackAddress(config.address);
        } else if (option == "--port") {
            config.port = Number<uint16_t>(option, value(), 1, 65535);
        } else if (option == "--tag") {
            config.tags.push_back(ParseTag(value()));
        } else if (option == "--antennas") {
            config.antenna_count = Number<uint16_t>(option, value(), 1, 255);
        } else if (option == "--region") {
            config.communications_standard = Number<uint16_t>(option, value(), 0, 65535);
        } else if (option == "--country") {
            config.country_code = Number<uint16_t>(option, value(), 0, 65535);
        } else if (option == "--no-region") {
            config.communications_standard = 0;
        } else if (option == "--no-regions-supported") {
            config.communications_standard = 0;
            config.country_code = 0;
        } else if (option == "--fail-capabilities") {
            config.capabilities_before_failure = Number<int>(option, value(), 0, 1000000);
        } else if (option == "--refuse") {
            config.refused.insert(MessageType(option, value()));
        } else if (option == "--unsupported") {
            config.unsupported.insert(MessageType(option, value()));
        } else if (option == "--drop-during-read") {
            config.drop_during_read = true;
        } else if (option == "--malformed") {
            config.malformed = ParseMalformation(value());
        } else if (option == "--delay") {
            config.delay_ms = Number<uint32_t>(option, value(), 0, 600000);
        } else if (option == "--keepalive") {
            config.keepalive_during_read = true;
        } else if (option == "--early-reports") {
            config.early_reports = true;
        } else if (option == "--split-reports") {
            config.split_reports = true;
        } else if (option == "--release") {
            config.release_ms = Number<uint32_t>(option, value(), 0, 600000);
        } else if (option == "--close-linger") {
            config.close_linger_ms = Number<uint32_t>(option, value(), 0, 600000);
        } else {
            throw std::invalid_argument("unknown option: " + option);
        }
    }
    // SimServer itself can hunt for a free address, but the command line insists on one.
    if (config.address.empty()) throw std::invalid_argument("--address is required");
    return config;
}

}  // namespace llrp_sim
