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
                       "search": text.lower() + " " +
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


SHOWN = ("return Array.from(document.querySelectorAll('#rows tr.e.' + arguments[0] + ' td.nm'))"
         ".map(c => c.textContent)")
# Two frames after a change: the filter's and the drawing's.
SETTLED = ("var done = arguments[arguments.length - 1];"
           "requestAnimationFrame(() => requestAnimationFrame(() => done(true)));")


def started(driver):
    return driver.execute_script("return !document.getElementById('bar').hidden")


class OnePageInBrowser(unittest.TestCase):
    """One page written for the class (its master lines and options in PAGE), opened afresh
    in one browser before each test."""
    PAGE = ([],)

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(dir=WORK_DIR)
        cls.url = "file://" + write_page(cls.folder, *cls.PAGE)
        cls.driver = start_browser()

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()

    def setUp(self):
        self.driver.get("about:blank")
        self.driver.get(self.url)
        WebDriverWait(self.driver, WAIT_SECONDS).until(started, "the script to start")


class PageInBrowser(OnePageInBrowser):
    PAGE = (MASTER, "--title", "Test <library> & co")

    def wait_for(self, condition, what):
        WebDriverWait(self.driver, WAIT_SECONDS).until(condition, "waited for " + what)

    def shown_names(self, kind="f"):
        return self.driver.execute_script(SHOWN, kind)

    def settle(self):
        self.driver.execute_async_script(SETTLED)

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
        missing = self.driver.find_element(By.CSS_SELECTOR, "#rows tr.m td.miss")
        self.assertEqual(missing.text, "was not found")
        self.assertEqual(self.driver.find_element(By.ID, "shown").text,
                         "6 files and 1 not found")

    def test_typing_a_word_filters_to_the_entries_that_hold_it(self):
        for words in ("chess", "MAZE", "unit conv", "fair game", "gam", "nothing-like-this"):
            with self.subTest(words=words):
                self.type_search(words)
                want = [g["name"] for g in expected_groups() if not g["missing"] and
                        all(w in g["search"] for w in words.lower().split())]
                self.wait_for_names(want, "the filter of " + words)
                self.assertEqual(self.driver.find_element(By.ID, "none").is_displayed(),
                                 not want)
        # The words found are marked in the rows shown.
        self.type_search("chess")
        self.wait_for_names(["CHESS.ZIP", "EVIL.ZIP"], "the filter of chess")
        self.assertEqual(self.driver.execute_script(
            "return Array.from(document.querySelectorAll('#rows mark')).map(m => m.textContent)"),
            ["CHESS", "Chess", "chess"])

    def test_category_filter_shows_one_code_or_the_missing(self):
        select = Select(self.driver.find_element(By.ID, "c"))
        for value, want in (("c:GAM", ["CHESS.ZIP", "MAZE.ZIP"]),
                            ("c:TXT", ["ART.TXT", "UNITS.DAT"]), ("m", [])):
            with self.subTest(value=value):
                select.select_by_value(value)
                self.wait_for_names(want, "the category " + value)
        self.assertEqual(self.shown_names("m"), ["OLDTOOL.EXE"])
        # The status counts what is shown, of each kind.
        self.assertEqual(self.driver.find_element(By.ID, "shown").text,
                         "1 not found shown of 6 files and 1 not found")
        self.assertFalse(self.driver.find_element(By.ID, "none").is_displayed())

    def test_search_and_filter_live_in_the_address(self):
        d = self.driver
        self.type_search("chess")
        self.wait_for_names(["CHESS.ZIP", "EVIL.ZIP"], "the filter of chess")
        self.assertEqual(d.execute_script("return location.hash"), "#q=chess")
        Select(d.find_element(By.ID, "c")).select_by_value("c:GAM")
        self.wait_for(lambda d: d.execute_script("return location.hash") == "#q=chess&code=GAM",
                      "the address to follow the filter")
        self.wait_for_names(["CHESS.ZIP"], "the filter of chess and GAM")
        # Back goes to the search alone; a shared address opens as it was left.
        d.back()
        self.wait_for(lambda d: d.find_element(By.ID, "c").get_attribute("value") == "",
                      "Back to undo the filter")
        self.wait_for_names(["CHESS.ZIP", "EVIL.ZIP"], "the search kept")
        d.get(self.url + "#q=ma&code=GAM")
        self.wait_for(started, "the script to start")
        self.wait_for_names(["MAZE.ZIP"], "the shared search")
        self.assertEqual(d.find_element(By.ID, "q").get_attribute("value"), "ma")
        d.get(self.url + "#show=missing&q=%E2%80%BD%zz")  # an undecodable search is dropped
        self.wait_for(started, "the script to start")
        self.wait_for(lambda d: self.shown_names("m") == ["OLDTOOL.EXE"], "the missing shown")
        self.assertEqual(self.shown_names(), [])

    def test_hostile_text_shows_as_text_and_runs_nothing(self):
        self.assertIsNone(self.driver.execute_script("return window.hit"))
        self.assertEqual(self.driver.execute_script("return document.images.length"), 0)
        rows = self.driver.execute_script(
            "return Array.from(document.querySelectorAll('#rows tr.d td')).map(c => c.textContent)")
        self.assertIn("  " + HOSTILE.decode("cp437") + ".", rows)
        self.assertIn("  ☺•←[31mred←[0m⌂.", rows)
        description = self.driver.execute_script(
            "return Array.from(document.querySelectorAll('#rows tr.e'))"
            ".find(r => r.cells[0].textContent === 'ANSI.TXT').cells[3].textContent")
        self.assertEqual(description, "☺•←[31mred←[0m⌂")

    def test_code_page_437_art_shows_as_its_characters(self):
        rows = self.driver.execute_script("""
            var rows = Array.from(document.querySelectorAll('#rows tr')), out = [];
            var at = rows.findIndex(r => r.cells[0].textContent === 'ART.TXT');
            for (var r = at + 1; r < rows.length && rows[r].className === 'd'; r++) out.push(rows[r].cells[0]);
            return out;""")
        self.assertEqual([r.text for r in rows], ["╔═══╗.", "║ ☺ ║.", "╚═══╝."])
        # The art keeps its columns: each line is as wide as the next.
        widths = [r.size["width"] for r in rows]
        self.assertEqual(len(set(round(w) for w in widths)), 1, widths)
        self.assertIn("Box drawing été", self.driver.find_element(By.ID, "rows").text)

    def test_headings_sort_and_come_back(self):
        heads = self.driver.find_elements(By.CSS_SELECTOR, "#heads th button")
        self.assertEqual([h.text for h in heads], ["Name", "Size", "Date"])
        catalogue = self.shown_names()
        # 12K is 12,288 bytes: it sorts by what it stands for, not by its digits.
        cases = ((1, ["MAZE.ZIP", "UNITS.DAT", "CHESS.ZIP", "ART.TXT", "EVIL.ZIP", "ANSI.TXT"]),
                 (1, ["ANSI.TXT", "EVIL.ZIP", "ART.TXT", "CHESS.ZIP", "UNITS.DAT", "MAZE.ZIP"]),
                 (1, catalogue),
                 (2, ["UNITS.DAT", "CHESS.ZIP", "MAZE.ZIP", "EVIL.ZIP", "ANSI.TXT", "ART.TXT"]),
                 (0, ["ANSI.TXT", "ART.TXT", "CHESS.ZIP", "EVIL.ZIP", "MAZE.ZIP", "UNITS.DAT"]),
                 (0, ["UNITS.DAT", "MAZE.ZIP", "EVIL.ZIP", "CHESS.ZIP", "ART.TXT", "ANSI.TXT"]))
        for step, (head, want) in enumerate(cases):
            with self.subTest(step=step):
                heads[head].click()
                self.settle()
                self.assertEqual(self.shown_names(), want)

    def test_sizes_read_as_people_read_them_with_the_bytes_beside(self):
        cells = self.driver.execute_script(
            "return Array.from(document.querySelectorAll('#rows tr.e td.sz'))"
            ".map(c => [c.textContent, c.title])")
        self.assertEqual(cells[:4], [["189 B", "189 bytes"], ["50 B", "50 bytes"],
                                     ["6.8 KB", "7,000 bytes"], ["12 KB", "12,288 bytes"]])

    def test_narrow_screen_needs_no_sideways_scrolling(self):
        self.driver.set_window_size(390, 844)
        try:
            self.assertLessEqual(
                self.driver.execute_script("return document.documentElement.scrollWidth"),
                self.driver.execute_script("return window.innerWidth"))
        finally:
            self.driver.set_window_size(1280, 900)

    def test_print_leaves_the_controls_out_and_repeats_the_headings(self):
        self.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"media": "print"})
        try:
            self.assertFalse(self.driver.find_element(By.ID, "bar").is_displayed())
            self.assertEqual(len(self.shown_names()), 6)
            self.assertEqual(self.driver.execute_script(
                "return getComputedStyle(document.querySelector('#rows thead')).display"),
                "table-header-group")
        finally:
            self.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"media": ""})
        self.type_search("gam")
        self.wait_for_names(["CHESS.ZIP", "MAZE.ZIP", "EVIL.ZIP"], "the filter of gam")
        self.driver.execute_script("window.dispatchEvent(new Event('beforeprint'))")
        self.assertEqual(self.driver.execute_script(
            "return document.getElementById('printnote').textContent"),
            "Shown by the search \u201cgam\u201d: 3 files shown of 6 files and 1 not found.")


