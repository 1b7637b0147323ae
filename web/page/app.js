// The page's frame: the header (identity, link, write protection, lock, status), the live values,
// the progress view while serve reads the first view, the diagnosis view, routing and the polls.
// Everything shown comes from the server's JSON interface, which derives it from the device
// description; the page lays it out and sends the operator's input.
'use strict';

const POLL_MS = 2000;

// --- Status and header ---------------------------------------------------------------------------

function linkText() {
  const s = state.status || {};
  const link = s.link || {};
  switch (link.state) {
    case 'online': return `Online: ${link.name || ''}`;
    case 'connecting': return `Connecting: ${link.name || ''}`;
    case 'other-device': {
      const seen = s.device && s.device.seen;
      return `Another device answers at this address${seen ? ` (${seen.text}${seen.uniqueId ? `, ID ${seen.uniqueId}` : ''})` : ''}: nothing is read from it or written to it; the values shown are the last ones read from this session's device`;
    }
    default: return `Offline${link.since ? ` since ${clock(link.since)}` : ''}${link.error ? `: ${link.error}` : ''}; the values shown are the last ones read`;
  }
}

async function loadStatus() {
  try {
    state.status = await api('GET', '/api/status');
  } catch (e) {
    if (e.status !== 404) throw e;
    // A server without the status request: the header's link state stands in.
    const h = await api('GET', '/api/header');
    const link = h.status.link || {};
    state.status = { phase: 'ready', link: { name: link.link, state: link.online ? 'online' : 'offline', error: link.error } };
  }
  return state.status;
}

function renderStatus() {
  const s = state.status || {};
  const list = document.getElementById('status-list');
  const chips = [];
  const ls = linkState();
  chips.push(el('li', { class: ls === 'online' ? 'good' : 'on', id: 'status-link' }, ls === 'online' ? linkText() :
    ls === 'other-device' ? 'Other device' : ls === 'connecting' ? 'Connecting' : 'Offline'));
  if (s.writeProtect && s.writeProtect.known) {
    chips.push(el('li', { class: s.writeProtect.on ? 'on' : '', id: 'status-write-protect' }, `Write protect: ${s.writeProtect.text || (s.writeProtect.on ? 'on' : 'off')}`));
  }
  if (s.lock && s.lock.known) chips.push(el('li', { class: s.lock.on ? 'on' : '', id: 'status-lock' }, s.lock.text));
  if (s.cycle && s.cycle.paused) chips.push(el('li', { id: 'status-paused' }, 'Live values paused'));
  list.replaceChildren(...chips, ...(state.headerChips || []));
  const left = document.getElementById('left-behind');
  const notes = leftBehindNotes(s.leftBehind || []);
  left.hidden = notes.length === 0;
  left.replaceChildren(...notes);
}

async function loadHeader() {
  const h = await api('GET', '/api/header');
  const tag = h.identity.find((v) => v.name === 'tag');
  document.getElementById('device-tag').textContent = tag ? tag.text : '';
  const dl = document.getElementById('identity-list');
  dl.replaceChildren();
  for (const v of h.identity) {
    if (v.name === 'tag') continue;
    dl.append(el('div', {}, el('dt', {}, v.label), el('dd', { 'data-name': v.name }, v.text)));
  }
  dl.append(el('div', {}, el('dt', {}, 'Unique ID'), el('dd', { id: 'unique-id' }, h.uniqueId)));
  const s = h.status;
  const chips = [];
  // The diagnosis view is one click from every sign that something is wrong.
  const diag = (cls, id, text, title) => el('li', { class: cls, id, title }, el('a', { href: '#diagnosis' }, text));
  chips.push(diag(s.header.value ? 'on' : 'good', 'status-header', `${s.header.label}: ${s.header.text}`));
  if (s.configChanged.set) chips.push(diag('on', 'status-config-changed', 'Configuration changed', s.configChanged.text));
  for (const b of s.device.bits || []) if (b.set && b.mask !== 0x40) chips.push(diag('on', null, b.text));
  for (const b of s.communication.bits || []) if (b.set) chips.push(diag('on', null, b.text));
  const last = s.lastCommunication;
  if (last && last.value) chips.push(diag('on', null, `${last.label}: ${last.text}`));
  state.header = h;
  state.headerChips = chips;
  renderStatus();
}

