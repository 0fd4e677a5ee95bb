// What the silence dialog decides without the page: its sliders, the settled
// detection request whose stale answers are dropped, and the summary numbers.
import { textoSegundos } from '../../formatos.js';

export const ESPERA_DETECCAO_MS = 150;

// Every opening starts here; nothing is kept in the settings.
export const VALORES_INICIAIS = Object.freeze({ limiarDb: -40, minimoS: 0.8, margemS: 0.15 });

export const DESLIZADORES = [
  { campo: 'limiarDb', rotulo: 'editor.sil.abaixo', min: -60, max: -20, passo: 1, texto: (v) => `${v.toFixed(0)} dB` },
  { campo: 'minimoS', rotulo: 'editor.sil.duracaoMin', min: 0.3, max: 3, passo: 0.1, texto: (v) => textoSegundos(v, 1) },
  { campo: 'margemS', rotulo: 'editor.sil.folga', min: 0, max: 0.5, passo: 0.05, texto: (v) => textoSegundos(v, 2) },
];

// A range input's value on its step's grid, without float noise (0.30000000000000004).
export function noPasso(v, passo) {
  const casas = (String(passo).split('.')[1] ?? '').length;
  return Number((Math.round(v / passo) * passo).toFixed(casas));
}

// Asks `invocar(valores)` once the values have settled for `esperaMs`. Only
// the answer to the latest values counts: a newer `pedir` or `fechar` makes
// the pending or running request's answer be ignored.
export function criarDetector({ invocar, aoResultado, aoErro, esperaMs = ESPERA_DETECCAO_MS, agendar = setTimeout, desagendar = clearTimeout }) {
  let geracao = 0;
  let relogio = null;
  let fechado = false;
  return {
    pedir(valores) {
      if (fechado) return;
      const minha = ++geracao;
      desagendar(relogio);
      relogio = agendar(() => {
        relogio = null;
        Promise.resolve()
          .then(() => invocar(valores))
          .then(
            (pares) => minha === geracao && !fechado && aoResultado(pares ?? []),
            (e) => minha === geracao && !fechado && aoErro(String(e)),
          );
      }, esperaMs);
    },
    fechar() {
      fechado = true;
      desagendar(relogio);
      relogio = null;
    },
  };
}

// {qtd, total}: how many stretches and their summed length in seconds.
export function resumoSilencios(pares) {
  return { qtd: pares.length, total: pares.reduce((s, [a, b]) => s + (b - a), 0) };
}

// One decimal of a sum of float lengths, its noise dropped first.
export const segundos = (s) => textoSegundos(Math.round(Number(s.toFixed(6)) * 10) / 10, 1);

// The remove button's text: the word, a blank, and the count when there is one.
export const textoRemover = (palavra, qtd) => `${palavra} ${qtd > 0 ? qtd : ''}`;
