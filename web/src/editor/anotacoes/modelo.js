// Annotations as records of the edit: the types and their defaults, the SVG
// picture composed in recording pixels for the drawn types (the export only
// rasterises it), and the entrance and exit animation. Pure: no DOM needed
// (text is measured through `definirMedidor`, 10 px per character without).

export const TIPOS = ['texto', 'seta', 'retangulo', 'destaque', 'blur', 'passo', 'teclas', 'linha', 'imagem'];
export const NOMES_TIPO = {
  texto: 'painel.tipoTexto',
  seta: 'painel.tipoSeta',
  retangulo: 'painel.tipoRetangulo',
  destaque: 'painel.tipoDestaque',
  blur: 'painel.tipoBlur',
  passo: 'painel.tipoPasso',
  teclas: 'painel.tipoTeclas',
  linha: 'painel.tipoLinha',
  imagem: 'painel.tipoImagem',
};
export const DESENHADOS = new Set(['texto', 'seta', 'retangulo', 'passo', 'teclas', 'linha']);
export const TIPOS_TEXTO = new Set(['texto', 'passo', 'teclas']);
export const TIPOS_LINHA = new Set(['seta', 'linha']);
export const REDIMENSIONAVEIS = new Set(['retangulo', 'destaque', 'blur', 'imagem']);
export const CORES = ['#ffffff', '#111111', '#f45249', '#e0ae57', '#41c1ba', '#a497ea'];
export const PESOS = [
  [400, 'Geist Regular'],
  [500, 'Geist Medium'],
  [600, 'Geist Semibold'],
  [700, 'Geist Bold'],
];
export const ANIMACOES = ['fade', 'pop', 'deslizar', 'nenhuma'];
export const FAMILIA = 'Nodi Anotacao';
export const FAMILIA_MONO = 'Nodi Anotacao Mono';
const FAMILIA_SVG = "'Nodi Anotacao', Geist";
const FAMILIA_MONO_SVG = "'Nodi Anotacao Mono', 'Geist Mono'";

const COMUNS = { texto: '', peso: 600, tamanho: 28, cor: '#ffffff', espessura: 4, fundo: true, animacao: 'nenhuma' };
const PROPRIOS = {
  texto: { x: 0.4, y: 0.45, w: 0.2, h: 0.06 },
  seta: { cor: '#f45249', espessura: 6, x: 0.42, y: 0.58, w: 0.1, h: -0.16 },
  linha: { cor: '#e0ae57', espessura: 5, x: 0.42, y: 0.55, w: 0.16, h: 0 },
  retangulo: { cor: '#f45249', x: 0.36, y: 0.36, w: 0.28, h: 0.24 },
  destaque: { x: 0.32, y: 0.3, w: 0.36, h: 0.36 },
  blur: { x: 0.38, y: 0.42, w: 0.24, h: 0.12 },
  passo: { texto: '1', cor: '#f45249', peso: 700, x: 0.48, y: 0.46, w: 0.03, h: 0.05 },
  teclas: { texto: 'Ctrl + S', tamanho: 26, x: 0.43, y: 0.46, w: 0.14, h: 0.06 },
  imagem: { x: 0.375, y: 0.35, w: 0.25, h: 0.3 },
};

// The type's own defaults (unknown types get the common ones).
const padraoDoTipo = (tipo) => ({ ...COMUNS, x: 0.4, y: 0.45, w: 0.2, h: 0.06, ...PROPRIOS[tipo] });

// A new annotation of `tipo` at source time t of a recording d seconds long.
// `nomeTexto` is the text type's display name in the UI language; with a
// position the line types start there and the others are centred on it.
export function novaAnotacao(tipo, t, d, posicao = null, nomeTexto = 'Texto') {
  const p = padraoDoTipo(tipo);
  const a = { tipo, inicio: t, fim: Math.min(d, t + 3), ...p, svg: '', caixa: [0, 0, 0, 0] };
  if (tipo === 'texto') a.texto = nomeTexto;
  if (posicao) {
    if (TIPOS_LINHA.has(tipo)) {
      a.x = posicao.x;
      a.y = posicao.y;
    } else {
      a.x = posicao.x - a.w / 2;
      a.y = posicao.y - a.h / 2;
    }
  }
  return a;
}

// Where an annotation added at t starts: inside the recording, at least 0.5 s long.
export const inicioAdicao = (t, d) => Math.max(0, Math.min(t, d - 0.5));

// ---- text measuring ----------------------------------------------------------

const porCaractere = (texto) => [...texto].length * 10;
let medidor = null;

// fn(texto, peso, tamanhoPx, familia) -> width in px, or null for the default.
export function definirMedidor(fn) {
  medidor = fn;
}

export function medirTexto(texto, peso, tamanho, familia) {
  return medidor ? medidor(texto, peso, tamanho, familia) : porCaractere(texto);
}

