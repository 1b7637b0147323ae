// Methods: listed by label with their help, run as a dialogue of steps (each prompt with the
// item's label, unit and range or entries; refusals shown and read out; Escape aborts), and what
// a run leaves the device in said plainly, with the way back offered.
'use strict';

async function showMethods() {
  const methods = await api('GET', '/api/methods');
  const list = el('ul', { id: 'method-list', class: 'cards' }, ...methods.map((m) => el('li', { class: 'card', 'data-method': m.name },
    el('h3', {}, m.label),
    m.help ? el('p', { class: 'help' }, m.help) : null,
    el('button', { type: 'button', 'aria-label': `Start ${m.label}`, onclick: () => startMethod(m.name) }, 'Start'))));
  view().replaceChildren(el('h2', {}, 'Methods'), ...deviceNotes(),
    el('div', { id: 'method-outcome', role: 'status' }),
    el('div', { id: 'method-left-behind' }),
    list,
    el('details', { class: 'transcript-box' }, el('summary', {}, 'Transcript of the last run'),
      el('div', { class: 'transcript', id: 'transcript' })));
  showRun(await api('GET', '/api/run'));
}

async function startMethod(name) {
  state.steps = 0;
  try {
    showRun(await api('POST', `/api/methods/${encodeURIComponent(name)}`));
  } catch (e) { notify(e.message); announce(e.message); }
}

function outcomeText(run) {
  if (run.state === 'running') return `${run.label} is running.`;
  if (run.state !== 'finished') return '';
  if (run.outcome === 'completed') return `${run.label} completed.`;
  if (run.outcome === 'aborted') return `${run.label} was aborted${run.reason ? `: ${run.reason}` : ''}.`;
  return `${run.label} failed${run.error ? `: ${run.error}` : run.reason ? `: ${run.reason}` : ''}.`;
}

function showRun(run) {
  const t = document.getElementById('transcript');
  if (t) t.replaceChildren(...(run.transcript || []).map((l) => el('div', {}, l.text)));
  const outcome = document.getElementById('method-outcome');
  if (outcome) {
    outcome.textContent = outcomeText(run);
    outcome.className = run.state === 'finished' ? `outcome ${run.outcome}` : 'outcome';
  }
  const here = document.getElementById('method-left-behind');
  if (here) here.replaceChildren(...leftBehindNotes(run.state === 'finished' ? run.leftBehind || [] : []));
  const dialog = document.getElementById('prompt-dialog');
  if (run.prompt && run.prompt.id !== state.promptShown) {
    state.promptShown = run.prompt.id;
    // A refused answer is asked again: the same step.
    if (run.prompt.id !== state.lastStep && !run.prompt.refused) state.steps = (state.steps || 0) + 1;
    state.lastStep = run.prompt.id;
    showPrompt(run);
  } else if (run.prompt && run.prompt.refused) {
    showRefusal(run.prompt);
  } else if (!run.prompt && dialog.open) {
    dialog.onclose = null;  // the run went on without this prompt: nothing to answer
    dialog.close();
  }
  clearTimeout(state.runPoll);
  if (run.state === 'running') {
    state.runPoll = setTimeout(async () => { try { showRun(await api('GET', '/api/run')); } catch (e) { notify(e.message); } }, 300);
  } else if (run.state === 'finished' && state.lastFinished !== run.transcript.length + run.method) {
    state.lastFinished = run.transcript.length + run.method;
    if (run.outcome !== 'completed') announce(outcomeText(run));
    refreshStatus();
  }
}

function showRefusal(p) {
  const box = document.getElementById('prompt-refused');
  const text = p.refused ? `Refused: ${p.refused}` : '';
  if (box.textContent !== text) {
    box.textContent = text;
    if (text) announce(text);
  }
}

