import { test } from 'node:test';
import assert from 'node:assert/strict';

import { aoFechar, fechar } from './janela.js';

test('closing waits for the work registered before it', async () => {
  const ordem = [];
  const soltar = aoFechar(async () => {
    await new Promise((r) => setTimeout(r, 20));
    ordem.push('salvo');
  });
  const feito = fechar().then(() => ordem.push('fechado'));
  await feito;
  assert.deepEqual(ordem, ['salvo', 'fechado']);
  soltar();
  await fechar();
  assert.deepEqual(ordem, ['salvo', 'fechado']);
});

test('a close asked while one is running joins it', async () => {
  let vezes = 0;
  let soltarTrabalho;
  const soltar = aoFechar(() => {
    vezes++;
    return new Promise((r) => (soltarTrabalho = r));
  });
  const a = fechar();
  const b = fechar();
  assert.equal(a, b);
  await Promise.resolve();
  soltarTrabalho();
  await a;
  assert.equal(vezes, 1);
  soltar();
});
