#!/usr/bin/env python3
"""Takes the screenshots of the studio page that the README and
docs/studio.md show, in Debian's headless Chromium: the studio started with
the example's 4:3 GIF (examples/make_example_gif.sh) in a scratch folder,
-fit over a dark blue, -fps=25 and -boomerang chosen, the image built and
playing. Run it by hand after a change to the page:

    /usr/bin/python3 tests/studio/screenshots.py --reelpack build/reelpack

It writes docs/images/studio.png (the choices and the preview) and
docs/images/studio-result.png (the built image in the player).
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, HERE)
import studio_test  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--reelpack", required=True)
    args = parser.parse_args()
    studio_test.TOOLS["reelpack"] = os.path.abspath(args.reelpack)
    work = tempfile.mkdtemp(prefix="reelstudio-shots-")
    user, tmp = os.path.join(work, "my-animation"), os.path.join(work, "tmp")
    os.makedirs(user)
    os.makedirs(tmp)
    studio = None
    b = studio_test.StudioBrowser(1400, 1100)
    try:
        subprocess.run(["bash", os.path.join(REPO, "examples", "make_example_gif.sh"),
                        os.path.join(user, "anim-4x3.gif"), "320x240"], check=True, capture_output=True)
        studio = studio_test.Studio(user, tmp, ["anim-4x3.gif"])
        b.driver.get(studio.url)
        b.wait_for(lambda: b.run("return window.reelStudio && reelStudio.state().sources.length === 1"), 60,
                   "the studio page")
        b.click("fit-fit")
        b.choose("background", "colour")
        b.set_colour("background-colour", "#102040")
        b.set_range("frame", 3)
        b.type_into("fps", "25")
        b.click("boomerang")
        b.preview()
        images = os.path.join(REPO, "docs", "images")
        os.makedirs(images, exist_ok=True)
        b.run("window.scrollTo(0, 0)")
        b.driver.save_screenshot(os.path.join(images, "studio.png"))
        state = b.build()
        if state["build"]["state"] != "done":
            raise SystemExit(f"the build failed: {state['buildError']}")
        b.wait_for(lambda: b.run("const p = reelStudio.player(); return p && p.state() && p.state().checkDone"), 60,
                   "the player")
        b.driver.find_element("id", "result-box").screenshot(os.path.join(images, "studio-result.png"))
        b.click("quit")
        studio.wait()
        print("written:", os.path.join(images, "studio.png"), os.path.join(images, "studio-result.png"))
    finally:
        b.close()
        if studio:
            studio.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
