// The explorer's page: a generator's report, its lattice, sampling, the battery and the
// search, each over the server's /api/. Plain JavaScript, no build step, nothing fetched
// from elsewhere.
'use strict';

const token = new URLSearchParams(location.search).get('token') || '';
const $ = (id) => document.getElementById(id);

// What the browser test reads: the last report's latency and the last frame's time.
const measured = { reportMs: [], frameMs: null, framePoints: 0, errors: [] };
window.pellucineMeasured = measured;

const FAMOUS = [
  { name: 'The minimal standard, revised (A 48271)', m: '2^31-1', a: '48271', c: '0', zo: '1' },
  { name: 'RANDU', m: '2^31', a: '65539', c: '0', zo: '1' },
  { name: 'The minimal standard (A 16807)', m: '2^31-1', a: '16807', c: '0', zo: '1' },
  { name: "ANSI C's example rand", m: '2^31', a: '1103515245', c: '12345', zo: '1' },
  { name: "Java's Random", m: '2^48', a: '25214903917', c: '11', zo: '1' },
  { name: 'The 2^64 one (A 6364136223846793005)', m: '2^64', a: '6364136223846793005',
    c: '1442695040888963407', zo: '1' },
  { name: "The dialog's start-up constants", m: '160000000', a: '5', c: '3', zo: '7' },
];

// ---------------------------------------------------------------- the API

function apiUrl(path, params) {
  const query = Object.entries(params)
    .filter(([, v]) => v !== undefined && v !== null && v !== '')
    .map(([k, v]) => `${encodeURIComponent(k)}=${encodeURIComponent(String(v).trim())}`);
  return `/api/${path}${query.length ? '?' + query.join('&') : ''}`;
}

// Exact integers beyond 2^53 stay exact: the reviver reads their source text.
function parseExact(text) {
  return JSON.parse(text, (key, value, context) => {
    if (typeof value === 'number' && !Number.isSafeInteger(value) && context &&
        /^-?\d+$/.test(context.source)) {
      return BigInt(context.source);
    }
    return value;
  });
}

async function request(path, params, options = {}) {
  const response = await fetch(apiUrl(path, params), {
    method: options.body ? 'POST' : 'GET',
    headers: { 'X-Pellucine-Token': token },
    body: options.body,
    signal: options.signal,
  });
  if (!response.ok) {
    let message = `${response.status} ${response.statusText}`;
    try { message = (await response.json()).error || message; } catch (_) { /* not JSON */ }
    throw new Error(message);
  }
  return response;
}

async function getJson(path, params, options) {
  return parseExact(await (await request(path, params, options)).text());
}

// A long job as server-sent events; handlers get parsed data. Returns a handle to cancel.
function startJob(path, params, handlers) {
  const source = new EventSource(apiUrl(path, { ...params, token }));
  const job = { id: null, closed: false };
  const close = () => { job.closed = true; source.close(); };
  source.addEventListener('job', (e) => { job.id = JSON.parse(e.data).job; });
  source.addEventListener('progress', (e) => handlers.progress?.(JSON.parse(e.data)));
  source.addEventListener('step', (e) => handlers.step?.(parseExact(e.data)));
  source.addEventListener('result', (e) => { close(); handlers.result?.(parseDocuments(e.data)); });
  source.addEventListener('error', (e) => {
    if (job.closed) return;
    close();
    let message = 'the connection to the server was lost';
    if (e.data) { try { message = JSON.parse(e.data).error; } catch (_) { message = e.data; } }
    handlers.error?.(message);
  });
  job.cancel = async () => {
    if (job.closed) return;
    const id = job.id;
    close();
    if (id) {
      try { await request('cancel', { job: id }, { body: ' ' }); } catch (_) { /* already over */ }
    }
  };
  return job;
}

// One document, or one per line (a search's JSON lines).
function parseDocuments(text) {
  try { return [parseExact(text)]; } catch (_) { /* several */ }
  return text.split('\n').filter((line) => line.trim()).map(parseExact);
}

// ---------------------------------------------------------------- small helpers

const fmt = (x, digits = 4) => {
  if (typeof x === 'bigint') return x.toString();
  if (typeof x !== 'number') return x == null ? '–' : String(x);
  if (Number.isInteger(x) && Math.abs(x) < 1e15) return String(x);
  if (x !== 0 && (Math.abs(x) < 1e-3 || Math.abs(x) >= 1e6)) return x.toExponential(digits - 1);
  return Number(x.toPrecision(digits)).toString();
};

function cell(row, text, className) {
  const td = document.createElement('td');
  td.textContent = text;
  if (className) td.className = className;
  row.appendChild(td);
  return td;
}

function setStatus(id, text, isError = false) {
  const node = $(id);
  node.textContent = text;
  node.classList.toggle('error', isError);
}

function numberField(id, fallback) {
  const value = Number($(id).value);
  return Number.isFinite(value) ? value : fallback;
}

function generatorParams() {
  return { m: $('field-m').value, a: $('field-a').value, c: $('field-c').value, zo: $('field-zo').value };
}

// ---------------------------------------------------------------- the generator's report

let analysis = null;
let analysisController = null;
const reportListeners = [];

