/*
 * Checks the simulated LLRP reader at three levels: its command-line parser, the server object
 * inside this process, and the built command run as a child process. The parser tests turn
 * argument lists into a SimConfig and compare its fields or the text of the exception. The server
 * tests start SimServer objects on loopback addresses; one of them speaks to its server through
 * RawClient, which sends encoded frames over a plain socket and reassembles the answers. The last
 * test waits for the command's first output line, runs a read through the TMR_ calls and then ends
 * the command with SIGTERM.
 */
#include "llrp_reader_sim.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "llrp_codec.h"
#include "reader_kit.h"

namespace {

using llrp_sim::ParseCommandLine;
using llrp_sim::SimConfig;
using llrp_sim::SimServer;

// Kept for this test: the simulators of the other tests take 127.0.0.2 to .250.
constexpr const char* kCommandAddress = "127.0.0.251";

TEST(SimCommandLine, ReadsEveryOption) {
    const SimConfig config = ParseCommandLine({"--address",
                                               "127.0.0.9",
                                               "--port",
                                               "5085",
                                               "--tag",
                                               "0A0B,2,-61,3",
                                               "--tag",
                                               "000000000000000000000123,1,-70,1,4294967296",
                                               "--antennas",
                                               "4",
                                               "--region",
                                               "0",
                                               "--country",
                                               "840",
                                               "--fail-capabilities",
                                               "2",
                                               "--refuse",
                                               "ADD_ROSPEC",
                                               "--unsupported",
                                               "START_ROSPEC",
                                               "--drop-during-read",
                                               "--malformed",
                                               "oversize",
                                               "--delay",
                                               "15",
                                               "--keepalive",
                                               "--early-reports",
                                               "--split-reports",
                                               "--release",
                                               "25",
                                               "--close-linger",
                                               "40"});
    EXPECT_EQ(config.address, "127.0.0.9");
    EXPECT_EQ(config.port, 5085);
    ASSERT_EQ(config.tags.size(), 2u);
    // A tag is EPC,ANTENNA,RSSI,COUNT with an optional first-seen time: 0A0B,2,-61,3 gives the
    // bytes 0x0A and 0x0B, antenna 2, RSSI -61, count 3 and no time.
    EXPECT_EQ(config.tags[0].epc, (std::vector<uint8_t>{0x0A, 0x0B}));
    EXPECT_EQ(config.tags[0].antenna, 2);
    EXPECT_EQ(config.tags[0].rssi, -61);
    EXPECT_EQ(config.tags[0].seen_count, 3);
    EXPECT_FALSE(config.tags[0].first_seen_ms);
    // 4294967296 is 2^32, one more than 32 bits can hold, so a time cut to 32 bits would show up
    // here as 0.
    EXPECT_EQ(config.tags[1].first_seen_ms, 4294967296u);
    EXPECT_EQ(config.antenna_count, 4);
    EXPECT_EQ(config.communications_standard, 0);
    EXPECT_EQ(config.country_code, 840);
    EXPECT_EQ(config.capabilities_before_failure, 2);
    EXPECT_TRUE(config.refused.contains(llrp::msg::kAddRoSpec));
    EXPECT_TRUE(config.unsupported.contains(llrp::msg::kStartRoSpec));
    EXPECT_TRUE(config.drop_during_read);
    EXPECT_EQ(config.malformed, llrp_sim::Malformation::kOversize);
    EXPECT_EQ(config.delay_ms, 15u);
    EXPECT_TRUE(config.keepalive_during_read && config.early_reports && config.split_reports);
    EXPECT_EQ(config.release_ms, 25u);
    EXPECT_EQ(config.close_linger_ms, 40u);

    const SimConfig none = ParseCommandLine({"--address", "127.1.2.3", "--no-regions-supported"});
    EXPECT_EQ(none.communications_standard, 0);
    EXPECT_EQ(none.country_code, 0);
}

TEST(SimCommandLine, RejectsFaultyArgumentsByName) {
    struct Case {
        std::vector<std::string> arguments;
        const char* error;
    };
    // The cases on other options pass a valid address first, so that the missing-address error
    // cannot take the place of the expected one. 0A0 has 3 digits, which lies between 2 and 124
    // but does not make whole bytes.
    const Case cases[] = {
        {{}, "--address is required"},
        {{"--address", "192.168.1.100"}, "not a loopback address (127.x.y.z): 192.168.1.100"},
        {{"--address", "0.0.0.0"}, "not a loopback address (127.x.y.z): 0.0.0.0"},
        {{"--address", "localhost"}, "not an IPv4 address: localhost"},
        {{"--address"}, "--address: value missing"},
        {{"--address", "127.0.0.2", "--tag", "0A0,1,-60,1"},
         "--tag: EPC must have 2 to 124 hexadecimal digits: 0A0"},
        {{"--address", "127.0.0.2", "--tag", "ZZ,1,-60,1"}, "--tag: EPC is not hexadecimal: ZZ"},
        {{"--address", "127.0.0.2", "--tag", "0A,1,-60"},
         "--tag: expected EPC,ANTENNA,RSSI,COUNT[,FIRST_SEEN_MS]: 0A,1,-60"},
        {{"--address", "127.0.0.2", "--tag", "0A,1,-200,1"},
         "--tag RSSI: not a number from -128 to 127: -200"},
        {{"--address", "127.0.0.2", "--refuse", "OPEN_SESAME"},
         "--refuse: unknown LLRP message: OPEN_SESAME"},
        {{"--address", "127.0.0.2", "--malformed", "soggy"},
         "--malformed: expected overrun, short-header or oversize: soggy"},
        {{"--address", "127.0.0.2", "--port", "0"}, "--port: not a number from 1 to 65535: 0"},
        {{"--address", "127.0.0.2", "--loud"}, "unknown option: --loud"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        try {
            ParseCommandLine(c.arguments);
            // Reached only when the parser did not throw. An exception of another type is not
            // caught here and would end the test before the remaining cases.
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), c.error);
        }
    }
}

