import { test, mock } from 'node:test';
import assert from 'node:assert/strict';

import { criarSessao } from './sessao.js';
import { criarFila } from './fila.js';
import { edicaoDoProjeto, moverZoom, novoZoom, segmentosSaida } from './edicao.js';

// A session over a recorded command log, with a hand-driven clock.
function montar({ falhar = () => false, versao = () => 1 } = {}) {
  mock.timers.enable({ apis: ['setTimeout'] });
  let relogio = 1000;
  const pedidos = [];
  const chamar = (cmd, args) => {
    pedidos.push({ cmd, ...args });
    if (falhar(cmd, args)) return Promise.reject('nenhum projeto aberto');
    return Promise.resolve(cmd === 'editar' ? versao() : null);
  };
  const s = criarSessao({ chamar, agora: () => relogio, enderecoAudio: (v) => `mix.wav?v=${v}` });
  const inicial = edicaoDoProjeto({});
  s.abrir(inicial, 10);
  const avancar = async (ms) => {
    relogio += ms;
    mock.timers.tick(ms);
    for (let i = 0; i < 5; i++) await Promise.resolve();
  };
  const editares = (salvar) => pedidos.filter((p) => p.cmd === 'editar' && p.salvar === salvar);
  return { s, pedidos, avancar, editares, inicial };
}

const comCortes = (e, ...cortes) => ({ ...e, cortes });

test('three commits 200 ms apart make one undo entry; one 600 ms later a second', async (t) => {
  t.after(() => mock.timers.reset());
  const { s, avancar, inicial } = montar();
  s.confirmarEdicao(comCortes(inicial, [1, 2]));
  await avancar(200);
  s.confirmarEdicao(comCortes(inicial, [1, 3]));
  await avancar(200);
  s.confirmarEdicao(comCortes(inicial, [1, 4]));
  assert.equal(s.ler().passado.length, 1);
  await avancar(600);
  s.confirmarEdicao(comCortes(inicial, [1, 5]));
  assert.equal(s.ler().passado.length, 2);
  s.desfazer();
  assert.deepEqual(s.ler().edicao.cortes, [[1, 4]]);
  s.desfazer();
  assert.deepEqual(s.ler().edicao.cortes, []);
  assert.equal(s.ler().passado.length, 0);
  assert.equal(s.ler().futuro.length, 2);
  s.refazer();
  assert.deepEqual(s.ler().edicao.cortes, [[1, 4]]);
  s.desfazer(); // nothing coalesces into an undo or redo
  assert.deepEqual(s.ler().edicao.cortes, []);
});

test('a 10-move drag sends one preview edit after 120 ms and one save after 800 ms', async (t) => {
  t.after(() => mock.timers.reset());
  const { s, avancar, editares, inicial } = montar();
  const comZoom = { ...inicial, zooms: [novoZoom(1, 3)] };
  s.confirmarEdicao(comZoom);
  await avancar(1000);
  const antes = editares(false).length + editares(true).length;
  for (let i = 1; i <= 10; i++) {
    s.confirmarEdicao(moverZoom(comZoom, 0, 1 + i * 0.1, 3 + i * 0.1, 10));
    await avancar(16);
  }
  assert.equal(editares(false).length + editares(true).length, antes, 'nothing during the drag');
  await avancar(120 - 16);
  assert.equal(editares(false).length, 2);
  assert.equal(editares(false).at(-1).edicao.zooms[0].inicio, 2);
  assert.equal(s.ler().salvo, 'pendente');
  await avancar(800 - 120 - 1);
  assert.equal(editares(true).length, 1);
  await avancar(1);
  assert.equal(editares(true).length, 2);
  assert.equal(editares(true).at(-1).edicao.zooms[0].inicio, 2);
  assert.equal(s.ler().salvo, 'salvo');
  assert.equal(s.ler().passado.length, 2, 'the drag is one undo step');
});

test('an equal edit changes neither the save state nor the history', async (t) => {
  t.after(() => mock.timers.reset());
  const { s, avancar, pedidos, inicial } = montar();
  s.confirmarEdicao(structuredClone(inicial));
  await avancar(1000);
  assert.equal(s.ler().salvo, 'salvo');
  assert.equal(s.ler().passado.length, 0);
  assert.equal(pedidos.length, 0);
});

test('history keeps the last 200 steps', async (t) => {
  t.after(() => mock.timers.reset());
  const { s, avancar, inicial } = montar();
  for (let i = 1; i <= 201; i++) {
    s.confirmarEdicao(comCortes(inicial, [1, 1 + i / 100]));
    await avancar(501);
  }
  const { passado } = s.ler();
  assert.equal(passado.length, 200);
  assert.deepEqual(passado[0].cortes, [[1, 1.01]], 'the first (empty) edit was dropped');
});

test('a refused save leaves the edit pending; the preview refresh ignores a refusal', async (t) => {
  t.after(() => mock.timers.reset());
  const { s, avancar, inicial } = montar({ falhar: () => true });
  const r = { tempo: 0, m: [], atualizar: mock.fn() };
  s.definirReprodutor(r, 1);
  s.confirmarEdicao(comCortes(inicial, [1, 2]));
  await avancar(800);
  assert.equal(s.ler().salvo, 'pendente');
  assert.equal(r.atualizar.mock.callCount(), 0);
  await s.salvarAgora();
  assert.equal(s.ler().salvo, 'pendente');
});

