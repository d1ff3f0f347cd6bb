#!/usr/bin/python3
# An independent model of the audio server's block mix, written from its description with numpy
# float32 arithmetic: 64-frame carry, volume ramps, end-of-stream fade, pause and stop fades,
# high-shelf filtering with gliding coefficients, bus faders, mute, solo, sends and the conversion
# to the driver's 32-bit samples. It plays the scenarios of tests/servers/audio/test_audio_mix.cpp
# and writes the samples each should produce:
#   /usr/bin/python3 tools/gen_audio_mix_model.py > tests/data/servers/audio/mix_model.txt
import math
import numpy as np

F = np.float32
BLOCK = 512
CARRY = 64
RATE = 44100.0


def db_to_linear(db):
    return F(np.exp(F(db) * F(0.115129255)))


def signal(n):
    """Frame n of the test playback."""
    return (F(F((n * 37) % 101) / F(101.0)) - F(0.5), F(F((n * 53) % 89) / F(89.0)) - F(0.45))


class Playback:
    def __init__(self, routing, length=-1, shelf_gain=0.0, cutoff=0.0):
        self.routing = list(routing)  # [(bus name, [(l, r)] * 4)] in slot order
        self.previous = []  # routing of the last mix; starts empty
        self.length = length
        self.position = 0
        self.state = 'PLAYING'
        self.carry = np.zeros((CARRY, 2), dtype=F)
        self.shelf_gain = F(shelf_gain)
        self.cutoff = F(cutoff)
        # Per filter state: coefficients (b0, b1, b2, a1, a2), increments, history (y1, y2, x1, x2).
        self.filters = [{'c': [0.0] * 5, 'inc': [0.0] * 5, 'h': [F(0)] * 4} for _ in range(8)]

    def mix(self, frames):
        out = np.zeros((frames, 2), dtype=F)
        produced = 0
        while produced < frames and (self.length < 0 or self.position < self.length):
            out[produced] = signal(self.position)
            self.position += 1
            produced += 1
        return out, produced


def shelf_coefficients(gain, cutoff):
    limit = float(F(int(F(RATE) / F(2.0) + F(512.0))))
    freq = max(1.0, min(limit, float(cutoff)))
    omega = 2.0 * math.pi * freq / RATE
    s, c = math.sin(omega), math.cos(omega)
    q = 1.0
    a = max(float(gain), 0.001)
    alpha = s / (2.0 * q)
    beta = math.sqrt(a) / math.sqrt(q)
    b0 = a * ((a + 1.0) + (a - 1.0) * c + beta * s)
    b1 = -2.0 * a * ((a - 1.0) + (a + 1.0) * c)
    b2 = a * ((a + 1.0) + (a - 1.0) * c - beta * s)
    a0 = (a + 1.0) - (a - 1.0) * c + beta * s
    a1 = 2.0 * ((a - 1.0) - (a + 1.0) * c)
    a2 = (a + 1.0) - (a - 1.0) * c - beta * s
    return [b0 / a0, b1 / a0, b2 / a0, -a1 / a0, -a2 / a0]


def ramp(start, final):
    lerp = np.arange(BLOCK, dtype=F) / F(BLOCK)
    one = F(1.0)
    return (F(start[0]) * (one - lerp) + F(final[0]) * lerp, F(start[1]) * (one - lerp) + F(final[1]) * lerp)


def mix_channel(out, source, start, final, playback, c):
    vl, vr = ramp(start, final)
    if playback.shelf_gain == F(0):
        out[:, 0] += source[:BLOCK, 0] * vl
        out[:, 1] += source[:BLOCK, 1] * vr
        return
    clear = start[0] == 0 and start[1] == 0
    target = shelf_coefficients(playback.shelf_gain, playback.cutoff)
    for side, vol in ((0, vl), (1, vr)):
        st = playback.filters[2 * c + side]
        if clear:
            st['h'] = [F(0)] * 4
        st['inc'] = [(t - o) / float(BLOCK) for t, o in zip(target, st['c'])]
        co = st['c']
        y1, y2, x1, x2 = st['h']
        for i in range(BLOCK):
            x = F(source[i, side] * vol[i])
            y = co[0] * float(x) + co[1] * float(x1) + co[2] * float(x2) + co[3] * float(y1) + co[4] * float(y2)
            y2, x2, x1, y1 = y1, x1, x, F(y)
            co = [a + b for a, b in zip(co, st['inc'])]
            out[i, side] = F(out[i, side] + y1)
        st['c'] = co
        st['h'] = [y1, y2, x1, x2]