def entries(count, code=b"UPL"):
    return [entry(b"F%05d.ZIP" % n, b"%d" % (1000 + n), b"01-01-90", b"File %d" % n, code)
            for n in range(count)]


class RealCataloguesInBrowser(unittest.TestCase):
    """What a catalogue kept for years holds: heading rules, lines without the layout, long
    lines, years of two centuries."""

    def test_lines_without_the_entry_layout_show_whole_and_count_as_nothing(self):
        folder = tempfile.mkdtemp(dir=WORK_DIR)
        long_line = entry(b"LONG.ZIP", b"5", b"01-01-90", b"A description", b"UPL") + \
            b" " + b"x" * 200 + b" library"
        lines = [b"=" * 60, b"GAMES AND MORE  (see the notes)",
                 entry(b"OLD.ZIP", b"1", b"02-03-79", b"Old one", b"GAM"),
                 entry(b"NEW.ZIP", b"1", b"02-03-26", b"New one", b"GAM"),
                 entry(b"LIB.ZIP", b"9", b"01-01-90", b"d" * 43)[:76] + b"library",
                 long_line,
                 b"=" * 13 + b"       0  01-01-80" + MARKER]
        driver = start_browser()
        try:
            driver.get("file://" + write_page(folder, lines))
            WebDriverWait(driver, WAIT_SECONDS).until(started, "the script to start")
            self.assertEqual(driver.execute_script(SHOWN, "f"),
                             ["OLD.ZIP", "NEW.ZIP", "LIB.ZIP", "LONG.ZIP"])
            self.assertEqual(driver.execute_script(SHOWN, "m"), [])
            texts = driver.execute_script(
                "return Array.from(document.querySelectorAll('#rows tr.x td')).map(c => c.textContent)")
            self.assertEqual(texts, ["=" * 60, "GAMES AND MORE  (see the notes)",
                                     ("=" * 13 + "       0  01-01-80" + MARKER.decode()).rstrip()])
            self.assertEqual(driver.find_element(By.ID, "shown").text, "4 files")
            options = [o.text for o in Select(driver.find_element(By.ID, "c")).options]
            self.assertEqual(options, ["all", "new in the last 30 days (0)", "(no code) (1)",
                                       "GAM (2)", "UPL (1)"])
            description = driver.execute_script(
                "return Array.from(document.querySelectorAll('#rows tr.e'))"
                ".find(r => r.cells[0].textContent === 'LONG.ZIP').cells[3].textContent")
            self.assertEqual(description, "A description " + "x" * 200 + " library")
            self.assertLessEqual(driver.execute_script("return document.documentElement.scrollWidth"),
                                 driver.execute_script("return window.innerWidth"))
            # 79 is 1979 on a page of this century: newest first starts in 2026.
            date = driver.find_elements(By.CSS_SELECTOR, "#heads th button")[2]
            date.click()
            date.click()
            driver.execute_async_script(SETTLED)
            self.assertEqual(driver.execute_script(SHOWN, "f"),
                             ["NEW.ZIP", "LIB.ZIP", "LONG.ZIP", "OLD.ZIP"])
            # Equal sizes keep the catalogue's order, descending too.
            size = driver.find_elements(By.CSS_SELECTOR, "#heads th button")[1]
            size.click()
            driver.execute_async_script(SETTLED)
            self.assertEqual(driver.execute_script(SHOWN, "f"),
                             ["OLD.ZIP", "NEW.ZIP", "LONG.ZIP", "LIB.ZIP"])
            size.click()
            driver.execute_async_script(SETTLED)
            self.assertEqual(driver.execute_script(SHOWN, "f"),
                             ["LIB.ZIP", "LONG.ZIP", "OLD.ZIP", "NEW.ZIP"])
        finally:
            driver.quit()

    def test_chart_bars_stay_inside_the_picture(self):
        folder = tempfile.mkdtemp(dir=WORK_DIR)
        lines = []
        for code in range(14):
            lines += entries(code + 1, b"C%d" % code)
        driver = start_browser()
        try:
            driver.get("file://" + write_page(folder, lines))
            WebDriverWait(driver, WAIT_SECONDS).until(started, "the script to start")
            inside = driver.execute_script("""
                var svg = document.querySelector('.chart svg'), box = svg.getBoundingClientRect();
                return Array.from(svg.querySelectorAll('rect, text')).every(function (e) {
                  var r = e.getBoundingClientRect();
                  return r.left >= box.left - 0.5 && r.right <= box.right + 0.5; });""")
            self.assertTrue(inside)
        finally:
            driver.quit()


