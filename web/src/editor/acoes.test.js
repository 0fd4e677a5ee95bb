import { test } from 'node:test';
import assert from 'node:assert/strict';

import {
  acaoDaTecla,
  acaoExcluir,
  aplicarSilencios,
  aplicarZoomTodos,
  emCampo,
  esconderWebcam,
  juntarZoomsAutomaticos,
  limitarEscala,
  proximaVelocidade,
  substituirZoom,
} from './acoes.js';
import { edicaoDoProjeto, novoZoom } from './modelo/edicao.js';

const tecla = (key, mod = {}) => acaoDaTecla({ key, ctrlKey: false, metaKey: false, shiftKey: false, ...mod });

test('keys and chords', () => {
  const casos = [
    ['z', { ctrlKey: true }, 'desfazer'],
    ['Z', { ctrlKey: true, shiftKey: true }, 'refazer'],
    ['y', { metaKey: true }, 'refazer'],
    ['s', { ctrlKey: true }, 'salvar'],
    ['k', { ctrlKey: true }, 'excluir'],
    ['=', { ctrlKey: true }, 'aproximar'],
    ['+', { ctrlKey: true }, 'aproximar'],
    ['-', { ctrlKey: true }, 'afastar'],
    ['q', { ctrlKey: true }, null],
    ['S', {}, 'dividir'],
    ['s', {}, 'dividir'],
    [' ', {}, 'tocar'],
    ['Delete', {}, 'excluir'],
    ['Backspace', {}, 'excluir'],
    ['Z', { shiftKey: true }, 'ajustar'],
    ['z', {}, 'zoom'],
    ['ArrowLeft', { shiftKey: true }, 'voltarSegundo'],
    ['ArrowRight', {}, 'proximoQuadro'],
    ['Home', {}, 'irInicio'],
    ['End', {}, 'irFim'],
    ['F11', {}, 'telaCheia'],
    ['Escape', {}, 'limparSelecao'],
    ['x', {}, null],
  ];
  for (const [k, mod, esperado] of casos) assert.equal(tecla(k, mod), esperado, `${k} ${JSON.stringify(mod)}`);
});

test('fields keep their keys', () => {
  assert.equal(emCampo({ tagName: 'INPUT' }), true);
  assert.equal(emCampo({ tagName: 'TEXTAREA' }), true);
  assert.equal(emCampo({ tagName: 'DIV', isContentEditable: true }), true);
  assert.equal(emCampo({ tagName: 'BUTTON' }), false);
  assert.equal(emCampo(null), false);
});

test('the delete action by selection', () => {
  const d = 10;
  const e = { ...edicaoDoProjeto({}), cortes: [[1, 2]], zooms: [novoZoom(3, 5)], anotacoes: [{ tipo: 'texto', inicio: 0, fim: 1 }] };
  assert.deepEqual(acaoExcluir(e, { tipo: 'anotacao', indice: 0 }, d).edicao.anotacoes, []);
  assert.deepEqual(acaoExcluir(e, { tipo: 'zoom', indice: 0 }, d).edicao.zooms, []);
  assert.deepEqual(acaoExcluir(e, { tipo: 'corte', indice: 0 }, d).edicao.cortes, []);
  assert.deepEqual(acaoExcluir(e, { tipo: 'faixa', intervalo: [5, 6] }, d).edicao.cortes, [
    [1, 2],
    [5, 6],
  ]);
  assert.deepEqual(acaoExcluir(e, { tipo: 'pedaco', intervalo: [2, 10] }, d).edicao.cortes, [[1, 10]]);
  assert.equal(acaoExcluir(e, { tipo: 'trilha', trilha: 'sistema' }, d), null);
  assert.equal(acaoExcluir(e, null, d), null);
});

test('Ctrl+R cycles the speed of a range', () => {
  const com = (fator) => ({ ...edicaoDoProjeto({}), velocidades: [{ inicio: 0, fim: 4, fator }] });
  assert.equal(proximaVelocidade(com(1.5), [1, 2]), 2);
  assert.equal(proximaVelocidade(com(2), [1, 2]), 1);
  assert.equal(proximaVelocidade(com(0.75), [1, 2]), 1);
  assert.equal(proximaVelocidade(edicaoDoProjeto({}), [1, 2]), 1.5);
  assert.equal(proximaVelocidade(com(2), [3, 6]), 1.5, 'a mixed range counts as 1');
});

test('automatic zooms replace the earlier set and skip manual ones', () => {
  const auto = (a, b) => ({ ...novoZoom(a, b), auto: true });
  const manual = novoZoom(4, 6);
  const primeira = juntarZoomsAutomaticos([manual], [auto(1, 2), auto(5, 7)], 20);
  assert.deepEqual(
    primeira.map((z) => [z.inicio, z.fim, z.auto]),
    [
      [1, 2, true],
      [4, 6, false],
    ],
  );
  const segunda = juntarZoomsAutomaticos(primeira, [auto(10, 12)], 20);
  assert.deepEqual(
    segunda.map((z) => [z.inicio, z.fim]),
    [
      [4, 6],
      [10, 12],
    ],
  );
});

test('scale limits', () => {
  assert.equal(limitarEscala(1000, 20), 400);
  assert.equal(limitarEscala(5, 20), 20);
  assert.equal(limitarEscala(50, 20), 50);
});

test('zoom edits from the properties panel', () => {
  const e = { ...edicaoDoProjeto({}), zooms: [novoZoom(1, 3), { ...novoZoom(4, 6), escala: 3, foco: 'fixo', x: 0.2 }] };
  const movido = substituirZoom(e, 0, { ...e.zooms[0], inicio: 5, fim: 7 }, 10);
  assert.deepEqual(
    movido.zooms.map((z) => [z.inicio, z.fim]),
    [
      [4, 6],
      [6, 7],
    ],
    'kept in order and apart',
  );
  const todos = aplicarZoomTodos(e, 1);
  assert.deepEqual(
    todos.zooms.map((z) => [z.inicio, z.escala, z.foco, z.x]),
    [
      [1, 3, 'fixo', 0.2],
      [4, 3, 'fixo', 0.2],
    ],
  );
  assert.equal(e.zooms[0].escala, 2, 'input unchanged');
});

test('hiding the webcam and applying silences', () => {
  const e = { ...edicaoDoProjeto({}), cortes: [[8, 9]] };
  assert.deepEqual(esconderWebcam(esconderWebcam(e, [1, 2]), [1.5, 3]).webcam.ocultos, [[1, 3]]);
  assert.deepEqual(aplicarSilencios(e, [[2, 3], [8.5, 9.5]], 10).cortes, [
    [2, 3],
    [8, 9.5],
  ]);
});
