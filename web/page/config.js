// The configuration view (upload, save, compare a file with the device, download after a dry
// run) and the printable report of the online print menu.
'use strict';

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

// The plan lists the device's value before the download; the result table keeps that "before"
// (the device holds the file's value once it is written).
function downloadTable(items, dryRun, before) {
  const was = (i) => (before && before.has(i.name) ? before.get(i.name) : i.device);
  return el('table', { class: 'diff', id: dryRun ? 'download-plan' : 'download-result' },
    el('tr', {}, el('th', {}, 'Item'), el('th', {}, dryRun ? 'Device now' : 'Before'), el('th', {}, 'From the file'), el('th', {}, dryRun ? 'Would be' : 'Outcome')),
    ...items.map((i) => el('tr', { 'data-name': i.name }, el('td', {}, i.label), el('td', {}, was(i)), el('td', {}, i.file),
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
          downloadTable(done.items, false, new Map(plan.items.map((i) => [i.name, i.device]))));
        await refreshHeaderQuietly();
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

