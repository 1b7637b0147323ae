// The operator's page: everything shown comes from the server's JSON interface, which derives
// it from the device description; this script only lays it out and sends the operator's input.
'use strict';

const state = {
  csrf: '',
  lang: 'en',
  route: '',
  values: new Map(),   // variable name -> last text shown, to highlight changes
  dynamic: new Set(),  // dynamic variables currently shown
  trend: [],           // [time ms, value] of the primary value
  trendName: '',
  trendUnit: '',
  runPoll: null,
  promptShown: 0,
};

const TREND_MINUTES = 5;
const LIVE_PERIOD_MS = 2000;

// --- Helpers -------------------------------------------------------------------------------

function el(tag, attrs, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs || {})) {
    if (v === undefined || v === null || v === false) continue;
    if (k === 'class') e.className = v;
    else if (k.startsWith('on')) e.addEventListener(k.slice(2), v);
    else e.setAttribute(k, v === true ? '' : v);
  }
  for (const c of children) {
    if (c === null || c === undefined) continue;
    e.append(c instanceof Node ? c : document.createTextNode(String(c)));
  }
  return e;
}

class ApiError extends Error {
  constructor(status, message) { super(message); this.status = status; }
}

async function api(method, path, body) {
  const sep = path.includes('?') ? '&' : '?';
  const url = method === 'GET' ? `${path}${sep}lang=${state.lang}` : path;
  const init = { method, headers: {} };
  if (method !== 'GET') {
    init.headers['X-CSRF-Token'] = state.csrf;
    init.headers['Content-Type'] = 'application/json';
    init.body = JSON.stringify(body || {});
  }
  const res = await fetch(url, init);
  const data = await res.json().catch(() => ({}));
  if (!res.ok) throw new ApiError(res.status, data.error || res.statusText);
  return data;
}

function notify(text) {
  const m = document.getElementById('message');
  m.textContent = text;
  m.hidden = false;
  clearTimeout(notify.timer);
  notify.timer = setTimeout(() => { m.hidden = true; }, 5000);
}

function view() { return document.getElementById('view'); }

// --- Header --------------------------------------------------------------------------------

async function loadHeader() {
  const h = await api('GET', '/api/header');
  const tag = h.identity.find((v) => v.name === 'tag');
  document.getElementById('device-tag').textContent = tag ? tag.text : '';
  const dl = document.getElementById('identity-list');
  dl.replaceChildren();
  for (const v of h.identity) {
    if (v.name === 'tag') continue;
    dl.append(el('dt', {}, v.label), el('dd', { 'data-name': v.name }, v.text));
  }
  dl.append(el('dt', {}, 'Unique ID'), el('dd', { id: 'unique-id' }, h.uniqueId));

  const list = document.getElementById('status-list');
  list.replaceChildren();
  const s = h.status;
  const link = s.link || {};
  list.append(el('li', { class: link.online ? 'good' : 'on', id: 'status-link' },
    `${link.online ? 'Online' : 'Offline'}: ${link.link || ''}`));
  list.append(el('li', { class: s.header.value ? 'on' : 'good', id: 'status-header' },
    `${s.header.label}: ${s.header.text}`));
  list.append(el('li', { class: s.configChanged.set ? 'on' : '', id: 'status-config-changed', title: s.configChanged.text },
    `Configuration changed: ${s.configChanged.set ? 'yes' : 'no'}`));
  for (const b of s.device.bits || []) {
    if (b.set && b.mask !== 0x40) list.append(el('li', { class: 'on' }, b.text));
  }
  for (const b of s.communication.bits || []) {
    if (b.set) list.append(el('li', { class: 'on' }, b.text));
  }
  const last = s.lastCommunication;
  if (last && last.value) list.append(el('li', { class: 'on' }, `${last.label}: ${last.text}`));
}

// --- Menu tree -----------------------------------------------------------------------------

