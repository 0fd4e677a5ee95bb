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
