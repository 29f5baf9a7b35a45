#!/usr/bin/env python3
"""Opens an HTML page in headless Chromium and reports what a reader sees and copies.

Usage: chromium_page.py PAGE.html OUT_DIR

Drives Chromium over --remote-debugging-pipe (the standard library only) and writes:
  OUT_DIR/still.png  the page for a reader who asks for reduced motion
  OUT_DIR/on.png     the page with its animations held at their start
  OUT_DIR/off.png    the same, held 340 ms in (where a blinking glyph is hidden)
and on standard output, one record a line, fields split by tabs:
  screen  INDEX LEFT TOP WIDTH HEIGHT ROWS FONT   each block of the body, as laid out
  row     SCREEN ROW TEXT                        a row's text as a Range selects and copies it
  animations RUNNING RUNNING_REDUCED             animations, without and with reduced motion
  tags    NAME...                                every kind of element in the document
"""
import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile


class Browser:
    def __init__(self, chromium, profile):
        to_browser, self.commands = os.pipe()
        self.replies, from_browser = os.pipe()
        args = [chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update",
                "--disable-sync", "--hide-scrollbars", "--user-data-dir=" + profile,
                "--remote-debugging-pipe", "about:blank"]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")  # Chromium will not start its sandbox as root

        def pipes_as_3_and_4():
            # Moved out of the way first, so that neither end is overwritten by the other.
            reading = os.dup(to_browser) if to_browser < 5 else to_browser
            writing = os.dup(from_browser) if from_browser < 5 else from_browser
            os.dup2(reading, 3)
            os.dup2(writing, 4)

        self.process = subprocess.Popen(args, preexec_fn=pipes_as_3_and_4, close_fds=False,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        os.close(to_browser)
        os.close(from_browser)
        self.next_id = 0
        self.buffer = b""
        self.events = []
        self.session = None

    def receive(self):
        while b"\0" not in self.buffer:
            chunk = os.read(self.replies, 1 << 20)
            if not chunk:
                raise RuntimeError("Chromium closed its pipe")
            self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, **params):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params}
        if self.session and not method.startswith("Target."):
            message["sessionId"] = self.session
        os.write(self.commands, json.dumps(message).encode() + b"\0")
        while True:
            reply = self.receive()
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise RuntimeError(f"{method}: {reply['error']}")
                return reply.get("result", {})
            self.events.append(reply)

    def wait_for_event(self, method):
        while True:
            for i, event in enumerate(self.events):
                if event.get("method") == method:
                    del self.events[i]
                    return event
            self.events.append(self.receive())

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True,
                           awaitPromise=True)
        if "exceptionDetails" in result:
            raise RuntimeError(f"script failed: {result['exceptionDetails']}")
        return result["result"].get("value")

    def close(self):
        try:
            self.call("Browser.close")
        except (RuntimeError, OSError):
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


LAYOUT = """(() => {
  const selection = getSelection();
  const screens = [...document.body.children].map(screen => {
    const box = screen.getBoundingClientRect();
    const rows = [...screen.children].map(row => {
      const range = document.createRange();
      range.selectNodeContents(row);
      selection.removeAllRanges();
      selection.addRange(range);
      return selection.toString();
    });
    return {left: box.left, top: box.top, width: box.width, height: box.height, rows,
            font: getComputedStyle(screen).font};
  });
  selection.removeAllRanges();
  const tags = [...new Set([...document.querySelectorAll('*')].map(e => e.localName))].sort();
  return {screens, tags, width: document.documentElement.scrollWidth,
          height: document.documentElement.scrollHeight};
})()"""

RUNNING = "document.getAnimations().filter(a => a.playState === 'running').length"


def hold_animations_at(milliseconds):
    return (f"document.getAnimations().forEach(a => {{ a.pause(); a.currentTime = {milliseconds}; }});"
            " new Promise(done => requestAnimationFrame(() => requestAnimationFrame(done)))")


def screenshot(browser, path):
    shot = browser.call("Page.captureScreenshot", format="png")
    with open(path, "wb") as out:
        out.write(base64.b64decode(shot["data"]))


def main():
    page, out_dir = sys.argv[1], sys.argv[2]
    chromium = shutil.which("chromium")
    if chromium is None:
        sys.exit("chromium is not on PATH")
    with tempfile.TemporaryDirectory(prefix="quotaline-chromium.") as profile:
        browser = Browser(chromium, profile)
        try:
            target = browser.call("Target.createTarget", url="about:blank")["targetId"]
            browser.session = browser.call("Target.attachToTarget", targetId=target,
                                           flatten=True)["sessionId"]
            browser.call("Page.enable")
            browser.call("Emulation.setDeviceMetricsOverride", width=1000, height=600,
                         deviceScaleFactor=1, mobile=False)
            browser.call("Page.navigate", url="file://" + os.path.abspath(page))
            browser.wait_for_event("Page.loadEventFired")
            layout = browser.evaluate(LAYOUT)
            # The whole page in one picture.
            browser.call("Emulation.setDeviceMetricsOverride", width=max(1000, layout["width"]),
                         height=layout["height"], deviceScaleFactor=1, mobile=False)
            running = browser.evaluate(RUNNING)
            browser.evaluate(hold_animations_at(0))
            screenshot(browser, os.path.join(out_dir, "on.png"))
            browser.evaluate(hold_animations_at(340))
            screenshot(browser, os.path.join(out_dir, "off.png"))
            browser.evaluate("document.getAnimations().forEach(a => a.play())")
            browser.call("Emulation.setEmulatedMedia",
                         features=[{"name": "prefers-reduced-motion", "value": "reduce"}])
            running_reduced = browser.evaluate(RUNNING)
            screenshot(browser, os.path.join(out_dir, "still.png"))
        finally:
            browser.close()
    for index, screen in enumerate(layout["screens"]):
        print("screen", index, screen["left"], screen["top"], screen["width"], screen["height"],
              len(screen["rows"]), screen["font"], sep="\t")
        for row, text in enumerate(screen["rows"], start=1):
            print("row", index, row, text, sep="\t")
    print("animations", running, running_reduced, sep="\t")
    print("tags", *layout["tags"], sep="\t")


if __name__ == "__main__":
    main()