// What the period says: full (every state), the longest a multiplicative generator has, or why not.
function periodVerdict(doc) {
  const full = doc.fullPeriod, mult = doc.multiplicative;
  if (full && full.holds) return { kind: 'good', text: 'Full period: every state is reached.' };
  if (mult && doc.generator && BigInt(doc.generator.c ?? 0) === 0n) {
    if (mult.reachesBest && mult.seedReaches) {
      return { kind: 'good', text: `The longest cycle a multiplicative generator of this M has (λ(M) = ${fmt(mult.carmichael)}).` };
    }
    return { kind: 'warn', text: `Shorter than the best multiplicative cycle: the order of A is ${fmt(mult.order)}, λ(M) is ${fmt(mult.carmichael)}.` };
  }
  if (full) return { kind: 'warn', text: `Not the full period: ${(full.failures || []).join('; ') || 'the conditions fail'}.` };
  return null;
}

function renderReport(doc) {
  const box = $('report');
  box.textContent = '';
  const period = document.createElement('p');
  period.className = 'verdict';
  const cycle = doc.cycle != null ? fmt(doc.cycle) : 'unknown';
  period.textContent = `Period from Zo: ${cycle}` + (doc.tail ? ` after a tail of ${fmt(doc.tail)}` : '');
  box.appendChild(period);
  const verdict = periodVerdict(doc);
  if (verdict) {
    const full = document.createElement('p');
    full.className = 'verdict ' + verdict.kind;
    full.textContent = verdict.text;
    box.appendChild(full);
  }
  if (doc.lattice && doc.lattice.why) {
    const note = document.createElement('p');
    note.className = 'hint';
    note.textContent = doc.lattice.why;
    box.appendChild(note);
  }
  const rows = doc.spectral || [];
  if (rows.length) {
    const table = document.createElement('table');
    table.id = 'spectral';
    table.innerHTML = '<caption>Spectral test</caption><thead><tr><th>t</th><th>ν²</th>' +
      '<th>S<sub>t</sub></th><th>planes</th><th>spacing</th><th>vector</th></tr></thead>';
    const body = document.createElement('tbody');
    for (const r of rows) {
      const tr = document.createElement('tr');
      tr.dataset.dimension = r.dimension;
      cell(tr, String(r.dimension));
      cell(tr, fmt(r.nuSquared)).className = 'nu-squared';
      const s = cell(tr, fmt(r.normalized, 3));
      if (typeof r.normalized === 'number') s.className = r.normalized < 0.1 ? 'bad' : r.normalized < 0.6 ? 'warn' : 'good';
      cell(tr, fmt(r.hyperplanes));
      cell(tr, fmt(r.spacing, 3));
      cell(tr, '(' + (r.vector || []).map((v) => fmt(v)).join(', ') + ')', 'vector');
      body.appendChild(tr);
    }
    table.appendChild(body);
    const wrap = document.createElement('div');
    wrap.className = 'table-scroll';
    wrap.appendChild(table);
    box.appendChild(wrap);
  }
}

// Typing coalesces: a request for the last keystroke only, timed from that keystroke.
let typedAt = 0, typingTimer = 0;
function reportSoon() {
  typedAt = performance.now();
  clearTimeout(typingTimer);
  typingTimer = setTimeout(() => refreshReport(typedAt), 30);
}

async function refreshReport(started = performance.now()) {
  analysisController?.abort();
  const controller = new AbortController();
  analysisController = controller;
  const params = { ...generatorParams(), dimensions: 8 };
  for (const id of ['field-m', 'field-a', 'field-c', 'field-zo']) $(id).classList.remove('invalid');
  try {
    const doc = await getJson('analyze', params, { signal: controller.signal });
    if (controller.signal.aborted) return;
    analysis = doc;
    renderReport(doc);
    const ms = performance.now() - started;
    measured.reportMs.push(ms);
    $('report-time').textContent = `Report in ${ms.toFixed(0)} ms.`;
    for (const listener of reportListeners) listener(doc);
  } catch (error) {
    if (error.name === 'AbortError') return;
    analysis = null;
    $('report').textContent = '';
    const p = document.createElement('p');
    p.className = 'error';
    p.textContent = error.message;
    $('report').appendChild(p);
    const named = /\b(zo|m|a|c)\b/i.exec(error.message);
    if (named) $(`field-${named[1].toLowerCase()}`)?.classList.add('invalid');
    $('report-time').textContent = '';
  }
}

function setupGenerator() {
  const famous = $('famous');
  FAMOUS.forEach((g, i) => famous.add(new Option(g.name, String(i))));
  const pick = (g) => {
    $('field-m').value = g.m; $('field-a').value = g.a; $('field-c').value = g.c; $('field-zo').value = g.zo;
    $('search-m').value = g.m;
    $('search-c').value = g.c === '0' ? '' : g.c;
  };
  const own = new Option('Your own constants', 'own');
  own.hidden = true;
  famous.add(own);
  famous.addEventListener('change', () => {
    if (famous.value === 'own') return;
    pick(FAMOUS[Number(famous.value)]);
    refreshReport();
  });
  // Typed constants name the famous generator they are, or none.
  const match = () => {
    const p = generatorParams();
    const i = FAMOUS.findIndex((g) => g.m === p.m.trim() && g.a === p.a.trim() && g.c === p.c.trim() && g.zo === p.zo.trim());
    famous.value = i >= 0 ? String(i) : 'own';
  };
  for (const id of ['field-m', 'field-a', 'field-c', 'field-zo']) {
    $(id).addEventListener('input', () => { match(); reportSoon(); });
  }
  pick(FAMOUS[0]);
  refreshReport();
}

