import { test } from 'node:test';
import assert from 'node:assert/strict';

import { camposDoGesto } from './gestos.js';

const perto = (a, b) => Object.keys(b).forEach((k) => assert.ok(Math.abs(a[k] - b[k]) < 1e-12, `${k}: ${a[k]} != ${b[k]}`));

test('moving, the two ends of a line, and the four corners of a box', () => {
  const caixa = { x: 0.2, y: 0.2, w: 0.4, h: 0.3 };
  perto(camposDoGesto('mover', caixa, 0.1, -0.05), { x: 0.3, y: 0.15 });
  const linha = { x: 0.2, y: 0.5, w: 0.3, h: -0.1 };
  perto(camposDoGesto('inicio', linha, 0.1, 0.1), { x: 0.3, y: 0.6, w: 0.2, h: -0.2 });
  perto(camposDoGesto('fim', linha, 0.1, 0.1), { w: 0.4, h: 0 });
  perto(camposDoGesto(0, caixa, 0.1, 0.1), { x: 0.3, y: 0.3, w: 0.3, h: 0.2 });
  perto(camposDoGesto(1, caixa, 0.1, 0.1), { x: 0.2, y: 0.3, w: 0.5, h: 0.2 });
  perto(camposDoGesto(2, caixa, 0.1, 0.1), { x: 0.2, y: 0.2, w: 0.5, h: 0.4 });
  perto(camposDoGesto(3, caixa, 0.1, 0.1), { x: 0.3, y: 0.2, w: 0.3, h: 0.4 });
});

test('a corner dragged past the opposite edge flips the box; the size never drops below 0.01', () => {
  const caixa = { x: 0.2, y: 0.2, w: 0.4, h: 0.3 };
  perto(camposDoGesto(2, caixa, -0.5, 0), { x: 0.1, y: 0.2, w: 0.1, h: 0.3 });
  perto(camposDoGesto(2, caixa, -0.4, -0.3), { x: 0.2, y: 0.2, w: 0.01, h: 0.01 });
  perto(camposDoGesto(0, { x: 0.6, y: 0.5, w: -0.4, h: -0.3 }, 0.1, 0), { x: 0.3, y: 0.2, w: 0.3, h: 0.3 });
});
