#pragma once

// One LLRP connection of the reader kit: the socket, its receiver thread, the matching of
// answers to requests, and the gathering of tag reports during a read.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "llrp_codec.h"
#include "reader_kit.h"

namespace reader_kit {

// A failure as the C API reports it: a status and what happened.
struct KitError {
    TMR_Status status;
    std::string detail;
};

// The reader turned the client away because its client slot is still taken.
struct SlotTaken : KitError {};

// The name of every connection's receiver thread.
constexpr const char* kReceiverThreadName = "llrp-receiver";

// A tag read as the kit merged it.
struct TagRead {
    std::vector<uint8_t> epc;
    uint16_t antenna = 0;
    int32_t rssi = 0;
    uint64_t timestamp_ms = 0;  // since 1970 UTC
    int32_t read_count = 0;
};

class Connection {
  public:
    // Connects over TCP, starts the receiver thread and waits for the reader's connection-attempt
    // event, all within `timeout_ms`. Throws KitError, SlotTaken when the reader answers that a
    // connection already exists.
    Connection(const std::string& host, uint16_t port, uint32_t timeout_ms);
    // Sends CLOSE_CONNECTION when the link is still sound and waits for its answer up to the
    // timeout, then for the reader to close its side (a few hundred ms at most), then closes the
    // socket and joins the receiver thread.
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Bounds every later wait for an answer and every send.
    void set_timeout(uint32_t timeout_ms);

    uint32_t NextMessageId() { return next_id_++; }

    // Sends `message` (already holding `id`) and waits for the answer with that id. Returns the
    // answer of type `response_type`. Throws KitError for a time-out, a lost link, an
    // ERROR_MESSAGE answer, an answer of another type or an LLRPStatus other than success (the
    // last unless `status_may_fail`).
    llrp::Frame Transact(const std::vector<uint8_t>& message, uint32_t id, uint16_t request_type,
                         uint16_t response_type, bool status_may_fail = false);

    // Tag reports received from now on belong to the read of `rospec_id`; reads of one EPC merge,
    // per antenna when `unique_by_antenna`.
    void BeginRead(uint32_t rospec_id, bool unique_by_antenna);
    // Waits for the end event of the read's ROSpec, then hands over its reads. Throws KitError.
    std::vector<TagRead> FinishRead(uint32_t wait_ms);
    // Drops a read that failed; reports that follow are ignored.
    void AbandonRead();

  private:
    struct ReadState {
        bool active = false;
        bool ended = false;
        uint32_t rospec_id = 0;
        bool unique_by_antenna = false;
        std::vector<TagRead> reads;
        std::map<std::pair<std::vector<uint8_t>, uint16_t>, size_t> index;
        // Values a reader may leave out when they did not change since the last tag.
        uint16_t last_antenna = 0;
        int32_t last_rssi = 0;
        std::optional<uint64_t> last_time_ms;
        int32_t last_count = 1;
    };

    void Open(const std::string& host, uint16_t port);
    void SetSendTimeout();
    void ReceiveLoop();
    // Each returns false when the link is to be given up.
    bool Dispatch(llrp::Frame frame);
    void AddReports(const std::vector<llrp::TagReport>& reports);
    void Fail(TMR_Status status, std::string detail);
    void Send(const std::vector<uint8_t>& message);
    void ThrowIfFailed() const;  // with mutex_ held
    std::chrono::steady_clock::time_point Deadline(uint32_t ms) const;

    int socket_ = -1;
    uint32_t timeout_ms_;
    uint32_t next_id_ = 1;
    std::thread receiver_;
    std::mutex send_mutex_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    // Guarded by mutex_.
    std::optional<KitError> failure_;
    std::optional<uint16_t> greeting_;
    uint32_t awaited_id_ = 0;
    std::optional<llrp::Frame> answer_;
    ReadState read_;
};

}  // namespace reader_kit
