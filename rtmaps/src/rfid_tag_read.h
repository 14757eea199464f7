#pragma once

#include <string>

#include "rfid_read.h"

// What rfid_reader makes of one tag read of a reader cycle.

// The filter of rfid_reader: true when the EPC begins with seventeen "0" characters. A shorter
// text never matches.
bool MatchesTagFilter(const RFIDTagRecord& record);

// The log line of a tag read: "Tag ID: " EPC ", Antenna: " antenna ", RSSI: " rssi
// ", Timestamp: " ms since 1970 ", Read Count: " count, the numbers in decimal.
std::string DescribeTagRead(const RFIDTagRecord& record);

// The tag text record of the read (see rfid_text_record.h).
std::string MakeTagTextRecord(const RFIDTagRecord& record);
