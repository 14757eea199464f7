/*
 * Runs one LLRP link over TCP with two threads: the caller's, which sends requests and waits, and
 * a receiver thread, which cuts the incoming bytes into frames and sorts them. A request goes out
 * through Transact; its answer comes in through Dispatch, which leaves it in answer_ and wakes the
 * waiter. Tag reports collect in read_ between BeginRead and FinishRead. mutex_ guards what the
 * two threads share, while send_mutex_ keeps messages whole on the wire. Once failure_ is set it
 * stays, and later requests throw it.
 */
#include "llrp_connection.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace reader_kit {

namespace {

constexpr size_t kReceiveChunk = 64 * 1024;
// Upper limit of the last wait in the destructor. A shorter response time-out lowers it: with 100
// ms the wait is 100 ms, not 300.
constexpr uint32_t kReaderCloseWaitMs = 300;
// These two statuses alone become SlotTaken, which ConnectWithRetries answers with another
// attempt; other non-zero statuses are final.
constexpr uint16_t kReaderConnectionExists = 1;
constexpr uint16_t kClientConnectionExists = 2;

std::string ConnectionAttemptText(uint16_t status) {
    switch (status) {
        case kReaderConnectionExists:
            return "a reader-initiated connection already exists";
        case kClientConnectionExists:
            return "a client-initiated connection already exists";
        case 4:
            return "another connection was attempted";
        default:
            return "the reader gave no reason";
    }
}

// `how` links the request to the status, as in "X refused with NAME (100): description at detail".
// The last two parts appear only when they are not empty.
std::string LlrpErrorText(const std::string& request, const char* how, const llrp::Status& status) {
    std::string text = "Reader reported an LLRP error: " + request + " " + how + " " +
                       llrp::StatusName(status.code) + " (" + std::to_string(status.code) + ")";
    if (!status.description.empty()) text += ": " + status.description;
    if (!status.detail.empty()) text += " at " + status.detail;
    return text;
}

KitError SystemError(TMR_Status status, const std::string& what, int error) {
    return {status, what + ": " + std::strerror(error)};
}

void SetBlocking(int socket, bool blocking) {
    const int flags = fcntl(socket, F_GETFL, 0);
    fcntl(socket, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK));
}

// Connects one address within the deadline; returns the socket or -1 with `error` set.
int ConnectOne(const addrinfo& address, std::chrono::steady_clock::time_point deadline,
               int& error) {
    const int socket =
        ::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC, address.ai_protocol);
    if (socket < 0) {
        error = errno;
        return -1;
    }
    // In non-blocking mode poll can hold the attempt to the deadline; a blocking connect would
    // wait as long as the system allows.
    SetBlocking(socket, false);
    if (::connect(socket, address.ai_addr, address.ai_addrlen) != 0) {
        if (errno != EINPROGRESS) {
            error = errno;
            ::close(socket);
            return -1;
        }
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // The rest is cut to whole milliseconds, so 0.9 ms counts as expired. Without this
            // test a negative rest would make poll wait without end.
            if (left.count() <= 0) {
                error = ETIMEDOUT;
                ::close(socket);
                return -1;
            }
            pollfd waiting{socket, POLLOUT, 0};
            const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) continue;  // re-check the deadline
            // POLLOUT tells that the attempt is over, not that it succeeded. SO_ERROR holds the
            // outcome: 0, or the errno of the failure.
            socklen_t size = sizeof error;
            error = 0;
            ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size);
            if (error != 0) {
                ::close(socket);
                return -1;
            }
            break;
        }
    }
    // The receiver relies on recv blocking until data comes, and SO_SNDTIMEO limits a blocking
    // send.
    SetBlocking(socket, true);
    return socket;
}

}  // namespace

