import { test } from 'node:test';
import assert from 'node:assert/strict';

import { exportacaoAtual, iniciarExportacao, progressoBotao } from './exportacaoAtual.js';

test('the export button shows progress only while exporting', () => {
  assert.equal(progressoBotao(null), null);
  assert.equal(progressoBotao({ progresso: { fase: 'concluido', quadros: 10, total: 10 } }), null);
  assert.deepEqual(progressoBotao({ progresso: { fase: 'exportando', quadros: 1, total: 3 } }), { fracao: 1 / 3, porcento: 33 });
  assert.deepEqual(progressoBotao({ progresso: { fase: 'exportando', quadros: 0, total: 0 } }), { fracao: 0, porcento: 0 });
});

test('the store tells its subscribers', () => {
  let vezes = 0;
  const parar = exportacaoAtual.assinar(() => vezes++);
  exportacaoAtual.definir({ rotulo: 'x' });
  assert.equal(exportacaoAtual.ler().rotulo, 'x');
  parar();
  exportacaoAtual.definir(null);
  assert.equal(vezes, 1);
});

class CanalFalso {
  constructor(cb) {
    this.cb = cb;
    this.fechado = false;
  }
  close() {
    this.fechado = true;
  }
}

function ambiente(invokeFn, focada = true) {
  const log = [];
  return {
    log,
    amb: {
      invoke: invokeFn,
      Channel: CanalFalso,
      mostrarNaPasta: (c) => log.push(['revelar', c]),
      notificar: (titulo, corpo) => log.push(['notificar', titulo, corpo]),
      t: (k) => k,
      focada: () => focada,
    },
  };
}

const opcoes = { formato: 'gif', altura: 480, fps: 15, qualidade: 'padrao', arquivo: '/v/demo.gif' };

test('an export follows its channel and reveals the file when asked', async () => {
  let canal;
  const { log, amb } = ambiente((cmd, args) => {
    canal = args.canal;
    log.push([cmd, args.opcoes]);
    return Promise.resolve(null);
  }, false);
  await iniciarExportacao(opcoes, 'GIF · 480p · 15 fps', true, amb);
  assert.deepEqual(exportacaoAtual.ler().progresso, {
    fase: 'exportando', quadros: 0, total: 1, restante: 0, velocidade: 0, arquivo: 'demo.gif', caminho: null, erro: null,
  });
  canal.cb({ fase: 'exportando', quadros: 5, total: 60 });
  assert.equal(exportacaoAtual.ler().progresso.quadros, 5);
  canal.cb({ fase: 'concluido', quadros: 60, total: 60, arquivo: 'demo.gif', caminho: '/v/demo.gif' });
  assert.deepEqual(log, [
    ['exportar', opcoes],
    ['revelar', '/v/demo.gif'],
    ['notificar', 'exportar.concluida', 'demo.gif'],
  ]);
  assert.ok(canal.fechado);
  exportacaoAtual.definir(null);
  canal.cb({ fase: 'exportando', quadros: 1, total: 1 });
  assert.equal(exportacaoAtual.ler(), null);
});

test('a refused export shows the error; a failed one notifies', async () => {
  const { amb } = ambiente(() => Promise.reject('já existe uma exportação em andamento'));
  await iniciarExportacao(opcoes, 'GIF', false, amb);
  const p = exportacaoAtual.ler().progresso;
  assert.equal(p.fase, 'erro');
  assert.equal(p.erro, 'já existe uma exportação em andamento');

  let canal;
  const { log, amb: amb2 } = ambiente((cmd, args) => {
    canal = args.canal;
    return Promise.resolve(null);
  });
  await iniciarExportacao(opcoes, 'GIF', false, amb2);
  canal.cb({ fase: 'concluido', caminho: '/v/demo.gif', arquivo: 'demo.gif' });
  assert.deepEqual(log, []); // no reveal when off, no notice while focused
  exportacaoAtual.definir(null);
  await iniciarExportacao(opcoes, 'GIF', false, amb2);
  canal.cb({ fase: 'erro', arquivo: 'demo.gif', erro: 'sem espaço' });
  assert.deepEqual(log, [['notificar', 'exportar.falhou', 'sem espaço']]);
  exportacaoAtual.definir(null);
});
