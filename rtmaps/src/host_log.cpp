/*
 * Builds each report in a stream local to the call and passes the finished text to the host in one
 * call, so concurrent log lines share no buffer here. The level picks the host function and
 * decides whether the source location goes in front of the message.
 */
#include "host_log.h"

#include <sstream>
#include <string>

#include "log.h"
#include "maps_sdk.h"

namespace {

void WriteLocation(std::ostringstream& text, const std::source_location& location) {
    text << GetFileName(location.file_name()) << ':' << location.line() << ':'
         << PlainFunctionName(location.function_name());
}

}  // namespace

void HostLogCallback(const char* message, int level, std::source_location location) {
    std::ostringstream text;
    switch (level) {
        case 0:
            text << message;
            ReportExternalInfo(text.str(), 0);
            break;
        case 1:
            WriteLocation(text, location);
            text << " - " << message;
            ReportExternalInfo(text.str(), 0);
            break;
        case 2:
            text << message;
            ReportExternalWarning(text.str(), 0);
            break;
        case 3:
            text << message;
            ReportExternalError(text.str(), 0);
            break;
        // Unknown levels, negative ones included, still reach the host: level 7 keeps its number
        // in the text and is reported as an error.
        default:
            WriteLocation(text, location);
            text << " - (Error while looking importance level: " << level << " ) " << message;
            ReportExternalError(text.str(), 0);
            break;
    }
}
