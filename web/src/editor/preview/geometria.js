// The preview's drawing math: the same frame layout, camera, cursor, clicks
// and webcam bubble the export draws, in output-frame pixels.

const clamp = (v, a, b) => Math.min(b, Math.max(a, v));

// Sizes of `Visual` are pixels of a frame whose shorter side is 1080.
export function layoutMoldura(visual, W, H, w, h) {
  const k = Math.min(W, H) / 1080;
  const pad = Math.max(0, Math.min((visual?.padding ?? 0) * k, W / 2 - 1, H / 2 - 1));
  const r = w / Math.max(1, h);
  const iw = W - 2 * pad;
  const ih = H - 2 * pad;
  let vw;
  let vh;
  if (iw / Math.max(ih, 1e-9) > r) {
    vh = ih;
    vw = ih * r;
  } else {
    vw = iw;
    vh = iw / r;
  }
  // An edge less than a pixel from the frame's goes to it: the frame is
  // a whole number of pixels a little off the video's aspect (padding 0),
  // and the background painted beneath showed through the fraction as a
  // one-pixel coloured line where the export's video reaches the edge.
  let x0 = (W - vw) / 2;
  let y0 = (H - vh) / 2;
  let x1 = x0 + vw;
  let y1 = y0 + vh;
  if (x0 < 1) [x0, x1] = [0, W];
  if (y0 < 1) [y0, y1] = [0, H];
  vw = x1 - x0;
  vh = y1 - y0;
  return {
    x: x0,
    y: y0,
    largura: vw,
    altura: vh,
    raio: Math.max(0, Math.min((visual?.raio ?? 0) * k, vw / 2, vh / 2)),
    sombraY: 40 * k,
    sombraDesfoque: 100 * k,
    sombraAlfa: 0.75 * clamp(visual?.sombra ?? 0, 0, 1),
    borda: visual?.borda ? 2 * k : 0,
  };
}

// The four corner squares of the rounded frame, relative to the video's
// box, each with the centre of its arc in its own coordinates. Drawn over
// the video with what lies behind the frame, they round it without a
// rounded clip, which would send every video frame through an offscreen pass.
export function cantosMoldura({ largura, altura, raio }) {
  if (raio < 0.5) return [];
  return [
    [0, 0],
    [1, 0],
    [0, 1],
    [1, 1],
  ].map(([dx, dy]) => ({
    x: dx * (largura - raio),
    y: dy * (altura - raio),
    lado: raio,
    arcoX: dx ? 0 : raio,
    arcoY: dy ? 0 : raio,
  }));
}

// Windows onto the frame's border, relative to the video's box, that
// together hold all of it and overlap nowhere: a square at each corner (the
// arc, as far as the radius or the border reaches) and the four straight
// runs between them, each a pixel thicker than the border for its edge.
export function faixasBorda({ largura, altura, raio, borda }) {
  if (!(borda > 0) || !(largura > 0) || !(altura > 0)) return [];
  const t = Math.ceil(borda) + 1;
  const s = Math.max(raio >= 0.5 ? raio : 0, t);
  if (largura <= 2 * s || altura <= 2 * s) return [{ x: 0, y: 0, largura, altura }];
  return [
    { x: 0, y: 0, largura: s, altura: s },
    { x: largura - s, y: 0, largura: s, altura: s },
    { x: 0, y: altura - s, largura: s, altura: s },
    { x: largura - s, y: altura - s, largura: s, altura: s },
    { x: s, y: 0, largura: largura - 2 * s, altura: t },
    { x: s, y: altura - t, largura: largura - 2 * s, altura: t },
    { x: 0, y: s, largura: t, altura: altura - 2 * s },
    { x: largura - t, y: s, largura: t, altura: altura - 2 * s },
  ];
}

export function proporcaoSaida(proporcao, w, h) {
  switch (proporcao) {
    case '9:16':
      return 9 / 16;
    case '1:1':
      return 1;
    case '4:3':
      return 4 / 3;
    case 'original':
      return w / Math.max(1, h);
    default:
      return 16 / 9;
  }
}

// The output frame inside the stage's inner box.
export function tamanhoQuadro(larguraInterna, alturaInterna, A) {
  const largura = Math.max(1, Math.floor(Math.min(larguraInterna, alturaInterna * A)));
  return { largura, altura: Math.max(1, Math.floor(largura / A)) };
}

export function fundoCss(fundo) {
  if (fundo?.tipo === 'cor') return fundo.cor ?? '#000000';
  const f = fundo ?? {};
  return `linear-gradient(in oklab ${f.angulo ?? 135}deg, ${f.de ?? '#5d52b4'}, ${f.ate ?? '#d85164'})`;
}

