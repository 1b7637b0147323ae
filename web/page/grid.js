// The parameter grid of a menu: each variable with its value, unit, range or entries and state,
// the edits under way (kept while other rows are written, sent one by one or together) and the
// session's change log.
'use strict';

const edits = {
  pending: new Map(),   // name -> {v: the Variable the edit started from, draft, error}
  refused: new Set(),   // names whose last write the checks or the device refused
};

// --- What a row shows ------------------------------------------------------------------------

function finite(x) { return x !== null && x !== undefined && Math.abs(Number(x)) < 1e21; }

function rangeText(v) {
  if (v.options) return v.options.length === 1 ? '1 entry' : `one of ${v.options.length} entries`;
  if (v.bits) return `${v.bits.length} flags`;
  if (v.length) return `up to ${v.length} characters`;
  if (!finite(v.min) && !finite(v.max)) return '';
  return `${finite(v.min) ? v.min : ''} … ${finite(v.max) ? v.max : ''}`;
}

function readAtText(v) {
  if (!v.readAt) return v.state === 'unread' ? 'not read yet' : '';
  return `read ${clock(v.readAt)}`;
}

// The row's state as words: read-only, changed (an edit not written yet), stale, refused.
function stateChips(v) {
  const chips = [];
  if (v.readOnly) chips.push(['ro', 'read only']);
  if (edits.pending.has(v.name)) chips.push(['pending', 'changed']);
  if (v.state === 'stale') chips.push(['stale', 'stale']);
  if (v.state === 'unread') chips.push(['unread', 'not read']);
  if (v.state === 'refused' || edits.refused.has(v.name)) chips.push(['refused', 'refused']);
  return chips.map(([cls, text]) => el('span', { class: `chip ${cls}` }, text));
}

function valueCell(v) {
  const td = el('td', { class: 'value-cell' },
    el('span', { class: 'value', 'data-value': v.name }, v.text,
      v.unit ? el('span', { class: 'unit' }, v.unit) : null),
    el('span', { class: 'read-at', title: v.readAt ? new Date(v.readAt).toISOString() : null }, readAtText(v)));
  return td;
}

function editBlocked() {
  const s = state.status;
  if (!linkOnline()) return 'the device does not answer';
  if (s && s.writeProtect && s.writeProtect.on) return 'the device is write protected';
  if (s && s.busy === 'method') return 'a method is running';
  return '';
}

let helpIds = 0;

function variableRow(v) {
  const tr = el('tr', { class: 'row', 'data-name': v.name, 'data-type': v.type, 'data-state': v.state || null });
  const label = el('th', { scope: 'row', class: 'label' }, el('span', { class: 'label-text' }, v.label));
  if (v.help) {
    const id = `help-${++helpIds}`;
    const help = el('p', { class: 'help', id, hidden: true }, v.help);
    const button = el('button', { type: 'button', class: 'help-button', 'aria-expanded': 'false', 'aria-controls': id,
      'aria-label': `Help for ${v.label}` }, '?');
    button.addEventListener('click', () => {
      const open = help.hidden;
      help.hidden = !open;
      button.setAttribute('aria-expanded', String(open));
    });
    label.append(button, help);
  }
  const actions = el('td', { class: 'actions' });
  if (!v.readOnly) {
    const blocked = editBlocked();
    actions.append(el('button', { type: 'button', class: 'edit-button', 'aria-label': `Edit ${v.label}`,
      disabled: blocked !== '', title: blocked || null, onclick: () => startEdit(v.name) }, 'Edit'));
  }
  tr.append(label, valueCell(v), el('td', { class: 'range' }, rangeText(v)),
    el('td', { class: 'state' }, ...stateChips(v)), actions);
  if (state.values.has(v.name) && state.values.get(v.name) !== shownKey(v)) tr.classList.add('changed');
  state.values.set(v.name, shownKey(v));
  if (v.dynamic) state.dynamic.add(v.name);
  state.shown.set(v.name, v);
  return tr;
}

function shownKey(v) { return `${v.text}\u0000${v.unit || ''}`; }

