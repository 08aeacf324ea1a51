#!/usr/bin/env bash
# Writes the seed corpus of one fuzz target into a folder:
#   fuzz/seeds.sh TARGET DIR
# Each fault found so far is a seed, beside a few plain good inputs.
set -euo pipefail
target=$1
dir=$2
mkdir -p "$dir"

seed() {  # name, then printf format and arguments
    local name=$1
    shift
    # shellcheck disable=SC2059
    printf -- "$@" >"$dir/seed-$name"
}

# An answer cut off mid-packet (its length byte comes from the next answer)...
cut='\x91\x5E\x3C\xFD\xFF\xFF\xFF\x01\x41\x06\x03\x03\x11\x00'
# ...and a setup answer from UID 0 carrying address 300 and version 3.9.
uid0='\x91\x5E\x3C\xFD\xFF\xFF\xFF\xFF\x00\x00\x00\x00\x00\x00\x00\x00\x19\x07\x09\x01\x0E\x02\x2C\x01\xA0\x02\x03\x09'
# A good setup answer from UID 00000101.
setup='\x91\x5E\x3C\xFD\xFF\xFF\xFF\xFF\x01\x01\x00\x00\x00\x00\x00\x00\x1B\x08\x09\x01\x0E\x02\x2C\x01\xA0\x02\x03\x09'

case $target in
receiver)  # read-size seed byte, then the stream
    seed cut-answer "\x07$cut"
    seed uid0-answer "\x01$uid0"
    seed good-then-cut "\x32$setup$cut"
    seed level-frame-start '\x05\x91\x5E\x3C\x03\x03\x00\xFF\xFF\xFF\xFF\x4F\x42\x4E\x76\x80\x00\x00\x00\x00'
    ;;
answers)  # registry filling, then the packet
    seed uid0-answer "\x00$uid0"
    seed uid0-answer-full-table "\x01$uid0"
    seed setup-answer "\x02$setup"
    seed setup-answer-unknown-tag '\x02\x91\x5E\x3C\xFD\xFF\xFF\xFF\xFF\x01\x01\x00\x00\x00\x00\x00\x00\x82\x07\x0C\x01\x0E\x02\x2C\x01\x63\x01\x00\xA0\x02\x03\x09'
    seed identify-answer '\x03\x91\x5E\x3C\xFD\xFF\xFF\xFF\xFF\x02\x01\x00\x00\x00\x00\x00\x00\x00\x00\x03\x03\x20\x00'
    seed mute-answer '\x02\x91\x5E\x3C\xFD\xFF\xFF\xFF\xFF\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x02\x02\x00'
    seed genuid-answer '\x02\x91\x5E\x3C\xFD\xFF\xFF\xFF\xFF\x03\x01\x00\x00\x00\x00\x00\x00\x00\x00\x03\x03\x11\x00'
    seed dali-entry-answer '\x02\x91\x5E\x3C\xFD\xFF\xFF\xFF\xFF\x04\x01\x00\x00\x00\x00\x00\x00\x00\x00\x09\x03\x30\x06\x04\x00\x07\x01\x02\x03'
    seed dali-status-answer '\x00\x91\x5E\x3C\xFD\xFF\xFF\xFF\xFF\x05\x01\x00\x00\x00\x00\x00\x00\x00\x00\x06\x03\x30\x02\x03\x00\x05'
    seed dali-param-answer '\x02\x91\x5E\x3C\xFD\xFF\xFF\xFF\xFF\x04\x01\x00\x00\x00\x00\x00\x00\x00\x00\x0B\x03\x30\x08\x05\x40\x01\x02\x03\x04\x05\x06'
    ;;
options)  # words separated by NUL bytes
    seed length-int-max '-s\0-v\0001\0-D\0002147483647'
    seed length-int-min '-s\0-v\0001\0-D\000-2147483648'
    seed address-11-digits '-s\0-v\0001\0-a\00099999999999'
    seed value-2-to-32 '-s\0-v\0004294967296'
    seed level '-s\0-a\0003\0-v\000128'
    seed dmx '-s\0-v\0007\0-a\0003\0-x'
    seed firmware '-s\0-f\0x.fw\0-v\000999'
    seed usage '-a\0x3\0-s'
    ;;
sim_config)  # the text of a line description, also read as a state.txt
    seed duplicate-uid 'shutter uid=101 addr=1\nshutter uid=00000101 addr=2\n'
    seed nul-in-message 'shutter uid=1 addr=1\nbad\0word x\n'
    seed every-directive 'cables 2\necho on\nnoise 20\nshutter uid=101 addr=1 ver=1.3\nshutter uid=102 addr=2 loss=1 display=0,3 limit=10,250\nshutter uid=103 addr=3 silent\nshutter uid=104 addr=4 nomute\nunplug after=40\nstop after=12\nstop after=30\n'
    seed converter 'converter uid=201 addr=10 dali=4 busy=100 stuck=1,3\nshutter uid=201 addr=1\n'
    seed report 'shutter uid=101 addr=1 report=14,160\nconverter uid=201 addr=2 report=4,6,160,6 dalisilent\n'
    seed state 'uid=00000101 kind=shutter addr=1 level=5 dmx=- levels=1 bad=0 loss=0 display=0,0 limit=0,0 ver=1.0 identify=2 fw=- patchen=1 silent\nuid=0C0A0001 kind=converter addr=20 level=- dmx=- levels=0 bad=0 loss=0 display=0,0 limit=0,0 ver=1.0 identify=0 fw=- dali=2 patchen=0 patch=0:20,7:45 busy=500 stuck=1\nlamp conv=0C0A0001 idx=0 short=0 long=8320B0 phys=85 max=254 min=85 on=254 fail=254 fade=07\nlamp conv=0C0A0001 idx=1 short=7 long=40DFDF phys=85 max=254 min=85 on=200 fail=254 fade=07\n'
    ;;
linefile)  # the text of a saved line
    seed empty-devices '{"format": "obscuron-service line", "version": 1, "devices": {}}\n'
    seed shutter-and-converter '{"format": "obscuron-service line", "version": 1, "devices": {"00000101": {"kind": "shutter", "addr": 1, "loss": 0, "display": [0, 0], "limit": [0, 0]}, "0C0A0001": {"kind": "converter", "firmware": "1.0", "addr": 20, "patchEnable": 1, "patch": [20, 21, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0], "lamps": [{"entry": 0, "short": 0, "long": "8320B0", "physMin": 85, "max": 254, "min": 85, "on": 254, "fail": 254, "fadeTime": 0, "fadeRate": 7}, {"entry": 1, "short": 0, "long": "40DFDF"}]}}}\n'
    seed bad-kind '{"format": "obscuron-service line", "version": 1, "devices": {"1": {"kind": "lamp"}}}'
    seed not-json '{"format": "obscuron-service line", "version": 1, "devices": {'
    ;;
entry_check)  # min, max (little-endian int32), list mode, text
    seed address-list '\x01\x00\x00\x00\x00\x02\x00\x00\x0A1,512 3'
    seed address-list-comma-first '\x01\x00\x00\x00\x00\x02\x00\x00\x0A, 5'
    seed level-256 '\x00\x00\x00\x00\xFF\x00\x00\x00\x00256'
    seed level-beyond-int '\x00\x00\x00\x00\xFF\xFF\xFF\x7F\x002147483648'
    seed patch-007 '\x01\x00\x00\x00\x00\x02\x00\x00\x00007'
    ;;
*)
    echo "unknown fuzz target: $target" >&2
    exit 1
    ;;
esac
