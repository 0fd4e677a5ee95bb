import assert from 'node:assert/strict';
import { mock, test } from 'node:test';
import { avisarPronta } from './prontidao.js';

// Lets the promises that are ready run; the mocked clock does not.
const assentar = () => new Promise((r) => setImmediate(r));

test('janela_pronta is invoked only after the fonts and a non-zero size', async () => {
  mock.timers.enable({ apis: ['setInterval'] });
  let resolverFontes;
  const documento = { fonts: { ready: new Promise((r) => (resolverFontes = r)) } };
  const janela = { innerWidth: 0, innerHeight: 0, addEventListener() {}, removeEventListener() {} };
  const chamadas = [];
  const feito = avisarPronta(async (cmd) => chamadas.push(cmd), documento, janela);

  mock.timers.tick(100);
  await assentar();
  assert.deepEqual(chamadas, []);
  resolverFontes();
  await assentar();
  mock.timers.tick(100);
  await assentar();
  assert.deepEqual(chamadas, []);
  janela.innerWidth = 1184;
  janela.innerHeight = 832;
  mock.timers.tick(20);
  await feito;
  assert.deepEqual(chamadas, ['janela_pronta']);
  mock.timers.reset();
});
