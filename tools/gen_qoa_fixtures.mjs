// QOA fixtures of the WAV stream tests, made by an outside QOA implementation, the npm package
// qoa-format 1.0.1 (MIT), test-only:
//   npm install --prefix /tmp/qoa qoa-format@1.0.1
//   node tools/gen_qoa_fixtures.mjs /tmp/qoa/node_modules/qoa-format
// Writes a stereo stream of two frames (5120 + 880 samples per channel) and the 16-bit samples
// that package decodes from it (channels interleaved, little-endian).
import { writeFileSync } from 'fs';
import { join, dirname } from 'path';
import { fileURLToPath, pathToFileURL } from 'url';

const pkg = process.argv[2];
const { encode, decode } = await import(pathToFileURL(join(pkg, 'index.js')).href);
const out = join(dirname(fileURLToPath(import.meta.url)), '..', 'tests', 'data', 'scene', 'audio');

const frames = 6000;
const left = new Float32Array(frames);
const right = new Float32Array(frames);
for (let i = 0; i < frames; i++) {
  left[i] = 0.6 * Math.sin(i * 0.031) + 0.2 * Math.sin(i * 0.27);
  right[i] = 0.5 * Math.sin(i * 0.013 + 1.0) * (i % 700 < 350 ? 1 : -0.5);
}
const qoa = encode({ sampleRate: 22050, channelData: [left, right] });
writeFileSync(join(out, 'qoa_stereo.qoa'), qoa);
const decoded = decode(qoa);
const pcm = Buffer.alloc(frames * 4);
for (let i = 0; i < frames; i++) {
  for (let c = 0; c < 2; c++) {
    const v = decoded.channelData[c][i];
    pcm.writeInt16LE(Math.round(v < 0 ? v * 32768 : v * 32767), (i * 2 + c) * 2);
  }
}
writeFileSync(join(out, 'qoa_stereo.pcm'), pcm);

// The 16-bit input that package's encoder reads from those floats, and its encoding of it as a
// mono stream of the left channel, for checking our encoder on the same input.
const ints = new Int16Array(frames);
for (let i = 0; i < frames; i++) {
  const v = left[i];
  ints[i] = Math.max(-32768, Math.min(32767, Math.floor(Math.fround(v < 0 ? v * 32768 : v * 32767))));
}
writeFileSync(join(out, 'qoa_encoder_input.pcm'), Buffer.from(ints.buffer));
writeFileSync(join(out, 'qoa_encoder_mono.qoa'), encode({ sampleRate: 44100, channelData: [left] }));
