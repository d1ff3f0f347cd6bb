#!/usr/bin/env python3
"""Writes tests/data/input/key_names.txt: every named key as "<decimal code>\t<display name>",
built from the runs of consecutive key codes, for the key-name tests."""
import os

RUNS = [
    (0x400001, "Escape, Tab, Backtab, Backspace, Enter, Kp Enter, Insert, Delete, Pause, Print, SysReq, Clear, Home, End, Left, Up, Right, Down, PageUp, PageDown".split(", ")),
    (0x400015, "Shift, Ctrl, Windows, Alt, CapsLock, NumLock, ScrollLock".split(", ")),
    (0x40001C, ["F%d" % i for i in range(1, 36)]),
    (0x400081, "Kp Multiply, Kp Divide, Kp Subtract, Kp Period, Kp Add".split(", ") + ["Kp %d" % i for i in range(10)]),
    (0x400042, ["Menu", "Hyper"]),
    (0x400045, ["Help"]),
    (0x400048, "Back, Forward, Stop, Refresh, VolumeDown, VolumeMute, VolumeUp".split(", ")),
    (0x400054, "MediaPlay, MediaStop, MediaPrevious, MediaNext, MediaRecord, HomePage, Favorites, Search, StandBy, OpenURL, LaunchMail, LaunchMedia".split(", ")
     + ["Launch%d" % i for i in range(10)] + ["Launch" + c for c in "ABCDEF"] + ["Globe", "On-screen keyboard", "JIS Eisu", "JIS Kana"]),
    (0x7FFFFF, ["Unknown"]),
    (0x20, "Space, Exclam, QuoteDbl, NumberSign, Dollar, Percent, Ampersand, Apostrophe, ParenLeft, ParenRight, Asterisk, Plus, Comma, Minus, Period, Slash".split(", ")
     + [str(i) for i in range(10)] + "Colon, Semicolon, Less, Equal, Greater, Question, At".split(", ")
     + [chr(c) for c in range(ord("A"), ord("Z") + 1)] + "BracketLeft, BackSlash, BracketRight, AsciiCircum, UnderScore, QuoteLeft".split(", ")),
    (0x7B, "BraceLeft, Bar, BraceRight, AsciiTilde".split(", ")),
    (0xA5, ["Yen"]),
    (0xA7, ["Section"]),
]

rows = [(start + i, name) for start, names in RUNS for i, name in enumerate(names)]
assert len(rows) == 191
assert len({name.lower() for _, name in rows}) == 191 and len({code for code, _ in rows}) == 191
root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
with open(os.path.join(root, "tests/data/input/key_names.txt"), "w") as f:
    for code, name in rows:
        f.write("%d\t%s\n" % (code, name))
