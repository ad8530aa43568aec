#!/usr/bin/env python3
"""End-to-end tests of the studio page (reelpack --studio [FILE]), in a real
browser: Debian's headless Chromium, driven by its WebDriver, against the
real server, started as `reelpack --studio FILE --no-browser` in a scratch
folder that stands for the user's.

Sources are made at test time by ImageMagick's convert and by ffmpeg. Every
reference the page is held to comes from outside the page and the server:
the raw frames that `reelpack ... -nocompress` leaves in a scratch folder of
its own, the image that reelpack makes when the command line that the page
shows is run by the test, and the messages that reelpack prints for the
same source.

Usage: studio_test.py --reelpack PATH [unittest arguments]
"""

import argparse
import hashlib
import http.client
import os
import queue
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "player"))
import browser as browser_module  # noqa: E402
from file_snapshot import snapshot  # noqa: E402

TOOLS = {}
WIDTH = 960
FULL_HEIGHT = 544
STRIP_HEIGHT = 128
TOOL_TIMEOUT = 300  # seconds for one run of reelpack, convert or ffmpeg
START_TIMEOUT = 60  # seconds for the studio to print its address
END_TIMEOUT = 60    # seconds for the studio to end after Quit or Ctrl-C
STEP_TIMEOUT = 120  # seconds for a preview, an upload or a build to show in the page


def run_tool(args, cwd, check=True):
    r = subprocess.run(args, cwd=cwd, capture_output=True, text=True, timeout=TOOL_TIMEOUT)
    if check and r.returncode != 0:
        raise AssertionError(f"{args} gave status {r.returncode}:\n{r.stdout}\n{r.stderr}")
    return r


def need(program, package):
    if not shutil.which(program):
        raise AssertionError(f"{program} is not on PATH; install {package}")


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def make_gif(directory, name="anim.gif"):
    """A 4:3 GIF of three frames with different delays and a picture in
    each that -fit, -crop and -pixelart all change: a gradient with a
    frame-numbered block, 40x30 pixels (small, so that -pixelart's nearest
    pixels differ from a smooth resize)."""
    need("convert", "imagemagick")
    frames = []
    for i, (colour, delay) in enumerate((("red", 8), ("lime", 8), ("blue", 20))):
        frame = f"gif-frame-{i}.png"
        run_tool(["convert", "-size", "40x30", "gradient:white-" + colour, "-fill", "black",
                  "-draw", f"rectangle {4 + 8 * i},6 {10 + 8 * i},20", frame], directory)
        frames += ["-delay", str(delay), frame]
    run_tool(["convert", *frames, "-loop", "0", name], directory)
    for i in range(3):
        os.remove(os.path.join(directory, f"gif-frame-{i}.png"))
    return name


def make_clip(directory, name="clip.mp4"):
    """A 2 s clip at 25 frames a second in which the picture changes every
    0.4 s (ffmpeg's test pattern at 2.5 a second), losslessly coded, so that
    every frame within one 0.4 s stretch decodes to the same bytes: a frame
    taken at a time well inside a stretch is the same whichever of its
    frames a seek lands on."""
    need("ffmpeg", "ffmpeg")
    run_tool(["ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
              "testsrc=size=320x240:rate=2.5:duration=2", "-r", "25", "-c:v", "libx264", "-qp", "0",
              "-pix_fmt", "yuv444p", name], directory)
    return name


