// The calling window's own operations, through the shell. Each is a no-op
// outside the shell (a plain browser during development), except closing,
// which closes the page's own window there.
import { invoke, listen, noShell } from './ponte.js';

const dentro = () => noShell();

export function minimizar() {
  if (dentro()) return invoke('janela_minimizar');
}

export function alternarMaximizar() {
  if (dentro()) return invoke('janela_alternar_max');
}

// The window's own full-screen state (the window manager's), not the page's.
export function alternarTelaCheia() {
  if (dentro()) return invoke('janela_alternar_cheia');
}

const antesDeFechar = new Set();
const LIMITE_ANTES_DE_FECHAR_MS = 5000;

// Work that must end before the window closes (the editor's last save);
// the close waits for it, at most a few seconds. Returns the unregister.
export function aoFechar(tarefa) {
  antesDeFechar.add(tarefa);
  return () => antesDeFechar.delete(tarefa);
}

let fechando = null;

// One close at a time: a second request (the window manager's while the
// button's is saving) joins the first.
export function fechar() {
  fechando ??= fecharJa().finally(() => (fechando = null));
  return fechando;
}

async function fecharJa() {
  if (antesDeFechar.size > 0) {
    let relogio;
    const limite = new Promise((r) => (relogio = setTimeout(r, LIMITE_ANTES_DE_FECHAR_MS)));
    await Promise.race([Promise.allSettled([...antesDeFechar].map((t) => Promise.resolve().then(t))), limite]);
    clearTimeout(relogio);
  }
  if (dentro()) return invoke('janela_fechar');
  globalThis.window?.close();
}

// The window manager's close (Alt+F4, its close button) is held by the
// shell and arrives here, to take the same way as the title bar's button.
export function fecharQuandoPedido() {
  return listen('fechar-pedido', () => fechar()?.catch?.(() => {}));
}

export function mostrarJanela() {
  if (dentro()) return invoke('janela_mostrar');
}

// Physical pixels.
export function tamanhoInterno() {
  return invoke('janela_tamanho');
}

export function corDeFundo(cor) {
  if (dentro()) return invoke('janela_cor_fundo', { cor });
}

// Moves the window with the pointer (GTK has no drag regions of its own).
export function arrastar() {
  if (dentro()) return invoke('janela_arrastar');
}

// Reports whether the window is maximised now and after every resize, and
// keeps the root class `maximized` in step. Returns the stop function.
export function observarMaximizada(aviso) {
  if (!dentro()) return () => {};
  let vivo = true;
  const ler = () =>
    invoke('janela_maximizada')
      .then((m) => {
        if (!vivo) return;
        document.documentElement.classList.toggle('maximized', !!m);
        aviso(!!m);
      })
      .catch(() => {});
  // The window manager's state change can follow the resize by a moment.
  let relogio = 0;
  const aoRedimensionar = () => {
    ler();
    clearTimeout(relogio);
    relogio = setTimeout(ler, 150);
  };
  ler();
  window.addEventListener('resize', aoRedimensionar);
  return () => {
    vivo = false;
    clearTimeout(relogio);
    window.removeEventListener('resize', aoRedimensionar);
  };
}

// A primary press on a drag region moves the window once the pointer moves
// (so that a double click still reaches the page, which then maximises or
// restores). Interactive children are left alone.
const INTERATIVO = 'button, a, input, textarea, select, [role="button"], [role="menuitem"], [data-sem-arraste]';

function naRegiao(evento) {
  const alvo = evento.target;
  return alvo instanceof Element && !alvo.closest(INTERATIVO) && !!alvo.closest('[data-regiao-arraste]');
}

export function tratarArraste(evento) {
  if (evento.button !== 0 || !naRegiao(evento)) return;
  if (evento.detail >= 2) {
    alternarMaximizar()?.catch(() => {});
    return;
  }
  const x0 = evento.clientX;
  const y0 = evento.clientY;
  const mover = (e) => {
    if (Math.abs(e.clientX - x0) + Math.abs(e.clientY - y0) < 4) return;
    soltar();
    arrastar()?.catch(() => {});
  };
  const soltar = () => {
    window.removeEventListener('mousemove', mover);
    window.removeEventListener('mouseup', soltar);
  };
  window.addEventListener('mousemove', mover);
  window.addEventListener('mouseup', soltar);
}
