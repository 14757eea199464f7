/*
 * Checks the matrix and vector arithmetic, the rotation about z and the folder creation offered by
 * utilities.h. The geometry tests build their inputs in place and hand results to ExpectVector,
 * which compares the three components one by one. The folder tests work on real directories: each
 * makes its own TempDir, calls CreateFolder and then looks at the returned string, the disk and
 * the lines a LogCapture collected. No test depends on what another one leaves behind.
 */
#include "utilities.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>

#include "test_support.h"

using testing_support::LogCapture;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// With the default tolerance of 0, EXPECT_NEAR passes only on equal values, so callers that
// compute with sines and cosines have to pass a tolerance.
void ExpectVector(const Vector3& actual, double x, double y, double z, double tolerance = 0) {
    EXPECT_NEAR(actual.x, x, tolerance);
    EXPECT_NEAR(actual.y, y, tolerance);
    EXPECT_NEAR(actual.z, z, tolerance);
}

TEST(Matrix3, NestedListFillsRowByRow) {
    // Nine different entries make a column-wise fill visible: row 0 would then be 1, 4, 7 and give
    // 741 instead of 321.
    const Matrix3 m{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    // Row r of the product is row r of the matrix against (1, 10, 100).
    ExpectVector(m * Vector3(1, 10, 100), 321, 654, 987);
    EXPECT_EQ(m(0, 2), 3);
    EXPECT_EQ(m(2, 0), 7);
}

TEST(Matrix3, NestedListBeyondThreeIsIgnoredAndMissingEntriesAreZero) {
    // The surplus fourth value must be dropped, not carried over: row 1 starts with 5, not with 4.
    const Matrix3 large{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};
    // Covers both kinds of gap, a row that is too short and a third row that is absent.
    const Matrix3 small{{1, 2}, {3}};
    const double expectedLarge[3][3] = {{1, 2, 3}, {5, 6, 7}, {9, 10, 11}};
    const double expectedSmall[3][3] = {{1, 2, 0}, {3, 0, 0}, {0, 0, 0}};
    for (std::size_t r = 0; r < 3; ++r) {
        for (std::size_t c = 0; c < 3; ++c) {
            SCOPED_TRACE(testing::Message() << "entry " << r << "," << c);
            EXPECT_EQ(large(r, c), expectedLarge[r][c]);
            EXPECT_EQ(small(r, c), expectedSmall[r][c]);
        }
    }
}

TEST(RotationMatrixZ, ZeroIsTheIdentity) {
    const Matrix3 m = RotationMatrixZ(0);
    for (std::size_t r = 0; r < 3; ++r) {
        for (std::size_t c = 0; c < 3; ++c) {
            SCOPED_TRACE(testing::Message() << "entry " << r << "," << c);
            // Exact comparison is fine here because cos(0) is exactly 1 and sin(0) exactly 0, and
            // a negative zero still compares equal to 0.
            EXPECT_EQ(m(r, c), r == c ? 1 : 0);
        }
    }
}

TEST(RotationMatrixZ, TurnsTheXAxisTowardsTheYAxis) {
    constexpr double pi = std::numbers::pi;
    struct Case {
        const char* what;
        double angle;
        Vector3 in;
        Vector3 out;
    } cases[] = {
        {"quarter turn", pi / 2, {1, 0, 0}, {0, 1, 0}},
        {"minus quarter turn", -pi / 2, {1.5, 0, 0}, {0, -1.5, 0}},
        {"y axis to minus x", pi / 2, {0, 2, 0}, {-2, 0, 0}},
        {"half turn keeps z", pi, {1, 2, 3}, {-1, -2, 3}},
        {"thirty degrees", pi / 6, {2, 0, -4}, {std::sqrt(3.0), 1, -4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The tolerance absorbs the rounding of pi: sin(pi) comes out near 1.2e-16, so the half
        // turn leaves errors of about that size in x and y.
        ExpectVector(RotationMatrixZ(c.angle) * c.in, c.out.x, c.out.y, c.out.z, 1e-15);
    }
    // cos(pi / 2) is not exactly 0 in double precision.
    EXPECT_NE(RotationMatrixZ(pi / 2)(0, 0), 0);
}

TEST(Geometry, CameraOffsetTurnedAndAddedToAPosition) {
    // A camera 1.5 m ahead along x, turned a quarter turn, lies 1.5 m north of the vehicle.
    const Vector3 vehicle(500000, 5000000, 0);
    // The offset is turned before the vehicle position is added; turning the sum would swing the
    // whole position around the origin.
    const Vector3 camera = vehicle + RotationMatrixZ(std::numbers::pi / 2) * Translation(1.5, 0, 0);
    // Doubles near 5,000,000 lie about 9.3e-10 apart, so 1e-9 allows roughly one step of rounding.
    ExpectVector(camera, 500000, 5000001.5, 0, 1e-9);
}

TEST(Rotation, HoldsRollPitchYawInOrder) {
    const Rotation rotation(0.1, -0.2, 3.0);
    ExpectVector(rotation, 0.1, -0.2, 3.0);
    EXPECT_EQ(rotation.roll(), 0.1);
    EXPECT_EQ(rotation.pitch(), -0.2);
    EXPECT_EQ(rotation.yaw(), 3.0);
}

TEST(CreateFolder, CreatesEveryMissingLevelThenReportsItExists) {
    TempDir temp;
    LogCapture capture;
    const std::string expected = (temp.path() / "run" / "imgs" / "left").string();

    EXPECT_EQ(CreateFolder(temp.path().string(), "run/imgs/left"), expected);
    EXPECT_TRUE(std::filesystem::is_directory(expected));
    EXPECT_TRUE(capture.lines().empty());

    // The same call again yields an empty string, which is also the result on an error, so only
    // the log line tells the two apart.
    EXPECT_EQ(CreateFolder(temp.path().string(), "run/imgs/left"), "");
    const auto lines = capture.lines();
    // ASSERT ends the test here on a wrong count, since lines[0] below would otherwise read past
    // the end of an empty list.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, "Folder already exists or an error has occured : " + expected);
    EXPECT_EQ(lines[0].level, 0);
    EXPECT_EQ(lines[0].function, "CreateFolder");
}

TEST(CreateFolder, JoinsWithThePlatformPathRules) {
    TempDir temp;
    const std::string parent = temp.path().string();
    // A slash already at the end of the parent must not be doubled.
    EXPECT_EQ(CreateFolder(parent + "/", "run"), parent + "/run");
    // An absolute child replaces the parent.
    const std::string absolute = (temp.path() / "elsewhere").string();
    EXPECT_EQ(CreateFolder(parent + "/run", absolute), absolute);
    EXPECT_TRUE(std::filesystem::is_directory(absolute));
    // The folder "run" exists from the first call, so this shows that nothing was created beneath
    // it.
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "run" / "elsewhere"));
}

TEST(CreateFolder, AFileInTheWayIsLoggedNotThrown) {
    TempDir temp;
    WriteFile(temp / "taken", "not a folder");
    // In the first case the file is the target itself, in the second it stands where a parent
    // folder is needed.
    for (const char* child : {"taken", "taken/below"}) {
        SCOPED_TRACE(child);
        LogCapture capture;
        // The marker tells a returned empty string from a call that threw before the assignment.
        std::string result = "unset";
        EXPECT_NO_THROW(result = CreateFolder(temp.path().string(), child));
        EXPECT_EQ(result, "");
        const auto lines = capture.lines();
        ASSERT_EQ(lines.size(), 1u);
        const std::string prefix = "File system Error: ";
        EXPECT_EQ(lines[0].message.substr(0, prefix.size()), prefix);
        EXPECT_GT(lines[0].message.size(), prefix.size());  // the platform's description follows
        EXPECT_EQ(lines[0].level, 0);
        EXPECT_TRUE(std::filesystem::is_regular_file(temp / "taken"));
    }
}

}  // namespace
