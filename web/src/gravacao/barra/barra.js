// The recording bar's pure parts: the drawing tool choice and the level bars.

export const FERRAMENTAS = ['caneta', 'marca', 'seta', 'retangulo', 'borracha'];
export const CORES = ['#f45249', '#e0ae57', '#41c1ba', '#ffffff'];
export const FERRAMENTA_INICIAL = { ferramenta: 'caneta', cor: CORES[0] };

// A colour chosen while the eraser is on switches to the pen.
export function escolher(atual, acao) {
  if (acao.ferramenta) return { ...atual, ferramenta: acao.ferramenta };
  if (acao.cor) return { ferramenta: atual.ferramenta === 'borracha' ? 'caneta' : atual.ferramenta, cor: acao.cor };
  return atual;
}

const limitar = (min, v, max) => Math.min(max, Math.max(min, v));

// Opacities of the four level bars for a level n in 0..1.
export function opacidadesBarras(n) {
  return [limitar(0.25, 6 * n, 1), limitar(0.15, 6 * (n - 0.3), 1), limitar(0.15, 6 * (n - 0.55), 1), limitar(0.15, 8 * (n - 0.85), 1)];
}

// The held level: a new peak, or the previous one decaying.
export const segurar = (nivelNovo, anterior, queda) => Math.max(nivelNovo, anterior * queda);