class Bus:
    def __init__(self, name, send=''):
        self.name, self.send = name, send
        self.volume_db, self.mute, self.solo = 0.0, False, False
        self.solo_path = False
        self.mix_index = 0
        self.channels = []


class Server:
    def __init__(self, channels=1, disable_frames=88200):
        self.channels = channels
        self.disable_frames = disable_frames
        self.buses = []
        self.playbacks = []  # newest first
        self.mixed = 0
        self.add_bus('Master')

    def add_bus(self, name, send=''):
        bus = Bus(name, send)
        bus.channels = [{'written': False, 'live': False, 'buf': np.zeros((BLOCK, 2), dtype=F), 'last': 0} for _ in range(self.channels)]
        self.buses.append(bus)

    def find(self, name):
        # Later buses of the same name replace earlier ones in the name map.
        found = None
        for b in self.buses:
            if b.name == name:
                found = b
        return found

    def thread_find(self, name):
        b = self.find(name)
        return b.mix_index if b else 0

    def channel_buffer(self, index, c):
        ch = self.buses[index].channels[c]
        if not ch['written']:
            ch['written'] = True
            ch['live'] = True
            ch['last'] = self.mixed
            ch['buf'][:] = 0
        return ch['buf']

    def start(self, playback):
        self.playbacks.insert(0, playback)

    def step(self):
        solo_mode = False
        for i, bus in enumerate(self.buses):
            bus.mix_index = i
            for ch in bus.channels:
                ch['written'] = False
            if bus.solo:
                solo_mode = True
                bus.solo_path = True
                current = bus
                while current is not self.buses[0]:
                    target = self.find(current.send)
                    nxt = target if (target is not None and target.mix_index < current.mix_index) else self.buses[0]
                    nxt.solo_path = True
                    current = nxt
            else:
                bus.solo_path = False

        for pb in list(self.playbacks):
            if pb.state == 'PAUSED':
                continue
            fading = pb.state in ('STOPPING', 'PAUSING')
            source = np.zeros((BLOCK + CARRY, 2), dtype=F)
            source[:CARRY] = pb.carry
            block, produced = pb.mix(BLOCK)
            source[CARRY:] = block
            if produced == BLOCK:
                pb.carry = source[BLOCK:BLOCK + CARRY].copy()
            else:
                coef = F(1.0)
                for i in range(produced, BLOCK):
                    coef = F(coef * F(0.94))
                    source[i] = source[i] * coef
                pb.state = 'FINISHED'
            routing = [(name, list(vols)) for name, vols in pb.routing]
            for s, (name, vols) in enumerate(routing):
                index = self.thread_find(name)
                prev = next((p for p in pb.previous if p[0] == name), None)
                for c in range(self.channels):
                    out = self.channel_buffer(index, c)
                    if fading:
                        vols[c] = (0.0, 0.0)
                    final = vols[c]
                    start = prev[1][c] if prev is not None else final
                    mix_channel(out, source, start, final, pb, c)
            names = [r[0] for r in routing]
            for name, vols in pb.previous:
                if name in names:
                    continue
                index = self.thread_find(name)
                for c in range(self.channels):
                    mix_channel(self.channel_buffer(index, c), source, vols[c], (0.0, 0.0), pb, c)
            pb.previous = routing
            if pb.state == 'PAUSING':
                pb.state = 'PAUSED'
            elif pb.state in ('STOPPING', 'FINISHED'):
                self.playbacks.remove(pb)

        threshold = db_to_linear(-60.0)
        for i in range(len(self.buses) - 1, -1, -1):
            bus = self.buses[i]
            for ch in bus.channels:
                if ch['live'] and not ch['written']:
                    ch['buf'][:] = 0
            send = None
            if i > 0:
                target = self.find(bus.send)
                send = target.mix_index if (target is not None and target.mix_index < bus.mix_index) else 0
            for c, ch in enumerate(bus.channels):
                if not ch['live']:
                    continue
                gain = db_to_linear(bus.volume_db)
                if solo_mode:
                    if not bus.solo_path:
                        gain = F(0)
                elif bus.mute:
                    gain = F(0)
                ch['buf'] *= gain
                peak = float(np.max(np.abs(ch['buf'])))
                if not ch['written']:
                    if peak > threshold:
                        ch['last'] = self.mixed
                    elif self.mixed - ch['last'] > self.disable_frames:
                        ch['live'] = False
                        continue
                if send is not None:
                    self.channel_buffer(send, c)[:] += ch['buf']
        self.mixed += BLOCK

    def output_block(self):
        """The master bus as the driver's interleaved 32-bit samples."""
        master = self.buses[0]
        out = np.zeros((BLOCK, self.channels * 2), dtype=np.int64)
        for c, ch in enumerate(master.channels):
            if not ch['live']:
                continue
            v = np.clip(ch['buf'], F(-1.0), F(1.0)) * F(1048575.0)
            v = np.trunc(v).astype(np.int64)
            v = np.sign(v) * (np.abs(v) << 11)
            out[:, 2 * c] = v[:, 0]
            out[:, 2 * c + 1] = v[:, 1]
        return out.reshape(-1)


