"""How a headless browser takes a large catalogue page: the time to the first screen of
rows and to the load event, the time from a keystroke in the search box (or a change of the
filter, or a click on a heading) to the list drawn anew (the frame after the one the change
ran in), and the renderer's memory. Medians of RUNS rounds, each in a fresh tab.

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
driver.set_script_timeout(300)
driver.set_page_load_timeout(300)

# One change, then two frames: the filter's and the drawing's.
STEP = """
var done = arguments[arguments.length - 1], id = arguments[0], value = arguments[1];
var start = performance.now();
if (id === 'sort') {
  document.querySelectorAll('#heads th button')[value].click();
} else {
  var box = document.getElementById(id);
  box.value = value;
  box.dispatchEvent(new Event(id === 'q' ? 'input' : 'change'));
}
requestAnimationFrame(function () {
  requestAnimationFrame(function () {
    done([performance.now() - start, document.getElementById('shown').textContent,
          document.querySelectorAll('#rows tbody tr').length]);
  });
});
"""


def renderer_kib():
    """The resident memory of the biggest renderer process the browser runs."""
    biggest = 0
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                command = f.read()
            if b"--type=renderer" not in command or b"chrom" not in command:
                continue
            with open("/proc/%s/status" % pid) as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        biggest = max(biggest, int(line.split()[1]))
        except OSError:
            pass
    return biggest


steps = [("q", "c"), ("q", "ch"), ("q", "che"), ("q", "ches"), ("q", "chess"),
         ("q", "chess "), ("q", "chess g"), ("q", "chess game"), ("q", ""),
         ("c", "c:UPL"), ("c", ""), ("q", "zip"), ("q", ""),
         ("sort", 1), ("sort", 1), ("sort", 1), ("sort", 2), ("sort", 2), ("sort", 2),
         ("sort", 0), ("sort", 0), ("sort", 0),
         ("q", "disk"), ("sort", 1), ("q", "")]
loads, drawn, first, memory, typed, sort_first = [], [], [], [], {}, []
for run in range(runs):
    driver.get("about:blank")
    driver.get("file://" + page)
    loads.append(driver.execute_script(
        "var n = performance.getEntriesByType('navigation')[0]; return n.loadEventEnd"))
    drawn.append(driver.execute_script("return window.pageDrawn"))
    for n, (box, value) in enumerate(steps):
        ms, shown, rows = driver.execute_async_script(STEP, box, value)
        if n == 0:
            first.append(ms)
        else:
            typed.setdefault((n, box, value), []).append((ms, shown, rows))
    # Scrolled to the end and back: the rows in view are drawn as they come.
    driver.execute_script("window.scrollTo(0, document.body.scrollHeight)")
    memory.append(renderer_kib())
    # A sort as the very first thing, before the keys made while the browser idles.
    driver.get("about:blank")
    driver.get("file://" + page)
    sort_first.append(driver.execute_async_script(STEP, "sort", 0)[0])
driver.quit()

print("page %s: %d bytes" % (os.path.basename(page), os.path.getsize(page)))
print("first screen of rows drawn: median %.0f ms (spread %.0f-%.0f)" % (
    statistics.median(drawn), min(drawn), max(drawn)))
print("load event: median %.0f ms" % statistics.median(loads))
print("first keystroke right after load ('c'): median %.0f ms" % statistics.median(first))
print("sort by name right after load: median %.0f ms (max %.0f)" % (
    statistics.median(sort_first), max(sort_first)))
for (n, box, value), results in sorted(typed.items()):
    label = {"q": "search '%s'", "c": "filter '%s'", "sort": "sort by column %s"}[box] % value
    times = [r[0] for r in results]
    print("%-26s median %5.0f ms (max %5.0f)  %s, %d rows drawn" % (
        label, statistics.median(times), max(times), results[0][1], results[0][2]))
print("renderer memory (resident, largest renderer): median %.0f MB" % (
    statistics.median(memory) / 1024))
