// The properties panel's decisions that need no page: the preset tables,
// the zoom's focus box on the mini-map, the idle-hide step, the background
// a choice leads to, and the percent mapping of the sliders.

export const GRADIENTES = [
  ['#5d52b4', '#d85164'],
  ['#1479b0', '#08b6af'],
  ['#d9a440', '#e45d58'],
  ['#2b9667', '#006e9a'],
  ['#2b2c31', '#121316'],
  ['#f2f1ee', '#cfcdc8'],
  ['#c656a6', '#725ec2'],
  ['#9cae65', '#109d7b'],
  ['#305880', '#1f2e47'],
  ['#e5b28a', '#d58679'],
  ['#00a8c1', '#6674de'],
];

export const CORES = ['#0e0f11', '#1d1e22', '#ffffff', '#f2f1ee', '#5d52b4', '#d85164', '#1479b0', '#2b9667', '#d9a440', '#c656a6', '#305880'];

export const CORES_CLIQUE = ['#ffffff', '#f45249', '#e0ae57', '#5eaceb'];

export const ESPERAS_ESCONDER = [0.5, 1, 1.5, 2, 3, 5];

export const VELOCIDADES_TRECHO = [0.5, 1, 1.5, 2, 3];

export const ANGULO_PADRAO = 135;

const limitar = (v, a, b) => Math.min(b, Math.max(a, v));
const minuscula = (c) => String(c ?? '').toLowerCase();

// Percent sliders show round(v × 100) and store the slider's value / 100.
export const porcento = (v) => Math.round((v ?? 0) * 100);
export const dePorcento = (n) => n / 100;

// The zoomed area on the mini-map, as fractions of its width and height:
// side s = 1 / max(1, escala), centred on (x, y) but kept inside the map.
export function caixaFoco(zoom) {
  const s = 1 / Math.max(1, zoom?.escala ?? 1);
  const cx = limitar(zoom?.x ?? 0.5, s / 2, 1 - s / 2);
  const cy = limitar(zoom?.y ?? 0.5, s / 2, 1 - s / 2);
  return { lado: s, esquerda: cx - s / 2, topo: cy - s / 2 };
}

// The pointer's place on the mini-map's rectangle, each axis in [0, 1].
export function pontoNoMapa(px, py, r) {
  return {
    x: limitar((px - r.left) / Math.max(1, r.width), 0, 1),
    y: limitar((py - r.top) / Math.max(1, r.height), 0, 1),
  };
}

// The next idle-hide delay after the present one; past the last it wraps to
// the first, and a value not in the list goes to the first too.
export function proximaEspera(apos) {
  const i = ESPERAS_ESCONDER.findIndex((v) => Math.abs(v - apos) < 1e-9);
  return i < 0 ? ESPERAS_ESCONDER[0] : ESPERAS_ESCONDER[(i + 1) % ESPERAS_ESCONDER.length];
}

export const gradiente = ([de, ate], angulo = ANGULO_PADRAO) => ({ tipo: 'gradiente', de, ate, angulo });
export const corSolida = (cor) => ({ tipo: 'cor', cor });

// The background a choice of kind leads to: a solid colour keeps the
// gradient's first colour, a gradient starts from the first preset.
export function fundoDoTipo(tipo, atual) {
  if (tipo === 'cor') return corSolida(atual?.tipo === 'gradiente' ? atual.de : CORES[0]);
  return gradiente(GRADIENTES[0]);
}

// The swatches for the present kind of background: gradients keep its angle.
export function amostras(fundo) {
  if (fundo?.tipo === 'cor') return CORES.map(corSolida);
  const angulo = fundo?.angulo ?? ANGULO_PADRAO;
  return GRADIENTES.map((g) => gradiente(g, angulo));
}

export function mesmoFundo(a, b) {
  if (a?.tipo !== b?.tipo) return false;
  if (a.tipo === 'cor') return minuscula(a.cor) === minuscula(b.cor);
  return minuscula(a.de) === minuscula(b.de) && minuscula(a.ate) === minuscula(b.ate) && (a.angulo ?? ANGULO_PADRAO) === (b.angulo ?? ANGULO_PADRAO);
}

// The colour the picker starts from and the background it leads to.
export const corDoSeletor = (fundo) => (fundo?.tipo === 'cor' ? fundo.cor : fundo?.ate) ?? '#000000';
export const comCorEscolhida = (fundo, cor) => (fundo?.tipo === 'cor' ? { ...fundo, cor } : { ...gradiente(GRADIENTES[0]), ...fundo, ate: cor });

export const mesmaCor = (a, b) => minuscula(a) === minuscula(b);

// A factor of the range-speed choice is marked only for an unmixed range.
export const fatorMarcado = (atual, f) => atual !== null && atual !== undefined && Math.abs(atual - f) < 1e-6;

// The recording's aspect, 16/9 until its size is known.
export function aspectoGravacao(gravacao) {
  const w = gravacao?.tela?.largura;
  const h = gravacao?.tela?.altura;
  return w > 0 && h > 0 ? w / h : 16 / 9;
}

// The recorded audio tracks, system audio first.
export const trilhasGravadas = (gravacao) => ['sistema', 'microfone'].filter((k) => !!gravacao?.[k]);

export const semOculto = (webcam, i) => ({ ...webcam, ocultos: (webcam?.ocultos ?? []).filter((_, k) => k !== i) });
