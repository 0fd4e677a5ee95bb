// What every window applies before it renders: no browser context menu, no
// autocomplete suggestions, and no browser shortcuts that print, find, show
// the source, save, open downloads or history, or reload.
const TECLAS_BLOQUEADAS = new Set(['p', 'f', 'u', 's', 'j', 'h', 'g', 'r']);

export function teclaBloqueada(e) {
  return e.ctrlKey && !e.altKey && TECLAS_BLOQUEADAS.has(String(e.key).toLowerCase());
}

function semAutocompletar(no) {
  if (!(no instanceof Element)) return;
  const campos = no.matches('input, textarea') ? [no] : [];
  campos.push(...no.querySelectorAll('input, textarea'));
  for (const c of campos) if (!c.hasAttribute('autocomplete')) c.setAttribute('autocomplete', 'off');
}

export function instalarProtecoes(doc = document) {
  doc.addEventListener('contextmenu', (e) => e.preventDefault());
  doc.addEventListener(
    'keydown',
    (e) => {
      if (teclaBloqueada(e)) e.preventDefault();
    },
    true,
  );
  semAutocompletar(doc.documentElement);
  new MutationObserver((mudancas) => {
    for (const m of mudancas) for (const n of m.addedNodes) semAutocompletar(n);
  }).observe(doc.documentElement, { childList: true, subtree: true });
}
