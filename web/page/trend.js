// The trend: the values the observe menus list, several at once, each series drawn on its own
// grid with its unit; the history is the server's, so a reload finds it; pause and CSV export.
'use strict';

const trend = {
  minutes: 5,
  series: new Map(),   // id -> series as the server keeps it
  since: 0,
  paused: false,
  selected: [],
  timer: null,
};

const TREND_COLOURS = ['#1f5fa8', '#b3261e', '#2e7d32', '#8a4baf', '#b26a00', '#00796b', '#5d4037', '#37474f'];

function mergeTrend(data) {
  trend.paused = !!data.paused;
  trend.selected = data.selected || [];
  const seen = new Set();
  for (const s of data.series || []) {
    seen.add(s.id);
    const old = trend.series.get(s.id);
    const last = old && old.points.length ? old.points[old.points.length - 1][0] : -Infinity;
    const points = old ? old.points.concat((s.points || []).filter((p) => p[0] > last)) : (s.points || []);
    trend.series.set(s.id, { ...s, points });
    for (const p of s.points || []) trend.since = Math.max(trend.since, p[0]);
  }
  for (const id of [...trend.series.keys()]) if (!seen.has(id)) trend.series.delete(id);
}

async function loadTrend(whole) {
  if (whole) { trend.series.clear(); trend.since = 0; }
  mergeTrend(await api('GET', trend.since ? `/api/trend?since=${trend.since}` : '/api/trend'));
}