async function loadTree() {
  const tree = await api('GET', '/api/tree');
  const build = (node) => el('li', {},
    el('a', { href: `#menu/${node.name}`, 'data-menu': node.name }, node.label),
    node.children.length ? el('ul', {}, ...node.children.map(build)) : null);
  document.getElementById('tree').replaceChildren(el('ul', {}, build(tree)));
  markTree();
}

function markTree() {
  const current = state.route.startsWith('menu/') ? state.route.slice(5) : '';
  for (const a of document.querySelectorAll('#tree a')) {
    a.classList.toggle('current', a.dataset.menu === current);
  }
}

// --- Variables -----------------------------------------------------------------------------

function rangeText(v) {
  if (v.min === undefined && v.max === undefined) return '';
  const lo = v.min === null || v.min === undefined ? '' : v.min;
  const hi = v.max === null || v.max === undefined ? '' : v.max;
  if (Math.abs(Number(lo)) >= 1e21 && Math.abs(Number(hi)) >= 1e21) return '';
  return `${lo} … ${hi}`;
}

function control(v) {
  // The codes are typed blind and never shown.
  if (v.secret) return el('input', { type: 'password', name: 'value', 'aria-label': v.label, autocomplete: 'off' });
  switch (v.type) {
    case 'enum':
      // A value that is no entry offered now is not preselected as another one.
      return el('select', { name: 'value', 'aria-label': v.label },
        v.options.some((o) => o.value === v.value) ? null : el('option', { value: '', selected: true, disabled: true }, v.text || ''),
        ...v.options.map((o) => el('option', { value: o.value, selected: o.value === v.value }, o.text)));
    case 'bitenum':
      return el('span', { class: 'bits' }, ...v.bits.map((b) => el('label', {},
        el('input', { type: 'checkbox', name: 'bit', value: b.mask, checked: b.set }), b.text)));
    case 'float':
    case 'integer':
    case 'unsigned':
    case 'index': {
      const i = el('input', { type: 'number', name: 'value', step: v.type === 'float' ? 'any' : '1',
        'aria-label': v.label, value: v.value ?? '' });
      if (v.min !== null && v.min !== undefined && Math.abs(v.min) < 1e21) i.min = v.min;
      if (v.max !== null && v.max !== undefined && Math.abs(v.max) < 1e21) i.max = v.max;
      return i;
    }
    case 'date': {
      const m = /^(\d{2})\/(\d{2})\/(\d{4})$/.exec(v.value || '');
      return el('input', { type: 'date', name: 'value', 'aria-label': v.label,
        value: m ? `${m[3]}-${m[2]}-${m[1]}` : '' });
    }
    default:
      return el('input', { type: 'text', name: 'value', 'aria-label': v.label,
        maxlength: v.length || null, value: v.value ?? '' });
  }
}

function controlValue(form, v) {
  if (v.type === 'bitenum') {
    let mask = 0;
    for (const c of form.querySelectorAll('input[name=bit]')) if (c.checked) mask |= Number(c.value);
    return mask;
  }
  const raw = form.elements.value.value;
  if (v.type === 'date') {
    const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(raw);
    return m ? `${m[3]}/${m[2]}/${m[1]}` : raw;
  }
  if (!v.secret && ['enum', 'float', 'integer', 'unsigned', 'index'].includes(v.type)) {
    return raw.trim() === '' ? raw : Number(raw);
  }
  return raw;
}

function shownKey(v) { return `${v.text}\u0000${v.unit || ''}`; }

function valueCell(v) {
  return el('span', { class: 'value', 'data-value': v.name }, v.text,
    v.unit ? el('span', { class: 'unit' }, v.unit) : null);
}

