import { test } from 'node:test';
import assert from 'node:assert/strict';

import { exportacaoAtual, progressoBotao } from './exportacaoAtual.js';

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
