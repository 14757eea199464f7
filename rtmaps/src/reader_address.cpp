/*
 * Decides whether a text is a network address fit to be pinged, and pings it. The text must pass
 * as four decimal numbers or as a host name before it reaches the ping command, which RunCommand
 * starts without a shell. The answer is then looked for in the printed output, since RunCommand
 * does not return the exit status.
 */
#include "reader_address.h"

#include <arpa/inet.h>

#include <cstddef>

#include "process.h"

namespace {

constexpr std::size_t kMaxAddressLength = 63;
constexpr const char* kEchoReplyMarker = "ttl=";

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// One number of a dotted-decimal address: 0 to 255, "0" or digits not starting with 0.
bool IsAddressByte(const std::string& text, std::size_t begin, std::size_t end) {
    const std::size_t length = end - begin;
    // Three digits at most keep the value under 1000, so the sum below cannot overflow. "256"
    // passes here and fails at the end.
    if (length < 1 || length > 3) return false;
    if (length > 1 && text[begin] == '0') return false;
    int value = 0;
    for (std::size_t at = begin; at < end; ++at) {
        if (!IsDigit(text[at])) return false;
        value = value * 10 + (text[at] - '0');
    }
    return value <= 255;
}

// "1.2.3" fails at the third piece, which has no dot after it; "1.2.3.4.5" fails at the fourth,
// which still has one.
bool IsDottedDecimal(const std::string& text) {
    std::size_t begin = 0;
    for (int piece = 0; piece < 4; ++piece) {
        std::size_t end = text.find('.', begin);
        if (piece == 3) {
            if (end != std::string::npos) return false;
            end = text.size();
        } else if (end == std::string::npos) {
            return false;
        }
        if (!IsAddressByte(text, begin, end)) return false;
        begin = end + 1;
    }
    return true;
}

bool IsHostName(const std::string& text) {
    if (!IsLetter(text.front()) && !IsDigit(text.front())) return false;
    bool hasLetter = false;
    for (char c : text) {
        if (IsLetter(c)) {
            hasLetter = true;
        } else if (!IsDigit(c) && c != '-' && c != '.') {
            return false;
        }
    }
    return hasLetter;
}

// The resolver also reads hexadecimal, octal and fewer than four numbers ("0x7f000001",
// "0x7f.0.0.1", "127.1") as an address, another one than the text shows.
bool ReadsAsAnAddress(const std::string& text) {
    in_addr address{};
    return ::inet_aton(text.c_str(), &address) != 0;
}

}  // namespace

bool IsPlainNetworkAddress(const std::string& text) {
    if (text.empty() || text.size() > kMaxAddressLength) return false;
    return IsDottedDecimal(text) || (IsHostName(text) && !ReadsAsAnAddress(text));
}

bool IsReaderReachable(const std::string& address) {
    if (!IsPlainNetworkAddress(address)) return false;
    const std::string output = RunCommand("ping", {"-c", "1", "-W", "1", address});
    return output.find(kEchoReplyMarker) != std::string::npos;
}
