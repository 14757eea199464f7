// The tag text record that save_raw_rfid reads from its input: any bytes parse or fail with the
// two exceptions its description names. A record that parses and holds only what the format
// allows reads back the same once formatted again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "rfid_text_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    RFIDTextRecord record;
    try {
        record = ParseRFIDTextRecord(text);
    } catch (const std::invalid_argument&) {
        return 0;
    } catch (const std::out_of_range&) {
        return 0;
    }
    if (record.tag_id.size() > 124 ||
        record.tag_id.find_first_not_of("0123456789ABCDEF") != std::string::npos) {
        return 0;
    }
    const std::string again = FormatRFIDTextRecord(record.antenna, record.tag_id, record.rssi);
    const RFIDTextRecord back = ParseRFIDTextRecord(again);
    if (back.antenna != record.antenna || back.tag_id != record.tag_id ||
        back.rssi != record.rssi) {
        std::abort();
    }
    return 0;
}
