#pragma once

#include <string>

// True when `text` has 1 to 63 characters and is either an IPv4 address in dotted decimal
// (exactly four numbers of 0 to 255 joined by three dots, each written without leading zeros,
// so that no tool can read one as octal) or a host name: at least one letter, only letters,
// digits, "-" and ".", and a letter or a digit first, that the resolver does not read as a
// numeric address in a shorthand form (hexadecimal, octal, fewer than four numbers: "0x7f000001",
// "0x7f.0.0.1", "127.1", "2130706433"). Everything else (blanks, a ":" and a
// port, a path, quotes, any other character, a leading "-") gives false, so such a text can
// never be taken for an option or for more than one argument.
bool IsPlainNetworkAddress(const std::string& text);

// Whether the reader at `address` answers one echo request of the system's ping command
// ("ping -c 1 -W 1 ADDRESS", the reply marked by "ttl=" in its output). An address that is not
// a plain network address is not pinged and gives false, as does a ping that cannot be
// started. Throws std::runtime_error "_popen() failed!" when the ping's output cannot be piped.
bool IsReaderReachable(const std::string& address);
