/*
 * Holds the LLRP codec to messages written out byte by byte, so that encoder and decoder are each
 * tied to the wire format and not only to each other. The tag report tests strip the 10-byte
 * message header or build a TagReportData parameter themselves, then hand the body to the decoder.
 * Malformed input has to raise a FrameError, in many cases with an exact text. The FrameAssembler
 * tests feed a stream in pieces and call Next until it returns nothing, which is how whole
 * messages come out. The rest cover error statuses, requests and answers, reader events and name
 * lookups.
 */
#include "llrp_codec.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using testing::HasSubstr;

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// RO_ACCESS_REPORT with one tag: EPC-96 000000000000000000000123, antenna 2, peak RSSI -61,
// first seen 1704067200123456 us, seen 3 times; message id 16.
const Bytes kOneTagReport = {0x04, 0x3D, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x10, 0x00,
                             0xF0, 0x00, 0x22, 0x8D, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                             0x00, 0x00, 0x00, 0x01, 0x23, 0x81, 0x00, 0x02, 0x86, 0xC3, 0x82,
                             0x00, 0x06, 0x0D, 0xD7, 0x10, 0x23, 0x02, 0x40, 0x88, 0x00, 0x03};

// A TV parameter: the high bit of 0x8D marks the short form and the low seven bits are type 13. It
// has no length field, so the decoder has to know that 12 bytes follow, 13 in all.
const Bytes kEpc96 = {0x8D, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x23};

// Skips the 10-byte message header without looking at it. The message must have at least that many
// bytes, or the range is invalid.
Bytes BodyOf(const Bytes& message) {
    return Bytes(message.begin() + 10, message.end());
}

std::vector<llrp::TagReport> DecodeReport(const Bytes& body) {
    return llrp::DecodeRoAccessReport(llrp::ByteReader(body));
}

// A TagReportData TLV around `content`, its Length computed unless given.
Bytes TagReportData(const Bytes& content, int length = -1) {
    // Length counts the parameter's own 4 header bytes, so kEpc96 gives 13 + 4 = 17. A length of 0
    // or more is written as given, which lets a test announce a size that the content does not
    // have.
    const int value = length >= 0 ? length : static_cast<int>(content.size() + 4);
    return Concat(
        {{0x00, 0xF0, static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)}, content});
}

TEST(RoAccessReport, DecodesTheTagOfAReaderReport) {
    // The first two bytes, 0x043D, hold the version above the low ten bits, which are the type:
    // version 1, type 61. The length of 44 includes the header itself.
    const llrp::Header header = llrp::DecodeHeader(kOneTagReport);
    EXPECT_EQ(header.version, 1);
    EXPECT_EQ(header.type, llrp::msg::kRoAccessReport);
    EXPECT_EQ(header.length, 44u);
    EXPECT_EQ(header.id, 16u);

    const auto tags = DecodeReport(BodyOf(kOneTagReport));
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0].epc, Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x23}));
    EXPECT_EQ(tags[0].antenna, 2);
    // The RSSI is a signed byte: 0xC3 is 195, and 195 - 256 is -61.
    EXPECT_EQ(tags[0].peak_rssi, -61);
    EXPECT_EQ(tags[0].first_seen_utc_us, 1704067200123456u);
    EXPECT_EQ(tags[0].seen_count, 3);
    // The report carries a UTC timestamp, type 2, and no uptime, type 3, so this optional stays
    // empty.
    EXPECT_FALSE(tags[0].first_seen_uptime_us);
}

TEST(RoAccessReport, EncodesTheReaderReportByteForByte) {
    llrp::TagReport tag;
    tag.epc = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x23};
    tag.antenna = 2;
    tag.peak_rssi = -61;
    tag.first_seen_utc_us = 1704067200123456u;
    tag.seen_count = 3;
    EXPECT_EQ(llrp::EncodeRoAccessReport(16, {tag}, false), kOneTagReport);
}

