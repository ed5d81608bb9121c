#!/usr/bin/env python3
"""Writes the seed inputs of fuzz/corpus/: host sessions spelled out call by
call and encoded the way PlugMainFuzzer.cpp decodes them (libFuzzer's
FuzzedDataProvider reads integers from the end of the input, most significant
byte first, each in as few bytes as its range needs). Run it again after
changing the decoder so the seeds keep meaning what their names say."""

import os
import struct
import sys


class Encoder:
    def __init__(self):
        self.stream = bytearray()  # bytes in the order the decoder reads them
        self.live = 0
        self.stale = 0

    # FuzzedDataProvider primitives.
    def range(self, lo, hi, value):
        assert lo <= value <= hi, (lo, hi, value)
        span, offset, n = hi - lo, value - lo, 0
        while n < 8 and (span >> (8 * n)) > 0:
            n += 1
        self.stream += offset.to_bytes(n, "big") if n else b""

    def bool(self, value):
        self.range(0, 255, 1 if value else 0)

    def u32(self, value):
        self.range(0, 0xFFFFFFFF, value)

    def data(self):
        return bytes(reversed(self.stream))

    # Decoder pieces, in PlugMainFuzzer.cpp's order.
    def op(self, n):
        self.range(0, 11, n)

    def handle_live(self, i=0):
        self.range(0, 9, 5)
        if self.live > 1:
            self.range(0, self.live - 1, i)

    def handle_stale(self, i=0):
        self.range(0, 9, 1)
        if self.stale > 1:
            self.range(0, self.stale - 1, i)

    def handle_null(self):
        self.range(0, 9, 0)

    def index(self, i):
        self.bool(True)
        self.range(0, 29, i)

    def float_pick(self, k):  # kInteresting index in FloatBits()
        self.bool(False)
        self.range(0, 21, k)

    def float_bits(self, value):
        self.bool(True)
        self.u32(struct.unpack("<I", struct.pack("<f", value))[0])

    def seconds(self, value):
        self.bool(True)
        self.range(0, 2**64 - 1, struct.unpack("<Q", struct.pack("<d", value))[0])

    def viewport(self, w, h):
        self.bool(True); self.range(0, 8, 0)  # x
        self.bool(True); self.range(0, 8, 0)  # y
        self.range(0, 7, 7)
        self.range(48, 64, w)
        self.range(1, 2, h)

    def record(self, how="valid"):
        self.range(0, 11, {"null": 0, "low": 1, "misaligned": 2, "valid": 3}[how])
        if how == "low":
            self.range(1, 0xFFFF, 0x10)

    def texture(self, source=0, handle="real"):
        self.range(0, 1, source)
        self.bool(False)  # sizes as the host made them
        self.range(0, 7, {"zero": 0, "released": 1, "real": 3}[handle])

    # Calls.
    def instantiate(self, w=64, h=1):
        self.op(0)
        self.viewport(w, h)
        self.range(0, 3, 1)  # null instance argument
        self.record()
        self.live += 1

    def deinstantiate(self, i=0, stale=False):
        self.op(2)
        if stale:
            self.handle_stale(i)
        else:
            self.handle_live(i)
            self.live -= 1
            self.stale += 1

    def process(self, i=0, handle="real", inputs=1, how="valid", stale=False):
        self.op(3)
        if stale:
            self.handle_stale(i)
        else:
            self.handle_live(i)
        self.texture(0, handle)
        self.texture(1, "real")
        self.range(0, 7, 1)       # first input present
        self.bool(False)          # second absent
        self.range(0, 5, {0: 0, 2: 1, 1: 3}[inputs])
        self.range(0, 7, 1)       # list present
        self.range(0, 1, 0)       # target 0
        self.range(0, 7, 1)       # HostFBO names it
        self.range(0, 8, 0)       # viewport x, y
        self.range(0, 8, 0)
        self.range(0, 32, 32)     # and size
        self.range(0, 32, 16)
        self.record(how)

    def set_parameter(self, index, value, i=0):
        self.op(5)
        self.handle_live(i)
        self.index(index)
        self.float_bits(value)
        self.record()

    def query(self, which, index, i=0):
        self.op(6)
        self.range(0, 7, which)
        self.handle_live(i)
        self.index(index)

    def set_time(self, t, i=0, how="valid"):
        self.op(7)
        self.handle_live(i)
        self.seconds(t)
        self.record(how)

    def resize(self, w, h, i=0):
        self.op(8)
        self.handle_live(i)
        self.viewport(w, h)
        self.record()

    def raw(self, code, value, null_instance=True):
        self.op(11)
        self.bool(False)
        self.u32(code)
        self.handle_null()
        self.bool(False)
        self.u32(value)


PALETTE, MOTION_MODE, MOTION, DEBRIS, MATERIAL, RENDER_SCALE = 0, 12, 13, 17, 20, 26


def lifecycle():
    e = Encoder()
    e.instantiate()
    e.set_time(10.0)
    e.set_parameter(PALETTE, 2.0)
    e.process()
    e.set_time(10.02)
    e.process()
    e.resize(48, 2)
    e.process()
    e.deinstantiate()
    return e


def two_instances():
    e = Encoder()
    e.instantiate()
    e.instantiate(56, 2)
    e.process(0)
    e.process(1)
    e.deinstantiate(0)
    e.process(0, stale=True)        # the released one: refused
    e.deinstantiate(0, stale=True)  # and released twice: refused
    e.set_parameter(PALETTE, float("nan"), 0)
    e.query(1, PALETTE, 0)          # display text
    e.process(0)
    return e


def passes():
    e = Encoder()
    e.instantiate()
    for index, value in ((RENDER_SCALE, 3.0), (MOTION_MODE, 1.0), (MOTION, 1.0)):
        e.set_parameter(index, value)
    e.process()
    e.set_parameter(MATERIAL, 9.0)
    e.set_parameter(DEBRIS, 1.0)
    e.process()
    e.set_time(4096.01)
    e.process()
    return e


def bad_records():
    e = Encoder()
    e.instantiate()
    e.process(how="null")
    e.process(how="misaligned")
    e.process(how="low")
    e.process(inputs=0)
    e.process(handle="zero")
    e.set_time(1.0, how="misaligned")
    for code in (0, 2, 4, 13, 34, 1, 3, 14, 60):
        e.raw(code, 0)
    e.process()
    return e


def released_texture():
    e = Encoder()
    e.instantiate()
    e.process()
    e.process(handle="released")
    e.process()
    return e


def main():
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
    os.makedirs(folder, exist_ok=True)
    for name, make in (("lifecycle", lifecycle), ("two-instances", two_instances), ("passes", passes),
                       ("bad-records", bad_records), ("released-texture", released_texture)):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(make().data())
    return 0


if __name__ == "__main__":
    sys.exit(main())
