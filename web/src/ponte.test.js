import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { abrirEnvelope, Channel, deBase64, entregarCanal, instalar, listen, entregarEvento, mensagemComando, paraBase64 } from './ponte.js';

describe('reply envelope', () => {
  for (const [envelope, valor] of [
    ['J{"a":[1,2]}', { a: [1, 2] }],
    ['Jnull', null],
    ['J"texto"', 'texto'],
  ]) {
    test(`${envelope} resolves to its JSON`, () => {
      assert.deepEqual(abrirEnvelope(envelope), valor);
    });
  }

  test('B gives the bytes as a Uint8Array', () => {
    const v = abrirEnvelope('BAAH/');
    assert.ok(v instanceof Uint8Array);
    assert.deepEqual([...v], [0, 1, 255]);
  });

  for (const [envelope, texto] of [
    ['E"Command nope not found"', 'Command nope not found'],
    ['E"linha\\n\\"aspas\\""', 'linha\n"aspas"'],
  ]) {
    test(`${envelope} rejects with the bare text`, () => {
      assert.throws(() => abrirEnvelope(envelope), (e) => e === texto);
    });
  }

  for (const envelope of ['', 'X{}', undefined]) {
    test(`malformed ${envelope} rejects`, () => {
      assert.throws(() => abrirEnvelope(envelope), (e) => e === 'malformed bridge reply');
    });
  }
});

describe('base64', () => {
  test('round trip keeps every byte value, across the slice size', () => {
    const bytes = new Uint8Array(0x8000 * 2 + 7).map((_, i) => (i * 7) & 255);
    assert.deepEqual(deBase64(paraBase64(bytes)), bytes);
  });
});

describe('command message', () => {
  test('arguments travel as JSON text, channels as their id', () => {
    const canal = new Channel();
    const m = mensagemComando('contar', { n: 3, canal });
    assert.deepEqual(m, { c: 'contar', j: JSON.stringify({ n: 3, canal: { __canal: canal.id } }) });
    canal.close();
  });

  test('bytes and views of bytes travel as base64 of the viewed part only', () => {
    const buffer = new Uint8Array([9, 1, 2, 3, 9]).buffer;
    assert.deepEqual(mensagemComando('x', new Uint8Array(buffer, 1, 3)), { c: 'x', b: 'AQID' });
    assert.deepEqual(mensagemComando('x', new Uint8Array([1, 2, 3]).buffer), { c: 'x', b: 'AQID' });
  });
});

describe('delivery', () => {
  test('events before the bridge loads are delivered in order once it installs', () => {
    const visto = [];
    const interno = { fila: [['e', 'a', 1], ['e', 'a', 2]] };
    const parar = listen('a', (p) => visto.push(p));
    instalar(interno);
    interno.evento('a', 3);
    parar();
    interno.evento('a', 4);
    assert.deepEqual(visto, [1, 2, 3]);
  });

  test('a channel gets its own messages, decoded; a closed one gets none', () => {
    const visto = [];
    const c = new Channel((m) => visto.push(m));
    const outro = new Channel(() => visto.push('errado'));
    entregarCanal(c.id, 'J{"i":0}');
    entregarCanal(c.id, 'BAQI=');
    c.close();
    entregarCanal(c.id, 'J{"i":1}');
    outro.close();
    assert.deepEqual(visto[0], { i: 0 });
    assert.deepEqual([...visto[1]], [1, 2]);
    assert.equal(visto.length, 2);
  });

  test('a throwing listener does not stop the others', () => {
    const visto = [];
    const a = listen('b', () => {
      throw new Error('falhou');
    });
    const b = listen('b', (p) => visto.push(p));
    entregarEvento('b', 'ok');
    a();
    b();
    assert.deepEqual(visto, ['ok']);
  });
});
