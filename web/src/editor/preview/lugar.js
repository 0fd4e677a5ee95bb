// Where the preview's own view goes: over the editor page's output frame
// (all it draws lies inside), in the page's CSS pixels, with holes where
// something of the page covers the frame (that view lies above the page: a
// menu or a dialog under it would not be seen). The rest of the picture
// stays on screen.
import { useEffect } from 'react';
import { invoke } from '../../ponte.js';

// What the page puts over the stage: menus, lists, notices and the cards
// of dialogs (their dimmed backdrop is no hole: the picture shows under it).
export const SOBRE_O_PALCO = '.ctx, .selecao-lista, .md-fundo > *, .ex-fundo > *, .aviso';
// A safety net for changes no observer reports (a list shown by its style).
const VERIFICAR_MS = 300;

const cruza = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

// The place for the view, {x, y, largura, altura} in whole CSS pixels, and
// `buracos`: the parts of it under any of `cobertas` (rectangles of what
// is shown over the page), whole pixels outward, relative to the view, as
// x, y, width and height after each other. Null when it must hide: no
// stage or an empty one.
export function lugarPrevia(palco, cobertas) {
  if (!palco || !(palco.width >= 1) || !(palco.height >= 1)) return null;
  const x = Math.round(palco.left);
  const y = Math.round(palco.top);
  const largura = Math.round(palco.right) - x;
  const altura = Math.round(palco.bottom) - y;
  const buracos = [];
  for (const r of cobertas) {
    if (!(r.width > 0 && r.height > 0) || !cruza(r, palco)) continue;
    const x0 = Math.max(0, Math.floor(r.left) - x);
    const y0 = Math.max(0, Math.floor(r.top) - y);
    const x1 = Math.min(largura, Math.ceil(r.right) - x);
    const y1 = Math.min(altura, Math.ceil(r.bottom) - y);
    if (x1 > x0 && y1 > y0) buracos.push(x0, y0, x1 - x0, y1 - y0);
  }
  return { x, y, largura, altura, buracos };
}

function visiveis(doc) {
  const r = [];
  for (const el of doc.querySelectorAll(SOBRE_O_PALCO)) {
    const e = getComputedStyle(el);
    if (e.visibility === 'hidden' || e.display === 'none') continue;
    r.push(el.getBoundingClientRect());
  }
  return r;
}

// `alvoRef`: the element the view covers; `palcoRef`: the stage holding it,
// whose size moves it.
export function usarLugarPrevia(alvoRef, palcoRef) {
  useEffect(() => {
    const el = alvoRef?.current;
    if (!el) return undefined;
    let ultimo;
    let pedido = 0;
    const verificar = () => {
      pedido = 0;
      const lugar = lugarPrevia(document.fullscreenElement && !document.fullscreenElement.contains(el) ? null : el.getBoundingClientRect(), visiveis(document));
      const chave = JSON.stringify(lugar);
      if (chave === ultimo) return;
      ultimo = chave;
      invoke('previa_posicionar', lugar ?? {}).catch(() => {});
    };
    const agendar = () => {
      if (!pedido) pedido = requestAnimationFrame(verificar);
    };
    verificar();
    const tamanho = new ResizeObserver(agendar);
    tamanho.observe(el);
    if (palcoRef?.current) tamanho.observe(palcoRef.current);
    const arvore = new MutationObserver(agendar);
    arvore.observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: ['class'] });
    window.addEventListener('resize', agendar);
    document.addEventListener('fullscreenchange', agendar);
    const relogio = setInterval(verificar, VERIFICAR_MS);
    return () => {
      tamanho.disconnect();
      arvore.disconnect();
      window.removeEventListener('resize', agendar);
      document.removeEventListener('fullscreenchange', agendar);
      clearInterval(relogio);
      if (pedido) cancelAnimationFrame(pedido);
      invoke('previa_posicionar', {}).catch(() => {});
    };
  }, [alvoRef, palcoRef]);
}