// ---------------------------------------------------------------- tabs and theme

function setupTabs() {
  const tabs = [...document.querySelectorAll('[role="tab"]')];
  const select = (tab) => {
    for (const t of tabs) {
      const on = t === tab;
      t.setAttribute('aria-selected', String(on));
      t.tabIndex = on ? 0 : -1;
      $(t.getAttribute('aria-controls')).hidden = !on;
    }
    tab.focus();
    if (tab.id === 'tab-lattice') lattice.draw();
  };
  tabs.forEach((tab, i) => {
    tab.addEventListener('click', () => select(tab));
    tab.addEventListener('keydown', (e) => {
      const step = { ArrowRight: 1, ArrowLeft: -1 }[e.key];
      if (step) { e.preventDefault(); select(tabs[(i + step + tabs.length) % tabs.length]); }
      if (e.key === 'Home') { e.preventDefault(); select(tabs[0]); }
      if (e.key === 'End') { e.preventDefault(); select(tabs[tabs.length - 1]); }
    });
  });
}

function setupTheme() {
  const button = $('theme');
  const apply = (dark) => {
    document.documentElement.dataset.theme = dark ? 'dark' : 'light';
    button.setAttribute('aria-pressed', String(dark));
    button.textContent = dark ? 'Light theme' : 'Dark theme';
    lattice.draw();
    sampling.redraw();
  };
  let dark = window.matchMedia?.('(prefers-color-scheme: dark)').matches || false;
  if (new URLSearchParams(location.search).get('theme') === 'dark') dark = true;
  button.addEventListener('click', () => { dark = !dark; apply(dark); });
  apply(dark);
}

const css = (name) => getComputedStyle(document.documentElement).getPropertyValue(name).trim();

function colorBytes(color) {
  // "#rrggbb" as the little-endian ABGR word an ImageData's Uint32Array holds.
  const n = parseInt(color.slice(1), 16);
  return (0xff << 24) | ((n & 0xff) << 16) | (n & 0xff00) | ((n >> 16) & 0xff);
}

// ---------------------------------------------------------------- the lattice

const PLANE_COLORS = ['#e6194b', '#3cb44b', '#4363d8', '#f58231', '#911eb4', '#42d4f4', '#f032e6', '#9a6324'];