test('the preview is told only when the version or the segments change', async (t) => {
  t.after(() => mock.timers.reset());
  let v = 1;
  const { s, avancar, inicial } = montar({ versao: () => v });
  const r = { tempo: 2.5, m: segmentosSaida(inicial, 10), atualizar: mock.fn() };
  s.definirReprodutor(r, 1);
  s.confirmarEdicao({ ...inicial, visual: { ...inicial.visual, padding: 40 } });
  await avancar(130);
  assert.equal(r.atualizar.mock.callCount(), 0, 'a visual edit keeps the audio');
  v = 2;
  s.confirmarEdicao({ ...inicial, cortes: [[1, 2]] });
  await avancar(130);
  assert.equal(r.atualizar.mock.callCount(), 1);
  const [segs, endereco, tSaida] = r.atualizar.mock.calls[0].arguments;
  assert.deepEqual(segs, [
    [0, 1, 1],
    [2, 10, 1],
  ]);
  assert.equal(endereco, 'mix.wav?v=2');
  assert.equal(tSaida, 1.5, 'the playhead keeps its place in the recording');
});

test('closing stops both timers, awaits the last save, then closes the project', async (t) => {
  t.after(() => mock.timers.reset());
  const { s, avancar, pedidos, inicial } = montar();
  s.confirmarEdicao(comCortes(inicial, [1, 2]));
  const fechar = s.encerrar();
  await avancar(2000);
  assert.equal(pedidos.length, 0, 'no timer fired after the close');
  s.confirmarEdicao(comCortes(inicial, [1, 3]));
  await fechar();
  assert.deepEqual(
    pedidos.map((p) => [p.cmd, p.salvar]),
    [
      ['editar', true],
      ['fechar_projeto', undefined],
    ],
  );
  assert.deepEqual(pedidos[0].edicao.cortes, [[1, 2]]);
});

test('a saved editor closes without saving again', async (t) => {
  t.after(() => mock.timers.reset());
  const { s, pedidos } = montar();
  await s.encerrar()();
  assert.deepEqual(
    pedidos.map((p) => p.cmd),
    ['fechar_projeto'],
  );
});

test('the next project opens only after the last one is closed', async () => {
  const ordem = [];
  let soltarSalvar;
  const enfileirar = criarFila();
  const chamar = (cmd) => {
    ordem.push(cmd);
    if (cmd === 'editar') return new Promise((r) => (soltarSalvar = r));
    return Promise.resolve(null);
  };
  const a = criarSessao({ chamar, agora: () => 0 });
  a.abrir(edicaoDoProjeto({}), 10);
  a.confirmarEdicao(comCortes(edicaoDoProjeto({}), [1, 2]));
  const fechou = enfileirar(a.encerrar());
  const abriu = enfileirar(() => chamar('abrir_projeto'));
  await new Promise((r) => setTimeout(r, 10));
  assert.deepEqual(ordem, ['editar'], 'the open waits for the final save');
  soltarSalvar(1);
  await Promise.all([fechou, abriu]);
  assert.deepEqual(ordem, ['editar', 'fechar_projeto', 'abrir_projeto']);
});

test('a close waits for a preview request still running', async () => {
  const ordem = [];
  let soltar;
  const chamar = (cmd, args) => {
    ordem.push(`${cmd}${args?.salvar === false ? ':previa' : ''}`);
    if (args?.salvar === false) return new Promise((r) => (soltar = () => r(1)));
    return Promise.resolve(null);
  };
  mock.timers.enable({ apis: ['setTimeout'] });
  try {
    const s = criarSessao({ chamar, agora: () => 0 });
    s.abrir(edicaoDoProjeto({}), 10);
    s.confirmarEdicao(comCortes(edicaoDoProjeto({}), [1, 2]));
    mock.timers.tick(120);
    const feito = s.encerrar()();
    await Promise.resolve();
    assert.deepEqual(ordem, ['editar:previa']);
    soltar();
    await feito;
    assert.deepEqual(ordem, ['editar:previa', 'editar', 'fechar_projeto']);
  } finally {
    mock.timers.reset();
  }
});

test('before the window closes, an unsaved edit is saved once and a saved one not at all', async (t) => {
  t.after(() => mock.timers.reset());
  const { s, editares, inicial } = montar();
  await s.descarregar();
  assert.equal(editares(true).length, 0);
  s.confirmarEdicao(comCortes(inicial, [1, 2]));
  await s.descarregar();
  assert.equal(editares(true).length, 1);
  assert.equal(s.ler().salvo, 'salvo');
});

test('a change right after an undo is its own step and drops the redo list', async (t) => {
  t.after(() => mock.timers.reset());
  const { s, avancar, inicial } = montar();
  s.confirmarEdicao(comCortes(inicial, [1, 2]));
  s.selecionar({ tipo: 'corte', indice: 0 });
  await avancar(600);
  s.desfazer();
  assert.equal(s.ler().selecao, null, 'undo clears the selection');
  await avancar(100);
  s.confirmarEdicao(comCortes(inicial, [5, 6]));
  assert.equal(s.ler().futuro.length, 0);
  s.desfazer();
  assert.deepEqual(s.ler().edicao.cortes, [], 'the change is undone on its own');
  s.desfazer();
  assert.deepEqual(s.ler().edicao.cortes, []);
  s.refazer();
  assert.deepEqual(s.ler().edicao.cortes, [[5, 6]]);
});
