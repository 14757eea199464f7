// IplImageToMat on hand-built image headers.

#include "image_view.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// An interleaved header over `pixels`, with `rowStep` bytes per row.
_IplImage Header(int width, int height, int channels, int depth, int rowStep, char* pixels) {
    // Value initialisation leaves dataOrder 0 and roi null, so a test sets these only when it
    // needs something else. The header merely points at the pixels: the caller's buffer has to
    // outlive it and every matrix made over it.
    _IplImage image{};
    image.nSize = sizeof(_IplImage);
    image.nChannels = channels;
    image.depth = depth;
    image.width = width;
    image.height = height;
    image.widthStep = rowStep;
    image.imageSize = rowStep * height;
    image.imageData = pixels;
    return image;
}

TEST(IplImageToMat, WrapsTheImagePixelsWithItsRowStep) {
    std::vector<char> pixels(2000 * 480);
    // A row of 640 pixels takes 1920 bytes, so the step of 2000 leaves 80 bytes of padding. A view
    // that worked out its step from the width would fail the step check below.
    const _IplImage image = Header(640, 480, 3, IPL_DEPTH_8U, 2000, pixels.data());
    cv::Mat view = IplImageToMat(image);
    EXPECT_EQ(view.rows, 480);
    EXPECT_EQ(view.cols, 640);
    EXPECT_EQ(view.type(), CV_8UC3);
    EXPECT_EQ(view.step[0], 2000u);
    EXPECT_EQ(reinterpret_cast<char*>(view.data), pixels.data());
    // Writes through the view and reads from the buffer to show that both are the same memory. Row
    // 1, column 2 starts at byte 2000 + 2 * 3, so its first and third channels lie at 2006 and
    // 2008.
    view.at<cv::Vec3b>(1, 2) = cv::Vec3b(7, 8, 9);
    EXPECT_EQ(pixels[2000 + 6], 7);
    EXPECT_EQ(pixels[2000 + 8], 9);
}

TEST(IplImageToMat, GivesTheMatrixDepthOfEachIplDepth) {
    const std::pair<int, int> cases[] = {
        {IPL_DEPTH_8U, CV_8U},   {IPL_DEPTH_8S, CV_8S},   {IPL_DEPTH_16U, CV_16U},
        {IPL_DEPTH_16S, CV_16S}, {IPL_DEPTH_32S, CV_32S}, {IPL_DEPTH_32F, CV_32F},
        {IPL_DEPTH_64F, CV_64F},
    };
    std::vector<char> pixels(8 * 4 * 2);
    for (const auto& [ipl, cv] : cases) {
        // The step of 64 is the widest row, 4 pixels of 2 channels of 8 bytes. Narrower depths
        // leave the rest of it as padding, so one step serves every case.
        const cv::Mat view = IplImageToMat(Header(4, 2, 2, ipl, 64, pixels.data()));
        EXPECT_EQ(view.type(), CV_MAKETYPE(cv, 2)) << ipl;
    }
}

TEST(IplImageToMat, AcceptsASingleChannelPlanarImage) {
    std::vector<char> pixels(16);
    _IplImage image = Header(4, 4, 1, IPL_DEPTH_8U, 4, pixels.data());
    // With one channel, planar and interleaved pixels lie in the same order, so this value alone
    // is no reason to refuse. The refusal table below pairs it with three channels.
    image.dataOrder = 1;
    EXPECT_EQ(IplImageToMat(image).type(), CV_8UC1);
}

TEST(IplImageToMat, ARegionOfInterestGivesTheSubMatrixOverTheSamePixels) {
    std::vector<char> pixels(16 * 4);
    _IplImage image = Header(5, 4, 3, IPL_DEPTH_8U, 16, pixels.data());
    // After the leading 0 come xOffset 2, yOffset 1, width 3 and height 2.
    _IplROI roi{0, 2, 1, 3, 2};
    image.roi = &roi;
    const cv::Mat view = IplImageToMat(image);
    EXPECT_EQ(view.rows, 2);
    EXPECT_EQ(view.cols, 3);
    // The view starts one row of 16 bytes and two pixels of 3 bytes into the buffer, at byte 22.
    // Its step stays that of the whole image, not the 9 bytes of the region's own row.
    EXPECT_EQ(reinterpret_cast<char*>(view.data), pixels.data() + 16 + 2 * 3);
    EXPECT_EQ(view.step[0], 16u);

    // A region starting on the last row with no height names no row at all.
    _IplROI empty{0, 1, 4, 2, 0};
    // The offset 4 equals the image height and still passes: only an offset above the height is
    // refused, and 4 + 0 does not go past the last row.
    image.roi = &empty;
    const cv::Mat none = IplImageToMat(image);
    EXPECT_EQ(none.rows, 0);
}

