#!/bin/sh
# Runs the RFID road diagram with maps-run against a simulated reader and checks the report
# row by row. With RELEASE_MS the reader frees its client slot that long after each connection,
# the drive lasts RUN_FOR and the reader listens on ADDRESS instead of 127.0.0.50; every cycle
# must then reach the report.
#   check_rfid_report.sh MAPS_RUN LLRP_READER_SIM DIAGRAM SENSORS_CSV [RELEASE_MS RUN_FOR ADDRESS]
set -eu
maps_run=$1
reader_sim=$2
diagram=$3
sensors=$4
release_ms=${5:-0}
run_for=${6:-}
address=${7:-127.0.0.50}

work=$(mktemp -d)
sim_pid=
cleanup() {
    if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; [ -f "$work/run.log" ] && cat "$work/run.log" >&2; exit 1; }

sed -e "s/^set reader.Ip .*/set reader.Ip $address/" \
    -e "${run_for:+s/^run for .*/run for $run_for/}" "$diagram" >"$work/rfid_report.diagram"
cp "$sensors" "$work/rfid_sensors.csv"
mkdir "$work/out"

# Three tags; the one without seventeen leading zeros is filtered out by rfid_reader.
mkfifo "$work/sim.out"
"$reader_sim" --address "$address" --release "$release_ms" \
    --tag 00000000000000000000ABCD,1,-61,2,1704067200123 \
    --tag E2001722ABCD,2,-70,1 \
    --tag 000000000000000000000123,2,-100,1 >"$work/sim.out" &
sim_pid=$!
exec 3<"$work/sim.out"
read -r listening <&3 || fail "the simulated reader did not start"
case $listening in
    "llrp-reader-sim listening on $address:5084") ;;
    *) fail "unexpected simulator line: $listening" ;;
esac

"$maps_run" "$work/rfid_report.diagram" >"$work/run.log" 2>&1 || fail "maps-run failed"

grep -qx "\[information\] reader: Connection to : tmr://$address" "$work/run.log" ||
    fail "no connection line"
grep -qx '\[information\] reader: Allocation Buffer Size:159' "$work/run.log" ||
    fail "no allocation line"
! grep -q '^\[error\]' "$work/run.log" || fail "errors reported"

set -- "$work"/out/Drive*.csv
[ $# -eq 1 ] && [ -f "$1" ] || fail "expected one report, found: $*"
report=$1
case ${report##*/} in
    Drive[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]_[0-9][0-9][0-9][0-9][0-9][0-9].csv) ;;
    *) fail "report name ${report##*/}" ;;
esac

# Every cycle gives the two records that pass the filter, in the reader's order; the run may end
# between the two.
awk -F, -v header="VEHICLE,UTC_DATE,UTC_TIME,FIX_TYPE,NUMBER_OF_SATS,CORRECTION_AGE,COURSE,SPEED,LAT,LON,RECEIVING_ANTENNA,TAG_ID,RSSI" '
    BEGIN {
        sample = "3,12.000000,0.400000,-90.000000,1.250000,48.856600,2.352200"
        expected[1] = sample ",1,00000000000000000000ABCD,-61"
        expected[0] = sample ",2,000000000000000000000123,-100"
    }
    NR == 1 { if ($0 != header) { print "header: " $0; bad = 1 }; next }
    {
        row = NR - 1
        if (NF != 13) { print "row " row ": " NF " fields"; bad = 1; next }
        if ($1 != sprintf("Tollivare_%06d", row)) { print "row " row ": vehicle " $1; bad = 1 }
        if ($2 !~ /^[0-9]+$/ || length($2) != 8 || $3 !~ /^[0-9]+$/ || length($3) != 6) { print "row " row ": stamp " $2 "," $3; bad = 1 }
        rest = $4; for (i = 5; i <= 13; i++) rest = rest "," $i
        if (rest != expected[row % 2]) { print "row " row ": " rest; bad = 1 }
    }
    END {
        if (NR < 3) { print "only " NR - 1 " rows"; bad = 1 }
        exit bad
    }' "$report" || fail "report rows"

# Every row the report logged is in the file, and every cycle reached the report; on a busy
# machine the stop may come while the last two cycles' records are still on their way.
cycles=$(grep -c '^\[information\] reader: Tag ID: 00000000000000000000ABCD,' "$work/run.log") ||
    fail "no cycle"
logged=$(grep -c '^\[information\] report: , UTC_DATE:' "$work/run.log") || fail "no row logged"
rows=$(($(wc -l <"$report") - 1))
[ "$rows" -eq "$logged" ] || fail "$logged rows logged, $rows in the report"
[ "$rows" -ge $((2 * cycles - 4)) ] || fail "$cycles cycles, $rows rows"

echo "report $(basename "$report"): $rows rows of $cycles cycles checked"