// --- Live values ---------------------------------------------------------------------------------

function renderLive(live) {
  const bar = document.getElementById('live-bar');
  const p = live && live.primary;
  if (!p) { bar.replaceChildren(); return; }
  bar.replaceChildren(el('div', { class: `live ${p.state || ''}`, id: 'live-primary', 'data-name': p.name },
    el('span', { class: 'live-label' }, p.label),
    el('span', { class: 'live-value' }, p.text, p.unit ? el('span', { class: 'unit' }, p.unit) : null),
    el('span', { class: 'read-at' }, p.state === 'stale' ? `stale, ${readAtText(p)}` : readAtText(p))));
}

async function pollLive() {
  const menu = state.route.startsWith('menu/') ? state.menu : '';
  const live = await api('GET', menu ? `/api/live?menu=${encodeURIComponent(menu)}` : '/api/live');
  renderLive(live);
  for (const v of Object.values(live.values || {})) if (state.shown.has(v.name)) updateRow(v);
}

// --- Starting: the progress view while the first view is read ------------------------------------

async function waitReady() {
  for (;;) {
    const s = await loadStatus();
    if (!s.phase || s.phase === 'ready') return;
    const bar = el('progress', { id: 'start-progress', max: s.total || 1, value: s.done || 0, 'aria-label': 'Reading the device' });
    if (!s.total) bar.removeAttribute('value');
    const what = s.phase === 'connecting' ? `Connecting to the device${s.link && s.link.name ? ` (${s.link.name})` : ''}…` :
      s.phase === 'failed' ? `The device could not be read: ${s.error || (s.link && s.link.error) || 'no answer'}` :
      `Reading what the first view shows: ${s.done || 0} of ${s.total || '?'} transactions`;
    view().replaceChildren(el('section', { id: 'start-view', class: 'banner', 'aria-busy': 'true' },
      el('h2', {}, 'Starting'), el('p', { id: 'start-text', role: 'status' }, what), s.phase === 'failed' ? null : bar));
    await new Promise((r) => setTimeout(r, s.phase === 'failed' ? 3000 : 400));
  }
}

// --- Diagnosis -----------------------------------------------------------------------------------

async function showDiagnosis() {
  const [menu] = await Promise.all([api('GET', '/api/menu/menu_Diagnosis?depth=2'), loadHeader()]);
  state.dynamic.clear();
  state.shown = new Map();
  state.menu = menu.name;
  const s = state.status || {};
  const h = state.header;
  const facts = [['Link', linkText()]];
  if (s.writeProtect && s.writeProtect.known) facts.push(['Write protect', s.writeProtect.text]);
  if (s.lock && s.lock.known) facts.push(['Lock', s.lock.text]);
  if (s.cycle) facts.push(['Live values', s.cycle.paused ? 'paused' : `every ${(s.cycle.period / 1000).toFixed(1)} s, link busy ${Math.round((100 * s.cycle.busy) / Math.max(1, s.cycle.period))} %`]);
  facts.push([h.status.header.label, h.status.header.text || 'none']);
  facts.push(['Configuration changed', h.status.configChanged.set ? 'yes' : 'no']);
  // The status items are listed bit by bit above; the menu adds what else it holds.
  const shownAbove = new Set([h.status.device.name, h.status.communication.name]);
  const rest = menu.entries.filter((e) => !shownAbove.has(e.name));
  const bits = (v) => el('ul', { class: 'bits-list', 'aria-label': v.label }, ...(v.bits || []).map((b) =>
    el('li', { class: b.set ? 'set' : '' }, el('span', { class: 'mark' }, b.set ? 'set' : 'clear'), ' ', b.text)));
  view().replaceChildren(el('h2', { id: 'menu-title' }, 'Diagnosis'),
    ...deviceNotes(),
    ...leftBehindNotes(s.leftBehind || []),
    el('table', { class: 'facts', 'aria-label': 'Link and device state' }, ...facts.map(([k, v]) => el('tr', {}, el('th', { scope: 'row' }, k), el('td', {}, v)))),
    el('h3', {}, h.status.device.label), bits(h.status.device),
    el('h3', {}, h.status.communication.label), bits(h.status.communication),
    el('div', { id: 'pending-bar', class: 'banner', hidden: true }),
    ...(rest.length ? [menuSection({ ...menu, entries: rest }, 1)] : []));
  placeEditRows();
}

