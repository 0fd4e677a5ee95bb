import { test } from 'node:test';
import assert from 'node:assert/strict';
import { criarPintor } from './pintura.js';

// A page's frames by hand: `quadro()` runs the frame asked for, 16 ms on.
function relogio() {
  const r = { t: 0, pedidos: [], feitos: [] };
  r.pintor = criarPintor({ pedirQuadro: (f) => r.pedidos.push(f), agora: () => r.t });
  r.quadro = () => {
    r.t += 16;
    const fs = r.pedidos.splice(0);
    for (const f of fs) f();
    return fs.length;
  };
  return r;
}

test('one change a frame, the latest of each kind', () => {
  const r = relogio();
  r.pintor.pintar('cabeca', () => r.feitos.push('cabeca 1'));
  r.pintor.pintar('cabeca', () => r.feitos.push('cabeca 2'));
  r.pintor.pintar('tempo', () => r.feitos.push('tempo'), 100);
  assert.equal(r.pedidos.length, 1);
  r.quadro();
  assert.deepEqual(r.feitos, ['cabeca 2']);
  // Nothing else asked for: the time goes in the next frame, not 100 ms on.
  r.quadro();
  assert.deepEqual(r.feitos, ['cabeca 2', 'tempo']);
  assert.equal(r.quadro(), 0, 'no frame asked for once nothing is pending');
});

test('while the playhead moves every frame the time text still gets a frame of its own within its delay', () => {
  const r = relogio();
  const feitos = [];
  for (let i = 0; i < 60; i++) {
    r.pintor.pintar('cabeca', () => feitos.push(['cabeca', r.t]));
    r.pintor.pintar('tempo', () => feitos.push(['tempo', r.t]), 100);
    r.quadro();
  }
  assert.equal(feitos.length, 60, 'exactly one change per frame');
  const tempos = feitos.filter(([k]) => k === 'tempo').map(([, t]) => t);
  assert.ok(tempos.length >= 8 && tempos.length <= 10, `time text ran ${tempos.length} times in 60 frames`);
  for (let i = 1; i < tempos.length; i++) assert.ok(tempos[i] - tempos[i - 1] <= 116, `gap ${tempos[i] - tempos[i - 1]} ms`);
  // The playhead is never held back two frames running.
  for (let i = 1; i < feitos.length; i++) assert.ok(!(feitos[i][0] === 'tempo' && feitos[i - 1][0] === 'tempo'));
});

test('a change that throws does not stop the others', () => {
  const r = relogio();
  r.pintor.pintar('a', () => {
    throw new Error('gone');
  });
  r.pintor.pintar('b', () => r.feitos.push('b'));
  assert.throws(() => r.quadro(), /gone/);
  r.quadro();
  assert.deepEqual(r.feitos, ['b']);
});