// A value the live cycle or a read brought: the row's cells follow, an open edit stays as typed.
function updateRow(v) {
  for (const tr of document.querySelectorAll(`tr.row[data-name="${CSS.escape(v.name)}"]`)) {
    const next = valueCell(v);
    if (state.values.get(v.name) !== shownKey(v)) tr.classList.add('changed');
    tr.children[1].replaceWith(next);
    tr.children[3].replaceChildren(...stateChips(v));
    tr.dataset.state = v.state || '';
  }
  state.values.set(v.name, shownKey(v));
  state.shown.set(v.name, v);
}

// --- Edit controls ---------------------------------------------------------------------------

function control(v, draft) {
  const label = `New value of ${v.label}`;
  const has = draft !== null && draft !== undefined;
  // The codes are typed blind and never shown.
  if (v.secret) return el('input', { type: 'password', name: 'value', 'aria-label': label, autocomplete: 'off', value: has ? draft : null });
  switch (v.type) {
    case 'enum': {
      const chosen = has ? Number(draft) : v.value;
      // A value that is no entry offered now is not preselected as another one.
      return el('select', { name: 'value', 'aria-label': label },
        v.options.some((o) => o.value === chosen) ? null : el('option', { value: '', selected: true, disabled: true }, v.text || ''),
        ...v.options.map((o) => el('option', { value: o.value, selected: o.value === chosen }, o.text)));
    }
    case 'bitenum': {
      const mask = has ? Number(draft) : Number(v.value) || 0;
      return el('fieldset', { class: 'bits' }, el('legend', {}, label), ...v.bits.map((b) => el('label', {},
        el('input', { type: 'checkbox', name: 'bit', value: b.mask, checked: (mask & b.mask) !== 0 }), b.text)));
    }
    case 'float':
    case 'integer':
    case 'unsigned':
    case 'index': {
      const i = el('input', { type: 'number', name: 'value', step: v.type === 'float' ? 'any' : '1', inputmode: 'decimal',
        'aria-label': label, value: has ? draft : (v.value ?? '') });
      if (finite(v.min)) i.min = v.min;
      if (finite(v.max)) i.max = v.max;
      return i;
    }
    case 'date': {
      const m = /^(\d{2})\/(\d{2})\/(\d{4})$/.exec(v.value || '');
      return el('input', { type: 'date', name: 'value', 'aria-label': label,
        value: has ? draft : (m ? `${m[3]}-${m[2]}-${m[1]}` : '') });
    }
    default:
      return el('input', { type: 'text', name: 'value', 'aria-label': label,
        maxlength: v.length || null, value: has ? draft : (v.value ?? '') });
  }
}

// What the form holds now, as typed (kept across re-renders).
function formDraft(form, v) {
  if (v.type === 'bitenum') {
    let mask = 0;
    for (const c of form.querySelectorAll('input[name=bit]')) if (c.checked) mask |= Number(c.value);
    return mask;
  }
  return form.elements.value.value;
}

// The value sent for a draft.
function sentValue(v, draft) {
  if (v.type === 'bitenum') return draft;
  if (v.type === 'date') {
    const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(draft);
    return m ? `${m[3]}/${m[2]}/${m[1]}` : draft;
  }
  if (!v.secret && ['enum', 'float', 'integer', 'unsigned', 'index'].includes(v.type)) {
    return String(draft).trim() === '' ? draft : Number(draft);
  }
  return draft;
}

function draftText(v, draft) {
  if (v.secret) return '****';
  if (v.type === 'enum') {
    const o = v.options.find((x) => x.value === Number(draft));
    return o ? o.text : String(draft);
  }
  if (v.type === 'bitenum') return v.bits.filter((b) => draft & b.mask).map((b) => b.text).join('; ');
  return `${draft}${v.unit ? ` ${v.unit}` : ''}`;
}

