import assert from 'node:assert/strict';
import { test, mock } from 'node:test';
import { pedidoAdiado } from './trilhas.js';

test('track requests: one per burst, the newest answer only, failures keep the old track', async () => {
  mock.timers.enable({ apis: ['setTimeout'] });
  try {
    const pedidos = [];
    const respostas = [];
    let resolver = [];
    const p = pedidoAdiado(
      (x) => {
        pedidos.push(x);
        return new Promise((ok, erro) => resolver.push({ ok, erro }));
      },
      (r) => respostas.push(r),
      120,
    );
    p.agendar(1);
    mock.timers.tick(60);
    p.agendar(2);
    mock.timers.tick(119);
    assert.deepEqual(pedidos, []);
    mock.timers.tick(1);
    await Promise.resolve();
    assert.deepEqual(pedidos, [2]);
    // A later change supersedes the answer still on its way.
    p.agendar(3);
    mock.timers.tick(120);
    await Promise.resolve();
    resolver[0].ok('velha');
    resolver[1].erro('falhou');
    await new Promise((r) => setImmediate(r));
    assert.deepEqual(respostas, []);
    p.agendar(4);
    mock.timers.tick(120);
    await Promise.resolve();
    resolver[2].ok('nova');
    await new Promise((r) => setImmediate(r));
    assert.deepEqual(respostas, ['nova']);
  } finally {
    mock.timers.reset();
  }
});
