// The reader kit against a hostile reader: a server on a loopback address greets the kit's
// connect as a reader does, then answers each request of the kit with the next piece of the fuzz
// input, followed (unless the piece says otherwise) by a sound answer to that request. The kit
// goes through what rfid_reader does with it: connect, region, read plan, unique by antenna, a
// read, destroy. Every call must end with a status, never a crash, a leak or a hang.
//
// Input: pieces of [flags][length, 2 bytes big-endian][length bytes]. Flag bit 0 leaves out the
// sound answer. When the input runs out the server closes the connection, so that nothing waits
// on a silent reader.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "llrp_codec.h"
#include "reader_kit.h"

namespace {

constexpr uint32_t kResponseTimeoutMs = 50;

struct Piece {
    bool withAnswer = true;
    std::span<const uint8_t> bytes;
};

std::vector<Piece> Pieces(std::span<const uint8_t> input) {
    std::vector<Piece> pieces;
    while (input.size() >= 3) {
        const size_t length = std::min<size_t>((input[1] << 8) | input[2], input.size() - 3);
        pieces.push_back({(input[0] & 1) == 0, input.subspan(3, length)});
        input = input.subspan(3 + length);
    }
    return pieces;
}

bool SendAll(int socket, std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) return false;
        bytes = bytes.subspan(static_cast<size_t>(sent));
    }
    return true;
}

// The next whole request of the kit; nullopt when it closed the connection or sent no request
// within a second (the kit waits on no longer time-out here).
std::optional<llrp::Frame> NextRequest(int socket, llrp::FrameAssembler& assembler) {
    for (;;) {
        try {
            if (auto frame = assembler.Next()) return frame;
        } catch (const llrp::FrameError&) {
            std::abort();  // the kit's own requests are well-formed
        }
        pollfd waiting{socket, POLLIN, 0};
        if (::poll(&waiting, 1, 1000) <= 0) return std::nullopt;
        uint8_t buffer[4096];
        const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
        if (got <= 0) return std::nullopt;
        assembler.Feed(std::span<const uint8_t>(buffer, static_cast<size_t>(got)));
    }
}

// What a sound reader with two Gen2 antennas in ETSI 302 208 answers, plus the end of a ROSpec
// after its start.
std::vector<std::vector<uint8_t>> SoundAnswer(const llrp::Frame& request) {
    using namespace llrp::msg;
    const uint16_t type = request.header.type;
    const uint32_t id = request.header.id;
    switch (type) {
        case kGetReaderCapabilities: {
            llrp::CapabilitiesResponse answer;
            llrp::GeneralCapabilities general;
            general.max_antennas = 2;
            general.has_utc_clock = true;
            general.firmware = "fuzz";
            general.antenna_protocols = {{1, {llrp::kProtocolGen2}}, {2, {llrp::kProtocolGen2}}};
            answer.general = general;
            answer.regulatory = llrp::RegulatoryCapabilities{250, 2};
            return {llrp::EncodeCapabilitiesResponse(id, answer, false)};
        }
        case kSetReaderConfig:
            return {llrp::EncodeStatusMessage(kSetReaderConfigResponse, id, {})};
        case kCloseConnection:
            return {llrp::EncodeStatusMessage(kCloseConnectionResponse, id, {})};
        case kStartRoSpec: {
            llrp::ReaderEvents ended;
            ended.rospec_events = {
                {llrp::kRoSpecEnded, llrp::DecodeRoSpecCommand(request.reader())}};
            return {llrp::EncodeStatusMessage(kStartRoSpecResponse, id, {}),
                    llrp::EncodeReaderEvents(0x7fff0000, ended)};
        }
        case kAddRoSpec:
        case kDeleteRoSpec:
        case kStopRoSpec:
        case kEnableRoSpec:
        case kDisableRoSpec:
            return {llrp::EncodeStatusMessage(static_cast<uint16_t>(type + 10), id, {})};
        default:
            return {};
    }
}

void Serve(int client, const std::vector<Piece>& pieces) {
    llrp::ReaderEvents greeting;
    greeting.connection_attempt = 0;
    if (!SendAll(client, llrp::EncodeReaderEvents(0x7ffe0000, greeting))) return;
    llrp::FrameAssembler assembler;
    for (const Piece& piece : pieces) {
        const auto request = NextRequest(client, assembler);
        if (!request) return;
        if (!SendAll(client, piece.bytes)) return;
        if (!piece.withAnswer) continue;
        for (const auto& answer : SoundAnswer(*request)) {
            if (!SendAll(client, answer)) return;
        }
    }
}

class Listener {
  public:
    Listener() {
        socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(socket_, 1) != 0 ||
            ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            std::abort();
        }
        uri_ = "tmr://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    }
    ~Listener() { ::close(socket_); }
    int socket() const { return socket_; }
    const std::string& uri() const { return uri_; }

  private:
    int socket_ = -1;
    std::string uri_;
};

void UseTheKit(const std::string& uri) {
    TMR_Reader reader;
    if (TMR_create(&reader, uri.c_str()) != TMR_SUCCESS) std::abort();
    const uint32_t timeout = kResponseTimeoutMs;
    TMR_paramSet(&reader, TMR_PARAM_RESPONSE_TIMEOUT, &timeout);
    if (TMR_connect(&reader) == TMR_SUCCESS) {
        TMR_Region region = TMR_REGION_NONE;
        TMR_paramGet(&reader, TMR_PARAM_REGION_ID, &region);
        TMR_Region regions[16];
        TMR_RegionList list{regions, 16, 0};
        TMR_paramGet(&reader, TMR_PARAM_SUPPORTED_REGIONS, &list);
        if (list.len > 16) std::abort();
        const uint8_t antennas[] = {1, 2};
        TMR_ReadPlan plan;
        TMR_RP_init_simple(&plan, 2, antennas, TMR_TAG_PROTOCOL_GEN2, 1000);
        TMR_paramSet(&reader, TMR_PARAM_READ_PLAN, &plan);
        const bool unique = true;
        TMR_paramSet(&reader, TMR_PARAM_UNIQUE_BY_ANTENNA, &unique);
        int32_t count = 0;
        TMR_TagReadData* reads = nullptr;
        TMR_readIntoArray(&reader, 1, &count, &reads);
        if (count < 0 || (count > 0) != (reads != nullptr)) std::abort();
        for (int32_t i = 0; i < count; ++i) {
            if (reads[i].tag.epcByteCount > TMR_MAX_EPC_BYTE_COUNT) std::abort();
        }
        std::free(reads);
    }
    TMR_destroy(&reader);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Listener listener;
    const std::vector<Piece> pieces = Pieces(std::span<const uint8_t>(data, size));
    std::thread server([&] {
        const int client = ::accept4(listener.socket(), nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return;
        Serve(client, pieces);
        ::shutdown(client, SHUT_RDWR);
        ::close(client);
    });
    UseTheKit(listener.uri());
    server.join();
    return 0;
}