function editRow(name) {
  const p = edits.pending.get(name);
  const v = p.v;
  const range = rangeText(v);
  const error = el('p', { class: 'error', 'data-error': name, role: 'alert' }, p.error || '');
  const form = el('form', { class: 'edit', 'data-edit': name, novalidate: true, 'aria-label': `Edit ${v.label}` },
    control(v, p.draft), v.unit ? el('span', { class: 'unit' }, v.unit) : null,
    range ? el('span', { class: 'range' }, v.options || v.bits ? '' : `range ${range}`) : null,
    el('span', { class: 'buttons' },
      el('button', { type: 'submit', 'aria-label': `Write ${v.label}` }, 'Write'),
      el('button', { type: 'button', 'aria-label': `Cancel the edit of ${v.label}`, onclick: () => cancelEdit(name) }, 'Cancel')),
    error);
  const keep = () => { p.draft = formDraft(form, v); };
  form.addEventListener('input', keep);
  form.addEventListener('change', keep);
  form.addEventListener('submit', (ev) => { ev.preventDefault(); keep(); writePending([name]); });
  form.addEventListener('keydown', (ev) => {
    if (ev.key === 'Escape') { ev.preventDefault(); ev.stopPropagation(); cancelEdit(name); }
  });
  return el('tr', { class: 'edit-row', 'data-edit-row': name }, el('td', { colspan: 5 }, form));
}

function placeEditRows() {
  // The control being typed in keeps the focus when the forms are laid out again.
  const active = document.activeElement;
  const inForm = active && active.closest ? active.closest('form.edit') : null;
  const focus = inForm ? [inForm.dataset.edit, active.name, active.value] : null;
  for (const r of document.querySelectorAll('tr.edit-row')) r.remove();
  for (const name of edits.pending.keys()) {
    const tr = document.querySelector(`tr.row[data-name="${CSS.escape(name)}"]`);
    if (tr) tr.after(editRow(name));
  }
  if (focus) {
    const form = document.querySelector(`form[data-edit="${CSS.escape(focus[0])}"]`);
    const again = form && [...form.elements].find((e) => e.name === focus[1] && (e.type !== 'checkbox' || e.value === focus[2]));
    if (again) again.focus();
  }
  renderPendingBar();
}

// The Edit buttons follow the link, write protection and a method run without a new layout.
function updateEditButtons() {
  const blocked = editBlocked();
  for (const b of document.querySelectorAll('.edit-button')) {
    b.disabled = blocked !== '';
    if (blocked) b.title = blocked; else b.removeAttribute('title');
  }
  const read = document.getElementById('read-page');
  if (read) read.disabled = !linkOnline();
}

async function startEdit(name) {
  const tr = document.querySelector(`tr.row[data-name="${CSS.escape(name)}"]`);
  const button = tr && tr.querySelector('.edit-button');
  if (button) button.disabled = true;
  try {
    // The server reads the item from the device first; the form starts from that value.
    const v = await api('POST', '/api/edit', { name });
    updateRow(v);
    const old = edits.pending.get(name);
    edits.pending.set(name, { v, draft: old ? old.draft : null, error: '' });
    placeEditRows();
    refreshChips(name);
    const first = document.querySelector(`form[data-edit="${CSS.escape(name)}"] input, form[data-edit="${CSS.escape(name)}"] select`);
    if (first) first.focus();
  } catch (e) {
    rowError(name, e.message);
  } finally {
    if (button) button.disabled = editBlocked() !== '';
  }
}

function refreshChips(name) {
  const tr = document.querySelector(`tr.row[data-name="${CSS.escape(name)}"]`);
  if (tr) tr.children[3].replaceChildren(...stateChips(state.shown.get(name) || { name }));
  return tr;
}

function cancelEdit(name) {
  edits.pending.delete(name);
  placeEditRows();
  const tr = refreshChips(name);
  const b = tr && tr.querySelector('.edit-button');
  if (b) b.focus();
}

function rowError(name, text) {
  const p = edits.pending.get(name);
  if (p) p.error = text;
  const box = document.querySelector(`[data-error="${CSS.escape(name)}"]`);
  const label = (p && p.v.label) || (state.shown.get(name) || {}).label || name;
  if (box) box.textContent = text;
  else notify(`${label}: ${text}`);
  announce(`${label}: ${text}`);
}

function renderPendingBar() {
  const bar = document.getElementById('pending-bar');
  if (!bar) return;
  const n = edits.pending.size;
  bar.hidden = n < 2;
  if (n < 2) { bar.replaceChildren(); return; }
  bar.replaceChildren(el('span', {}, `${n} edits not written yet`),
    el('button', { type: 'button', id: 'write-all', onclick: () => writePending([...edits.pending.keys()]) }, `Write all ${n}`),
    el('button', { type: 'button', id: 'discard-all', onclick: () => { edits.pending.clear(); placeEditRows(); refreshView(); } }, 'Discard all'));
}