class LargePageInBrowser(OnePageInBrowser):
    """Enough entries that only the rows in view are drawn."""
    PAGE = (entries(5000),)

    def drawn(self):
        return self.driver.execute_script(SHOWN, "f")

    def test_controls_and_headings_stay_in_view_and_rows_follow_the_scroll(self):
        d = self.driver
        errors = [e for e in d.get_log("browser") if e["level"] in ("SEVERE", "WARNING")]
        self.assertEqual(errors, [])
        self.assertEqual(d.execute_script("return window.violations"), [])
        d.execute_script("window.scrollTo(0, 60000)")
        d.execute_async_script(SETTLED)
        self.assertEqual(d.execute_script(
            "return Math.round(document.getElementById('bar').getBoundingClientRect().top)"), 0)
        self.assertTrue(d.find_element(By.ID, "q").is_displayed())
        names = self.drawn()
        self.assertLess(len(names), 300, "only the rows near the view are drawn")
        # The row at the middle of the window is one of the rows drawn, and in its place.
        middle = d.execute_script(
            "var e = document.elementFromPoint(300, innerHeight / 2); return e && e.closest('tr') &&"
            " e.closest('tr').cells[0].textContent")
        self.assertIn(middle, names)
        row = int(middle[1:6])
        height = d.execute_script(
            "return document.querySelector('#rows tr.e').getBoundingClientRect().height")
        self.assertAlmostEqual(row * height, 60000, delta=40 * height)

    def test_narrow_screen_shows_whole_rows_without_sideways_scrolling(self):
        d = self.driver
        d.set_window_size(390, 844)
        try:
            d.execute_script("window.scrollTo(0, 20000)")
            d.execute_async_script(SETTLED)
            self.assertLessEqual(d.execute_script("return document.documentElement.scrollWidth"),
                                 d.execute_script("return window.innerWidth"))
            # Name, size and date of a row all stand inside the window.
            self.assertTrue(d.execute_script("""
                var row = document.querySelector('#rows tr.e');
                return Array.from(row.cells).slice(0, 3).every(
                  c => c.getBoundingClientRect().right <= innerWidth);"""))
        finally:
            d.set_window_size(1280, 900)

    def test_filter_then_sort_keeps_the_scroll_bar_true(self):
        d = self.driver
        full = d.execute_script("return document.documentElement.scrollHeight")
        d.find_element(By.ID, "q").send_keys("f0029")
        want = ["F%05d.ZIP" % n for n in range(290, 300)]
        WebDriverWait(d, WAIT_SECONDS).until(lambda d: self.drawn() == want, "the filter")
        # The page is as tall as what it shows.
        short = d.execute_script("return document.documentElement.scrollHeight")
        self.assertLess(short, d.execute_script("return innerHeight") + 1200)
        self.assertLess(short, full / 20)
        size = d.find_elements(By.CSS_SELECTOR, "#heads th button")[1]
        size.click()
        size.click()
        d.execute_async_script(SETTLED)
        self.assertEqual(self.drawn(), want[::-1])
        self.assertEqual(d.find_element(By.ID, "shown").text, "10 files shown of 5,000 files")
        d.execute_script("var q = document.getElementById('q'); q.value = '';"
                         "q.dispatchEvent(new Event('input'))")
        d.execute_async_script(SETTLED)
        self.assertEqual(self.drawn()[0], "F04999.ZIP")