function variableRow(v) {
  const row = el('div', { class: 'row', 'data-name': v.name, 'data-type': v.type },
    el('span', { class: 'label' }, v.label, v.help ? el('span', { class: 'help' }, v.help) : null));
  const cell = el('div', { class: 'cell' });
  cell.append(valueCell(v));
  if (v.readOnly) {
    cell.append(el('span', { class: 'ro', title: 'read only' }, 'read only'));
  } else {
    cell.append(el('button', { type: 'button', class: 'edit-button', onclick: () => startEdit(v.name, cell, row) }, 'Edit'));
  }
  cell.append(el('span', { class: 'error', 'data-error': v.name }));
  row.append(cell);
  if (state.values.has(v.name) && state.values.get(v.name) !== shownKey(v)) row.classList.add('changed');
  state.values.set(v.name, shownKey(v));
  if (v.dynamic) state.dynamic.add(v.name);
  return row;
}

// The edit control, built from the variable as it is once its pre-edit actions ran: only the
// enumeration entries valid now, the range and length the server checks as well.
function editForm(v, row) {
  const range = rangeText(v);
  const form = el('form', { class: 'edit', 'data-edit': v.name, novalidate: true },
    control(v), v.unit ? el('span', { class: 'unit' }, v.unit) : null,
    range ? el('span', { class: 'range' }, `range ${range}`) : null,
    v.length ? el('span', { class: 'range' }, `up to ${v.length} characters`) : null,
    el('button', { type: 'submit' }, 'Write'),
    el('button', { type: 'button', onclick: () => { form.remove(); } }, 'Cancel'));
  form.addEventListener('submit', (ev) => { ev.preventDefault(); write(v, form, row); });
  return form;
}

async function startEdit(name, cell, row) {
  const error = row.querySelector('.error');
  error.textContent = '';
  try {
    const v = await api('POST', `/api/edit?lang=${state.lang}`, { name });
    const old = cell.querySelector('form.edit');
    const form = editForm(v, row);
    if (old) old.replaceWith(form); else cell.querySelector('.edit-button').after(form);
    const first = form.querySelector('input, select');
    if (first) first.focus();
  } catch (e) {
    error.textContent = e.message;
  }
}

async function write(v, form, row) {
  const error = row.querySelector('.error');
  error.textContent = '';
  if (form.elements.value && !form.elements.value.checkValidity()) {
    error.textContent = form.elements.value.validationMessage;
    return;
  }
  try {
    const r = await api('POST', `/api/write?lang=${state.lang}`, { name: v.name, value: controlValue(form, v) });
    const notes = [r.warning, r.notice].filter(Boolean);
    notify(notes.length ? `${v.label}: ${notes.join('; ')}` :
      r.changes.map((c) => `${c.label}: ${c.before} → ${c.after}`).join('\n') || `${v.label} written`);
    await refreshAll();
  } catch (e) {
    error.textContent = e.message;
  }
}

// --- Menus ---------------------------------------------------------------------------------

function menuSection(menu, level) {
  const s = el('section', { class: 'menu', 'data-menu': menu.name },
    level > 0 ? el('h3', {}, el('a', { href: `#menu/${menu.name}`, class: 'submenu' }, menu.label)) : null);
  for (const e of menu.entries || []) {
    if (e.kind === 'variable') s.append(variableRow(e));
    else if (e.entries) s.append(menuSection(e, level + 1));
    else s.append(el('p', {}, el('a', { href: `#menu/${e.name}`, class: 'submenu' }, `${e.label} ›`)));
  }
  return s;
}

async function showMenu(name) {
  const menu = await api('GET', `/api/menu/${encodeURIComponent(name)}?depth=2`);
  state.dynamic.clear();
  view().replaceChildren(el('h2', { id: 'menu-title' }, menu.label), menuSection(menu, 0));
}

// --- Live values and trend -----------------------------------------------------------------

async function refreshDynamic() {
  if (!state.dynamic.size || !state.route.startsWith('menu/')) return;
  const names = [...state.dynamic].join(',');
  const vars = await api('GET', `/api/variables?names=${names}&refresh=1`);
  for (const [name, v] of Object.entries(vars)) {
    const cell = document.querySelector(`[data-value="${name}"]`);
    if (!cell) continue;
    const next = valueCell(v);
    if (state.values.get(name) !== shownKey(v)) next.classList.add('changed');
    state.values.set(name, shownKey(v));
    cell.replaceWith(next);
  }
}