TEST(IplImageToMat, RefusesWhatItCannotViewAtTheFirstFailedCheck) {
    // One refused image: the header fields, a region used only when hasRoi is set, and the
    // complete text of the expected exception.
    struct Case {
        const char* what;
        int width, height, channels, dataOrder, depth;
        bool hasRoi;
        _IplROI roi;
        std::string error;
    };
    const char* const tail = ". Cannot convert IplImage to cv::Mat";
    // Where a case breaks two rules, its message tells which check runs first: a planar colour
    // image of height 0 is refused for its planes, and yOffset 481 before its last row. The last
    // row is yOffset plus height, 475 + 10 = 485, and the last column is xOffset plus width, 600 +
    // 41 = 641. In the cases beyond the int range 10 + 2147483647 has to come out as 2147483657,
    // so the sum needs a type wider than int.
    const Case cases[] = {
        {"planar colour before the height",
         4,
         0,
         3,
         1,
         IPL_DEPTH_8U,
         false,
         {},
         "Cannot convert planar color IplImage to cv::Mat without a copy. cv::Mat does not "
         "support planar images."},
        {"height before width",
         0,
         0,
         3,
         0,
         IPL_DEPTH_8U,
         false,
         {},
         "Image height <= 0. Cannot convert IplImage to cv::Mat"},
        {"width",
         0,
         480,
         3,
         0,
         IPL_DEPTH_8U,
         false,
         {},
         "Image width <= 0. Cannot convert IplImage to cv::Mat"},
        {"depth",
         640,
         480,
         3,
         0,
         12,
         false,
         {},
         std::string("Unsupported IplImage depth = [12]") + tail},
        {"negative yOffset before xOffset",
         640,
         480,
         3,
         0,
         IPL_DEPTH_8U,
         true,
         {0, -2, -1, 1, 1},
         std::string("Image ROI yOffset = [-1] < 0") + tail},
        {"yOffset beyond the height",
         640,
         480,
         3,
         0,
         IPL_DEPTH_8U,
         true,
         {0, 0, 481, 1, 0},
         std::string("Image ROI yOffset = [481] > image height = [480]") + tail + "."},
        {"last row",
         640,
         480,
         3,
         0,
         IPL_DEPTH_8U,
         true,
         {0, 0, 475, 1, 10},
         std::string("Image ROI last row = [485] > image height = [480]") + tail},
        {"negative xOffset",
         640,
         480,
         3,
         0,
         IPL_DEPTH_8U,
         true,
         {0, -3, 0, 1, 1},
         std::string("Image ROI xOffset = [-3] < 0") + tail},
        {"xOffset beyond the width",
         640,
         480,
         3,
         0,
         IPL_DEPTH_8U,
         true,
         {0, 641, 0, 0, 1},
         std::string("Image ROI xOffset = [641] > image width = [640]") + tail + "."},
        {"last column",
         640,
         480,
         3,
         0,
         IPL_DEPTH_8U,
         true,
         {0, 600, 0, 41, 1},
         std::string("Image ROI last column = [641] > image width = [640]") + tail},
        {"last row beyond the int range",
         640,
         480,
         3,
         0,
         IPL_DEPTH_8U,
         true,
         {0, 0, 10, 1, 2147483647},
         std::string("Image ROI last row = [2147483657] > image height = [480]") + tail},
        {"last column beyond the int range",
         640,
         480,
         3,
         0,
         IPL_DEPTH_8U,
         true,
         {0, 10, 0, 2147483647, 1},
         std::string("Image ROI last column = [2147483657] > image width = [640]") + tail},
        {"negative region height",
         640,
         480,
         3,
         0,
         IPL_DEPTH_8U,
         true,
         {0, 0, 10, 1, -2},
         std::string("Image ROI height = [-2] < 0") + tail},
        {"negative region width",
         640,
         480,
         3,
         0,
         IPL_DEPTH_8U,
         true,
         {0, 10, 0, -1, 1},
         std::string("Image ROI width = [-1] < 0") + tail},
    };
    std::vector<char> pixels(1920 * 480);
    for (const Case& c : cases) {
        // The header holds a non-const pointer to its region, so each round points it at a copy of
        // its own rather than into the const table.
        _IplROI roi = c.roi;
        _IplImage image = Header(c.width, c.height, c.channels, c.depth, 1920, pixels.data());
        image.dataOrder = c.dataOrder;
        if (c.hasRoi) image.roi = &roi;
        // Taken once the region is attached, so that the comparison at the end covers the roi
        // pointer too. It compares the bytes of the header, not the region or the pixels behind
        // its pointers.
        const _IplImage before = image;
        // Only std::domain_error is caught here; another exception type leaves the loop and fails
        // the test.
        try {
            IplImageToMat(image);
            ADD_FAILURE() << c.what;
        } catch (const std::domain_error& error) {
            // The expected text is a std::string, so this compares characters and not pointers.
            EXPECT_EQ(error.what(), c.error) << c.what;
        }
        EXPECT_EQ(std::memcmp(&before, &image, sizeof image), 0) << c.what;
    }
}

}  // namespace