// A point's value as the series' display format ("%.3f", "%g") gives it.
function formatted(format, x) {
  const m = /%[-+ 0#]*\d*(?:\.(\d+))?([fFeEgG])/.exec(format || '');
  if (!m || typeof x !== 'number') return String(x);
  const digits = m[1] === undefined ? 6 : Number(m[1]);
  if (m[2] === 'f' || m[2] === 'F') return x.toFixed(digits);
  if (m[2] === 'e' || m[2] === 'E') return x.toExponential(digits);
  return String(Number(x.toPrecision(Math.max(1, digits))));
}

function drawSeries(canvas, s, colour) {
  const ctx = canvas.getContext('2d');
  const w = canvas.width; const h = canvas.height;
  const left = 56; const right = 8; const top = 8; const bottom = 22;
  const now = Date.now(); const span = trend.minutes * 60000;
  const points = s.points.filter((p) => p[0] >= now - span);
  ctx.clearRect(0, 0, w, h);
  const ys = points.map((p) => p[1]);
  let lo = Math.min(...ys); let hi = Math.max(...ys);
  if (!isFinite(lo)) { lo = 0; hi = 1; }
  if (hi - lo < 1e-9) { lo -= Math.abs(lo) * 0.01 || 1; hi += Math.abs(hi) * 0.01 || 1; }
  const x = (t) => left + (w - left - right) * (1 - (now - t) / span);
  const y = (v) => top + (h - top - bottom) * (1 - (v - lo) / (hi - lo));
  ctx.font = '11px system-ui, sans-serif';
  ctx.fillStyle = '#5b6470';
  ctx.strokeStyle = '#e3e6ea';
  ctx.lineWidth = 1;
  for (let i = 0; i <= 4; i++) {  // the value grid, labelled
    const v = lo + ((hi - lo) * i) / 4;
    ctx.beginPath(); ctx.moveTo(left, y(v)); ctx.lineTo(w - right, y(v)); ctx.stroke();
    ctx.fillText(Number(v.toPrecision(5)).toString(), 2, y(v) + 4);
  }
  for (let m = 0; m <= trend.minutes; m++) {  // one line a minute
    const t = now - m * 60000;
    ctx.beginPath(); ctx.moveTo(x(t), top); ctx.lineTo(x(t), h - bottom); ctx.stroke();
    if (m > 0 && (trend.minutes <= 10 || m % 5 === 0)) ctx.fillText(`-${m} min`, x(t) - 14, h - 6);
  }
  ctx.strokeStyle = colour;
  ctx.lineWidth = 2;
  ctx.beginPath();
  points.forEach(([t, v], i) => (i ? ctx.lineTo(x(t), y(v)) : ctx.moveTo(x(t), y(v))));
  ctx.stroke();
  const last = points[points.length - 1];  // the newest point, seen even when it is the only one
  if (last) {
    ctx.fillStyle = colour;
    ctx.beginPath(); ctx.arc(x(last[0]), y(last[1]), 3.5, 0, 2 * Math.PI); ctx.fill();
  }
}

function renderTrend() {
  const box = document.getElementById('trend-plots');
  if (!box) return;
  const pause = document.getElementById('trend-pause');
  pause.textContent = trend.paused ? 'Resume' : 'Pause';
  pause.setAttribute('aria-pressed', String(trend.paused));
  const span = Date.now() - trend.minutes * 60000;
  const shown = [...trend.series.values()].filter((s) => s.open || s.points.some((p) => p[0] >= span));
  shown.sort((a, b) => (a.name === b.name ? a.id - b.id : trend.selected.indexOf(a.name) - trend.selected.indexOf(b.name)));
  if (!shown.length) {
    box.replaceChildren(el('p', { class: 'muted' }, trend.selected.length ? 'Waiting for the first values…' : 'Choose the values to follow.'));
    return;
  }
  const width = Math.max(280, Math.min(900, box.clientWidth || 720));
  box.replaceChildren(...shown.map((s, i) => {
    const last = s.points[s.points.length - 1];
    const canvas = el('canvas', { width, height: 170, role: 'img',
      'aria-label': `${s.label} over the last ${trend.minutes} minutes${last ? `, now ${formatted(s.format, last[1])} ${s.unit || ''}` : ''}` });
    drawSeries(canvas, s, TREND_COLOURS[i % TREND_COLOURS.length]);
    return el('figure', { class: 'trend-series', 'data-series': s.id, 'data-name': s.name },
      el('figcaption', {}, el('strong', {}, s.label), s.unit ? ` (${s.unit})` : '',
        last ? el('span', { class: 'trend-last' }, ` now ${formatted(s.format, last[1])} ${s.unit || ''}`) : null,
        s.open ? null : el('span', { class: 'chip stale' }, 'ended')),
      canvas);
  }));
}

async function chooseTrend() {
  const names = [...document.querySelectorAll('#trend-sources input:checked')].map((c) => c.value);
  try {
    mergeTrend(await api('POST', '/api/trend', { names }));
    renderTrend();
  } catch (e) { notify(e.message); announce(e.message); }
}

async function showTrend() {
  const sources = await api('GET', '/api/trend/sources');
  await loadTrend(true);
  const boxes = sources.map((s) => el('label', { class: 'check' },
    el('input', { type: 'checkbox', value: s.name, checked: trend.selected.includes(s.name), onchange: chooseTrend }),
    `${s.label}${s.unit ? ` (${s.unit})` : ''}`));
  const minutes = el('select', { id: 'trend-minutes', 'aria-label': 'Time shown' },
    ...[5, 15, 60].map((m) => el('option', { value: m, selected: m === trend.minutes }, `${m} min`)));
  minutes.addEventListener('change', () => { trend.minutes = Number(minutes.value); renderTrend(); });
  view().replaceChildren(el('h2', {}, 'Trend'),
    el('fieldset', { id: 'trend-sources' }, el('legend', {}, 'Values to follow (at most 8)'), ...boxes),
    el('p', { class: 'buttons' },
      el('button', { type: 'button', id: 'trend-pause', 'aria-pressed': 'false', onclick: pauseTrend }, 'Pause'), ' ',
      el('a', { href: '/api/trend.csv', download: 'trend.csv', id: 'trend-csv', class: 'button' }, 'Export CSV'), ' ',
      el('label', {}, 'Show ', minutes)),
    el('div', { id: 'trend-plots' }));
  renderTrend();
  clearInterval(trend.timer);
  trend.timer = setInterval(async () => {
    if (state.route !== 'trend') { clearInterval(trend.timer); return; }
    if (document.hidden) return;
    try { await loadTrend(false); renderTrend(); } catch (e) { /* the next tick tries again */ }
  }, 2000);
}

async function pauseTrend() {
  try {
    mergeTrend(await api('POST', '/api/trend/pause', { paused: !trend.paused }));
    renderTrend();
    notify(trend.paused ? 'Trend paused' : 'Trend resumed');
  } catch (e) { notify(e.message); }
}
