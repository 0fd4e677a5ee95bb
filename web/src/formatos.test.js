import assert from 'node:assert/strict';
import { test } from 'node:test';
import { dataRelativa, decimal, decorrido, nivel, textoPixels, textoSegundos, textoVezes } from './formatos.js';
import { definirIdioma, t } from './i18n/traducao.js';

// Every number a user reads, in each language: a decimal comma in pt-BR and
// es; a size in pixels never grouped, also through a translated text.
test('numbers as each language writes them', () => {
  const casos = [
    ['pt-BR', '12,5 s', '2,0×', '0,15 s', '1920 × 1080', 'Tela · 1920 × 1080', '12.345,5'],
    ['en', '12.5 s', '2.0×', '0.15 s', '1920 × 1080', 'Screen · 1920 × 1080', '12,345.5'],
    ['es', '12,5 s', '2,0×', '0,15 s', '1920 × 1080', 'Pantalla · 1920 × 1080', '12.345,5'],
  ];
  for (const [idioma, seg, vezes, seg2, px, tela, grande] of casos) {
    definirIdioma(idioma);
    assert.equal(textoSegundos(12.5), seg, idioma);
    assert.equal(textoVezes(2), vezes, idioma);
    assert.equal(textoSegundos(0.15, 2), seg2, idioma);
    assert.equal(textoPixels(1920, 1080), px, idioma);
    assert.equal(t('editor.tipoTela', { largura: String(1920), altura: String(1080) }), tela, idioma);
    assert.equal(decimal(12345.5, 1), grande, idioma);
  }
  definirIdioma('pt-BR');
});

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
