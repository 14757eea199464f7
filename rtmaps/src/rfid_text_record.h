#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The tag text record that rfid_reader publishes on oRFID and save_raw_rfid reads on iRFID:
//
//   "Antenna :" antenna " ID :" tag id " RSSI :" rssi
//
// ASCII, one byte per character, nothing between the pieces, no terminator and no line end.
// The antenna and the RSSI are written in decimal ("-" before a negative value, no "+", no
// leading zeros); the tag id is the EPC in upper-case hexadecimal, 0 to 124 characters.
// Example: "Antenna :2 ID :000000000000000000000123 RSSI :-61" (49 bytes).

// The longest record the format allows: 9 + 3 (antenna 0 to 255) + 5 + 124 (a 62-byte EPC)
// + 7 + 11 (a signed 32-bit RSSI) bytes.
inline constexpr std::size_t kMaxRFIDTextRecordSize = 159;

// One parsed tag text record.
struct RFIDTextRecord {
    std::int32_t antenna = 0;
    std::string tag_id;  // as the record holds it; may be empty
    std::int32_t rssi = 0;
};

// The tag text record of one tag read.
std::string FormatRFIDTextRecord(std::int32_t antenna, const std::string& tagId, std::int32_t rssi);

// Cuts a tag text record at its labels and converts the two numbers. Bytes in front of
// "Antenna :" are ignored; the antenna runs from just behind that label to the first " ID :"
// after it; the tag id from 4 bytes after the first "ID :" of the text to the first " RSSI :"
// after that; the RSSI from 6 bytes after the first "RSSI :" of the text to the end. A number
// is read in base 10 after leading white space, with one optional sign; whatever follows its
// digits is ignored.
//
// Throws, checking in this order:
//   std::invalid_argument "No found Antenne :"   no "Antenna :"
//   std::invalid_argument "No found ID :"        no " ID :" behind the antenna label
//   std::invalid_argument "invalid stoi argument"  no digit where the antenna begins
//   std::out_of_range "stoi argument out of range" antenna outside int32
//   std::invalid_argument "No found RSSI :"      no " RSSI :" behind the tag id start
//   then the same two number failures for the RSSI.
// Keeps no state; safe from any thread.
RFIDTextRecord ParseRFIDTextRecord(const std::string& text);
