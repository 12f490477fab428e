"""The scripts that every platform must play alike: the renderer's WAV and final picture are
what the window (SDL's disk driver as its sound card) and the page (its worklet's samples)
must give, sample for sample and pixel for pixel.

Each case is a script and, for the live runners, the keys that come during it: (seconds
after the window first shows the picture, key name). A case whose script ends in an untimed
wait gets one more key once the sound has ended, after the picture has been taken."""

import collections

Case = collections.namedtuple("Case", "name script keys cut")

# A tune, a long timed wait after it (the idle device closes in it and opens again for the
# next tune) and a second tune, then the key wait of the scene.
DEVICE_CLOSES = """SetMode 7
SetColour 2
ClearScreen 0
PlayMelody "mb t180 l16 o3 cdefgab"
WaitForKey 3
SetFirstPoint 10 10
SetSecondPoint 300 190
DrawLine 14 -1 0
PlayMelody "mb t150 l8 o4 gfedc"
WaitForKey 0
"""

# Background, foreground and blocking tunes, with timed waits during and between them: the
# first wait ends while the background tune plays, the foreground tune joins it, the blocking
# one holds 40 notes (the queue takes 38), and the last wait outlasts the sound.
MIXED = """SetMode 7
PlayMelody "mb t200 l8 o3 cdefgab>c"
WaitForKey 1
PlayMelody "mf t150 l16 o4 gfedc p8 c4"
PlayMelody "mf ml t255 l64 cdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcd"
WaitForKey 1
SetColour 4
ClearScreen 0
WaitForKey 0
"""

# A thousand restarts: each foreground tune ends a tick after its call returns, so the next
# call starts the output anew.
RESTARTS = "SetMode 7\n" + 'PlayMelody "mf t255 l64 c"\n' * 1000 + "WaitForKey 0\n"

# A long note cut by a key in the middle: the sound up to the cut is the renderer's, and it
# ends in a fade.
CUT = """SetMode 7
PlayMelody "mb ml t60 l1 o3 c"
WaitForKey 0
"""

CASES = [
    Case("device-closes-between-tunes", DEVICE_CLOSES, [], False),
    Case("background-foreground-blocking", MIXED, [], False),
    Case("thousand-restarts", RESTARTS, [], False),
    Case("cut-mid-note", CUT, [(0.8, "space")], True),
]
