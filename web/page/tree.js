// The menu tree beside the view: collapsible, searchable by label, walked with the arrow keys
// (one tab stop; Up/Down move, Right opens or enters, Left closes or goes to the parent).
'use strict';

const tree = {
  items() { return [...document.querySelectorAll('#tree [role=treeitem]')]; },
  visible() { return tree.items().filter((a) => !a.closest('[hidden]')); },
  group(a) { return document.getElementById(a.getAttribute('aria-owns') || ''); },
  parent(a) {
    const g = a.closest('[role=group]');
    return g ? document.querySelector(`#tree [aria-owns="${g.id}"]`) : null;
  },
  expand(a, open) {
    const g = tree.group(a);
    if (!g) return;
    a.setAttribute('aria-expanded', open ? 'true' : 'false');
    g.hidden = !open;
  },
  focus(a) {
    if (!a) return;
    for (const i of tree.items()) i.tabIndex = i === a ? 0 : -1;
    a.focus();
  },
};

let treeIds = 0;

function treeNode(node, level) {
  const hasChildren = node.children && node.children.length > 0;
  const groupId = hasChildren ? `tree-group-${++treeIds}` : null;
  const a = el('a', { href: node.href || `#menu/${node.name}`, role: 'treeitem', 'data-menu': node.name,
    'aria-level': level, 'aria-expanded': hasChildren ? 'false' : null, 'aria-owns': groupId, tabindex: '-1' }, node.label);
  const twisty = el('span', { class: 'twisty', 'aria-hidden': 'true' });
  if (hasChildren) {
    twisty.addEventListener('click', () => tree.expand(a, a.getAttribute('aria-expanded') !== 'true'));
  }
  const li = el('li', { role: 'none', 'data-label': node.label.toLowerCase() }, el('div', { class: 'tree-row' }, twisty, a));
  if (hasChildren) {
    li.append(el('ul', { role: 'group', id: groupId, hidden: true }, ...node.children.map((c) => treeNode(c, level + 1))));
  }
  return li;
}

async function loadTree() {
  const data = await api('GET', '/api/tree');
  treeIds = 0;
  const diagnosis = { name: 'diagnosis', href: '#diagnosis', label: 'Diagnosis', children: [] };
  const root = el('ul', { role: 'tree', 'aria-label': 'Menu tree' }, treeNode(data, 1), treeNode(diagnosis, 1));
  document.getElementById('tree').replaceChildren(root);
  tree.expand(root.querySelector('[role=treeitem]'), true);
  markTree();
  const search = document.getElementById('tree-search');
  if (search.value) filterTree(search.value);
}

// The current menu is marked, its branch opened and made the tree's tab stop.
function markTree() {
  const current = state.route.startsWith('menu/') ? state.route.slice(5) : state.route;
  let mark = null;
  for (const a of tree.items()) {
    const here = a.dataset.menu === current && !mark;
    if (here) mark = a;
    if (here) a.setAttribute('aria-current', 'page'); else a.removeAttribute('aria-current');
  }
  // The current menu's sub-menus are shown too: the way on is in view.
  for (let p = mark; p; p = tree.parent(p)) tree.expand(p, true);
  const stop = mark || tree.items()[0];
  for (const i of tree.items()) i.tabIndex = i === stop ? 0 : -1;
}

function treeKey(ev) {
  const a = ev.target.closest('[role=treeitem]');
  if (!a) return;
  const shown = tree.visible();
  const at = shown.indexOf(a);
  const expanded = a.getAttribute('aria-expanded');
  switch (ev.key) {
    case 'ArrowDown': tree.focus(shown[at + 1]); break;
    case 'ArrowUp': tree.focus(shown[at - 1]); break;
    case 'Home': tree.focus(shown[0]); break;
    case 'End': tree.focus(shown[shown.length - 1]); break;
    case 'ArrowRight':
      if (expanded === 'false') tree.expand(a, true);
      else if (expanded === 'true') tree.focus(tree.group(a).querySelector('[role=treeitem]'));
      break;
    case 'ArrowLeft':
      if (expanded === 'true') tree.expand(a, false);
      else tree.focus(tree.parent(a));
      break;
    case ' ': a.click(); break;
    default: return;
  }
  ev.preventDefault();
}

// Keeps the menus whose label holds the text, with the branches that lead to them opened.
function filterTree(text) {
  const q = text.trim().toLowerCase();
  const walk = (li) => {
    const sub = li.querySelector(':scope > ul');
    let below = false;
    if (sub) for (const c of sub.children) below = walk(c) || below;
    const self = q !== '' && li.dataset.label.includes(q);
    const a = li.querySelector(':scope > .tree-row > [role=treeitem]');
    li.hidden = q !== '' && !self && !below;
    a.classList.toggle('match', self);
    if (sub && q !== '') tree.expand(a, below);
    return self || below;
  };
  const root = document.querySelector('#tree > ul');
  if (!root) return;
  for (const li of root.children) walk(li);
  if (q === '') {
    for (const a of tree.items()) tree.expand(a, false);
    tree.expand(tree.items()[0], true);
    markTree();
  }
}

function setupTree() {
  document.getElementById('tree').addEventListener('keydown', treeKey);
  const search = document.getElementById('tree-search');
  search.addEventListener('input', () => filterTree(search.value));
  search.addEventListener('keydown', (ev) => {
    if (ev.key === 'Enter' || ev.key === 'ArrowDown') {
      ev.preventDefault();
      const first = tree.visible().find((a) => a.classList.contains('match')) || tree.visible()[0];
      tree.focus(first);
    } else if (ev.key === 'Escape' && search.value) {
      search.value = '';
      filterTree('');
    }
  });
  // On a phone the tree folds away behind its button, and folds again once a menu is chosen.
  const toggle = document.getElementById('tree-toggle');
  const panel = document.getElementById('tree-panel');
  toggle.addEventListener('click', () => {
    const open = toggle.getAttribute('aria-expanded') !== 'true';
    toggle.setAttribute('aria-expanded', String(open));
    panel.classList.toggle('open', open);
  });
  document.getElementById('tree').addEventListener('click', (ev) => {
    if (ev.target.closest('[role=treeitem]')) {
      toggle.setAttribute('aria-expanded', 'false');
      panel.classList.remove('open');
    }
  });
}