// ---- composition -------------------------------------------------------------

const COR_VALIDA = /^#[0-9a-fA-F]{6}$/;
const numero = (v) => typeof v === 'number' && Number.isFinite(v);

// Two decimals, no "-0".
export function num(v) {
  const r = Math.round(v * 100) / 100;
  return String(Object.is(r, -0) ? 0 : r);
}

export function escapar(texto) {
  return String(texto).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

const linear = (c) => (c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);

// "#111111" on light colours, "#ffffff" on dark ones (`cor` already valid).
export function corContraste(cor) {
  const [r, g, b] = [1, 3, 5].map((i) => linear(parseInt(cor.slice(i, i + 2), 16) / 255));
  return 0.2126 * r + 0.7152 * g + 0.0722 * b > 0.4 ? '#111111' : '#ffffff';
}

// The record's fields as they may enter an SVG: a colour that is not "#" and
// six hex digits, or a number field that is not a number, takes the type's
// default; the text is a string.
export function validarAnotacao(a) {
  const p = padraoDoTipo(a.tipo);
  const r = { ...a };
  r.cor = typeof a.cor === 'string' && COR_VALIDA.test(a.cor) ? a.cor : p.cor;
  for (const c of ['peso', 'tamanho', 'espessura', 'x', 'y', 'w', 'h']) if (!numero(a[c])) r[c] = p[c];
  r.texto = typeof a.texto === 'string' ? a.texto : a.texto == null ? '' : String(a.texto);
  r.fundo = !!a.fundo;
  return r;
}

function documento(largura, altura, sombra, conteudo) {
  const [dy, desvio, opacidade] = sombra;
  return (
    `<svg xmlns="http://www.w3.org/2000/svg" width="${num(largura)}" height="${num(altura)}" ` +
    `viewBox="0 0 ${num(largura)} ${num(altura)}"><defs><filter id="s" x="-50%" y="-50%" width="200%" height="200%">` +
    `<feDropShadow dx="0" dy="${num(dy)}" stdDeviation="${num(desvio)}" flood-color="#000" flood-opacity="${num(opacidade)}"/>` +
    `</filter></defs>${conteudo}</svg>`
  );
}

const CONTORNO = (s) => ` stroke="rgba(0,0,0,0.45)" stroke-width="${num(0.1 * s)}" paint-order="stroke" stroke-linejoin="round"`;

function texto(x, y, familia, peso, tamanho, cor, conteudo, extra = '') {
  return (
    `<text x="${num(x)}" y="${num(y)}"${extra} font-family="${familia}" font-weight="${num(peso)}" ` +
    `font-size="${num(tamanho)}" fill="${cor}" xml:space="preserve">${escapar(conteudo)}</text>`
  );
}

function comporTexto(a, W, H, k) {
  const s = a.tamanho * k;
  const linhas = (a.texto || ' ').split('\n').map((l) => l || ' ');
  const l = 1.25 * s;
  const u = (a.fundo ? 0.55 : 0.12) * s;
  const v = (a.fundo ? 0.32 : 0.08) * s;
  const cw = Math.max(...linhas.map((t) => medirTexto(t, a.peso, s, FAMILIA))) + 2 * u;
  const ch = linhas.length * l + 2 * v;
  const m = 0.9 * s;
  const cor = a.fundo ? corContraste(a.cor) : a.cor;
  let c = a.fundo
    ? `<rect x="${num(m)}" y="${num(m)}" width="${num(cw)}" height="${num(ch)}" rx="${num(0.3 * s)}" fill="${a.cor}" filter="url(#s)"/>`
    : '';
  const extra = a.fundo ? '' : CONTORNO(s) + ' filter="url(#s)"';
  linhas.forEach((t, n) => {
    c += texto(m + u, m + v + n * l + l / 2 + 0.35 * s, FAMILIA_SVG, a.peso, s, cor, t, extra);
  });
  return emCaixa(a, W, H, cw, ch, m, [0.14 * s, 0.3 * s, 0.35], c);
}

// A content box of cw x ch at the annotation's (x, y), drawn with a margin m
// on every side: the document, its placement and the measured size.
function emCaixa(a, W, H, cw, ch, m, sombra, conteudo) {
  const X = a.x * W, Y = a.y * H;
  return {
    svg: documento(cw + 2 * m, ch + 2 * m, sombra, conteudo),
    caixa: [X - m, Y - m, cw + 2 * m, ch + 2 * m],
    w: cw / W,
    h: ch / H,
  };
}

function comporPasso(a, W, H, k) {
  const S = a.tamanho * k * 1.7;
  const c = 0.4 * S;
  const centro = c + S / 2;
  const conteudo =
    `<circle cx="${num(centro)}" cy="${num(centro)}" r="${num(S / 2)}" fill="${a.cor}" filter="url(#s)"/>` +
    texto(centro, centro + 0.36 * a.tamanho * k, FAMILIA_SVG, a.peso, a.tamanho * k, corContraste(a.cor), a.texto || '1', ' text-anchor="middle"');
  return emCaixa(a, W, H, S, S, c, [0.06 * S, 0.12 * S, 0.35], conteudo);
}

// The keys of a "teclas" text: split at "+", trimmed, empty ones dropped.
export const teclasDe = (t) => (t || ' ').split('+').map((x) => x.trim()).filter(Boolean);

function comporTeclas(a, W, H, k) {
  const s = a.tamanho * k;
  const l = 1.75 * s;
  const u = 0.5 * s;
  const p = medirTexto('+', 500, s, FAMILIA_MONO);
  const m = 0.7 * s;
  const base = m + l / 2 + 0.35 * s;
  const contraste = corContraste(a.cor);
  let f = 0;
  let c = '';
  teclasDe(a.texto).forEach((tecla, i) => {
    if (i > 0) {
      c += texto(m + f + u, base, FAMILIA_MONO_SVG, 500, s, a.cor, '+', CONTORNO(s));
      f += 2 * u + p;
    }
    const q = Math.max(medirTexto(tecla, 500, s, FAMILIA_MONO) + 1.1 * s, l);
    const caixa = `width="${num(q)}" height="${num(l)}" rx="${num(0.3 * s)}"`;
    c +=
      `<g filter="url(#s)"><rect x="${num(m + f)}" y="${num(m + 0.12 * s)}" ${caixa} fill="#000" fill-opacity="0.35"/>` +
      `<rect x="${num(m + f)}" y="${num(m)}" ${caixa} fill="${a.cor}"/></g>` +
      texto(m + f + q / 2, base, FAMILIA_MONO_SVG, 500, s, contraste, tecla, ' text-anchor="middle"');
    f += q;
  });
  const cw = Math.max(f, 1);
  const ch = l + 0.12 * s;
  return emCaixa(a, W, H, cw, ch, m, [0.12 * s, 0.25 * s, 0.3], c);
}

function comporLinha(a, W, H, k) {
  const s = a.espessura * k;
  const Ax = a.x * W, Ay = a.y * H;
  const Bx = (a.x + a.w) * W, By = (a.y + a.h) * H;
  const L = a.tipo === 'seta' ? 4 * s + 10 * k : 0;
  const e = L + s + 14 * k;
  const esq = Math.min(Ax, Bx) - e, topo = Math.min(Ay, By) - e;
  const largura = Math.abs(Bx - Ax) + 2 * e, altura = Math.abs(By - Ay) + 2 * e;
  const [ax, ay, bx, by] = [Ax - esq, Ay - topo, Bx - esq, By - topo];
  const comp = Math.hypot(bx - ax, by - ay) || 1;
  const ux = (bx - ax) / comp, uy = (by - ay) / comp;
  const traco = `stroke="${a.cor}" stroke-width="${num(s)}" stroke-linecap="round"`;
  let c;
  if (a.tipo === 'linha') {
    c = `<line x1="${num(ax)}" y1="${num(ay)}" x2="${num(bx)}" y2="${num(by)}" ${traco} filter="url(#s)"/>`;
  } else {
    const cx = bx - L * ux, cy = by - L * uy;
    const t = 3 * s + 8 * k;
    const pontos = [
      [bx, by],
      [cx - t * uy, cy + t * ux],
      [cx + t * uy, cy - t * ux],
    ]
      .map(([x, y]) => `${num(x)},${num(y)}`)
      .join(' ');
    c =
      `<g filter="url(#s)"><line x1="${num(ax)}" y1="${num(ay)}" x2="${num(bx - 0.7 * L * ux)}" y2="${num(by - 0.7 * L * uy)}" ${traco}/>` +
      `<polygon points="${pontos}" fill="${a.cor}" stroke="${a.cor}" stroke-width="${num(0.5 * s)}" stroke-linejoin="round"/></g>`;
  }
  return { svg: documento(largura, altura, [0.5 * s, 0.8 * s, 0.3], c), caixa: [esq, topo, largura, altura] };
}

// The box of a non-line annotation in recording pixels, normalised.
export function caixaConteudo(a, W, H) {
  return [Math.min(a.x, a.x + a.w) * W, Math.min(a.y, a.y + a.h) * H, Math.abs(a.w) * W, Math.abs(a.h) * H];
}

function comporRetangulo(a, W, H, k) {
  const s = a.espessura * k;
  const m = s + 14 * k;
  const [esq, topo, largura, altura] = caixaConteudo(a, W, H);
  const c =
    `<rect x="${num(m)}" y="${num(m)}" width="${num(largura)}" height="${num(altura)}" rx="${num(8 * k)}" ` +
    `fill="none" stroke="${a.cor}" stroke-width="${num(s)}" filter="url(#s)"/>`;
  return {
    svg: documento(largura + 2 * m, altura + 2 * m, [0.5 * s, 0.8 * s, 0.3], c),
    caixa: [esq - m, topo - m, largura + 2 * m, altura + 2 * m],
  };
}

const COMPOSITORES = {
  texto: comporTexto,
  passo: comporPasso,
  teclas: comporTeclas,
  seta: comporLinha,
  linha: comporLinha,
  retangulo: comporRetangulo,
};

// A copy of `a` with `svg` and `caixa` composed for a W × H recording; the
// text types also get their measured size as `w`, `h`. Every other type (and
// any unknown one) has an empty `svg` and its content box.
export function renderizarAnotacao(a, W, H) {
  const v = validarAnotacao(a);
  const k = Math.min(W, H) / 1080;
  const compor = COMPOSITORES[v.tipo];
  if (!compor) return { ...v, svg: '', caixa: caixaConteudo(v, W, H) };
  return { ...v, ...compor(v, W, H, k) };
}

// Every annotation of an edit read from a project file composed again from
// its record: a stored `svg` is never trusted. A "teclas" that arrived
// without a picture is also centred across the frame.
export function comporAoAbrir(anotacoes, W, H) {
  return (anotacoes ?? []).map((a) => {
    let r = renderizarAnotacao(a, W, H);
    if (r.tipo === 'teclas' && !a.svg) r = renderizarAnotacao({ ...r, x: 0.5 - r.w / 2 }, W, H);
    return r;
  });
}

// ---- entrance and exit ------------------------------------------------------

const limitar = (x) => Math.min(1, Math.max(0, x));
const E = (x) => 1 - (1 - limitar(x)) ** 3;
const B = (x) => {
  const y = limitar(x) - 1;
  return 1 + 2.70158 * y ** 3 + 1.70158 * y ** 2;
};

// null outside [inicio, fim], else {alfa, escala, dy} (dy in pixels of a 1080 frame).
export function animacaoAnotacao(a, t) {
  if (!(t >= a.inicio && t <= a.fim)) return null;
  const p = (t - a.inicio) / 0.35;
  const o = E((a.fim - t) / 0.2);
  switch (a.animacao) {
    case 'nenhuma':
      return { alfa: 1, escala: 1, dy: 0 };
    case 'pop':
      return { alfa: Math.min(1, 2 * p) * o, escala: 0.6 + 0.4 * B(p), dy: 0 };
    case 'deslizar':
      return { alfa: E(p) * o, escala: 1, dy: (1 - E(p)) * 24 };
    default:
      return { alfa: E(p) * o, escala: 1, dy: 0 };
  }
}

// ---- edits ------------------------------------------------------------------

// Annotation i of the edit replaced by the fields merged in and composed.
export function atualizarAnotacao(edicao, i, campos, W, H) {
  const lista = edicao.anotacoes ?? [];
  if (!lista[i]) return edicao;
  const novas = lista.slice();
  novas[i] = renderizarAnotacao({ ...lista[i], ...campos }, W, H);
  return { ...edicao, anotacoes: novas };
}

// The centre of an annotation's box (or its start point when drawn backwards).
export function centroAnotacao(a) {
  return { x: a.w > 0 ? a.x + a.w / 2 : a.x, y: a.h > 0 ? a.y + a.h / 2 : a.y };
}

// Annotation i changed to another type at the centre of its box; the same type changes nothing.
export function mudarTipoAnotacao(edicao, i, tipo, W, H, d, nomeTexto) {
  const a = edicao.anotacoes?.[i];
  if (!a || a.tipo === tipo) return edicao;
  const nova = novaAnotacao(tipo, a.inicio, d, centroAnotacao(a), nomeTexto);
  const novas = edicao.anotacoes.slice();
  novas[i] = renderizarAnotacao({ ...nova, inicio: a.inicio, fim: a.fim, animacao: a.animacao }, W, H);
  return { ...edicao, anotacoes: novas };
}

// The picture annotation's geometry for a picture of largura × altura: a
// quarter of the recording's width, centred, keeping the picture's aspect.
export function geometriaImagem(largura, altura, W, H) {
  const w = 0.25;
  const h = (0.25 * W * altura) / Math.max(1, largura) / H;
  return { x: 0.5 - w / 2, y: 0.5 - h / 2, w, h };
}

// Fields after replacing the picture: same width, the new picture's aspect
// on the recording (w and h are fractions of different sides).
export function trocaImagem(a, arquivo, largura, altura, W, H) {
  return { texto: arquivo, h: (Math.abs(a.w) * W * altura) / Math.max(1, largura) / H };
}
