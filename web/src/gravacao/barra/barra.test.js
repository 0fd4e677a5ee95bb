import assert from 'node:assert/strict';
import { test } from 'node:test';
import { escolher, opacidadesBarras, segurar } from './barra.js';

test('a colour while the eraser is chosen switches to the pen', () => {
  assert.deepEqual(escolher({ ferramenta: 'borracha', cor: '#f45249' }, { cor: '#41c1ba' }), { ferramenta: 'caneta', cor: '#41c1ba' });
  assert.deepEqual(escolher({ ferramenta: 'seta', cor: '#f45249' }, { cor: '#ffffff' }), { ferramenta: 'seta', cor: '#ffffff' });
  assert.deepEqual(escolher({ ferramenta: 'caneta', cor: '#ffffff' }, { ferramenta: 'borracha' }), { ferramenta: 'borracha', cor: '#ffffff' });
});

test('level bar opacities', () => {
  const perto = (a, b) => a.every((v, i) => Math.abs(v - b[i]) < 1e-9);
  for (const [n, esperado] of [
    [0, [0.25, 0.15, 0.15, 0.15]],
    [0.3, [1, 0.15, 0.15, 0.15]],
    [0.6, [1, 1, 0.3, 0.15]],
    [0.9, [1, 1, 1, 0.4]],
  ]) {
    assert.ok(perto(opacidadesBarras(n), esperado), `${n}: ${opacidadesBarras(n)}`);
  }
});

test('held level decays', () => {
  assert.equal(segurar(0.2, 0.5, 0.8), 0.4);
  assert.equal(segurar(0.9, 0.5, 0.8), 0.9);
});