async function sampleTrend() {
  const live = await api('GET', '/api/live');
  if (!live.primary || typeof live.primary.value !== 'number') return;
  state.trendName = live.primary.label;
  state.trendUnit = live.primary.unit;
  state.trend.push([Date.now(), live.primary.value]);
  const since = Date.now() - TREND_MINUTES * 60000;
  while (state.trend.length && state.trend[0][0] < since) state.trend.shift();
  if (state.route === 'trend') drawTrend();
}

function drawTrend() {
  const canvas = document.getElementById('trend-plot');
  if (!canvas) return;
  const ctx = canvas.getContext('2d');
  const w = canvas.width; const h = canvas.height; const pad = 40;
  ctx.clearRect(0, 0, w, h);
  ctx.strokeStyle = '#c9ced6';
  ctx.strokeRect(pad, 10, w - pad - 10, h - pad - 10);
  const now = Date.now(); const span = TREND_MINUTES * 60000;
  const ys = state.trend.map((p) => p[1]);
  let lo = Math.min(...ys); let hi = Math.max(...ys);
  if (!isFinite(lo)) { lo = 0; hi = 1; }
  if (hi - lo < 1e-9) { lo -= 1; hi += 1; }
  const x = (t) => pad + (w - pad - 10) * (1 - (now - t) / span);
  const y = (v) => 10 + (h - pad - 10) * (1 - (v - lo) / (hi - lo));
  ctx.fillStyle = '#5b6470';
  ctx.font = '11px sans-serif';
  ctx.fillText(hi.toPrecision(4), 2, 18);
  ctx.fillText(lo.toPrecision(4), 2, h - pad);
  ctx.fillText(`-${TREND_MINUTES} min`, pad, h - pad + 14);
  ctx.fillText('now', w - 35, h - pad + 14);
  ctx.strokeStyle = '#1f5fa8';
  ctx.lineWidth = 2;
  ctx.beginPath();
  state.trend.forEach(([t, v], i) => (i ? ctx.lineTo(x(t), y(v)) : ctx.moveTo(x(t), y(v))));
  ctx.stroke();
  const last = state.trend[state.trend.length - 1];
  const out = document.getElementById('trend-value');
  if (out && last) out.textContent = `${state.trendName}: ${last[1]} ${state.trendUnit}`;
}

function showTrend() {
  view().replaceChildren(el('h2', {}, 'Trend of the primary value'),
    el('p', { id: 'trend-value' }),
    el('canvas', { id: 'trend-plot', width: 720, height: 260 }));
  drawTrend();
}

// --- Methods -------------------------------------------------------------------------------

async function showMethods() {
  const methods = await api('GET', '/api/methods');
  const list = el('ul', { id: 'method-list' }, ...methods.map((m) => el('li', {},
    el('button', { type: 'button', 'data-method': m.name, onclick: () => startMethod(m.name) }, m.label),
    m.help ? el('span', { class: 'help' }, ` ${m.help}`) : null)));
  view().replaceChildren(el('h2', {}, 'Methods'), list,
    el('h3', {}, 'Transcript'), el('div', { class: 'transcript', id: 'transcript' }),
    el('p', { id: 'method-outcome' }));
  const run = await api('GET', '/api/run');
  showRun(run);
}

async function startMethod(name) {
  try {
    const run = await api('POST', `/api/methods/${encodeURIComponent(name)}?lang=${state.lang}`);
    showRun(run);
  } catch (e) { notify(e.message); }
}

