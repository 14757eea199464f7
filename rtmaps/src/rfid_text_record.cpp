#include "rfid_text_record.h"

#include <limits>
#include <stdexcept>
#include <string_view>

namespace {

constexpr std::string_view kAntennaLabel = "Antenna :";
constexpr std::string_view kIdSeparator = " ID :";
constexpr std::string_view kIdLabel = "ID :";
constexpr std::string_view kRssiSeparator = " RSSI :";
constexpr std::string_view kRssiLabel = "RSSI :";

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Base 10 after leading white space and one optional sign; the rest after the digits is
// ignored. Unlike std::stoi it throws with fixed texts of its own.
std::int32_t ConvertInteger(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && IsSpace(text[at])) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    if (at == text.size() || !IsDigit(text[at])) {
        throw std::invalid_argument("invalid stoi argument");
    }
    // Accumulated as a negative number so that the int32 minimum fits; the run of digits is read
    // to its end before the range is judged, as the conversion of the whole run would.
    constexpr std::int64_t kLowest = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t kHighest = std::numeric_limits<std::int32_t>::max();
    std::int64_t value = 0;
    bool outOfRange = false;
    for (; at < text.size() && IsDigit(text[at]); ++at) {
        if (outOfRange) continue;
        value = value * 10 - (text[at] - '0');
        if (value < kLowest) outOfRange = true;
    }
    if (!negative) {
        value = -value;
        if (value > kHighest) outOfRange = true;
    }
    if (outOfRange) throw std::out_of_range("stoi argument out of range");
    return static_cast<std::int32_t>(value);
}

}  // namespace

std::string FormatRFIDTextRecord(std::int32_t antenna, const std::string& tagId,
                                 std::int32_t rssi) {
    std::string text;
    text.reserve(kMaxRFIDTextRecordSize);
    text.append(kAntennaLabel);
    text.append(std::to_string(antenna));
    text.append(kIdSeparator);
    text.append(tagId);
    text.append(kRssiSeparator);
    text.append(std::to_string(rssi));
    return text;
}

RFIDTextRecord ParseRFIDTextRecord(const std::string& text) {
    const std::string_view view(text);
    RFIDTextRecord record;

    const std::size_t antennaLabel = view.find(kAntennaLabel);
    if (antennaLabel == std::string_view::npos) {
        throw std::invalid_argument("No found Antenne :");
    }
    const std::size_t antennaStart = antennaLabel + kAntennaLabel.size();

    const std::size_t idSeparator = view.find(kIdSeparator, antennaStart);
    if (idSeparator == std::string_view::npos) throw std::invalid_argument("No found ID :");

    record.antenna = ConvertInteger(view.substr(antennaStart, idSeparator - antennaStart));

    // Searched from the start of the whole text: in a well-formed record this is the label inside
    // the separator found above.
    const std::size_t tagStart = view.find(kIdLabel) + kIdLabel.size();

    const std::size_t rssiSeparator = view.find(kRssiSeparator, tagStart);
    if (rssiSeparator == std::string_view::npos) throw std::invalid_argument("No found RSSI :");

    record.tag_id = std::string(view.substr(tagStart, rssiSeparator - tagStart));

    const std::size_t rssiStart = view.find(kRssiLabel) + kRssiLabel.size();
    record.rssi = ConvertInteger(view.substr(rssiStart));
    return record;
}
