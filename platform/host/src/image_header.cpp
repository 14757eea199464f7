/*
 * Converts IPL depth codes to OpenCV depths and byte counts, and builds image headers from a
 * requested geometry. MakeIplImageHeader checks its arguments first, computes the row step and
 * total size in 64 bits, and only then fills a zeroed header, so a caller gets either a consistent
 * header or std::invalid_argument. The depth conversion doubles as the test for a known depth. No
 * pixel memory is allocated here: attaching a buffer is left to whoever uses the header.
 */
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "engine_state.h"
#include "maps_sdk.h"

namespace MAPS::detail {

int CvDepthOfIplDepth(int iplDepth) {
    // The signed depths carry IPL_DEPTH_SIGN, which does not fit an int case label.
    switch (static_cast<unsigned>(iplDepth)) {
        case IPL_DEPTH_8U:
            return CV_8U;
        case IPL_DEPTH_8S:
            return CV_8S;
        case IPL_DEPTH_16U:
            return CV_16U;
        case IPL_DEPTH_16S:
            return CV_16S;
        case IPL_DEPTH_32S:
            return CV_32S;
        case IPL_DEPTH_32F:
            return CV_32F;
        case IPL_DEPTH_64F:
            return CV_64F;
        // OpenCV depths start at 0, so a negative result cannot be mistaken for one;
        // MakeIplImageHeader relies on that.
        default:
            return -1;
    }
}

int BytesOfIplDepth(int iplDepth) {
    // The low byte holds the bits per value, and the mask drops the sign flag: IPL_DEPTH_16S gives
    // 16 / 8 = 2. An unknown code still yields a number, so check it with CvDepthOfIplDepth first.
    return (iplDepth & 0xFF) / 8;
}

}  // namespace MAPS::detail

namespace {

struct ChannelLayout {
    const char* sequence;
    int channels;
    const char* colorModel;
};

// The colour model ignores channel order, which is why BGR and RGB share one.
constexpr ChannelLayout kLayouts[] = {
    {"GRAY", 1, "GRAY"}, {"BGR", 3, "RGB"},   {"RGB", 3, "RGB"},
    {"BGRA", 4, "RGBA"}, {"RGBA", 4, "RGBA"},
};

// colorModel and channelSeq are four characters, not terminated when all four are used.
void CopyCode(char (&target)[4], const char* code) {
    // Zeroing first pads short codes: "BGR" is stored as B, G, R, 0, while "BGRA" fills all four
    // characters.
    std::memset(target, 0, sizeof target);
    std::memcpy(target, code, std::min<std::size_t>(std::strlen(code), sizeof target));
}

}  // namespace

_IplImage MakeIplImageHeader(int width, int height, const char* channelSequence, int dataOrder,
                             int depth, int align) {
    // The match is exact and case-sensitive; a null sequence matches nothing and is refused below.
    const ChannelLayout* layout = nullptr;
    for (const auto& candidate : kLayouts) {
        if (channelSequence != nullptr && std::strcmp(channelSequence, candidate.sequence) == 0) {
            layout = &candidate;
        }
    }
    if (layout == nullptr) {
        throw std::invalid_argument(std::string("MakeIplImageHeader: unknown channel sequence ") +
                                    (channelSequence ? channelSequence : "(null)"));
    }
    if (MAPS::detail::CvDepthOfIplDepth(depth) < 0) {
        throw std::invalid_argument("MakeIplImageHeader: unknown depth " + std::to_string(depth));
    }
    if (width < 1 || height < 1) {
        throw std::invalid_argument("MakeIplImageHeader: width and height must be at least 1");
    }
    if (align != 4 && align != 8) {
        throw std::invalid_argument("MakeIplImageHeader: alignment must be 4 or 8");
    }
    if (dataOrder != 0 && dataOrder != 1) {
        throw std::invalid_argument("MakeIplImageHeader: data order must be 0 or 1");
    }

    // In 64 bits, each step checked before the next: an int overflows at a few gigabytes.
    constexpr std::int64_t kMaxBytes = std::numeric_limits<int>::max();
    const std::int64_t channels = layout->channels;
    // Order 0 interleaves the channels in a row; order 1 stores one plane per channel, so a row
    // holds a single channel.
    const std::int64_t valuesPerRow = dataOrder == 0 ? width * channels : width;
    const std::int64_t rowBytes = valuesPerRow * MAPS::detail::BytesOfIplDepth(depth);
    // Rounds the row up to a multiple of align: 5 BGR pixels of 8 bits take 15 bytes, and with
    // align 8 this gives 22 / 8 * 8 = 16.
    const std::int64_t widthStep = (rowBytes + align - 1) / align * align;
    const std::int64_t planes = dataOrder == 0 ? 1 : channels;
    // The first test bounds widthStep to an int, so its product with height cannot overflow 64
    // bits. Dividing the limit by planes avoids one more multiplication.
    const bool fits = widthStep <= kMaxBytes && widthStep * height <= kMaxBytes / planes;
    if (!fits) {
        throw std::invalid_argument(
            "MakeIplImageHeader: a " + std::to_string(width) + "x" + std::to_string(height) + " " +
            layout->sequence + " image of depth " + std::to_string(depth) +
            " does not fit an image size of " + std::to_string(kMaxBytes) + " bytes");
    }

    _IplImage header{};
    header.nSize = sizeof(_IplImage);
    header.nChannels = layout->channels;
    header.depth = depth;
    CopyCode(header.colorModel, layout->colorModel);
    CopyCode(header.channelSeq, layout->sequence);
    header.dataOrder = dataOrder;
    header.align = align;
    header.width = width;
    header.height = height;
    header.widthStep = static_cast<int>(widthStep);
    // Counts row padding and every plane; the check above makes the cast lossless.
    header.imageSize = static_cast<int>(widthStep * height * planes);
    return header;
}
