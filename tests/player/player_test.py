#!/usr/bin/env python3
"""End-to-end tests of reelinspect's player page (reelinspect IMAGE --player
FILE.html), in a real browser: Debian's headless Chromium, driven by its
WebDriver.

Images are made by reelpack in a fresh scratch directory from frames that
ImageMagick's convert makes, or written by the test. Every reference the
page is held to comes from outside the page: the raw frames before they
were packed, the test's own gunzip of a record, the header bytes as the
test reads them, and reelinspect's own report and messages.

Usage: player_test.py --reelpack PATH --reelinspect PATH [unittest arguments]
"""

import argparse
import base64
import decimal
import gzip
import math
import os
import random
import re
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser as browser_module  # noqa: E402
from file_snapshot import snapshot  # noqa: E402

TOOLS = {}
FULL = 960 * 544 * 4
STRIP = 960 * 128 * 4
TOOL_TIMEOUT = 300  # seconds for one run of reelpack, reelinspect or convert
# A pixel of the console's screen where no frame lights it.
DARK_PIXEL = b"\x00\x00\x00\xff"


def run_tool(args, cwd, check=True):
    r = subprocess.run(args, cwd=cwd, capture_output=True, text=True, timeout=TOOL_TIMEOUT)
    if check and r.returncode != 0:
        raise AssertionError(f"{args} gave status {r.returncode}:\n{r.stdout}\n{r.stderr}")
    return r


def convert(cwd, *args):
    if not shutil.which("convert"):
        raise AssertionError("ImageMagick's convert is not on PATH; install imagemagick")
    run_tool(["convert", *args], cwd)


def parse_image(data):
    """The header fields and the record data of a well-formed image."""
    last_frame, loop, compress, nopreload, slowmode = struct.unpack_from("<iBBBB", data, 0)
    records = []
    offset = 8
    while offset < len(data):
        (length,) = struct.unpack_from("<i", data, offset)
        records.append(data[offset + 4:offset + 4 + length])
        offset += 4 + length
    header = {"last_frame": last_frame, "loop": loop, "compress": compress, "nopreload": nopreload,
              "slowmode": slowmode}
    return header, records


def megabytes(n):
    """n bytes in millions of bytes as the page writes them: 3 significant
    digits, whole ones from 100 on, no trailing zeros; rounded half up from
    the double n / 1e6, as a browser's toPrecision and toFixed round."""
    value = decimal.Decimal(n / 1e6)
    if value >= 100:
        rounded = value.quantize(decimal.Decimal(1), rounding=decimal.ROUND_HALF_UP)
    elif value == 0:
        rounded = value
    else:
        rounded = value.quantize(decimal.Decimal(1).scaleb(value.adjusted() - 2), rounding=decimal.ROUND_HALF_UP)
        rounded = rounded.normalize()
    return format(rounded, "f") + " MB"


def size_text(n):
    """A size as the page's facts give it: bytes, and MB beside them."""
    return f"{n} byte{'' if n == 1 else 's'} ({megabytes(n)})"


def seconds_text(fraction):
    """A time as the readout gives it, to the hundredth (half up)."""
    return format(decimal.Decimal(float(fraction)).quantize(decimal.Decimal("0.01"), rounding=decimal.ROUND_HALF_UP),
                  "f") + " s"


def header_bytes(last_frame, loop=1, compress=1, nopreload=0, slowmode=0):
    return struct.pack("<iBBBB", last_frame, loop, compress, nopreload, slowmode)


def record(data):
    return struct.pack("<i", len(data)) + data


def pattern_bytes(n, seed):
    """Frame bytes that vary from pixel to pixel, all opaque."""
    row = bytes(((i * 7 + seed * 13) & 0xFF) for i in range(3840))
    out = bytearray()
    while len(out) < n:
        out += row[len(out) % 61:] + row[:len(out) % 61]
    out = out[:n]
    out[3::4] = b"\xff" * (n // 4)
    return bytes(out)


def compare_canvas(test, reference, canvas, what):
    """The canvas holds exactly the frame's bytes at every opaque pixel; a
    translucent pixel is off by at most 255/(2a)+1 in each colour; a fully
    transparent one reads back as 0, 0, 0, 0."""
    test.assertEqual(len(canvas), len(reference), what)
    if canvas == reference:
        return
    opaque_wrong = 0
    first = None
    for i in range(0, len(reference), 4):
        if canvas[i:i + 4] == reference[i:i + 4]:
            continue
        a = reference[i + 3]
        if a == 255:
            opaque_wrong += 1
            if opaque_wrong == 1:
                first = (i // 4, reference[i:i + 4], canvas[i:i + 4])
            continue
        if a == 0:
            test.assertEqual(canvas[i + 3], 0, f"{what}: pixel {i // 4}")
            continue
        test.assertEqual(canvas[i + 3], a, f"{what}: alpha of pixel {i // 4}")
        bound = 255 / (2 * a) + 1
        for c in range(3):
            test.assertLessEqual(abs(canvas[i + c] - reference[i + c]), bound,
                                 f"{what}: pixel {i // 4} at alpha {a}: {reference[i:i + 4]} shows as {canvas[i:i + 4]}")
    if opaque_wrong:
        test.fail(f"{what}: {opaque_wrong} opaque pixels differ, the first {first}")


class Workspace:
    """A fresh scratch directory for a test class."""

    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="reelplayer-test-")

    def sub(self, name):
        d = os.path.join(self.path, name)
        os.makedirs(d)
        return d

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)