class Studio:
    """reelpack --studio, started in cwd with TMPDIR set to a folder of the
    test's own, so that the studio's private folder is the one entry that
    appears there."""

    def __init__(self, cwd, tmp, words, settings=None):
        self.tmp = tmp
        before = set(os.listdir(tmp))
        env = dict(os.environ, TMPDIR=tmp)
        for name in ("REELPACK_STUDIO_IDLE_SECONDS", "REELPACK_STUDIO_UPLOAD_LIMIT"):
            env.pop(name, None)
        env.update(settings or {})
        self.process = subprocess.Popen([TOOLS["reelpack"], "--studio", *words, "--no-browser"], cwd=cwd, env=env,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True)
        self.lines = queue.Queue()
        self.errors = []
        threading.Thread(target=self._read, args=(self.process.stdout, self.lines.put), daemon=True).start()
        threading.Thread(target=self._read, args=(self.process.stderr, self.errors.append), daemon=True).start()
        first = self.line()
        m = re.fullmatch(r"Studio: http://127\.0\.0\.1:([0-9]+)/\?key=([0-9a-f]{64})\n", first)
        if not m:
            self.stop()
            raise AssertionError(f"the studio's first line is {first!r}; standard error: {self.errors}")
        self.port, self.key = int(m.group(1)), m.group(2)
        self.url = f"http://127.0.0.1:{self.port}/?key={self.key}"
        second = self.line()
        if second != "Press Ctrl-C to stop.\n":
            self.stop()
            raise AssertionError(f"the studio's second line is {second!r}")
        made = set(os.listdir(tmp)) - before
        if len(made) != 1:
            self.stop()
            raise AssertionError(f"the studio made {sorted(made)} in its temporary folder, not one private folder")
        self.private = os.path.join(tmp, made.pop())

    @staticmethod
    def _read(stream, put):
        for line in stream:
            put(line)

    def line(self):
        try:
            return self.lines.get(timeout=START_TIMEOUT)
        except queue.Empty:
            self.stop()
            raise AssertionError(f"the studio printed no line in {START_TIMEOUT} s; standard error: {self.errors}")

    def wait(self):
        """The studio's exit status once it has ended (within END_TIMEOUT)."""
        try:
            return self.process.wait(timeout=END_TIMEOUT)
        except subprocess.TimeoutExpired:
            self.stop()
            raise AssertionError(f"the studio did not end within {END_TIMEOUT} s")

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()

    def get(self, path):
        """GET path as the page's own browser would, with the key's cookie."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=STEP_TIMEOUT)
        try:
            connection.request("GET", path, headers={"Host": f"127.0.0.1:{self.port}",
                                                     "Cookie": f"reelpack_studio={self.key}"})
            response = connection.getresponse()
            return response.status, response.read()
        finally:
            connection.close()


class StudioBrowser(browser_module.Browser):
    def state(self):
        try:
            return self.run("return window.reelStudio ? reelStudio.state() : null")
        except Exception as e:  # the page is gone or elsewhere: say so in the failure
            return f"(no state: {e})"

    def studio(self):
        return self.run("return reelStudio.state()")

    def click(self, element_id):
        self.driver.find_element("id", element_id).click()

    def type_into(self, element_id, text):
        from selenium.webdriver.common.keys import Keys
        field = self.driver.find_element("id", element_id)
        field.send_keys(Keys.CONTROL, "a")
        field.send_keys(Keys.DELETE)
        if text:
            field.send_keys(text)
        field.send_keys(Keys.TAB)

    def choose(self, element_id, value):
        from selenium.webdriver.support.ui import Select
        Select(self.driver.find_element("id", element_id)).select_by_value(value)

    def set_range(self, element_id, value):
        """Moves a slider to value as a user's drag ends there: its value
        set, then its input event."""
        self.run("const e = document.getElementById(arguments[0]); e.value = String(arguments[1]);"
                 "e.dispatchEvent(new Event('input', {bubbles: true}));", element_id, value)

    def set_colour(self, element_id, value):
        self.run("const e = document.getElementById(arguments[0]); e.value = arguments[1];"
                 "e.dispatchEvent(new Event('change', {bubbles: true}));", element_id, value)

    def preview(self):
        """Waits for the preview that the page's choices ask for; its bytes
        as the server sent them and the canvas's pixels."""
        state = self.wait_for(lambda: (lambda s: s if not s["preview"]["pending"] else None)(self.studio()),
                              STEP_TIMEOUT, "the preview")
        if state["preview"]["error"]:
            raise AssertionError(f"the preview failed: {state['preview']['error']}")
        import base64
        sent = base64.b64decode(self.run("return reelStudio.previewBase64()"))
        canvas = base64.b64decode(self.run(browser_module.READ_CANVAS.replace("'screen'", "'preview'")))
        return state, sent, canvas

    def build(self):
        self.click("build")
        return self.wait_for(lambda: (lambda s: s if s["build"] and s["build"]["state"] in ("done", "failed")
                                      and s["buildState"] != "starting\u2026" else None)(self.studio()),
                             STEP_TIMEOUT, "the build to end")


