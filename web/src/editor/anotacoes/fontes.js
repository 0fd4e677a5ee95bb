// The annotation fonts of the page: the very TrueType files the export sets
// SVG text in, so the widths measured here are the widths it draws.
import regular from '../../../../src/exportacao/compositor/fontes/Geist-Regular.ttf';
import medio from '../../../../src/exportacao/compositor/fontes/Geist-Medium.ttf';
import seminegrito from '../../../../src/exportacao/compositor/fontes/Geist-SemiBold.ttf';
import negrito from '../../../../src/exportacao/compositor/fontes/Geist-Bold.ttf';
import mono from '../../../../src/exportacao/compositor/fontes/GeistMono-Medium.ttf';
import { definirMedidor, FAMILIA, FAMILIA_MONO } from './modelo.js';

const FACES = [
  [FAMILIA, regular, '400'],
  [FAMILIA, medio, '500'],
  [FAMILIA, seminegrito, '600'],
  [FAMILIA, negrito, '700'],
  [FAMILIA_MONO, mono, '500'],
];

let contexto = null;
function medirNoCanvas(texto, peso, tamanho, familia) {
  contexto ??= document.createElement('canvas').getContext('2d');
  if (!contexto) return [...texto].length * 10;
  contexto.font = `${peso} ${tamanho}px '${familia}'`;
  return contexto.measureText(texto).width;
}

let prontas = null;

// Resolves once the five faces are loaded (then text is measured with
// them); a failed load rejects and the next call tries again.
export function esperarFontes() {
  prontas ??= Promise.all(
    FACES.map(([familia, url, peso]) => {
      const f = new FontFace(familia, `url(${url}) format('truetype')`, { weight: peso, style: 'normal' });
      document.fonts.add(f);
      return f.load();
    }),
  ).then(
    () => {
      definirMedidor(medirNoCanvas);
    },
    (e) => {
      prontas = null;
      throw e;
    },
  );
  return prontas;
}
