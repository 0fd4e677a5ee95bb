import assert from 'node:assert/strict';
import { test } from 'node:test';
import { apagar, atinge, cabecaSeta, caixaPontos, fimHasteSeta, unirCaixas } from './tracos.js';

test('eraser hit test', () => {
  const marca = { f: 'marca', pts: [{ x: 0, y: 0 }, { x: 100, y: 0 }] };
  const seta = { f: 'seta', pts: [{ x: 0, y: 100 }, { x: 100, y: 100 }] };
  const ret = { f: 'retangulo', pts: [{ x: 200, y: 200 }, { x: 300, y: 300 }] };
  const ponto = { f: 'caneta', pts: [{ x: 500, y: 500 }] };
  for (const [traco, p, esperado] of [
    [marca, { x: 50, y: 13 }, true],
    [marca, { x: 50, y: 15 }, false],
    [seta, { x: 50, y: 105 }, true],
    [seta, { x: 50, y: 115 }, false],
    [ret, { x: 250, y: 250 }, false],
    [ret, { x: 210, y: 250 }, true],
    [ponto, { x: 510, y: 505 }, true],
    [ponto, { x: 520, y: 500 }, false],
  ]) {
    assert.equal(atinge(traco, p), esperado, JSON.stringify([traco.f, p]));
  }
  const todos = [marca, seta, ret];
  assert.equal(apagar(todos, { x: 1000, y: 1000 }), todos);
  assert.deepEqual(apagar(todos, { x: 50, y: 50 + 45 }), [marca, ret]);
});

test('arrow geometry', () => {
  const a = { x: 0, y: 0 };
  const b = { x: 100, y: 0 };
  const [c1, c2] = cabecaSeta(a, b);
  assert.ok(Math.abs(c1.x - (100 - 18 * Math.cos(0.45))) < 1e-9);
  assert.ok(Math.abs(c1.y - 18 * Math.sin(0.45)) < 1e-9);
  assert.ok(Math.abs(c2.y + 18 * Math.sin(0.45)) < 1e-9);
  assert.deepEqual(fimHasteSeta(a, b), { x: 100 - 10.8, y: 0 });
});

test('the box a new segment can touch, and its union with what is pending', () => {
  const c = caixaPontos([{ x: 100, y: 50 }, { x: 40, y: 80 }]);
  assert.deepEqual(c, { x0: 22, y0: 32, x1: 118, y1: 98 });
  // Wide enough for the highlighter's 20 px line and the pen's shadow.
  assert.ok(100 + 10 + 3 <= c.x1 && 40 - 10 - 3 >= c.x0);
  assert.equal(unirCaixas(undefined, c), c);
  assert.equal(unirCaixas(null, c), null);
  assert.equal(unirCaixas(c, null), null);
  assert.deepEqual(unirCaixas(c, caixaPontos([{ x: 300, y: 10 }])), { x0: 22, y0: -8, x1: 318, y1: 98 });
});
