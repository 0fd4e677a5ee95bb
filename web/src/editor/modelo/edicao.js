import { decorrido } from '../../formatos.js';

// The working edit and the pure operations on it. Every time in the record
// is source time (seconds of the recording); output time follows from the
// kept pieces and their speeds. No function changes its input.

const CORTE_MINIMO = 0.05;
const ZOOM_MINIMO = 0.3;
const ZOOM_NOVO_MINIMO = 0.5;
const DURACAO_ZOOM_NOVO = 3;
const ITEM_MINIMO = 0.3;
const SEGMENTO_MINIMO = 0.000001;
const VELOCIDADE_MINIMA_TRECHO = 0.01;
const EPS = 0.000001;

const congelar = (o) => {
  for (const v of Object.values(o)) if (v && typeof v === 'object') congelar(v);
  return Object.freeze(o);
};

const trilhaPadrao = () => ({ mudo: false, volume: 1, ruido: false, normalizar: false });

export const edicaoPadrao = congelar({
  cortes: [],
  divisoes: [],
  sistema: trilhaPadrao(),
  microfone: trilhaPadrao(),
  visual: {
    fundo: { tipo: 'gradiente', de: '#5d52b4', ate: '#d85164', angulo: 135 },
    padding: 0,
    raio: 0,
    sombra: 0,
    borda: false,
    proporcao: '16:9',
  },
  cursor: {
    estilo: 'padrao',
    tamanho: 1,
    suavizacao: 0.7,
    clique: true,
    clique_estilo: 'anel',
    clique_cor: '#ffffff',
    esconder_parado: true,
    apos: 1.5,
    esconder: false,
  },
  zooms: [],
  anotacoes: [],
  webcam: {
    forma: 'circulo',
    tamanho: 0.22,
    posicao: 'inf-dir',
    x: 0.85,
    y: 0.8,
    borda: true,
    sombra: true,
    espelhar: true,
    esconder: false,
    ocultos: [],
  },
  fade_entrada: 0,
  fade_saida: 0,
  musica: null,
  velocidades: [],
});

export function novoZoom(inicio, fim) {
  return { inicio, fim, escala: 2, foco: 'cursor', x: 0.5, y: 0.5, suavidade: 0.65, transicao: 0.6, auto: false, cliques: 0 };
}

const copia = (v) => (v === undefined ? v : structuredClone(v));

// The default edit overlaid field by field with what the project carries.
export function edicaoDoProjeto(salva) {
  const e = copia(edicaoPadrao);
  if (salva && typeof salva === 'object') {
    for (const [k, v] of Object.entries(salva)) if (v !== undefined) e[k] = copia(v);
  }
  return e;
}

const numero = (v) => typeof v === 'number' && Number.isFinite(v);

export function normalizarZooms(zooms, d) {
  const ordenados = [...(zooms ?? [])].sort((a, b) => a.inicio - b.inicio);
  const r = [];
  let fimAnterior = 0;
  for (const z of ordenados) {
    const inicio = Math.max(0, z.inicio, fimAnterior);
    const fim = Math.min(d, z.fim);
    if (fim - inicio >= ZOOM_MINIMO) {
      r.push({ ...z, inicio, fim });
      fimAnterior = fim;
    }
  }
  return r;
}

function normalizarCortes(cortes, d) {
  const limpos = (cortes ?? [])
    .filter((c) => Array.isArray(c) && numero(c[0]) && numero(c[1]))
    .map(([a, b]) => [Math.max(0, Math.min(a, b)), Math.min(d, Math.max(a, b))])
    // Within rounding: an edge dragged to the minimum length keeps its cut.
    .filter(([a, b]) => b - a >= CORTE_MINIMO - 1e-9)
    .sort((x, y) => x[0] - y[0]);
  const juntos = [];
  for (const [a, b] of limpos) {
    const ultimo = juntos[juntos.length - 1];
    if (ultimo && a <= ultimo[1] + CORTE_MINIMO) ultimo[1] = Math.max(ultimo[1], b);
    else juntos.push([a, b]);
  }
  for (const c of juntos) {
    if (c[0] < CORTE_MINIMO) c[0] = 0;
    if (c[1] > d - CORTE_MINIMO) c[1] = d;
  }
  return juntos;
}

function normalizarDivisoes(divisoes, cortes, d) {
  const vistas = new Set();
  const r = [];
  for (const t of divisoes ?? []) {
    if (!numero(t)) continue;
    const m = Math.round(t * 1000) / 1000;
    if (vistas.has(m)) continue;
    vistas.add(m);
    if (m <= CORTE_MINIMO || m >= d - CORTE_MINIMO) continue;
    if (cortes.some(([a, b]) => m >= a - CORTE_MINIMO && m <= b + CORTE_MINIMO)) continue;
    r.push(m);
  }
  return r.sort((a, b) => a - b);
}

