#include "page/page_assets.h"

// The style: light and dark colours, a fixed table layout (a table of tens of thousands of
// rows is laid out from its first row alone), the rows of a group drawn as one, a phone
// layout of stacked cells and a print layout without the controls. Hidden groups stay
// hidden whatever display the phone layout gives them.
const std::string_view pageStyle = R"css(
:root{color-scheme:light dark;--fg:#1d1d1b;--bg:#fbfbf7;--muted:#5f5f5a;--bar:#2d6ca8;--line:#d9d9d2;--miss:#a8001c}
@media (prefers-color-scheme:dark){:root{--fg:#e6e6df;--bg:#16181b;--muted:#a3a39c;--bar:#6ea6e0;--line:#34363a;--miss:#ff7a8c}}
[hidden]{display:none!important}
body{margin:0 auto;max-width:76rem;padding:1rem;font:15px/1.45 system-ui,sans-serif;color:var(--fg);background:var(--bg)}
h1{margin:.2em 0;font-size:1.6rem}
header p{margin:.15em 0;color:var(--muted)}
header p strong{color:var(--fg)}
.chart{margin:.8em 0;break-inside:avoid}
.chart figcaption{font-size:.9em;color:var(--muted)}
.chart svg{max-width:100%;height:auto}
.chart rect{fill:var(--bar)}
.chart text{fill:currentColor;font:12px ui-monospace,monospace}
#tools{position:sticky;top:0;z-index:1;display:flex;flex-wrap:wrap;gap:.5em 1.2em;align-items:center;padding:.6em 0;background:var(--bg);border-bottom:1px solid var(--line)}
#tools input,#tools select{font:inherit;padding:.25em .4em}
#tools input{width:18em;max-width:100%}
#shown{color:var(--muted)}
table{width:100%;border-collapse:collapse;table-layout:fixed}
.part{content-visibility:auto;contain-intrinsic-size:auto 3500px}
th{text-align:left;padding:.3em .4em;border-bottom:2px solid var(--line)}
.w1{width:9.5em}.w2{width:6.5em}.w3{width:6.5em}.w5{width:4.5em}
th:nth-child(2),td.sz{text-align:right}
th button{font:inherit;font-weight:bold;color:inherit;background:none;border:0;padding:0;cursor:pointer;text-decoration:underline dotted}
th[aria-sort=ascending] button::after{content:" \25B2"}
th[aria-sort=descending] button::after{content:" \25BC"}
tbody{border-top:1px solid var(--line)}
td{padding:.12em .4em;vertical-align:top;overflow-wrap:anywhere}
td.nm,td.sz,td.dt,td.cc{font-family:ui-monospace,"DejaVu Sans Mono",monospace;white-space:nowrap;overflow:hidden;text-overflow:ellipsis}
tr.d td{padding-left:2.5em;white-space:pre-wrap;font-family:ui-monospace,"DejaVu Sans Mono",monospace;color:var(--muted)}
tbody.m td.nm{text-decoration:line-through}
td.miss{color:var(--miss);font-weight:600}
@media (max-width:40rem){
body{padding:.5rem;font-size:14px}
table,tbody,tr,td{display:block;width:auto}
colgroup{display:none}
thead tr{display:flex;gap:1.2em}
th{border:0;padding:.3em 0;width:auto!important}
th:nth-child(1),th:nth-child(4),th:nth-child(5){display:none}
tbody{padding:.3em 0}
tr:not(.d){display:flex;flex-wrap:wrap;gap:0 .9em}
tr:not(.d) td{padding:0}
tr:not(.d) td:nth-child(4){flex-basis:100%;order:5}
tr.d td{padding-left:1em}
}
@media print{
#tools{display:none}
body{max-width:none;padding:0;font-size:9pt;color:#000;background:#fff}
header p,tr.d td{color:#333}
.chart rect{fill:#555}
.part{content-visibility:visible}
tbody{break-inside:avoid}
}
)css";

// The script: filters by words and category as one types, sorts by size or date. Filtering
// tens of thousands of groups must feel immediate, so the search texts are made lower-case
// once, ahead of the first keystroke; each filtering runs once per frame, however many keys
// came; and a group's hidden flag is written only when it changes.
const std::string_view pageScript = R"js(
(function () {
  'use strict';
  var root = document.getElementById('t');
  var parts = Array.prototype.slice.call(root.querySelectorAll('div.part'));
  var tables = parts.map(function (part) { return part.firstChild; });
  var groups = Array.prototype.slice.call(root.querySelectorAll('div.part tbody'));
  var count = groups.length, perPart = parts.length ? tables[0].tBodies.length : 1;
  var search = document.getElementById('q');
  var category = document.getElementById('c');
  var shown = document.getElementById('shown');
  var none = document.getElementById('none');
  var heads = root.querySelector('thead').rows[0].cells;
  var files = 0, i;
  for (i = 0; i < count; i++) if (groups[i].className === 'f') files++;
  var texts = null, kinds = null, isFile = null;
  var hiddenNow = new Uint8Array(count);
  // The table each group stands in, by the group's place in the catalogue.
  var partOf = new Int32Array(count), shownIn = new Int32Array(parts.length);
  for (i = 0; i < count; i++) partOf[i] = Math.floor(i / perPart);

  function prepare() {
    if (texts) return;
    texts = new Array(count);
    kinds = new Array(count);
    isFile = new Uint8Array(count);
    for (var i = 0; i < count; i++) {
      var g = groups[i], rows = g.rows, text = '';
      for (var r = 0; r < rows.length; r++) {
        var row = rows[r];
        text += row.className === 'd' ? row.textContent + '\n'
            : row.cells[0].textContent + '\n' + row.cells[3].textContent + '\n';
      }
      texts[i] = text.toLowerCase();
      kinds[i] = g.className === 'f' ? 'c:' + g.getAttribute('data-c') : g.className;
      isFile[i] = g.className === 'f' ? 1 : 0;
    }
  }

  function plural(n, one, many) { return n.toLocaleString('en') + ' ' + (n === 1 ? one : many); }

  var frame = 0;
  function apply() {
    frame = 0;
    prepare();
    var words = search.value.toLowerCase().split(/\s+/).filter(function (w) { return w; });
    var want = category.value, n = 0, all = !want && !words.length;
    shownIn.fill(0);
    for (var i = 0; i < count; i++) {
      var ok = !want || kinds[i] === want;
      if (ok) {
        var text = texts[i];
        for (var k = 0; k < words.length; k++) if (text.indexOf(words[k]) < 0) { ok = false; break; }
      }
      var hide = ok ? 0 : 1;
      if (hiddenNow[i] !== hide) { hiddenNow[i] = hide; groups[i].hidden = !ok; }
      if (ok) { n += isFile[i]; shownIn[partOf[i]]++; }
    }
    // A table with nothing to show takes no room at all.
    for (var p = 0; p < parts.length; p++) {
      var empty = shownIn[p] === 0;
      if (parts[p].hidden !== empty) parts[p].hidden = empty;
    }
    shown.textContent = all ? plural(files, 'file', 'files')
        : plural(n, 'file', 'files') + ' of ' + files.toLocaleString('en') + ' shown';
    none.hidden = n > 0 || all;
  }
  function schedule() { if (!frame) frame = requestAnimationFrame(apply); }

  // A heading cycles through ascending, descending and the catalogue's own order.
  var sortColumn = 0, sortDirection = 0;
  function sortBy(column) {
    var direction = sortColumn === column ? (sortDirection + 1) % 3 : 1;
    sortColumn = direction ? column : 0;
    sortDirection = direction;
    var order = new Array(count), i;
    for (i = 0; i < count; i++) order[i] = i;
    if (direction) {
      var attribute = column === 1 ? 'data-s' : 'data-d', sign = direction === 1 ? 1 : -1;
      var keys = new Float64Array(count);
      for (i = 0; i < count; i++) keys[i] = Number(groups[i].getAttribute(attribute));
      order.sort(function (a, b) { return sign * (keys[a] - keys[b]) || a - b; });
    }
    // The groups fill the tables again in the new order, each table as full as before.
    for (var p = 0; p < parts.length; p++) {
      var fragment = document.createDocumentFragment();
      for (i = p * perPart; i < Math.min(count, (p + 1) * perPart); i++) {
        fragment.appendChild(groups[order[i]]);
        partOf[order[i]] = p;
      }
      tables[p].appendChild(fragment);
    }
    if (texts) apply();
    [1, 2].forEach(function (c) {
      if (c === sortColumn) heads[c].setAttribute('aria-sort', direction === 1 ? 'ascending' : 'descending');
      else heads[c].removeAttribute('aria-sort');
    });
  }
  [1, 2].forEach(function (column) {
    var head = heads[column], button = document.createElement('button');
    button.type = 'button';
    button.textContent = head.textContent;
    button.title = 'Sort by ' + head.textContent.toLowerCase();
    head.textContent = '';
    head.appendChild(button);
    button.addEventListener('click', function () { sortBy(column); });
  });

  shown.textContent = plural(files, 'file', 'files');
  search.addEventListener('input', schedule);
  category.addEventListener('change', schedule);
  document.getElementById('tools').hidden = false;
  if (search.value || category.value) schedule();
  // The search texts are made while the reader looks at the page, not at the first key.
  (window.requestIdleCallback || setTimeout)(prepare);
})();
)js";
