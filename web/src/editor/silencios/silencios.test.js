import { test } from 'node:test';
import assert from 'node:assert/strict';

import { DESLIZADORES, criarDetector, noPasso, resumoSilencios, segundos, textoRemover } from './silencios.js';
import { definirIdioma, t } from '../../i18n/traducao.js';

// A clock the test moves by hand.
function relogio() {
  let agora = 0;
  let seq = 0;
  const fila = new Map();
  return {
    agendar: (fn, ms) => {
      fila.set(++seq, { fn, em: agora + ms });
      return seq;
    },
    desagendar: (id) => fila.delete(id),
    async avancar(ms) {
      agora += ms;
      for (const [id, { fn, em }] of [...fila]) {
        if (em <= agora) {
          fila.delete(id);
          fn();
        }
      }
      // Lets the answers' promise chains run.
      for (let i = 0; i < 5; i++) await Promise.resolve();
    },
  };
}

function montar(invocar) {
  const r = relogio();
  const log = { resultados: [], erros: [] };
  const d = criarDetector({
    invocar,
    aoResultado: (p) => log.resultados.push(p),
    aoErro: (e) => log.erros.push(e),
    agendar: r.agendar,
    desagendar: r.desagendar,
  });
  return { r, d, log };
}

test('a quick run of slider changes sends one request, 150 ms after the last', async () => {
  const pedidos = [];
  const { r, d, log } = montar(async (v) => {
    pedidos.push(v);
    return [[1, 2]];
  });
  for (let i = 0; i < 10; i++) {
    if (i > 0) await r.avancar(20);
    d.pedir({ limiarDb: -40 - i, minimoS: 0.8, margemS: 0.15 });
  }
  assert.equal(pedidos.length, 0);
  await r.avancar(149);
  assert.equal(pedidos.length, 0);
  await r.avancar(1);
  assert.deepEqual(pedidos, [{ limiarDb: -49, minimoS: 0.8, margemS: 0.15 }]);
  assert.deepEqual(log.resultados, [[[1, 2]]]);
});

test('an answer overtaken by a newer change, or by closing, is ignored', async () => {
  const respostas = [];
  const { r, d, log } = montar(
    (v) =>
      new Promise((ok, falha) => {
        respostas.push({ v, ok, falha });
      }),
  );
  d.pedir({ limiarDb: -40 });
  await r.avancar(150);
  d.pedir({ limiarDb: -30 });
  await r.avancar(150);
  assert.equal(respostas.length, 2);
  respostas[1].ok([[3, 4]]);
  respostas[0].ok([[1, 2]]);
  await r.avancar(0);
  assert.deepEqual(log.resultados, [[[3, 4]]]);

  d.pedir({ limiarDb: -20 });
  await r.avancar(150);
  d.fechar();
  respostas[2].falha('esta gravação não tem áudio');
  await r.avancar(0);
  assert.deepEqual(log.erros, []);
  // Nothing more is asked once closed.
  d.pedir({ limiarDb: -25 });
  await r.avancar(1000);
  assert.equal(respostas.length, 3);
});

test('a failure is reported as its text', async () => {
  const { r, d, log } = montar(() => Promise.reject('esta gravação não tem áudio'));
  d.pedir({});
  await r.avancar(150);
  assert.deepEqual(log.erros, ['esta gravação não tem áudio']);
  assert.deepEqual(log.resultados, []);
});

test('summary numbers and texts', () => {
  const { qtd, total } = resumoSilencios([
    [10.15, 10.85],
    [0, 1.85],
  ]);
  assert.equal(qtd, 2);
  assert.equal(segundos(total), '2,6 s'); // 2.5499999999999994 summed
  assert.equal(segundos(0.7), '0,7 s');
  assert.deepEqual(resumoSilencios([]), { qtd: 0, total: 0 });
  assert.equal(textoRemover('Remover', 1), 'Remover 1');
  assert.equal(textoRemover('Remover', 0), 'Remover ');
});

test('the summary picks the plural form for 0 and many, the singular for 1', () => {
  const casos = [
    ['pt-BR', 0, '0 trechos · 0,0 s a remover'],
    ['pt-BR', 1, '1 trecho · 0,7 s a remover'],
    ['pt-BR', 3, '3 trechos · 12,5 s a remover'],
    ['en', 0, '0 clips · 0.0 s to remove'],
    ['en', 1, '1 clip · 0.7 s to remove'],
    ['es', 0, '0 tramos · 0,0 s por quitar'],
    ['es', 3, '3 tramos · 12,5 s por quitar'],
  ];
  for (const [idioma, n, esperado] of casos) {
    definirIdioma(idioma);
    assert.equal(t('editor.sil.resumo', { qtd: String(n), n, total: segundos([0, 0.7, 0.7, 12.5][n]) }), esperado, `${idioma} ${n}`);
  }
  definirIdioma('pt-BR');
});

test('slider texts and values on the step grid', () => {
  const [limiar, minimo, margem] = DESLIZADORES;
  assert.equal(limiar.texto(-40), '-40 dB');
  assert.equal(minimo.texto(0.8), '0,8 s');
  assert.equal(margem.texto(0.15), '0,15 s');
  assert.equal(noPasso(0.30000000000000004, 0.1), 0.3);
  assert.equal(noPasso(0.15000000000000002, 0.05), 0.15);
  assert.equal(noPasso(-41, 1), -41);
});
