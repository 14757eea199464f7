#!/usr/bin/env python3
"""Writes the demo data of the inventory drive into this folder.

- parking_map.xml: one area P1 with one zone Z1 and one lane A, running south to north, with
  slots 2 to 13 on both sides (even numbers west, odd numbers east; n and n + 1 face each other);
- track.csv: the vehicle's sensor samples at 10 Hz while it drives north along the lane centre at
  1 m/s, from south of the zone to past the last slot;
- images/: one picture for each camera and sample of the drive (left/NNN.png, right/NNN.png,
  NNN the sample's number), and for each camera the list of the times at which they are shown
  (left.txt, right.txt). A picture's background is (NNN, G, NNN) with G telling the cameras
  apart, so a saved picture tells which frame it came from, whichever channels were swapped.

Standard library only. The generated files are committed, so the demo needs no python; run this
again only to change the site or the drive.
"""

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

# The site lies on the central meridian of UTM zone 31, where grid north is true north: the
# lane's direction on the map and in UTM is the same.
ORIGIN_LAT = 48.85
ORIGIN_LON = 3.0
ALTITUDE = 0.0

# Site plan in metres east (x) and north (y) of the origin.
AREA = (-20.0, -10.0, 20.0, 30.0)          # west, south, east, north
ZONE = (-8.0, -1.0, 8.0, 20.0)
LANE = (-2.0, 0.0, 2.0, 19.0)
SLOT_DEPTH = 4.0                            # from the lane edge outwards: centres 4 m off centre
SLOT_WIDTH = 2.5                            # along the lane
SLOT_PITCH = 2.75
FIRST_SLOT_NORTH = 3.0
PAIRS = 6
FIRST_SLOT_NUMBER = 2                       # even, on the west side

# The drive: along the lane centre, heading north (0 rad), 1 m/s, 10 Hz.
SPEED = 1.0
RATE_HZ = 10
START_NORTH = -1.5                          # inside the area, south of the zone
END_NORTH = 19.5                            # past the lane's north end, still in the zone
SATELLITES = 14.0
CORRECTION_AGE = 1.0
FIX_TYPE = 4.0

IMAGE_WIDTH = 160
IMAGE_HEIGHT = 120
# Green of each camera's background; its red and blue are the sample's number.
LEFT_GREEN = 90
RIGHT_GREEN = 160
# (red, green, blue) of each camera's letter.
LEFT_INK = (255, 255, 255)
RIGHT_INK = (0, 0, 0)


# --- Geography -------------------------------------------------------------------------------

WGS84_A = 6378137.0
WGS84_F = 1.0 / 298.257223563


def metres_per_degree(lat):
    """Metres per degree of latitude and of longitude at the latitude (WGS84)."""
    e2 = WGS84_F * (2.0 - WGS84_F)
    s = math.sin(math.radians(lat))
    w = 1.0 - e2 * s * s
    meridian = WGS84_A * (1.0 - e2) / w ** 1.5
    normal = WGS84_A / math.sqrt(w)
    return meridian * math.pi / 180.0, normal * math.cos(math.radians(lat)) * math.pi / 180.0


M_LAT, M_LON = metres_per_degree(ORIGIN_LAT)


def to_geographic(x, y):
    """(latitude, longitude) in degrees of the point x metres east, y metres north of origin."""
    return ORIGIN_LAT + y / M_LAT, ORIGIN_LON + x / M_LON


# --- Parking map -----------------------------------------------------------------------------

def ring(west, south, east, north):
    """Coordinates text of a rectangle: five longitude,latitude,altitude tuples, closed."""
    corners = [(west, south), (east, south), (east, north), (west, north), (west, south)]
    tuples = []
    for x, y in corners:
        lat, lon = to_geographic(x, y)
        tuples.append("%.9f,%.9f,%g" % (lon, lat, ALTITUDE))
    return " ".join(tuples)


def slots():
    """(number, west, south, east, north) of every slot, in ascending number."""
    result = []
    for pair in range(PAIRS):
        centre = FIRST_SLOT_NORTH + pair * SLOT_PITCH
        south, north = centre - SLOT_WIDTH / 2, centre + SLOT_WIDTH / 2
        number = FIRST_SLOT_NUMBER + 2 * pair
        result.append((number, LANE[0] - SLOT_DEPTH, south, LANE[0], north))
        result.append((number + 1, LANE[2], south, LANE[2] + SLOT_DEPTH, north))
    return result


def placemark(name, rectangle, indent):
    pad = " " * indent
    return (f"{pad}<Placemark>\n"
            f"{pad}  <name>{name}</name>\n"
            f"{pad}  <coordinates>{ring(*rectangle)}</coordinates>\n"
            f"{pad}</Placemark>\n")