// --- Routing -------------------------------------------------------------------------------------

async function route() {
  const hash = location.hash.replace(/^#/, '');
  if (hash === 'view') return;  // the skip link
  state.route = hash || 'menu/root_menu';
  for (const a of document.querySelectorAll('.tools a')) {
    const here = `#${state.route}`.startsWith(a.getAttribute('href').replace(/\/root_menu$/, '/'));
    a.classList.toggle('active', here);
    if (here) a.setAttribute('aria-current', 'page'); else a.removeAttribute('aria-current');
  }
  markTree();
  try {
    if (state.route.startsWith('menu/')) await showMenu(state.route.slice(5));
    else if (state.route === 'diagnosis') await showDiagnosis();
    else if (state.route === 'methods') await showMethods();
    else if (state.route === 'config') showConfig();
    else if (state.route === 'trend') await showTrend();
    else if (state.route === 'report') await showReport();
    else view().replaceChildren(el('p', {}, 'Nothing here.'));
  } catch (e) {
    view().replaceChildren(el('p', { class: 'error', role: 'alert' }, e.message));
  }
}

async function refreshAll() {
  await Promise.all([loadStatus(), loadHeader(), loadTree()]);
  await refreshView();
}

async function refreshHeaderQuietly() {
  try { await loadHeader(); } catch (e) { /* shown on the next refresh */ }
}

async function refreshStatus() {
  const before = linkState();
  try { await loadStatus(); } catch (e) { return; }
  renderStatus();
  updateEditButtons();
  // The link came back (the server reads again what is shown) or went: the view follows; edits
  // under way stay as typed.
  if (before !== linkState()) {
    await refreshHeaderQuietly();
    try { await refreshView(); } catch (e) { /* the next poll tries again */ }
    if (linkState() !== 'online') announce(linkText());
  }
}

async function start() {
  const s = await api('GET', '/api/session');
  state.csrf = s.csrf;
  state.lang = new URLSearchParams(location.search).get('lang') || s.language;
  const select = document.getElementById('language');
  for (const l of s.languages) select.append(el('option', { value: l, selected: l === state.lang }, l));
  select.addEventListener('change', async () => { state.lang = select.value; await refreshAll(); if (!state.route.startsWith('menu/')) await route(); });
  document.title = `${s.manufacturer} ${s.device}`;
  document.getElementById('identity-toggle').addEventListener('click', (ev) => {
    const open = ev.target.getAttribute('aria-expanded') !== 'true';
    ev.target.setAttribute('aria-expanded', String(open));
    document.getElementById('identity-list').classList.toggle('open', open);
  });
  setupTree();
  document.getElementById('skip-link').addEventListener('click', (ev) => { ev.preventDefault(); view().focus(); });
  renderChangeLog();
  await waitReady();
  window.addEventListener('hashchange', route);
  await Promise.all([loadHeader(), loadTree()]);
  await route();
  setInterval(() => {
    if (document.hidden) return;
    refreshStatus();
    pollLive().catch(() => {});
  }, POLL_MS);
  pollLive().catch(() => {});
}

start().catch((e) => { view().replaceChildren(el('p', { class: 'error', role: 'alert' }, e.message)); });