export function normalizarEdicao(edicao, d) {
  const cortes = normalizarCortes(edicao.cortes, d);
  return {
    ...edicao,
    cortes,
    divisoes: normalizarDivisoes(edicao.divisoes, cortes, d),
    zooms: normalizarZooms(edicao.zooms, d),
    anotacoes: edicao.anotacoes ?? [],
  };
}

export function adicionarZoomEm(edicao, t, d) {
  const zooms = edicao.zooms ?? [];
  if (zooms.some((z) => z.inicio < t && t < z.fim)) return null;
  let fim = Math.min(t + DURACAO_ZOOM_NOVO, d);
  const seguinte = zooms.filter((z) => z.inicio >= t).sort((a, b) => a.inicio - b.inicio)[0];
  if (seguinte) fim = Math.min(fim, seguinte.inicio);
  if (fim - t < ZOOM_NOVO_MINIMO) return null;
  const antes = zooms.filter((z) => z.fim <= t + EPS);
  const depois = zooms.filter((z) => z.inicio >= t && !antes.includes(z));
  return { edicao: { ...edicao, zooms: [...antes, novoZoom(t, fim), ...depois] }, indice: antes.length };
}

// A move keeps the length and slides between the limits; anything else is a
// resize that keeps at least the minimum length.
function moverEntre(item, inicio, fim, antes, depois) {
  const l = fim - inicio;
  if (Math.abs(l - (item.fim - item.inicio)) <= 1e-9) {
    const i = Math.max(antes, Math.min(inicio, depois - l));
    return { ...item, inicio: i, fim: i + l };
  }
  const i = Math.max(antes, Math.min(inicio, item.fim - ITEM_MINIMO));
  return { ...item, inicio: i, fim: Math.min(depois, Math.max(fim, i + ITEM_MINIMO)) };
}

export function moverZoom(edicao, i, inicio, fim, d) {
  const zooms = edicao.zooms ?? [];
  if (!zooms[i]) return edicao;
  const antes = i > 0 ? zooms[i - 1].fim : 0;
  const depois = i + 1 < zooms.length ? zooms[i + 1].inicio : d;
  const novos = zooms.slice();
  novos[i] = moverEntre(zooms[i], inicio, fim, antes, depois);
  return { ...edicao, zooms: novos };
}

export function moverAnotacao(edicao, i, inicio, fim, d) {
  const lista = edicao.anotacoes ?? [];
  if (!lista[i]) return edicao;
  const novas = lista.slice();
  novas[i] = moverEntre(lista[i], inicio, fim, 0, d);
  return { ...edicao, anotacoes: novas };
}

// The cuts are clamped to the recording and taken in start order, so the
// result is the same for any order the list comes in.
export function intervalosMantidos(edicao, d) {
  const cortes = (edicao.cortes ?? [])
    .map(([a, b]) => [Math.max(a, 0), Math.min(b, d)])
    .filter(([a, b]) => b > a)
    .sort((x, y) => x[0] - y[0]);
  const r = [];
  let c = 0;
  for (const [a, b] of cortes) {
    if (a > c) r.push([c, a]);
    c = Math.max(c, b);
  }
  if (d > c) r.push([c, d]);
  return r;
}

const limitar = (v, a, b) => Math.min(b, Math.max(a, v));

export function segmentosSaida(edicao, d) {
  const vels = (edicao.velocidades ?? []).filter((v) => v.fim > v.inicio && v.fator > 0);
  vels.sort((x, y) => x.inicio - y.inicio); // stable: equal starts keep their order
  const r = [];
  const emitir = (a, b, f) => {
    if (b - a > SEGMENTO_MINIMO) r.push([a, b, f]);
  };
  for (const [a, b] of intervalosMantidos(edicao, d)) {
    let c = a;
    for (const v of vels) {
      if (!(v.fim > a && v.inicio < b)) continue;
      const s = Math.max(v.inicio, c);
      const e = Math.min(v.fim, b);
      if (s > c) emitir(c, s, 1);
      if (e > s) emitir(s, e, limitar(v.fator, 0.25, 4));
      c = Math.max(c, e);
    }
    if (b > c) emitir(c, b, 1);
  }
  return r;
}

const fatorDe = (s) => s[2] ?? 1;

export function duracaoSaida(segmentos) {
  let n = 0;
  for (const s of segmentos) n += (s[1] - s[0]) / fatorDe(s);
  return n;
}

export function origemParaSaida(t, segmentos) {
  let n = 0;
  for (const s of segmentos) {
    const [a, b] = s;
    if (t < a) return n;
    if (t <= b) return n + (t - a) / fatorDe(s);
    n += (b - a) / fatorDe(s);
  }
  return n;
}

