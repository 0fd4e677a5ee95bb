import { expect, test, vi } from 'vitest';
import { avisarPronta } from './prontidao.js';

test('janela_pronta is invoked only after the fonts and a non-zero size', async () => {
  vi.useFakeTimers();
  let resolverFontes;
  const documento = { fonts: { ready: new Promise((r) => (resolverFontes = r)) } };
  const janela = { innerWidth: 0, innerHeight: 0, addEventListener() {}, removeEventListener() {} };
  const chamadas = [];
  const feito = avisarPronta(async (cmd) => chamadas.push(cmd), documento, janela);

  await vi.advanceTimersByTimeAsync(100);
  expect(chamadas).toEqual([]);
  resolverFontes();
  await vi.advanceTimersByTimeAsync(100);
  expect(chamadas).toEqual([]);
  janela.innerWidth = 1184;
  janela.innerHeight = 832;
  await vi.advanceTimersByTimeAsync(20);
  await feito;
  expect(chamadas).toEqual(['janela_pronta']);
  vi.useRealTimers();
});
