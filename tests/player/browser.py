"""A headless Chromium driven by its WebDriver, for the tests and the
benchmark of reelinspect's player page.

The browser and the driver are Debian's chromium and chromium-driver, and
the client is python3-selenium; their paths come from the environment
(CHROMIUM, CHROMEDRIVER) or from PATH. When one is missing, BrowserMissing
says what to install.
"""

import base64
import json
import os
import shutil
import tempfile
import time

INSTALL_HINT = ("install Debian's chromium, chromium-driver and python3-selenium "
                "(as root: bash scripts/deps.sh test, or apt-get install chromium chromium-driver python3-selenium)")


class BrowserMissing(Exception):
    pass


def find_tools():
    """The paths of the browser and its driver, and the selenium module."""
    try:
        import selenium.webdriver  # noqa: F401
    except ImportError as e:
        raise BrowserMissing(f"the selenium module cannot be imported ({e}); {INSTALL_HINT}")
    found = {}
    for setting, names in (("CHROMIUM", ("chromium", "chromium-browser")), ("CHROMEDRIVER", ("chromedriver",))):
        given = os.environ.get(setting)
        if given:
            if not os.access(given, os.X_OK):
                raise BrowserMissing(f"{setting} names {given}, which is no program; {INSTALL_HINT}")
            found[setting] = given
            continue
        path = next((p for p in map(shutil.which, names) if p), None)
        if not path:
            raise BrowserMissing(f"no {names[0]} on PATH (nor {setting} set); {INSTALL_HINT}")
        found[setting] = path
    browser, driver = found["CHROMIUM"], found["CHROMEDRIVER"]
    return browser, driver


# The test's own read of the canvas: all its pixels, as base64.
READ_CANVAS = """
const canvas = document.getElementById('screen');
const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
let binary = '';
for (let i = 0; i < data.length; i += 0x8000)
  binary += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
return btoa(binary);
"""


# A clock for the page's playback that stands still until the test moves
# it: reelPlayer.useClock takes it in place of the browser's. moveTo(t) sets
# the time to t and then runs every timeout due by then, the earliest first,
# each of them at time t (as a late timeout runs); due() lists the times at
# which the timeouts still pending are due.
INSTALL_CLOCK = """
const clock = {
  t: arguments[0], next: 1, timers: new Map(),
  now() { return this.t; },
  setTimeout(f, ms) { const id = this.next++; this.timers.set(id, { due: this.t + ms, f: f }); return id; },
  clearTimeout(id) { this.timers.delete(id); },
  moveTo(t) {
    this.t = t;
    for (;;) {
      let first = null;
      for (const [id, timer] of this.timers)
        if (timer.due <= t && (!first || timer.due < first[1].due)) first = [id, timer];
      if (!first) return;
      this.timers.delete(first[0]);
      first[1].f();
    }
  },
  due() { return Array.from(this.timers.values(), (timer) => timer.due).sort((a, b) => a - b); },
};
window.testClock = clock;
reelPlayer.useClock(clock);
"""