TEST(SimServer, RefusesToBindAnythingButLoopback) {
    for (const char* address : {"0.0.0.0", "10.0.0.1", "::1"}) {
        SCOPED_TRACE(address);
        SimConfig config;
        config.address = address;
        // The constructor stands outside EXPECT_THROW: the address is judged in Start, not before.
        // Even ::1, the IPv6 loopback address, is refused.
        SimServer server(config);
        EXPECT_THROW(server.Start(), std::invalid_argument);
    }
}

TEST(SimServer, TakesAFreeLoopbackAddressAndNamesItsUri) {
    SimServer first{SimConfig{}};
    first.Start();
    // Started while the first still runs, so the search for a free address has to pass over the
    // one already taken.
    SimServer second{SimConfig{}};
    second.Start();
    EXPECT_NE(first.address(), second.address());
    // Searching backwards from position 0 can only match at the start, which makes this a prefix
    // test.
    EXPECT_EQ(first.address().rfind("127.0.0.", 0), 0u);
    EXPECT_EQ(first.uri(), "tmr://" + first.address());

    SimConfig taken;
    taken.address = first.address();
    SimServer third(taken);
    // An address given explicitly is not swapped for a free one; when it is taken, Start fails.
    EXPECT_THROW(third.Start(), std::runtime_error);
}