export function saidaParaOrigem(u, segmentos) {
  let n = 0;
  for (const s of segmentos) {
    const l = (s[1] - s[0]) / fatorDe(s);
    if (u < n + l) return s[0] + Math.max(0, u - n) * fatorDe(s);
    n += l;
  }
  return segmentos.length ? segmentos[segmentos.length - 1][1] : 0;
}

export function segmentoEm(u, segmentos) {
  let n = 0;
  for (let k = 0; k < segmentos.length; k++) {
    n += (segmentos[k][1] - segmentos[k][0]) / fatorDe(segmentos[k]);
    if (n > u) return k;
  }
  return segmentos.length - 1;
}

export function definirVelocidadeTrecho(edicao, [a, b], fator) {
  let lista = [];
  for (const v of edicao.velocidades ?? []) {
    if (v.fim <= a || v.inicio >= b) {
      lista.push(v);
      continue;
    }
    if (v.inicio < a) lista.push({ ...v, fim: a });
    if (v.fim > b) lista.push({ ...v, inicio: b });
  }
  if (Math.abs(fator - 1) > EPS) lista.push({ inicio: a, fim: b, fator });
  lista.sort((x, y) => x.inicio - y.inicio);
  const juntas = [];
  for (const v of lista) {
    const u = juntas[juntas.length - 1];
    if (u && Math.abs(v.inicio - u.fim) <= EPS && v.fator === u.fator) u.fim = v.fim;
    else juntas.push({ ...v });
  }
  lista = juntas.filter((v) => v.fim - v.inicio > VELOCIDADE_MINIMA_TRECHO);
  return { ...edicao, velocidades: lista };
}

export function velocidadeDoTrecho(edicao, [a, b]) {
  const sobre = (edicao.velocidades ?? []).filter((v) => v.fim > a && v.inicio < b);
  if (sobre.length === 0) return 1;
  if (sobre.length === 1 && sobre[0].inicio <= a + EPS && sobre[0].fim >= b - EPS) return sobre[0].fator;
  return null;
}

export function pedacos(edicao, d) {
  const r = [];
  for (const [a, b] of intervalosMantidos(edicao, d)) {
    let c = a;
    for (const t of edicao.divisoes ?? []) {
      if (c + CORTE_MINIMO < t && t < b - CORTE_MINIMO) {
        r.push([c, t]);
        c = t;
      }
    }
    r.push([c, b]);
  }
  return r;
}

export function corteEm(t, edicao) {
  return (edicao.cortes ?? []).findIndex(([a, b]) => a <= t && t <= b);
}

export function adicionarCorte(edicao, [a, b], d) {
  return normalizarEdicao({ ...edicao, cortes: [...(edicao.cortes ?? []), [a, b]] }, d);
}

export function removerCorte(edicao, i, d) {
  return normalizarEdicao({ ...edicao, cortes: (edicao.cortes ?? []).filter((_, k) => k !== i) }, d);
}

export function adicionarDivisao(edicao, t, d) {
  return normalizarEdicao({ ...edicao, divisoes: [...(edicao.divisoes ?? []), t] }, d);
}

export function moverBordaCorte(edicao, i, lado, t, d) {
  const cortes = edicao.cortes ?? [];
  if (!cortes[i]) return edicao;
  const antes = i > 0 ? cortes[i - 1][1] : 0;
  const depois = i + 1 < cortes.length ? cortes[i + 1][0] : d;
  const [a, b] = cortes[i];
  const novo = lado === 0 ? [Math.max(antes, Math.min(t, b - CORTE_MINIMO)), b] : [a, Math.min(depois, Math.max(t, a + CORTE_MINIMO))];
  const lista = cortes.slice();
  lista[i] = novo;
  return normalizarEdicao({ ...edicao, cortes: lista }, d);
}

export function juntarIntervalo(lista, [a, b]) {
  const todos = [...(lista ?? []), [Math.min(a, b), Math.max(a, b)]].map((p) => [p[0], p[1]]).sort((x, y) => x[0] - y[0]);
  const r = [];
  for (const p of todos) {
    const u = r[r.length - 1];
    if (u && p[0] <= u[1]) u[1] = Math.max(u[1], p[1]);
    else r.push(p);
  }
  return r;
}

// The editor's time display is the pages' shared elapsed-time format.
export const formatarTempo = (segundos, comFracao = true) => decorrido(segundos, comFracao);

export function intervaloSelecionado(selecao) {
  if (selecao && (selecao.tipo === 'pedaco' || selecao.tipo === 'faixa')) return selecao.intervalo;
  return null;
}
