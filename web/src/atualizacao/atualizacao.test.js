import assert from 'node:assert/strict';
import { test } from 'node:test';
import { criarAtualizador } from './atualizacao.js';

class CanalFalso {
  static ultimo = null;
  constructor(aviso) {
    this.aviso = aviso;
    CanalFalso.ultimo = this;
  }
  close() {}
}

// A back end answering from a script: {comando: function(args)}.
function montar(respostas, opcoes = {}) {
  const chamadas = [];
  const chamar = async (cmd, args) => {
    chamadas.push([cmd, args]);
    const r = respostas[cmd];
    if (!r) throw 'sem resposta';
    return r(args);
  };
  const a = criarAtualizador({ chamar, dentroDoShell: () => true, idioma: () => 'en', NovoCanal: CanalFalso, ...opcoes });
  return { a, chamadas };
}

const baixar = (...mensagens) => () => {
  for (const m of mensagens) CanalFalso.ultimo.aviso(m);
  return null;
};

test('a found update is downloaded with progress, notes split without trimming, then ready', async () => {
  const pcts = [];
  const { a, chamadas } = montar({
    atualizacao_procurar: () => ({ versao: '1.0.2', body: 'A\n\n  B  \n' }),
    atualizacao_baixar: baixar({ evento: 'Started', tamanho: 200 }, { evento: 'Progress', pedaco: 50 }, { evento: 'Progress', pedaco: 150 }, { evento: 'Finished' }),
  });
  a.assinar(() => pcts.push(a.estado().pct));
  await a.procurar(true);
  assert.deepEqual(chamadas[0], ['atualizacao_procurar', { cabecalhos: { 'accept-language': 'en' } }]);
  assert.deepEqual(a.estado(), { fase: 'pronta', versao: '1.0.2', notas: ['A', '  B  '], pct: 100, verificado: true });
  assert.deepEqual(pcts.filter((p) => p !== null), [25, 100, 100]);
});

test('without a content length the percentage stays none until ready', async () => {
  const vistos = [];
  const { a } = montar({
    atualizacao_procurar: () => ({ versao: '1.0.2', body: '' }),
    atualizacao_baixar: baixar({ evento: 'Started', tamanho: null }, { evento: 'Progress', pedaco: 10 }, { evento: 'Finished' }),
  });
  a.assinar(() => vistos.push([a.estado().fase, a.estado().pct]));
  await a.procurar();
  assert.ok(vistos.filter(([f]) => f === 'baixando').every(([, p]) => p === null));
  assert.equal(a.estado().fase, 'pronta');
});

test('failures: a manual check shows the error, an automatic one stays quiet', async () => {
  const { a } = montar({});
  await a.procurar(true);
  assert.equal(a.estado().fase, 'erro');
  const b = montar({}).a;
  await b.procurar(false);
  assert.equal(b.estado().fase, 'ocioso');
  assert.equal(b.estado().verificado, false);
});

test('no update: idle and checked; outside the shell nothing happens', async () => {
  const { a } = montar({ atualizacao_procurar: () => null });
  await a.procurar();
  assert.deepEqual([a.estado().fase, a.estado().verificado], ['ocioso', true]);
  const fora = montar({ atualizacao_procurar: () => null }, { dentroDoShell: () => false });
  await fora.a.procurar(true);
  assert.equal(fora.chamadas.length, 0);
});

test('a check while one runs or while ready does nothing', async () => {
  let soltar;
  const { a, chamadas } = montar({
    atualizacao_procurar: () => ({ versao: '1.0.2', body: '' }),
    atualizacao_baixar: () => new Promise((r) => (soltar = r)),
  });
  const primeira = a.procurar(true);
  await new Promise((r) => setImmediate(r));
  await a.procurar(true);
  soltar(null);
  await primeira;
  await a.procurar(true);
  assert.equal(chamadas.filter(([c]) => c === 'atualizacao_procurar').length, 1);
});

test('install waits for the recording to end, runs every hook first, then installs', async () => {
  let fase = 'gravando';
  const ordem = [];
  const { a } = montar({
    atualizacao_procurar: () => ({ versao: '1.0.2', body: '' }),
    atualizacao_baixar: () => null,
    fase_atual: () => fase,
    atualizacao_instalar: () => ordem.push('instalar'),
  });
  a.registrarGancho(() => new Promise((r) => setTimeout(() => r(ordem.push('salvou edição')), 30)));
  a.registrarGancho(() => {
    throw new Error('falhou');
  });
  await a.instalar();
  assert.equal(a.estado().fase, 'ocioso', 'nothing pending: nothing to install');
  await a.procurar();
  await a.instalar();
  assert.equal(a.estado().fase, 'gravando');
  assert.deepEqual(ordem, []);
  fase = 'ocioso';
  await a.instalar();
  assert.deepEqual(ordem, ['salvou edição', 'instalar']);
});

test('a failing install shows the error', async () => {
  const { a } = montar({
    atualizacao_procurar: () => ({ versao: '1.0.2', body: '' }),
    atualizacao_baixar: () => null,
    fase_atual: () => 'ocioso',
  });
  await a.procurar();
  await a.instalar();
  assert.equal(a.estado().fase, 'erro');
});