TEST(RoAccessReport, EveryTruncationOfTheTagIsRejected) {
    const Bytes body = BodyOf(kOneTagReport);
    // The body is one parameter that announces 34 bytes, so every shorter body either cuts its
    // 4-byte header or ends before the announced length. Size 0 is left out because it holds no
    // part of a tag.
    for (size_t size = 1; size < body.size(); ++size) {
        SCOPED_TRACE("body cut to " + std::to_string(size) + " bytes");
        EXPECT_THROW(DecodeReport(Bytes(body.begin(), body.begin() + size)), llrp::FrameError);
    }
}

struct MalformedCase {
    const char* name;
    Bytes body;
    const char* error;
};

TEST(RoAccessReport, RejectsWrongLengthsWithTheirReason) {
    const Bytes antenna = {0x81, 0x00, 0x01};
    // Each body breaks one length rule. A length of 4 + 13 + 2 leaves the antenna parameter 2 of
    // its 3 bytes, although the third does follow in the message: the parent's end counts, not the
    // message's. The nested parameter says 0x12, or 18, where a parent of 14 has 10 left. A count
    // of 0x60 is 96 bits, or 12 bytes, with 2 present, while 0x01F8 is 504 bits in 63 bytes that
    // are all there. 0xE4 is TV type 100, which cannot be skipped because nothing tells its size.
    const MalformedCase cases[] = {
        {"TLV length below its header", TagReportData(kEpc96, 3),
         "parameter 240 has length 3, below its 4-byte header"},
        {"TLV length beyond the message", TagReportData(kEpc96, 40),
         "parameter 240 of length 40 overruns its parent (17 bytes left)"},
        {"TLV header cut short", {0x00, 0xF0, 0x00}, "parameter header cut short"},
        {"TV cut by its parent's length", TagReportData(Concat({kEpc96, antenna}), 4 + 13 + 2),
         "TV parameter 1 overruns its parent"},
        {"nested TLV overrunning its parent",
         TagReportData(Concat({{0x00, 0xF1, 0x00, 0x12, 0x00, 0x60}, Bytes(12, 0xAB)}), 4 + 10),
         "parameter 241 of length 18 overruns its parent (10 bytes left)"},
        {"EPC bits beyond the EPCData length",
         TagReportData({0x00, 0xF1, 0x00, 0x08, 0x00, 0x60, 0xAB, 0xCD}),
         "field of 12 bytes runs past its end (2 left)"},
        {"EPC above 496 bits",
         TagReportData(Concat({{0x00, 0xF1, 0x00, 0x45, 0x01, 0xF8}, Bytes(63, 0x01)})),
         "EPC of 504 bits exceeds the 496-bit limit"},
        {"unknown TV type", TagReportData(Concat({kEpc96, {0xE4, 0x00}})),
         "unknown TV parameter type 100"},
        {"tag without EPC", TagReportData(antenna), "TagReportData without an EPC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Caught by hand because the text matters as well as the type: it must name the rule that
        // failed, not just any error the bytes might cause.
        try {
            DecodeReport(c.body);
            ADD_FAILURE() << "decoded";
        } catch (const llrp::FrameError& error) {
            EXPECT_STREQ(error.what(), c.error);
        }
    }
}

TEST(RoAccessReport, SkipsUnknownAndVendorParameters) {
    // A TLV of unknown type can be stepped over because it tells its own length, here 4 + 3 = 7.
    const Bytes unknown = {0x03, 0x84, 0x00, 0x07, 0x01, 0x02, 0x03};  // TLV type 900
    // Type 1023 is the protocol's Custom parameter: a 4-byte header, 4 bytes of vendor, 4 of
    // subtype and 2 of data make the length of 14.
    const Bytes custom = {0x03, 0xFF, 0x00, 0x0E, 0x00, 0x00, 0x00,
                          0x01, 0x00, 0x00, 0x00, 0x02, 0xAA, 0xBB};
    const Bytes channel = {0x87, 0x00, 0x05};  // a known TV the kit does not use
    // The skipped parameters stand both beside the tag and inside it. The antenna comes last
    // within the tag, so reading 2 there shows that each skip ended on the right byte.
    const Bytes body = Concat(
        {unknown, TagReportData(Concat({kEpc96, unknown, channel, custom, {0x81, 0x00, 0x02}})),
         custom});
    const auto tags = DecodeReport(body);
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0].epc.back(), 0x23);
    EXPECT_EQ(tags[0].antenna, 2);
}