class StudioCase(unittest.TestCase):
    """A user's folder with a source, the studio started there with it, and
    a browser on its page. At the end the user's files are as they were
    (but for the boot_animation.img that a test saves, which it checks
    itself), the browser's console held no error but those a test expects,
    and the page asked for nothing but the studio's own address."""

    expected_problems = ()
    # A poll of the page's that meets the studio as it ends (each class
    # ends its studio).
    ending_problems = tuple(f"/api/state - Failed to load resource: net::{e}"
                            for e in ("ERR_CONNECTION_REFUSED", "ERR_EMPTY_RESPONSE", "ERR_CONNECTION_RESET"))

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="reelstudio-test-")
        cls.user = os.path.join(cls.work, "user")
        cls.tmp = os.path.join(cls.work, "tmp")
        os.makedirs(cls.user)
        os.makedirs(cls.tmp)
        try:
            cls.browser = StudioBrowser(1400, 1400)
        except browser_module.BrowserMissing as e:
            shutil.rmtree(cls.work, ignore_errors=True)
            raise AssertionError(str(e))
        cls.studio = None

    @classmethod
    def tearDownClass(cls):
        try:
            problems = cls.browser.console_problems()
            requests = cls.browser.page_requests()
        finally:
            cls.browser.close()
            if cls.studio:
                cls.studio.stop()
            shutil.rmtree(cls.work, ignore_errors=True)
        expected = cls.expected_problems + cls.ending_problems
        unexpected = [p for p in problems if not any(e in p.get("message", "") for e in expected)]
        if unexpected:
            raise AssertionError(f"the browser's console holds errors or warnings: {unexpected}")
        origin = f"http://127.0.0.1:{cls.studio.port}/" if cls.studio else None
        stray = [(doc, url) for doc, url in requests if not url.startswith(origin)]
        if stray:
            raise AssertionError(f"the page made requests elsewhere: {stray}")

    @classmethod
    def start(cls, *words, settings=None):
        cls.studio = Studio(cls.user, cls.tmp, list(words), settings)
        cls.browser.driver.get(cls.studio.url)
        cls.browser.wait_for(lambda: cls.browser.run("return !!window.reelStudio"), 60, "the studio page")

    def wait_page(self, predicate, what):
        return self.browser.wait_for(lambda: (lambda s: s if predicate(s) else None)(self.browser.studio()),
                                     STEP_TIMEOUT, what)

    def reference_frames(self, type_word, source, words):
        """The raw frames that the command line makes of source (a file of
        the user's folder) with words, from a copy in a scratch folder."""
        scratch = tempfile.mkdtemp(dir=self.work)
        shutil.copy2(os.path.join(self.user, source), scratch)
        run_tool([TOOLS["reelpack"], type_word, source, *words, "-nocompress"], scratch)
        frames = []
        while os.path.exists(os.path.join(scratch, f"frame_{len(frames)}.rgba")):
            frames.append(read_bytes(os.path.join(scratch, f"frame_{len(frames)}.rgba")))
        shutil.rmtree(scratch)
        return frames

    def command_line_image(self, command):
        """The image that the command line the page shows makes, run in a
        scratch folder that holds copies of the user's files."""
        words = shlex.split(command)
        self.assertEqual(words[0], "reelpack", command)
        scratch = tempfile.mkdtemp(dir=self.work)
        for name in os.listdir(self.user):
            if name != "boot_animation.img":
                # With its modification time, which gzip stores in each record.
                shutil.copy2(os.path.join(self.user, name), scratch)
        r = run_tool([TOOLS["reelpack"], *words[1:]], scratch, check=False)
        image = os.path.join(scratch, "boot_animation.img")
        data = read_bytes(image) if os.path.exists(image) else None
        shutil.rmtree(scratch)
        return r, data

    def check_preview(self, reference, height, what):
        state, sent, canvas = self.browser.preview()
        self.assertEqual((state["preview"]["width"], state["preview"]["height"]), (WIDTH, height), what)
        self.assertEqual(len(sent), len(reference), what)
        self.assertTrue(sent == reference, f"{what}: the preview's bytes differ from the command line's frame")
        # Every frame here is opaque, so the canvas holds the bytes exactly.
        self.assertTrue(canvas == reference, f"{what}: the canvas differs from the command line's frame")
        return state

    def check_plays(self, image, rate):
        """The framed player has the image and plays it at the build's rate
        (the image holds none): every frame is shown in turn."""
        b = self.browser
        player = b.wait_for(lambda: b.run("const p = reelStudio.player(); const s = p && p.state();"
                                          "return s && s.checkDone && s.size === arguments[0] ? s : null",
                                          len(image)), STEP_TIMEOUT, "the player to open the image")
        frames = int.from_bytes(image[:4], "little") + 1
        self.assertEqual(player["records"], frames)
        self.assertEqual(player["fps"], rate)
        self.assertEqual(player["verdict"], "verdict: well-formed; the console can play it")
        b.wait_for(lambda: set(b.run("return reelStudio.player().shown.slice()")) == set(range(frames)),
                   STEP_TIMEOUT, "the player to show every frame")
        self.assertTrue(b.run("return reelStudio.player().state().playing"), "the looping image is not playing")