// Writes the named pending edits one after the other; a refused one stays open with its reason,
// the others are logged and closed. The view is read again once at the end.
async function writePending(names) {
  let wrote = false;
  for (const name of names) {
    const p = edits.pending.get(name);
    if (!p) continue;
    const v = p.v;
    const form = document.querySelector(`form[data-edit="${CSS.escape(name)}"]`);
    if (form) p.draft = formDraft(form, v);
    const draft = p.draft === null || p.draft === undefined ? (v.type === 'bitenum' ? Number(v.value) || 0 : String(v.value ?? '')) : p.draft;
    const input = form && form.elements.value;
    if (input && input.checkValidity && !input.checkValidity()) {
      rowError(name, input.validationMessage);
      continue;
    }
    const before = v.secret ? '****' : `${v.text}${v.unit ? ` ${v.unit}` : ''}`;
    try {
      const r = await api('POST', '/api/write', { name, value: sentValue(v, draft) });
      const own = (r.changes || []).find((c) => c.name === name);
      // An entry is logged by its text as the control offered it.
      const entries = v.type === 'enum' || v.type === 'bitenum';
      logChange({ name, label: v.label, before: own && !entries ? own.before : before,
        after: own && !entries ? own.after : draftText(v, draft),
        outcome: 'written', warning: r.warning, notice: r.notice,
        dependents: (r.changes || []).filter((c) => c.name !== name) });
      edits.pending.delete(name);
      edits.refused.delete(name);
      wrote = true;
      const said = [r.warning, r.notice].filter(Boolean).join('; ');
      notify(`${v.label} written${said ? `: ${said}` : ''}`);
    } catch (e) {
      edits.refused.add(name);
      refreshChips(name);
      logChange({ name, label: v.label, before, after: draftText(v, draft), outcome: e.status === 502 ? 'failed' : 'refused', reason: e.message, dependents: [] });
      rowError(name, e.message);
    }
  }
  if (wrote) await refreshAll();
  else placeEditRows();
}

// --- The change log ----------------------------------------------------------------------------

const changeLog = {
  key: 'ddhost-change-log',
  load() { try { return JSON.parse(sessionStorage.getItem(changeLog.key)) || []; } catch (e) { return []; } },
  save(list) { try { sessionStorage.setItem(changeLog.key, JSON.stringify(list)); } catch (e) { /* kept in the page */ } },
};

function logChange(entry) {
  const list = changeLog.load();
  list.unshift({ id: Date.now() + Math.random(), time: Date.now(), ...entry });
  changeLog.save(list.slice(0, 200));
  renderChangeLog();
}

function renderChangeLog() {
  const box = document.getElementById('change-log');
  const list = changeLog.load();
  box.hidden = list.length === 0;
  if (!list.length) { box.replaceChildren(); return; }
  const dismiss = (id) => { changeLog.save(changeLog.load().filter((e) => e.id !== id)); renderChangeLog(); };
  const outcome = { written: 'written', refused: 'refused', failed: 'failed' };
  box.replaceChildren(
    el('div', { class: 'log-head' }, el('h2', {}, 'Changes this session'),
      el('button', { type: 'button', id: 'log-clear', onclick: () => { changeLog.save([]); renderChangeLog(); } }, 'Clear all')),
    el('ol', { id: 'change-list' }, ...list.map((e) => el('li', { class: `log-entry ${e.outcome}`, 'data-name': e.name },
      el('div', { class: 'log-line' },
        el('time', { datetime: new Date(e.time).toISOString() }, clock(e.time)), ' ',
        el('strong', {}, e.label), ' ',
        el('span', { class: 'log-before' }, e.before), ' → ', el('span', { class: 'log-after' }, e.after), ' ',
        el('span', { class: `chip ${e.outcome}` }, outcome[e.outcome] || e.outcome)),
      e.reason ? el('p', { class: 'log-reason' }, e.reason) : null,
      e.warning ? el('p', { class: 'log-reason' }, `Device warning: ${e.warning}`) : null,
      e.notice ? el('p', { class: 'log-reason' }, e.notice) : null,
      e.dependents && e.dependents.length ? el('ul', { class: 'log-dependents', 'aria-label': 'Also changed' },
        ...e.dependents.map((d) => el('li', {}, `${d.label}: ${d.before} → ${d.after}`))) : null,
      el('button', { type: 'button', class: 'link-button', 'aria-label': `Dismiss the change of ${e.label}`, onclick: () => dismiss(e.id) }, 'Dismiss')))));
}

