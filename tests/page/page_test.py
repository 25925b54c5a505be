#!/usr/bin/env python3
"""The web page in a headless browser: `corvane web` writes the demo's page, `corvane serve`
serves it, and Chromium (driven through chromedriver's WebDriver protocol, plain HTTP and JSON)
loads it. The page must boot the host and its scripts and run the frame loop: the lines the host
appends to the page's `corvaneLog` array are read back and checked.

  page_test.py CORVANE PROJECT WORK_DIR [--host-dir DIR]
"""

import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

TIMEOUT = 60  # seconds for a page to boot (a cold start compiles the WebAssembly)


def fail(message):
    print("web test: FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class WebDriver:
    def __init__(self, port):
        self.base = "http://127.0.0.1:%d" % port
        self.session = None

    def call(self, method, path, body=None, timeout=TIMEOUT):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=timeout) as response:
                return json.loads(response.read() or b"{}").get("value")
        except urllib.error.HTTPError as e:
            fail("%s %s: HTTP %d %s" % (method, path, e.code, e.read()[:500]))

    def start(self, args):
        caps = {"capabilities": {"alwaysMatch": {
            "browserName": "chrome",
            "goog:chromeOptions": {"binary": shutil.which("chromium") or "/usr/bin/chromium",
                                   "args": args},
            "goog:loggingPrefs": {"browser": "ALL"},
        }}}
        value = self.call("POST", "/session", caps)
        self.session = value["sessionId"]

    def s(self, path):
        return "/session/%s%s" % (self.session, path)

    def go(self, url):
        self.call("POST", self.s("/url"), {"url": url})

    def script(self, code):
        return self.call("POST", self.s("/execute/sync"), {"script": code, "args": []})

    def console(self):
        return self.call("POST", self.s("/se/log"), {"type": "browser"}) or []

    def quit(self):
        if self.session:
            try:
                self.call("DELETE", self.s(""), timeout=10)
            except Exception:
                pass


def wait_for_line(driver, pattern, seen_from=0):
    """Polls the page's log until a line matches (or an error line comes, or time runs out)."""
    deadline = time.time() + TIMEOUT
    lines = []
    while time.time() < deadline:
        lines = driver.script("return (window.corvaneLog || []).slice();") or []
        for line in lines[seen_from:]:
            if line.startswith("[error]"):
                fail("the page logged an error: %s\nlog:\n%s" % (line, "\n".join(lines)))
            if re.search(pattern, line):
                return lines
        time.sleep(0.2)
    console = "\n".join(e.get("message", "") for e in driver.console())
    fail("no line matching %r within %d s\nlog:\n%s\nconsole:\n%s" %
         (pattern, TIMEOUT, "\n".join(lines), console))


def main():
    if len(sys.argv) < 4:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    corvane, project, work = sys.argv[1:4]
    extra = sys.argv[4:]
    page = os.path.join(work, "page")
    shutil.rmtree(page, ignore_errors=True)
    started = time.time()
    subprocess.run([corvane, "web", project, "--out", page] + extra, check=True)

    processes = []
    profile = tempfile.mkdtemp(prefix="corvane-web-profile-")
    driver = None
    try:
        port = free_port()
        server = subprocess.Popen([corvane, "serve", page, "--port", str(port)],
                                  stdout=subprocess.DEVNULL)
        processes.append(server)
        driver_port = free_port()
        chromedriver = subprocess.Popen(["chromedriver", "--port=%d" % driver_port],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        processes.append(chromedriver)
        driver = WebDriver(driver_port)
        deadline = time.time() + 20
        while True:
            try:
                ready = driver.call("GET", "/status", timeout=2)
                if ready and ready.get("ready"):
                    break
            except Exception:
                pass
            if time.time() > deadline:
                fail("chromedriver did not start")
            time.sleep(0.1)
        args = ["--headless", "--disable-gpu", "--use-angle=swiftshader",
                "--enable-unsafe-swiftshader", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--autoplay-policy=no-user-gesture-required", "--user-data-dir=" + profile]
        # The browser's sandbox cannot start as root; only then it goes.
        if os.geteuid() == 0:
            args.append("--no-sandbox")
        driver.start(args)

        url = "http://127.0.0.1:%d/index.html" % port
        driver.go(url)
        if not driver.script("return window.crossOriginIsolated;"):
            fail("the page is not cross-origin isolated (the server's headers)")
        lines = wait_for_line(driver, r"^\[info\] \[Web\] frames: ")
        first_frame = time.time() - started
        load_ms = driver.script("return window.corvaneFirstFrameMs;")
        expected = [r"^\[info\] \[Web\] host started \(WebBrowser\)$",
                    r"^\[info\] \[Web\] boot 1 of the stored data$",
                    r"^\[info\] \[Web\] signed scripts loaded: [1-9][0-9]* types$",
                    r"^\[info\] \[Web\] type OstelProject\.Game$"]
        for pattern in expected:
            if not any(re.search(pattern, line) for line in lines):
                fail("no line matching %r\nlog:\n%s" % (pattern, "\n".join(lines)))

        # A reload boots again on what the page stored in IndexedDB. The first boot's flush is
        # asynchronous: the page reports when it is done.
        deadline = time.time() + TIMEOUT
        while not driver.script("return !!(window.corvaneStorage && !window.corvaneStorage.running);"):
            if time.time() > deadline:
                fail("the stored data was never flushed")
            time.sleep(0.1)
        driver.go(url)
        again = wait_for_line(driver, r"^\[info\] \[Web\] frames: ")
        if "[info] [Web] boot 2 of the stored data" not in again:
            fail("a reload did not find the stored data\nlog:\n" + "\n".join(again))
        # Scripts whose signature does not verify against the content's key do not start.
        settings_path = os.path.join(page, "installed", "host.json")
        with open(settings_path) as f:
            settings = json.load(f)
        settings["scriptPublicKey"] = "A" * 43 + "="
        with open(settings_path, "w") as f:
            json.dump(settings, f)
        driver.go(url)
        refused = "[error] [Web] the script assembly's signature does not verify; " \
                  "the scripts are not started"
        deadline = time.time() + TIMEOUT
        while True:
            log = driver.script("return (window.corvaneLog || []).slice();") or []
            if refused in log:
                break
            if any("scripts loaded" in line for line in log) or time.time() > deadline:
                fail("scripts under another key were not refused\nlog:\n" + "\n".join(log))
            time.sleep(0.2)

        for line in lines:
            print("  " + line)
        print("web test: ok (%d log lines; page written, served and booted in %.1f s; "
              "first frame %.0f ms after the page began loading)" %
              (len(lines), first_frame, load_ms or -1))
    finally:
        if driver:
            driver.quit()
        for p in processes:
            p.terminate()
        for p in processes:
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    main()
