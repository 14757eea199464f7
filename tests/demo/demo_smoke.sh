#!/usr/bin/env bash
# Runs the demo against a build folder into a temporary folder and checks what it left behind:
# report rows of the tags that pass the filter only, slot images named after the example
# parking's slots, and the zone drawing of the example zone.
#
#   demo_smoke.sh DEMO_SCRIPT BUILD_DIR
set -euo pipefail

demo="$1"
build="$2"
# Outside the range the reader tests take their simulators from (127.0.0.2 to .250), so that the
# demo's simulator and theirs never want the same address while ctest runs them side by side.
reader_address=127.0.0.252

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

"$demo" "$build" --out "$scratch" --reader-address "$reader_address" | tee "$scratch/demo.txt"

shopt -s nullglob
runs=("$scratch"/demo-*/)
[ ${#runs[@]} -eq 1 ] || { echo "FAIL: expected one run folder, found ${#runs[@]}" >&2; exit 1; }
run="${runs[0]%/}"

# --- Report: a header and rows of 13 fields; only the tags with seventeen leading zeros
reports=("$run"/report/RawRFIDReport*.csv)
if [ ${#reports[@]} -ne 1 ]; then
    fail "expected one report in $run/report, found ${#reports[@]}"
else
    report="${reports[0]}"
    rows="$(tail -n +2 "$report" | grep -c . || true)"
    [ "$rows" -gt 0 ] || fail "the report has no rows"
    bad_width="$(tail -n +2 "$report" | awk -F, 'NF != 13' | head -n 1)"
    [ -z "$bad_width" ] || fail "a row without 13 fields: $bad_width"
    tags="$(tail -n +2 "$report" | cut -d, -f12 | sort -u | tr '\n' ' ')"
    [ "$tags" = "000000000000000000A10001 000000000000000000A10002 000000000000000000B20003 " ] ||
        fail "tags in the report: $tags"
    grep -q "^Demo_000001," "$report" || fail "the first row is not vehicle Demo_000001"
    grep -q "Demo_$(printf '%06d' "$rows")," "$report" || fail "the rows are not numbered 1 to $rows"
    echo "report: $rows rows"
fi

# --- Slot images: PNG files named <date>_<time>_P1Z1Z1AA<slot>.png. Slots 2 to 11 are saved
# while the drive goes on, when the cameras reach the next pair; the last pair is only saved if
# the component saves its kept observation when it stops.
mapfile -t images < <(find "$run/slots" -type f -name '*.png' -printf '%f\n' | sort)
declare -A saved=()
for name in "${images[@]}"; do
    if [[ "$name" =~ ^[0-9]{8}_[0-9]{6}_P1Z1Z1AA([0-9]+)\.png$ ]]; then
        slot="${BASH_REMATCH[1]}"
        if [ "$slot" -lt 2 ] || [ "$slot" -gt 13 ]; then fail "no slot $slot in the map: $name"; fi
        saved[$slot]=1
    else
        fail "unexpected slot image name: $name"
    fi
done
# Slots 12 and 13 are the last pair: saved when the component stops.
for slot in 2 3 4 5 6 7 8 9 10 11 12 13; do
    [ -n "${saved[$slot]:-}" ] || fail "no image of slot $slot"
done
echo "slot images: ${#images[@]}"

# --- Each picture is the camera frame of its slot: the sample at which the cameras stood
# abeam of the pair. The cameras run 1.5 m ahead of the position, which starts 1.5 m south of
# the origin: at sample k they stand 10 k cm north of it; pair p (slots 2 + 2p, 3 + 2p) is
# centred 300 + 275 p cm north. A pair half-way between two samples may show either; even slots
# are on the left camera, odd ones on the right.
declare -A frame_of=()
while read -r name camera frame; do
    [[ "$name" =~ _P1Z1Z1AA([0-9]+)\.png$ ]] || continue
    slot="${BASH_REMATCH[1]}"
    side=L
    [ $((slot % 2)) -eq 1 ] && side=R
    [ "$camera" = "$side" ] || fail "$name shows camera $camera, not $side"
    pair=$(((slot - 2) / 2))
    offset=$((10 * frame - (300 + 275 * pair)))
    [ "${offset#-}" -le 5 ] || fail "$name holds frame $frame, ${offset} cm from its slot"
    frame_of[$slot]="$frame"
done < <("$build/tests/demo/demo_frames" "$run/slots"/*/imgs)
for slot in 2 4 6 8 10 12; do
    [ "${frame_of[$slot]:-}" = "${frame_of[$((slot + 1))]:-x}" ] ||
        fail "slots $slot and $((slot + 1)) hold frames ${frame_of[$slot]:-none} and ${frame_of[$((slot + 1))]:-none}"
done
echo "slot frames: ${#frame_of[@]} checked"

# --- Zone drawing: a PNG of zone Z1 (16 m by 21 m at 15 px/m with 25 px margins), not the
# 640 x 480 canvas that is saved when the vehicle never entered a lane
drawing="$run/C:/dev/rtmaps/inventory-output/zone_with_id.png"
if [ ! -f "$drawing" ]; then
    fail "no zone drawing at $drawing"
else
    signature="$(od -An -tx1 -N8 "$drawing" | tr -d ' \n')"
    [ "$signature" = "89504e470d0a1a0a" ] || fail "the zone drawing is not a PNG file"
    size="$(od -An -tu1 -j16 -N8 "$drawing" | awk '{print ($1*16777216+$2*65536+$3*256+$4) "x" ($5*16777216+$6*65536+$7*256+$8)}')"
    [ "$size" = "290x365" ] || fail "the zone drawing is $size, not 290x365"
    echo "zone drawing: $size"
fi

grep -q "CSV report:" "$scratch/demo.txt" || fail "the demo did not say where the report went"
grep -q "slot images:" "$scratch/demo.txt" || fail "the demo did not say where the images went"
grep -q "zone drawing:" "$scratch/demo.txt" || fail "the demo did not say where the drawing went"

[ "$failures" -eq 0 ] || exit 1
echo "demo_smoke: passed"