def volumes(l, r):
    return [(l, r)] * 4


def run(server, blocks, actions):
    samples = []
    for b in range(blocks):
        if b in actions:
            actions[b]()
        server.step()
        samples.extend(int(x) for x in server.output_block())
    return samples


def scenarios():
    result = {}

    s = Server()
    p = Playback([('Master', volumes(0.5, 0.25))])
    result['plain'] = run(s, 4, {0: lambda: s.start(p)})

    s = Server()
    p = Playback([('Master', volumes(1.0, 1.0))])
    result['ramp'] = run(s, 4, {0: lambda: s.start(p), 2: lambda: setattr(p, 'routing', [('Master', volumes(0.25, 0.5))])})

    s = Server()
    p = Playback([('Master', volumes(1.0, 1.0))], length=700)
    result['short'] = run(s, 4, {0: lambda: s.start(p)})

    s = Server()
    p = Playback([('Master', volumes(0.8, 0.8))])
    result['pause'] = run(s, 5, {0: lambda: s.start(p), 1: lambda: setattr(p, 'state', 'PAUSING'), 3: lambda: setattr(p, 'state', 'PLAYING')})

    s = Server()
    p = Playback([('Master', volumes(0.8, 0.6))])
    result['stop'] = run(s, 4, {0: lambda: s.start(p), 2: lambda: setattr(p, 'state', 'STOPPING')})

    s = Server()
    s.add_bus('New Bus', 'Master')
    s.add_bus('New Bus 2', 'New Bus')
    s.buses[1].volume_db = -6.0
    s.buses[2].volume_db = 3.0
    p = Playback([('New Bus 2', volumes(0.5, 0.5)), ('Master', volumes(0.25, 0.25))])

    def buses_end_solo():
        s.buses[2].solo = False
        s.buses[1].mute = False
        s.buses[2].send = 'Nope'
    result['buses'] = run(s, 5, {0: lambda: s.start(p), 2: lambda: setattr(s.buses[1], 'mute', True), 3: lambda: setattr(s.buses[2], 'solo', True), 4: buses_end_solo})

    s = Server()
    s.add_bus('New Bus', 'Master')
    p = Playback([('Master', volumes(1.0, 1.0)), ('New Bus', volumes(0.5, 0.5))])
    result['dropped'] = run(s, 4, {0: lambda: s.start(p), 2: lambda: setattr(p, 'routing', [('Master', volumes(1.0, 1.0))])})

    s = Server(channels=2)
    p = Playback([('Master', [(1.0, 0.5), (0.25, 0.75), (9.0, 9.0), (9.0, 9.0)])])
    result['surround'] = run(s, 2, {0: lambda: s.start(p)})

    s = Server()
    p = Playback([('Master', volumes(1.0, 1.0))], shelf_gain=0.25, cutoff=3000.0)

    def shelf_change():
        p.shelf_gain = F(0.5)
        p.cutoff = F(8000.0)
    result['shelf'] = run(s, 4, {0: lambda: s.start(p), 2: shelf_change, 3: lambda: setattr(p, 'routing', [('Master', volumes(0.5, 0.5))])})

    s = Server()
    p = Playback([('Master', volumes(4.0, -4.0))])
    result['clip'] = run(s, 2, {0: lambda: s.start(p)})
    return result


if __name__ == '__main__':
    print('# Generated by tools/gen_audio_mix_model.py: per scenario, its name, the sample count and the samples.')
    for name, samples in scenarios().items():
        print(name, len(samples), ' '.join(str(v) for v in samples))
