import { test } from 'node:test';
import assert from 'node:assert/strict';

import {
  amostras,
  aspectoGravacao,
  caixaFoco,
  comCorEscolhida,
  CORES,
  corDoSeletor,
  dePorcento,
  fatorMarcado,
  fundoDoTipo,
  GRADIENTES,
  mesmoFundo,
  pontoNoMapa,
  porcento,
  proximaEspera,
  semOculto,
  trilhasGravadas,
} from './escolhas.js';
import { fundoCss } from '../preview/geometria.js';

const perto = (a, b) => assert.ok(Math.abs(a - b) < 1e-9, `${a} != ${b}`);

test('the focus box covers 1/escala of the map and stays inside it', () => {
  const casos = [
    // zoom, lado, esquerda, topo
    [{ escala: 4, x: 0.5, y: 0.5 }, 0.25, 0.375, 0.375],
    [{ escala: 2, x: 0.05, y: 0.5 }, 0.5, 0, 0.25],
    [{ escala: 2, x: 1, y: 0 }, 0.5, 0.5, 0],
    [{ escala: 0.5, x: 0.3, y: 0.7 }, 1, 0, 0], // below 1 counts as 1
  ];
  for (const [zoom, lado, esquerda, topo] of casos) {
    const c = caixaFoco(zoom);
    perto(c.lado, lado);
    perto(c.esquerda, esquerda);
    perto(c.topo, topo);
    assert.ok(c.esquerda + c.lado <= 1 + 1e-9 && c.topo + c.lado <= 1 + 1e-9, JSON.stringify(zoom));
  }
});

test('a pointer on the mini-map gives its fraction, clamped', () => {
  const r = { left: 10, top: 20, width: 200, height: 100 };
  assert.deepEqual(pontoNoMapa(110, 45, r), { x: 0.5, y: 0.25 });
  assert.deepEqual(pontoNoMapa(-50, 500, r), { x: 0, y: 1 });
});

test('the idle-hide delay steps to the next and wraps', () => {
  const casos = [
    [5, 0.5],
    [1.5, 2],
    [0.5, 1],
    [3, 5],
    [0.7, 0.5],
    [undefined, 0.5],
  ];
  for (const [de, para] of casos) assert.equal(proximaEspera(de), para, `from ${de}`);
});

test('choosing a kind of background', () => {
  const grad = { tipo: 'gradiente', de: '#2b9667', ate: '#006e9a', angulo: 90 };
  assert.deepEqual(fundoDoTipo('cor', grad), { tipo: 'cor', cor: '#2b9667' });
  assert.deepEqual(fundoDoTipo('cor', { tipo: 'cor', cor: '#abcdef' }), { tipo: 'cor', cor: CORES[0] });
  assert.deepEqual(fundoDoTipo('gradiente', { tipo: 'cor', cor: '#abcdef' }), { tipo: 'gradiente', de: '#5d52b4', ate: '#d85164', angulo: 135 });
});

test('swatches follow the kind and keep the angle; the present one is found', () => {
  const grad = { tipo: 'gradiente', de: '#1479B0', ate: '#08b6af', angulo: 45 };
  const g = amostras(grad);
  assert.equal(g.length, GRADIENTES.length);
  assert.ok(g.every((f) => f.angulo === 45));
  assert.deepEqual(
    g.map((f) => mesmoFundo(f, grad)),
    g.map((_, i) => i === 1),
  );
  const s = amostras({ tipo: 'cor', cor: '#FFFFFF' });
  assert.deepEqual(
    s.map((f) => f.cor),
    CORES,
  );
  assert.equal(s.findIndex((f) => mesmoFundo(f, { tipo: 'cor', cor: '#FFFFFF' })), 2);
  // A gradient at another angle is not the preset.
  assert.equal(mesmoFundo(amostras({ tipo: 'gradiente', angulo: 135 })[1], grad), false);
});

test('the colour picker starts from and replaces cor or ate', () => {
  const grad = { tipo: 'gradiente', de: '#111111', ate: '#222222', angulo: 10 };
  assert.equal(corDoSeletor(grad), '#222222');
  assert.deepEqual(comCorEscolhida(grad, '#abcdef'), { ...grad, ate: '#abcdef' });
  assert.equal(corDoSeletor({ tipo: 'cor', cor: '#333333' }), '#333333');
  assert.deepEqual(comCorEscolhida({ tipo: 'cor', cor: '#333333' }, '#abcdef'), { tipo: 'cor', cor: '#abcdef' });
});

test('percent sliders and other small mappings', () => {
  assert.equal(porcento(0.654), 65);
  assert.equal(porcento(2), 200);
  assert.equal(dePorcento(65), 0.65);
  assert.equal(fatorMarcado(null, 1), false);
  assert.equal(fatorMarcado(1.5, 1.5), true);
  assert.equal(fatorMarcado(1, 1.5), false);
  assert.equal(aspectoGravacao(null), 16 / 9);
  assert.equal(aspectoGravacao({ tela: { largura: 300, altura: 200 } }), 1.5);
  assert.deepEqual(trilhasGravadas({ sistema: null, microfone: null }), []);
  assert.deepEqual(trilhasGravadas({ microfone: { arquivo: 'm.wav' }, sistema: { arquivo: 's.wav' } }), ['sistema', 'microfone']);
  assert.deepEqual(semOculto({ esconder: false, ocultos: [[1, 2], [3, 4]] }, 0), { esconder: false, ocultos: [[3, 4]] });
});

test('a solid background paints its colour, a gradient in oklab', () => {
  assert.equal(fundoCss({ tipo: 'cor', cor: '#1d1e22' }), '#1d1e22');
  assert.equal(fundoCss({ tipo: 'gradiente', de: '#000000', ate: '#ffffff', angulo: 90 }), 'linear-gradient(in oklab 90deg, #000000, #ffffff)');
});