class BrowserCase(unittest.TestCase):
    """One browser for the class; at its end, the console held no error and
    no warning, and no page made a request other than its own loading."""

    @classmethod
    def setUpClass(cls):
        cls.work = Workspace()
        try:
            cls.browser = browser_module.Browser()
        except browser_module.BrowserMissing as e:
            cls.work.remove()
            raise AssertionError(str(e))
        cls.pages = set()

    @classmethod
    def tearDownClass(cls):
        try:
            problems = cls.browser.console_problems()
            requests = cls.browser.page_requests()
        finally:
            cls.browser.close()
            cls.work.remove()
        if problems:
            raise AssertionError(f"the browser's console holds errors or warnings: {problems}")
        stray = [(doc, url) for doc, url in requests if url not in cls.pages]
        if stray:
            raise AssertionError(f"a page made requests: {stray}")
        if not requests:
            raise AssertionError("the network log holds not even the pages' own loading")

    def open_page(self, path):
        url = self.browser.open(path)
        type(self).pages.add(url)
        return url

    def make_page(self, directory, image="boot_animation.img", page="player.html"):
        """reelinspect --player in directory; the page, and reelinspect's
        verdict line. Nothing else in directory changes."""
        before = snapshot(directory)
        r = run_tool([TOOLS["reelinspect"], image, "--player", page], directory)
        after = snapshot(directory)
        page_name = os.path.relpath(os.path.join(directory, page), directory)
        self.assertIn(page_name, after)
        del after[page_name]
        self.assertEqual(after, before, "reelinspect changed files besides writing the page")
        self.assertIn(f"player: {page}, a page that plays the image in a web browser\n", r.stdout)
        verdict = [line for line in r.stdout.splitlines() if line.startswith("verdict: ")]
        self.assertEqual(len(verdict), 1, r.stdout)
        return os.path.join(directory, page), verdict[0]

    def check_frame(self, index, reference, what):
        """Frame index as the page unpacks it and as the canvas shows it."""
        got = self.browser.frame_bytes(index)
        self.assertEqual(len(got), len(reference), f"{what}: frame {index}'s size")
        self.assertTrue(got == reference, f"{what}: frame {index}'s unpacked bytes differ from the reference")
        self.assertEqual(self.browser.show(index), index)
        state = self.browser.state()
        self.assertEqual(state["index"], index)
        canvas = self.browser.canvas()
        if len(reference) == FULL:
            self.assertEqual(state["notice"], "")
            compare_canvas(self, reference, canvas, f"{what}: frame {index}")
        elif len(reference) == STRIP:
            # The strip is drawn at the bottom; the rows above it are the
            # console's dark screen, opaque black, not transparency.
            self.assertIn("where the console shows it is not known", state["notice"])
            compare_canvas(self, reference, canvas[FULL - STRIP:], f"{what}: strip frame {index}")
            self.assertTrue(canvas[:FULL - STRIP] == DARK_PIXEL * ((FULL - STRIP) // 4),
                            f"{what}: above the strip, every pixel opaque black")
        elif expected_sizes(len(reference)):
            # A frame of its own size is drawn at the first size that its
            # bytes allow, 1:1 in the middle of the screen.
            sizes = expected_sizes(len(reference))
            self.assertEqual(state["frameSizes"], sizes, f"{what}: the sizes of frame {index}")
            self.assertEqual(state["frameSize"], sizes[0], what)
            self.assertIn(f"frame {index} unpacks to {len(reference)} bytes, drawn as ", state["notice"])
            self.assertIn("it cannot show it", state["notice"])
            width, height = map(int, sizes[0].split()[0].split("x"))
            check_centred(self, reference, width, height, canvas, f"{what}: frame {index}")
        else:
            self.assertIn(f"frame {index} unpacks to {len(reference)} bytes", state["notice"])
            self.assertIn("the page cannot draw it, and the console cannot show it", state["notice"])
            self.assertEqual(canvas, bytes(FULL), f"{what}: a frame of no size draws nothing")


def expected_sizes(n, option=None):
    """The sizes that the page offers for frames of n bytes, in its stated
    order: the --size given (when it fits), 16:9, 4:3, 1:1, then the rest
    from the squarest to the longest, the wider first; sides of 1 to 65535.
    None fit a screen frame's bytes."""
    if n <= 0 or n % 4 or n in (FULL, STRIP):
        return []
    pixels = n // 4
    sizes = [(w, pixels // w) for w in range(1, pixels + 1)
             if pixels % w == 0 and w <= 65535 and pixels // w <= 65535]

    def rank(size):
        w, h = size
        if option and size == option:
            return (0, 0, 0)
        for r, (a, b) in enumerate(((16, 9), (4, 3), (1, 1)), 1):
            if w * b == h * a:
                return (r, 0, 0)
        return (4, abs(math.log(w / h)), -w)

    names = {0: " (--size)", 1: " (16:9)", 2: " (4:3)", 3: " (1:1)"}
    return [f"{w}x{h}{names.get(rank((w, h))[0], '')}" for w, h in sorted(sizes, key=rank)]


def check_centred(test, reference, width, height, canvas, what):
    """reference, width x height pixels, stands 1:1 in the middle of the
    960x544 canvas; the rest of it is empty."""
    left, top = (960 - width) // 2, (544 - height) // 2
    inside = bytearray()
    outside = bytearray(canvas)
    for row in range(height):
        at = ((top + row) * 960 + left) * 4
        inside += canvas[at:at + width * 4]
        outside[at:at + width * 4] = bytes(width * 4)
    compare_canvas(test, reference, bytes(inside), what)
    test.assertEqual(bytes(outside), bytes(FULL), f"{what}: around the frame")


def make_png_frames(directory, count, size, transparent=True):
    """count PNG frames f0.png ... of size WxH: a gradient that moves, with
    an alpha ramp (opaque, translucent and transparent pixels)."""
    for i in range(count):
        args = ["-size", size, f"gradient:#ff2000-#0030ff", "-roll", f"+{i * 17}+{i * 5}"]
        if transparent:
            args += ["(", "-size", size, "gradient:white-black", "-rotate", "90", ")",
                     "-alpha", "off", "-compose", "copy_opacity", "-composite"]
        convert(directory, *args, f"PNG32:f{i}.png")


def make_raw_frames(directory, sizes):
    """Raw frames r0, r1, ... of the given byte sizes, made by convert from
    a picture each; returns their bytes."""
    frames = []
    for i, n in enumerate(sizes):
        height = n // (960 * 4)
        assert height * 960 * 4 == n
        convert(directory, "-size", f"960x{height}", "gradient:#203080-#e0a040", "-seed", str(i),
                "-attenuate", "0.2", "+noise", "Uniform", "-alpha", "set", "-depth", "8", f"rgba:r{i}")
        with open(os.path.join(directory, f"r{i}"), "rb") as f:
            frames.append(f.read())
    return frames


class PageTable(BrowserCase):
    """The table of images: in each page, frames 0, a middle one and the
    last one unpack to exactly the reference bytes and are drawn exactly at
    every opaque pixel; the header, the count and the verdict are right."""

    def check_image(self, what, directory, references, reelinspect_verdict):
        page, verdict = self.make_page(directory)
        with open(os.path.join(directory, "boot_animation.img"), "rb") as f:
            data = f.read()
        header, records = parse_image(data)
        if references is None:
            # The test's own gunzip of each record.
            references = [gzip.decompress(r) if header["compress"] else r for r in records]
        self.assertEqual(len(references), len(records), what)
        self.open_page(page)
        state = self.browser.wait_state(lambda s: s["checkDone"], 60, f"{what}: the check of every record")
        self.assertEqual(state["header"], header, what)
        self.assertEqual(state["records"], len(records), what)
        self.assertEqual(state["stored"], [len(r) for r in records], what)
        self.assertEqual(state["size"], len(data), what)
        self.assertEqual(state["defects"], [], what)
        self.assertEqual(state["verdict"], reelinspect_verdict, what)
        self.assertEqual(verdict, reelinspect_verdict, what)
        self.assertEqual(state["unpackedTotal"], sum(len(r) for r in references), what)
        self.assertIsNone(state["failure"], what)
        # What the page shows beside the screen says the same.
        shown = lambda id: self.browser.driver.find_element("id", id).text  # noqa: E731
        for field in ("loop", "compress", "nopreload", "slowmode"):
            self.assertTrue(shown("fact-" + field).startswith(f"{header[field]} \u2014 "), f"{what}: {field}")
        self.assertEqual(shown("fact-last-frame"), str(header["last_frame"]), what)
        self.assertEqual(shown("fact-frames"), f"{len(records)} record{'s' if len(records) != 1 else ''} found", what)
        self.assertEqual(shown("fact-size"), size_text(len(data)), what)
        self.assertEqual(shown("fact-stored"), f"{size_text(sum(len(r) for r in records))} of record data", what)
        self.assertEqual(shown("fact-unpacked"), size_text(sum(len(r) for r in references)), what)
        self.assertEqual(shown("verdict"), reelinspect_verdict, what)
        for index in sorted({0, len(references) // 2, len(references) - 1}):
            self.check_frame(index, references[index], what)
        return page, references

    def test_images_that_reelpack_makes(self):
        # (what, reelpack's arguments, how the frames are made, the verdict)
        can_play = "verdict: well-formed; the console can play it"
        cases = [
            ("screen frames, compressed", ["-sp", "f%d.png"], ("png", 5, "320x180"), can_play),
            ("screen frames, not compressed", ["-sp", "f%d.png", "-nocompress", "-slowmode"],
             ("png", 3, "200x150"), can_play),
            ("-noloop and -nopreload", ["-sp", "f%d.png", "-noloop", "-nopreload"], ("png", 4, "64x48"), can_play),
            ("-lg strips", ["-lg", "anim.gif"], ("gif", 4, "300x60"), can_play),
            ("own-size frames", ["-p", "f%d.png"], ("png", 3, "40x30"),
             "verdict: well-formed, with 1 warning; the console cannot play it as meant: 3 frames (0, 1, 2) "
             "unpack to other sizes, the first to 4800 bytes; it shows only frames of 2088960 bytes (960x544x4) "
             "or 491520 bytes (960x128x4)"),
            ("one frame", ["-sp", "f%d.png"], ("png", 1, "320x180"), can_play),
            ("raw screen and strip frames", ["-r", "r%d"], ("raw", [FULL, STRIP, FULL, STRIP, FULL]), can_play),
            ("raw frames, not compressed", ["-r", "r%d", "-nocompress"], ("raw", [STRIP, FULL, FULL]), can_play),
        ]
        for what, args, source, expected_verdict in cases:
            with self.subTest(what):
                directory = self.work.sub(re.sub(r"\W+", "_", what))
                references = None
                if source[0] == "png":
                    make_png_frames(directory, source[1], source[2])
                elif source[0] == "gif":
                    make_png_frames(directory, source[1], source[2], transparent=False)
                    convert(directory, "-delay", "4", *[f"f{i}.png" for i in range(source[1])], "anim.gif")
                else:
                    references = make_raw_frames(directory, source[1])
                run_tool([TOOLS["reelpack"], *args], directory)
                self.check_image(what, directory, references, expected_verdict)

    def test_own_size_frames_are_drawn_at_a_size_their_bytes_allow(self):
        # reelpack -g keeps a 320x180 GIF's size; the image holds none, so
        # the page draws the frames at the sizes that 230400 bytes allow,
        # 16:9 first, and plays them.
        b = self.browser
        directory = self.work.sub("own_size")
        make_png_frames(directory, 3, "320x180", transparent=False)
        convert(directory, "-delay", "4", "f0.png", "f1.png", "f2.png", "anim.gif")
        run_tool([TOOLS["reelpack"], "-g", "anim.gif"], directory)
        with open(os.path.join(directory, "boot_animation.img"), "rb") as f:
            _, records = parse_image(f.read())
        references = [gzip.decompress(r) for r in records]
        self.assertEqual([len(r) for r in references], [320 * 180 * 4] * 3)
        page, _ = self.make_page(directory)
        self.open_page(page)
        b.wait_for(lambda: b.run("return reelPlayer.shown.length") >= 4, 60, "the frames to play")
        self.assertTrue(b.state()["playing"])
        sizes = expected_sizes(320 * 180 * 4)
        self.assertEqual(sizes[:2], ["320x180 (16:9)", "240x240 (1:1)"])
        self.check_frame(1, references[1], "320x180 GIF")
        # Another size, chosen in the page, holds for every frame of those bytes.
        from selenium.webdriver.support.select import Select
        choice = Select(b.driver.find_element("id", "frame-size"))
        self.assertEqual([o.text for o in choice.options], sizes)
        choice.select_by_visible_text("240x240 (1:1)")
        b.wait_state(lambda s: s["frameSize"] == "240x240 (1:1)", 10, "the size chosen")
        check_centred(self, references[1], 240, 240, b.canvas(), "frame 1 as 240x240")
        self.assertEqual(b.show(2), 2)
        self.assertEqual(b.state()["frameSize"], "240x240 (1:1)")
        check_centred(self, references[2], 240, 240, b.canvas(), "frame 2 as 240x240")
        # A size wider than the screen is scaled down to fit, by the nearest pixel.
        choice.select_by_visible_text("1920x30")
        state = b.wait_state(lambda s: s["frameSize"] == "1920x30", 10, "the wide size")
        self.assertIn("scaled down to fit", state["notice"])
        frame = references[2]
        scaled = b"".join(frame[((2 * y + 1) * 1920 + 2 * x + 1) * 4:][:4] for y in range(15) for x in range(960))
        check_centred(self, scaled, 960, 15, b.canvas(), "frame 2 as 1920x30, scaled down")
        # reelinspect's --size comes first where it fits.
        r = run_tool([TOOLS["reelinspect"], "boot_animation.img", "--size", "480x120", "--player", "sized.html"],
                     directory)
        self.assertIn("480x120 (--size)", r.stdout)
        self.open_page(os.path.join(directory, "sized.html"))
        b.wait_state(lambda s: s["checkDone"] and s["index"] >= 0, 60, "the page of --size")
        self.assertEqual(b.show(0), 0)
        state = b.state()
        self.assertEqual(state["frameSizes"], expected_sizes(320 * 180 * 4, (480, 120)))
        self.assertEqual(state["frameSize"], "480x120 (--size)")
        check_centred(self, references[0], 480, 120, b.canvas(), "frame 0 as --size 480x120")

    def test_frames_that_no_size_fits_are_not_played(self):
        # 1001 bytes are no whole pixels; 65537 pixels (a prime) need a side
        # longer than 65535. The page says so and does not play, and stops
        # on such a frame when it comes to it.
        b = self.browser
        directory = self.work.sub("no_size")
        frames = [pattern_bytes(1001, 1), pattern_bytes(65537 * 4, 2), make_raw_frames(directory, [STRIP])[0]]
        for i, data in enumerate(frames):
            with open(os.path.join(directory, f"r{i}"), "wb") as f:
                f.write(data)
        run_tool([TOOLS["reelpack"], "-r", "r%d"], directory)
        page, _ = self.make_page(directory)
        self.open_page(page)
        state = b.wait_state(lambda s: s["checkDone"] and s["index"] == 0 and not s["waiting"], 60, "frame 0")
        self.assertFalse(state["playing"])
        self.assertEqual(state["frameSizes"], [])
        self.assertIn("which is no whole number of 4-byte pixels", state["notice"])
        self.assertIn("stopped: the page cannot draw this frame", b.driver.find_element("id", "frame-index").text)
        self.assertEqual(b.canvas(), bytes(FULL))
        # No counter runs: after a while of the browser's own time, nothing moved.
        b.run_async("setTimeout(arguments[0], 300)")
        self.assertEqual(b.run("return reelPlayer.shown.slice()"), [0])
        self.check_frame(1, frames[1], "65537 pixels")
        self.assertIn("which no width and height of 1 to 65535 pixels give", b.state()["notice"])
        self.check_frame(2, frames[2], "the strip")
        # Played from the strip, it stops on frame 0, the next (loop 1).
        b.stop_clock(0)
        b.driver.find_element("id", "play").click()
        b.wait_state(lambda s: s["playing"], 10, "play")
        state, due = b.move_clock(40)
        self.assertEqual(state["index"], 0)
        self.assertFalse(state["playing"])
        self.assertEqual(due, [])

    def test_an_image_with_no_frame(self):
        # reelpack never writes one; reelinspect calls it malformed, so the
        # page of another image opens it, by its file input.
        directory = self.work.sub("no_frame")
        make_png_frames(directory, 1, "32x32")
        run_tool([TOOLS["reelpack"], "-sp", "f%d.png"], directory)
        page, _ = self.make_page(directory)
        empty = os.path.join(directory, "empty.img")
        with open(empty, "wb") as f:
            f.write(header_bytes(0, loop=0, compress=1, nopreload=1))
        expected = run_tool([TOOLS["reelinspect"], "empty.img"], directory, check=False)
        self.assertEqual(expected.returncode, 1)
        self.open_page(page)
        self.browser.wait_state(lambda s: s["checkDone"], 60, "the first image")
        self.browser.choose_file(empty)
        state = self.browser.wait_state(lambda s: s["name"] == "empty.img" and s["verdict"], 60, "the empty image")
        self.assertEqual(state["records"], 0)
        self.assertEqual(state["header"], {"last_frame": 0, "loop": 0, "compress": 1, "nopreload": 1, "slowmode": 0})
        self.assertEqual(state["defects"], [line.split(": ", 2)[2] for line in expected.stderr.splitlines()])
        self.assertIn("empty.img is malformed; the console cannot play it as it stands:", state["message"])
        self.assertIn("no record: the image ends after its header and holds no frame", state["message"])
        self.assertEqual(state["verdict"], "verdict: malformed, 1 defect; the console cannot play it as it stands")
        self.assertEqual(self.browser.canvas(), bytes(FULL))

    def test_a_chosen_or_dropped_image_plays_as_the_page_does(self):
        # The records read from a File give the same frames as the bytes
        # the page holds.
        directory = self.work.sub("chosen")
        make_png_frames(directory, 3, "160x90")
        run_tool([TOOLS["reelpack"], "-lp", "f%d.png"], directory)
        page, _ = self.make_page(directory)
        other = self.work.sub("other")
        references = make_raw_frames(other, [FULL, FULL, STRIP, FULL])
        run_tool([TOOLS["reelpack"], "-r", "r%d", "-noloop"], other)
        self.open_page(page)
        self.browser.wait_state(lambda s: s["checkDone"], 60, "the page's own image")
        for how in ("choose", "drop"):
            with self.subTest(how):
                target = os.path.join(other, "boot_animation.img")
                os.rename(target, os.path.join(other, f"{how}.img"))
                target = os.path.join(other, f"{how}.img")
                (self.browser.choose_file if how == "choose" else self.browser.drop_file)(target)
                state = self.browser.wait_state(lambda s: s["name"] == f"{how}.img" and s["checkDone"], 60,
                                                f"the {how} image")
                self.assertEqual(state["records"], 4)
                self.assertEqual(state["header"]["loop"], 0)
                self.assertEqual(state["verdict"], "verdict: well-formed; the console can play it")
                for index in (0, 2, 3):
                    self.check_frame(index, references[index], how)
                os.rename(target, os.path.join(other, "boot_animation.img"))


class Playback(BrowserCase):
    """What the console does: it plays on its own, stops on the last frame
    with loop 0, comes back to frame 0 with loop 1; stepping moves one
    frame; the rate and the background can be changed."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.dirs = {}
        for name, flags in (("loop", []), ("noloop", ["-noloop"])):
            d = cls.work.sub(name)
            make_png_frames(d, 6, "96x54")
            run_tool([TOOLS["reelpack"], "-sp", "f%d.png", *flags], d)
            run_tool([TOOLS["reelinspect"], "boot_animation.img", "--player", "p.html"], d)
            cls.dirs[name] = d

    def page(self, name):
        self.open_page(os.path.join(self.dirs[name], "p.html"))

    def test_noloop_stops_on_the_last_frame(self):
        self.page("noloop")
        state = self.browser.wait_state(lambda s: not s["playing"] and s["index"] == 5 and s["checkDone"], 60,
                                        "the animation to end")
        # On the browser's clock: from frame 0 on, in order, to the last (a
        # timeout that a loaded machine runs late may pass a frame by, as
        # the timeline says).
        shown = self.browser.run("return reelPlayer.shown.slice()")
        self.assertEqual(shown[0], 0)
        self.assertEqual(shown[-1], 5)
        self.assertEqual(shown, sorted(set(shown)), "in order, each frame once")
        self.assertIn("the end: loop is 0", self.browser.driver.find_element("id", "frame-index").text)
        self.assertEqual(self.browser.run("return document.getElementById('play').textContent"), "play")
        # It stays there.
        self.browser.run_async("setTimeout(arguments[0], 500)")
        self.assertEqual(self.browser.state()["index"], 5)
        self.assertEqual(self.browser.run("return reelPlayer.shown.length"), len(shown))
        # Stepping forward from the end stays at the end; play starts again
        # at 0, and shows every frame once, one for each 40 ms of a clock
        # that the test moves.
        self.browser.driver.find_element("id", "forward").click()
        self.browser.wait_state(lambda s: s["index"] == 5, 10, "the step")
        before = self.browser.run("return reelPlayer.shown.length")
        self.browser.stop_clock(0)
        self.browser.driver.find_element("id", "play").click()
        self.browser.wait_state(lambda s: s["index"] == 0, 10, "frame 0 again")
        for k in range(1, 6):
            state, _ = self.browser.move_clock(40 * k)
            self.assertEqual(state["index"], k)
        self.assertFalse(state["playing"])
        self.assertEqual(self.browser.run("return reelPlayer.shown.slice(arguments[0])", before), [0, 1, 2, 3, 4, 5])

    def test_loop_comes_back_to_frame_0(self):
        self.page("loop")
        self.assertEqual(self.browser.state()["fps"], 25, "the stated default rate")
        # On the browser's clock it comes round, always forward.
        came_round = "const s = reelPlayer.shown; return s.some((v, i) => i > 0 && v < s[i - 1]);"
        self.browser.wait_for(lambda: self.browser.run(came_round), 60, "the animation to come round")
        shown = self.browser.run("return reelPlayer.shown.slice()")
        self.assertEqual(shown[0], 0)
        for a, b in zip(shown, shown[1:]):
            self.assertIn((b - a) % 6, range(1, 6), shown)
        self.assertTrue(self.browser.state()["playing"])
        self.assertLessEqual(self.browser.state()["cached"], 7, "frames kept unpacked")
        # On a clock that the test moves, one frame for each 40 ms, from 5 round to 0.
        self.browser.show(3)
        self.browser.stop_clock(0)
        self.browser.driver.find_element("id", "play").click()
        before = self.browser.run("return reelPlayer.shown.length")
        for k in range(1, 10):
            state, _ = self.browser.move_clock(40 * k)
            self.assertTrue(state["playing"])
        self.assertEqual(self.browser.run("return reelPlayer.shown.slice(arguments[0])", before),
                         [4, 5, 0, 1, 2, 3, 4, 5, 0])

    def test_the_timeline_gives_frame_floor_t_times_rate(self):
        # The frame at t ms after play is floor(t * rate / 1000), modulo the
        # count with loop 1, held at the last frame with loop 0: at each
        # frame's start and just before it, and after timeouts run late by
        # up to many frames. The next timeout is due at the next frame's
        # start on that timeline.
        for name in ("loop", "noloop"):
            for rate in (25, 50):
                with self.subTest(image=name, rate=rate):
                    self.page(name)
                    self.browser.wait_state(lambda s: s["checkDone"] and s["index"] >= 0, 60, "the first frame")
                    self.browser.set_fps(rate)
                    self.browser.wait_state(lambda s: s["fps"] == rate, 10, "the rate")
                    self.assertEqual(self.browser.show(0), 0)
                    start = 5000
                    self.browser.stop_clock(start)
                    self.browser.driver.find_element("id", "play").click()
                    self.browser.wait_state(lambda s: s["playing"], 10, "play")
                    period = 1000 // rate
                    times = [0, 1, period - 1, period, period + 1, 2 * period - 1, 2 * period, 3 * period + 7,
                             5 * period, 6 * period - 1, 6 * period, 7 * period + 3, 13 * period + 1,
                             100 * period + period // 2, 1000 * period + 5]
                    for t in times:
                        state, due = self.browser.move_clock(start + t)
                        k = t * rate // 1000
                        if name == "loop":
                            want, playing = k % 6, True
                        else:
                            want, playing = min(k, 5), k < 5
                        self.assertEqual(state["index"], want, f"at {t} ms")
                        self.assertEqual(state["playing"], playing, f"at {t} ms")
                        if playing:
                            self.assertEqual(len(due), 1, f"at {t} ms")
                            self.assertAlmostEqual(due[0], start + (k + 1) * 1000 / rate, places=6)
                        else:
                            self.assertEqual(due, [], f"at {t} ms")

    def test_the_slider_seeks_playing_and_paused(self):
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.keys import Keys
        b = self.browser
        self.page("loop")
        b.wait_state(lambda s: s["checkDone"] and s["index"] >= 0, 60, "the first frame")
        slider = b.driver.find_element("id", "position")
        # The slider's width follows the counter's text beside it, so it is
        # measured at each use.
        half = lambda: slider.size["width"] // 2 - 4  # noqa: E731
        value = lambda: int(b.run("return document.getElementById('position').value"))  # noqa: E731
        for playing in (False, True):
            with self.subTest(playing=playing):
                b.show(0)
                now = 0
                b.stop_clock(now)
                if playing:
                    b.driver.find_element("id", "play").click()
                    b.wait_state(lambda s: s["playing"], 10, "play")

                def shows(target, how):
                    # The clock stands, so the frame stays where the slider
                    # put it; playing, the next 40 ms bring the next frame.
                    nonlocal now
                    state = b.wait_state(lambda s: s["index"] == target and not s["waiting"], 10,
                                         f"{how} to show frame {target}")
                    self.assertEqual(state["playing"], playing, how)
                    self.assertEqual(value(), target, how)
                    self.assertEqual(b.run("return reelPlayer.shown[reelPlayer.shown.length - 1]"), target, how)
                    if playing:
                        now += 40
                        state, _ = b.move_clock(now)
                        self.assertEqual(state["index"], (target + 1) % 6, f"{how}: playback goes on from there")
                        return (target + 1) % 6
                    return target

                # The value set and an input event, as a script or an assistive tool does.
                for target in (3, 1):
                    b.run("const e = document.getElementById('position'); e.value = String(arguments[0]);"
                          "e.dispatchEvent(new Event('input', {bubbles: true}));", target)
                    at = shows(target, f"the value {target}")
                # The keys, on the slider with the focus.
                b.run("document.getElementById('position').focus()")
                for key, step in ((Keys.ARROW_RIGHT, 1), (Keys.ARROW_LEFT, -1), (Keys.ARROW_LEFT, -1)):
                    ActionChains(b.driver).send_keys(key).perform()
                    at = shows(at + step, "an arrow key")
                ActionChains(b.driver).send_keys(Keys.END).perform()
                shows(5, "End")
                # A click at the right end, and a drag from the left end to the middle.
                ActionChains(b.driver).move_to_element_with_offset(slider, half(), 0).click().perform()
                shows(5, "a click at the right end")
                width = half()
                drag = ActionChains(b.driver).move_to_element_with_offset(slider, -width, 0).click_and_hold()
                drag.move_by_offset(width // 2, 0).move_by_offset(width // 2, 0).perform()
                b.wait_state(lambda s: s["index"] == value() and not s["waiting"], 10, "the drag to show its frame")
                held = value()
                self.assertIn(held, range(1, 5), "the middle of the slider")
                if playing:
                    # While the slider is held, playback holds.
                    now += 400
                    state, due = b.move_clock(now)
                    self.assertEqual(state["index"], held)
                    self.assertEqual(due, [])
                ActionChains(b.driver).release().perform()
                shows(held, "the drag")

        self.page("loop")
        self.browser.wait_state(lambda s: s["index"] >= 0, 60, "the first frame")
        self.browser.driver.find_element("id", "play").click()  # pause
        state = self.browser.wait_state(lambda s: not s["playing"], 10, "the pause")
        start = state["index"]
        forward = self.browser.driver.find_element("id", "forward")
        back = self.browser.driver.find_element("id", "back")
        expected = start
        for button, delta in ((forward, 1), (forward, 1), (back, -1), (forward, 1)):
            button.click()
            expected = (expected + delta) % 6
            self.browser.wait_state(lambda s: s["index"] == expected, 10, f"the step to {expected}")
            self.assertFalse(self.browser.state()["playing"])
            self.assertIn(f"frame {expected} (of 0 to 5)",
                          self.browser.driver.find_element("id", "frame-index").text)
        # With loop 1, a step past the last frame comes to frame 0.
        self.browser.show(5)
        forward.click()
        self.browser.wait_state(lambda s: s["index"] == 0, 10, "the step round to 0")
        back.click()
        self.browser.wait_state(lambda s: s["index"] == 5, 10, "the step back round to 5")

    def test_the_screen_is_1_to_1_or_scaled_down_to_fit(self):
        self.page("loop")
        self.browser.wait_state(lambda s: s["index"] >= 0, 60, "the first frame")
        size = "const r = document.getElementById('screen').getBoundingClientRect(); return [r.width, r.height];"
        self.assertEqual(self.browser.run(size), [960, 544])
        try:
            self.browser.driver.set_window_size(640, 700)
            width, height = self.browser.wait_for(
                lambda: (lambda wh: wh if wh[0] < 640 else None)(self.browser.run(size)), 10, "the smaller screen")
            self.assertAlmostEqual(height / width, 544 / 960, places=2)
            # The canvas keeps its 960x544 pixels, the frame's.
            self.assertEqual(self.browser.run("const c = document.getElementById('screen'); return [c.width, c.height];"),
                             [960, 544])
        finally:
            self.browser.driver.set_window_size(1400, 1000)

    def test_rate_and_background_can_be_changed(self):
        self.page("loop")
        self.browser.wait_state(lambda s: s["index"] >= 0, 60, "the first frame")
        self.browser.set_fps(7)
        self.browser.wait_state(lambda s: s["fps"] == 7, 10, "the new rate")
        # The rate stops at 60, as reelpack's -fps does.
        self.browser.set_fps(1000)
        self.browser.wait_state(lambda s: s["fps"] == 60, 10, "the highest rate")
        self.assertEqual(self.browser.run("return document.getElementById('fps').value"), "60")
        self.assertEqual(self.browser.run("return document.getElementById('fps').max"), "60")
        self.browser.driver.find_element("id", "play").click()
        self.browser.wait_state(lambda s: not s["playing"], 10, "the pause")
        before = self.browser.canvas()
        background = "return getComputedStyle(document.getElementById('screen')).backgroundImage"
        self.assertIn("gradient", self.browser.run(background))
        self.browser.driver.find_element("id", "black").click()
        self.assertEqual(self.browser.run(background), "none")
        self.assertEqual(self.browser.run("return getComputedStyle(document.getElementById('screen')).backgroundColor"),
                         "rgb(0, 0, 0)")
        # The canvas itself, the frame, stays as it was.
        self.assertEqual(self.browser.canvas(), before)


class Controls(BrowserCase):
    """What a new user meets beside the screen: the scrub bar, the time
    readout, the rate presets, fit to window and 1:1, fullscreen, the keys
    wherever the focus is, sizes in MB, and the page's title."""

    FRAMES = 12

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.directory = cls.work.sub("controls")
        make_png_frames(cls.directory, cls.FRAMES, "96x54")
        run_tool([TOOLS["reelpack"], "-sp", "f%d.png"], cls.directory)
        run_tool([TOOLS["reelinspect"], "boot_animation.img", "--player", "p.html"], cls.directory)

    def setUp(self):
        self.browser.driver.set_window_size(1400, 1000)
        self.open_page(os.path.join(self.directory, "p.html"))
        self.browser.wait_state(lambda s: s["checkDone"] and s["index"] >= 0 and not s["waiting"], 60,
                                "the first frame")

    def tearDown(self):
        self.browser.driver.set_window_size(1400, 1000)

    def text(self, id):
        return self.browser.run("return document.getElementById(arguments[0]).textContent", id)

    def readout(self, index, rate, count=FRAMES):
        return (f"frame {index} / {count} \u00b7 {seconds_text(index / rate)} / {seconds_text(count / rate)} "
                f"at {rate} per second")

    def test_the_time_readout_at_a_seeked_frame(self):
        b = self.browser
        self.assertEqual(b.state()["fps"], 25)
        # (rate, frame) with the rate typed into the field or set by a preset.
        cases = [(25, 11), (25, 0), (25, 4), (10, 5), (30, 7), (60, 11), (12, 3), (7, 9)]
        for rate, index in cases:
            with self.subTest(rate=rate, index=index):
                if rate in (10, 30):
                    b.driver.find_element("css selector", f"#presets button[data-fps='{rate}']").click()
                else:
                    b.set_fps(rate)
                b.wait_state(lambda s: s["fps"] == rate, 10, f"the rate {rate}")
                self.assertEqual(b.show(index), index)
                self.assertEqual(self.text("readout"), self.readout(index, rate))
        # The example of the page's own words.
        b.set_fps(25)
        b.wait_state(lambda s: s["fps"] == 25, 10, "the rate 25")
        b.show(11)
        self.assertEqual(self.text("readout"), "frame 11 / 12 \u00b7 0.44 s / 0.48 s at 25 per second")

    def test_the_rate_presets(self):
        b = self.browser
        presets = b.run("return Array.from(document.querySelectorAll('#presets button'), "
                        "(e) => [e.textContent, e.dataset.fps, e.getAttribute('aria-pressed')])")
        rates = [10, 12, 15, 24, 25, 30, 50, 60]
        self.assertEqual([int(fps) for _, fps, _ in presets], rates)
        # The default is stated, and stands pressed until another rate is set.
        self.assertEqual([label for label, _, _ in presets], [f"{r}" if r != 25 else "25 (default)" for r in rates])
        self.assertEqual([pressed for _, _, pressed in presets], ["true" if r == 25 else "false" for r in rates])
        b.stop_clock(0)
        for rate in (60, 12, 24, 10):
            with self.subTest(rate=rate):
                b.driver.find_element("css selector", f"#presets button[data-fps='{rate}']").click()
                state = b.wait_state(lambda s: s["fps"] == rate, 10, f"the preset {rate}")
                self.assertEqual(b.run("return document.getElementById('fps').value"), str(rate))
                pressed = b.run("return Array.from(document.querySelectorAll('#presets button'), "
                                "(e) => e.getAttribute('aria-pressed'))")
                self.assertEqual(pressed, ["true" if r == rate else "false" for r in rates])
                self.assertIn(f"at {rate} per second", self.text("readout"))
        # The preset's rate is the rate played: 10 frames a second, a frame
        # each 100 ms of the test's clock.
        b.show(0)
        b.driver.find_element("id", "play").click()
        b.wait_state(lambda s: s["playing"], 10, "play")
        for k in (1, 2, 3):
            state, due = b.move_clock(100 * k)
            self.assertEqual(state["index"], k)
            self.assertEqual(due, [100 * (k + 1)])
        # A rate of no preset presses none.
        b.set_fps(17)
        b.wait_state(lambda s: s["fps"] == 17, 10, "the rate 17")
        self.assertNotIn("true", b.run("return Array.from(document.querySelectorAll('#presets button'), "
                                       "(e) => e.getAttribute('aria-pressed'))"))

    def test_the_scrub_bar(self):
        from selenium.webdriver.common.action_chains import ActionChains
        b = self.browser
        rect = "const r = document.getElementById(arguments[0]).getBoundingClientRect(); return [r.left, r.right];"
        # Under the screen, as wide as it.
        screen = b.run(rect, "screen")
        bar = b.run(rect, "position")
        self.assertAlmostEqual(bar[0], screen[0], delta=2)
        self.assertAlmostEqual(bar[1], screen[1], delta=2)
        slider = b.driver.find_element("id", "position")
        half = slider.size["width"] // 2 - 4
        value = lambda: int(b.run("return document.getElementById('position').value"))  # noqa: E731
        b.stop_clock(0)
        b.show(3)
        # A click at either end: the first and the last frame, paused as it was.
        for offset, target in ((-half, 0), (half, self.FRAMES - 1)):
            ActionChains(b.driver).move_to_element_with_offset(slider, offset, 0).click().perform()
            state = b.wait_state(lambda s: s["index"] == target and not s["waiting"], 10, f"frame {target}")
            self.assertFalse(state["playing"])
            self.assertEqual(self.text("readout"), self.readout(target, 25))
        # Dragged while playing, the readout follows the bar, and playback
        # holds until the bar is let go.
        b.driver.find_element("id", "play").click()
        b.wait_state(lambda s: s["playing"], 10, "play")
        drag = ActionChains(b.driver).move_to_element_with_offset(slider, -half, 0).click_and_hold()
        drag.move_by_offset(half // 2, 0).perform()
        held = b.wait_state(lambda s: s["index"] == value() and not s["waiting"], 10, "the drag")["index"]
        self.assertIn(held, range(1, self.FRAMES // 2))
        self.assertEqual(self.text("readout"), self.readout(held, 25))
        state, due = b.move_clock(1000)
        self.assertEqual(state["index"], held)
        self.assertEqual(due, [])
        ActionChains(b.driver).release().perform()
        state, _ = b.move_clock(1040)
        self.assertEqual(state["index"], (held + 1) % self.FRAMES, "playback goes on from the bar")
        self.assertEqual(self.text("readout"), self.readout(held + 1, 25))

    def test_each_key_with_a_control_focused(self):
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.keys import Keys
        b = self.browser
        b.stop_clock(0)
        n = self.FRAMES
        # What pressing the element itself would have done, if the key
        # reached it too: each is checked unchanged after every key.
        side_effects = ("return [document.getElementById('black').checked, document.fullscreenElement === null, "
                        "document.getElementById('fps').value, document.getElementById('actual')"
                        ".getAttribute('aria-pressed')]")
        focusable = ["play", "back", "forward", "fullscreen", "actual", "preset-10", "black", "open-file", "fps",
                     "position", "body"]
        for name in focusable:
            with self.subTest(focus=name):
                b.show(5)
                if name == "body":
                    b.run("document.activeElement.blur()")
                    focus_script = "return document.activeElement === document.body"
                else:
                    find = ("document.querySelector(\"#presets button[data-fps='10']\")" if name == "preset-10"
                            else f"document.getElementById('{name}')")
                    b.run(f"{find}.focus()")
                    focus_script = f"return document.activeElement === {find}"
                self.assertTrue(b.run(focus_script), f"{name} has the focus")
                before = b.run(side_effects)

                def press(key, check, what):
                    ActionChains(b.driver).send_keys(key).perform()
                    state = b.wait_state(lambda s: check(s) and not s["waiting"], 10, f"{what} with {name} focused")
                    # No second action: a round trip later it still holds.
                    b.run("return 0")
                    self.assertTrue(check(b.state()), f"{what} with {name} focused, a moment later")
                    self.assertEqual(b.run(side_effects), before, f"{what} pressed {name} too")
                    self.assertTrue(b.run(focus_script), f"{what}: the focus stays on {name}")
                    return state

                press(Keys.SPACE, lambda s: s["playing"] and s["index"] == 5, "space plays")
                press(Keys.SPACE, lambda s: not s["playing"] and s["index"] == 5, "space pauses")
                if name == "position":
                    # The bar's own arrows move it; Home and End go to its ends.
                    press(Keys.ARROW_RIGHT, lambda s: s["index"] == 6 and not s["playing"], "the right arrow")
                    press(Keys.ARROW_LEFT, lambda s: s["index"] == 5 and not s["playing"], "the left arrow")
                else:
                    press(Keys.ARROW_RIGHT, lambda s: s["index"] == 6 and not s["playing"], "the right arrow")
                    press(Keys.ARROW_LEFT, lambda s: s["index"] == 5 and not s["playing"], "the left arrow")
                    # A step pauses playback.
                    press(Keys.SPACE, lambda s: s["playing"], "space plays")
                    press(Keys.ARROW_LEFT, lambda s: s["index"] == 4 and not s["playing"], "the left arrow")
                press(Keys.END, lambda s: s["index"] == n - 1, "End")
                press(Keys.HOME, lambda s: s["index"] == 0, "Home")
                self.assertEqual(self.text("readout"), self.readout(0, 25))

    def test_a_held_key(self):
        # A held arrow steps on with each repeat; a held space plays once,
        # not on and off with each repeat.
        b = self.browser
        b.stop_clock(0)
        b.show(2)
        repeat = ("document.getElementById('back').dispatchEvent(new KeyboardEvent('keydown', "
                  "{key: arguments[0], repeat: arguments[1], bubbles: true, cancelable: true}))")
        for _ in range(3):
            b.run(repeat, "ArrowRight", True)
        b.wait_state(lambda s: s["index"] == 5, 10, "three repeated steps")
        b.run(repeat, " ", False)
        b.wait_state(lambda s: s["playing"], 10, "space")
        for _ in range(3):
            b.run(repeat, " ", True)
        state = b.state()
        self.assertTrue(state["playing"])
        self.assertEqual(state["index"], 5)

    def test_fit_and_1_to_1_on_a_laptop_screen(self):
        b = self.browser
        size = "const r = document.getElementById('screen').getBoundingClientRect(); return [r.width, r.height];"
        b.driver.set_window_size(1366, 768)
        b.wait_for(lambda: b.run(size)[0] < 960, 10, "the screen to fit the window")

        def controls_inside():
            # Every control of the player, at the page's top, inside the window.
            return b.run("""
                window.scrollTo(0, 0);
                const out = [];
                for (const e of document.querySelectorAll('#player button, #player input, #player select')) {
                  if (e.offsetParent === null) continue;
                  const r = e.getBoundingClientRect();
                  if (r.top < 0 || r.left < 0 || r.bottom > window.innerHeight || r.right > window.innerWidth)
                    out.push([e.id || e.textContent, r.top, r.bottom, r.right, window.innerHeight]);
                }
                return out;""")

        def scale_text(mode):
            width = b.run(size)[0]
            return f"scale {math.floor(width / 960 * 100 + 0.5)}% ({mode})"

        self.assertEqual(controls_inside(), [])
        width, height = b.run(size)
        self.assertAlmostEqual(height / width, 544 / 960, places=2)
        self.assertGreater(width, 480, "a laptop's window shows the screen at more than half its size")
        self.assertEqual(self.text("scale"), scale_text("fit"))
        self.assertNotEqual(self.text("scale"), "scale 100% (fit)")
        b.driver.find_element("id", "actual").click()
        b.wait_for(lambda: b.run(size) == [960, 544], 10, "1:1")
        self.assertEqual(self.text("scale"), "scale 100% (1:1)")
        self.assertEqual(b.run("return document.getElementById('actual').getAttribute('aria-pressed')"), "true")
        b.driver.find_element("id", "fit").click()
        b.wait_for(lambda: b.run(size)[0] < 960, 10, "fit again")
        self.assertEqual(self.text("scale"), scale_text("fit"))
        self.assertEqual(controls_inside(), [])
        # In a larger window, fit is 1:1 and no larger.
        b.driver.set_window_size(1400, 1000)
        b.wait_for(lambda: b.run(size) == [960, 544], 10, "the full size")
        self.assertEqual(self.text("scale"), "scale 100% (fit)")

    def test_fullscreen(self):
        b = self.browser
        fullscreen = "return document.fullscreenElement && document.fullscreenElement.id"
        b.driver.find_element("id", "fullscreen").click()
        b.wait_for(lambda: b.run(fullscreen) == "player" and self.text("fullscreen") == "leave fullscreen", 10,
                   "fullscreen")
        # Fitted to the display, the controls below the screen are on it.
        self.assertIn("(fit)", self.text("scale"))
        bottom = b.run("return document.getElementById('controls-2').getBoundingClientRect().bottom")
        self.assertLessEqual(bottom, b.run("return window.innerHeight"))
        # The controls are in the fullscreen player.
        for id in ("play", "position", "fps", "fit", "readout"):
            self.assertTrue(b.run("return document.getElementById('player').contains(document.getElementById(arguments[0]))", id))
        b.driver.find_element("id", "fullscreen").click()
        b.wait_for(lambda: b.run(fullscreen) is None and self.text("fullscreen") == "fullscreen", 10,
                   "fullscreen to end")
        # The F key, too, whatever has the focus.
        from selenium.webdriver.common.action_chains import ActionChains
        b.run("document.getElementById('fps').focus()")
        ActionChains(b.driver).send_keys("f").perform()
        b.wait_for(lambda: b.run(fullscreen) == "player", 10, "fullscreen by F")
        self.assertEqual(b.run("return document.getElementById('fps').value"), "25")
        ActionChains(b.driver).send_keys("f").perform()
        b.wait_for(lambda: b.run(fullscreen) is None, 10, "fullscreen to end by F")

    def test_sizes_in_mb(self):
        b = self.browser
        with open(os.path.join(self.directory, "boot_animation.img"), "rb") as f:
            data = f.read()
        _, records = parse_image(data)
        shown = lambda id: b.driver.find_element("id", id).text  # noqa: E731
        self.assertEqual(shown("fact-size"), size_text(len(data)))
        self.assertEqual(shown("fact-stored"), f"{size_text(sum(map(len, records)))} of record data")
        self.assertEqual(shown("fact-unpacked"), size_text(self.FRAMES * FULL))
        self.assertEqual(b.show(3), 3)
        self.assertTrue(shown("fact-frame").startswith(f"frame 3: {size_text(len(records[3]))} stored at offset "),
                        shown("fact-frame"))
        self.assertTrue(shown("fact-frame").endswith(f", {FULL} bytes ({megabytes(FULL)}) unpacked (960x544)"),
                        shown("fact-frame"))
        self.assertEqual(megabytes(FULL), "2.09 MB")

    def test_the_title_names_the_image_and_a_gif_is_named_as_before(self):
        b = self.browser
        self.assertEqual(b.driver.title, "boot_animation.img \u2014 boot animation player")
        other = self.work.sub("title")
        make_png_frames(other, 2, "64x36", transparent=False)
        convert(other, "-delay", "10", "f0.png", "f1.png", "my anim.gif")
        run_tool([TOOLS["reelpack"], "-sp", "f%d.png", "-noloop"], other)
        os.rename(os.path.join(other, "boot_animation.img"), os.path.join(other, "second.img"))
        b.choose_file(os.path.join(other, "second.img"))
        b.wait_state(lambda s: s["name"] == "second.img" and s["checkDone"], 60, "the second image")
        self.assertEqual(b.driver.title, "second.img \u2014 boot animation player")
        self.assertEqual(self.text("readout"), self.readout(b.state()["index"], 25, 2))
        for how in ("choose", "drop"):
            with self.subTest(how):
                b.choose_file(os.path.join(other, "second.img"))
                b.wait_state(lambda s: s["name"] == "second.img" and s["checkDone"], 60, "the image again")
                (b.choose_file if how == "choose" else b.drop_file)(os.path.join(other, "my anim.gif"))
                state = b.wait_state(lambda s: s["name"] == "my anim.gif" and s["checkDone"] and s["verdict"], 60,
                                     "the GIF")
                self.assertEqual(b.driver.title, "my anim.gif \u2014 boot animation player")
                self.assertEqual(state["notImage"], {"what": "a GIF", "command": "reelpack -sg 'my anim.gif' -fit"})
                self.assertEqual(state["verdict"], "not a boot animation image: my anim.gif is a GIF")
                self.assertIn("my anim.gif is a GIF, not a boot animation image. reelpack packs it", state["message"])
                self.assertFalse(state["playing"])
                self.assertTrue(b.run("return document.getElementById('play').disabled"))
                self.assertEqual(self.text("readout"), "frame - / -")
        # An image that another page hands to the player (as the studio
        # does with the image it built) is named the same way.
        with open(os.path.join(other, "second.img"), "rb") as f:
            encoded = base64.b64encode(f.read()).decode()
        b.run_async("const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));"
                    "reelPlayer.open(new Blob([bytes]), 'built.img').then(() => arguments[1](), arguments[1]);",
                    encoded)
        state = b.wait_state(lambda s: s["name"] == "built.img" and s["checkDone"], 60, "the handed image")
        self.assertEqual(b.driver.title, "built.img \u2014 boot animation player")
        self.assertEqual(state["verdict"], "verdict: well-formed; the console can play it")


def gzip_member(data):
    z = zlib.compressobj(9, zlib.DEFLATED, 16 + zlib.MAX_WBITS)
    return z.compress(data) + z.flush()


def gzip_bomb(unpacked):
    """One gzip member of unpacked zero bytes, made in pieces."""
    z = zlib.compressobj(9, zlib.DEFLATED, 16 + zlib.MAX_WBITS)
    piece = bytes(1 << 24)
    out = []
    for _ in range(unpacked // len(piece)):
        out.append(z.compress(piece))
    out.append(z.flush())
    return b"".join(out)


def malformed_images():
    """The malformed images of reelinspect's own tests, and a gzip bomb:
    (what, bytes)."""
    strip = pattern_bytes(STRIP, 4)
    gz = gzip_member(strip)
    raw = record(strip)

    def gz_with(at, value):
        s = bytearray(gz)
        s[at] = value
        return bytes(s)

    noise = random.Random(5).randbytes(100000)
    return [
        ("truncated header", header_bytes(0)[:6]),
        ("an empty file", b""),
        ("noise", noise),
        ("noise behind a good header", header_bytes(3) + noise),
        ("truncated length field", header_bytes(1, 1, 0) + raw + b"\x01\x02"),
        ("truncated data", header_bytes(1, 1, 1) + record(gz) + struct.pack("<i", 5000) + gz[:1200]),
        ("raw data 1 byte short", header_bytes(1, 1, 0) + raw + struct.pack("<i", len(strip)) + strip[:-1]),
        ("gzip data 4 bytes short", header_bytes(1, 1, 1) + record(gz) + struct.pack("<i", len(gz)) + gz[:-4]),
        ("bytes after the last record", header_bytes(0, 1, 0) + raw + b"abc"),
        ("last_frame above the records", header_bytes(4, 1, 0) + raw + raw),
        ("last_frame below the records", header_bytes(0, 1, 1) + record(gz) + record(gz)),
        ("empty image", header_bytes(0, 1, 1)),
        ("negative length", header_bytes(1, 1, 0) + raw + struct.pack("<i", -4096) + b"data"),
        ("not gzip", header_bytes(0, 1, 1) + raw),
        ("gzip CRC32", header_bytes(1, 1, 1) + record(gz) + record(gz_with(len(gz) - 6, gz[-6] ^ 0x40))),
        ("gzip size", header_bytes(0, 1, 1) + record(gz_with(len(gz) - 2, gz[-2] ^ 0x01))),
        ("gzip header", header_bytes(0, 1, 1) + record(gz_with(2, 9))),
        ("gzip cut short", header_bytes(0, 1, 1) + record(gz[:-8])),
        ("corrupt deflate data", header_bytes(1, 1, 1) + record(gz) + record(gz[:10] + b"\xff" * 64 + gz[74:])),
        ("flag byte loop", header_bytes(0, 2, 0) + raw),
        ("flag byte compress", header_bytes(0, 1, 0x80) + record(gz)),
        ("flag bytes nopreload and slowmode", header_bytes(0, 1, 0, 3, 255) + raw),
    ]


class Malformed(BrowserCase):
    """Each malformed image gives the page's message, with the defects that
    reelinspect finds, and no script error; a gzip bomb costs nothing."""

    def test_each_defect_gives_its_message(self):
        directory = self.work.sub("malformed")
        make_png_frames(directory, 2, "64x36")
        run_tool([TOOLS["reelpack"], "-sp", "f%d.png"], directory)
        page, _ = self.make_page(directory)
        self.open_page(page)
        self.browser.wait_state(lambda s: s["checkDone"], 60, "the page's own image")
        for n, (what, data) in enumerate(malformed_images()):
            with self.subTest(what):
                name = f"bad{n}.img"
                path = os.path.join(directory, name)
                with open(path, "wb") as f:
                    f.write(data)
                expected = run_tool([TOOLS["reelinspect"], name], directory, check=False)
                self.assertEqual(expected.returncode, 1, what)
                # reelinspect: NAME: offset N: text
                expected_defects = [line.split(": ", 2)[2] for line in expected.stderr.splitlines()]
                verdict = [l for l in expected.stdout.splitlines() if l.startswith("verdict: ")][0]
                (self.browser.drop_file if n % 2 else self.browser.choose_file)(path)
                state = self.browser.wait_state(
                    lambda s: s["name"] == name and s["checkDone"] and s["verdict"], 60, what)
                self.assertEqual(state["verdict"], verdict, what)
                self.assertFalse(state["playing"], what)
                self.assertIsNone(state["failure"], what)
                # The same defects: those found by the walk word for word, with
                # their offsets; a bad gzip file by its record and the reason.
                got = sorted(re.sub(r"^offset \d+: (record \d+ \(at)", r"\1", d) for d in state["defects"])
                want = sorted(re.sub(r"^offset \d+: (record \d+ \(at)", r"\1", d) for d in expected_defects)
                self.assertEqual(got, want, what)
                self.assertIn(f"{name} is malformed; the console cannot play it as it stands:", state["message"])
                for d in state["defects"]:
                    self.assertIn(d, state["message"])
                self.assertTrue(self.browser.run("return document.getElementById('play').disabled"), what)

    def test_a_file_that_is_no_image_is_named_with_its_command(self):
        # Pictures and clips made here, each chosen in the page: it names
        # what the file is and the reelpack command that packs it, instead
        # of the byte-level defects that its bytes give as an image; and
        # that command, run as it is written, packs it.
        if not shutil.which("ffmpeg"):
            raise AssertionError("ffmpeg is not on PATH; install ffmpeg")
        directory = self.work.sub("other_files")
        make_png_frames(directory, 2, "64x36", transparent=False)
        convert(directory, "-delay", "10", "f0.png", "f1.png", "anim.gif")
        convert(directory, "f0.png", "100%.png")
        convert(directory, "f1.png", "photo.jpg")
        lavfi = ["-f", "lavfi", "-i", "testsrc=size=64x36:rate=5:duration=0.6"]
        clips = [("moving.png", ["-plays", "0", "-f", "apng"]), ("anim.webp", ["-c:v", "libwebp_anim", "-loop", "0"]),
                 ("clip.mp4", ["-c:v", "libx264", "-pix_fmt", "yuv420p"]), ("clip.mov", ["-c:v", "mpeg4"]),
                 ("clip.webm", ["-c:v", "libvpx"]), ("clip.mkv", ["-c:v", "mpeg4"]),
                 ("my clip.avi", ["-c:v", "mpeg4"]), ("clip.ogv", ["-c:v", "libtheora"])]
        for name, args in clips:
            run_tool(["ffmpeg", "-nostdin", "-v", "error", "-y", *lavfi, *args, name], directory)
        cases = [
            ("anim.gif", "a GIF", "reelpack -sg anim.gif -fit"),
            ("100%.png", "a PNG picture", "reelpack -sp 100%%.png -fit"),
            ("photo.jpg", "a JPEG picture", "reelpack -sp photo.jpg -fit"),
            ("moving.png", "an animated PNG", "reelpack -sv moving.png -fit"),
            ("anim.webp", "an animated WebP", "reelpack -sg anim.webp -fit"),
            ("clip.mp4", "an MP4 clip", "reelpack -sv clip.mp4 -fit"),
            ("clip.mov", "a QuickTime (MOV) clip", "reelpack -sv clip.mov -fit"),
            ("clip.webm", "a WebM clip", "reelpack -sv clip.webm -fit"),
            ("clip.mkv", "a Matroska (MKV) clip", "reelpack -sv clip.mkv -fit"),
            ("my clip.avi", "an AVI clip", "reelpack -sv 'my clip.avi' -fit"),
            ("clip.ogv", "an Ogg clip", "reelpack -sv clip.ogv -fit"),
        ]
        page = self.make_page_of_any_image(directory)
        self.open_page(page)
        self.browser.wait_state(lambda s: s["checkDone"], 60, "the page's own image")
        for name, what, command in cases:
            with self.subTest(name):
                # reelinspect finds defects in it, as in any file that is no image.
                self.assertEqual(run_tool([TOOLS["reelinspect"], name], directory, check=False).returncode, 1)
                self.browser.choose_file(os.path.join(directory, name))
                state = self.browser.wait_state(lambda s: s["name"] == name and s["checkDone"] and s["verdict"], 60,
                                                name)
                self.assertEqual(state["notImage"], {"what": what, "command": command})
                self.assertEqual(state["verdict"], f"not a boot animation image: {name} is {what}")
                self.assertIn(f"{name} is {what}, not a boot animation image. reelpack packs it", state["message"])
                self.assertIn(command, state["message"])
                for byte_level in ("offset", "record", "last_frame", "flag byte", "length"):
                    self.assertNotIn(byte_level, state["message"])
                self.assertFalse(state["playing"])
                self.assertTrue(self.browser.run("return document.getElementById('play').disabled"))
                self.assertEqual(self.browser.driver.find_element("id", "verdict").text, state["verdict"])
                # The command packs it.
                packing = self.work.sub("packed_" + re.sub(r"\W+", "_", name))
                shutil.copyfile(os.path.join(directory, name), os.path.join(packing, name))
                words = shlex.split(command)
                self.assertEqual(words[0], "reelpack")
                run_tool([TOOLS["reelpack"], *words[1:]], packing)
                r = run_tool([TOOLS["reelinspect"], "boot_animation.img"], packing)
                self.assertIn("verdict: well-formed; the console can play it\n", r.stdout)

    def make_page_of_any_image(self, directory):
        sub = os.path.join(directory, "page")
        os.makedirs(sub)
        make_png_frames(sub, 1, "32x18")
        run_tool([TOOLS["reelpack"], "-sp", "f%d.png"], sub)
        return self.make_page(sub)[0]

    def test_gzip_members_as_reelinspect_reads_them(self):
        # A record may hold more than one gzip member, which reelinspect
        # reads (with a warning); what follows the last one is a defect.
        directory = self.work.sub("members")
        make_png_frames(directory, 1, "64x36")
        run_tool([TOOLS["reelpack"], "-sp", "f%d.png"], directory)
        page, _ = self.make_page(directory)
        strip = pattern_bytes(STRIP, 6)
        full = pattern_bytes(FULL, 7)
        half = len(strip) // 2
        three = gzip_member(full[:1000]) + gzip_member(full[1000:1500000]) + gzip_member(full[1500000:])
        cases = [
            ("two members", [gzip_member(strip[:half]) + gzip_member(strip[half:]), gzip_member(strip)],
             [strip, strip]),
            ("three members and an empty one", [three + gzip_member(b"")], [full]),
            ("bytes after the gzip data", [gzip_member(strip) + b"abc"], None),
            ("bytes after the second member", [gzip_member(strip[:half]) + gzip_member(strip[half:]) + b"\x1f\x8b"],
             None),
        ]
        self.open_page(page)
        self.browser.wait_state(lambda s: s["checkDone"], 60, "the page's own image")
        for n, (what, datas, frames) in enumerate(cases):
            with self.subTest(what):
                name = f"members{n}.img"
                path = os.path.join(directory, name)
                with open(path, "wb") as f:
                    f.write(header_bytes(len(datas) - 1) + b"".join(record(d) for d in datas))
                expected = run_tool([TOOLS["reelinspect"], name], directory, check=False)
                verdict = [l for l in expected.stdout.splitlines() if l.startswith("verdict: ")][0]
                self.browser.choose_file(path)
                state = self.browser.wait_state(lambda s: s["name"] == name and s["checkDone"] and s["verdict"],
                                                60, what)
                self.assertEqual(state["verdict"], verdict, what)
                if frames is None:
                    self.assertEqual(expected.returncode, 1, what)
                    want = [re.sub(r"^offset \d+: ", "", line.split(": ", 2)[2]) for line in expected.stderr.splitlines()]
                    self.assertEqual(state["defects"], want, what)
                    continue
                self.assertEqual(expected.returncode, 0, what)
                warnings = [line.split(": ", 3)[3] for line in expected.stderr.splitlines()]
                self.assertEqual(state["memberWarnings"], warnings, what)
                for index, frame in enumerate(frames):
                    self.check_frame(index, frame, what)

    def test_a_gzip_bomb_is_stopped_at_the_frame_size(self):
        directory = self.work.sub("bomb")
        make_png_frames(directory, 1, "64x36")
        run_tool([TOOLS["reelpack"], "-sp", "f%d.png"], directory)
        page, _ = self.make_page(directory)
        # Two records that unpack to 1 GiB each, around a good frame.
        bomb = gzip_bomb(1 << 30)
        good = pattern_bytes(FULL, 9)
        data = header_bytes(2) + record(bomb) + record(gzip_member(good)) + record(bomb)
        path = os.path.join(directory, "bomb.img")
        with open(path, "wb") as f:
            f.write(data)
        self.open_page(page)
        self.browser.wait_state(lambda s: s["checkDone"], 60, "the page's own image")
        self.browser.choose_file(path)
        state = self.browser.wait_state(lambda s: s["name"] == "bomb.img" and s["checkDone"], 60, "the bomb")
        self.assertEqual(state["defects"], [])
        self.assertTrue(state["anyOver"])
        self.assertEqual(state["unplayable"], 2)
        self.assertEqual(state["verdict"],
                         "verdict: well-formed, with 1 warning; the console cannot play it as meant: 2 frames (0, 2) "
                         "unpack to other sizes, the first to more than 2088960 bytes; it shows only frames of "
                         "2088960 bytes (960x544x4) or 491520 bytes (960x128x4)")
        self.assertIn("2 frames (the first is frame 0) unpack to more than 2088960 bytes", state["message"])
        self.assertEqual(self.browser.show(1), 1)
        compare_canvas(self, good, self.browser.canvas(), "the good frame between the bombs")
        self.assertEqual(self.browser.show(2), 2)
        self.assertIn("frame 2 unpacks to more than 2088960 bytes", self.browser.state()["notice"])
        self.assertIn("the console cannot show it", self.browser.state()["notice"])


class LongImage(BrowserCase):
    """A 200-frame screen-size image opens and plays, with only a few
    frames unpacked at a time."""

    def test_200_frames(self):
        directory = self.work.sub("long")
        base = pattern_bytes(FULL, 3)
        frames = []
        for i in range(200):
            shift = (i * 4 * 997) % FULL
            frame = base[shift:] + base[:shift]
            frames.append(frame)
            with open(os.path.join(directory, f"r{i}"), "wb") as f:
                f.write(frame)
        run_tool([TOOLS["reelpack"], "-r", "r%d", "-parallel"], directory)
        page, verdict = self.make_page(directory)
        self.assertEqual(verdict, "verdict: well-formed; the console can play it")
        self.open_page(page)
        self.browser.set_fps(60)
        state = self.browser.wait_state(lambda s: s["checkDone"], 60, "the check of 200 frames")
        self.assertEqual(state["records"], 200)
        self.assertEqual(state["verdict"], verdict)
        self.assertEqual(state["unpackedTotal"], 200 * FULL)
        self.browser.wait_for(lambda: self.browser.run("return reelPlayer.shown.indexOf(199) >= 0"), 60,
                              "frame 199 to be shown")
        self.assertLessEqual(self.browser.state()["cached"], 7, "frames kept unpacked")
        for index in (0, 100, 199):
            self.check_frame(index, frames[index], "200 frames")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--reelpack", required=True)
    parser.add_argument("--reelinspect", required=True)
    args, rest = parser.parse_known_args()
    TOOLS["reelpack"] = os.path.abspath(args.reelpack)
    TOOLS["reelinspect"] = os.path.abspath(args.reelinspect)
    try:
        browser_module.find_tools()
    except browser_module.BrowserMissing as e:
        print(f"player_test: {e}", file=sys.stderr)
        return 1
    program = unittest.main(argv=[sys.argv[0], *rest], exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