Connection::Connection(const std::string& host, uint16_t port, uint32_t timeout_ms)
    : timeout_ms_(timeout_ms) {
    // Taken before Open, so connecting and the greeting share one budget: of 1000 ms, a connect of
    // 400 ms leaves about 600 ms.
    const auto deadline = Deadline(timeout_ms_);
    Open(host, port);
    // Started only once Open has succeeded; if Open throws, there is no thread to join.
    receiver_ = std::thread(&Connection::ReceiveLoop, this);

    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, deadline, [&] { return greeting_ || failure_; });
    // Filled in under the lock, because the shutdown below can make the receiver record a failure
    // of its own. A greeting outranks failure_, so a reader that rejects and then closes is
    // reported as rejecting.
    std::optional<KitError> error;
    bool slot_taken = false;
    if (greeting_ && *greeting_ != 0) {
        slot_taken = *greeting_ == kReaderConnectionExists || *greeting_ == kClientConnectionExists;
        error = KitError{TMR_ERROR_CONNECTION_REJECTED,
                         "Reader rejected the connection attempt (status " +
                             std::to_string(*greeting_) + ": " + ConnectionAttemptText(*greeting_) +
                             ")"};
    } else if (!greeting_ && failure_) {
        error = failure_;
    } else if (!greeting_) {
        error = KitError{TMR_ERROR_TIMEOUT,
                         "Timed out waiting for the reader: no connection event from " + host};
    }
    lock.unlock();
    // The destructor does not run when a constructor throws, so the thread and the socket are
    // released here. The shutdown wakes the receiver from recv, and the descriptor is closed after
    // the join, when the receiver no longer uses it.
    if (error) {
        ::shutdown(socket_, SHUT_RDWR);
        receiver_.join();
        ::close(socket_);
        if (slot_taken) throw SlotTaken{*error};
        throw *error;
    }
}

Connection::~Connection() {
    bool sound;
    {
        std::lock_guard lock(mutex_);
        sound = !failure_;
    }
    if (sound) {
        try {
            const uint32_t id = NextMessageId();
            Transact(llrp::EncodeMessage(llrp::msg::kCloseConnection, id, {}), id,
                     llrp::msg::kCloseConnection, llrp::msg::kCloseConnectionResponse, true);
            // A reader frees its client slot once it has closed its side; closing first could
            // leave it waiting for a peer that is gone.
            std::unique_lock lock(mutex_);
            // Here failure_ is the hoped-for result: the receiver sets it when recv returns 0 or
            // the reader announces the close.
            changed_.wait_until(lock, Deadline(std::min(timeout_ms_, kReaderCloseWaitMs)),
                                [&] { return failure_.has_value(); });
        } catch (...) {
            // The link goes down below either way.
        }
    }
    ::shutdown(socket_, SHUT_RDWR);
    // Closing before the join could let the descriptor number be reused while the receiver still
    // reads from it.
    receiver_.join();
    ::close(socket_);
}

// Based on the steady clock, so a change of the system time neither shortens nor stretches a wait.
std::chrono::steady_clock::time_point Connection::Deadline(uint32_t ms) const {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
}

void Connection::Open(const std::string& host, uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* addresses = nullptr;
    const std::string service = std::to_string(port);
    const int resolved = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &addresses);
    if (resolved != 0) {
        if (resolved == EAI_NONAME || resolved == EAI_NODATA) {
            throw KitError{TMR_ERROR_HOST_NOT_FOUND, "Reader host name not found: " + host};
        }
        throw KitError{TMR_ERROR_NETWORK,
                       "Network error: cannot resolve " + host + ": " + gai_strerror(resolved)};
    }
    const auto deadline = Deadline(timeout_ms_);
    int error = 0;
    // Stops at the first address that connects. The addresses share one deadline, and `error`
    // keeps the result of the last one tried, so a refusal followed by a time-out is reported as a
    // time-out.
    for (const addrinfo* address = addresses; address && socket_ < 0; address = address->ai_next) {
        socket_ = ConnectOne(*address, deadline, error);
    }
    ::freeaddrinfo(addresses);
    const std::string where = host + ":" + service;
    if (socket_ < 0) {
        if (error == ECONNREFUSED) {
            throw KitError{TMR_ERROR_CONNECTION_REFUSED,
                           "Connection refused by the reader at " + where};
        }
        if (error == ETIMEDOUT) {
            throw KitError{TMR_ERROR_TIMEOUT,
                           "Timed out waiting for the reader: connecting to " + where};
        }
        throw SystemError(TMR_ERROR_NETWORK, "Network error: connecting to " + where, error);
    }
    // Each request waits for its answer, so holding back small messages to join them would only
    // add delay.
    const int on = 1;
    ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    SetSendTimeout();
}