TEST(RoAccessReport, TakesEpcDataOfAnyLengthAndUptimeTimestamps) {
    // Parameter 241 gives its size in bits, 0x10 = 16, so two EPC bytes follow. The TV 0x83 is the
    // uptime timestamp, 0x0100 = 256, and must not be reported as UTC.
    const Bytes body = TagReportData({0x00, 0xF1, 0x00, 0x08, 0x00, 0x10, 0x0A, 0xFF,  // 16-bit EPC
                                      0x83, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00});
    const auto tags = DecodeReport(body);
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0].epc, Bytes({0x0A, 0xFF}));
    EXPECT_EQ(tags[0].first_seen_uptime_us, 256u);
    EXPECT_FALSE(tags[0].first_seen_utc_us);
}

TEST(Header, RejectsLengthsOutsideTheFrameLimits) {
    try {
        llrp::DecodeHeader(Bytes{0x04, 0x3D, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x01});
        ADD_FAILURE() << "short length accepted";
    } catch (const llrp::FrameError& error) {
        EXPECT_STREQ(error.what(), "message length 9 below the 10-byte header");
    }
    try {
        // The length 0x00100001 is 1048577, one byte above the limit. It has an exception type of
        // its own, FrameTooLarge.
        llrp::DecodeHeader(Bytes{0x04, 0x3D, 0x00, 0x10, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01});
        ADD_FAILURE() << "oversized length accepted";
    } catch (const llrp::FrameTooLarge& error) {
        EXPECT_STREQ(error.what(), "message length 1048577 exceeds the limit of 1048576 bytes");
    }
    // Three bytes are too few even for the header, so no length can be read from them.
    EXPECT_THROW(llrp::DecodeHeader(Bytes{0x04, 0x3D, 0x00}), llrp::FrameError);
}

TEST(FrameAssembler, CutsAStreamFedByteByByteIntoItsMessages) {
    // Its length of 10 is the header alone, so the frame must come out with an empty body, without
    // waiting for more bytes.
    const Bytes keepalive = {0x04, 0x3E, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x22};
    const Bytes stream = Concat({kOneTagReport, keepalive, kOneTagReport});
    llrp::FrameAssembler assembler;
    std::vector<llrp::Frame> frames;
    for (uint8_t byte : stream) {
        // The span points at the loop variable, which is gone after this round, so the assembler
        // has to copy what it is fed.
        assembler.Feed(std::span<const uint8_t>(&byte, 1));
        while (auto frame = assembler.Next()) frames.push_back(std::move(*frame));
    }
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].body, BodyOf(kOneTagReport));
    EXPECT_EQ(frames[1].header.type, llrp::msg::kKeepalive);
    EXPECT_EQ(frames[1].header.id, 0x22u);
    EXPECT_TRUE(frames[1].body.empty());
    EXPECT_EQ(frames[2].header.id, 16u);
}

// Every chunk ends inside the next message, past its header: what was taken must not pile up.
TEST(FrameAssembler, HoldsNoMoreThanTheIncompleteMessageOfALongStream) {
    // The first chunk of 20 bytes ends inside message one. Each chunk of 44 after it completes one
    // message and leaves 20 bytes of the next, until a last chunk of 24 completes message 1000 and
    // leaves nothing.
    const size_t offset = 20;
    Bytes stream;
    for (int i = 0; i < 1000; ++i)
        stream.insert(stream.end(), kOneTagReport.begin(), kOneTagReport.end());
    llrp::FrameAssembler assembler;
    size_t frames = 0;
    size_t most_held = 0;
    for (size_t start = 0; start < stream.size();) {
        const size_t size =
            std::min(start == 0 ? offset : kOneTagReport.size(), stream.size() - start);
        assembler.Feed(std::span<const uint8_t>(stream).subspan(start, size));
        start += size;
        while (assembler.Next()) ++frames;
        // Measured after the complete messages are taken out, so it counts only what the assembler
        // keeps between chunks.
        most_held = std::max(most_held, assembler.held());
    }
    EXPECT_EQ(frames, 1000u);
    EXPECT_EQ(most_held, offset);
    EXPECT_EQ(assembler.held(), 0u);
}

