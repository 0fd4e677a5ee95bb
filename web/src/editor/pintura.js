// The editor's page is painted without the GL compositor, and there WebKit
// repaints the whole view when one update changes two places apart (the
// playhead and the time text in one frame cost a paint of the whole window,
// each alone a paint of its own few pixels). What follows the playback on
// this page therefore goes through here: each animation frame runs one
// change, the latest asked of its kind. A kind with a delay (the time text)
// waits for a frame of its own for at most that long while others keep
// coming every frame.

export function criarPintor({
  pedirQuadro = (f) => globalThis.requestAnimationFrame(f),
  agora = () => performance.now(),
} = {}) {
  // kind -> { fn, desde, atraso }
  const pendentes = new Map();
  let pedido = false;

  // The oldest pending change that `vale` accepts.
  const maisAntigo = (vale) => {
    let melhor;
    let desde = Infinity;
    for (const [chave, p] of pendentes) {
      if (vale(p) && p.desde < desde) {
        melhor = chave;
        desde = p.desde;
      }
    }
    return melhor;
  };
  // The oldest that is due; with only delayed kinds not due yet, the oldest.
  const escolher = () => {
    const t = agora();
    return maisAntigo((p) => t - p.desde >= p.atraso) ?? maisAntigo(() => true);
  };

  const quadro = () => {
    pedido = false;
    const chave = escolher();
    if (chave === undefined) return;
    const { fn } = pendentes.get(chave);
    pendentes.delete(chave);
    if (pendentes.size > 0) agendar();
    fn();
  };

  const agendar = () => {
    if (pedido) return;
    pedido = true;
    pedirQuadro(quadro);
  };

  return {
    // fn runs in a coming frame unless a later call of the same kind
    // replaces it; `atraso` (ms): how long it may yield to other kinds.
    pintar(chave, fn, atraso = 0) {
      const p = pendentes.get(chave);
      if (p) p.fn = fn;
      else pendentes.set(chave, { fn, desde: agora(), atraso });
      agendar();
    },
  };
}

// The one pintor of the editor's page.
let unico = null;
export function pintor() {
  if (!unico) unico = criarPintor();
  return unico;
}

// How long the time text may wait behind the playhead while playing.
export const ATRASO_TEXTO_MS = 100;