void Connection::set_timeout(uint32_t timeout_ms) {
    timeout_ms_ = timeout_ms;
    SetSendTimeout();
}

// A reader that stops reading must not block a send for ever.
void Connection::SetSendTimeout() {
    // tv_usec must stay below one million, hence the split: 2500 ms becomes 2 s and 500000 us.
    timeval send_timeout{static_cast<time_t>(timeout_ms_ / 1000),
                         static_cast<suseconds_t>((timeout_ms_ % 1000) * 1000)};
    ::setsockopt(socket_, SOL_SOCKET, SO_SNDTIMEO, &send_timeout, sizeof send_timeout);
}

// Body of the receiver thread. It ends at the first failure, or when Dispatch returns false, and
// is not started again for this object. Failures are turned into failure_ here, because an
// exception that left the thread function would terminate the process.
void Connection::ReceiveLoop() {
    pthread_setname_np(pthread_self(), kReceiverThreadName);
    llrp::FrameAssembler assembler;
    std::vector<uint8_t> chunk(kReceiveChunk);
    for (;;) {
        const ssize_t received = ::recv(socket_, chunk.data(), chunk.size(), 0);
        if (received == 0) {
            Fail(TMR_ERROR_CONNECTION_CLOSED, "Connection closed by the reader");
            return;
        }
        if (received < 0) {
            if (errno == EINTR) continue;
            const KitError error =
                SystemError(TMR_ERROR_NETWORK, "Network error: receiving", errno);
            Fail(error.status, error.detail);
            return;
        }
        try {
            assembler.Feed(std::span<const uint8_t>(chunk.data(), static_cast<size_t>(received)));
            // TCP keeps no message limits: one chunk may complete several frames or none, and the
            // assembler carries an unfinished frame over to the next recv.
            while (auto frame = assembler.Next()) {
                if (!Dispatch(std::move(*frame))) return;
            }
        } catch (const llrp::FrameTooLarge& error) {
            Fail(TMR_ERROR_FRAME_TOO_LARGE,
                 std::string("LLRP frame from the reader is too large: ") + error.what());
            return;
        } catch (const llrp::FrameError& error) {
            Fail(TMR_ERROR_MALFORMED_FRAME,
                 std::string("Malformed LLRP frame from the reader: ") + error.what());
            return;
        } catch (const KitError& error) {
            Fail(error.status, error.detail);
            return;
        } catch (const std::bad_alloc&) {
            Fail(TMR_ERROR_OUT_OF_MEMORY, "Out of memory");
            return;
        }
    }
}

// Runs on the receiver thread. Its exceptions travel to ReceiveLoop and release mutex_ on the way;
// Fail takes the same mutex, so calling it while the lock is held here would deadlock.
bool Connection::Dispatch(llrp::Frame frame) {
    if (frame.header.version != llrp::kVersion) {
        throw llrp::FrameError("LLRP version " + std::to_string(frame.header.version) + " in a " +
                               llrp::MessageName(frame.header.type) +
                               " (only version 1 is spoken)");
    }
    switch (frame.header.type) {
        case llrp::msg::kKeepalive:
            // mutex_ is not held during this send, so a slow reader does not keep other threads
            // from the shared state.
            Send(llrp::EncodeMessage(llrp::msg::kKeepaliveAck, frame.header.id, {}));
            return true;
        case llrp::msg::kReaderEventNotification: {
            const auto events = llrp::DecodeReaderEventNotification(frame.reader());
            std::lock_guard lock(mutex_);
            if (events.connection_attempt && !greeting_) greeting_ = events.connection_attempt;
            for (const auto& event : events.rospec_events) {
                // An event of another ROSpec must not end this read. For the right id, an event
                // type other than the start counts as the end.
                if (read_.active && event.rospec_id == read_.rospec_id &&
                    event.event_type != llrp::kRoSpecStarted) {
                    read_.ended = true;
                }
            }
            if (events.connection_closed && !failure_) {
                failure_ = KitError{TMR_ERROR_CONNECTION_CLOSED,
                                    "Connection closed by the reader (it announced the close)"};
            }
            changed_.notify_all();
            // The failure is stored already, so false stops ReceiveLoop without a call to Fail.
            return !events.connection_closed;
        }
        case llrp::msg::kRoAccessReport: {
            const auto reports = llrp::DecodeRoAccessReport(frame.reader());
            std::lock_guard lock(mutex_);
            if (read_.active && !read_.ended) AddReports(reports);
            return true;
        }
        case llrp::msg::kCustomMessage:
            return true;
        default: {
            // An answer: kept when it is the awaited one, dropped otherwise (a late answer to a
            // request that timed out).
            std::lock_guard lock(mutex_);
            // Matched by id alone; Transact checks the type. An awaited_id_ of 0 means that no
            // request waits, and clearing it at once drops a second frame with the same id.
            if (awaited_id_ != 0 && frame.header.id == awaited_id_) {
                awaited_id_ = 0;
                answer_ = std::move(frame);
                changed_.notify_all();
            }
            return true;
        }
    }
}

