import assert from 'node:assert/strict';
import { test, mock } from 'node:test';
import { aplicarPreset, arrastar, criarContagem, digitar, fisico, inicial, presetMarcado, topoFerramentas } from './geometria.js';

const W = 1920;
const H = 1080;

test('sent region: rounded position, even size', () => {
  assert.deepEqual(fisico({ x: 10.5, y: 3.2, w: 854, h: 480 }, 1.5), { x: 16, y: 5, largura: 1280, altura: 720 });
  assert.deepEqual(fisico({ x: 100, y: 100, w: 640, h: 360 }, 1), { x: 100, y: 100, largura: 640, altura: 360 });
});

test('new drags', () => {
  const novo = { tipo: 'novo', x0: 100, y0: 100, ini: null };
  assert.equal(arrastar(novo, 100, 100, false, null, W, H, 1), null);
  assert.equal(arrastar(novo, 103, 102, false, null, W, H, 1), null);
  assert.equal(fisico(arrastar(novo, 103, 200, false, null, W, H, 1), 1).largura, 64);
  assert.deepEqual(arrastar(novo, 740, 460, false, null, W, H, 1), { x: 100, y: 100, w: 640, h: 360 });
  // Shift forces 16:9; growing towards the top left.
  assert.deepEqual(arrastar(novo, 100 - 320, 100 - 10, true, null, W, H, 1), { x: 0, y: 0, w: 320, h: 180 });
});

test('handle drags', () => {
  const ini = { x: 100, y: 100, w: 640, h: 360 };
  // 16:9 locked, "n": height from the pointer, width derived, bottom and left kept.
  const n = arrastar({ tipo: 'alca', alca: 'n', x0: 400, y0: 100, ini }, 400, 10, false, 16 / 9, W, H, 1);
  assert.equal(n.h, 450);
  assert.equal(n.w, 800);
  assert.equal(n.y + n.h, 460);
  assert.equal(n.x, 100);
  // Shift keeps the rectangle's own ratio on a handle.
  const ini43 = { x: 0, y: 0, w: 400, h: 300 };
  const e = arrastar({ tipo: 'alca', alca: 'e', x0: 400, y0: 150, ini: ini43 }, 480, 150, true, null, W, H, 1);
  assert.deepEqual([e.w, e.h], [480, 360]);
  // "w" keeps the right edge.
  const w = arrastar({ tipo: 'alca', alca: 'w', x0: 100, y0: 200, ini }, 200, 200, false, null, W, H, 1);
  assert.deepEqual([w.x, w.w], [200, 540]);
});

test('typed sizes and presets', () => {
  const ret = { x: 100, y: 100, w: 640, h: 360 };
  assert.equal(fisico(digitar(ret, 'largura', '1', null, W, H, 1), 1).largura, 64);
  assert.equal(digitar(ret, 'largura', 'abc', null, W, H, 1), null);
  assert.equal(fisico(digitar(ret, 'altura', '720', 16 / 9, W, H, 1), 1).largura, 1280);
  const p = inicial([1080, 1920], W, H, 1);
  assert.deepEqual(p.ret, { x: 420, y: 0, w: 1080, h: 1080 });
  assert.equal(p.k, 9 / 16);
  const q = aplicarPreset({ x: 0, y: 0, w: 1600, h: 900 }, 9 / 16, W, H, 1);
  assert.equal(q.h, 972);
  assert.ok(Math.abs(q.w - 972 * 9 / 16) < 1e-9);
});

test('the chip marked for a start size: its preset, "livre" with none, nothing for another ratio', () => {
  const casos = [
    [null, 'livre'],
    [[1280, 720], '16:9'],
    [[1920, 1080], '16:9'],
    [[1080, 1920], '9:16'],
    [[800, 800], '1:1'],
    [[1024, 768], '4:3'],
    [[1366, 768], null],
    [[2560, 1080], null],
  ];
  for (const [tamanho, esperado] of casos) {
    const { k } = inicial(tamanho, W, H, 1);
    assert.equal(presetMarcado(k)?.id ?? null, esperado, JSON.stringify(tamanho));
  }
});

test('toolbar below when there is room, else above', () => {
  assert.equal(topoFerramentas({ y: 100, h: 360 }, H), 476);
  assert.equal(topoFerramentas({ y: 100, h: 950 }, H), 40);
  assert.equal(topoFerramentas({ y: 20, h: 1040 }, H), 8);
});

test('countdown', () => {
  mock.timers.enable({ apis: ['setInterval'] });
  try {
    const chamadas = [];
    const c = criarContagem(3, { comecar: () => chamadas.push('comecar'), descartar: () => chamadas.push('descartar') });
    mock.timers.tick(2999);
    assert.deepEqual(chamadas, []);
    mock.timers.tick(1);
    assert.deepEqual(chamadas, ['comecar']);
    c.escape();
    assert.deepEqual(chamadas, ['comecar']);

    const d = [];
    const e = criarContagem(3, { comecar: () => d.push('comecar'), descartar: () => d.push('descartar') });
    mock.timers.tick(500);
    e.espaco();
    e.escape();
    mock.timers.tick(5000);
    assert.deepEqual(d, ['comecar']);

    const z = [];
    criarContagem(0, { comecar: () => z.push('comecar'), descartar: () => {} });
    assert.deepEqual(z, ['comecar']);
  } finally {
    mock.timers.reset();
  }
});

test('countdown waiting for the ring to show: each number a full second from then', () => {
  // A fake clock: the interval runs only when the test moves time on.
  let agora = 0;
  const timers = [];
  const relogio = {
    setInterval: (f, ms) => timers.push({ f, ms, prox: agora + ms }) - 1,
    clearInterval: (i) => {
      if (i !== null && timers[i]) timers[i].f = null;
    },
  };
  const avancar = (ms) => {
    const fim = agora + ms;
    for (;;) {
      const t = timers.filter((x) => x.f && x.prox <= fim).sort((a, b) => a.prox - b.prox)[0];
      if (!t) break;
      agora = t.prox;
      t.prox += t.ms;
      t.f();
    }
    agora = fim;
  };
  const mudancas = [];
  const chamadas = [];
  const c = criarContagem(3, {
    comecar: () => chamadas.push(['comecar', agora]),
    descartar: () => chamadas.push(['descartar', agora]),
    aoMudar: (n) => mudancas.push([n, agora]),
    relogio,
    visivel: false,
  });
  // The window takes 1.4 s to show: nothing counts meanwhile.
  avancar(1400);
  assert.deepEqual(mudancas, []);
  assert.equal(c.resta(), 3);
  c.mostrado();
  c.mostrado(); // a second signal does not start a second timer
  avancar(5000);
  assert.deepEqual(mudancas, [
    [2, 2400],
    [1, 3400],
    [0, 4400],
  ]);
  assert.deepEqual(chamadas, [['comecar', 4400]]);

  // Space before the ring shows starts at once; the late signal does nothing.
  const d = [];
  const e = criarContagem(3, { comecar: () => d.push('comecar'), descartar: () => d.push('descartar'), relogio, visivel: false });
  e.espaco();
  e.mostrado();
  avancar(5000);
  assert.deepEqual(d, ['comecar']);
});
