#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string>

// Three doubles, in this order.
struct Vector3 {
    Vector3(double x, double y, double z) : x(x), y(y), z(z) {}

    double x;
    double y;
    double z;
};

// (x1 + x2, y1 + y2, z1 + z2).
Vector3 operator+(const Vector3& a, const Vector3& b);

// A 3 x 3 matrix of doubles, stored row by row.
class Matrix3 {
  public:
    // Fills the matrix row by row from a list of rows: up to three rows, up to three values of
    // each. Rows after the third and values after the third of a row are ignored; entries that
    // the list does not give are 0.
    Matrix3(std::initializer_list<std::initializer_list<double>> rows);

    // Entry at row `row`, column `column`; both must be below 3.
    double operator()(std::size_t row, std::size_t column) const {
        return entries[row * 3 + column];
    }

  private:
    std::array<double, 9> entries{};
};

// Component r is m(r,0) v.x + m(r,1) v.y + m(r,2) v.z.
Vector3 operator*(const Matrix3& m, const Vector3& v);

// Rotation by `radians` about the Z axis: rows (cos a, -sin a, 0), (sin a, cos a, 0), (0, 0, 1).
// Turns the x axis towards the y axis; z passes unchanged.
Matrix3 RotationMatrixZ(double radians);

// Translation part of a camera placement, in metres.
struct Translation : Vector3 {
    Translation(double x, double y, double z) : Vector3(x, y, z) {}
};

// Rotation part of a camera placement: roll, pitch and yaw in the x, y and z places, carried as
// the vehicle description gives them (no unit is assumed, nothing converts them).
struct Rotation : Vector3 {
    Rotation(double roll, double pitch, double yaw) : Vector3(roll, pitch, yaw) {}

    double roll() const { return x; }
    double pitch() const { return y; }
    double yaw() const { return z; }
};

// Creates `parent` joined with `child` (the platform's path join: an absolute child replaces
// parent), with every missing level above it. Returns the joined path when its last folder was
// created, "" otherwise. Logs at level 0, never throws for file-system failures:
//   the folder exists already  "Folder already exists or an error has occured : " + joined path
//   a file-system error        "File system Error: " + the platform's description of it
// Other failures (memory) leave as exceptions.
std::string CreateFolder(const std::string& parent, const std::string& child);
