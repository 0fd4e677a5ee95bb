// Time, level and date as the pages show them.
import { formatarData, formatarNumero, t } from './i18n/traducao.js';

// A decimal number as the user's language writes it ("12,5" in pt-BR and
// es), with exactly `casas` places.
export const decimal = (v, casas = 1) => formatarNumero(v, { minimumFractionDigits: casas, maximumFractionDigits: casas });
export const textoSegundos = (s, casas = 1) => `${decimal(s, casas)} s`;
export const textoVezes = (v, casas = 1) => `${decimal(v, casas)}×`;
// A size in pixels: whole numbers, never a thousands separator.
export const textoPixels = (largura, altura) => `${Math.round(largura)} × ${Math.round(altura)}`;

export function decorrido(segundos, centesimos = true) {
  // With hundredths, rounded first: 59.999 is 01:00.00, never 00:60.00.
  const s = centesimos ? Math.round(Math.max(0, segundos) * 100) / 100 : Math.max(0, segundos);
  const min = Math.floor(s / 60);
  const resto = s - min * 60;
  const mm = String(min).padStart(2, '0');
  if (!centesimos) return `${mm}:${String(Math.floor(resto)).padStart(2, '0')}`;
  return `${mm}:${resto.toFixed(2).padStart(5, '0')}`;
}

// A linear peak on a 60 dB scale whose top is full scale, 0..1.
export function nivel(pico) {
  if (!(pico > 0.001)) return 0;
  return Math.min(1, Math.max(0, (20 * Math.log10(pico) + 60) / 60));
}

function meiaNoite(d) {
  return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
}

export function dataRelativa(instante, agora = new Date()) {
  const d = new Date(instante);
  const dias = Math.round((meiaNoite(agora) - meiaNoite(d)) / 86400000);
  if (dias === 0) return t('inicio.hoje');
  if (dias === 1) return t('inicio.ontem');
  return formatarData(d, { day: 'numeric', month: 'short' }).replace('.', '');
}