// --- Menus ---------------------------------------------------------------------------------------

function variableTable(label, vars) {
  return el('table', { class: 'grid', 'aria-label': label },
    el('thead', {}, el('tr', {}, el('th', { scope: 'col' }, 'Item'), el('th', { scope: 'col' }, 'Value'),
      el('th', { scope: 'col' }, 'Range'), el('th', { scope: 'col' }, 'State'), el('td', {}))),
    el('tbody', {}, ...vars.map(variableRow)));
}

// A menu's variables come first (on the landing page: the live values), then its sub-menus.
function menuSection(menu, level) {
  const heading = level === 0 ? null : el(level === 1 ? 'h3' : 'h4', {}, el('a', { href: `#menu/${menu.name}`, class: 'submenu' }, menu.label));
  const s = el('section', { class: 'menu', 'data-menu': menu.name }, heading);
  const vars = (menu.entries || []).filter((e) => e.kind === 'variable');
  if (vars.length) s.append(variableTable(menu.label, vars));
  const links = [];
  for (const e of menu.entries || []) {
    if (e.kind !== 'menu') continue;
    if (e.entries && e.entries.length) s.append(menuSection(e, level + 1));
    else links.push(el('li', {}, el('a', { href: `#menu/${e.name}`, class: 'submenu' }, `${e.label} ›`)));
  }
  if (links.length) s.append(el('ul', { class: 'submenus' }, ...links));
  return s;
}

function deviceNotes() {
  const s = state.status;
  const notes = [];
  if (s && s.writeProtect && s.writeProtect.on) notes.push(el('p', { class: 'banner warn', id: 'write-protect-note' }, `Write protected (${s.writeProtect.text}): the device takes no changes.`));
  if (s && s.lock && s.lock.known && s.lock.on) notes.push(el('p', { class: 'banner warn', id: 'lock-note' }, `The device is locked (${s.lock.text}): it may refuse changes.`));
  if (!linkOnline()) notes.push(el('p', { class: 'banner bad', id: 'link-note' }, linkText()));
  return notes;
}

function renderMenu(menu, note) {
  state.dynamic.clear();
  state.shown = new Map();
  state.menu = menu.name;
  const read = el('button', { type: 'button', id: 'read-page', disabled: !linkOnline(), onclick: readPage }, 'Read this page');
  view().replaceChildren(
    el('div', { class: 'view-head' }, el('h2', { id: 'menu-title' }, menu.label),
      el('span', { class: 'buttons' }, read, el('span', { id: 'read-note', class: 'muted', role: 'status' }, note || ''))),
    ...deviceNotes(),
    el('div', { id: 'pending-bar', class: 'banner', hidden: true }),
    menuSection(menu, 0));
  placeEditRows();
}

async function showMenu(name) {
  const menu = await api('GET', `/api/menu/${encodeURIComponent(name)}?depth=2`);
  renderMenu(menu);
}

async function readPage() {
  const button = document.getElementById('read-page');
  const note = document.getElementById('read-note');
  button.disabled = true;
  note.textContent = 'Reading…';
  try {
    const menu = await api('POST', '/api/read', { menu: state.menu, depth: 2 });
    renderMenu(menu, `Read at ${clock(Date.now())}${menu.transactions !== undefined ? ` (${menu.transactions} transactions)` : ''}`);
  } catch (e) {
    note.textContent = '';
    announce(`Reading the page failed: ${e.message}`);
    notify(`Reading the page failed: ${e.message}`);
    button.disabled = false;
  }
}

async function refreshView() {
  if (state.route.startsWith('menu/')) await showMenu(state.route.slice(5));
  else if (state.route === 'diagnosis') await showDiagnosis();
}