TEST(FrameAssembler, GivesUpOnAnOversizedHeaderBeforeItsBodyArrives) {
    llrp::FrameAssembler assembler;
    // The announced length is 4294967295. Only these 10 bytes are ever fed, so Next has to judge
    // the length by itself; waiting for the body would mean holding whatever arrives.
    const Bytes header = {0x04, 0x3D, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x01};
    assembler.Feed(header);
    EXPECT_THROW(assembler.Next(), llrp::FrameTooLarge);
}

TEST(Status, DescribesTheErrorTreeTheReaderPointsTo) {
    // LLRPStatus{101, "bad"} -> ParameterError{177, 201 -> FieldError{2, 300}}.
    const Bytes body = {0x01, 0x1F, 0x00, 0x1B, 0x00, 0x65, 0x00, 0x03, 'b',
                        'a',  'd',  0x01, 0x21, 0x00, 0x10, 0x00, 0xB1, 0x00,
                        0xC9, 0x01, 0x20, 0x00, 0x08, 0x00, 0x02, 0x01, 0x2C};
    // The nesting shows in the lengths: the status takes all 27 bytes, 11 of them its header, code
    // and text. The ParameterError takes the other 16, of which the FieldError is the last 8.
    const llrp::Status status = llrp::DecodeStatusResponse(llrp::ByteReader(body));
    EXPECT_EQ(status.code, 101);
    EXPECT_EQ(status.description, "bad");
    // Made from both levels of the tree, outermost first, with 201 and 300 turned into their
    // names.
    EXPECT_EQ(status.detail, "parameter 177 (P_FieldError), field 2 (A_Invalid)");
    EXPECT_FALSE(status.ok());
}

TEST(Status, FollowsADeeplyNestedErrorTreeOnlySoFar) {
    Bytes tree;
    for (int depth = 0; depth < 40; ++depth) {
        // Built from the inside out: each round puts 8 bytes in front, a 4-byte header, parameter
        // type 177 and error code 200, so the length is that of the tree so far plus 8. The
        // finished tree has 40 * 8 = 320 bytes, which needs both length bytes.
        const size_t length = 8 + tree.size();
        tree = Concat({{0x01, 0x21, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length),
                        0x00, 0xB1, 0x00, 0xC8},
                       tree});
    }
    const size_t length = 8 + tree.size();
    const Bytes body = Concat({{0x01, 0x1F, static_cast<uint8_t>(length >> 8),
                                static_cast<uint8_t>(length), 0x00, 0x64, 0x00, 0x00},
                               tree});
    const llrp::Status status = llrp::DecodeStatusResponse(llrp::ByteReader(body));
    EXPECT_EQ(status.code, 100);
    size_t parts = 0;
    // Each described level contains the word once, so counting it counts the levels followed.
    for (size_t at = status.detail.find("parameter"); at != std::string::npos;
         at = status.detail.find("parameter", at + 1)) {
        ++parts;
    }
    // Sixteen of the 40 levels are described and the rest dropped without an error. The limit
    // keeps a message from setting how deep the decoder goes.
    EXPECT_EQ(parts, 16u);
}

TEST(Status, AResponseWithoutStatusIsMalformed) {
    // An empty body must not pass for a status that is ok.
    EXPECT_THROW(llrp::DecodeStatusResponse(llrp::ByteReader(Bytes{})), llrp::FrameError);
}

