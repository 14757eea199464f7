/*
 * Tests the EPC of a tag read against a fixed prefix of zeros and renders the read as a log line
 * or as a tag text record, whose layout is left to FormatRFIDTextRecord.
 */
#include "rfid_tag_read.h"

#include <string_view>

#include "rfid_text_record.h"

namespace {

constexpr std::string_view kFilterPrefix = "00000000000000000";  // seventeen zeros

}  // namespace

bool MatchesTagFilter(const RFIDTagRecord& record) {
    return std::string_view(record.tag_id).starts_with(kFilterPrefix);
}

std::string DescribeTagRead(const RFIDTagRecord& record) {
    return "Tag ID: " + record.tag_id + ", Antenna: " + std::to_string(record.antenna) +
           ", RSSI: " + std::to_string(record.rssi) +
           ", Timestamp: " + std::to_string(record.timestamp) +
           ", Read Count: " + std::to_string(record.read_count);
}

// Timestamp and read count are dropped, as the record has no place for them.
std::string MakeTagTextRecord(const RFIDTagRecord& record) {
    return FormatRFIDTextRecord(record.antenna, record.tag_id, record.rssi);
}