function promptRange(v) {
  if (v.offered) return v.offered;
  if (v.entries) return `one of ${v.entries.map((e) => e.text).join(', ')}`;
  if (finite(v.min) || finite(v.max)) return `${finite(v.min) ? v.min : ''} to ${finite(v.max) ? v.max : ''}${v.unit ? ` ${v.unit}` : ''}`;
  return '';
}

function showPrompt(run) {
  const p = run.prompt;
  const dialog = document.getElementById('prompt-dialog');
  document.getElementById('prompt-method').textContent = run.label;
  document.getElementById('prompt-step').textContent = `Step ${state.steps}`;
  document.getElementById('prompt-text').textContent = p.text;
  document.getElementById('prompt-refused').textContent = '';
  showRefusal(p);
  const valueBox = document.getElementById('prompt-value');
  const input = document.getElementById('prompt-input');
  const select = document.getElementById('prompt-select');
  valueBox.hidden = p.kind !== 'value';
  const v = p.variable || {};
  const entries = p.kind === 'value' && Array.isArray(v.entries) && v.entries.length > 0;
  if (p.kind === 'value') {
    const label = document.getElementById('prompt-value-label');
    label.textContent = v.label || v.name || 'Value';
    label.htmlFor = entries ? 'prompt-select' : 'prompt-input';
    document.getElementById('prompt-unit').textContent = v.unit || '';
    document.getElementById('prompt-offered').textContent = promptRange(v);
    input.hidden = entries;
    select.hidden = !entries;
    if (entries) {
      const proposed = String(p.proposed ?? v.current ?? '');
      select.replaceChildren(...v.entries.map((e) => el('option', { value: e.text,
        selected: String(e.code) === proposed || e.text === proposed }, e.text)));
    } else {
      input.type = v.secret ? 'password' : 'number';
      if (finite(v.min)) input.min = v.min; else input.removeAttribute('min');
      if (finite(v.max)) input.max = v.max; else input.removeAttribute('max');
      input.value = p.proposed ?? '';
    }
  }
  // Escape cancels the dialog: that aborts, as the Abort button does; it never acknowledges.
  let cancelled = false;
  dialog.oncancel = () => { cancelled = true; };
  dialog.onclose = async () => {
    const choice = cancelled ? 'abort' : dialog.returnValue;
    let answer = choice === 'ok' ? 'ok' : 'abort';
    if (choice === 'ok' && p.kind === 'value') {
      const typed = entries ? select.value : input.value.trim();
      if (typed !== '') answer = entries ? typed : Number(typed);
    }
    try {
      const next = await api('POST', '/api/run/answer', { prompt: p.id, answer });
      // A refused answer is the same prompt again: the dialog opens again with the reason.
      if (next.prompt && next.prompt.id === p.id) state.promptShown = 0;
      showRun(next);
    } catch (e) { notify(e.message); announce(e.message); }
  };
  dialog.returnValue = '';
  if (!dialog.open) dialog.showModal();
  (entries ? select : p.kind === 'value' ? input : document.getElementById('prompt-ok')).focus();
}

// --- What the device is left in ------------------------------------------------------------------

function leftBehindNotes(list) {
  return list.map((l) => el('div', { class: 'banner warn left-behind', 'data-left': l.id, role: 'note' },
    el('span', {}, l.text),
    l.action ? el('button', { type: 'button', 'data-action': l.action.id, onclick: (ev) => takeAction(l.action, ev.target) }, l.action.label) : null));
}

async function takeAction(action, button) {
  button.disabled = true;
  try {
    const r = await api('POST', `/api/actions/${encodeURIComponent(action.id)}`);
    notify(r.text || `${action.label}: done`);
    announce(r.text || `${action.label}: done`);
    await refreshStatus();
    const here = document.getElementById('method-left-behind');
    if (here) here.replaceChildren(...leftBehindNotes(r.leftBehind || []));
  } catch (e) {
    button.disabled = false;
    notify(`${action.label}: ${e.message}`);
    announce(`${action.label}: ${e.message}`);
  }
}