function showRun(run) {
  const t = document.getElementById('transcript');
  if (t) t.replaceChildren(...(run.transcript || []).map((l) => el('div', {}, l.text)));
  const outcome = document.getElementById('method-outcome');
  if (outcome) {
    outcome.textContent = run.state === 'finished' ? `${run.label}: ${run.outcome}${run.error ? ` (${run.error})` : ''}` :
      run.state === 'running' ? `${run.label}: running` : '';
  }
  const dialog = document.getElementById('prompt-dialog');
  if (run.prompt && run.prompt.id !== state.promptShown) {
    state.promptShown = run.prompt.id;
    showPrompt(run);
  } else if (!run.prompt && dialog.open) {
    dialog.close();
  }
  clearTimeout(state.runPoll);
  if (run.state === 'running') {
    state.runPoll = setTimeout(async () => showRun(await api('GET', '/api/run')), 300);
  } else if (run.state === 'finished' && state.lastFinished !== run.transcript.length + run.method) {
    state.lastFinished = run.transcript.length + run.method;
    refreshHeaderQuietly();
  }
}

function showPrompt(run) {
  const p = run.prompt;
  const dialog = document.getElementById('prompt-dialog');
  document.getElementById('prompt-method').textContent = run.label;
  document.getElementById('prompt-text').textContent = p.text;
  document.getElementById('prompt-refused').textContent = p.refused ? `Refused: ${p.refused}` : '';
  const valueBox = document.getElementById('prompt-value');
  const input = document.getElementById('prompt-input');
  valueBox.hidden = p.kind !== 'value';
  if (p.kind === 'value') {
    const v = p.variable || {};
    document.getElementById('prompt-value-label').textContent = v.label || v.name || '';
    document.getElementById('prompt-unit').textContent = v.unit || '';
    document.getElementById('prompt-offered').textContent = v.offered ? `(${v.offered})` : '';
    // Entries are answered by code or text; the range is shown, the host checks the answer.
    input.type = v.entries ? 'text' : 'number';
    if (v.min !== undefined) input.min = v.min; else input.removeAttribute('min');
    if (v.max !== undefined) input.max = v.max; else input.removeAttribute('max');
    input.value = p.proposed;
  }
  // Escape cancels the dialog: that aborts, as the Abort button does.
  let cancelled = false;
  dialog.oncancel = () => { cancelled = true; };
  dialog.onclose = async () => {
    const choice = cancelled ? 'abort' : dialog.returnValue;
    let answer = choice === 'abort' ? 'abort' : 'ok';
    if (choice === 'ok' && p.kind === 'value' && input.value.trim() !== '') answer = input.value.trim();
    try {
      showRun(await api('POST', '/api/run/answer', { prompt: p.id, answer }));
    } catch (e) { notify(e.message); }
  };
  dialog.returnValue = '';
  if (!dialog.open) dialog.showModal();
}

// --- Configuration -------------------------------------------------------------------------

async function withProgress(what, job) {
  const bar = document.getElementById('config-progress');
  const label = document.getElementById('config-progress-label');
  bar.hidden = false; bar.removeAttribute('value');
  label.textContent = what;
  let polling = true;
  const poll = async () => {
    while (polling) {
      try {
        const p = await api('GET', '/api/progress');
        if (polling && p.busy && p.all) { bar.max = p.all; bar.value = p.done; label.textContent = `${what} ${p.done}/${p.all}`; }
      } catch (e) { /* the job reports its own failure */ }
      await new Promise((r) => setTimeout(r, 150));
    }
  };
  poll();
  try {
    return await job();
  } finally {
    polling = false;
    bar.hidden = true;
    label.textContent = '';
  }
}

async function configFile() {
  const input = document.getElementById('config-file');
  if (!input.files.length) throw new Error('Choose a configuration file first');
  return input.files[0].text();
}

function configResult(...children) {
  document.getElementById('config-result').replaceChildren(...children);
}

async function uploadConfig() {
  try {
    const r = await withProgress('Reading the device', () => api('POST', '/api/upload'));
    configResult(el('p', { id: 'upload-done' }, `Read ${r.read} values from the device (${r.date})` +
      (r.refused ? `; the device refused ${r.refused}` : '') + '.'));
    await refreshHeaderQuietly();
  } catch (e) { configResult(el('p', { class: 'error' }, e.message)); }
}