TEST(Encoders, MatchTheProtocolsWorkedExamples) {
    llrp::RoSpec spec;
    spec.id = 1;
    spec.stop_trigger = llrp::kStopTriggerDuration;
    spec.duration_ms = 5000;
    spec.antennas = {1, 2};
    spec.protocols = {llrp::kProtocolGen2};
    spec.report_selector = llrp::kKitSelector;
    spec.report_trigger = llrp::kReportAtEndOfRoSpec;
    // Every length includes the parameters nested inside, so a change to one field's size alters
    // all its parents. The ROSpec's 0x43 is 67: 10 bytes up to its state, then 18 of boundaries,
    // 26 of AISpec and 13 of report settings. The message adds its own 10 to give 0x4D. The
    // duration 5000 appears as 0x1388.
    const Bytes add_rospec = {0x04, 0x14, 0x00, 0x00, 0x00, 0x4D, 0x00, 0x00, 0x00, 0x03, 0x00,
                              0xB1, 0x00, 0x43, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xB2,
                              0x00, 0x12, 0x00, 0xB3, 0x00, 0x05, 0x00, 0x00, 0xB6, 0x00, 0x09,
                              0x01, 0x00, 0x00, 0x13, 0x88, 0x00, 0xB7, 0x00, 0x1A, 0x00, 0x02,
                              0x00, 0x01, 0x00, 0x02, 0x00, 0xB8, 0x00, 0x09, 0x00, 0x00, 0x00,
                              0x00, 0x00, 0x00, 0xBA, 0x00, 0x07, 0x00, 0x01, 0x01, 0x00, 0xED,
                              0x00, 0x0D, 0x02, 0x00, 0x00, 0x00, 0xEE, 0x00, 0x06, 0x16, 0x80};
    EXPECT_EQ(llrp::EncodeAddRoSpec(3, spec), add_rospec);

    // The default status is code 0 with an empty description, 8 bytes, and the header makes 18.
    const Bytes close_response = {0x04, 0x04, 0x00, 0x00, 0x00, 0x12, 0x00, 0x00, 0x00,
                                  0x01, 0x01, 0x1F, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(llrp::EncodeStatusMessage(llrp::msg::kCloseConnectionResponse, 1, {}),
              close_response);

    llrp::ReaderEvents greeting;
    greeting.utc_us = 0x00060DD71011DDC0;
    // Zero is a value here and not an absence: setting it writes the parameter 0x0100 at the end
    // of the message. The next example leaves it unset and has no such parameter.
    greeting.connection_attempt = 0;
    const Bytes connection_attempt = {0x04, 0x3F, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00,
                                      0x00, 0x00, 0x00, 0xF6, 0x00, 0x16, 0x00, 0x80,
                                      0x00, 0x0C, 0x00, 0x06, 0x0D, 0xD7, 0x10, 0x11,
                                      0xDD, 0xC0, 0x01, 0x00, 0x00, 0x06, 0x00, 0x00};
    EXPECT_EQ(llrp::EncodeReaderEvents(0, greeting), connection_attempt);

    llrp::ReaderEvents ended;
    ended.utc_us = 0x00060DD7106F4D80;
    ended.rospec_events = {{llrp::kRoSpecEnded, 1}};
    const Bytes end_of_rospec = {0x04, 0x3F, 0x00, 0x00, 0x00, 0x27, 0x00, 0x00, 0x00, 0x11,
                                 0x00, 0xF6, 0x00, 0x1D, 0x00, 0x80, 0x00, 0x0C, 0x00, 0x06,
                                 0x0D, 0xD7, 0x10, 0x6F, 0x4D, 0x80, 0x00, 0xF9, 0x00, 0x0D,
                                 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(llrp::EncodeReaderEvents(17, ended), end_of_rospec);
}

TEST(Decoders, ReadBackWhatTheEncodersWrite) {
    // Fields that went through both directions must come back unchanged. An error made alike on
    // both sides would pass here, which is what the literal bytes of the test before are for.
    llrp::RoSpec spec;
    spec.id = 7;
    spec.stop_trigger = llrp::kStopTriggerDuration;
    spec.duration_ms = 200;
    spec.antennas = {2};
    spec.protocols = {llrp::kProtocolGen2};
    spec.report_selector = llrp::kKitSelector;
    const auto message = llrp::EncodeAddRoSpec(9, spec);
    const llrp::RoSpec back = llrp::DecodeAddRoSpec(llrp::ByteReader(BodyOf(message)));
    EXPECT_EQ(back.id, 7u);
    EXPECT_EQ(back.duration_ms, 200u);
    EXPECT_EQ(back.antennas, std::vector<uint16_t>{2});
    EXPECT_EQ(back.report_selector, llrp::kKitSelector);

    llrp::CapabilitiesResponse capabilities;
    // The two antennas have one and two protocols, so the decoder has to use each entry's own
    // count to find where the next begins.
    capabilities.general = llrp::GeneralCapabilities{4, true, "fw", {{1, {1}}, {2, {0, 1}}}};
    capabilities.regulatory = llrp::RegulatoryCapabilities{840, 1};
    const auto answer = llrp::EncodeCapabilitiesResponse(5, capabilities, true);
    const auto decoded = llrp::DecodeCapabilitiesResponse(llrp::ByteReader(BodyOf(answer)));
    EXPECT_TRUE(decoded.status.ok());
    // Both parts are optional, so this has to stop the test before they are dereferenced.
    ASSERT_TRUE(decoded.general && decoded.regulatory);
    EXPECT_EQ(decoded.general->max_antennas, 4);
    EXPECT_EQ(decoded.general->firmware, "fw");
    ASSERT_EQ(decoded.general->antenna_protocols.size(), 2u);
    EXPECT_EQ(decoded.general->antenna_protocols[1].protocols, Bytes({0, 1}));
    EXPECT_EQ(decoded.regulatory->country_code, 840);
    EXPECT_EQ(decoded.regulatory->communications_standard, 1);
}

TEST(Decoders, AnAiSpecAnnouncingMoreAntennasThanItHoldsIsMalformed) {
    // ROSpec{1, 0, 0; ROBoundarySpec{start 0, stop 0}; AISpec{count 60000, one id}}.
    const Bytes body = {0x00, 0xB1, 0x00, 0x24, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xB2,
                        0x00, 0x12, 0x00, 0xB3, 0x00, 0x05, 0x00, 0x00, 0xB6, 0x00, 0x09, 0x00,
                        0x00, 0x00, 0x00, 0x00, 0x00, 0xB7, 0x00, 0x08, 0xEA, 0x60, 0x00, 0x01};
    // The count 0xEA60 is 60000, while the AISpec's length of 8 leaves room for a single 2-byte
    // id. The decoder has to compare the count with the bytes present and say so, and the test
    // looks only for that part of the text.
    try {
        llrp::DecodeAddRoSpec(llrp::ByteReader(body));
        ADD_FAILURE() << "decoded";
    } catch (const llrp::FrameError& error) {
        EXPECT_THAT(error.what(), HasSubstr("announces 60000 antennas"));
    }
}

TEST(Names, NameMessagesAndStatusesBothWays) {
    EXPECT_EQ(llrp::MessageName(llrp::msg::kAddRoSpec), "ADD_ROSPEC");
    // A number without a name still gives a readable text that contains it, so a caller can log
    // any type or status.
    EXPECT_EQ(llrp::MessageName(999), "message type 999");
    EXPECT_EQ(llrp::MessageTypeFromName("START_ROSPEC"), llrp::msg::kStartRoSpec);
    // The lookup by name heeds case and gives an empty result for a name it does not know.
    EXPECT_FALSE(llrp::MessageTypeFromName("start_rospec"));
    EXPECT_EQ(llrp::StatusName(401), "R_DeviceError");
    EXPECT_EQ(llrp::StatusName(7), "status 7");
}

}  // namespace
