/*
 * Checks the filter on tag ids and the two texts built from one tag read, using hand-made records
 * with no reader.
 */
#include "rfid_tag_read.h"

#include <gtest/gtest.h>

#include <string>

namespace {

RFIDTagRecord Read(const std::string& tagId) {
    return {tagId, 1, -61, 0, 1};
}

TEST(MatchesTagFilter, NeedsSeventeenLeadingZeros) {
    struct Case {
        std::string tagId;
        bool matches;
    };
    // Seventeen zeros pass alone or with digits after them, while sixteen followed by a 1 are
    // refused although that id has 24 characters too.
    const Case cases[] = {
        {std::string(17, '0'), true},        {std::string(24, '0'), true},
        {"000000000000000001234567", true},  {std::string(16, '0'), false},
        {"000000000000000012345678", false}, {"0000000000000000A0000000", false},
        {"A00000000000000000000000", false}, {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tagId);
        EXPECT_EQ(MatchesTagFilter(Read(c.tagId)), c.matches);
    }
}

TEST(DescribeTagRead, NamesEveryFieldOfTheRead) {
    // The timestamp is 2^64 - 1, the largest unsigned 64-bit value, so printing it through a
    // signed type would show -1.
    const RFIDTagRecord record{"0A1B", 2, -100, 18446744073709551615u, 3};
    EXPECT_EQ(DescribeTagRead(record),
              "Tag ID: 0A1B, Antenna: 2, RSSI: -100, Timestamp: 18446744073709551615, "
              "Read Count: 3");
}

TEST(MakeTagTextRecord, WritesAntennaIdAndRssi) {
    EXPECT_EQ(MakeTagTextRecord({"000000000000000000000123", 2, -61, 1704067200123u, 1}),
              "Antenna :2 ID :000000000000000000000123 RSSI :-61");
}

}  // namespace