// Needs mutex_ held. A field missing in a report takes the value of the report before it, also
// across messages of one read, because the last values live in read_.
void Connection::AddReports(const std::vector<llrp::TagReport>& reports) {
    const auto now_ms =
        static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count());
    for (const auto& report : reports) {
        const uint16_t antenna = report.antenna.value_or(read_.last_antenna);
        // TMR_readIntoArray stores the antenna in eight bits, where 257 would turn into 1.
        if (antenna > 255) {
            throw llrp::FrameError("antenna " + std::to_string(antenna) + " beyond 255");
        }
        read_.last_antenna = antenna;
        if (report.peak_rssi) read_.last_rssi = *report.peak_rssi;
        if (report.first_seen_utc_us) {
            read_.last_time_ms = *report.first_seen_utc_us / 1000;
        } else if (report.first_seen_uptime_us) {
            read_.last_time_ms = now_ms;  // no UTC clock on the reader
        }
        if (report.seen_count) read_.last_count = *report.seen_count;
        const uint64_t time_ms = read_.last_time_ms.value_or(now_ms);

        // With 0 in place of the antenna, reads of one EPC by antennas 1 and 2 share an entry,
        // which keeps the antenna of the first; otherwise they make two.
        auto key = std::make_pair(report.epc,
                                  read_.unique_by_antenna ? antenna : static_cast<uint16_t>(0));
        const auto found = read_.index.find(key);
        if (found != read_.index.end()) {
            TagRead& read = read_.reads[found->second];
            // Added in 64 bits and capped, so 2147483647 plus 5 stays 2147483647 instead of
            // overflowing.
            const int64_t count = static_cast<int64_t>(read.read_count) + read_.last_count;
            read.read_count =
                static_cast<int32_t>(std::min<int64_t>(count, std::numeric_limits<int32_t>::max()));
            // The merged entry keeps the strongest signal and the earliest time: of -60 and -48 it
            // keeps -48.
            read.rssi = std::max(read.rssi, read_.last_rssi);
            read.timestamp_ms = std::min(read.timestamp_ms, time_ms);
            continue;
        }
        // Tested for new keys only, so merging goes on when the list is full. The exception ends
        // ReceiveLoop, and the waiting call then throws it as the recorded failure.
        if (read_.reads.size() >= TMR_MAX_TAG_READS) {
            throw KitError{TMR_ERROR_TOO_MANY_TAG_READS, "Too many tag reads: more than " +
                                                             std::to_string(TMR_MAX_TAG_READS) +
                                                             " distinct tag reads in one read"};
        }
        // size() is the position push_back fills next, so the index entry has to be made first.
        read_.index.emplace(std::move(key), read_.reads.size());
        read_.reads.push_back({report.epc, antenna, read_.last_rssi, time_ms, read_.last_count});
    }
}

void Connection::Fail(TMR_Status status, std::string detail) {
    std::lock_guard lock(mutex_);
    if (!failure_) failure_ = KitError{status, std::move(detail)};
    changed_.notify_all();
}

void Connection::ThrowIfFailed() const {
    if (failure_) throw *failure_;
}