// A client of `sim`, its socket closed with it.
class RawClient {
  public:
    explicit RawClient(const SimServer& sim, int receive_buffer = 0)
        : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
        // The buffer size has to be set before connect, because TCP settles its window scaling
        // during the handshake.
        if (receive_buffer > 0) {
            ::setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
        }
        // Limits each recv to 10 seconds, so a silent simulator makes Receive return nullopt
        // instead of hanging the test.
        const timeval patience{10, 0};
        ::setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(sim.port());
        ::inet_pton(AF_INET, sim.address().c_str(), &where.sin_addr);
        connected_ = ::connect(socket_, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0;
    }
    ~RawClient() {
        if (socket_ >= 0) ::close(socket_);
    }
    // Closes at once with a reset, as a client that crashed.
    void Reset() {
        // Linger switched on with a time of 0 makes close discard unsent data and send a reset
        // instead of an orderly end.
        const linger abort{1, 0};
        ::setsockopt(socket_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        ::close(socket_);
        // Tells the destructor that the descriptor is already closed; a second close could hit an
        // unrelated file that got the same number.
        socket_ = -1;
    }
    bool connected() const { return connected_; }
    void Send(const std::vector<uint8_t>& message) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would kill the test process. A failed ASSERT_EQ leaves only Send, not the calling
        // test.
        ASSERT_EQ(::send(socket_, message.data(), message.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(message.size()));
    }
    // The next message, nullopt when none comes.
    std::optional<llrp::Frame> Receive() {
        for (;;) {
            // Asked before the socket is read, because one recv can bring several messages or just
            // part of one; what is left over waits in the assembler for the next call.
            if (auto frame = assembler_.Next()) return frame;
            uint8_t chunk[4096];
            const ssize_t received = ::recv(socket_, chunk, sizeof chunk, 0);
            // 0 means the peer has closed, -1 an error or the 10 seconds running out; the caller
            // sees nullopt for each of them.
            if (received <= 0) return std::nullopt;
            assembler_.Feed(std::span<const uint8_t>(chunk, static_cast<size_t>(received)));
        }
    }

  private:
    int socket_;
    bool connected_ = false;
    llrp::FrameAssembler assembler_;
};

// A client that goes away in the middle of a long run of reports is dropped at the failed send,
// and the reader serves the next client.
TEST(SimServer, DropsAClientGoneDuringItsReportsAndServesTheNext) {
    SimConfig config;
    config.split_reports = true;
    // 100 tags with 62-byte EPCs and a count of 1000 each make 100,000 observations to spread over
    // reports, a run long enough for the client to vanish in its middle.
    for (int i = 0; i < 100; ++i) {
        config.tags.push_back({std::vector<uint8_t>(62, static_cast<uint8_t>(i)), 1, -60, 1000, 1});
    }
    SimServer sim(config);
    sim.Start();

    // With a small receive buffer, and a client that stops reading, the reader's sends back up
    // soon.
    RawClient gone(sim, 1024);
    ASSERT_TRUE(gone.connected());
    llrp::RoSpec spec;
    spec.id = 1;
    spec.stop_trigger = llrp::kStopTriggerDuration;
    spec.antennas = {1};
    spec.protocols = {llrp::kProtocolGen2};
    gone.Send(llrp::EncodeAddRoSpec(2, spec));
    // LLRP adds a ROSpec in the disabled state, so it has to be enabled before it can be started.
    gone.Send(llrp::EncodeRoSpecCommand(llrp::msg::kEnableRoSpec, 3, 1));
    gone.Send(llrp::EncodeRoSpecCommand(llrp::msg::kStartRoSpec, 4, 1));
    // The run of a 0 ms ROSpec ends in the same step as the start answer is sent.
    for (;;) {
        // Passes over the greeting and the answers to the two earlier requests until the start
        // answer comes.
        const auto frame = gone.Receive();
        ASSERT_TRUE(frame);
        if (frame->header.type == llrp::msg::kStartRoSpecResponse) break;
    }
    gone.Reset();

    // Accepted, and so greeted, only once the reader has given up the client gone.
    RawClient next(sim);
    ASSERT_TRUE(next.connected());
    const auto greeting = next.Receive();
    ASSERT_TRUE(greeting);
    ASSERT_EQ(greeting->header.type, llrp::msg::kReaderEventNotification);
    EXPECT_EQ(llrp::DecodeReaderEventNotification(greeting->reader()).connection_attempt,
              llrp::kSuccess);
    EXPECT_EQ(sim.stats().connections, 2);
}

// The command, started as the demo starts it: it says when it listens, serves a reader, and
// ends cleanly on SIGTERM.
TEST(SimCommand, ListensServesAndStopsOnSignal) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execl(LLRP_READER_SIM_PATH, LLRP_READER_SIM_PATH, "--address", kCommandAddress, "--tag",
              "000000000000000000000123,2,-61,3", static_cast<char*>(nullptr));
        // Reached only if execl failed. _exit skips the exit handlers and stdio buffers that the
        // child inherited from the test process, which would otherwise run or be flushed twice.
        _exit(127);
    }
    // The parent must give up its write end: if the child died without output, fgets would
    // otherwise wait forever for an end of file.
    close(out[1]);
    FILE* output = fdopen(out[0], "r");
    char line[256] = {};
    // Blocks until the command has printed its line, so the connect below cannot come before the
    // listening socket exists.
    ASSERT_NE(fgets(line, sizeof line, output), nullptr);
    EXPECT_EQ(std::string(line),
              std::string("llrp-reader-sim listening on ") + kCommandAddress + ":5084\n");

    TMR_Reader reader;
    ASSERT_EQ(TMR_create(&reader, (std::string("tmr://") + kCommandAddress).c_str()), TMR_SUCCESS);
    ASSERT_EQ(TMR_connect(&reader), TMR_SUCCESS);
    int32_t count = 0;
    TMR_TagReadData* reads = nullptr;
    ASSERT_EQ(TMR_readIntoArray(&reader, 5, &count, &reads), TMR_SUCCESS);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(reads[0].antenna, 2);
    free(reads);
    TMR_destroy(&reader);

    kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // False for a process killed by the signal itself, so this shows that the command handles
    // SIGTERM and exits on its own.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    fclose(output);
}

}  // namespace
