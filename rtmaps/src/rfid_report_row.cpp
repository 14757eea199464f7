/*
 * Turns sampled vehicle vectors and a parsed tag record into the fields of a CSV row, a log line
 * with the same values, and the report's file name. The element indexes below serve both the
 * length check and the copy, so FindShortSensorInput has to pass before TakeVehicleSample reads
 * its spans. BuildReportSummary labels the output of BuildReportRow instead of formatting again,
 * which keeps log line and row identical. Nothing is kept between calls.
 */
#include "rfid_report_row.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;

// The element each input must hold for a row.
constexpr std::size_t kSpeedElement = 0;
constexpr std::size_t kHeadingElement = 2;
constexpr std::size_t kNavigationElement = 13;
constexpr std::size_t kLatitudeElement = 0;
constexpr std::size_t kLongitudeElement = 1;
constexpr std::size_t kSatellitesElement = 9;
constexpr std::size_t kCorrectionAgeElement = 11;  // the last one of iGPSPos a row uses

// `needed` is an index, not a count, so the size has to be greater than it: for element 13, a
// vector of 13 values is too short and one of 14 passes.
std::optional<std::string> TooShort(const char* input, std::span<const double> values,
                                    std::size_t needed) {
    if (values.size() > needed) return std::nullopt;
    return std::string("Input too short: ") + input + " holds " + std::to_string(values.size()) +
           " values, the row needs element " + std::to_string(needed);
}

}  // namespace

std::optional<std::string> FindShortSensorInput(const SensorInputs& inputs) {
    if (auto text = TooShort("iSpeed", inputs.speed, kSpeedElement)) return text;
    if (auto text = TooShort("iEFKEuler", inputs.euler, kHeadingElement)) return text;
    if (auto text = TooShort("iEKFNav", inputs.nav, kNavigationElement)) return text;
    // One check covers every iGPSPos read: when element 11 exists, 0, 1 and 9 do too. A row that
    // starts to use a higher element must have that one checked here.
    return TooShort("iGPSPos", inputs.gps, kCorrectionAgeElement);
}

// Indexing a span is not bounds-checked, so a vector that is too short would be read past its end.
VehicleSample TakeVehicleSample(const SensorInputs& inputs) {
    VehicleSample sample;
    sample.speed = inputs.speed[kSpeedElement];
    sample.heading = inputs.euler[kHeadingElement];
    sample.navigationStatus = inputs.nav[kNavigationElement];
    sample.latitude = inputs.gps[kLatitudeElement];
    sample.longitude = inputs.gps[kLongitudeElement];
    sample.satellites = inputs.gps[kSatellitesElement];
    sample.correctionAge = inputs.gps[kCorrectionAgeElement];
    return sample;
}

int FixType(double navigationStatus) {
    // -2^63 is exact as a double; 2^63 is the first value above the range.
    constexpr double kLowest = -9223372036854775808.0;
    constexpr double kBeyondHighest = 9223372036854775808.0;
    // The range is tested before the cast because converting a double that does not fit the
    // integer type is undefined behaviour. NaN needs isfinite, since both comparisons are false
    // for it.
    if (!std::isfinite(navigationStatus) || navigationStatus < kLowest ||
        navigationStatus >= kBeyondHighest) {
        return 0;
    }
    const auto truncated = static_cast<std::int64_t>(navigationStatus);
    // The conversion to unsigned works modulo 2^64, so the mask sees the two's complement bits of
    // a negative value. Example: 20.7 truncates to 20, binary 10100, and gives 4.
    return static_cast<int>(static_cast<std::uint64_t>(truncated) & 0xFu);
}

double CourseDegrees(double headingRadians) {
    return headingRadians * kDegreesPerRadian;
}

std::string FormatFixed(double value) {
    // printf would follow the process locale; a decimal comma would add a column to the row.
    char text[std::numeric_limits<double>::max_exponent10 + 16];
    // The longest finite result has a sign, 309 digits, a point and six decimals, 317 characters
    // in all. The buffer holds 308 + 16 = 324, so the conversion cannot run out of room.
    const auto written =
        std::to_chars(std::begin(text), std::end(text), value, std::chars_format::fixed, 6);
    return std::string(std::begin(text), written.ptr);
}

// The order of the fields is relied on by BuildReportSummary, which pairs them with its labels by
// position. The satellite count is a double and is written as one, 12 as "12.000000".
std::vector<std::string> BuildReportRow(const std::string& vehicleName, const std::string& date,
                                        const std::string& time, const VehicleSample& sample,
                                        const RFIDTextRecord& record) {
    return {vehicleName,
            date,
            time,
            std::to_string(FixType(sample.navigationStatus)),
            FormatFixed(sample.satellites),
            FormatFixed(sample.correctionAge),
            FormatFixed(CourseDegrees(sample.heading)),
            FormatFixed(sample.speed),
            FormatFixed(sample.latitude),
            FormatFixed(sample.longitude),
            std::to_string(record.antenna),
            record.tag_id,
            std::to_string(record.rssi)};
}

std::string BuildReportSummary(const std::string& date, const std::string& time,
                               const VehicleSample& sample, const RFIDTextRecord& record) {
    // The row's fields from the date on, each behind its column name.
    static constexpr const char* kLabels[] = {", UTC_DATE:",
                                              ", UTC_TIME:",
                                              ", FIX_TYPE:",
                                              ", NUMBER_OF_SATS:",
                                              ", CORRECTION_AGE:",
                                              ", COURSE:",
                                              ", SPEED:",
                                              ", LAT:",
                                              ", LON:",
                                              ", RECEIVING_ANTENNA:",
                                              ", TAG_ID:",
                                              ", RSSI:"};
    // The empty vehicle name only fills field 0. The twelve labels belong to fields 1 to 12, hence
    // the offset of one in the loop.
    const std::vector<std::string> fields = BuildReportRow("", date, time, sample, record);
    std::string summary;
    for (std::size_t at = 0; at < std::size(kLabels); ++at) {
        summary += kLabels[at];
        summary += fields[at + 1];
    }
    return summary;
}

// Nothing is put between file name and date: "/data", "run", "20240131" and "101500" give
// "/data/run20240131_101500.csv".
std::string ReportFileName(const std::string& filePath, const std::string& fileName,
                           const std::string& date, const std::string& time) {
    return filePath + "/" + fileName + date + "_" + time + ".csv";
}
