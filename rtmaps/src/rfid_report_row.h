#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "rfid_text_record.h"

// The content of one row of the RFID CSV report: a tag text record joined with the vehicle's
// motion and position sampled when the record arrived.

// The sampled input vectors of save_raw_rfid, as the host hands them over.
struct SensorInputs {
    std::span<const double> speed;  // iSpeed
    std::span<const double> euler;  // iEFKEuler
    std::span<const double> nav;    // iEKFNav
    std::span<const double> gps;    // iGPSPos
};

// The elements of the sampled inputs that a row uses.
struct VehicleSample {
    double speed = 0;             // iSpeed[0]
    double heading = 0;           // iEFKEuler[2], radians
    double navigationStatus = 0;  // iEKFNav[13]; the fix type is in the low four bits
    double latitude = 0;          // iGPSPos[0], degrees
    double longitude = 0;         // iGPSPos[1], degrees
    double satellites = 0;        // iGPSPos[9]
    double correctionAge = 0;     // iGPSPos[11]
};

// The first input, in the order iSpeed, iEFKEuler, iEKFNav, iGPSPos, whose vector does not hold
// the element a row needs, as a log text: "Input too short: iEKFNav holds 5 values, the row needs
// element 13". Nothing when all four are long enough.
std::optional<std::string> FindShortSensorInput(const SensorInputs& inputs);

// Copies the used elements out. Every input must be long enough (FindShortSensorInput).
VehicleSample TakeVehicleSample(const SensorInputs& inputs);

// The navigation status truncated toward zero to a signed 64-bit integer, then its low four
// bits (0 to 15; -1.0 gives 15). A value that is not finite or lies outside the 64-bit range
// gives 0.
int FixType(double navigationStatus);

// Radians to degrees, not brought into any range: a negative heading stays negative.
double CourseDegrees(double headingRadians);

// printf's "%f" in the "C" locale, whatever the process locale: six digits after the point, "-"
// before a negative value.
std::string FormatFixed(double value);

// The thirteen fields of a row, in the order of the report's header: vehicle, date, time,
// fix type, number of satellites, correction age, course, speed, latitude, longitude, antenna,
// tag id, RSSI. `date` is "%Y%m%d" and `time` "%H%M%S" in UTC.
std::vector<std::string> BuildReportRow(const std::string& vehicleName, const std::string& date,
                                        const std::string& time, const VehicleSample& sample,
                                        const RFIDTextRecord& record);

// The log line of a row without its vehicle: ", UTC_DATE:" date ", UTC_TIME:" time
// ", FIX_TYPE:" ... ", RSSI:" rssi, each value written as in the row.
std::string BuildReportSummary(const std::string& date, const std::string& time,
                               const VehicleSample& sample, const RFIDTextRecord& record);

// `filePath` + "/" + `fileName` + `date` + "_" + `time` + ".csv". A path that ends with a
// separator gets a second one.
std::string ReportFileName(const std::string& filePath, const std::string& fileName,
                           const std::string& date, const std::string& time);