async function compareConfig() {
  try {
    const file = await configFile();
    const r = await withProgress('Reading the device', () => api('POST', `/api/compare?lang=${state.lang}`, { file }));
    if (!r.differences) {
      configResult(el('p', { id: 'compare-same' }, 'The file and the device hold the same configuration.'));
      return;
    }
    const parts = [el('p', { id: 'compare-summary' }, `${r.differences} item(s) differ between the file (${r.fileTag}, ${r.fileDate}) and the device` +
      (r.sameKind ? '.' : '; the file is for another kind of device.'))];
    for (const g of r.groups) {
      parts.push(el('h3', {}, g.menu || 'Not in a menu'), el('table', { class: 'diff' },
        el('tr', {}, el('th', {}, 'Item'), el('th', {}, 'File'), el('th', {}, 'Device')),
        ...g.items.map((i) => el('tr', { 'data-name': i.name }, el('td', {}, i.label), el('td', {}, i.file), el('td', {}, i.device)))));
    }
    configResult(el('div', { id: 'compare-result' }, ...parts));
  } catch (e) { configResult(el('p', { class: 'error' }, e.message)); }
}

const DOWNLOAD_STATES = { written: 'written', refused: 'refused', skipped: 'skipped (not valid)', failed: 'failed', 'not written': 'not written' };

function downloadTable(items, dryRun) {
  return el('table', { class: 'diff', id: dryRun ? 'download-plan' : 'download-result' },
    el('tr', {}, el('th', {}, 'Item'), el('th', {}, 'Device now'), el('th', {}, 'From the file'), el('th', {}, dryRun ? 'Would be' : 'Outcome')),
    ...items.map((i) => el('tr', { 'data-name': i.name }, el('td', {}, i.label), el('td', {}, i.device), el('td', {}, i.file),
      el('td', {}, (dryRun && i.state === 'written' ? 'written' : DOWNLOAD_STATES[i.state] || i.state) + (i.reason ? `: ${i.reason}` : '')))));
}

async function downloadConfig() {
  try {
    const file = await configFile();
    const plan = await withProgress('Reading the device', () => api('POST', `/api/download?lang=${state.lang}`, { file, dryRun: true }));
    if (!plan.items.length) {
      configResult(el('p', { id: 'download-nothing' }, 'The device already holds every value of the file; nothing to download.'));
      return;
    }
    const writable = plan.items.filter((i) => i.state === 'written').length;
    const confirm = el('button', { type: 'button', id: 'download-confirm', class: 'danger', disabled: !writable }, `Write ${writable} value(s) to the device`);
    const cancel = el('button', { type: 'button', onclick: () => configResult() }, 'Cancel');
    confirm.addEventListener('click', async () => {
      confirm.disabled = true;
      try {
        const done = await withProgress('Downloading', () => api('POST', `/api/download?lang=${state.lang}`, { file, dryRun: false }));
        configResult(el('p', { id: 'download-done' }, done.stopped ? `The download stopped: ${done.stopped}` : 'Download finished.'),
          downloadTable(done.items, false));
        await refreshAll();
      } catch (e) { configResult(el('p', { class: 'error' }, e.message)); }
    });
    configResult(el('p', {}, `The download would change ${plan.items.length} item(s), in this order:`),
      downloadTable(plan.items, true), el('p', {}, confirm, ' ', cancel));
  } catch (e) { configResult(el('p', { class: 'error' }, e.message)); }
}

