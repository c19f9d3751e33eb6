// The timeline of a trace: one lane per thread, one bar per scope from its enter to its leave
// record, nested scopes one row below their parent, error records as red marks. Only what
// lies in the visible time range is drawn, and bars narrower than a pixel are drawn as one
// column per pixel, so a frame costs about the same for 100 records or a million.
(function () {
  'use strict';
  var DAY = 86400000;
  var LABEL = 128;     // width of the lane labels, px
  var ROW = 18;        // one nesting level, px
  var PAD = 8;         // above and below a lane's rows, px
  var BAR_FIELDS = 7;  // start, end (-1: open), depth, name, errors, first record, last record
  var REC_FIELDS = 4;  // time, type, file offset, text
  var ERR_FIELDS = 3;  // time, depth, position in the lane's records

  var data = JSON.parse(document.getElementById('trace-data').textContent);
  var status = document.getElementById('status');
  var axis = document.getElementById('axis');
  var canvas = document.getElementById('lanes');
  var box = document.getElementById('lanes-box');
  var tip = document.getElementById('tip');
  var selection = document.getElementById('selection');
  var space = document.getElementById('lanes-space');
  var fromInput = document.getElementById('from');
  var toInput = document.getElementById('to');
  var detailTitle = document.getElementById('detail-title');
  var detailText = document.getElementById('detail-text');

  var END = Math.max(data.t1, 1);  // the last time of the file, ms after t0
  var names = data.names;
  var colours = names.map(function (_, i) {
    return 'hsl(' + ((i * 47 + 200) % 360) + ',52%,' + (i % 2 ? 66 : 58) + '%)';
  });

  // First index i in [lo, hi) with a[i] >= v (a ascending).
  function lowerBound(a, v, lo, hi) {
    while (lo < hi) {
      var mid = (lo + hi) >>> 1;
      if (a[mid] < v) lo = mid + 1; else hi = mid;
    }
    return lo;
  }

  function prepareRow(bars, list) {
    list.sort(function (a, b) { return bars[a * BAR_FIELDS] - bars[b * BAR_FIELDS] || a - b; });
    var n = list.length, s = new Float64Array(n), e = new Float64Array(n), m = new Float64Array(n);
    for (var i = 0; i < n; i++) {
      var k = list[i] * BAR_FIELDS, end = bars[k + 1];
      s[i] = bars[k];
      // Times are whole milliseconds: a call left in the millisecond it began took part of it.
      e[i] = end < 0 ? END : Math.max(end, s[i] + 1);
      m[i] = i ? Math.max(m[i - 1], e[i]) : e[i];  // ends, made ascending for the search
    }
    return { ix: list, s: s, e: e, m: m };
  }

  var lanes = data.lanes.map(function (l) {
    var depth = Math.max(1, l.depth), lists = [], i;
    for (i = 0; i < depth; i++) lists.push([]);
    for (i = 0; i * BAR_FIELDS < l.bars.length; i++) lists[Math.min(l.bars[i * BAR_FIELDS + 2], depth - 1)].push(i);
    var errs = [];
    for (i = 0; i * ERR_FIELDS < l.errors.length; i++) errs.push(i);
    errs.sort(function (a, b) { return l.errors[a * ERR_FIELDS] - l.errors[b * ERR_FIELDS] || a - b; });
    var et = new Float64Array(errs.length);
    for (i = 0; i < errs.length; i++) et[i] = l.errors[errs[i] * ERR_FIELDS];
    return { thread: l.thread, bars: l.bars, recs: l.recs, errors: l.errors, errIx: errs, errT: et,
      rows: lists.map(function (list) { return prepareRow(l.bars, list); }), y: 0, h: depth * ROW + PAD };
  });
  var totalBars = 0, laneTop = 0;
  lanes.forEach(function (lane) { lane.y = laneTop; laneTop += lane.h; totalBars += lane.bars.length / BAR_FIELDS; });
  // All lanes are this tall; the canvas is only as tall as the box shows, and scrolls over them.
  var HEIGHT = Math.max(laneTop, 40);
  space.style.height = HEIGHT + 'px';

  var view = { a: 0, b: END };
  var width = 0, scale = 1, pending = false;
  var selected = null;  // [lane, bar] shown in the records panel

  function X(t) { return LABEL + (t - view.a) * scale; }
  function T(x) { return view.a + (x - LABEL) / scale; }

  function clock(rel) {
    var tod = ((data.t0 + rel) % DAY + DAY) % DAY;
    var h = Math.floor(tod / 3600000), m = Math.floor(tod / 60000) % 60, s = Math.floor(tod / 1000) % 60, ms = tod % 1000;
    return (h < 10 ? '0' : '') + h + ':' + (m < 10 ? '0' : '') + m + ':' + (s < 10 ? '0' : '') + s + '.' +
      (ms < 100 ? '0' : '') + (ms < 10 ? '0' : '') + ms;
  }

  function duration(ms) {
    if (ms < 10000) return ms + ' ms';
    if (ms < 600000) return (ms / 1000).toFixed(2) + ' s';
    return (ms / 60000).toFixed(1) + ' min';
  }

  function fitCanvas(c, cssHeight) {
    var dpr = window.devicePixelRatio || 1;
    var w = Math.round(width * dpr), h = Math.round(cssHeight * dpr);
    if (c.width !== w || c.height !== h) { c.width = w; c.height = h; c.style.height = cssHeight + 'px'; }
    var ctx = c.getContext('2d');
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    return ctx;
  }

  // One nesting level of one lane: the bars of the visible range.
  function drawRow(ctx, lane, row, y, h) {
    var n = row.s.length, drawn = 0, lastPx = -1;
    var i = lowerBound(row.m, view.a, 0, n);
    while (i < n && row.s[i] <= view.b) {
      var x0 = Math.max(X(row.s[i]), LABEL - 1), x1 = X(row.e[i]);
      var k = row.ix[i] * BAR_FIELDS;
      if (x1 - x0 < 1) {
        // Narrower than a pixel: one column stands for every bar starting in this pixel.
        var px = Math.floor(x0);
        if (px !== lastPx) {
          ctx.fillStyle = lane.bars[k + 4] ? '#d62728' : colours[lane.bars[k + 3]];
          ctx.fillRect(px, y, 1, h);
          lastPx = px;
          drawn++;
        }
        var j = lowerBound(row.s, T(px + 1), i + 1, n);
        // Bars of one row do not overlap, so only the last one starting here can reach further.
        i = j - 1 > i ? j - 1 : j;
        continue;
      }
      var open = lane.bars[k + 1] < 0, errors = lane.bars[k + 4];
      ctx.fillStyle = colours[lane.bars[k + 3]];
      ctx.fillRect(x0, y, x1 - x0, h);
      if (open) {
        ctx.fillStyle = 'rgba(0,0,0,0.28)';
        for (var sx = Math.max(x0, x1 - 60); sx < x1; sx += 6) ctx.fillRect(sx, y, 3, h);
      }
      if (errors || open) {
        ctx.strokeStyle = errors ? '#d62728' : '#333';
        ctx.lineWidth = errors ? 2 : 1;
        ctx.setLineDash(open ? [4, 3] : []);
        ctx.strokeRect(x0 + 0.5, y + 0.5, Math.max(x1 - x0 - 1, 1), h - 1);
        ctx.setLineDash([]);
      }
      if (selected && selected[1] === row.ix[i] && lanes[selected[0]] === lane) {
        ctx.strokeStyle = '#1447a8';
        ctx.lineWidth = 2;
        ctx.strokeRect(x0 - 1, y - 1, x1 - x0 + 2, h + 2);
      }
      if (x1 - x0 > 36) {
        ctx.save();
        ctx.beginPath();
        ctx.rect(x0, y, x1 - x0, h);
        ctx.clip();
        ctx.fillStyle = '#111';
        ctx.fillText(names[lane.bars[k + 3]] + (open ? ' (open)' : ''), Math.max(x0, LABEL) + 3, y + h - 4);
        ctx.restore();
      }
      lastPx = -1;
      drawn++;
      i++;
    }
    return drawn;
  }

  function drawErrors(ctx, lane) {
    var n = lane.errT.length, drawn = 0, lastPx = -1;
    ctx.fillStyle = '#d62728';
    for (var i = lowerBound(lane.errT, view.a, 0, n); i < n && lane.errT[i] <= view.b; i++) {
      var px = Math.round(X(lane.errT[i]));
      if (px === lastPx) continue;
      lastPx = px;
      var y = lane.y + PAD / 2 + lane.errors[lane.errIx[i] * ERR_FIELDS + 1] * ROW;
      ctx.beginPath();
      ctx.moveTo(px - 5, y);
      ctx.lineTo(px + 5, y);
      ctx.lineTo(px, y + 8);
      ctx.closePath();
      ctx.fill();
      drawn++;
    }
    return drawn;
  }

  function niceStep(ms) {
    var p = Math.pow(10, Math.floor(Math.log10(Math.max(ms, 1))));
    var steps = [1, 2, 5, 10];
    for (var i = 0; i < steps.length; i++) if (steps[i] * p >= ms) return steps[i] * p;
    return 10 * p;
  }

  function drawAxis() {
    var ctx = fitCanvas(axis, 28);
    ctx.clearRect(0, 0, width, 28);
    ctx.fillStyle = '#f6f8fa';
    ctx.fillRect(0, 0, width, 28);
    ctx.font = '11px monospace';
    ctx.fillStyle = '#46505c';
    ctx.fillText(duration(Math.round(view.b - view.a)) + ' shown', 6, 17);
    var step = niceStep(110 / scale);
    ctx.strokeStyle = '#9aa5b1';
    for (var t = Math.ceil(view.a / step) * step; t <= view.b; t += step) {
      var x = Math.round(X(t)) + 0.5;
      if (x < LABEL) continue;
      ctx.beginPath();
      ctx.moveTo(x, 20);
      ctx.lineTo(x, 28);
      ctx.stroke();
      ctx.fillStyle = '#1d2127';
      ctx.fillText(clock(Math.round(t)), x + 3, 14);
    }
  }

  function draw() {
    pending = false;
    var started = window.performance.now();
    width = Math.max(box.clientWidth, LABEL + 100);
    scale = (width - LABEL - 8) / Math.max(view.b - view.a, 1e-3);
    var top = box.scrollTop, shown = Math.max(Math.min(box.clientHeight, HEIGHT - top), 1);
    var bottom = top + shown, drawn = 0, lanesDrawn = 0;
    var ctx = fitCanvas(canvas, shown);
    ctx.clearRect(0, 0, width, shown);
    ctx.translate(0, -top);
    ctx.font = '12px sans-serif';
    lanes.forEach(function (lane, li) {
      if (lane.y > bottom || lane.y + lane.h < top) return;
      lanesDrawn++;
      ctx.fillStyle = li % 2 ? '#f4f6f9' : '#ffffff';
      ctx.fillRect(0, lane.y, width, lane.h);
      ctx.fillStyle = '#1d2127';
      ctx.fillText('thread ' + lane.thread, 6, lane.y + PAD / 2 + 13);
      ctx.save();
      ctx.beginPath();
      ctx.rect(LABEL, lane.y, width - LABEL, lane.h);
      ctx.clip();
      lane.rows.forEach(function (row, d) { drawn += drawRow(ctx, lane, row, lane.y + PAD / 2 + d * ROW + 1, ROW - 3); });
      drawn += drawErrors(ctx, lane);
      ctx.restore();
      ctx.fillStyle = '#cfd6df';
      ctx.fillRect(0, lane.y + lane.h - 1, width, 1);
    });
    ctx.fillStyle = '#cfd6df';
    ctx.fillRect(LABEL - 1, top, 1, shown);
    drawAxis();
    document.getElementById('range').textContent = clock(Math.round(view.a)) + ' - ' + clock(Math.round(view.b));
    if (document.activeElement !== fromInput && document.activeElement !== toInput) {
      fromInput.value = clock(Math.round(view.a));
      toInput.value = clock(Math.round(view.b));
    }
    status.setAttribute('data-ready', '1');
    status.setAttribute('data-js-lanes', String(lanes.length));
    status.setAttribute('data-js-bars', String(totalBars));
    status.setAttribute('data-lanes-drawn', String(lanesDrawn));
    status.setAttribute('data-drawn', String(drawn));
    status.setAttribute('data-view', Math.round(view.a) + ',' + Math.round(view.b));
    status.setAttribute('data-draw-ms', (window.performance.now() - started).toFixed(1));
  }

  // The view and the chosen call stay in the address (#view=A,B&bar=L,N, ms after the first
  // record), so a link shows someone else the same place.
  function keepAddress() {
    var hash = '#view=' + Math.round(view.a) + ',' + Math.round(view.b) + (selected ? '&bar=' + selected.join(',') : '');
    try { window.history.replaceState(null, '', hash); } catch (e) { /* some browsers refuse it for files */ }
  }

  function readAddress() {
    var out = {};
    window.location.hash.replace(/^#/, '').split('&').forEach(function (part) {
      var kv = part.split('='), nums = (kv[1] || '').split(',').map(Number);
      if (nums.length === 2 && nums.every(isFinite)) out[kv[0]] = nums;
    });
    return out;
  }

  function redraw() {
    if (!pending) { pending = true; window.requestAnimationFrame(draw); }
  }

  function setView(a, b) {
    var span = Math.max(b - a, 2), margin = END * 0.05 + 10;
    if (span >= END + 2 * margin) { a = -margin / 4; span = END + margin / 2; }
    a = Math.min(Math.max(a, -margin), END + margin - span);
    view.a = a;
    view.b = a + span;
    keepAddress();
    redraw();
  }

  function zoom(factor, at) {
    setView(at - (at - view.a) * factor, at + (view.b - at) * factor);
  }

  // "hh:mm:ss.mmm" on the clock of the trace, or "+ms" after its first time.
  function parseTime(text) {
    text = text.trim();
    var m = /^\+?(\d+(?:\.\d+)?)\s*(ms)?$/.exec(text);
    if (m && text.indexOf(':') < 0) return parseFloat(m[1]);
    m = /^(\d{1,2}):(\d{2})(?::(\d{2})(?:\.(\d{1,3}))?)?$/.exec(text);
    if (!m) return null;
    var tod = ((+m[1] * 60 + +m[2]) * 60 + +(m[3] || 0)) * 1000 + +((m[4] || '0') + '00').slice(0, 3);
    var rel = tod - ((data.t0 % DAY) + DAY) % DAY;
    while (rel < -DAY / 2) rel += DAY;  // a time after midnight in a trace that crosses it
    return rel;
  }

  // What is under (x, y) of the lanes canvas: {lane, bar} or {lane, error} or null.
  function hit(x, y) {
    if (x < LABEL) return null;
    for (var li = 0; li < lanes.length; li++) {
      var lane = lanes[li];
      if (y < lane.y || y >= lane.y + lane.h) continue;
      var d = Math.floor((y - lane.y - PAD / 2) / ROW);
      if (d < 0 || d >= lane.rows.length) return null;
      var t = T(x), tol = 4 / scale;
      var ei = lowerBound(lane.errT, t - tol, 0, lane.errT.length);
      for (; ei < lane.errT.length && lane.errT[ei] <= t + tol; ei++) {
        var ek = lane.errIx[ei] * ERR_FIELDS;
        if (lane.errors[ek + 1] === d && y - lane.y - PAD / 2 - d * ROW < 10) return { lane: lane, error: lane.errIx[ei] };
      }
      var row = lane.rows[d];
      var i = lowerBound(row.s, t + tol + 1e-9, 0, row.s.length) - 1;
      if (i >= 0 && row.e[i] >= t - tol) return { lane: lane, bar: row.ix[i] };
      return null;
    }
    return null;
  }

  function recText(lane, r) {
    var k = r * REC_FIELDS, type = lane.recs[k + 1], text = lane.recs[k + 3];
    var what = { '>': 'enter', '<': 'leave', 'U': 'message', 'E': 'ERROR', 'N': 'continued' }[type] || type;
    return clock(lane.recs[k]) + '  ' + what + (text ? '  ' + text : '');
  }

  function barInfo(lane, b) {
    var k = b * BAR_FIELDS, start = lane.bars[k], end = lane.bars[k + 1], errors = lane.bars[k + 4];
    var first = lane.bars[k + 5];
    var lines = [names[lane.bars[k + 3]], 'thread ' + lane.thread, 'entered ' + clock(start)];
    if (end < 0) lines.push('still open at the end of the file, ' + duration(END - start) + ' after entering');
    else lines.push('left ' + clock(end) + ', after ' + duration(end - start));
    if (errors) lines.push(errors + (errors > 1 ? ' error records' : ' error record'));
    lines.push('enter record at offset ' + lane.recs[first * REC_FIELDS + 2]);
    return lines.join('\n');
  }

  function showBar(lane, b) {
    var k = b * BAR_FIELDS, first = lane.bars[k + 5], last = lane.bars[k + 6], depth = lane.bars[k + 2];
    var lines = [], limit = 2000;
    for (var r = first; r <= last && lines.length < limit; r++) {
      var type = lane.recs[r * REC_FIELDS + 1];
      if (type === '<') depth--;
      lines.push(new Array(Math.max(depth - lane.bars[k + 2], 0) + 1).join('  ') + recText(lane, r));
      if (type === '>') depth++;
    }
    if (last - first + 1 > limit) lines.push('... ' + (last - first + 1 - limit) + ' more records');
    detailTitle.textContent = names[lane.bars[k + 3]] + ' on thread ' + lane.thread + (lane.bars[k + 1] < 0 ? ' (open)' : '');
    detailText.textContent = barInfo(lane, b) + '\n\n' + lines.join('\n');
    selected = [lanes.indexOf(lane), b];
    keepAddress();
    redraw();
  }

  function showTip(ev, h) {
    if (!h) { tip.hidden = true; return; }
    tip.textContent = h.bar !== undefined ? barInfo(h.lane, h.bar)
      : 'thread ' + h.lane.thread + '\n' + recText(h.lane, h.lane.errors[h.error * ERR_FIELDS + 2]);
    tip.hidden = false;
    var x = ev.clientX + 14, y = ev.clientY + 14;
    if (x + tip.offsetWidth > window.innerWidth - 4) x = ev.clientX - tip.offsetWidth - 10;
    if (y + tip.offsetHeight > window.innerHeight - 4) y = ev.clientY - tip.offsetHeight - 10;
    tip.style.left = x + 'px';
    tip.style.top = y + 'px';
  }

  // A point of the lanes (x from the canvas' left, y from the first lane's top).
  function canvasPoint(ev) {
    var r = canvas.getBoundingClientRect();
    return { x: ev.clientX - r.left, y: ev.clientY - r.top + box.scrollTop };
  }

  var drag = null;
  canvas.addEventListener('mousedown', function (ev) {
    if (ev.button !== 0) return;
    drag = { x: canvasPoint(ev).x, moved: false };
    ev.preventDefault();
  });
  window.addEventListener('mousemove', function (ev) {
    var p = canvasPoint(ev);
    if (drag) {
      if (Math.abs(p.x - drag.x) > 4) drag.moved = true;
      if (drag.moved) {
        var a = Math.max(Math.min(drag.x, p.x), LABEL), b = Math.min(Math.max(drag.x, p.x), width);
        selection.style.left = a + 'px';
        selection.style.width = Math.max(b - a, 1) + 'px';
        selection.style.top = box.scrollTop + 'px';
        selection.style.height = box.clientHeight + 'px';
        selection.hidden = false;
      }
      tip.hidden = true;
      return;
    }
    if (ev.target === canvas) showTip(ev, hit(p.x, p.y)); else tip.hidden = true;
  });
  window.addEventListener('mouseup', function (ev) {
    if (!drag) return;
    var p = canvasPoint(ev), d = drag;
    drag = null;
    selection.hidden = true;
    if (d.moved) {
      var a = T(Math.max(Math.min(d.x, p.x), LABEL)), b = T(Math.max(d.x, p.x));
      setView(a, b);
      return;
    }
    var h = hit(p.x, p.y);
    if (h && h.bar !== undefined) showBar(h.lane, h.bar);
    else if (h) {
      var r = h.lane.errors[h.error * ERR_FIELDS + 2];
      detailTitle.textContent = 'Error record on thread ' + h.lane.thread;
      detailText.textContent = recText(h.lane, r) + '\nat offset ' + h.lane.recs[r * REC_FIELDS + 2];
    }
  });
  function onWheel(ev) {
    ev.preventDefault();
    var x = ev.clientX - canvas.getBoundingClientRect().left;
    if (ev.shiftKey || Math.abs(ev.deltaX) > Math.abs(ev.deltaY)) {
      var dx = ev.shiftKey ? ev.deltaY : ev.deltaX;
      setView(view.a + dx / scale, view.b + dx / scale);
    } else {
      zoom(Math.exp(ev.deltaY * 0.0015), T(Math.max(x, LABEL)));
    }
  }
  canvas.addEventListener('wheel', onWheel, { passive: false });
  axis.addEventListener('wheel', onWheel, { passive: false });
  box.addEventListener('scroll', redraw);
  window.addEventListener('resize', redraw);

  function pan(fraction) {
    var d = (view.b - view.a) * fraction;
    setView(view.a + d, view.b + d);
  }
  function middle() { return (view.a + view.b) / 2; }
  document.getElementById('left').addEventListener('click', function () { pan(-0.5); });
  document.getElementById('right').addEventListener('click', function () { pan(0.5); });
  document.getElementById('in').addEventListener('click', function () { zoom(0.5, middle()); });
  document.getElementById('out').addEventListener('click', function () { zoom(2, middle()); });
  document.getElementById('all').addEventListener('click', function () { setView(0, END); });
  function applyInputs() {
    var a = parseTime(fromInput.value), b = parseTime(toInput.value);
    if (a === null || b === null || b <= a) {
      document.getElementById('range').textContent = 'give two times, the first earlier: 14:05:09.045 or +120';
      return;
    }
    setView(a, b);
  }
  document.getElementById('show').addEventListener('click', applyInputs);
  [fromInput, toInput].forEach(function (input) {
    input.addEventListener('keydown', function (ev) { if (ev.key === 'Enter') applyInputs(); });
  });
  document.addEventListener('keydown', function (ev) {
    if (ev.target === fromInput || ev.target === toInput) return;
    if (ev.key === '+' || ev.key === '=') zoom(0.5, middle());
    else if (ev.key === '-') zoom(2, middle());
    else if (ev.key === 'ArrowLeft') pan(-0.25);
    else if (ev.key === 'ArrowRight') pan(0.25);
    else if (ev.key === '0') setView(0, END);
  });

  var address = readAddress();
  var chosen = address.bar && lanes[address.bar[0]];
  if (chosen && address.bar[1] >= 0 && address.bar[1] * BAR_FIELDS < chosen.bars.length) {
    var k = address.bar[1] * BAR_FIELDS, start = chosen.bars[k], end = chosen.bars[k + 1] < 0 ? END : chosen.bars[k + 1];
    if (!address.view) address.view = [start - (end - start) - 5, end + (end - start) + 5];
    showBar(chosen, address.bar[1]);
  }
  if (address.view) setView(address.view[0], address.view[1]); else setView(0, END);
  draw();
})();