void Connection::Send(const std::vector<uint8_t>& message) {
    std::lock_guard lock(send_mutex_);
    size_t sent = 0;
    while (sent < message.size()) {
        // The system may take only part of the message, so the loop goes on from `sent`.
        // MSG_NOSIGNAL turns a write to a closed connection into EPIPE instead of a SIGPIPE, which
        // by default ends the process.
        const ssize_t written =
            ::send(socket_, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (written >= 0) {
            sent += static_cast<size_t>(written);
            continue;
        }
        if (errno == EINTR) continue;
        // On a blocking socket these codes mean that SO_SNDTIMEO has run out. The limit holds for
        // each ::send call, not for the message as a whole.
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            throw KitError{TMR_ERROR_TIMEOUT,
                           "Timed out waiting for the reader: it takes no more data"};
        }
        if (errno == EPIPE || errno == ECONNRESET) {
            throw KitError{TMR_ERROR_CONNECTION_CLOSED, "Connection closed by the reader"};
        }
        throw SystemError(TMR_ERROR_NETWORK, "Network error: sending", errno);
    }
}

// One request at a time: awaited_id_ and answer_ hold a single entry, so overlapping calls would
// overwrite each other's.
llrp::Frame Connection::Transact(const std::vector<uint8_t>& message, uint32_t id,
                                 uint16_t request_type, uint16_t response_type,
                                 bool status_may_fail) {
    const std::string request = llrp::MessageName(request_type);
    {
        std::lock_guard lock(mutex_);
        ThrowIfFailed();
        // Set before sending, because the answer may arrive before Send returns and would be
        // dropped if no id were awaited.
        awaited_id_ = id;
        answer_.reset();
    }
    try {
        Send(message);
    } catch (const KitError&) {
        std::lock_guard lock(mutex_);
        awaited_id_ = 0;
        throw;
    }
    std::unique_lock lock(mutex_);
    // The deadline starts after the send. An answer that has arrived counts even if the link
    // failed right after it.
    changed_.wait_until(lock, Deadline(timeout_ms_), [&] { return answer_ || failure_; });
    if (!answer_) {
        awaited_id_ = 0;
        ThrowIfFailed();
        throw KitError{TMR_ERROR_TIMEOUT,
                       "Timed out waiting for the reader's answer to " + request};
    }
    llrp::Frame frame = std::move(*answer_);
    answer_.reset();
    lock.unlock();

    try {
        // Tested before the type, or an error sent by the reader would be reported as a malformed
        // answer.
        if (frame.header.type == llrp::msg::kErrorMessage) {
            throw KitError{TMR_ERROR_LLRP,
                           LlrpErrorText(request, "answered with ERROR_MESSAGE,",
                                         llrp::DecodeStatusResponse(frame.reader()))};
        }
        if (frame.header.type != response_type) {
            throw KitError{TMR_ERROR_MALFORMED_FRAME,
                           "Malformed LLRP frame from the reader: " + request + " answered with " +
                               llrp::MessageName(frame.header.type)};
        }
        const llrp::Status status = llrp::DecodeStatusResponse(frame.reader());
        if (!status.ok() && !status_may_fail) {
            throw KitError{TMR_ERROR_LLRP, LlrpErrorText(request, "refused with", status)};
        }
    } catch (const llrp::FrameError& error) {
        throw KitError{TMR_ERROR_MALFORMED_FRAME, "Malformed LLRP frame from the reader: " +
                                                      request + " answer: " + error.what()};
    }
    return frame;
}

// Must be called before the ROSpec can run, or its first reports and events are lost. The fresh
// ReadState also clears the values carried over from the previous read.
void Connection::BeginRead(uint32_t rospec_id, bool unique_by_antenna) {
    std::lock_guard lock(mutex_);
    read_ = ReadState{};
    read_.active = true;
    read_.rospec_id = rospec_id;
    read_.unique_by_antenna = unique_by_antenna;
}

std::vector<TagRead> Connection::FinishRead(uint32_t wait_ms) {
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, Deadline(wait_ms), [&] { return read_.ended || failure_; });
    read_.active = false;
    // An ended read is complete, so it is handed over even if the link has failed in the meantime.
    if (!read_.ended) {
        ThrowIfFailed();
        throw KitError{TMR_ERROR_TIMEOUT,
                       "Timed out waiting for the reader: the read did not end in time"};
    }
    return std::move(read_.reads);
}

void Connection::AbandonRead() {
    std::lock_guard lock(mutex_);
    read_ = ReadState{};
}

}  // namespace reader_kit