const lattice = {
  points: null, dimension: 3, zoom: 1, yaw: -0.6, pitch: 0.45, controller: null, pending: 0,

  setup() {
    const canvas = $('lattice-canvas');
    for (const id of ['lattice-dimension', 'lattice-count', 'lattice-lags']) {
      $(id).addEventListener('change', () => {
        if (id === 'lattice-dimension') {
          $('lattice-lags').value = $(id).value === '2' ? '1,2' : '1,2,3';
        }
        this.fetch();
      });
    }
    $('lattice-planes').addEventListener('change', () => this.draw());
    $('lattice-reset').addEventListener('click', () => { this.zoom = 1; this.yaw = -0.6; this.pitch = 0.45; this.fetch(); });
    let drag = null;
    canvas.addEventListener('pointerdown', (e) => { drag = { x: e.clientX, y: e.clientY }; canvas.setPointerCapture(e.pointerId); });
    canvas.addEventListener('pointermove', (e) => {
      if (!drag) return;
      this.turn((e.clientX - drag.x) * 0.01, (e.clientY - drag.y) * 0.01);
      drag = { x: e.clientX, y: e.clientY };
    });
    canvas.addEventListener('pointerup', () => { drag = null; });
    canvas.addEventListener('wheel', (e) => { e.preventDefault(); this.zoomBy(e.deltaY < 0 ? 2 : 0.5); }, { passive: false });
    canvas.addEventListener('keydown', (e) => {
      const turns = { ArrowLeft: [-0.1, 0], ArrowRight: [0.1, 0], ArrowUp: [0, -0.1], ArrowDown: [0, 0.1] };
      if (turns[e.key]) { e.preventDefault(); this.turn(...turns[e.key]); }
      if (e.key === '+' || e.key === '=') { e.preventDefault(); this.zoomBy(2); }
      if (e.key === '-') { e.preventDefault(); this.zoomBy(0.5); }
    });
    reportListeners.push(() => this.fetch());
  },

  turn(dYaw, dPitch) {
    if (this.dimension !== 3) return;
    this.yaw += dYaw;
    this.pitch = Math.max(-1.5, Math.min(1.5, this.pitch + dPitch));
    this.draw();
  },

  zoomBy(factor) {
    const next = Math.max(1, Math.min(2 ** 60, this.zoom * factor));
    if (next === this.zoom) return;
    this.zoom = next;
    clearTimeout(this.pending);
    this.pending = setTimeout(() => this.fetch(), 120);
  },

  async fetch() {
    this.controller?.abort();
    const controller = new AbortController();
    this.controller = controller;
    const dimension = Number($('lattice-dimension').value);
    const params = {
      ...generatorParams(), dimension, count: $('lattice-count').value,
      lags: $('lattice-lags').value, zoom: this.zoom,
    };
    setStatus('lattice-status', 'Drawing the points…');
    try {
      const response = await request('lattice', params, { signal: controller.signal });
      const buffer = await response.arrayBuffer();
      if (controller.signal.aborted) return;
      this.points = new Float32Array(buffer);
      this.dimension = dimension;
      this.lags = $('lattice-lags').value.split(',').map((s) => Number(s.trim()));
      this.draw();
    } catch (error) {
      if (error.name === 'AbortError') return;
      this.points = null;
      this.draw();
      setStatus('lattice-status', error.message, true);
    }
  },

  // The shortest dual vector of this dimension, where the lags are consecutive.
  dual() {
    if (!analysis || !this.lags) return null;
    const consecutive = this.lags.every((lag, i) => lag === this.lags[0] + i);
    if (!consecutive) return null;
    const row = (analysis.spectral || []).find((r) => r.dimension === this.dimension);
    return row ? { h: row.vector.map(Number), row } : null;
  },

  project(x, y, z, size) {
    const cy = Math.cos(this.yaw), sy = Math.sin(this.yaw), cp = Math.cos(this.pitch), sp = Math.sin(this.pitch);
    const px = x - 0.5, py = y - 0.5, pz = z - 0.5;
    const rx = cy * px + sy * pz, rz = -sy * px + cy * pz;
    const ry = cp * py - sp * rz, depth = sp * py + cp * rz;
    const s = size / 1.85;
    return [size / 2 + rx * s, size / 2 - ry * s, depth];
  },

  draw() {
    const canvas = $('lattice-canvas');
    if (!canvas || $('view-lattice').hidden) return;
    const size = canvas.width;
    const ctx = canvas.getContext('2d');
    const started = performance.now();
    ctx.fillStyle = css('--plot-bg');
    ctx.fillRect(0, 0, size, size);
    const pts = this.points;
    const d = this.dimension;
    if (!pts) return;
    const n = Math.floor(pts.length / d);
    const dual = $('lattice-planes').checked ? this.dual() : null;
    let offset = 0, planes = 0;
    if (dual && n > 0) {
      // Every point lies on h.u = k + offset; the first point names the offset.
      let dot = 0;
      for (let k = 0; k < d; k++) dot += dual.h[k] * pts[k] / this.zoom;
      offset = dot - Math.floor(dot);
    }
    const margin = d === 2 ? 0.05 * size : 0;
    const span = size - 2 * margin;
    const toScreen = d === 2
      ? (x, y) => [margin + x * span, size - margin - y * span, 0]
      : (x, y, z) => this.project(x, y, z, size);

    const image = ctx.getImageData(0, 0, size, size);
    const pixels = new Uint32Array(image.data.buffer);
    const base = colorBytes(css('--point'));
    const colored = dual && Math.abs(dual.row.hyperplanes ?? Infinity) <= 64 * this.zoom;
    const palette = PLANE_COLORS.map(colorBytes);
    const dot = n < 5000 ? 2 : 1;
    for (let i = 0; i < n; i++) {
      const j = i * d;
      const [sx, sy] = toScreen(pts[j], pts[j + 1], d === 3 ? pts[j + 2] : 0);
      let color = base;
      if (colored) {
        let v = 0;
        for (let k = 0; k < d; k++) v += dual.h[k] * pts[j + k] / this.zoom;
        color = palette[((Math.round(v - offset) % 8) + 8) % 8];
      }
      const x0 = sx | 0, y0 = sy | 0;
      for (let a = 0; a < dot; a++) {
        for (let b = 0; b < dot; b++) {
          const x = x0 + a, y = y0 + b;
          if (x >= 0 && x < size && y >= 0 && y < size) pixels[y * size + x] = color;
        }
      }
    }
    ctx.putImageData(image, 0, 0);
    ctx.strokeStyle = css('--plot-fg');
    ctx.lineWidth = 1;
    if (d === 2) {
      ctx.strokeRect(margin, margin, span, span);
    } else {
      const corners = [];
      for (let c = 0; c < 8; c++) corners.push(this.project(c & 1, (c >> 1) & 1, (c >> 2) & 1, size));
      ctx.beginPath();
      for (let c = 0; c < 8; c++) {
        for (const bit of [1, 2, 4]) {
          if (!(c & bit)) { ctx.moveTo(corners[c][0], corners[c][1]); ctx.lineTo(corners[c | bit][0], corners[c | bit][1]); }
        }
      }
      ctx.stroke();
    }
    let note = '';
    if (dual) {
      planes = this.drawPlanes(ctx, dual.h, offset, toScreen);
      const kind = d === 2 ? 'lines' : 'planes';
      note = ` · ${fmt(dual.row.hyperplanes)} ${kind} in the cube, spacing ${fmt(dual.row.spacing, 3)}` +
        (planes > 0 ? `, ${planes} drawn` : planes < 0 ? `, ${-planes} here: too dense to draw` : '');
    } else if ($('lattice-planes').checked) {
      note = ' · lines and planes are drawn for consecutive lags';
    }
    const ms = performance.now() - started;
    measured.frameMs = ms;
    measured.framePoints = n;
    const zoomText = this.zoom > 1 ? ` · corner [0, 1/${fmt(this.zoom)})^${d}` : '';
    setStatus('lattice-status', `${n} points${zoomText}${note} · frame ${ms.toFixed(1)} ms`);
  },

  // Draws the lines (2-D) or the planes' outlines (3-D) of h.u = k + offset crossing the
  // window; returns how many were drawn, or minus how many cross it where too many do.
  drawPlanes(ctx, h, offset, toScreen) {
    const d = this.dimension, z = this.zoom;
    // In window coordinates X = u z: h.X = (k + offset) z.
    let lo = 0, hi = 0;
    for (let c = 0; c < 1 << d; c++) {
      let v = 0;
      for (let k = 0; k < d; k++) v += ((c >> k) & 1) * h[k];
      lo = Math.min(lo, v); hi = Math.max(hi, v);
    }
    const first = Math.ceil(lo / z - offset), last = Math.floor(hi / z - offset);
    const count = last - first + 1;
    if (count <= 0) return 0;
    if (count > (d === 2 ? 400 : 60)) return -count;
    ctx.save();
    ctx.globalAlpha = 0.6;
    for (let k = first; k <= last; k++) {
      const level = (k + offset) * z;
      const crossings = [];
      for (let c = 0; c < 1 << d; c++) {
        for (let axis = 0; axis < d; axis++) {
          if ((c >> axis) & 1) continue;
          // The edge from corner c along axis.
          let v = 0;
          for (let q = 0; q < d; q++) if (q !== axis) v += ((c >> q) & 1) * h[q];
          if (h[axis] === 0) continue;
          const t = (level - v) / h[axis];
          if (t < 0 || t > 1) continue;
          const p = [0, 0, 0];
          for (let q = 0; q < d; q++) p[q] = q === axis ? t : (c >> q) & 1;
          crossings.push(p);
        }
      }
      if (crossings.length < 2) continue;
      const screen = crossings.map((p) => toScreen(p[0], p[1], p[2]));
      const cx = screen.reduce((s, p) => s + p[0], 0) / screen.length;
      const cy = screen.reduce((s, p) => s + p[1], 0) / screen.length;
      screen.sort((p, q) => Math.atan2(p[1] - cy, p[0] - cx) - Math.atan2(q[1] - cy, q[0] - cx));
      ctx.strokeStyle = d === 3 ? PLANE_COLORS[((k % 8) + 8) % 8] : css('--accent');
      ctx.beginPath();
      ctx.moveTo(screen[0][0], screen[0][1]);
      for (const p of screen.slice(1)) ctx.lineTo(p[0], p[1]);
      if (d === 3) ctx.closePath();
      ctx.stroke();
    }
    ctx.restore();
    return count;
  },
};

