"""The catalogue page in a real browser, headless, driven over WebDriver.

    page_browser_test.py QEXUPDATE SOURCE_DIR OUT_DIR

Writes a page of a small master directory made to break it (markup, quotes, control bytes,
an ANSI escape, code page 437 art) and checks what a reader sees; then writes the demo
library's page and takes its screenshot (OUT_DIR/page.png). Exit status 77 means skipped.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

QEXUPDATE, SOURCE_DIR, OUT_DIR = sys.argv[1:4]
WORK_DIR = None  # a fresh folder under OUT_DIR for each run, removed at its end
SKIP = 77

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import Select, WebDriverWait
except ImportError:
    webdriver = None

# A hang guard only: every wait ends as soon as its condition holds.
WAIT_SECONDS = 60

HOSTILE = b"<script>window.hit=1</script><img src=x onerror=\"window.hit=2\"> & 'q' \"qq\""
CONTROLS = b"\x01\x07\x1b[31mred\x1b[0m\x7f"
ART = [b"\xc9\xcd\xcd\xcd\xbb", b"\xba \x01 \xba", b"\xc8\xcd\xcd\xcd\xbc"]


def entry(name, size, date, description, code=b"UPL"):
    line = name.ljust(13) + size.rjust(8) + b"  " + date + b"  " + description
    return line.ljust(76)[:76] + code


MARKER = b"  /***** was not found on the hard drive. ******"
MASTER = [
    b"  Games and puzzles.",
    entry(b"CHESS.ZIP", b"189", b"01-12-90", b"Chess against the computer", b"GAM"),
    entry(b"MAZE.ZIP", b"50", b"02-03-91", b"Mazes drawn anew", b"GAM"),
    b"  Plays a fair game of chess.",
    entry(b"EVIL.ZIP", b"7000", b"03-04-92", HOSTILE[:44], b"UPL"),
    b"  " + HOSTILE + b".",
    b"  " + CONTROLS + b".",
    entry(b"ANSI.TXT", b"12K", b"04-05-93", CONTROLS, b"UPL"),
    ART[2] + b".",
    ART[1] + b".",
    ART[0] + b".",
    entry(b"ART.TXT", b"900", b"05-06-94", b"Box drawing \x82t\x82", b"TXT"),
    b"OLDTOOL.EXE     20311  07-04-90" + MARKER,
    entry(b"UNITS.DAT", b"77", b"03-15-89", b"Table of unit conversions", b"TXT"),
]


def expected_groups():
    """The entries as the downloadable list orders them: (name, size, code, search text)."""
    groups, held = [], []
    for line in MASTER:
        if line.endswith(b"."):
            held.append(line)
            continue
        text = line.decode("cp437")
        missing = line[31:].lstrip().startswith(b"/*****")
        groups.append({"name": text[:13].strip(), "code": "" if missing else text[76:].strip(),
                       "missing": missing,
                       "search": (text[:13] + " " + text[31:76]).lower() + " " +
                       " ".join(h.decode("cp437").lower() for h in held)})
        held = []
    return groups


def chromium_path():
    for name in ("chromium", "chromium-browser"):
        found = shutil.which(name)
        if found:
            return found
    return None


def start_browser(scripts=True, width=1280, height=900):
    options = webdriver.ChromeOptions()
    options.binary_location = chromium_path()
    for flag in ("--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--user-data-dir=" + tempfile.mkdtemp(dir=WORK_DIR),
                 "--window-size=%d,%d" % (width, height)):
        options.add_argument(flag)
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # the browser will not start as root without it
    if not scripts:
        options.add_experimental_option(
            "prefs", {"profile.managed_default_content_settings.javascript": 2})
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)
    # Before any script of the page runs: every policy violation is recorded.
    driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": """
        window.violations = [];
        document.addEventListener('securitypolicyviolation', function (e) {
          window.violations.push(e.violatedDirective + ' ' + e.blockedURI);
        });"""})
    return driver


def write_page(folder, master_lines, *extra):
    with open(os.path.join(folder, "MASTER.DIR"), "wb") as master:
        master.write(b"".join(line + b"\r\n" for line in master_lines))
    out = os.path.join(folder, "page.html")
    subprocess.run([QEXUPDATE, "page", "--output", out, *extra], cwd=folder, check=True,
                   stdout=subprocess.DEVNULL)
    return out


class PageInBrowser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(dir=WORK_DIR)
        cls.url = "file://" + write_page(cls.folder, MASTER, "--title", "Test <library> & co")
        cls.driver = start_browser()

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()

    def setUp(self):
        self.driver.get(self.url)
        self.wait_for(lambda d: d.execute_script(
            "return !document.getElementById('tools').hidden"), "the script to start")

    def wait_for(self, condition, what):
        WebDriverWait(self.driver, WAIT_SECONDS).until(condition, "waited for " + what)

    def shown_names(self, kind="f"):
        return self.driver.execute_script(
            "return Array.from(document.querySelectorAll('#t tbody.' + arguments[0]))"
            ".filter(g => !g.hidden).map(g => g.rows[0].cells[0].textContent)", kind)

    def type_search(self, text):
        box = self.driver.find_element(By.ID, "q")
        box.clear()
        box.send_keys(text)

    def wait_for_names(self, want, what):
        """Holds until the shown entries are the wanted ones; a wrong filter never gets there."""
        try:
            self.wait_for(lambda d: self.shown_names() == want, what)
        except Exception:
            pass
        self.assertEqual(self.shown_names(), want, what)

    def test_loads_with_no_console_error_and_no_policy_report(self):
        errors = [e for e in self.driver.get_log("browser") if e["level"] in ("SEVERE", "WARNING")]
        self.assertEqual(errors, [])
        self.assertEqual(self.driver.execute_script("return window.violations"), [])
        self.assertEqual(self.driver.title, "Test <library> & co")

    def test_shows_every_entry_of_the_catalogue_in_its_order(self):
        files = [g["name"] for g in expected_groups() if not g["missing"]]
        self.assertEqual(self.shown_names(), files)
        self.assertEqual(self.shown_names("m"), ["OLDTOOL.EXE"])
        self.assertEqual(self.driver.find_element(By.ID, "files").text, str(len(files)))
        missing = self.driver.find_element(By.CSS_SELECTOR, "tbody.m td.miss")
        self.assertEqual(missing.text, "was not found")

    def test_typing_a_word_filters_to_the_entries_that_hold_it(self):
        for words in ("chess", "MAZE", "unit conv", "fair game", "nothing-like-this"):
            with self.subTest(words=words):
                self.type_search(words)
                want = [g["name"] for g in expected_groups() if not g["missing"] and
                        all(w in g["search"] for w in words.lower().split())]
                self.wait_for_names(want, "the filter of " + words)
                self.assertEqual(self.driver.find_element(By.ID, "none").is_displayed(),
                                 not want)

    def test_category_filter_shows_one_code_or_the_missing(self):
        select = Select(self.driver.find_element(By.ID, "c"))
        for value, want in (("c:GAM", ["CHESS.ZIP", "MAZE.ZIP"]),
                            ("c:TXT", ["ART.TXT", "UNITS.DAT"]), ("m", [])):
            with self.subTest(value=value):
                select.select_by_value(value)
                self.wait_for_names(want, "the category " + value)
        self.assertEqual(self.shown_names("m"), ["OLDTOOL.EXE"])

    def test_hostile_text_shows_as_text_and_runs_nothing(self):
        self.assertIsNone(self.driver.execute_script("return window.hit"))
        self.assertEqual(self.driver.execute_script("return document.images.length"), 0)
        rows = self.driver.execute_script(
            "return Array.from(document.querySelectorAll('#t tr.d td')).map(c => c.textContent)")
        self.assertIn("  " + HOSTILE.decode("cp437") + ".", rows)
        self.assertIn("  ☺•←[31mred←[0m⌂.", rows)
        description = self.driver.execute_script(
            "return Array.from(document.querySelectorAll('#t tbody.f'))"
            ".find(g => g.rows[0].cells[0].textContent === 'ANSI.TXT').rows[0].cells[3].textContent")
        self.assertEqual(description, "☺•←[31mred←[0m⌂")

    def test_code_page_437_art_shows_as_its_characters(self):
        rows = self.driver.execute_script(
            "return Array.from(Array.from(document.querySelectorAll('#t tbody.f'))"
            ".find(g => g.rows[0].cells[0].textContent === 'ART.TXT').querySelectorAll('tr.d td'))")
        self.assertEqual([r.text for r in rows], ["╔═══╗.", "║ ☺ ║.", "╚═══╝."])
        # The art keeps its columns: each line is as wide as the next.
        widths = [r.size["width"] for r in rows]
        self.assertEqual(len(set(round(w) for w in widths)), 1, widths)
        self.assertIn("Box drawing été", self.driver.find_element(By.ID, "t").text)

    def test_size_and_date_headings_sort_and_come_back(self):
        heads = self.driver.find_elements(By.CSS_SELECTOR, "#t thead th button")
        self.assertEqual([h.text for h in heads], ["Size", "Date"])
        catalogue = self.shown_names()
        # 12K is 12,288 bytes: it sorts by what it stands for, not by its digits.
        cases = ((0, ["MAZE.ZIP", "UNITS.DAT", "CHESS.ZIP", "ART.TXT", "EVIL.ZIP", "ANSI.TXT"]),
                 (0, ["ANSI.TXT", "EVIL.ZIP", "ART.TXT", "CHESS.ZIP", "UNITS.DAT", "MAZE.ZIP"]),
                 (0, catalogue),
                 (1, ["UNITS.DAT", "CHESS.ZIP", "MAZE.ZIP", "EVIL.ZIP", "ANSI.TXT", "ART.TXT"]))
        for step, (head, want) in enumerate(cases):
            with self.subTest(step=step):
                heads[head].click()
                self.assertEqual(self.shown_names(), want)

    def test_narrow_screen_needs_no_sideways_scrolling(self):
        self.driver.set_window_size(390, 844)
        try:
            self.assertLessEqual(
                self.driver.execute_script("return document.documentElement.scrollWidth"),
                self.driver.execute_script("return window.innerWidth"))
        finally:
            self.driver.set_window_size(1280, 900)

    def test_print_leaves_the_controls_out(self):
        self.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"media": "print"})
        try:
            self.assertFalse(self.driver.find_element(By.ID, "tools").is_displayed())
            self.assertEqual(len(self.shown_names()), 6)
        finally:
            self.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"media": ""})


class LargePageInBrowser(unittest.TestCase):
    """Enough entries for several blocks of rows, which the filter hides when empty."""

    def test_filter_then_sort_moves_the_shown_entries_into_view(self):
        folder = tempfile.mkdtemp(dir=WORK_DIR)
        lines = [entry(b"F%03d.ZIP" % n, b"%d" % (1000 + n), b"01-01-90", b"File %d" % n)
                 for n in range(300)]
        driver = start_browser()
        try:
            driver.get("file://" + write_page(folder, lines))
            shown = ("return Array.from(document.querySelectorAll('#t tbody.f'))"
                     ".filter(g => g.offsetParent !== null).map(g => g.rows[0].cells[0].textContent)")
            driver.find_element(By.ID, "q").send_keys("f29")
            want = ["F%03d.ZIP" % n for n in range(290, 300)]
            WebDriverWait(driver, WAIT_SECONDS).until(
                lambda d: d.execute_script(shown) == want, "waited for the filter")
            self.assertEqual(driver.execute_script(
                "return Array.from(document.querySelectorAll('#t div.part')).map(p => p.hidden)"),
                [True, True, False])
            # Descending sizes put them in the first block, which the filter had hidden.
            size = driver.find_elements(By.CSS_SELECTOR, "#t thead th button")[0]
            size.click()
            size.click()
            self.assertEqual(driver.execute_script(shown), want[::-1])
            self.assertEqual(driver.find_element(By.ID, "shown").text, "10 files of 300 shown")
        finally:
            driver.quit()


class PageWithoutScripts(unittest.TestCase):
    def test_whole_list_is_there_and_readable(self):
        folder = tempfile.mkdtemp(dir=WORK_DIR)
        driver = start_browser(scripts=False)
        try:
            driver.get("file://" + write_page(folder, MASTER))
            self.assertFalse(driver.find_element(By.ID, "tools").is_displayed())
            names = [e.text for e in driver.find_elements(By.CSS_SELECTOR, "#t tbody.f td.nm")]
            self.assertEqual(names, [g["name"] for g in expected_groups() if not g["missing"]])
            self.assertTrue(all(e.is_displayed() for e in
                                driver.find_elements(By.CSS_SELECTOR, "#t tbody")))
        finally:
            driver.quit()


class DemoScreenshot(unittest.TestCase):
    def test_demo_page_screenshot(self):
        folder = tempfile.mkdtemp(dir=WORK_DIR)
        with open(os.path.join(SOURCE_DIR, "demo", "MASTER.DIR"), "rb") as master:
            lines = master.read().split(b"\r\n")[:-1]
        driver = start_browser(width=1000, height=760)
        try:
            driver.get("file://" + write_page(folder, lines, "--title", "The demonstration library"))
            self.assertEqual(driver.execute_script("return window.violations"), [])
            self.assertTrue(driver.save_screenshot(os.path.join(OUT_DIR, "page.png")))
        finally:
            driver.quit()


def main():
    missing = [what for what, ok in (("chromium", chromium_path()),
                                     ("chromedriver", shutil.which("chromedriver")),
                                     ("python3-selenium", webdriver)) if not ok]
    if missing:
        message = "no browser to test the page in (missing: %s)" % ", ".join(missing)
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            # As root, scripts/install-deps.sh installs them: missing here is a fault.
            print(message + "; run scripts/install-deps.sh", file=sys.stderr)
            return 1
        print("SKIPPED: " + message + "; install them as root: scripts/install-deps.sh")
        return SKIP
    global WORK_DIR
    os.makedirs(OUT_DIR, exist_ok=True)
    WORK_DIR = tempfile.mkdtemp(dir=OUT_DIR)
    try:
        result = unittest.main(argv=[sys.argv[0], "-v"], exit=False).result
    finally:
        shutil.rmtree(WORK_DIR, ignore_errors=True)
    print("screenshot of the demo's page: " + os.path.join(OUT_DIR, "page.png"))
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
