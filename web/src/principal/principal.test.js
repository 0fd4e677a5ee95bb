import assert from 'node:assert/strict';
import { test } from 'node:test';
import { proximaRota } from './rotas.js';
import { gravacaoAoIniciar } from './gravacaoAoIniciar.js';
import { salvarPreferencias } from '../preferencias/salvar.js';
import { posicaoLista, dentroDaJanela } from '../tema/posicao.js';
import { passoCreditos } from '../sobre/creditos.js';
import { assinarNiveis } from '../comandos.js';

test('routes follow the recording events', () => {
  const inicio = { tipo: 'inicio' };
  const editor = { tipo: 'editor', caminho: '/a' };
  assert.deepEqual(proximaRota(inicio, 'gravacao-fase', 'salvando'), { tipo: 'salvando' });
  assert.deepEqual(proximaRota({ tipo: 'salvando' }, 'gravacao-fase', 'ocioso'), inicio);
  assert.equal(proximaRota(editor, 'gravacao-fase', 'ocioso'), editor);
  assert.equal(proximaRota(inicio, 'gravacao-fase', 'gravando'), inicio);
  assert.deepEqual(proximaRota(editor, 'gravacao-concluida', { caminho: '/b' }), { tipo: 'editor', caminho: '/b' });
});

function passos() {
  const feitos = [];
  return {
    feitos,
    deps: {
      salvar: async (c) => feitos.push(['salvar', c]),
      aplicarTema: (t) => feitos.push(['tema', t]),
      despachar: () => feitos.push(['nodi:config']),
      emitir: (i) => feitos.push(['idioma', i]),
      fechar: () => feitos.push(['fechar']),
    },
  };
}

test('saving writes the whole record, then theme, notice, language, close', async () => {
  const { feitos, deps } = passos();
  const config = { fps: 45, tema: 'claro', idioma: 'sistema', pasta: '' };
  await salvarPreferencias(config, deps);
  assert.deepEqual(feitos, [['salvar', config], ['tema', 'claro'], ['nodi:config'], ['idioma', 'sistema'], ['fechar']]);
});

test('a failed save runs nothing after it', async () => {
  const { feitos, deps } = passos();
  deps.salvar = async () => {
    throw 'disco cheio';
  };
  await assert.rejects(salvarPreferencias({ tema: 'claro', idioma: 'en' }, deps));
  assert.deepEqual(feitos, []);
});

test('a list near the bottom opens upwards; a menu stays 8 px inside', () => {
  const botao = { left: 10, top: 600, bottom: 630, width: 200 };
  assert.deepEqual(posicaoLista(botao, 100, 800), { left: 10, top: 634, width: 200 });
  assert.deepEqual(posicaoLista(botao, 200, 800), { left: 10, top: 396, width: 200 });
  assert.deepEqual(posicaoLista({ ...botao, top: 50, bottom: 80 }, 780, 800), { left: 10, top: 8, width: 200 });
  assert.deepEqual(dentroDaJanela(1180, 830, 236, 100, 1184, 832), { left: 940, top: 724 });
});

test('credits move 24 px a second, at most 2.4 px after a long pause, and wrap', () => {
  assert.equal(passoCreditos(100, 1000 / 24, false, 500), 99);
  assert.equal(passoCreditos(100, 60000, false, 500), 97.6);
  assert.equal(passoCreditos(100, 16, true, 500), 100);
  assert.ok(Math.abs(passoCreditos(-499, 100, false, 500) - -1.4) < 1e-9);
});

test('stopping the levels before the id arrives still cancels once it does', async () => {
  const chamadas = [];
  let soltar;
  const chamar = (cmd, args) => {
    chamadas.push([cmd, args]);
    if (cmd === 'assinar_niveis') return new Promise((r) => (soltar = r));
    return Promise.resolve(null);
  };
  const parar = assinarNiveis(() => {}, chamar);
  const feito = parar();
  soltar(7);
  await feito;
  assert.deepEqual(chamadas[1], ['cancelar_niveis', { id: 7 }]);
});

test('the start-up recording records the window twice and opens the last project', async () => {
  const chamadas = [];
  let n = 0;
  const chamar = async (cmd, args) => {
    chamadas.push(cmd);
    if (cmd === 'listar_fontes') return { monitores: [{ id: 1 }], janelas: [{ id: 9, titulo: 'Um Alvo aqui' }] };
    if (cmd === 'parar') return { caminho: `/p${++n}` };
    return null;
  };
  const r = await gravacaoAoIniciar('Alvo+desenho', { chamar, esperar: async () => {} });
  assert.equal(r, '/p2');
  assert.deepEqual(chamadas, ['listar_fontes', 'gravar', 'modo_desenho', 'parar', 'gravar', 'modo_desenho', 'parar']);
  assert.equal(await gravacaoAoIniciar('Nada', { chamar, esperar: async () => {} }), null);
});
