// MakeIplImageHeader: row steps and sizes, and the images whose byte count an int cannot hold.

#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>
#include <string>

#include "expect_throw.h"
#include "maps_sdk.h"

namespace {

using testing_support::ExpectThrowWithText;

// The arguments of one MakeIplImageHeader call in the order it takes them, so that the accepted
// and the refused images can both be written as table rows.
struct Shape {
    int width, height;
    const char* sequence;
    int dataOrder, depth, align;
};

std::string Describe(const Shape& shape) {
    return std::to_string(shape.width) + "x" + std::to_string(shape.height) + " " + shape.sequence +
           " order " + std::to_string(shape.dataOrder) + " depth " + std::to_string(shape.depth) +
           " align " + std::to_string(shape.align);
}

TEST(MakeIplImageHeader, PadsEachRowToTheAlignmentAndCountsEveryPlane) {
    struct Case {
        Shape shape;
        int widthStep, imageSize;
    };
    // A row of 5 BGR pixels is 15 bytes, padded to 16 at alignment 4, and two rows make 32. With
    // dataOrder 1 each plane has rows of its own: 5 bytes padded to 8, times 2 rows, times 3
    // planes, is 48. INT_MAX - 7 is 2147483640, already a multiple of 8, so padding adds nothing.
    const Case cases[] = {
        {{1920, 1200, "BGR", 0, IPL_DEPTH_8U, 8}, 5760, 5760 * 1200},
        {{5, 2, "BGR", 0, IPL_DEPTH_8U, 4}, 16, 32},
        {{5, 2, "BGR", 1, IPL_DEPTH_8U, 4}, 8, 48},
        {{3, 1, "GRAY", 0, IPL_DEPTH_64F, 8}, 24, 24},
        // The largest image: one row of INT_MAX bytes once padded.
        {{INT_MAX - 7, 1, "GRAY", 0, IPL_DEPTH_8U, 8}, INT_MAX - 7, INT_MAX - 7},
    };
    for (const Case& c : cases) {
        const Shape& s = c.shape;
        const _IplImage header =
            MakeIplImageHeader(s.width, s.height, s.sequence, s.dataOrder, s.depth, s.align);
        EXPECT_EQ(header.widthStep, c.widthStep) << Describe(s);
        EXPECT_EQ(header.imageSize, c.imageSize) << Describe(s);
    }
}

TEST(MakeIplImageHeader, RefusesAnImageWhoseByteCountDoesNotFitAnInt) {
    // Each image breaks the limit at a different step. INT_MAX - 3 fits as it stands, but the next
    // multiple of 8 is 2147483648, one too many. Eight bytes times 1 << 29 is 2 to the 32, which
    // would wrap to 0 in 32 bits. One plane of 40000x20000 is 800000000 bytes and fits, while
    // three are 2400000000.
    const Shape cases[] = {
        {INT_MAX, 1, "BGR", 0, IPL_DEPTH_8U, 4},       // the row alone
        {INT_MAX - 3, 1, "GRAY", 0, IPL_DEPTH_8U, 8},  // the row once padded
        {1 << 29, 1, "GRAY", 0, IPL_DEPTH_64F, 8},     // values of eight bytes
        {100000, 100000, "BGRA", 0, IPL_DEPTH_8U, 4},  // the rows together
        {40000, 20000, "BGR", 1, IPL_DEPTH_8U, 4},     // the planes together
        {INT_MAX, INT_MAX, "RGBA", 1, IPL_DEPTH_32F, 8},
    };
    for (const Shape& s : cases) {
        // Names the shape in failures reported during this round, as every row goes through the
        // same call.
        SCOPED_TRACE(Describe(s));
        ExpectThrowWithText<std::invalid_argument>(
            [&] {
                MakeIplImageHeader(s.width, s.height, s.sequence, s.dataOrder, s.depth, s.align);
            },
            "MakeIplImageHeader: a " + std::to_string(s.width) + "x" + std::to_string(s.height) +
                " " + s.sequence + " image of depth " + std::to_string(s.depth) +
                " does not fit an image size of 2147483647 bytes");
    }
}

}  // namespace
