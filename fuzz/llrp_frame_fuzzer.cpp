// Feeds arbitrary bytes through the LLRP framing and every message decoder. The first byte sets
// the size of the pieces the stream arrives in, as a socket would cut it. The only outcome
// allowed besides success is FrameError.

#include <cstddef>
#include <cstdint>
#include <span>

#include "llrp_codec.h"

namespace {

void DecodeEveryWay(const llrp::Frame& frame) {
    const auto attempt = [&](auto decode) {
        try {
            decode(frame.reader());
        } catch (const llrp::FrameError&) {
        }
    };
    attempt(llrp::DecodeRoAccessReport);
    attempt(llrp::DecodeReaderEventNotification);
    attempt(llrp::DecodeCapabilitiesResponse);
    attempt(llrp::DecodeStatusResponse);
    attempt(llrp::DecodeAddRoSpec);
    attempt(llrp::DecodeSetReaderConfig);
    attempt(llrp::DecodeRoSpecCommand);
    attempt(llrp::DecodeGetReaderCapabilities);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t piece = 1 + data[0] % 64;
    const std::span<const uint8_t> stream(data + 1, size - 1);
    llrp::FrameAssembler assembler;
    try {
        for (size_t at = 0; at < stream.size(); at += piece) {
            assembler.Feed(stream.subspan(at, std::min(piece, stream.size() - at)));
            while (auto frame = assembler.Next()) DecodeEveryWay(*frame);
        }
    } catch (const llrp::FrameError&) {
    }
    return 0;
}