class GifStudio(StudioCase):
    """The studio started with a GIF in a folder that already holds a
    boot_animation.img: the preview under each choice of shape, pixels and
    colour, the rate's count, Build, Save (asked before replacing), the
    player, and Quit."""

    # The server's answer to a Save that would replace the user's image.
    expected_problems = ("/api/save - Failed to load resource: the server responded with a status of 409",)

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.gif = make_gif(cls.user)
        with open(os.path.join(cls.user, "boot_animation.img"), "wb") as f:
            f.write(b"an earlier image of the user's")
        with open(os.path.join(cls.user, "notes.txt"), "wb") as f:
            f.write(b"the user's own file\n")
        cls.before = snapshot(cls.user)
        cls.start(cls.gif)

    def test_1_source(self):
        state = self.wait_page(lambda s: s["sources"], "the GIF given to be listed")
        self.assertEqual(len(state["sources"]), 1)
        source = state["sources"][0]
        self.assertEqual((source["name"], source["type"], source["width"], source["height"]), (self.gif, "-sg", 40, 30))
        self.assertEqual(source["delays"], [8, 8, 20])
        self.assertEqual(state["folder"], os.path.realpath(self.user))
        self.assertTrue(state["existing"])
        text = self.browser.driver.find_element("id", "gif-frames").text.split()
        self.assertEqual(text, ["0:", "0.08", "1:", "0.08", "2:", "0.20"])

    def test_2_preview(self):
        # The choices, each as the page's controls make it and as the
        # command line's words; frame 1 of the GIF is shown.
        b = self.browser
        b.set_range("frame", 1)
        cases = [
            ("stretched", lambda: b.click("fit-stretch"), "-sg", []),
            ("-fit", lambda: b.click("fit-fit"), "-sg", ["-fit"]),
            ("-crop", lambda: b.click("fit-crop"), "-sg", ["-crop"]),
            ("-crop -pixelart", lambda: b.click("pixelart"), "-sg", ["-crop", "-pixelart"]),
            ("-fit -pixelart, white", lambda: (b.click("fit-fit"), b.choose("background", "white")), "-sg",
             ["-fit", "-pixelart", "-background=white"]),
            ("-fit -pixelart, #102030", lambda: (b.choose("background", "colour"),
                                                 b.set_colour("background-colour", "#102030")), "-sg",
             ["-fit", "-pixelart", "-background=#102030"]),
            ("the strip, -fit -pixelart, #102030", lambda: b.click("size-strip"), "-lg",
             ["-fit", "-pixelart", "-background=#102030"]),
            ("the strip, -fit, #102030", lambda: b.click("pixelart"), "-lg", ["-fit", "-background=#102030"]),
            ("the screen, -fit, #102030", lambda: b.click("size-screen"), "-sg", ["-fit", "-background=#102030"]),
        ]
        seen = set()
        for what, act, type_word, words in cases:
            with self.subTest(what):
                act()
                reference = self.reference_frames(type_word, self.gif, words)[1]
                state = self.check_preview(reference, STRIP_HEIGHT if type_word == "-lg" else FULL_HEIGHT, what)
                self.assertEqual(state["frameWords"], words)
                seen.add(hashlib.sha256(reference).hexdigest())
        self.assertEqual(len(seen), len(cases), "two choices gave the same frame: the table tests less than it says")

    def test_3_rate(self):
        # 8 + 8 + 20 hundredths: at 10 a second, ceil(3.6) = 4 frames and a
        # pass of 0.40 s; with no rate, one frame for each of the GIF's.
        b = self.browser
        self.assertIn(f"{self.gif}: 3 frames, each GIF frame once", b.studio()["fpsResult"])
        cases = [("10", f"{self.gif}: 4 frames, one pass 0.40 s at 10 per second"),
                 ("25", f"{self.gif}: 9 frames, one pass 0.36 s at 25 per second"),
                 ("61", "the rate must be a whole number from 1 to 60")]
        for value, text in cases:
            with self.subTest(value):
                b.type_into("fps", value)
                self.assertIn(text, b.studio()["fpsResult"])
        for value, frames in (("10", 4), ("25", 9)):
            r = self.reference_frames("-sg", self.gif, [f"-fps={value}"])
            self.assertEqual(len(r), frames, f"the command line makes another count at -fps={value}")
        b.type_into("fps", "10")

    def test_4_build_save_play(self):
        b = self.browser
        b.click("reverse")
        b.type_into("hold", "2")
        b.click("nopreload")
        self.assertIn("the image: 6 frames, one pass 0.60 s at 10 per second (-hold=2)", b.studio()["fpsResult"])
        b.click("boomerang")
        # Back from the one before the last down to the second: 4 + 2, and 2 held.
        self.assertIn("the image: 8 frames, one pass 0.80 s at 10 per second (-boomerang -hold=2)",
                      b.studio()["fpsResult"])
        b.click("noloop")
        # Without the loop, back down to the first: 4 + 3, and 2 held.
        self.assertIn("the image: 9 frames, one pass 0.90 s at 10 per second (-boomerang -hold=2)",
                      b.studio()["fpsResult"])
        b.click("noloop")
        b.click("boomerang")
        for words, frames in (([], 6), (["-boomerang"], 8), (["-boomerang", "-noloop"], 9)):
            r, image = self.command_line_image(f"reelpack -sg {self.gif} -fps=10 -reverse -hold=2 " + " ".join(words))
            self.assertEqual(int.from_bytes(image[:4], "little") + 1, frames, f"the command line with {words}")
        state = b.build()
        self.assertEqual(state["build"]["state"], "done", state)
        command = state["command"]
        self.assertEqual(state["build"]["command"], command)
        words = shlex.split(command)
        self.assertEqual(words[:3], ["reelpack", "-sg", self.gif])
        for word in ("-fit", "-background=#102030", "-fps=10", "-reverse", "-hold=2", "-nopreload"):
            self.assertIn(word, words)
        status, built = self.studio.get("/api/result")
        self.assertEqual(status, 200)
        r, reference = self.command_line_image(command)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(built == reference, "the studio's image differs from the command line's")
        # The progress that the page showed: the command line's own lines.
        self.assertEqual(state["build"]["transcript"], r.stdout)
        self.assertEqual(b.driver.find_element("id", "transcript").get_attribute("textContent"), r.stdout)
        self.assertEqual(state["build"]["frames"], 4 + 2)
        self.assertEqual(state["build"]["bytes"], len(built))
        self.assertTrue(b.driver.find_element("id", "result-size").text.startswith(f"{len(built)} bytes ("))
        self.assertEqual(b.driver.find_element("id", "result-frames").text, "6")
        self.check_plays(built, 10)
        link = b.driver.find_element("id", "download")
        self.assertEqual((link.get_attribute("href"), link.get_attribute("download")),
                         (f"http://127.0.0.1:{self.studio.port}/api/result", "boot_animation.img"))
        b.click("copy")
        b.wait_for(lambda: b.studio()["copyState"], STEP_TIMEOUT, "Copy to be done")
        self.assertEqual(b.run("return window.getSelection().toString()"), command)

        # Save asks before it replaces the user's image; Keep leaves it.
        target = os.path.join(self.user, "boot_animation.img")
        b.click("save")
        self.wait_page(lambda s: s["replaceAsked"], "the question before replacing")
        self.assertTrue(os.path.realpath(self.user) in b.driver.find_element("id", "replace-text").text)
        b.click("save-keep")
        self.wait_page(lambda s: s["saveState"].startswith("not saved"), "Keep to be told")
        self.assertEqual(snapshot(self.user), self.before)
        b.click("save")
        self.wait_page(lambda s: s["replaceAsked"], "the question before replacing")
        b.click("save-replace")
        state = self.wait_page(lambda s: s["saveState"].startswith("saved: "), "Save to end")
        self.assertEqual(state["saveState"], "saved: " + os.path.join(os.path.realpath(self.user), "boot_animation.img"))
        self.assertTrue(read_bytes(target) == reference, "the saved image differs from the command line's")
        after = snapshot(self.user)
        self.assertEqual(after.pop("boot_animation.img"), hashlib.sha256(reference).hexdigest())
        before = dict(self.before)
        before.pop("boot_animation.img")
        self.assertEqual(after, before, "the studio changed the user's other files")

    def test_5_quit(self):
        b = self.browser
        private = self.studio.private
        self.assertTrue(os.path.isdir(private))
        b.click("quit")
        self.assertEqual(self.studio.wait(), 0, self.studio.errors)
        self.wait_page(lambda s: s["ended"], "the page to say the studio ended")
        self.assertFalse(os.path.exists(private), "the private folder outlived the studio")
        self.assertEqual(os.listdir(self.tmp), [])


