/*
 * Holds the text the browser works with: a style sheet, two scripts and the column markup, all
 * constants with no C++ logic. The main script looks up its elements by id as soon as it runs, so
 * it must come after them in the page. It copies the text out of the pre blocks, empties them, and
 * indexes the groups into typed arrays that share one group number. Searching, filtering and
 * sorting lead to apply, which fills list and count; layOut then draws up to 300 groups whole, or
 * leaves scrolled to draw those near the view. Ids, class names and tab-separated field order tie
 * the constants to the markup.
 */
#include "page/page_assets.h"

// The style: light and dark colours; the summary and the controls written after the rows
// (the master is read once) but shown above them; the controls and the column headings
// kept in view while the rows scroll; rows of one line each when only those in view are
// drawn; a phone layout of stacked cells and a print layout without the controls, whose
// column headings repeat on every page.
const std::string_view pageStyle = R"css(
:root{color-scheme:light dark;--fg:#1d1d1b;--bg:#fbfbf7;--muted:#5f5f5a;--bar:#2d6ca8;--line:#d9d9d2;--miss:#a8001c;--mark:#ffe58a;--link:#1a56a0}
@media (prefers-color-scheme:dark){:root{--fg:#e6e6df;--bg:#16181b;--muted:#a3a39c;--bar:#6ea6e0;--line:#34363a;--miss:#ff7a8c;--mark:#6b5a12;--link:#8cc2ff}}
[hidden]{display:none!important}
body{margin:0 auto;max-width:76rem;padding:0 1rem 1rem;font:15px/1.45 system-ui,sans-serif;color:var(--fg);background:var(--bg);display:flex;flex-direction:column}
header{order:1;padding-top:1rem}#sum{order:2}#bar{order:3}main{order:4}
h1{margin:.2em 0;font-size:1.6rem}
header p,#sum p{margin:.15em 0;color:var(--muted)}
#sum p strong{color:var(--fg)}
a{color:var(--link)}
mark{background:var(--mark);color:inherit}
.chart{margin:.8em 0;break-inside:avoid}
.chart figcaption{font-size:.9em;color:var(--muted)}
.chart svg{max-width:100%;height:auto}
.chart rect{fill:var(--bar)}
.chart text{fill:currentColor;font:12px ui-monospace,monospace}
#bar{position:sticky;top:0;z-index:1;background:var(--bg)}
#tools{display:flex;flex-wrap:wrap;gap:.5em 1.2em;align-items:center;padding:.6em 0;border-bottom:1px solid var(--line)}
#tools input,#tools select{font:inherit;padding:.25em .4em;max-width:100%}
#tools input{width:18em}
#shown{color:var(--muted)}
#all pre{margin:0;overflow-x:auto;font:14px/1.45 ui-monospace,"DejaVu Sans Mono",monospace;tab-size:4}
.js #all{display:none}
table{width:100%;border-collapse:collapse;table-layout:fixed}
#view{position:relative;overflow:hidden}
#view:not(.all) table{position:absolute;left:0;top:0}
#rows thead{position:absolute;width:1px;height:1px;overflow:hidden;clip-path:inset(50%)}
th{text-align:left;padding:.3em .4em;border-bottom:2px solid var(--line)}
.w1{width:9.5em}.w2{width:6.5em}.w3{width:6.5em}.w5{width:5.5em}
th:nth-child(2),td.sz{text-align:right}
th button{font:inherit;font-weight:bold;color:inherit;background:none;border:0;padding:0;cursor:pointer;text-decoration:underline dotted}
th[aria-sort=ascending] button::after{content:" \25B2"}
th[aria-sort=descending] button::after{content:" \25BC"}
tr.e td{border-top:1px solid var(--line)}
td{padding:.12em .4em;vertical-align:top;overflow-wrap:anywhere}
td.nm,td.sz,td.dt,td.cc{font-family:ui-monospace,"DejaVu Sans Mono",monospace;white-space:nowrap;overflow:hidden;text-overflow:ellipsis}
tr.d td,tr.x td{white-space:pre-wrap;font-family:ui-monospace,"DejaVu Sans Mono",monospace}
tr.d td{padding-left:2.5em;color:var(--muted)}
#view:not(.all) td{white-space:pre;overflow:hidden;text-overflow:ellipsis}
tr.m td.nm{text-decoration:line-through}
td.miss{color:var(--miss);font-weight:600}
#printnote{display:none}
@media (max-width:40rem){
body{padding:0 .5rem .5rem;font-size:14px}
#rows{display:block;width:100%}
#rows tbody,#rows tr,#rows td{display:block;width:auto}
colgroup{display:none}
#heads thead tr{display:flex;gap:1.2em}
th{border:0;padding:.3em 0;width:auto!important}
th:nth-child(4),th:nth-child(5){display:none}
#rows tr.e{display:flex;flex-wrap:wrap;gap:0 .9em}
#rows tr.e{border-top:1px solid var(--line)}
#rows tr.e td{padding:0;border:0}
#rows tr.e td.nm{flex:1 1 0;min-width:0}
#rows tr.e td.ds,#rows tr.e td.miss{flex-basis:100%;order:5}
#rows tr.e td.cc{display:none}
tr.d td{padding-left:1em}
.chart text{font-size:16px}
}
@media print{
#bar,#view.big{display:none}
body{display:block;max-width:none;padding:0;font-size:9pt;color:#000;background:#fff}
#sum p,tr.d td{color:#333}
.chart rect{fill:#555}
#view{overflow:visible}
#view:not(.all) table{position:static}
#rows thead{position:static;display:table-header-group;width:auto;height:auto;clip-path:none}
#printnote{display:block}
tr{break-inside:avoid}
}
)css";

// Works together with the style rule ".js #all{display:none}": once the root element has this
// class, the plain list is hidden, and where scripts do not run the class is not set and the list
// stays readable. The assignment replaces the whole class attribute, so a class written on the
// root element in the markup would be lost. Hiding the list does not hide its data: the main
// script reads textContent, which also returns the text of elements that are not displayed.
// Renaming the class means changing the style rule with it, or the full list is laid out before
// the main script empties it.
const std::string_view pageBootScript = "document.documentElement.className = 'js';";

// The script: reads the blocks of plain text into typed arrays once, then filters by words
// and category, sorts by name, size or date, and draws the rows in view. A million entries
// must feel immediate: a word is looked for once per block of text, not once per entry;
// sorting is a radix sort of keys made ahead of the first need; each filtering runs once
// per frame, however many keys came; only the rows in view exist in the document.
const std::string_view pageScript = R"js(
(function () {
  'use strict';
  var all = document.getElementById('all');
  var view = document.getElementById('view');
  var table = document.getElementById('rows');
  var body = table.createTBody();
  var search = document.getElementById('q');
  var category = document.getElementById('c');
  var shown = document.getElementById('shown');
  var none = document.getElementById('none');
  var heads = document.getElementById('heads').tHead.rows[0].cells;
  var year = Number(all.getAttribute('data-year')), newSince = Number(all.getAttribute('data-new'));
  var base = all.getAttribute('data-base');

  // The blocks of plain text are the data: each group starts at a line of its own kind,
  // and the lines after it that begin with two tabs are its description lines.
  var pres = all.getElementsByTagName('pre'), blocks = [], n = 0, cap = 1024, i;
  for (i = 0; i < pres.length; i++) blocks.push(pres[i].textContent);
  // The text is held here now; the copy in the document goes.
  all.textContent = '';
  // Room for as many groups as the text is likely to hold, made larger only when it is not.
  for (i = 0; i < blocks.length; i++) cap += Math.ceil(blocks[i].length / 40);
  var blockFirst = new Int32Array(blocks.length + 1);
  var gStart = new Int32Array(cap), gEnd = new Int32Array(cap);
  var gKind = new Uint8Array(cap), gCode = new Int32Array(cap);  // kind: 0 run, 1 file, 2 not found, 3 text
  var gLines = new Int32Array(cap);
  var codes = new Map(), codeNames = [];
  Array.prototype.forEach.call(category.options, function (o) {
    if (o.value.charAt(0) === 'c' && o.value.charAt(1) === ':') {
      codes.set(o.value.slice(2), codeNames.length);
      codeNames.push(o.value.slice(2));
    }
  });
  function grow() {
    cap *= 2;
    function more(a) { var b = new a.constructor(cap); b.set(a); return b; }
    gStart = more(gStart); gEnd = more(gEnd);
    gKind = more(gKind); gCode = more(gCode); gLines = more(gLines);
  }
  var totalFiles = 0, totalMissing = 0;
  for (var b = 0; b < blocks.length; b++) {
    var text = blocks[b], at = 0, size = text.length, lastCode = '\u0000', lastIndex = -1;
    blockFirst[b] = n;
    while (at < size) {
      var end = text.indexOf('\n', at);
      if (end < 0) end = size;
      var c0 = text.charCodeAt(at), c1 = text.charCodeAt(at + 1);
      if (c0 === 9 && c1 === 9 && n > 0) {
        gLines[n - 1]++;
        gEnd[n - 1] = end;
      } else {
        if (n === cap) grow();
        var kind = c0 === 9 ? (end === at + 1 ? 0 : 1) : c0 === 0xd7 && c1 === 9 ? 2 : 3;
        gStart[n] = at; gEnd[n] = end; gKind[n] = kind; gLines[n] = 0; gCode[n] = -1;
        if (kind === 1) {
          totalFiles++;
          var t = text.indexOf('\t', text.indexOf('\t', text.indexOf('\t', at + 1) + 1) + 1) + 1;
          if (text.startsWith(lastCode, t)) {
            gCode[n] = lastIndex;
          } else {
            var code = text.slice(t, text.indexOf('\t', t));
            lastIndex = codes.has(code) ? codes.get(code) : -1;
            lastCode = code + '\t';
            gCode[n] = lastIndex;
          }
        } else if (kind === 2) {
          totalMissing++;
        }
        n++;
      }
      at = end + 1;
    }
  }
  blockFirst[blocks.length] = n;
  function blockOf(g) {
    var lo = 0, hi = blocks.length - 1;
    while (lo < hi) { var mid = (lo + hi + 1) >> 1; if (blockFirst[mid] <= g) lo = mid; else hi = mid - 1; }
    return lo;
  }

  function fields(g) {
    return blocks[blockOf(g)].slice(gStart[g], gEnd[g]).split('\n');
  }

  // The keys for sorting are made once, ahead of the first need, while the reader looks.
  var sizeHi = null, sizeLo = null, dates = null, nameKeys = null;
  function dateAt(text, at) {
    function two(i) {
      var a = text.charCodeAt(at + i) - 48, b = text.charCodeAt(at + i + 1) - 48;
      return a >= 0 && a <= 9 && b >= 0 && b <= 9 ? a * 10 + b : -1;
    }
    if (text.charCodeAt(at + 2) !== 45 || text.charCodeAt(at + 5) !== 45) return 0;
    var m = two(0), d = two(3), y = two(6);
    if (m < 1 || m > 12 || d < 1 || d > 31 || y < 0) return 0;
    return (year - ((year % 100 - y + 100) % 100)) * 10000 + m * 100 + d;
  }
  var units = {K: 1024, M: 1048576, G: 1073741824};
  function bytesOf(text) {
    var unit = units[text.charAt(text.length - 1)] || 1;
    var digits = unit > 1 ? text.slice(0, -1) : text;
    return /^[0-9]+$/.test(digits) ? Number(digits) * unit : -1;
  }
  // Made a slice at a time while the browser is idle, so that no key waits for it; a
  // sort or a filter that needs the keys first makes the rest at once.
  var keysDone = -1;
  function prepareKeys(deadline) {
    if (keysDone === n) return;
    if (keysDone < 0) {
      sizeHi = new Uint32Array(n); sizeLo = new Uint32Array(n); dates = new Uint32Array(n);
      nameKeys = [new Uint32Array(n), new Uint32Array(n), new Uint32Array(n)];
      keysDone = 0;
    }
    for (var g = keysDone, b = blockOf(g); g < n; g++) {
      if (deadline && deadline.timeRemaining && (g & 4095) === 0 && deadline.timeRemaining() < 3) {
        keysDone = g;
        later(prepareKeys);
        return;
      }
      while (blockFirst[b + 1] <= g) b++;
      if (gKind[g] !== 1 && gKind[g] !== 2) continue;
      var text = blocks[b], a = gStart[g] + (gKind[g] === 1 ? 1 : 2);
      var t1 = text.indexOf('\t', a), t2 = text.indexOf('\t', t1 + 1), t3 = text.indexOf('\t', t2 + 1);
      // Read in place, without a copy: a size of digits (and K, M or G), an mm-dd-yy date.
      var bytes = 0, unit = 1, c;
      for (var i = t1 + 1; i < t2; i++) {
        c = text.charCodeAt(i);
        if (c >= 48 && c <= 57) bytes = bytes * 10 + c - 48;
        else if (i === t2 - 1 && i > t1 + 1 && (c === 75 || c === 77 || c === 71)) unit = c === 75 ? 1024 : c === 77 ? 1048576 : 1073741824;
        else { bytes = -1; break; }
      }
      bytes = (t2 > t1 + 1 && bytes >= 0 ? bytes * unit : -1) + 1;
      sizeHi[g] = Math.floor(bytes / 4294967296);
      sizeLo[g] = bytes % 4294967296;
      dates[g] = t3 - t2 === 9 ? dateAt(text, t2 + 1) : 0;
      for (var k = 0; k < 3; k++) {
        var key = 0;
        for (var c = 0; c < 4; c++) {
          var at = a + k * 4 + c, code = at < t1 ? text.charCodeAt(at) : 0;
          if (code >= 97 && code <= 122) code -= 32;
          key = key * 256 + (code > 255 ? 255 : code);
        }
        nameKeys[k][g] = key;
      }
    }
    keysDone = n;
  }
  var later = window.requestIdleCallback || function (f) { setTimeout(f, 50); };

  // Stable ascending orders by unsigned keys, most significant last: a radix sort, so
  // that a million entries sort in a few passes over typed arrays.
  function radixOrder(keys) {
    var order = new Int32Array(n), spare = new Int32Array(n), count = new Int32Array(65537);
    for (var g = 0; g < n; g++) order[g] = g;
    keys.forEach(function (key) {
      for (var shift = 0; shift < 32; shift += 16) {
        count.fill(0);
        for (var g = 0; g < n; g++) count[((key[g] >>> shift) & 0xffff) + 1]++;
        if (count.indexOf(n) >= 0) continue;  // every key the same here: nothing moves
        for (var d = 1; d <= 65536; d++) count[d] += count[d - 1];
        for (var j = 0; j < n; j++) {
          var v = order[j];
          spare[count[(key[v] >>> shift) & 0xffff]++] = v;
        }
        var swap = order; order = spare; spare = swap;
      }
    });
    return order;
  }
  // Each column's ascending order is made once and kept; the descending one is that order
  // reversed, each run of equal keys kept in the catalogue's order, in one pass.
  var ascending = [null, null, null], downName = -1, down = null;
  function keysOf(column) {  // most significant first
    return column === 0 ? nameKeys : column === 1 ? [sizeHi, sizeLo] : [dates];
  }
  function orderFor(column, direction) {
    prepareKeys();
    var keys = keysOf(column);
    if (!ascending[column]) ascending[column] = radixOrder(keys.slice().reverse());
    var up = ascending[column];
    if (direction === 1) return up;
    if (downName !== column) {
      down = down && down.length === n ? down : new Int32Array(n);
      var same = function (a, b) {
        for (var k = 0; k < keys.length; k++) if (keys[k][a] !== keys[k][b]) return false;
        return true;
      };
      for (var end = n, j = 0; end > 0;) {
        var start = end - 1;
        while (start > 0 && same(up[start - 1], up[end - 1])) start--;
        for (var i = start; i < end; i++) down[j++] = up[i];
        end = start;
      }
      downName = column;
    }
    return down;
  }

  // What is shown: the groups that pass the filter, in the order chosen.
  var list = new Int32Array(0), count = 0, words = [], sortColumn = -1, sortDirection = 0;
  var hits = new Uint16Array(n);
  // A word is looked for in each block as one text, without regard to case, and a group
  // it is found in is passed over at once: no copy of the text, one scan per word.
  function markWord(word, round) {
    var pattern = new RegExp(word.replace(/[\\^$.*+?()[\]{}|]/g, '\\$&'), 'gi'), found;
    for (var b = 0; b < blocks.length; b++) {
      var text = blocks[b], g = blockFirst[b];
      pattern.lastIndex = 0;
      while ((found = pattern.exec(text))) {
        while (gEnd[g] < found.index) g++;
        if (hits[g] === round) hits[g] = round + 1;
        pattern.lastIndex = gEnd[g] + 1;
      }
    }
  }
  function apply() {
    frame = 0;
    words = search.value.toLowerCase().split(/\s+/).filter(function (w) { return w; }).slice(0, 1000);
    var want = category.value, filtered = !!want || words.length > 0;
    if (words.length) {
      hits.fill(0);
      for (var k = 0; k < words.length; k++) markWord(words[k], k);
    }
    var kindWanted = want === 'm' ? 2 : want ? 1 : -1;
    var codeWanted = want.slice(0, 2) === 'c:' ? (codes.has(want.slice(2)) ? codes.get(want.slice(2)) : -2) : -1;
    if (want === 'new') prepareKeys();
    var order = sortDirection ? orderFor(sortColumn, sortDirection) : null;
    if (list.length !== n) list = new Int32Array(n);
    var files = 0, missing = 0, w = words.length;
    count = 0;
    for (var j = 0; j < n; j++) {
      var g = order ? order[j] : j, kind = gKind[g];
      if (kindWanted >= 0 && kind !== kindWanted) continue;
      if (codeWanted !== -1 && gCode[g] !== codeWanted) continue;
      if (want === 'new' && dates[g] < newSince) continue;
      if (w && hits[g] !== w) continue;
      list[count++] = g;
      if (kind === 1) files++;
      else if (kind === 2) missing++;
    }
    var parts = [];
    if (files || !missing) parts.push(plural(files, 'file', 'files'));
    if (missing) parts.push(missing.toLocaleString('en') + ' not found');
    shown.textContent = filtered ? parts.join(' and ') + ' shown of ' + totals : totals;
    none.hidden = count > 0 || !filtered;
    layOut();
  }
  function plural(k, one, many) { return k.toLocaleString('en') + ' ' + (k === 1 ? one : many); }
  var totals = plural(totalFiles, 'file', 'files') +
      (totalMissing ? ' and ' + totalMissing.toLocaleString('en') + ' not found' : '');
  var frame = 0;
  function schedule() { if (!frame) frame = requestAnimationFrame(apply); }

  // The rows: all of them when few, else only those in view, each line of one height, in
  // a block as tall as all the shown rows (or, past what a browser can lay out, a scaled
  // stand-in for it that the scroll position maps onto).
  var fewRows = 300, tallest = 8000000;
  var lineHeight = 0, entryHeight = 0, textHeight = 0, tops = new Float64Array(1), virtual = false;
  var drawnFrom = -1, drawnTo = -1;
  function measure() {
    body.textContent = '';
    var probe = [row(0, fieldsOf(['\tNAME.ZIP\t1\t01-01-90\tX\tD'], 1)), textRow('x'), descriptionRow('x')];
    probe.forEach(function (r) { body.appendChild(r); });
    entryHeight = probe[0].getBoundingClientRect().height;
    textHeight = probe[1].getBoundingClientRect().height;
    lineHeight = probe[2].getBoundingClientRect().height;
    body.textContent = '';
  }
  function heightOf(g) {
    var k = gKind[g];
    return (k === 0 ? 0 : k === 3 ? textHeight : entryHeight) + gLines[g] * lineHeight;
  }
  function layOut() {
    virtual = count > fewRows;
    view.classList.toggle('all', !virtual);
    view.classList.toggle('big', count > printable);
    drawnFrom = drawnTo = -1;
    if (!virtual) {
      view.style.height = '';
      table.style.top = '';
      draw(0, count);
      return;
    }
    if (!lineHeight) measure();
    if (tops.length < count + 1) tops = new Float64Array(count + 1);
    for (var j = 0; j < count; j++) tops[j + 1] = tops[j] + heightOf(list[j]);
    view.style.height = Math.min(tops[count], tallest) + 'px';
    scrolled();
  }
  function scrolled() {
    scrollFrame = 0;
    if (!virtual) return;
    var total = tops[count], room = Math.min(total, tallest), screen = window.innerHeight;
    var y = Math.max(0, Math.min(room - screen, -view.getBoundingClientRect().top));
    if (y < 0) y = 0;
    var v = total > room ? y * (total - screen) / Math.max(1, room - screen) : y;
    var lo = 0, hi = count;  // the first row whose bottom is below v - screen
    while (lo < hi) { var mid = (lo + hi) >> 1; if (tops[mid + 1] <= v - screen) lo = mid + 1; else hi = mid; }
    var from = lo, to = from;
    while (to < count && tops[to] < v + 2 * screen) to++;
    if (from !== drawnFrom || to !== drawnTo) draw(from, to);
    table.style.top = (y - (v - tops[from])) + 'px';
  }
  var scrollFrame = 0;
  window.addEventListener('scroll', function () { if (!scrollFrame) scrollFrame = requestAnimationFrame(scrolled); }, {passive: true});
  window.addEventListener('resize', function () { lineHeight = 0; if (virtual) layOut(); });

  function cell(tr, className, text) {
    var td = document.createElement('td');
    td.className = className;
    marked(td, text);
    tr.appendChild(td);
    return td;
  }
  // A text with every searched word marked.
  function marked(node, text) {
    if (!words.length || !text) { node.textContent = text; return; }
    var low = text.toLowerCase(), at = 0, spans = [];
    words.forEach(function (word) {
      for (var f = low.indexOf(word); f >= 0; f = low.indexOf(word, f + word.length)) spans.push([f, f + word.length]);
    });
    spans.sort(function (a, b) { return a[0] - b[0]; });
    spans.forEach(function (s) {
      if (s[1] <= at) return;
      var from = Math.max(at, s[0]);
      if (from > at) node.appendChild(document.createTextNode(text.slice(at, from)));
      var mark = document.createElement('mark');
      mark.textContent = text.slice(from, s[1]);
      node.appendChild(mark);
      at = s[1];
    });
    if (at < text.length) node.appendChild(document.createTextNode(text.slice(at)));
  }
  function fieldsOf(lines, kind) {
    var f = lines[0].split('\t');
    return {kind: kind, name: f[1], size: f[2], date: f[3], code: f[4], description: f[5],
            link: f[6] || '', lines: lines.slice(1)};
  }
  function sizeText(size) {
    var bytes = bytesOf(size);
    if (bytes < 0) return [size, ''];
    var exact = bytes.toLocaleString('en') + (bytes === 1 ? ' byte' : ' bytes');
    if (bytes < 1024) return [bytes + ' B', exact];
    var value = bytes, unit = 0;
    while (value >= 1024 && unit < 4) { value /= 1024; unit++; }
    return [(value < 10 ? value.toFixed(1) : Math.round(value)) + ' ' + ['B', 'KB', 'MB', 'GB', 'TB'][unit], exact];
  }
  function row(g, e) {
    var tr = document.createElement('tr');
    tr.className = e.kind === 2 ? 'e m' : 'e f';
    var name = cell(tr, 'nm', '');
    if (e.link && base) {
      var a = document.createElement('a');
      a.href = base + e.link;
      marked(a, e.name);
      name.appendChild(a);
    } else {
      marked(name, e.name);
    }
    var size = sizeText(e.size), sz = cell(tr, 'sz', size[0]);
    if (size[1]) sz.title = size[1];
    cell(tr, 'dt', e.date);
    if (e.kind === 2) {
      var miss = cell(tr, 'miss', 'was not found');
      miss.colSpan = 2;
    } else {
      cell(tr, 'ds', e.description);
      cell(tr, 'cc', e.code);
    }
    return tr;
  }
  function wide(className, text) {
    var tr = document.createElement('tr'), td = document.createElement('td');
    tr.className = className;
    td.colSpan = 5;
    marked(td, text);
    tr.appendChild(td);
    return tr;
  }
  function textRow(text) { return wide('e x', text); }
  function descriptionRow(text) { return wide('d', text); }
  function groupRows(g, into) {
    var lines = fields(g), kind = gKind[g];
    if (kind === 1 || kind === 2) into.appendChild(row(g, fieldsOf(lines, kind)));
    else if (kind === 3) into.appendChild(textRow(lines[0]));
    for (var l = 1; l < lines.length; l++) into.appendChild(descriptionRow(lines[l].slice(2)));
  }
  function draw(from, to) {
    drawnFrom = from;
    drawnTo = to;
    var fragment = document.createDocumentFragment();
    for (var j = from; j < to; j++) groupRows(list[j], fragment);
    body.textContent = '';
    body.appendChild(fragment);
  }

  // A printout holds every shown row, up to what a printer takes in reasonable time; the
  // rows table's own headings repeat on every page.
  var printable = 10000, printNote = document.createElement('p');
  printNote.id = 'printnote';
  view.parentNode.insertBefore(printNote, view);
  window.addEventListener('beforeprint', function () {
    var filter = [];
    if (search.value.trim()) filter.push('the search \u201c' + search.value.trim() + '\u201d');
    if (category.value) filter.push(category.options[category.selectedIndex].textContent.replace(/ \([0-9,]+\)$/, ''));
    printNote.textContent = (filter.length ? 'Shown by ' + filter.join(' and ') + ': ' : '') + shown.textContent + '.' +
        (count > printable ? ' Too many rows to print: narrow the search first.' : '');
    if (virtual && count <= printable) { virtual = false; view.classList.add('all'); table.style.top = ''; draw(0, count); }
  });
  window.addEventListener('afterprint', function () { layOut(); });

  // A heading cycles through ascending, descending and the catalogue's own order.
  function sortBy(column) {
    var direction = sortColumn === column ? (sortDirection + 1) % 3 : 1;
    sortColumn = direction ? column : -1;
    sortDirection = direction;
    apply();
    [0, 1, 2].forEach(function (c) {
      if (c === sortColumn) heads[c].setAttribute('aria-sort', direction === 1 ? 'ascending' : 'descending');
      else heads[c].removeAttribute('aria-sort');
    });
  }
  [0, 1, 2].forEach(function (column) {
    var head = heads[column], button = document.createElement('button');
    button.type = 'button';
    button.textContent = head.textContent;
    button.title = 'Sort by ' + head.textContent.toLowerCase();
    head.textContent = '';
    head.appendChild(button);
    button.addEventListener('click', function () { sortBy(column); });
  });

  // The search and the filter live in the address too, so that a search can be shared and
  // Back goes to the one before: a new search is a step of its own, each key of it is not.
  function wanted() {
    var parts = [], want = category.value;
    if (search.value) parts.push('q=' + encodeURIComponent(search.value));
    if (want === 'new' || want === 'm') parts.push('show=' + (want === 'm' ? 'missing' : 'new'));
    else if (want) parts.push('code=' + encodeURIComponent(want.slice(2)));
    return parts.length ? '#' + parts.join('&') : location.pathname + location.search;
  }
  var typing = false;
  function remember(replace) {
    var address = wanted();
    if (address === (location.hash || location.pathname + location.search)) return;
    if (replace) history.replaceState(null, '', address); else history.pushState(null, '', address);
  }
  function restore() {
    var q = '', want = '';
    location.hash.slice(1).split('&').forEach(function (part) {
      var eq = part.indexOf('='), key = part.slice(0, eq), value = '';
      if (eq < 0) return;
      try { value = decodeURIComponent(part.slice(eq + 1)); } catch (error) { return; }
      if (key === 'q') q = value;
      else if (key === 'code' && codes.has(value)) want = 'c:' + value;
      else if (key === 'show' && (value === 'new' || value === 'missing')) want = value === 'new' ? 'new' : 'm';
    });
    search.value = q;
    category.value = want;
    if (category.value !== want) category.value = '';
    typing = false;
    schedule();
  }
  search.addEventListener('input', function () { remember(typing); typing = true; schedule(); });
  search.addEventListener('change', function () { typing = false; });
  category.addEventListener('change', function () { typing = false; remember(false); schedule(); });
  window.addEventListener('popstate', restore);
  window.addEventListener('hashchange', restore);

  // The summary and the controls come after the rows in the page; in the document they
  // move before them too, so that the keyboard meets them in the order the eye does.
  var main = document.querySelector('main'), bar = document.getElementById('bar');
  document.body.insertBefore(document.getElementById('sum'), main);
  document.body.insertBefore(bar, main);
  bar.hidden = false;
  view.hidden = false;
  if (location.hash.length > 1) restore();
  apply();
  window.pageDrawn = performance.now();
  later(prepareKeys);
})();
)js";

// Five columns, in the order row() appends its cells: name, size, date, description, code. The
// style gives w1, w2, w3 and w5 fixed widths of 9.5, 6.5, 6.5 and 5.5em, 28em together; the fourth
// has no class, so under table-layout:fixed it takes what is left of the table's width. The script
// counts on the five: a "was not found" cell spans the last two, and description and text rows
// span 5, so a column added here needs those numbers changed too. The two literals join into one
// string without a line break, and the space ending the first keeps "<col" apart from "class".
const std::string_view pageColumns =
    "<colgroup><col class=\"w1\"><col class=\"w2\"><col class=\"w3\"><col><col "
    "class=\"w5\"></colgroup>";
