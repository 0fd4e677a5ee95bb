import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  acertarBordaCorte,
  acertarItem,
  colunasOnda,
  escalaAjuste,
  escalaDoControle,
  imantar,
  limitarRolagem,
  linhaEm,
  linhas,
  marcas,
  posicaoControle,
  rolagemSeguindo,
  rotuloMarca,
  zoomRoda,
} from './escala.js';

const perto = (a, b, eps = 1e-9) => assert.ok(Math.abs(a - b) <= eps, `${a} != ${b}`);

test('fit scale and the logarithmic slider', () => {
  assert.equal(escalaAjuste(1200, 60), 20);
  assert.equal(posicaoControle(20, 20), 0);
  assert.equal(posicaoControle(400, 20), 1000);
  perto(escalaDoControle(1000, 20), 400);
  perto(escalaDoControle(posicaoControle(89.4427191, 20), 20), 89.4427191, 1);
  // Short recordings already fit at the top scale.
  assert.equal(escalaAjuste(1200, 2), 400);
  assert.equal(posicaoControle(400, 400), 0);
  assert.equal(escalaAjuste(1200, 0), 400);
});

test('scroll stays inside the recording', () => {
  assert.equal(limitarRolagem(50, 1200, 20, 60), 0);
  assert.equal(limitarRolagem(50, 1200, 40, 60), 30);
  assert.equal(limitarRolagem(-3, 1200, 40, 60), 0);
});

test('ticks: step, half pixels and labels', () => {
  const a = marcas(0, 20, 1200);
  assert.equal(a.passo, 0.5);
  const maiores = a.marcas.filter((m) => m.maior).map((m) => m.t);
  assert.deepEqual(maiores.slice(0, 3), [0, 2.5, 5]);
  assert.equal(a.marcas[1].x, 10.5);
  assert.equal(marcas(0, 400, 800).passo, 0.1);
  assert.equal(marcas(0, 0.001, 800).passo, 600);
  const formatar = (t, f = true) => (f ? `00:0${t.toFixed(2)}` : `00:0${Math.floor(t)}`);
  assert.equal(rotuloMarca(1.5, 0.5, formatar), '00:01.5');
  assert.equal(rotuloMarca(5, 1, formatar), '00:05');
});

test('rows and the area height', () => {
  const g = linhas(true, true);
  assert.deepEqual(g.linhas.tela, { y: 30, altura: 40 });
  assert.deepEqual(g.linhas.zoom, { y: 74, altura: 26 });
  assert.deepEqual(g.linhas.anotacoes, { y: 104, altura: 26 });
  assert.deepEqual(g.linhas.sistema, { y: 134, altura: 34 });
  assert.deepEqual(g.linhas.microfone, { y: 172, altura: 34 });
  assert.equal(g.altura, 212);
  const s = linhas(false, true);
  assert.deepEqual(s.linhas.microfone, { y: 134, altura: 34 });
  assert.equal(s.altura, 174);
  assert.equal(linhaEm(80, g), 'zoom');
  assert.equal(linhaEm(72, g), null);
  assert.equal(linhaEm(10, g), null);
});

test('snapping within 8 px, only with the magnet', () => {
  const alvo = { escala: 100, playhead: 3, cortes: [[1, 2]], divisoes: [2.5], cliques: [1.2] };
  // A cut edge dragged 6 px from a click time lands on it.
  assert.equal(imantar(1.26, { ...alvo, ligado: true }), 1.2);
  assert.equal(imantar(1.26, { ...alvo, ligado: false }), 1.26);
  assert.equal(imantar(1.3, { ...alvo, ligado: true }), 1.3);
  assert.equal(imantar(2.96, { ...alvo, ligado: true }), 3);
  assert.equal(imantar(2.04, { ...alvo, ligado: true }), 2);
  assert.equal(imantar(2.47, { ...alvo, ligado: true }), 2.5);
});

test('hit tests: edges only on items wider than 14 px', () => {
  const zooms = [
    { inicio: 1, fim: 2 },
    { inicio: 3, fim: 3.12 },
  ];
  // 100 px/s: zoom 0 spans x 100..200.
  assert.deepEqual(acertarItem(zooms, 97, 0, 100), { indice: 0, parte: 'inicio' });
  assert.deepEqual(acertarItem(zooms, 204, 0, 100), { indice: 0, parte: 'fim' });
  assert.deepEqual(acertarItem(zooms, 150, 0, 100), { indice: 0, parte: 'corpo' });
  assert.equal(acertarItem(zooms, 94, 0, 100), null);
  // 12 px wide: moved by its body, never resized.
  assert.deepEqual(acertarItem(zooms, 301, 0, 100), { indice: 1, parte: 'corpo' });
  assert.equal(acertarItem(zooms, 298, 0, 100), null);
  // Annotations search from the last one back.
  const anotacoes = [
    { inicio: 0, fim: 5 },
    { inicio: 1, fim: 2 },
  ];
  assert.equal(acertarItem(anotacoes, 150, 0, 100, true).indice, 1);
  assert.equal(acertarItem(anotacoes, 150, 0, 100).indice, 0);
  assert.deepEqual(acertarBordaCorte([[1, 2]], 203, 0, 100), { indice: 0, lado: 1 });
  assert.deepEqual(acertarBordaCorte([[1, 2]], 96, 0, 100), { indice: 0, lado: 0 });
  assert.equal(acertarBordaCorte([[1, 2]], 150, 0, 100), null);
});

test('waveform columns: per pixel, muted and doubled tracks', () => {
  // 1 s of pairs: -10..20 then silence.
  const picos = new Int8Array(400);
  for (let k = 0; k < 100; k++) {
    picos[2 * k] = -10;
    picos[2 * k + 1] = 20;
  }
  const base = { rolagem: 0, escala: 100, largura: 200, alturaLinha: 34, meio: 17 };
  const s = (34 - 6) / 2 / 128;
  const c = colunasOnda(picos, { ...base, g: 1 });
  assert.equal(c.length, 50);
  perto(c[0][1], 17 - 20 * s);
  perto(c[0][2], 30 * s);
  const dobro = colunasOnda(picos, { ...base, g: 2 });
  perto(dobro[0][2], 60 * s);
  const alto = new Int8Array([-100, 100]);
  const cortado = colunasOnda(alto, { ...base, largura: 1, escala: 200, g: 2 });
  perto(cortado[0][1], 17 - 127 * s);
  perto(cortado[0][2], 255 * s);
  assert.equal(colunasOnda(picos, { ...base, g: 0 }).length, 0);
});

test('a playing playhead keeps 40 px from the left when it leaves the view', () => {
  assert.equal(rolagemSeguindo(5, 0, 100, 1000, 60), null);
  perto(rolagemSeguindo(9.7, 0, 100, 1000, 60), 9.3);
  perto(rolagemSeguindo(1, 5, 100, 1000, 60), 0.6);
});

test('ctrl+wheel keeps the time under the pointer', () => {
  const r = zoomRoda(100, 20, true, 300, 2, 1000, 60);
  perto(r.escala, 120);
  perto(r.rolagem + 300 / r.escala, 5);
  assert.equal(zoomRoda(390, 20, true, 0, 0, 1000, 60).escala, 400);
});
