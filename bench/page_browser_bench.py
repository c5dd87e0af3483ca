"""How a headless browser takes a large catalogue page: the time to load it, and the time
from a keystroke in the search box to the filtered list drawn (the frame after the one the
filter ran in), for a few words typed one key at a time, the category filter and a clear.

    page_browser_bench.py PAGE.html [RUNS]
"""
import os
import shutil
import statistics
import sys
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

page = os.path.abspath(sys.argv[1])
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5

options = webdriver.ChromeOptions()
options.binary_location = shutil.which("chromium") or shutil.which("chromium-browser")
for flag in ("--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--user-data-dir=" + tempfile.mkdtemp(), "--window-size=1280,900"):
    options.add_argument(flag)
if hasattr(os, "geteuid") and os.geteuid() == 0:
    options.add_argument("--no-sandbox")
driver = webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)
driver.set_script_timeout(120)

# One change of the box or the select, then two frames: the filter's and the drawing's.
STEP = """
var done = arguments[arguments.length - 1], id = arguments[0], value = arguments[1];
var box = document.getElementById(id), start = performance.now();
box.value = value;
box.dispatchEvent(new Event(id === 'q' ? 'input' : 'change'));
requestAnimationFrame(function () {
  requestAnimationFrame(function () {
    done([performance.now() - start,
          document.querySelectorAll('#t tbody.f:not([hidden])').length]);
  });
});
"""

loads, first, typed = [], [], {}
for run in range(runs):
    driver.get("file://" + page)
    loads.append(driver.execute_script(
        "var n = performance.getEntriesByType('navigation')[0]; return n.loadEventEnd"))
    steps = [("q", "c"), ("q", "ch"), ("q", "che"), ("q", "chess"), ("q", "chess game"),
             ("q", ""), ("c", "c:UPL"), ("c", ""), ("q", "zip")]
    for n, (box, value) in enumerate(steps):
        ms, shown = driver.execute_async_script(STEP, box, value)
        if n == 0:
            first.append(ms)
        else:
            typed.setdefault((box, value), []).append((ms, shown))
driver.quit()

print("page %s: %d bytes" % (os.path.basename(page), os.path.getsize(page)))
print("load (to the load event): median %.0f ms" % statistics.median(loads))
print("first keystroke right after load ('c'): median %.0f ms" % statistics.median(first))
for (box, value), results in typed.items():
    label = ("search '%s'" if box == "q" else "category '%s'") % value
    print("%-24s median %5.0f ms  %6d files shown" % (
        label, statistics.median(r[0] for r in results), results[0][1]))
