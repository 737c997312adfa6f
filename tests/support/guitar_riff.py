#!/usr/bin/env python3
"""Makes the guitar riff the determinism tests play: about 14 s at 48 kHz, stereo float WAV.

A clean phrase whose chords ring out into silence, a silent gap, an overdriven phrase of palm-muted
power chords ending on a held chord that dies away, another gap, and a clean phrase again, its last
notes fading into silence. Written as a General MIDI file and played by fluidsynth through a GM
soundfont (both Debian packages), with its reverb and chorus off so the silences are true ones.

    guitar_riff.py OUT.wav [SOUNDFONT]

Exit status 77 (skip) when fluidsynth or a soundfont is missing.
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile

TICKS = 480  # per quarter note; 120 bpm, so a quarter is 0.5 s
CLEAN, OVERDRIVEN = 27, 29  # GM programs (0-based): Electric Guitar (clean), Overdriven Guitar
SOUNDFONTS = ("/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2",
              "/usr/share/sounds/sf2/default-GM.sf2")


def variable_length(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, 0x80 | (value & 0x7F))
        value >>= 7
    return bytes(out)


def riff_events():
    """(tick, status bytes) pairs: the three phrases, in beats of 480 ticks."""
    events = []

    def note(beat, length, pitch, velocity, channel):
        events.append((int(beat * TICKS), bytes([0x90 | channel, pitch, velocity])))
        events.append((int((beat + length) * TICKS), bytes([0x80 | channel, pitch, 0])))

    def program(beat, number, channel):
        events.append((int(beat * TICKS), bytes([0xC0 | channel, number])))

    # Clean: an arpeggiated E minor and C major, each left to ring, then silence (beats 0 .. 10).
    program(0, CLEAN, 0)
    for i, pitch in enumerate((40, 47, 52, 55, 59, 64)):
        note(0.5 * i, 4.0 - 0.5 * i, pitch, 96, 0)
    for i, pitch in enumerate((48, 52, 55, 60, 64)):
        note(4.0 + 0.5 * i, 3.5 - 0.5 * i, pitch, 90, 0)

    # Overdriven: palm-muted eighths on E5 and G5, then a held A5 that dies away (beats 11 .. 20).
    program(10.5, OVERDRIVEN, 1)
    for i in range(8):
        root = 40 if i < 6 else 43
        for pitch in (root, root + 7):
            note(11.0 + 0.5 * i, 0.3, pitch, 110, 1)
    for pitch in (45, 52, 57):
        note(15.0, 4.5, pitch, 112, 1)

    # Clean again: single notes that ring, the last ones fading to nothing (beats 22 .. 28).
    for i, pitch in enumerate((64, 62, 59, 57, 55, 52)):
        note(22.0 + 0.75 * i, 2.0, pitch, 84 - 4 * i, 0)

    # The file ends after two quiet beats, so the last tail is played out.
    events.append((30 * TICKS, bytes([0xB0, 123, 0])))
    return sorted(events, key=lambda e: (e[0], e[1][0] & 0xF0 != 0xC0))


def midi_file(events):
    track = bytearray(b"\x00\xff\x51\x03" + (500000).to_bytes(3, "big"))  # 120 bpm
    now = 0
    for tick, message in events:
        track += variable_length(tick - now) + message
        now = tick
    track += b"\x00\xff\x2f\x00"
    return b"MThd" + struct.pack(">IHHH", 6, 0, 1, TICKS) + b"MTrk" + struct.pack(">I", len(track)) + track


def main():
    if len(sys.argv) not in (2, 3):
        print(__doc__.strip().splitlines()[-3].strip(), file=sys.stderr)
        return 2
    out = sys.argv[1]
    soundfont = sys.argv[2] if len(sys.argv) == 3 else next((f for f in SOUNDFONTS if os.path.exists(f)), None)
    fluidsynth = shutil.which("fluidsynth")
    if fluidsynth is None or soundfont is None:
        print("guitar_riff: needs fluidsynth and a General MIDI soundfont (scripts/setup.sh installs them)")
        return 77

    with tempfile.TemporaryDirectory() as work:
        midi = os.path.join(work, "riff.mid")
        with open(midi, "wb") as f:
            f.write(midi_file(riff_events()))
        partial = out + ".part"
        subprocess.run([fluidsynth, "-n", "-i", "-q", "-R", "0", "-C", "0", "-g", "0.6", "-r", "48000",
                        "-T", "wav", "-O", "float", "-F", partial, soundfont, midi],
                       check=True, stdin=subprocess.DEVNULL)
        os.replace(partial, out)
    print(f"guitar_riff: {out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
