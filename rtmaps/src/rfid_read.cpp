#include "rfid_read.h"

#include <unistd.h>

#include <array>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "csv.h"
#include "log.h"
#include "reader_kit.h"

namespace {

constexpr const char* kErrorFormat = "Error %s: %s\n";
constexpr int kReaderErrorExit = 1;
constexpr int kSupportedRegionsExit = 153;
constexpr int kNoRegionExit = 157;
constexpr uint32_t kReadDurationMs = 200;
constexpr uint32_t kReadPlanWeight = 1000;
constexpr size_t kRegionCapacity = 32;
constexpr size_t kMaxAntennas = 16;
constexpr size_t kHexBufferSize = 128;

struct AntennaList {
    std::array<uint8_t, kMaxAntennas> numbers{};
    uint8_t count = 0;
};

// The pieces of the text between commas, in order; a piece that is not a decimal number from
// 1 to 255 gives 0. Pieces beyond the list's room are left out.
AntennaList ParseAntennas(const std::string& text) {
    AntennaList list;
    size_t start = 0;
    while (list.count < kMaxAntennas) {
        const size_t comma = text.find(',', start);
        const size_t end = comma == std::string::npos ? text.size() : comma;
        unsigned value = 0;
        const auto [stop, error] = std::from_chars(text.data() + start, text.data() + end, value);
        const bool valid = error == std::errc() && stop == text.data() + end && value <= 255;
        list.numbers[list.count++] = valid ? static_cast<uint8_t>(value) : 0;
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return list;
}

void Check(TMR_Reader& reader, TMR_Status status, const char* step,
           int exitCode = kReaderErrorExit) {
    if (status != TMR_SUCCESS) {
        ExitWithReaderError(exitCode, kErrorFormat, step, TMR_strerr(&reader, status));
    }
}

}  // namespace

void ExitWithReaderError(int exitCode, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    // The other components' threads go on running: static destructors must not run under them,
    // and the rows still in a report writer's buffer must reach the disk first.
    CloseEveryCSVWriterForExit();
    FlushLog();
    ::_exit(exitCode);
}

std::vector<RFIDTagRecord> ReadRFIDTags(std::string uri, std::string antennas) {
    std::vector<RFIDTagRecord> records;
    TMR_Reader reader;

    Check(reader, TMR_create(&reader, uri.c_str()), "creating reader");
    Check(reader, TMR_connect(&reader), "connecting reader");

    TMR_Region region = TMR_REGION_NONE;
    Check(reader, TMR_paramGet(&reader, TMR_PARAM_REGION_ID, &region), "getting region");
    if (region == TMR_REGION_NONE) {
        std::array<TMR_Region, kRegionCapacity> regionIds{};
        TMR_RegionList regions{regionIds.data(), static_cast<uint8_t>(kRegionCapacity), 0};
        Check(reader, TMR_paramGet(&reader, TMR_PARAM_SUPPORTED_REGIONS, &regions),
              "getting supported regions", kSupportedRegionsExit);
        if (regions.len == 0) {
            ExitWithReaderError(kNoRegionExit, kErrorFormat, "Reader doesn't supportany regions",
                                TMR_strerr(&reader, TMR_ERROR_INVALID_REGION));
        }
        const TMR_Region first = regions.list[0];
        Check(reader, TMR_paramSet(&reader, TMR_PARAM_REGION_ID, &first), "setting region");
    }

    // The plan refers to this list, which stays in place until the read is over.
    const AntennaList antennaList = ParseAntennas(antennas);
    TMR_ReadPlan plan;
    Check(reader,
          TMR_RP_init_simple(&plan, antennaList.count, antennaList.numbers.data(),
                             TMR_TAG_PROTOCOL_GEN2, kReadPlanWeight),
          "initializing the  read plan");
    Check(reader, TMR_paramSet(&reader, TMR_PARAM_READ_PLAN, &plan), "setting read plan");

    const bool uniqueByAntenna = true;
    Check(reader, TMR_paramSet(&reader, TMR_PARAM_UNIQUE_BY_ANTENNA, &uniqueByAntenna),
          "setting uniqueByAntenna");

    int32_t tagCount = 0;
    TMR_TagReadData* tagReads = nullptr;
    Check(reader, TMR_readIntoArray(&reader, kReadDurationMs, &tagCount, &tagReads),
          "reading tags");

    char hex[kHexBufferSize];
    try {
        for (int32_t i = 0; i < tagCount; ++i) {
            const TMR_TagReadData& read = tagReads[i];
            TMR_bytesToHex(read.tag.epc, read.tag.epcByteCount, hex);
            records.push_back(
                RFIDTagRecord{hex, read.antenna, read.rssi,
                              (static_cast<uint64_t>(read.timestampHigh) << 32) | read.timestampLow,
                              read.readCount});
        }
    } catch (...) {
        // A full heap: the reads and the connection are released before the exception leaves.
        std::free(tagReads);
        TMR_destroy(&reader);
        throw;
    }

    std::free(tagReads);
    TMR_destroy(&reader);
    return records;
}
