import { test } from 'node:test';
import assert from 'node:assert/strict';

import { cartoesMidia, cliqueComponente, estadoAbafar, gruposComponentes, juntarMusica, nomeAnotacao, removerOculto } from './itens.js';
import { edicaoDoProjeto, novoZoom } from '../modelo/edicao.js';

const gravacao = (extra = {}) => ({ duracao: 10, tela: { largura: 1920, altura: 1080 }, sistema: null, microfone: null, ...extra });

test('one card per recorded medium', () => {
  const soTela = cartoesMidia(gravacao());
  assert.deepEqual(soTela, [{ id: 'tela', nome: 'editor.gravacao', tipo: ['editor.tipoTela', { largura: '1920', altura: '1080' }] }]);
  const tudo = cartoesMidia(gravacao({ sistema: { arquivo: 's.wav' }, microfone: { arquivo: 'm.wav' } }));
  assert.deepEqual(
    tudo.map((c) => c.id),
    ['tela', 'sistema', 'microfone'],
  );
  assert.deepEqual(
    cartoesMidia(gravacao({ microfone: { arquivo: 'm.wav' } })).map((c) => c.nome),
    ['editor.gravacao', 'editor.microfone'],
  );
});

test('annotation names', () => {
  const casos = [
    [{ tipo: 'texto', texto: 'Olá\nmundo' }, { texto: 'Olá' }],
    [{ tipo: 'texto', texto: '   \n  ' }, { chave: 'painel.tipoTexto' }],
    [{ tipo: 'texto', texto: '' }, { chave: 'painel.tipoTexto' }],
    [{ tipo: 'teclas', texto: 'Ctrl + S' }, { texto: 'Ctrl + S' }],
    [{ tipo: 'passo', texto: '3' }, { chave: 'painel.tipoPasso' }],
    [{ tipo: 'imagem', texto: 'midia/imagem-1.png' }, { chave: 'painel.tipoImagem' }],
    [{ tipo: 'seta', texto: '' }, { chave: 'painel.tipoSeta' }],
  ];
  for (const [a, esperado] of casos) assert.deepEqual(nomeAnotacao(a), esperado, JSON.stringify(a));
});

test('a new edit has no components', () => {
  assert.deepEqual(gruposComponentes(edicaoDoProjeto({})), []);
  assert.deepEqual(gruposComponentes(null), []);
});

test('groups in order, each with its entries', () => {
  const e = {
    ...edicaoDoProjeto({}),
    anotacoes: [
      { tipo: 'seta', inicio: 5, fim: 6 },
      { tipo: 'texto', texto: 'Título', inicio: 1, fim: 3 },
      { tipo: 'blur', inicio: 5, fim: 7 },
    ],
    zooms: [novoZoom(0, 2), { ...novoZoom(3, 4), escala: 1.75, auto: true }],
    cortes: [[7.25, 8.5]],
    webcam: { ...edicaoDoProjeto({}).webcam, ocultos: [[2, 2.96]] },
  };
  const g = gruposComponentes(e);
  assert.deepEqual(
    g.map((x) => x.chave),
    ['editor.anotacoes', 'editor.zooms', 'editor.cortes', 'editor.webcamOculta'],
  );
  // Sorted by start; equal starts keep their stored order; indices stay the stored ones.
  assert.deepEqual(
    g[0].itens.map((i) => [i.indice, i.inicio, i.anotacao]),
    [
      [1, 1, 'texto'],
      [0, 5, 'seta'],
      [2, 5, 'blur'],
    ],
  );
  assert.deepEqual(g[0].itens[0].nome, { texto: 'Título' });
  assert.deepEqual(
    g[1].itens.map((i) => [i.nome.texto, i.auto]),
    [
      ['Zoom 2,0×', false],
      ['Zoom 1,8×', true],
    ],
  );
  assert.deepEqual(g[2].itens[0].nome, { chave: 'editor.corteItem', valores: { s: '1,3' } });
  assert.deepEqual(g[3].itens[0].nome, { chave: 'editor.semWebcamItem', valores: { s: '1,0' } });
  // Only the groups with entries.
  assert.deepEqual(
    gruposComponentes({ ...edicaoDoProjeto({}), cortes: [[1, 2]] }).map((x) => x.chave),
    ['editor.cortes'],
  );
});

test('a click selects and seeks by kind', () => {
  const e = {
    ...edicaoDoProjeto({}),
    anotacoes: [{ tipo: 'texto', inicio: 4, fim: 6 }],
    zooms: [novoZoom(3, 5)],
    cortes: [
      [0.2, 1],
      [6, 7],
    ],
    webcam: { ...edicaoDoProjeto({}).webcam, ocultos: [[8, 9]] },
  };
  assert.deepEqual(cliqueComponente({ tipo: 'anotacao', indice: 0 }, e), { selecao: { tipo: 'anotacao', indice: 0 }, busca: null });
  const z = cliqueComponente({ tipo: 'zoom', indice: 0 }, e);
  assert.deepEqual(z.selecao, { tipo: 'zoom', indice: 0 });
  assert.ok(Math.abs(z.busca - 3.2) < 1e-9);
  // Half a second before the cut, never before 0.
  assert.deepEqual(cliqueComponente({ tipo: 'corte', indice: 1 }, e), { selecao: { tipo: 'corte', indice: 1 }, busca: 5.5 });
  assert.deepEqual(cliqueComponente({ tipo: 'corte', indice: 0 }, e), { selecao: { tipo: 'corte', indice: 0 }, busca: 0 });
  // A hidden range is never selected.
  assert.deepEqual(cliqueComponente({ tipo: 'oculto', indice: 0 }, e), { selecao: null, busca: 8 });
});

test('removing a hidden range leaves the others', () => {
  const e = { ...edicaoDoProjeto({}), webcam: { ...edicaoDoProjeto({}).webcam, ocultos: [[1, 2], [4, 5]] } };
  const r = removerOculto(e, 0);
  assert.deepEqual(r.webcam.ocultos, [[4, 5]]);
  assert.equal(r.webcam.forma, e.webcam.forma);
  assert.deepEqual(e.webcam.ocultos, [[1, 2], [4, 5]]);
});

test('replacing the music keeps its settings', () => {
  const nova = { arquivo: 'midia/musica-2.wav', nome: 'Nova', duracao: 12.5, volume: 0.3, abafar: true, repetir: true };
  assert.deepEqual(juntarMusica(null, nova), nova);
  const atual = { arquivo: 'midia/musica-1.wav', nome: 'Velha', duracao: 3, volume: 0.6, abafar: false, repetir: false };
  assert.deepEqual(juntarMusica(atual, nova), { arquivo: 'midia/musica-2.wav', nome: 'Nova', duracao: 12.5, volume: 0.6, abafar: false, repetir: false });
});

test('the ducking switch needs a microphone', () => {
  const casos = [
    [{ abafar: true }, true, { ligado: true, desativado: false, dica: 'painel.abaixarDica' }],
    [{ abafar: false }, true, { ligado: false, desativado: false, dica: 'painel.abaixarDica' }],
    [{ abafar: true }, false, { ligado: false, desativado: true, dica: 'painel.precisaMic' }],
  ];
  for (const [m, mic, esperado] of casos) assert.deepEqual(estadoAbafar(m, mic), esperado);
});