class ClipStudio(StudioCase):
    """The studio started with a clip: the time slider's frame under -crop
    and -fit, the window of -start and -duration set on it, the rate's
    count, a failed build's message, Build, Save into a folder with no
    image, the player, and Ctrl-C."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.clip = make_clip(cls.user)
        cls.before = snapshot(cls.user)
        cls.start(cls.clip)

    def test_1_source(self):
        state = self.wait_page(lambda s: s["sources"], "the clip given to be listed")
        source = state["sources"][0]
        self.assertEqual((source["name"], source["type"], source["width"], source["height"]), (self.clip, "-sv", 320, 240))
        self.assertAlmostEqual(source["duration"], 2.0, delta=0.05)
        self.assertAlmostEqual(source["rate"], 25, delta=0.01)
        self.assertFalse(state["existing"])

    def test_2_preview_at_times(self):
        b = self.browser
        # Each time lies inside a 0.4 s stretch of one picture.
        cases = [(0.6, "crop", ["-crop"]), (1.4, "crop", ["-crop"]), (1.4, "fit", ["-fit"]), (0.2, "fit", ["-fit"])]
        seen = set()
        for t, fit, words in cases:
            with self.subTest(time=t, words=words):
                b.click("fit-" + fit)
                b.set_range("time", t)
                reference = self.reference_frames("-sv", self.clip, words + [f"-start={t}", "-duration=0.04"])[0]
                self.check_preview(reference, FULL_HEIGHT, f"{words} at {t} s")
                seen.add(hashlib.sha256(reference).hexdigest())
        self.assertEqual(len(seen), len(cases))

    def test_3_window_and_rate(self):
        b = self.browser
        b.set_range("time", 0.4)
        b.click("start-here")
        b.set_range("time", 1.2)
        b.click("end-here")
        b.type_into("fps", "10")
        state = b.studio()
        self.assertIn("-start=0.4", state["words"])
        self.assertIn("-duration=0.8", state["words"])
        self.assertIn("packed: 0.40 s to 1.20 s", state["timeText"])
        self.assertIn(f"{self.clip}: about 8 frames, one pass 0.80 s at 10 per second", state["fpsResult"])
        self.assertEqual(len(self.reference_frames("-sv", self.clip, ["-start=0.4", "-duration=0.8", "-fps=10"])), 8)
        left, width = b.run("const s = document.getElementById('window-span').style; return [s.left, s.width]")
        self.assertAlmostEqual(float(left.rstrip("%")), 20, delta=0.01)
        self.assertAlmostEqual(float(width.rstrip("%")), 40, delta=0.01)

    def test_4_failed_build(self):
        # A window past the clip's end: the message and the hint as the
        # command line prints them for the command that the page shows.
        b = self.browser
        b.type_into("start", "10")
        state = b.build()
        self.assertEqual(state["build"]["state"], "failed", state)
        r, data = self.command_line_image(state["command"])
        self.assertNotEqual(r.returncode, 0)
        self.assertIsNone(data)
        self.assertEqual(state["build"]["status"], r.returncode)
        self.assertTrue(r.stderr.startswith("reelpack: "), r.stderr)
        self.assertEqual(state["buildError"], r.stderr)
        self.assertEqual(snapshot(self.user), self.before)

    def test_5_build_save_play(self):
        b = self.browser
        b.type_into("start", "0.4")
        state = b.build()
        self.assertEqual(state["build"]["state"], "done", state)
        self.assertEqual(state["buildError"], "")
        words = shlex.split(state["command"])
        self.assertEqual(words[:3], ["reelpack", "-sv", self.clip])
        for word in ("-fit", "-start=0.4", "-duration=0.8", "-fps=10"):
            self.assertIn(word, words)
        r, reference = self.command_line_image(state["command"])
        self.assertEqual(r.returncode, 0, r.stderr)
        status, built = self.studio.get("/api/result")
        self.assertEqual(status, 200)
        self.assertTrue(built == reference, "the studio's image differs from the command line's")
        self.assertEqual(state["build"]["transcript"], r.stdout)
        self.check_plays(built, 10)
        b.click("save")
        self.wait_page(lambda s: s["saveState"].startswith("saved: "), "Save to end")
        self.assertTrue(read_bytes(os.path.join(self.user, "boot_animation.img")) == reference)
        after = snapshot(self.user)
        del after["boot_animation.img"]
        self.assertEqual(after, self.before, "the studio changed the user's files")

    def test_6_interrupt(self):
        private = self.studio.private
        self.assertTrue(os.path.isdir(private))
        self.studio.process.send_signal(signal.SIGINT)
        status = self.studio.wait()
        self.assertIn(status, (130, -signal.SIGINT), self.studio.errors)
        self.wait_page(lambda s: s["ended"], "the page to find the studio gone")
        self.assertFalse(os.path.exists(private), "the private folder outlived the studio")
        self.assertEqual(os.listdir(self.tmp), [])
        after = snapshot(self.user)
        del after["boot_animation.img"]
        self.assertEqual(after, self.before)


class ThenSources(StudioCase):
    """The studio started with a GIF; a clip dropped on the page and a
    still chosen with its file input are added after it, the still is
    removed again, the clip's frame is previewed, and the build of both
    sources equals the command line's that the page shows (-then)."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.gif = make_gif(cls.user)
        cls.clip = make_clip(cls.user)
        run_tool(["convert", "-size", "64x48", "gradient:yellow-navy", "still.png"], cls.user)
        cls.before = snapshot(cls.user)
        cls.start(cls.gif)

    def test_1_add_and_remove(self):
        b = self.browser
        self.wait_page(lambda s: len(s["sources"]) == 1, "the GIF given")
        b.drop_file(os.path.join(self.user, self.clip))
        state = self.wait_page(lambda s: len(s["sources"]) == 2 and not s["uploads"], "the dropped clip")
        self.assertEqual([(s["name"], s["type"]) for s in state["sources"]], [(self.gif, "-sg"), (self.clip, "-sv")])
        b.driver.find_element("id", "add-source").send_keys(os.path.join(self.user, "still.png"))
        state = self.wait_page(lambda s: len(s["sources"]) == 3 and not s["uploads"], "the chosen still")
        self.assertEqual(state["sources"][2]["name"], "still.png")
        rows = b.driver.find_elements("css selector", "#sources li")
        self.assertEqual([r.find_element("class name", "word").text for r in rows], ["first", "-then", "-then"])
        rows[2].find_element("class name", "remove").click()
        state = self.wait_page(lambda s: len(s["sources"]) == 2, "the still to be removed")
        status, body = self.studio.get("/api/state")
        self.assertEqual(status, 200)
        self.assertNotIn(b'"still.png"', body, "the server still holds the removed source")

    def test_2_preview_of_the_clip(self):
        b = self.browser
        state = b.studio()
        b.choose("preview-source", state["sources"][1]["id"])
        b.click("fit-crop")
        b.set_range("time", 1.0)
        reference = self.reference_frames("-sv", self.clip, ["-crop", "-start=1.0", "-duration=0.04"])[0]
        self.check_preview(reference, FULL_HEIGHT, "the second source at 1.0 s")

    def test_3_build(self):
        b = self.browser
        b.type_into("fps", "5")
        state = b.build()
        self.assertEqual(state["build"]["state"], "done", state)
        words = shlex.split(state["command"])
        self.assertEqual(words[:3], ["reelpack", "-sg", self.gif])
        self.assertIn(f"-then={self.clip}", words)
        self.assertNotIn("still.png", state["command"])
        r, reference = self.command_line_image(state["command"])
        self.assertEqual(r.returncode, 0, r.stderr)
        status, built = self.studio.get("/api/result")
        self.assertEqual(status, 200)
        self.assertTrue(built == reference, "the studio's image differs from the command line's")
        self.assertEqual(state["build"]["transcript"], r.stdout)
        self.check_plays(built, 5)
        self.assertEqual(snapshot(self.user), self.before)
        b.click("quit")
        self.assertEqual(self.studio.wait(), 0)
        self.assertEqual(os.listdir(self.tmp), [])


