import { useEffect, useState } from 'react';

// Whether the document is visible now, following visibility changes.
export function usarVisivel() {
  const ler = () => globalThis.document?.visibilityState !== 'hidden';
  const [visivel, setVisivel] = useState(ler);
  useEffect(() => {
    const mudou = () => setVisivel(ler());
    document.addEventListener('visibilitychange', mudou);
    // A change between the first render and this listener would be missed
    // for good (a window shown right after its page loads): read it again.
    mudou();
    return () => document.removeEventListener('visibilitychange', mudou);
  }, []);
  return visivel;
}

// Calls `pintou` after the page's first paint each time the document
// becomes visible (at once when it already is): the first animation frame
// runs before that paint, the second after it. Returns the stop.
export function aoPintarVisivel(pintou, doc = globalThis.document, quadro = globalThis.requestAnimationFrame) {
  let vivo = true;
  let pedido = false;
  const mudou = () => {
    if (doc.visibilityState === 'hidden' || pedido) return;
    pedido = true;
    quadro(() =>
      quadro(() => {
        pedido = false;
        if (vivo && doc.visibilityState !== 'hidden') pintou();
      }),
    );
  };
  doc.addEventListener('visibilitychange', mudou);
  mudou();
  return () => {
    vivo = false;
    doc.removeEventListener('visibilitychange', mudou);
  };
}
