import { describe, expect, test } from 'vitest';
import { abrirEnvelope, Channel, deBase64, entregarCanal, instalar, listen, entregarEvento, mensagemComando, paraBase64 } from './ponte.js';

describe('reply envelope', () => {
  test.each([
    ['J{"a":[1,2]}', { a: [1, 2] }],
    ['Jnull', null],
    ['J"texto"', 'texto'],
  ])('%s resolves to its JSON', (envelope, valor) => {
    expect(abrirEnvelope(envelope)).toEqual(valor);
  });

  test('B gives the bytes as a Uint8Array', () => {
    const v = abrirEnvelope('BAAH/');
    expect(v).toBeInstanceOf(Uint8Array);
    expect([...v]).toEqual([0, 1, 255]);
  });

  test.each([
    ['E"Command nope not found"', 'Command nope not found'],
    ['E"linha\\n\\"aspas\\""', 'linha\n"aspas"'],
  ])('%s rejects with the bare text', (envelope, texto) => {
    expect(() => abrirEnvelope(envelope)).toThrow(texto);
    try {
      abrirEnvelope(envelope);
    } catch (e) {
      expect(e).toBe(texto);
    }
  });

  test.each(['', 'X{}', undefined])('malformed %s rejects', (envelope) => {
    expect(() => abrirEnvelope(envelope)).toThrow('malformed bridge reply');
  });
});

describe('base64', () => {
  test('round trip keeps every byte value, across the slice size', () => {
    const bytes = new Uint8Array(0x8000 * 2 + 7).map((_, i) => (i * 7) & 255);
    expect(deBase64(paraBase64(bytes))).toEqual(bytes);
  });
});

describe('command message', () => {
  test('arguments travel as JSON text, channels as their id', () => {
    const canal = new Channel();
    const m = mensagemComando('contar', { n: 3, canal });
    expect(m).toEqual({ c: 'contar', j: JSON.stringify({ n: 3, canal: { __canal: canal.id } }) });
    canal.close();
  });

  test('bytes and views of bytes travel as base64 of the viewed part only', () => {
    const buffer = new Uint8Array([9, 1, 2, 3, 9]).buffer;
    expect(mensagemComando('x', new Uint8Array(buffer, 1, 3))).toEqual({ c: 'x', b: 'AQID' });
    expect(mensagemComando('x', new Uint8Array([1, 2, 3]).buffer)).toEqual({ c: 'x', b: 'AQID' });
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
    expect(visto).toEqual([1, 2, 3]);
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
    expect(visto[0]).toEqual({ i: 0 });
    expect([...visto[1]]).toEqual([1, 2]);
    expect(visto.length).toBe(2);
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
    expect(visto).toEqual(['ok']);
  });
});
