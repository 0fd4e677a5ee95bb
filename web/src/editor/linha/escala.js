// The timeline's geometry: scale and scroll, rows, ticks, snapping, hit
// tests and the waveform's per-column layout. All pure; times are source
// seconds, x is CSS pixels from the area's left edge.

export const ESCALA_MAXIMA = 400;
export const ALTURA_REGUA = 24;

const clamp = (v, a, b) => Math.min(b, Math.max(a, v));

export function escalaAjuste(largura, d) {
  return Math.min(largura / Math.max(d, 0.1), ESCALA_MAXIMA);
}

export function limitarEscala(escala, minimo) {
  return clamp(escala, minimo, ESCALA_MAXIMA);
}

export function limitarRolagem(rolagem, largura, escala, d) {
  return Math.max(0, Math.min(rolagem, d - largura / escala));
}

export const xDe = (t, rolagem, escala) => (t - rolagem) * escala;
export const tempoEm = (x, rolagem, escala, d) => clamp(rolagem + x / escala, 0, d);

// The logarithmic slider, 0..1000.
export function posicaoControle(escala, ajuste) {
  if (ajuste >= ESCALA_MAXIMA) return 0;
  return Math.round((1000 * Math.log(escala / ajuste)) / Math.log(ESCALA_MAXIMA / ajuste));
}

export function escalaDoControle(posicao, ajuste) {
  return ajuste * (ESCALA_MAXIMA / ajuste) ** (posicao / 1000);
}

// Rows below the ruler, top to bottom, with their y and height.
export function linhas(temSistema, temMicrofone) {
  const ordem = [
    ['tela', 40],
    ['zoom', 26],
    ['anotacoes', 26],
  ];
  if (temSistema) ordem.push(['sistema', 34]);
  if (temMicrofone) ordem.push(['microfone', 34]);
  const r = {};
  let y = ALTURA_REGUA + 6;
  for (const [nome, altura] of ordem) {
    r[nome] = { y, altura };
    y += altura + 4;
  }
  return { linhas: r, ordem: ordem.map(([n]) => n), altura: y - 4 + 6 };
}

export function linhaEm(y, geo) {
  for (const nome of geo.ordem) {
    const l = geo.linhas[nome];
    if (y >= l.y && y < l.y + l.altura) return nome;
  }
  return null;
}

const PASSOS = [0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600];

export function passoMarcas(escala) {
  return PASSOS.find((p) => p * escala >= 8) ?? 600;
}

// Ticks in view: {t, x (on a half pixel), maior}.
export function marcas(rolagem, escala, largura) {
  const passo = passoMarcas(escala);
  const r = [];
  const fim = rolagem + largura / escala + passo;
  for (let i = Math.floor(rolagem / passo); i * passo <= fim; i++) {
    const t = i * passo;
    r.push({ t, x: Math.round(xDe(t, rolagem, escala)) + 0.5, maior: Math.round(t / passo) % 5 === 0 });
  }
  return { passo, marcas: r };
}

export function rotuloMarca(t, passo, formatarTempo) {
  return passo < 1 ? formatarTempo(t).slice(0, 7) : formatarTempo(t, false);
}

// The candidate nearest t within 8 px, else t.
export function imantar(t, { ligado, escala, playhead, cortes = [], divisoes = [], cliques = [] }) {
  if (!ligado) return t;
  const raio = 8 / escala;
  let melhor = t;
  let dist = Infinity;
  const ver = (c) => {
    const dd = Math.abs(c - t);
    if (dd <= raio && dd < dist) {
      dist = dd;
      melhor = c;
    }
  };
  if (playhead != null) ver(playhead);
  for (const [a, b] of cortes) {
    ver(a);
    ver(b);
  }
  for (const v of divisoes) ver(v);
  for (const c of cliques) ver(c);
  return melhor;
}

// A zoom or annotation hit: {indice, parte: 'inicio'|'fim'|'corpo'} or null.
export function acertarItem(itens, x, rolagem, escala, deTrasParaFrente = false) {
  const n = itens.length;
  for (let k = 0; k < n; k++) {
    const i = deTrasParaFrente ? n - 1 - k : k;
    const a = xDe(itens[i].inicio, rolagem, escala);
    const b = xDe(itens[i].fim, rolagem, escala);
    if (x < a - 5 || x > b + 5) continue;
    const largo = b - a > 14;
    if (largo && Math.abs(x - a) <= 5) return { indice: i, parte: 'inicio' };
    if (largo && Math.abs(x - b) <= 5) return { indice: i, parte: 'fim' };
    if (x >= a && x <= b) return { indice: i, parte: 'corpo' };
  }
  return null;
}

export function acertarBordaCorte(cortes, x, rolagem, escala) {
  for (let i = 0; i < cortes.length; i++) {
    if (Math.abs(xDe(cortes[i][0], rolagem, escala) - x) <= 5) return { indice: i, lado: 0 };
    if (Math.abs(xDe(cortes[i][1], rolagem, escala) - x) <= 5) return { indice: i, lado: 1 };
  }
  return null;
}

// The waveform of one track as 1 px columns [i, topo, altura] for a row of
// `alturaLinha` centred on `meio`; g is the gain (0 muted).
export function colunasOnda(picos, { rolagem, escala, largura, g, alturaLinha, meio }) {
  const pares = Math.floor(picos.length / 2);
  const s = (alturaLinha - 6) / 2 / 128;
  const passo = 200 / escala;
  const colunas = [];
  for (let i = 0; i < largura; i++) {
    const t = rolagem + i / escala;
    const a = Math.floor(t * 200);
    if (a >= pares) break;
    if (a < 0) continue;
    const b = Math.min(pares, Math.max(a + 1, Math.floor(a + passo)));
    let mn = 0;
    let mx = 0;
    for (let k = a; k < b; k++) {
      const lo = picos[2 * k];
      const hi = picos[2 * k + 1];
      if (lo < mn) mn = lo;
      if (hi > mx) mx = hi;
    }
    mn = clamp(mn * g, -128, 127);
    mx = clamp(mx * g, -128, 127);
    if (mx - mn >= 1) colunas.push([i, meio - mx * s, Math.max(1, (mx - mn) * s)]);
  }
  return colunas;
}

// Where a playing playhead at x makes the view jump: the new scroll, or
// null while it stays in view.
export function rolagemSeguindo(t, rolagem, escala, largura, d) {
  const x = xDe(t, rolagem, escala);
  if (x >= 0 && x <= largura - 40) return null;
  return limitarRolagem(t - 40 / escala, largura, escala, d);
}

// Ctrl+wheel: the time under the pointer stays under it.
export function zoomRoda(escala, minimo, acima, x, rolagem, largura, d) {
  const nova = limitarEscala(acima ? escala * 1.2 : escala / 1.2, minimo);
  const t = rolagem + x / escala;
  return { escala: nova, rolagem: limitarRolagem(t - x / nova, largura, nova, d) };
}
