#pragma once

#include <tinyxml2.h>

#include <string>

#include "utilities.h"

// Placement of one camera on the vehicle: translation in metres, rotation as roll, pitch, yaw.
class CameraExtrinsic {
  public:
    // All six values 0.
    CameraExtrinsic();
    CameraExtrinsic(double translateX, double translateY, double translateZ, double roll,
                    double pitch, double yaw);

    double getTranslationX() const { return translation.x; }
    const Translation& getTranslation() const { return translation; }
    const Rotation& getRotation() const { return rotation; }

  private:
    Translation translation;
    Rotation rotation;
};

// The vehicle description file, loaded once (entities processed, whitespace preserved):
//
//   <vehicle>
//     <camera name="camera_right">
//       <translate_x value="1.5"/> <translate_y value="0"/> <translate_z value="1.2"/>
//       <roll value="0"/> <pitch value="0"/> <yaw value="-90"/>
//     </camera>
//     ...
//   </vehicle>
//
// Only the first top-level `vehicle` element counts; other elements, attributes and text are
// ignored, and the six placement elements may stand in any order.
class XMLVehicleParser {
  public:
    // Any load error (missing, unreadable, not well-formed) logs at level 0
    // "Errors while loading XML file : " + path and throws std::runtime_error
    // "Errors while loading XML file".
    explicit XMLVehicleParser(const std::string& path);

    // The placement of the first `camera` whose `name` attribute equals `name` exactly
    // (case-sensitive, nothing trimmed); each value is the `value` attribute of the camera's first
    // child element of that name, read with a point as decimal mark whatever the process locale.
    // No such camera: logs "Camera not found" at level 0, then throws std::runtime_error
    // "Camera not found: " + name; the parser stays usable.
    // The chosen camera lacks one of the six elements, an element lacks its `value`, or a `value`
    // is not one finite number in full: throws std::runtime_error naming the camera and the
    // element, for instance "Camera camera_right: element yaw is missing".
    CameraExtrinsic GetCameraExtrinsic(const std::string& name) const;

  private:
    tinyxml2::XMLDocument document;
};
