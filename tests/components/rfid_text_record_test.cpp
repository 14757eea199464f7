/*
 * Checks both directions of the one-line text that carries an antenna number, a tag id and an
 * RSSI. Tables of texts go through the parser, one for accepted records and one for refused ones,
 * where the exception type and message both count. The writer is compared with literal texts, and
 * its longest record is fed back to the parser so that the two stay in step.
 */
#include "rfid_text_record.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

struct ParseCase {
    const char* text;
    std::int32_t antenna;
    const char* tagId;
    std::int32_t rssi;
};

TEST(ParseRFIDTextRecord, CutsTheRecordAtItsLabels) {
    // Each number is read like std::stoi reads it: leading blanks and a sign are taken, and
    // reading stops at the first character that is no digit, so "-61 dBm" gives -61 and "\t\n12x"
    // gives 12. Text before the first label is skipped.
    const ParseCase cases[] = {
        {"Antenna :2 ID :ABC123 RSSI :-61", 2, "ABC123", -61},
        {"Antenna :2 ID :000000000000000000000123 RSSI :-61", 2, "000000000000000000000123", -61},
        {"xyzAntenna :1 ID :AB RSSI :2", 1, "AB", 2},
        {"Antenna :1 ID : RSSI :-5", 1, "", -5},
        {"Antenna : 3 ID :AB RSSI : -70", 3, "AB", -70},
        {"Antenna :1 ID :AB RSSI :-61 dBm", 1, "AB", -61},
        {"Antenna :+7 ID :AB RSSI :+0", 7, "AB", 0},
        {"Antenna :255 ID :E2 RSSI :-2147483648", 255, "E2", -2147483647 - 1},
        {"Antenna :2147483647 ID :E2 RSSI :\t\n12x", 2147483647, "E2", 12},
        // The tag id is taken unchanged, blanks and all.
        {"Antenna :4 ID : a b  RSSI :1", 4, " a b ", 1},
        // Leading zeros are digits like any other.
        {"Antenna :0007 ID :AB RSSI :-0061", 7, "AB", -61},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // An exception here ends the whole test, so the cases after it do not run; the trace names
        // the text that caused it.
        const RFIDTextRecord record = ParseRFIDTextRecord(c.text);
        EXPECT_EQ(record.antenna, c.antenna);
        EXPECT_EQ(record.tag_id, c.tagId);
        EXPECT_EQ(record.rssi, c.rssi);
    }
}

TEST(ParseRFIDTextRecord, ReadsRecordsItsWriterMakes) {
    // The size adds up as 9 for "Antenna :", 3 for 255, 5 for " ID :", 124 for the id, 7 for "
    // RSSI :" and 11 for -2147483648, which makes 159. A change to a label or to the limit has to
    // keep this sum.
    const std::string longest(124, 'F');
    const std::string text = FormatRFIDTextRecord(255, longest, -2147483647 - 1);
    EXPECT_EQ(text.size(), kMaxRFIDTextRecordSize);
    const RFIDTextRecord record = ParseRFIDTextRecord(text);
    EXPECT_EQ(record.antenna, 255);
    EXPECT_EQ(record.tag_id, longest);
    EXPECT_EQ(record.rssi, -2147483647 - 1);
}

enum class Thrown { InvalidArgument, OutOfRange };

struct FailureCase {
    std::string text;
    Thrown type;
    const char* message;
};

TEST(ParseRFIDTextRecord, RejectsRecordsInTheOrderOfItsChecks) {
    // Several records break more than one rule, and the expected message tells which check comes
    // first: the antenna label, the id label after it, the antenna number, the RSSI label, then
    // the RSSI number.
    const FailureCase cases[] = {
        {"", Thrown::InvalidArgument, "No found Antenne :"},
        {"antenna :1 ID :AB RSSI :1", Thrown::InvalidArgument, "No found Antenne :"},
        {"Antenna :1", Thrown::InvalidArgument, "No found ID :"},
        {" ID :AB Antenna :1 RSSI :2", Thrown::InvalidArgument, "No found ID :"},
        // The separator needs its blank.
        {"Antenna :1ID :AB RSSI :2", Thrown::InvalidArgument, "No found ID :"},
        {"Antenna : ID :AB RSSI :1", Thrown::InvalidArgument, "invalid stoi argument"},
        {"Antenna :- ID :AB RSSI :1", Thrown::InvalidArgument, "invalid stoi argument"},
        {"Antenna :x1 ID :AB RSSI :1", Thrown::InvalidArgument, "invalid stoi argument"},
        // An empty antenna is found before the missing RSSI.
        {"Antenna : ID :AB", Thrown::InvalidArgument, "invalid stoi argument"},
        {"Antenna :99999999999 ID :AB RSSI :1", Thrown::OutOfRange, "stoi argument out of range"},
        {"Antenna :2147483648 ID :AB RSSI :1", Thrown::OutOfRange, "stoi argument out of range"},
        {"Antenna :-2147483649 ID :AB RSSI :1", Thrown::OutOfRange, "stoi argument out of range"},
        {"Antenna :1 ID :AB", Thrown::InvalidArgument, "No found RSSI :"},
        {"Antenna :1 ID :ABRSSI :1", Thrown::InvalidArgument, "No found RSSI :"},
        {"Antenna :1 ID :AB RSSI :", Thrown::InvalidArgument, "invalid stoi argument"},
        {"Antenna :1 ID :AB RSSI :dBm", Thrown::InvalidArgument, "invalid stoi argument"},
        {"Antenna :1 ID :AB RSSI :2147483648", Thrown::OutOfRange, "stoi argument out of range"},
        {"Antenna :1 ID :AB RSSI :-" + std::string(40, '9'), Thrown::OutOfRange,
         "stoi argument out of range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Neither exception type derives from the other, so each handler catches just its own kind
        // and compares it with the expected one. Another exception type leaves the loop and fails
        // the test.
        try {
            ParseRFIDTextRecord(c.text);
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(c.type, Thrown::InvalidArgument) << "std::invalid_argument";
            EXPECT_STREQ(error.what(), c.message);
        } catch (const std::out_of_range& error) {
            EXPECT_EQ(c.type, Thrown::OutOfRange) << "std::out_of_range";
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

TEST(FormatRFIDTextRecord, WritesTheLabelsAndNumbersWithNothingBetween) {
    EXPECT_EQ(FormatRFIDTextRecord(2, "000000000000000000000123", -61),
              "Antenna :2 ID :000000000000000000000123 RSSI :-61");
    // With an empty id the two labels stand side by side, a form the parser reads back as an empty
    // id.
    EXPECT_EQ(FormatRFIDTextRecord(0, "", 0), "Antenna :0 ID : RSSI :0");
    EXPECT_EQ(FormatRFIDTextRecord(17, "0A", 5), "Antenna :17 ID :0A RSSI :5");
}

}  // namespace
