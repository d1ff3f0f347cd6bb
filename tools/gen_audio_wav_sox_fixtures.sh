#!/usr/bin/env bash
# WAV fixtures written by SoX, an outside writer, in every encoding the WAV reader accepts
# (8-bit unsigned, 16, 24 and 32-bit signed PCM, 32 and 64-bit IEEE float; mono and stereo).
# The tests decode each file with libsndfile and compare its samples with the reader's.
# "-t wavpcm" keeps SoX to the plain PCM/float header (no extensible format), -D turns off
# dithering and -R fixes SoX's random seed, so the files are the same on every run.
#   tools/gen_audio_wav_sox_fixtures.sh
set -euo pipefail
out="$(dirname "$0")/../tests/data/scene/audio"

make() {
	local name=$1
	shift
	sox -D -R -n "$@" -t wavpcm "$out/sox_$name.wav" synth 0.02 sine 440 sine 660 vol 0.7
}

make pcm8_mono -r 8000 -c 1 -b 8 -e unsigned-integer
make pcm16_stereo -r 44100 -c 2 -b 16 -e signed-integer
make pcm24_stereo -r 44100 -c 2 -b 24 -e signed-integer
make pcm32_mono -r 48000 -c 1 -b 32 -e signed-integer
make float32_mono -r 22050 -c 1 -b 32 -e floating-point
make float64_stereo -r 48000 -c 2 -b 64 -e floating-point
