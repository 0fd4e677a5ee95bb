// The region selector's maths, in CSS pixels; r is the device pixel ratio.

export const PRESETS = [
  { id: 'livre', k: null },
  { id: '16:9', k: 16 / 9 },
  { id: '9:16', k: 9 / 16 },
  { id: '1:1', k: 1 },
  { id: '4:3', k: 4 / 3 },
];
export const ALCAS = ['nw', 'n', 'ne', 'e', 'se', 's', 'sw', 'w'];
export const LADO_MINIMO = 64;

export const minimo = (r) => LADO_MINIMO / r;

// The chip drawn selected: "livre" only when nothing is locked; a locked
// ratio that is no preset (a recent 1366 × 768) marks none.
export const presetMarcado = (k) => PRESETS.find((p) => p.k === k) ?? null;

export function inicial(ini, W, H, r) {
  if (!ini) return { ret: null, k: null };
  const [a, b] = ini;
  const w = Math.min(a / r, W);
  const h = Math.min(b / r, H);
  return { ret: { x: (W - w) / 2, y: (H - h) / 2, w, h }, k: b > 0 ? a / b : null };
}

export function limitar(ret, W, H, r) {
  const m = minimo(r);
  const w = Math.max(m, Math.min(ret.w, W));
  const h = Math.max(m, Math.min(ret.h, H));
  return { w, h, x: Math.max(0, Math.min(ret.x, W - w)), y: Math.max(0, Math.min(ret.y, H - h)) };
}

const arred = (v) => Math.floor(v + 0.5);
const par = (v) => v - (v % 2);

// Physical pixels, as the back end takes them.
export function fisico(ret, r) {
  return {
    x: arred(ret.x * r),
    y: arred(ret.y * r),
    largura: par(arred(ret.w * r)),
    altura: par(arred(ret.h * r)),
  };
}

// The rectangle while dragging, or null when a new drag is still too small.
export function arrastar(arraste, px, py, shift, k, W, H, r) {
  const { tipo, alca, x0, y0, ini } = arraste;
  const dx = px - x0;
  const dy = py - y0;
  if (tipo === 'mover') return limitar({ ...ini, x: ini.x + dx, y: ini.y + dy }, W, H, r);
  if (tipo === 'novo') {
    let w = Math.abs(dx);
    let h = Math.abs(dy);
    const q = k ?? (shift ? 16 / 9 : null);
    if (q) {
      if (w / q > h) h = w / q;
      else w = h * q;
    }
    if (w < 4 && h < 4) return null;
    return limitar({ x: dx < 0 ? x0 - w : x0, y: dy < 0 ? y0 - h : y0, w, h }, W, H, r);
  }
  const q = k ?? (shift && ini.h > 0 ? ini.w / ini.h : null);
  let { x, y, w, h } = ini;
  if (alca.includes('e')) w = ini.w + dx;
  if (alca.includes('w')) {
    w = ini.w - dx;
    x = ini.x + dx;
  }
  if (alca.includes('s')) h = ini.h + dy;
  if (alca.includes('n')) {
    h = ini.h - dy;
    y = ini.y + dy;
  }
  if (q) {
    if (alca === 'n' || alca === 's') w = h * q;
    else h = w / q;
    if (alca.includes('n')) y = ini.y + ini.h - h;
    if (alca.includes('w')) x = ini.x + ini.w - w;
  }
  return limitar({ x, y, w: Math.max(1, w), h: Math.max(1, h) }, W, H, r);
}

export function aplicarPreset(ret, k, W, H, r) {
  if (!ret || !k) return ret;
  let w = ret.w;
  let h = w / k;
  if (h > H) {
    h = 0.9 * H;
    w = h * k;
  }
  const cx = ret.x + ret.w / 2;
  const cy = ret.y + ret.h / 2;
  return limitar({ x: cx - w / 2, y: cy - h / 2, w, h }, W, H, r);
}

// A typed width or height (physical pixels); null when the text is no number.
export function digitar(ret, campo, texto, k, W, H, r) {
  if (!ret || !/^\s*\d+\s*$/.test(texto)) return null;
  const v = parseInt(texto, 10);
  let { w, h } = ret;
  if (campo === 'largura') {
    w = v / r;
    if (k) h = w / k;
  } else {
    h = v / r;
    if (k) w = h * k;
  }
  return limitar({ ...ret, w, h }, W, H, r);
}

// Toolbar top: below the rectangle when there is room, else above it.
export function topoFerramentas(ret, H) {
  const baixo = ret.y + ret.h;
  if (H - baixo > 70) return baixo + 16;
  return Math.max(8, ret.y - 60);
}

// The countdown: counts down once a second, then `comecar`; Space starts
// at once and Escape discards; only the first of them runs. With `visivel`
// false the first second starts only at `mostrado()`, when the ring is on
// screen: a window still being mapped would eat into it.
export function criarContagem(segundos, { comecar, descartar, aoMudar, relogio = globalThis, visivel = true }) {
  let resta = segundos;
  let feito = false;
  let id = null;
  const fim = (f) => {
    if (feito) return;
    feito = true;
    relogio.clearInterval(id);
    f();
  };
  const passo = () => {
    resta -= 1;
    aoMudar?.(resta);
    if (resta <= 0) fim(comecar);
  };
  const mostrado = () => {
    if (feito || id !== null) return;
    id = relogio.setInterval(passo, 1000);
  };
  if (segundos <= 0) fim(comecar);
  else if (visivel) mostrado();
  return {
    mostrado,
    espaco: () => fim(comecar),
    escape: () => fim(descartar),
    parar: () => {
      feito = true;
      relogio.clearInterval(id);
    },
    resta: () => resta,
  };
}
