#!/usr/bin/env python3
"""Times reelinspect's player page in headless Chromium (see bench/player.sh).

For each page and each way of opening the image, in a fresh browser each
round: the time from the start of the page's loading to its first frame on
the screen, to the end of its check (every record unpacked once), and to
the showing of the last frame at the highest rate (60 frames a second,
so that unpacking sets the pace); and the peak resident set (VmHWM) of the
browser's renderer processes, the largest of them, read from /proc.

Usage: player.py --image IMG --page PAGE [--small-page PAGE] [--reps N]
"""

import argparse
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "player"))
import browser as browser_module  # noqa: E402


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(entry))
        except OSError:
            continue
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        for c in children.get(p, []):
            out.append(c)
            todo.append(c)
    return out


def renderer_peak_kib(driver_pid):
    """The largest VmHWM of the renderer processes under the driver."""
    peak = 0
    for pid in descendants(driver_pid):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                if b"--type=renderer" not in f.read():
                    continue
            with open(f"/proc/{pid}/status") as f:
                for line in f:
                    if line.startswith("VmHWM:"):
                        peak = max(peak, int(line.split()[1]))
        except OSError:
            continue
    return peak


def one_round(page, small_page, image, how):
    with browser_module.Browser() as b:
        # An image chosen with the file input is opened in the page of a
        # one-frame image, so that the embedded image does not count.
        b.open(page if how == "embedded" else small_page)
        b.set_fps(60)
        start = 0.0  # the start of the page's loading
        if how == "file input":
            b.wait_state(lambda s: s["checkDone"], 600, "the page's own image")
            start = b.run("return performance.now()")
            b.choose_file(image)
            b.wait_state(lambda s: s["name"] == os.path.basename(image), 60, "the chosen image")
        s = b.wait_state(lambda s: s["firstFrameMs"] is not None and s["checkDone"], 600, "the check")
        records = s["records"]
        b.wait_for(lambda: b.run(f"return reelPlayer.shown.indexOf({records - 1}) >= 0"), 600, "the last frame")
        last = b.run("return performance.now()")
        s = b.state()
        opened = s["openedAt"] - start
        result = {
            "records": records,
            # From the start of the page's loading (embedded) or from the choice of the file.
            "first": (s["openedAt"] + s["firstFrameMs"] - start) / 1000,
            "checked": (s["openedAt"] + s["checkedMs"] - start) / 1000,
            "last": (last - start) / 1000,
            "opened": opened / 1000,
            "cached": s["cached"],
            "peak_kib": renderer_peak_kib(b.service.process.pid),
            "verdict": s["verdict"],
        }
        problems = b.console_problems()
        if problems:
            raise SystemExit(f"the console holds errors or warnings: {problems}")
        return result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--image", required=True)
    parser.add_argument("--page", required=True)
    parser.add_argument("--small-page", required=True,
                        help="a page of a 1-frame image: the renderer's baseline, and the page that opens the file")
    parser.add_argument("--reps", type=int, default=3)
    args = parser.parse_args()
    with browser_module.Browser() as b:
        b.open(args.small_page)
        b.wait_state(lambda s: s["checkDone"] and s["firstFrameMs"] is not None, 60, "the small page")
        time.sleep(1)
        print(f"baseline: a page of one frame, renderer peak {renderer_peak_kib(b.service.process.pid) / 1024:.0f} MiB")
    for how in ("embedded", "file input"):
        rounds = [one_round(args.page, args.small_page, args.image, how) for _ in range(args.reps)]
        med = lambda k: statistics.median(r[k] for r in rounds)  # noqa: E731
        print(f"{how}: {rounds[0]['records']} frames; "
              f"opened {med('opened'):.2f} s; "
              f"first frame {med('first'):.2f} s; every record checked {med('checked'):.2f} s; "
              f"last frame shown (at 60 fps) {med('last'):.2f} s; "
              f"renderer peak {med('peak_kib') / 1024:.0f} MiB (max {max(r['peak_kib'] for r in rounds) / 1024:.0f}); "
              f"frames kept unpacked {max(r['cached'] for r in rounds)}; {rounds[0]['verdict']}")
        for r in rounds:
            print(f"  round: first {r['first']:.3f} s, checked {r['checked']:.3f} s, last {r['last']:.3f} s, "
                  f"peak {r['peak_kib'] / 1024:.0f} MiB")


if __name__ == "__main__":
    main()
