import { test } from 'node:test';
import assert from 'node:assert/strict';

import { carregarDados } from './carga.js';

function chamador(falhas = new Set()) {
  const pedidos = [];
  const chamar = (cmd, args) => {
    pedidos.push([cmd, args]);
    if (falhas.has(cmd)) return Promise.reject('falhou');
    const respostas = {
      picos: new Uint8Array([255, 1]),
      listar_recentes: [{ caminho: '/a' }, { caminho: '/b' }],
      cliques: [1.5],
      cursor_info: { formas: [] },
      miniatura_projeto: new Uint8Array([1]),
    };
    return Promise.resolve(respostas[cmd] ?? null);
  };
  return { chamar, pedidos };
}

test('peaks are asked only for the tracks the recording has', async () => {
  const { chamar, pedidos } = chamador();
  const avisos = [];
  await carregarDados(chamar, '/a', { microfone: {}, sistema: null }, (r) => avisos.push(r));
  assert.deepEqual(
    pedidos.filter(([c]) => c === 'picos').map(([, a]) => a.trilha),
    ['microfone'],
  );
  const picos = avisos.find((r) => r.picos).picos;
  assert.deepEqual([...picos.bytes], [-1, 1], 'signed bytes');
  assert.ok(avisos.some((r) => r.picosProntos));
  assert.deepEqual(avisos.find((r) => r.recentes).recentes, [{ caminho: '/b' }], 'the current project is left out');
});

test('without audio tracks the peaks count as settled at once', async () => {
  const { chamar, pedidos } = chamador();
  const avisos = [];
  await carregarDados(chamar, '/a', {}, (r) => avisos.push(r));
  assert.equal(pedidos.filter(([c]) => c === 'picos').length, 0);
  assert.ok(avisos.some((r) => r.picosProntos));
});

test('failures leave their slots empty and still settle the peaks', async () => {
  const { chamar } = chamador(new Set(['picos', 'cliques', 'cursor_info', 'miniatura_projeto', 'listar_recentes']));
  const avisos = [];
  await carregarDados(chamar, '/a', { sistema: {}, microfone: {} }, (r) => avisos.push(r));
  assert.deepEqual(avisos, [{ picosProntos: true }]);
});

test('answers after the editor went away are dropped', async () => {
  const { chamar } = chamador();
  const avisos = [];
  await carregarDados(chamar, '/a', { sistema: {} }, (r) => avisos.push(r), () => false);
  assert.deepEqual(avisos, []);
});
