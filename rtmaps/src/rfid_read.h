#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One tag read of a reader cycle.
struct RFIDTagRecord {
    std::string tag_id;  // EPC in upper-case hexadecimal, two digits per byte; at most 124
    int32_t antenna;     // antenna of the read, 0 to 255
    int32_t rssi;        // as the reader kit reports it (dBm, negative as a rule)
    uint64_t timestamp;  // time of the read, milliseconds since 1970-01-01 00:00 UTC
    int32_t read_count;  // reads of this tag merged into this one
};

// One complete reader cycle: creates a reader for `uri` ("tmr://" and the reader's address),
// connects, sets the reader's first supported region when it has none, reads for 200 ms with
// the Gen2 protocol on the antennas of `antennas` (decimal numbers separated by commas: "1", "2",
// "1,2"), unique by antenna, and destroys the reader again. Returns the tag reads in the kit's
// order, possibly none.
// A reader error does not return: it ends the process through ExitWithReaderError with
// "Error <step>: <kit text>\n" on standard error and the step's exit code (1; 153 when the
// supported-regions query fails; 157 when the reader supports no region). An antenna text piece
// that is not a number from 1 to 255 becomes antenna 0, which the kit refuses as a read plan.
// Growing the result can throw (std::bad_alloc, std::length_error); the kit's reads are freed and
// the reader destroyed before the exception leaves.
std::vector<RFIDTagRecord> ReadRFIDTags(std::string uri, std::string antennas);

// Writes the formatted arguments to standard error (vfprintf), flushes and closes every open
// CSVWriter of the process, flushes the log, then ends the process with exitCode without running
// static destructors (the other threads of the process are still running).
[[noreturn]] void ExitWithReaderError(int exitCode, const char* format, ...);
