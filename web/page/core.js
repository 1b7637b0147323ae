// The page's common ground: its state, element building, the JSON requests to ddhost and the
// messages said to the operator (shown, and read out by screen readers).
'use strict';

const state = {
  csrf: '',
  lang: 'en',
  route: '',
  status: null,        // the last GET /api/status
  values: new Map(),   // variable name -> last text shown, to highlight changes
  dynamic: new Set(),  // dynamic variables currently shown
  menu: '',            // the menu the view shows
  shown: new Map(),    // variable name -> the Variable its row shows
  runPoll: null,
  promptShown: 0,
};

function el(tag, attrs, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs || {})) {
    if (v === undefined || v === null || v === false) continue;
    if (k === 'class') e.className = v;
    else if (k.startsWith('on')) e.addEventListener(k.slice(2), v);
    else e.setAttribute(k, v === true ? '' : v);
  }
  for (const c of children) {
    if (c === null || c === undefined || c === false) continue;
    e.append(c instanceof Node ? c : document.createTextNode(String(c)));
  }
  return e;
}

class ApiError extends Error {
  constructor(status, message) { super(message); this.status = status; }
}

async function api(method, path, body) {
  const sep = path.includes('?') ? '&' : '?';
  const url = path.includes('lang=') ? path : `${path}${sep}lang=${state.lang}`;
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

// A short note in the corner, read out politely; it goes after a while.
function notify(text) {
  const m = document.getElementById('message');
  m.textContent = text;
  m.hidden = false;
  clearTimeout(notify.timer);
  notify.timer = setTimeout(() => { m.hidden = true; }, 6000);
}

// Read out at once: refusals and failures the operator must hear.
function announce(text) {
  const a = document.getElementById('announce');
  a.textContent = '';
  // A change of text is what screen readers announce; the pause makes a repeat count too.
  setTimeout(() => { a.textContent = text; }, 50);
}

function view() { return document.getElementById('view'); }

function clock(ms) {
  if (!ms) return '';
  const d = new Date(ms);
  return d.toLocaleTimeString([], { hour: '2-digit', minute: '2-digit', second: '2-digit', hour12: false });
}

// How long ago, in words a technician reads at a glance.
function ago(ms, now) {
  const s = Math.max(0, Math.round(((now || Date.now()) - ms) / 1000));
  if (s < 60) return `${s} s ago`;
  if (s < 3600) return `${Math.floor(s / 60)} min ago`;
  return `at ${clock(ms)}`;
}

function linkState() {
  const s = state.status;
  return s && s.link ? s.link.state : 'online';
}

function linkOnline() { return linkState() === 'online'; }
