import assert from 'node:assert/strict';
import { test } from 'node:test';
import { dataRelativa, decorrido, nivel } from './formatos.js';
import { definirIdioma } from './i18n/traducao.js';

test('elapsed time', () => {
  for (const [s, cent, esperado] of [
    [65.5, true, '01:05.50'],
    [65.5, false, '01:05'],
    [3725, true, '62:05.00'],
    [4500, false, '75:00'],
    [0, true, '00:00.00'],
    [59.999, true, '01:00.00'],
    [59.999, false, '00:59'],
    [-2, true, '00:00.00'],
  ])
    assert.equal(decorrido(s, cent), esperado);
});

test('level on a 60 dB scale', () => {
  assert.equal(nivel(1), 1);
  assert.equal(nivel(0.001), 0);
  assert.ok(Math.abs(nivel(0.01) - 1 / 3) < 1e-12);
  assert.equal(nivel(0), 0);
  assert.equal(nivel(4), 1);
});

test('relative date by local midnights', () => {
  definirIdioma('pt-BR');
  const agora = new Date(2026, 11, 16, 0, 1);
  assert.equal(dataRelativa(new Date(2026, 11, 15, 23, 59), agora), 'Ontem');
  assert.equal(dataRelativa(new Date(2026, 11, 16, 0, 0), agora), 'Hoje');
  assert.equal(dataRelativa(new Date(2026, 11, 5, 12), agora), '5 de dez');
});