function showConfig() {
  view().replaceChildren(el('h2', {}, 'Configuration'),
    el('p', { class: 'buttons' },
      el('button', { type: 'button', id: 'config-upload', onclick: uploadConfig }, 'Upload from device'), ' ',
      el('a', { href: '/api/configuration', download: '', id: 'config-save', class: 'button' }, 'Save as file')),
    el('p', {}, el('label', {}, 'Configuration file ', el('input', { type: 'file', id: 'config-file', accept: '.json,application/json' })), ' ',
      el('button', { type: 'button', id: 'config-compare', onclick: compareConfig }, 'Compare with device'), ' ',
      el('button', { type: 'button', id: 'config-download', onclick: downloadConfig }, 'Download to device…')),
    el('p', {}, el('progress', { id: 'config-progress', hidden: true }), ' ', el('span', { id: 'config-progress-label' })),
    el('div', { id: 'config-result' }));
}

// --- Report --------------------------------------------------------------------------------

async function showReport() {
  const r = await api('GET', '/api/report');
  const body = el('div', { class: 'report', id: 'report' });
  const id = el('table', {}, ...r.header.identity.map((v) => el('tr', {}, el('th', {}, v.label), el('td', {}, v.text))),
    el('tr', {}, el('th', {}, 'Unique ID'), el('td', {}, r.header.uniqueId)));
  body.append(el('h2', {}, 'Configuration report'), el('p', {}, `Generated ${r.generated}`), id);
  const walk = (menu, level) => {
    const rows = [];
    for (const e of menu.entries || []) {
      if (e.kind === 'variable') rows.push(el('tr', { 'data-name': e.name }, el('td', {}, e.label), el('td', {}, e.text), el('td', {}, e.unit)));
    }
    if (rows.length) body.append(el(level > 2 ? 'h4' : 'h3', {}, menu.label), el('table', {}, ...rows));
    for (const e of menu.entries || []) if (e.kind === 'menu' && e.entries) walk(e, level + 1);
  };
  if (r.menu) walk(r.menu, 1);
  view().replaceChildren(el('button', { type: 'button', class: 'noprint', onclick: () => window.print() }, 'Print'), body);
}

// --- Routing -------------------------------------------------------------------------------

async function route() {
  state.route = location.hash.replace(/^#/, '') || 'menu/root_menu';
  for (const a of document.querySelectorAll('.tools a')) a.classList.toggle('active', `#${state.route}`.startsWith(a.getAttribute('href')));
  markTree();
  try {
    if (state.route.startsWith('menu/')) await showMenu(state.route.slice(5));
    else if (state.route === 'methods') await showMethods();
    else if (state.route === 'config') showConfig();
    else if (state.route === 'trend') showTrend();
    else if (state.route === 'report') await showReport();
    else view().replaceChildren(el('p', {}, 'Nothing here.'));
  } catch (e) {
    view().replaceChildren(el('p', { class: 'error' }, e.message));
  }
}

async function refreshAll() {
  await Promise.all([loadHeader(), loadTree()]);
  if (state.route.startsWith('menu/')) await showMenu(state.route.slice(5));
}

async function refreshHeaderQuietly() {
  try { await loadHeader(); } catch (e) { /* shown on the next refresh */ }
}

async function start() {
  const s = await api('GET', '/api/session');
  state.csrf = s.csrf;
  state.lang = new URLSearchParams(location.search).get('lang') || s.language;
  const select = document.getElementById('language');
  for (const l of s.languages) select.append(el('option', { value: l, selected: l === state.lang }, l));
  select.addEventListener('change', async () => { state.lang = select.value; await refreshAll(); if (!state.route.startsWith('menu/')) await route(); });
  document.title = `${s.manufacturer} ${s.device}`;
  window.addEventListener('hashchange', route);
  await Promise.all([loadHeader(), loadTree()]);
  await route();
  setInterval(() => {
    if (document.hidden) return;
    refreshDynamic().catch(() => {});
    sampleTrend().catch(() => {});
    refreshHeaderQuietly();
  }, LIVE_PERIOD_MS);
  sampleTrend().catch(() => {});
}

start().catch((e) => { view().replaceChildren(el('p', { class: 'error' }, e.message)); });