class MalformedSource(StudioCase):
    """The studio started with no file in an empty folder; a file over the
    upload limit is refused by the page before it is sent; a malformed GIF
    chosen on the page gives the message that the command line gives for
    it, naming it as the user named it, and so does its Build, whose
    message and hint are exactly the command line's."""

    limit = 4096

    # The server's answers that carry the message.
    expected_problems = ("the server responded with a status of 400",)

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.outside = os.path.join(cls.work, "outside")
        os.makedirs(cls.outside)
        with open(os.path.join(cls.outside, "broken.gif"), "wb") as f:
            f.write(b"GIF89a" + bytes(range(40)))
        with open(os.path.join(cls.outside, "large.gif"), "wb") as f:
            f.write(b"GIF89a" + bytes(cls.limit))
        cls.before_outside = snapshot(cls.outside)
        cls.start(settings={"REELPACK_STUDIO_UPLOAD_LIMIT": str(cls.limit)})

    def test_1_over_the_limit(self):
        b = self.browser
        self.wait_page(lambda s: s["folder"], "the studio's state")
        b.driver.find_element("id", "add-source").send_keys(os.path.join(self.outside, "large.gif"))
        state = self.wait_page(lambda s: s["sourceError"], "the refusal of the large file")
        self.assertEqual(state["sourceError"], "large.gif is 4102 bytes (0.0041 MB); the studio takes "
                                               "a file of at most 4096 bytes (0.0041 MB)")
        self.assertEqual(state["sources"], [])
        self.assertEqual(os.listdir(self.studio.private), ["open.html"], "something of the file reached the studio")

    def test_2_malformed_gif(self):
        b = self.browser
        state = b.studio()
        self.assertEqual(state["sources"], [])
        self.assertEqual(state["folder"], os.path.realpath(self.user))
        scratch = tempfile.mkdtemp(dir=self.work)
        shutil.copy2(os.path.join(self.outside, "broken.gif"), scratch)
        r = run_tool([TOOLS["reelpack"], "-sg", "broken.gif"], scratch, check=False)
        shutil.rmtree(scratch)
        self.assertNotEqual(r.returncode, 0)
        # reelpack's own lines, not those of the convert that it ran.
        message = [line for line in r.stderr.splitlines() if line.startswith("reelpack: ")]
        self.assertTrue(message, r.stderr)
        b.driver.find_element("id", "add-source").send_keys(os.path.join(self.outside, "broken.gif"))
        state = self.wait_page(lambda s: not s["uploads"] and (s["sourceError"] or s["preview"]["error"]),
                               "the message about the malformed GIF")
        shown = state["sourceError"] or state["preview"]["error"]
        for line in message:
            self.assertIn(line, shown.splitlines())
        self.assertNotIn(self.tmp, shown, "the message names the studio's private folder")
        if state["sources"]:
            # Taken as a GIF, as a drop on reelpack is: its build fails as
            # the command line's does.
            state = b.build()
            self.assertEqual(state["build"]["state"], "failed", state)
            self.assertEqual(shlex.split(state["command"])[:3], ["reelpack", "-sg", "broken.gif"])
            self.assertEqual(state["buildError"], r.stderr)
            self.assertEqual(state["build"]["status"], r.returncode)
        self.assertEqual(snapshot(self.outside), self.before_outside)
        self.assertEqual(snapshot(self.user), {})
        b.click("quit")
        self.assertEqual(self.studio.wait(), 0)
        self.assertEqual(os.listdir(self.tmp), [])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--reelpack", required=True)
    args, rest = parser.parse_known_args()
    TOOLS["reelpack"] = os.path.abspath(args.reelpack)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
