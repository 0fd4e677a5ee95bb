// The colour theme: the setting `tema` ("escuro", "claro", "sistema") turned
// into `data-theme` on the root element.
let lembrado = 'escuro';
let consulta = null;

function prefereClaro() {
  return !!globalThis.matchMedia?.('(prefers-color-scheme: light)').matches;
}

function aplicar() {
  const raiz = globalThis.document?.documentElement;
  if (!raiz) return;
  const claro = lembrado === 'claro' || (lembrado === 'sistema' && prefereClaro());
  if (claro) raiz.setAttribute('data-theme', 'light');
  else raiz.removeAttribute('data-theme');
  globalThis.dispatchEvent?.(new Event('nodi:tema'));
}

export function aplicarTema(tema) {
  lembrado = tema;
  if (!consulta && globalThis.matchMedia) {
    consulta = globalThis.matchMedia('(prefers-color-scheme: light)');
    consulta.addEventListener?.('change', () => {
      if (lembrado === 'sistema') aplicar();
    });
  }
  aplicar();
}

// "#rrggbb" of a style variable on the root, or null.
export function corDaVariavel(nome) {
  const v = getComputedStyle(document.documentElement).getPropertyValue(nome).trim();
  return /^#[0-9a-f]{6}$/i.test(v) ? v : null;
}