class Browser:
    """One browser session with its own fresh profile."""

    def __init__(self, width=1400, height=1000):
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service

        browser, driver = find_tools()
        self.profile = tempfile.mkdtemp(prefix="reelplayer-profile-")
        options = webdriver.ChromeOptions()
        options.binary_location = browser
        args = ["--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--disable-dev-shm-usage", f"--user-data-dir={self.profile}",
                f"--window-size={width},{height}"]
        # Chromium's sandbox cannot start as root; as any other user it stays on.
        if os.geteuid() == 0:
            args.append("--no-sandbox")
        for a in args:
            options.add_argument(a)
        options.set_capability("goog:loggingPrefs", {"browser": "ALL", "performance": "ALL"})
        self.service = Service(driver)
        self.driver = webdriver.Chrome(service=self.service, options=options)
        self.driver.set_page_load_timeout(120)
        self.driver.set_script_timeout(60)
        self.console = []   # every browser log entry so far
        self.requests = []  # every request of a page, as (document, url)

    def close(self):
        try:
            self.driver.quit()
        finally:
            shutil.rmtree(self.profile, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def open(self, path):
        """Loads the page at path and waits until the player exists."""
        url = "file://" + os.path.abspath(path)
        self.collect_logs()
        self.driver.get(url)
        self.wait_for(lambda: self.driver.execute_script("return !!window.reelPlayer"), 30, "the player to start")
        return url

    def collect_logs(self):
        self.console += self.driver.get_log("browser")
        for entry in self.driver.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message["method"] != "Network.requestWillBeSent":
                continue
            params = message["params"]
            self.requests.append((params.get("documentURL", ""), params["request"]["url"]))

    def page_requests(self):
        """The requests of the pages the test loaded: none of the browser's
        own new-tab page, which it shows before the first page."""
        self.collect_logs()
        return [(doc, url) for doc, url in self.requests if not doc.startswith("chrome://")]

    def console_problems(self):
        """Errors and warnings in the browser's console."""
        self.collect_logs()
        return [e for e in self.console if e.get("level") in ("SEVERE", "WARNING")]

    def run(self, script, *args):
        return self.driver.execute_script(script, *args)

    def run_async(self, script, *args):
        return self.driver.execute_async_script(script, *args)

    def state(self):
        return self.run("return reelPlayer.state()")

    def wait_for(self, condition, timeout, what):
        """Polls condition until it gives a true value, which it returns;
        fails after timeout seconds."""
        deadline = time.monotonic() + timeout
        while True:
            value = condition()
            if value:
                return value
            if time.monotonic() > deadline:
                raise AssertionError(f"waited {timeout} s for {what}; the page's state: {self.state()}")
            time.sleep(0.05)

    def wait_state(self, predicate, timeout, what):
        return self.wait_for(lambda: (lambda s: s if s and predicate(s) else None)(self.state()), timeout, what)

    def frame_bytes(self, index):
        """Frame index as the page unpacks it."""
        text = self.run_async("reelPlayer.frameBase64(arguments[0]).then(arguments[1], "
                              "(e) => arguments[1]('error: ' + e.message))", index)
        if text.startswith("error: "):
            raise AssertionError(f"the page could not unpack frame {index}: {text}")
        return base64.b64decode(text)

    def show(self, index):
        """Pauses the page and has it show frame index."""
        return self.run_async("reelPlayer.show(arguments[0]).then(arguments[1], "
                              "(e) => arguments[1]('error: ' + e.message))", index)

    def canvas(self):
        return base64.b64decode(self.run(READ_CANVAS))

    def set_fps(self, value):
        """Types value into the rate field, as a user does, and leaves it."""
        from selenium.webdriver.common.keys import Keys
        field = self.driver.find_element("id", "fps")
        field.send_keys(Keys.CONTROL, "a")
        field.send_keys(str(value), Keys.TAB)

    def stop_clock(self, at=0):
        """Gives the page a clock that stands at time at (ms) until
        move_clock moves it."""
        self.run(INSTALL_CLOCK, at)

    def move_clock(self, t):
        """Moves the page's stopped clock to t (ms), runs the timeouts due,
        and waits until playback holds no frame that is being unpacked.
        Returns the page's state and the times of the pending timeouts."""
        self.run("testClock.moveTo(arguments[0])", t)
        state = self.wait_state(lambda s: not s["waiting"], 30, f"playback to settle at {t} ms")
        return state, self.run("return testClock.due()")

    def choose_file(self, path):
        """Opens path with the page's file input."""
        self.driver.find_element("id", "open-file").send_keys(os.path.abspath(path))

    def drop_file(self, path):
        """Drops path on the page, as a user drags a file onto it: the file
        is taken from the file input, where WebDriver can put it, and handed
        to a drop event on the page."""
        self.run("const i = document.createElement('input'); i.type = 'file'; i.id = 'test-drop-source';"
                 "i.hidden = true; document.body.appendChild(i);")
        self.driver.find_element("id", "test-drop-source").send_keys(os.path.abspath(path))
        self.run("const i = document.getElementById('test-drop-source');"
                 "const t = new DataTransfer(); t.items.add(i.files[0]); i.remove();"
                 "document.body.dispatchEvent(new DragEvent('drop', {dataTransfer: t, bubbles: true, cancelable: true}));")