def parking_map():
    slot_marks = "".join(placemark(str(n), (w, s, e, no), 12) for n, w, s, e, no in slots())
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            "<kml>\n"
            "  <name>Demo parking</name>\n"
            '  <Folder id="parking">\n'
            "    <name>Parking</name>\n"
            "    <Folder>\n"
            "      <name>Area_P1</name>\n"
            + placemark("Area_P1", AREA, 6) +
            "      <Folder>\n"
            "        <name>Zone_Z1</name>\n"
            + placemark("Zone_Z1", ZONE, 8) +
            "        <Folder>\n"
            "          <name>Lane_A</name>\n"
            + placemark("Lane_A", LANE, 10) +
            "          <Folder>\n"
            "            <name>Slots</name>\n"
            + slot_marks +
            "          </Folder>\n"
            "        </Folder>\n"
            "      </Folder>\n"
            "    </Folder>\n"
            "  </Folder>\n"
            "</kml>\n")


# --- Track ---------------------------------------------------------------------------------

GPS_VALUES = 12      # [0] latitude, [1] longitude, [2] altitude, [9] satellites, [11] correction age
NAV_VALUES = 14      # [13] fix type
EULER_VALUES = 3     # [2] heading, radians
SPEED_VALUES = 1


def drive_times_and_norths():
    """(timestamp in microseconds, metres north of the origin) of every sample of the drive."""
    step = SPEED / RATE_HZ
    count = int(round((END_NORTH - START_NORTH) / step)) + 1
    return [(i * 1000000 // RATE_HZ, START_NORTH + i * step) for i in range(count)]


def number(value):
    return ("%.9f" % value).rstrip("0").rstrip(".") if value != int(value) else str(int(value))


def track():
    """The player's CSV: the timestamp, then the columns of each output under the output's name."""
    header = (["timestamp"] + ["oGPSPos"] * GPS_VALUES + ["oEKFNav"] * NAV_VALUES
              + ["oEKFEuler"] * EULER_VALUES + ["oSpeed"] * SPEED_VALUES)
    lines = ["# Demo drive: north along lane A at %g m/s, %d Hz" % (SPEED, RATE_HZ),
             ",".join(header)]
    for time, north in drive_times_and_norths():
        lat, lon = to_geographic(0.0, north)
        gps = [0.0] * GPS_VALUES
        gps[0], gps[1], gps[2] = lat, lon, ALTITUDE
        gps[9], gps[11] = SATELLITES, CORRECTION_AGE
        nav = [0.0] * NAV_VALUES
        nav[13] = FIX_TYPE
        euler = [0.0, 0.0, 0.0]       # heading 0 rad: north
        values = gps + nav + euler + [SPEED]
        lines.append(",".join([str(time)] + [number(v) for v in values]))
    return "\n".join(lines) + "\n"


# The cameras start one sample after the track: a frame that reached the slot image component
# before any position would make its sample fail with the engine's error.
FIRST_FRAME = 1


def image_list(camera):
    """The PNG player's list: one "timestamp,path" line per sample of the drive from FIRST_FRAME."""
    return "".join("%d,%s/%03d.png\n" % (time, camera, sample)
                   for sample, (time, _) in enumerate(drive_times_and_norths())
                   if sample >= FIRST_FRAME)


# --- Images ----------------------------------------------------------------------------------

def png(width, height, rows):
    """An 8-bit RGB PNG file of the rows (lists of (r, g, b))."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\x00" + bytes(v for pixel in row for v in pixel) for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def letter_picture(letter, colours):
    """A plain picture with a big L or R in the middle, so that the two cameras are told apart."""
    background, ink = colours
    strokes = {  # rectangles (x0, y0, x1, y1) on a 5 x 7 grid
        "L": [(0, 0, 1, 7), (0, 6, 5, 7)],
        "R": [(0, 0, 1, 7), (0, 0, 4, 1), (4, 1, 5, 3), (0, 3, 4, 4), (2, 4, 3, 5), (3, 5, 4, 6),
              (4, 6, 5, 7)],
    }[letter]
    cell = 10
    left = (IMAGE_WIDTH - 5 * cell) // 2
    top = (IMAGE_HEIGHT - 7 * cell) // 2

    def inked(px, py):
        gx, gy = (px - left) / cell, (py - top) / cell
        return any(x0 <= gx < x1 and y0 <= gy < y1 for x0, y0, x1, y1 in strokes)

    return [[ink if inked(px, py) else background for px in range(IMAGE_WIDTH)]
            for py in range(IMAGE_HEIGHT)]


def main():
    with open(os.path.join(HERE, "parking_map.xml"), "w", newline="\n") as f:
        f.write(parking_map())
    with open(os.path.join(HERE, "track.csv"), "w", newline="\n") as f:
        f.write(track())
    images = os.path.join(HERE, "images")
    samples = len(drive_times_and_norths())
    assert samples <= 256, "a sample's number must fit one colour channel"
    for camera, letter, green, ink in (("left", "L", LEFT_GREEN, LEFT_INK),
                                       ("right", "R", RIGHT_GREEN, RIGHT_INK)):
        folder = os.path.join(images, camera)
        os.makedirs(folder, exist_ok=True)
        for sample in range(FIRST_FRAME, samples):
            colours = ((sample, green, sample), ink)
            with open(os.path.join(folder, "%03d.png" % sample), "wb") as f:
                f.write(png(IMAGE_WIDTH, IMAGE_HEIGHT, letter_picture(letter, colours)))
        with open(os.path.join(images, camera + ".txt"), "w", newline="\n") as f:
            f.write(image_list(camera))


if __name__ == "__main__":
    main()