class LinksNewFilesAndDataInBrowser(unittest.TestCase):
    def test_files_found_link_and_new_files_are_a_view_of_their_own(self):
        import datetime
        import json
        folder = tempfile.mkdtemp(dir=WORK_DIR)
        for sub, files in (("lib/games", {"CHESS.ZIP": 189, "MAZE.ZIP": 9}),
                           ("lib/more games", {"MAZE.ZIP": 50, "a b&c.TXT": 1})):
            os.makedirs(os.path.join(folder, sub))
            for name, size in files.items():
                with open(os.path.join(folder, sub, name), "wb") as f:
                    f.write(b"x" * size)
        with open(os.path.join(folder, "DIRLIST"), "wb") as f:
            f.write(b"lib\\games\r\nlib\\more games\r\n")
        today = datetime.date.today()
        recent = (today - datetime.timedelta(days=3)).strftime("%m-%d-%y").encode()
        lines = [entry(b"CHESS.ZIP", b"189", b"01-12-90", b"Chess"),
                 entry(b"MAZE.ZIP", b"50", recent, b"Mazes"),
                 entry(b"MAZE.ZIP", b"9", b"02-03-91", b"Mazes again"),
                 entry(b"GONE.ZIP", b"9", recent, b"Not on disk")]
        page = write_page(folder, lines, "--dirlist", "DIRLIST", "--link-base",
                          "https://files.example/dl/", "--json", "all.json",
                          "--feed", "new.xml", "--new-days", "7")
        driver = start_browser()
        try:
            driver.get("file://" + page)
            WebDriverWait(driver, WAIT_SECONDS).until(started, "the script to start")
            links = driver.execute_script(
                "return Array.from(document.querySelectorAll('#rows tr.e td.nm'))"
                ".map(c => c.querySelector('a') ? c.querySelector('a').href : c.textContent)")
            # A copy of one name goes to the file of its own size first.
            self.assertEqual(links, ["https://files.example/dl/games/CHESS.ZIP",
                                     "https://files.example/dl/more%20games/MAZE.ZIP",
                                     "https://files.example/dl/games/MAZE.ZIP", "GONE.ZIP"])
            # The keyboard meets the summary, the controls and the headings before the rows.
            self.assertEqual(driver.execute_script(
                "return Array.from(document.querySelectorAll('a[href], input, select, button'))"
                ".map(e => e.id || e.textContent)")[:7],
                ["new", "q", "c", "Name", "Size", "Date", "CHESS.ZIP"])
            # One code holds every file: the chart shows the years instead.
            self.assertEqual(driver.find_element(By.ID, "chart-caption").text,
                             "Files per year (UPL holds 100% of them)")
            new = driver.find_element(By.ID, "new")
            self.assertEqual(new.text, "2 new in the last 7 days")
            new.click()
            WebDriverWait(driver, WAIT_SECONDS).until(
                lambda d: d.execute_script(SHOWN, "f") == ["MAZE.ZIP", "GONE.ZIP"], "the new files")
            self.assertEqual(driver.find_element(By.ID, "c").get_attribute("value"), "new")
        finally:
            driver.quit()
        with open(os.path.join(folder, "all.json"), encoding="utf-8") as f:
            data = json.load(f)
        self.assertEqual([(e["name"], e["bytes"], e["link"]) for e in data],
                         [("CHESS.ZIP", 189, "https://files.example/dl/games/CHESS.ZIP"),
                          ("MAZE.ZIP", 50, "https://files.example/dl/more%20games/MAZE.ZIP"),
                          ("MAZE.ZIP", 9, "https://files.example/dl/games/MAZE.ZIP"),
                          ("GONE.ZIP", 9, None)])
        self.assertEqual(set(data[0]), {"name", "size", "bytes", "date", "day", "description",
                                        "lines", "code", "missing", "link"})
        with open(os.path.join(folder, "new.xml"), encoding="utf-8") as f:
            feed = f.read()
        self.assertEqual(feed.count("<item>"), 2)


class PageWithoutScripts(unittest.TestCase):
    def test_whole_list_is_there_and_readable(self):
        folder = tempfile.mkdtemp(dir=WORK_DIR)
        driver = start_browser(scripts=False)
        try:
            driver.get("file://" + write_page(folder, MASTER))
            self.assertFalse(driver.find_element(By.ID, "bar").is_displayed())
            self.assertFalse(driver.find_element(By.ID, "view").is_displayed())
            text = driver.find_element(By.ID, "all").text
            for group in expected_groups():
                self.assertIn(group["name"], text)
            self.assertIn("  " + HOSTILE.decode("cp437") + ".", text)
            self.assertTrue(driver.find_element(By.ID, "files").is_displayed())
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
            WebDriverWait(driver, WAIT_SECONDS).until(started, "the script to start")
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
