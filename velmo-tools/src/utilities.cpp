/*
 * Adds vectors, applies matrices to them and creates folders. RotationMatrixZ fills its matrix
 * through the row-list constructor, and operator* applies it to a column vector. CreateFolder
 * reports its failures through WriteLog.
 */
#include "utilities.h"

#include <cmath>
#include <filesystem>
#include <system_error>

#include "log.h"

Vector3 operator+(const Vector3& a, const Vector3& b) {
    return Vector3(a.x + b.x, a.y + b.y, a.z + b.z);
}

Matrix3::Matrix3(std::initializer_list<std::initializer_list<double>> rows) {
    std::size_t row = 0;
    // The row bound is tested along with the end of the list, so surplus rows never reach the
    // array; missing ones keep the zeros of the field's initialiser.
    for (auto rowValues = rows.begin(); row < 3 && rowValues != rows.end(); ++row, ++rowValues) {
        std::size_t column = 0;
        for (auto value = rowValues->begin(); column < 3 && value != rowValues->end();
             ++column, ++value) {
            entries[row * 3 + column] = *value;
        }
    }
}

Vector3 operator*(const Matrix3& m, const Vector3& v) {
    return Vector3(m(0, 0) * v.x + m(0, 1) * v.y + m(0, 2) * v.z,
                   m(1, 0) * v.x + m(1, 1) * v.y + m(1, 2) * v.z,
                   m(2, 0) * v.x + m(2, 1) * v.y + m(2, 2) * v.z);
}

Matrix3 RotationMatrixZ(double radians) {
    const double c = std::cos(radians);
    const double s = std::sin(radians);
    // A quarter turn takes (1, 0, 0) to (0, 1, 0), up to rounding.
    return Matrix3{{c, -s, 0}, {s, c, 0}, {0, 0, 1}};
}

std::string CreateFolder(const std::string& parent, const std::string& child) {
    const std::filesystem::path folder = std::filesystem::path(parent) / child;
    std::error_code error;
    // True only when the last level was created here; false without error when it existed.
    const bool created = std::filesystem::create_directories(folder, error);
    if (error) {
        WriteLog(("File system Error: " + error.message()).c_str(), 0);
        return "";
    }
    // An existing folder also returns "", so the result alone does not tell it from an error.
    if (!created) {
        WriteLog(("Folder already exists or an error has occured : " + folder.string()).c_str(), 0);
        return "";
    }
    return folder.string();
}