// ---------------------------------------------------------------- sampling

const PARAMETERS = {
  uniform: ['min', 'max'],
  exponential: ['min', 'mean'],
  triangular: ['min', 'max', 'mode'],
  weibull: ['min', 'scale', 'shape'],
  normal: ['mean', 'sd'],
};
const ALL_PARAMETERS = ['min', 'max', 'mean', 'mode', 'scale', 'shape', 'sd'];

// Inverse Φ by Acklam's rational approximation (relative error below 1.2e-9): a picture's accuracy.
function normalQuantile(p) {
  const a = [-39.69683028665376, 220.9460984245205, -275.9285104469687, 138.357751867269, -30.66479806614716, 2.506628274631];
  const b = [-54.47609879822406, 161.5858368580409, -155.6989798598866, 66.80131188771972, -13.28068155288572];
  const c = [-0.007784894002430293, -0.3223964580411365, -2.400758277161838, -2.549732539343734, 4.374664141464968, 2.938163982698783];
  const e = [0.007784695709041462, 0.3224671290700398, 2.445134137142996, 3.754408661907416];
  const low = 0.02425;
  if (p < low) {
    const q = Math.sqrt(-2 * Math.log(p));
    return (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) / ((((e[0] * q + e[1]) * q + e[2]) * q + e[3]) * q + 1);
  }
  if (p > 1 - low) return -normalQuantile(1 - p);
  const q = p - 0.5, r = q * q;
  return (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
    (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1);
}

// Density and quantile of each distribution as the fit takes its parameters.
const LAWS = {
  uniform: (p) => ({
    pdf: (x) => (x >= p.min && x <= p.max ? 1 / (p.max - p.min) : 0),
    quantile: (u) => p.min + u * (p.max - p.min),
  }),
  exponential: (p) => {
    const scale = p.mean - p.min;
    return { pdf: (x) => (x >= p.min ? Math.exp(-(x - p.min) / scale) / scale : 0),
             quantile: (u) => p.min - scale * Math.log1p(-u) };
  },
  triangular: (p) => {
    const { min: a, max: b, mode: c } = p;
    return {
      pdf: (x) => (x < a || x > b ? 0 : x < c ? 2 * (x - a) / ((b - a) * (c - a)) : 2 * (b - x) / ((b - a) * (b - c))),
      quantile: (u) => (u <= (c - a) / (b - a) ? a + Math.sqrt((b - a) * (c - a) * u) : b - Math.sqrt((b - a) * (b - c) * (1 - u))),
    };
  },
  weibull: (p) => ({
    pdf: (x) => {
      if (x <= p.min) return 0;
      const t = (x - p.min) / p.scale;
      return (p.shape / p.scale) * t ** (p.shape - 1) * Math.exp(-(t ** p.shape));
    },
    quantile: (u) => p.min + p.scale * (-Math.log1p(-u)) ** (1 / p.shape),
  }),
  normal: (p) => ({
    pdf: (x) => Math.exp(-0.5 * ((x - p.mean) / p.sd) ** 2) / (p.sd * Math.sqrt(2 * Math.PI)),
    quantile: (u) => p.mean + p.sd * normalQuantile(u),
  }),
};

const sampling = {
  values: null, shown: 0, params: null, distribution: 'uniform', runId: 0, pairs: null,

  setup() {
    const select = $('sample-distribution');
    const enable = () => {
      const on = PARAMETERS[select.value];
      for (const name of ALL_PARAMETERS) $(`sample-${name}`).disabled = !on.includes(name);
    };
    select.addEventListener('change', enable);
    enable();
    $('sample-run').addEventListener('click', () => this.run());
  },

  parameters() {
    const distribution = $('sample-distribution').value;
    const params = {};
    for (const name of PARAMETERS[distribution]) params[name] = $(`sample-${name}`).value;
    return { distribution, params };
  },

  async run() {
    const runId = ++this.runId;
    const { distribution, params } = this.parameters();
    const count = Math.max(1, Math.min(1048576, Math.floor(numberField('sample-count', 1000))));
    const query = { ...generatorParams(), distribution, count, ...params };
    setStatus('sample-status', `Drawing ${count} samples…`);
    $('sample-fit').tBodies[0].textContent = '';
    $('sample-fit').tHead.textContent = '';
    try {
      const response = await request('sample', { ...query, format: 'f64' });
      const values = new Float64Array(await response.arrayBuffer());
      if (runId !== this.runId) return;
      this.values = values;
      this.distribution = distribution;
      this.params = Object.fromEntries(Object.entries(params).map(([k, v]) => [k, Number(v)]));
      this.law = LAWS[distribution](this.params);
      this.setupBins();
      this.shown = 0;
      this.pairs = null;
      this.fetchPairs(query, runId);
      this.fill(runId);
    } catch (error) {
      setStatus('sample-status', error.message, true);
    }
  },

  // The dialog's own run of the same fields: its pairs, its scale, its message.
  async fetchPairs(query, runId) {
    const fields = {
      zo: query.zo, m: query.m, a: query.a, c: query.c, distribution: query.distribution,
      iterations: query.count, min: query.min, max: query.distribution === 'weibull' ? query.scale : query.max,
      mean: query.mean, mode: query.mode, shape: query.shape,
    };
    try {
      const response = await request('pairs', fields);
      const pairs = new Float64Array(await response.arrayBuffer());
      if (runId !== this.runId) return;
      this.pairs = pairs;
      this.pairScale = Number(response.headers.get('X-Scale'));
      this.drawDialog(response.headers.get('X-Message') || '');
    } catch (error) {
      if (runId === this.runId) this.drawDialog(error.message);
    }
  },

  setupBins() {
    const sorted = Float64Array.from(this.values).sort();
    const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
    this.sorted = sorted;
    let lo = at(0.001), hi = at(0.999);
    if (this.distribution === 'uniform' || this.distribution === 'triangular') { lo = this.params.min; hi = this.params.max; }
    if (!(hi > lo)) { lo -= 0.5; hi += 0.5; }
    this.lo = lo; this.hi = hi;
    this.bins = new Float64Array(60);
  },

  // Adds the samples a frame at a time, with the fit's p-values at each power of ten.
  fill(runId) {
    const n = this.values.length;
    const checkpoints = [];
    for (let k = 1000; k < n; k *= 10) checkpoints.push(k);
    checkpoints.push(n);
    const chunk = Math.max(1, Math.ceil(n / 45));
    const width = (this.hi - this.lo) / this.bins.length;
    const step = () => {
      if (runId !== this.runId) return;
      const end = Math.min(n, this.shown + chunk);
      for (let i = this.shown; i < end; i++) {
        const b = Math.floor((this.values[i] - this.lo) / width);
        if (b >= 0 && b < this.bins.length) this.bins[b]++;
      }
      const before = this.shown;
      this.shown = end;
      for (const c of checkpoints) if (before < c && c <= end) this.fit(c, runId);
      this.redraw();
      setStatus('sample-status', `${this.shown} of ${n} samples`);
      if (this.shown < n) requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
  },

  async fit(count, runId) {
    const { distribution, params } = this.parameters();
    const body = new Blob([this.values.subarray(0, count)]);
    try {
      const doc = await getJson('fit', { distribution, ...params, 'input-format': 'double' }, { body });
      if (runId !== this.runId) return;
      const table = $('sample-fit');
      if (!table.tHead.rows.length) {
        table.tHead.innerHTML = '<tr><th>n</th><th>KS p</th><th>Anderson–Darling p</th><th>Cramér–von Mises p</th><th>χ² p</th><th>verdict</th></tr>';
      }
      const tr = document.createElement('tr');
      tr.dataset.count = count;
      cell(tr, String(count));
      for (const key of ['ks', 'andersonDarling', 'cramerVonMises', 'chiSquare']) {
        const p = doc[key]?.pValue;
        cell(tr, fmt(p, 3), typeof p === 'number' && p < 0.01 ? 'bad' : '');
      }
      const verdict = doc.verdict || {};
      cell(tr, verdict.text || verdict.grade || '', verdict.grade === 'consistent' ? 'good' : 'bad');
      const rows = [...table.tBodies[0].rows];
      const next = rows.find((r) => Number(r.dataset.count) > count);
      table.tBodies[0].insertBefore(tr, next || null);
    } catch (error) {
      if (runId === this.runId) setStatus('sample-status', error.message, true);
    }
  },

  redraw() {
    if (!this.values) return;
    this.drawHistogram();
    this.drawQq();
  },

  drawHistogram() {
    const canvas = $('sample-histogram');
    const ctx = canvas.getContext('2d');
    const W = canvas.width, H = canvas.height, pad = 24;
    ctx.fillStyle = css('--plot-bg'); ctx.fillRect(0, 0, W, H);
    const width = (this.hi - this.lo) / this.bins.length;
    const density = (x) => this.law.pdf(x) * this.shown * width;
    let top = Math.max(...this.bins);
    for (let i = 0; i <= 200; i++) top = Math.max(top, density(this.lo + (i / 200) * (this.hi - this.lo)) || 0);
    top = top * 1.08 || 1;
    const sx = (x) => pad + ((x - this.lo) / (this.hi - this.lo)) * (W - 2 * pad);
    const sy = (y) => H - pad - (y / top) * (H - 2 * pad);
    ctx.fillStyle = css('--accent');
    ctx.globalAlpha = 0.45;
    this.bins.forEach((count, i) => {
      const x0 = sx(this.lo + i * width), x1 = sx(this.lo + (i + 1) * width);
      ctx.fillRect(x0, sy(count), Math.max(1, x1 - x0 - 1), sy(0) - sy(count));
    });
    ctx.globalAlpha = 1;
    ctx.strokeStyle = css('--bad'); ctx.lineWidth = 2;
    ctx.beginPath();
    for (let i = 0; i <= 200; i++) {
      const x = this.lo + (i / 200) * (this.hi - this.lo);
      const y = density(x) || 0;
      if (i === 0) ctx.moveTo(sx(x), sy(y)); else ctx.lineTo(sx(x), sy(y));
    }
    ctx.stroke();
    ctx.fillStyle = css('--plot-fg'); ctx.font = '11px system-ui, sans-serif';
    ctx.fillText(fmt(this.lo, 3), pad, H - 8);
    ctx.textAlign = 'right'; ctx.fillText(fmt(this.hi, 3), W - pad, H - 8); ctx.textAlign = 'left';
  },

  drawQq() {
    const canvas = $('sample-qq');
    const ctx = canvas.getContext('2d');
    const W = canvas.width, H = canvas.height, pad = 24;
    ctx.fillStyle = css('--plot-bg'); ctx.fillRect(0, 0, W, H);
    const sorted = this.sorted, n = sorted.length;
    const marks = Math.min(n, 400);
    const pts = [];
    for (let i = 0; i < marks; i++) {
      const r = Math.min(n - 1, Math.floor(((i + 0.5) / marks) * n));
      pts.push([this.law.quantile((r + 0.5) / n), sorted[r]]);
    }
    const all = pts.flat().filter(Number.isFinite);
    const lo = Math.min(...all), hi = Math.max(...all);
    const s = (v) => pad + ((v - lo) / (hi - lo || 1)) * (W - 2 * pad);
    ctx.strokeStyle = css('--muted'); ctx.beginPath(); ctx.moveTo(s(lo), H - s(lo)); ctx.lineTo(s(hi), H - s(hi)); ctx.stroke();
    ctx.fillStyle = css('--accent');
    for (const [x, y] of pts) ctx.fillRect(s(x) - 1.5, H - s(y) - 1.5, 3, 3);
  },

  // The dialog's own picture: each pair a green pixel scaled by √N, red dotted axes.
  drawDialog(message) {
    const canvas = $('sample-dialog');
    const ctx = canvas.getContext('2d');
    const W = canvas.width, H = canvas.height, hw = W >> 1, hh = H >> 1;
    const image = ctx.createImageData(W, H);
    const pixels = new Uint32Array(image.data.buffer);
    pixels.fill(0xff000000);
    const put = (x, y, color) => {
      if (x >= -hw && x < hw && y > -hh && y <= hh) pixels[(hh - y) * W + (x + hw)] = color;
    };
    for (let i = -hw; i <= hw; i++) if (i % 10 === 0) put(i, 0, 0xff0000ff);
    for (let j = -hh; j < hh; j++) if (j % 10 === 0) put(0, j, 0xff0000ff);
    if (this.pairs) {
      const scale = this.pairScale;
      for (let i = 0; i + 1 < this.pairs.length; i += 2) {
        put(Math.trunc(this.pairs[i] * scale), Math.trunc(this.pairs[i + 1] * scale), 0xff00ff00);
      }
    }
    ctx.putImageData(image, 0, 0);
    if (message) {
      ctx.fillStyle = '#ccc'; ctx.font = '12px system-ui, sans-serif';
      ctx.fillText(message.slice(0, 60), 8, 18);
    }
  },
};

// ---------------------------------------------------------------- the battery

const GRADE_CLASS = { pass: '', unusual: 'warn', suspicious: 'warn', FAILURE: 'bad', failure: 'bad' };

const battery = {
  job: null,
  setup() {
    $('battery-start').addEventListener('click', () => this.start());
    $('battery-cancel').addEventListener('click', () => this.cancel());
  },
  row(name) {
    const body = $('battery-table').tBodies[0];
    let tr = [...body.rows].find((r) => r.dataset.test === name);
    if (!tr) {
      tr = document.createElement('tr');
      tr.dataset.test = name;
      for (let i = 0; i < 4; i++) cell(tr, '');
      tr.cells[0].textContent = name;
      body.appendChild(tr);
    }
    return tr;
  },
  start() {
    this.job?.cancel();
    $('battery-table').tBodies[0].textContent = '';
    $('battery-progress').value = 0;
    $('battery-start').disabled = true;
    $('battery-cancel').disabled = false;
    setStatus('battery-status', 'Running…');
    const done = (text, isError) => {
      $('battery-start').disabled = false;
      $('battery-cancel').disabled = true;
      setStatus('battery-status', text, isError);
    };
    this.job = startJob('test', { ...generatorParams(), level: $('battery-level').value }, {
      progress: ({ done: d, total: t }) => { if (t > 0) { $('battery-progress').max = t; $('battery-progress').value = d; } },
      step: (step) => {
        for (const test of step.tests || []) {
          const tr = this.row(test.name);
          if (tr.classList.contains('bad')) continue;
          tr.cells[1].textContent = fmt(test.values);
          tr.cells[2].textContent = fmt(test.p, 3);
          tr.cells[3].textContent = test.grade;
          tr.cells[3].className = GRADE_CLASS[test.grade] ?? '';
          if (test.grade === 'FAILURE' || test.grade === 'failure') tr.classList.add('bad');
        }
      },
      result: ([doc]) => {
        for (const test of doc.tests || []) {
          const tr = this.row(test.name);
          if (test.firstFailure != null) {
            tr.classList.add('bad');
            tr.cells[3].textContent = `failed at ${fmt(test.firstFailure)}`;
          } else if (!tr.classList.contains('bad')) {
            tr.cells[3].textContent = `passed to ${fmt(test.passedUpTo)}`;
          }
        }
        $('battery-progress').value = $('battery-progress').max;
        const failed = (doc.tests || []).filter((t) => t.firstFailure != null).length;
        const verdict = doc.verdict?.text || (failed ? `${failed} tests failed.` : 'Every test passed.');
        done(`${verdict} ${fmt(doc.valuesRead)} values read.`, false);
      },
      error: (message) => done(message, message !== 'stopped'),
    });
  },
  async cancel() {
    await this.job?.cancel();
    $('battery-start').disabled = false;
    $('battery-cancel').disabled = true;
    setStatus('battery-status', 'Cancelled.');
  },
};

// ---------------------------------------------------------------- the search

const search = {
  job: null,
  setup() {
    $('search-start').addEventListener('click', () => this.start());
    $('search-cancel').addEventListener('click', () => this.cancel());
  },
  start() {
    this.job?.cancel();
    const body = $('search-table').tBodies[0];
    body.textContent = '';
    $('search-progress').value = 0;
    $('search-start').disabled = true;
    $('search-cancel').disabled = false;
    setStatus('search-status', 'Searching…');
    const done = (text, isError) => {
      $('search-start').disabled = false;
      $('search-cancel').disabled = true;
      setStatus('search-status', text, isError);
    };
    const params = {
      m: $('search-m').value, c: $('search-c').value, dimensions: $('search-dimensions').value,
      random: $('search-random').value, best: $('search-best').value,
    };
    this.job = startJob('search', params, {
      progress: ({ done: d, total: t }) => {
        if (t > 0) { $('search-progress').max = t; $('search-progress').value = d; }
        setStatus('search-status', `Searching… ${fmt(d)} of ${fmt(t)} candidates`);
      },
      result: (docs) => {
        const [head, ...ranks] = docs;
        for (const r of ranks) {
          const tr = document.createElement('tr');
          cell(tr, String(r.rank));
          cell(tr, fmt(r.a));
          cell(tr, fmt(r.figure, 4));
          cell(tr, r.worst ? `(${r.worst.projection.join(',')}) ${fmt(r.worst.figure, 3)}` : '–');
          body.appendChild(tr);
        }
        $('search-progress').value = $('search-progress').max;
        done(`${fmt(head.examined)} of ${fmt(head.candidates)} candidates examined, ` +
             `${fmt(head.reachingPeriod)} reach the period.`, false);
      },
      error: (message) => done(message, message !== 'stopped'),
    });
  },
  async cancel() {
    await this.job?.cancel();
    $('search-start').disabled = false;
    $('search-cancel').disabled = true;
    setStatus('search-status', 'Cancelled.');
  },
};

// ---------------------------------------------------------------- start

window.addEventListener('error', (e) => measured.errors.push(String(e.message)));
document.addEventListener('DOMContentLoaded', () => {
  lattice.setup();
  sampling.setup();
  battery.setup();
  search.setup();
  setupTabs();
  setupTheme();
  setupGenerator();
});
