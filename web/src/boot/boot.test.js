import assert from 'node:assert/strict';
import { test } from 'node:test';
import { teclaBloqueada } from './protecoes.js';
import { escolherVista } from './vistas.js';
import { assentarTamanho, sequenciaPronta, sequenciaMostrar } from './prontidao.js';

test('browser shortcuts are blocked with Ctrl, not with Ctrl+Alt', () => {
  for (const [e, bloqueada] of [
    [{ ctrlKey: true, key: 'r' }, true],
    [{ ctrlKey: true, shiftKey: true, key: 'R' }, true],
    [{ ctrlKey: true, key: 'p' }, true],
    [{ ctrlKey: true, altKey: true, key: 'p' }, false],
    [{ ctrlKey: true, key: ',' }, false],
    [{ ctrlKey: false, key: 'r' }, false],
  ])
    assert.equal(teclaBloqueada({ altKey: false, ...e }), bloqueada, JSON.stringify(e));
});

test('each label renders its view; unknown labels the overlay', () => {
  assert.deepEqual(escolherVista('main'), { pagina: 'main', tema: true, transparente: false });
  assert.deepEqual(escolherVista('sobre'), { pagina: 'sobre', tema: true, transparente: false });
  assert.deepEqual(escolherVista('previa'), { pagina: 'previa', tema: true, transparente: false });
  assert.deepEqual(escolherVista('barra'), { pagina: 'barra', tema: false, transparente: true });
  assert.deepEqual(escolherVista('desenho'), { pagina: 'desenho', tema: false, transparente: true });
  assert.deepEqual(escolherVista('overlay'), { pagina: 'overlay', tema: false, transparente: true });
  assert.deepEqual(escolherVista('qualquer'), { pagina: 'overlay', tema: false, transparente: true });
});

// A clock that moves only when the sequence waits.
function relogio() {
  let agora = 0;
  return { agora: () => agora, esperar: async (ms) => (agora += ms) };
}

test('the size settles as soon as the page matches the window within 2 px', async () => {
  const r = relogio();
  const janela = { innerHeight: 0, devicePixelRatio: 2 };
  let leituras = 0;
  await assentarTamanho({
    ...r,
    janela,
    ler: async () => {
      if (++leituras === 3) janela.innerHeight = 415;
      return { altura: 832 };
    },
  });
  assert.equal(leituras, 3);
  assert.equal(r.agora(), 32);
});

test('a size that never matches gives up after 500 ms; a failed read at once', async () => {
  const r = relogio();
  await assentarTamanho({ ...r, janela: { innerHeight: 0 }, ler: async () => ({ altura: 832 }) });
  assert.ok(r.agora() >= 500 && r.agora() < 520, String(r.agora()));
  const r2 = relogio();
  await assentarTamanho({ ...r2, janela: { innerHeight: 0 }, ler: async () => Promise.reject('x') });
  assert.equal(r2.agora(), 0);
});

test('a failing step retries janela_pronta, and a second failure shows the window directly', async () => {
  const chamadas = [];
  let mostrada = 0;
  await sequenciaPronta({ chamar: async (c) => chamadas.push(c), preparar: async () => {} , mostrar: () => mostrada++ });
  assert.deepEqual([chamadas, mostrada], [['janela_pronta'], 0]);
  chamadas.length = 0;
  await sequenciaPronta({ chamar: async (c) => chamadas.push(c), preparar: async () => { throw 'x'; }, mostrar: () => mostrada++ });
  assert.deepEqual([chamadas, mostrada], [['janela_pronta'], 0]);
  await sequenciaPronta({ chamar: async () => { throw 'x'; }, preparar: async () => {}, mostrar: () => mostrada++ });
  assert.equal(mostrada, 1);
});

test('the about window is shown even when its preparation fails', async () => {
  let mostrada = 0;
  await sequenciaMostrar('--bg2', { preparar: async () => { throw 'x'; }, mostrar: () => mostrada++ });
  assert.equal(mostrada, 1);
});