export function geometriaWebcam(webcam, W, H) {
  const m = Math.min(W, H);
  const lado = clamp(webcam?.tamanho ?? 0.22, 0.08, 0.6) * m;
  const margem = 0.04 * m;
  const meio = lado / 2;
  let cx;
  let cy;
  switch (webcam?.posicao) {
    case 'sup-esq':
      [cx, cy] = [margem + meio, margem + meio];
      break;
    case 'sup-dir':
      [cx, cy] = [W - margem - meio, margem + meio];
      break;
    case 'inf-esq':
      [cx, cy] = [margem + meio, H - margem - meio];
      break;
    case 'livre':
      cx = clamp((webcam.x ?? 0.85) * W, meio, W - meio);
      cy = clamp((webcam.y ?? 0.8) * H, meio, H - meio);
      break;
    default:
      [cx, cy] = [W - margem - meio, H - margem - meio];
  }
  return { x: cx - meio, y: cy - meio, lado };
}

export function opacidadeWebcam(webcam, t) {
  if (webcam?.esconder) return 0;
  const ocultos = webcam?.ocultos ?? [];
  if (ocultos.length === 0) return 1;
  let n = Infinity;
  for (const [a, b] of ocultos) {
    const dist = t >= a && t <= b ? 0 : Math.min(Math.abs(a - t), Math.abs(t - b));
    n = Math.min(n, dist);
  }
  return Math.min(1, n / 0.25);
}

// Progress p over the click's 0.5 s.
export function animacaoClique(estilo, p) {
  const e = 1 - (1 - p) ** 3;
  if (estilo === 'pulso') return { raio: 6 + 30 * e, anel: 0, alfa: 0.35 * (1 - p) };
  if (estilo === 'ponto') return { raio: 7, anel: 0, alfa: p < 0.3 ? 0.9 : 0.9 * (1 - (p - 0.3) / 0.7) };
  return { raio: 10 + 26 * e, anel: 3, alfa: 0.9 * (1 - p) };
}

// Tracks hold 60 samples per second of source time, 12 bytes each.
const BYTES_AMOSTRA = 12;

function comoDataView(bytes) {
  if (!bytes) return null;
  if (bytes instanceof ArrayBuffer) return new DataView(bytes);
  return new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
}

export function lerTrilha(bytes) {
  const vista = comoDataView(bytes);
  return { vista, n: vista ? Math.floor(vista.byteLength / BYTES_AMOSTRA) : 0 };
}

function indices(t, n) {
  const p = Math.max(0, t * 60);
  const i = Math.min(Math.floor(p), n - 1);
  const j = Math.min(i + 1, n - 1);
  return { i, j, f: clamp(p - i, 0, 1) };
}

const misturar = (a, b, f) => a + (b - a) * f;

export function amostraCamera(trilha, t) {
  const n = trilha?.n ?? 0;
  if (n < 1) return { z: 1, cx: 0.5, cy: 0.5 };
  const { vista } = trilha;
  const { i, j, f } = indices(t, n);
  const v = (k, o) => vista.getFloat32(k * BYTES_AMOSTRA + o, true);
  return { z: misturar(v(i, 0), v(j, 0), f), cx: misturar(v(i, 4), v(j, 4), f), cy: misturar(v(i, 8), v(j, 8), f) };
}

export function amostraCursor(trilha, t) {
  const n = trilha?.n ?? 0;
  if (n < 1) return null;
  const { vista } = trilha;
  const { i, j, f } = indices(t, n);
  const x = (k) => vista.getFloat32(k * BYTES_AMOSTRA, true);
  const y = (k) => vista.getFloat32(k * BYTES_AMOSTRA + 4, true);
  const alfa = (k) => vista.getUint8(k * BYTES_AMOSTRA + 10) / 255;
  return {
    x: misturar(x(i), x(j), f),
    y: misturar(y(i), y(j), f),
    forma: vista.getInt16(i * BYTES_AMOSTRA + 8, true),
    alfa: misturar(alfa(i), alfa(j), f),
  };
}

// The camera layer's transform (origin top-left), or '' for none.
export function transformCamera({ z, cx, cy }) {
  if (!(z > 1.0001)) return '';
  return `translate(${(0.5 - cx * z) * 100}%, ${(0.5 - cy * z) * 100}%) scale(${z})`;
}

// Clicks on screen at t: at most the last four, with their animation.
export function cliquesVisiveis(cliques, t, estilo, maximo = 4) {
  const vivos = [];
  for (const c of cliques ?? []) {
    const dt = t - c.t;
    if (dt >= 0 && dt < 0.5) vivos.push({ ...c, ...animacaoClique(estilo, dt / 0.5) });
  }
  return vivos.slice(-maximo);
}

// The cursor's drawing at t in camera-layer pixels (`escala` = preview
// pixels per recording pixel), or null when hidden.
export function desenhoCursor(amostra, ajuste, formas, escala) {
  if (!amostra || !(amostra.alfa > 0.001)) return null;
  const a = escala * Math.max(ajuste?.tamanho ?? 1, 0.1);
  const px = amostra.x * escala;
  const py = amostra.y * escala;
  if (ajuste?.estilo === 'ponto') return { ponto: true, x: px, y: py, escala: a, alfa: amostra.alfa };
  const forma = formas?.[amostra.forma];
  if (amostra.forma < 0 || !forma) return null;
  return {
    ponto: false,
    indice: amostra.forma,
    x: px - (forma.hotspot_x ?? 0) * a,
    y: py - (forma.hotspot_y ?? 0) * a,
    escala: a,
    alfa: amostra.alfa,
  };
}
