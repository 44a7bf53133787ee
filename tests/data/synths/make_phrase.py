#!/usr/bin/env python3
"""Writes phrase.mid, the synth engines' shared test phrase (format 0, 480 ticks per beat,
120 BPM, so 960 ticks per second):
  0.00-1.00 s  A3 (57) held, velocity 100
  1.00-2.00 s  C4 E4 G4 chord; pitch bend +2 semitones at 1.25 s, -2 at 1.50 s, centre at 1.75 s
  2.00-2.25 s  D4 with the sustain pedal pressed at 2.00 s and released at 2.75 s
  then silence until 4.75 s (two seconds after the pedal)."""
import os
import struct

TPS = 960  # ticks per second


def vlq(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, 0x80 | (n & 0x7F))
        n >>= 7
    return bytes(out)


def main():
    events = []  # (seconds, bytes)
    events.append((0.0, bytes([0x90, 57, 100])))
    events.append((1.0, bytes([0x80, 57, 0])))
    for key in (60, 64, 67):
        events.append((1.0, bytes([0x90, key, 100])))
    events.append((1.25, bytes([0xE0, 0x7F, 0x7F])))  # +2 semitones at range 2
    events.append((1.5, bytes([0xE0, 0x00, 0x00])))   # -2 semitones
    events.append((1.75, bytes([0xE0, 0x00, 0x40])))  # centre
    for key in (60, 64, 67):
        events.append((2.0, bytes([0x80, key, 0])))
    events.append((2.0, bytes([0xB0, 64, 127])))
    events.append((2.0, bytes([0x90, 62, 100])))
    events.append((2.25, bytes([0x80, 62, 0])))
    events.append((2.75, bytes([0xB0, 64, 0])))
    events.sort(key=lambda e: e[0])

    track = bytearray()
    track += vlq(0) + bytes([0xFF, 0x51, 3]) + (500000).to_bytes(3, "big")  # 120 BPM
    now = 0
    for seconds, data in events:
        tick = round(seconds * TPS)
        track += vlq(tick - now) + data
        now = tick
    end = round(4.75 * TPS)
    track += vlq(end - now) + bytes([0xFF, 0x2F, 0])

    data = b"MThd" + struct.pack(">IHHH", 6, 0, 1, 480) + b"MTrk" + struct.pack(">I", len(track)) + bytes(track)
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "phrase.mid")
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


if __name__ == "__main__":
    main()
