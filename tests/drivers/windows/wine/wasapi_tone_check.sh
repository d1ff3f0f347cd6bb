#!/usr/bin/env bash
# The WASAPI checks under wine (wasapi_checks), with wine's audio going to ALSA: ALSA's default
# device and a second one ("zunar_second") record into WAV files through the file plugin over the
# null device (converted to 16-bit). The tone the program plays on each, a 1 kHz sine at half
# scale, is then read back with sox: stereo at the engine's mix rate (wine opens ALSA at the rate
# the stream asks for), about 1000 Hz, RMS about 0.5/sqrt(2).
#   wasapi_tone_check.sh <wasapi_checks.exe>
set -uo pipefail
EXE=$1
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../../../.." && pwd)
# Without wine's ALSA back end the tone cannot reach ALSA: skipped (CTest's skip code).
if [ ! -e /usr/lib/x86_64-linux-gnu/wine/x86_64-unix/winealsa.so ]; then
  echo "SKIPPED: wine has no ALSA back end (winealsa.so) on this machine"
  exit 77
fi
if ! command -v sox >/dev/null; then
  echo "SKIPPED: sox is not installed (tools/install_deps.sh)"
  exit 77
fi
work=$(mktemp -d /tmp/zunar-wasapi.XXXXXX)
trap 'rm -rf "$work"' EXIT
cat >"$work/asound.conf" <<CONF
</usr/share/alsa/alsa.conf>
pcm.!default { type plug slave { pcm "zunar_default_file" format S16_LE } }
pcm.zunar_default_file { type file slave.pcm "null" file "$work/default.wav" format "wav" }
pcm.zunar_second { type plug slave { pcm "zunar_second_file" format S16_LE } }
pcm.zunar_second_file { type file slave.pcm "null" file "$work/second.wav" format "wav" }
CONF
ALSA_CONFIG_PATH="$work/asound.conf" "$ROOT/tools/wine_run.sh" "$EXE" tone | tee "$work/log"
status=${PIPESTATUS[0]}
mix_rate=$(sed -n 's/^tone: mix rate \([0-9]*\),.*/\1/p' "$work/log")
failed=0
for name in default second; do
  f=$work/$name.wav
  if [ ! -s "$f" ]; then
    echo "FAILED: nothing recorded on the $name device"
    failed=1
    continue
  fi
  rate=$(sox --i -r "$f") channels=$(sox --i -c "$f")
  # The tone from its first sound on (the start may be silent), 0.5 s of it, left channel.
  stats=$(sox "$f" -n silence 1 0.01 1% trim 0.05 0.5 remix 1 stat 2>&1)
  length=$(awk '/^Length/ {print $3}' <<<"$stats")
  freq=$(awk '/^Rough/ {print $3}' <<<"$stats")
  rms=$(awk '/^RMS +amplitude/ {print $3}' <<<"$stats")
  if python3 -c "import sys; r, c, l, f, a, m = sys.argv[1:]; sys.exit(not (r == m and c == '2' and abs(float(l) - 0.5) < 0.01 and abs(float(f) - 1000) <= 20 and abs(float(a) - 0.5 / 2 ** 0.5) <= 0.02))" \
      "$rate" "$channels" "${length:-0}" "${freq:-0}" "${rms:-0}" "${mix_rate:-none}"; then
    echo "ok: $name device: ${rate} Hz, $channels channels, ${freq} Hz tone, RMS $rms"
  else
    echo "FAILED: $name device: ${rate} Hz (mix rate ${mix_rate:-unknown}), $channels channels, ${length:-no} s, ${freq:-no} Hz tone, RMS ${rms:-none}"
    failed=1
  fi
done
[ "$status" -eq 0 ] && [ "$failed" -eq 0 ]
