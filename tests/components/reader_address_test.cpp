/*
 * These tests cover running an external program and capturing its output, and the reachability
 * check that builds on it. IsReaderReachable first puts the address through IsPlainNetworkAddress,
 * then runs ping and decides from the text it prints. StandInPing takes the place of the system
 * ping and records its calls, so it has to exist before the function under test runs.
 */
#include "reader_address.h"

#include <gtest/gtest.h>

#include <string>

#include "process.h"
#include "stand_in_ping.h"

namespace {

TEST(RunCommand, PassesEachArgumentAsItIsWithoutAShell) {
    // printf repeats its format for each remaining argument, so every pair of brackets marks one
    // argument, and the empty one still shows as []. A shell would have expanded $HOME and * and
    // split the text at the semicolon.
    EXPECT_EQ(RunCommand("printf", {"[%s]", "a b", "$HOME", "'q'\"", "", "x;y", "*"}),
              "[a b][$HOME]['q'\"][][x;y][*]");
}

TEST(RunCommand, ReturnsStandardOutputOnlyWhateverTheExitStatus) {
    testing::internal::CaptureStderr();
    const std::string output = RunCommand("sh", {"-c", "echo out; echo err >&2; exit 3"});
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(output, "out\n");
    EXPECT_EQ(errors, "err\n");
}

TEST(RunCommand, ReadsOutputLargerThanThePipeHolds) {
    // 300000 bytes exceed the 65536 a Linux pipe holds by default, so head blocks until the parent
    // reads. Waiting for the exit before reading would hang. The zero bytes also show that the
    // result isn't cut at the first one.
    EXPECT_EQ(RunCommand("head", {"-c", "300000", "/dev/zero"}), std::string(300000, '\0'));
}

TEST(RunCommand, AProgramThatCannotStartGivesNothingAndANoteOnStandardError) {
    testing::internal::CaptureStderr();
    const std::string output = RunCommand("velmo-no-such-program", {"x"});
    // The caller gets the same empty string as from a program that prints nothing; only standard
    // error tells the two apart.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "CreateProcess failed (2).\n");
    EXPECT_EQ(output, "");
}

TEST(IsPlainNetworkAddress, TakesDottedDecimalAndHostNamesOnly) {
    struct Case {
        std::string text;
        bool plain;
    };
    // A text made of numbers must be four parts of 0 to 255, while a host name label may hold up
    // to 63 characters. "0x7f" is refused because it reads as a hexadecimal number, but "0xreader"
    // doesn't and passes as a name.
    const Case cases[] = {
        {"127.0.0.40", true},
        {"0.0.0.0", true},
        {"255.255.255.255", true},
        {"localhost", true},
        {"reader-1.vehicle.lan", true},
        {"1reader", true},
        {"a", true},
        {std::string(63, 'a'), true},
        {std::string(64, 'a'), false},
        {"", false},
        {"256.0.0.1", false},
        {"127.0.0", false},
        {"127.0.0.1.5", false},
        {"127..0.1", false},
        {"127.0.0.010", false},  // a leading zero may be read as octal
        // Shorthand forms the resolver reads as another address than they show.
        {"0x7f000001", false},
        {"0x7f.0.0.1", false},
        {"0X7F.1", false},
        {"127.1", false},
        {"2130706433", false},
        {"0x7f", false},
        {"0xreader", true},
        {"1234.0.0.1", false},
        {"127.0.0.1:5084", false},
        {"127.0.0.1 -f", false},
        {"-c", false},
        {"-reader", false},
        {".reader", false},
        {"reader;reboot", false},
        {"\"127.0.0.1\"", false},
        {"'reader'", false},
        {"reader/path", false},
        {"tmr://127.0.0.1", false},
        {"reader_1", false},
        {"127.0.0.1\n", false},
        {"r\xc3\xa9seau", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("\"" + c.text + "\"");
        EXPECT_EQ(IsPlainNetworkAddress(c.text), c.plain);
    }
}

TEST(IsReaderReachable, AnswersFromTheSystemPingOfALoopbackAddress) {
    EXPECT_TRUE(IsReaderReachable("127.0.0.40"));
}

TEST(IsReaderReachable, PingsOnceWithTheAddressAsOneArgument) {
    StandInPing ping("64 bytes from 127.0.0.41: icmp_seq=1 ttl=64 time=0.05 ms\n");
    EXPECT_TRUE(IsReaderReachable("127.0.0.41"));
    EXPECT_EQ(ping.calls(), std::vector<std::string>{"-c|1|-W|1|127.0.0.41"});
}

TEST(IsReaderReachable, APingWithoutEchoReplyIsUnreachable) {
    StandInPing ping("1 packets transmitted, 0 received, 100% packet loss\n");
    EXPECT_FALSE(IsReaderReachable("127.0.0.42"));
    EXPECT_EQ(ping.calls().size(), 1u);
}

TEST(IsReaderReachable, AnAddressThatIsNotPlainIsNeverPinged) {
    // This output would count as an answer, so a false result can only come from the address
    // check.
    StandInPing ping("ttl=64\n");
    for (const char* address : {"127.0.0.43 -f", "-c", "127.0.0.43;true", ""}) {
        SCOPED_TRACE(address);
        EXPECT_FALSE(IsReaderReachable(address));
    }
    EXPECT_TRUE(ping.calls().empty());
}

}  // namespace
