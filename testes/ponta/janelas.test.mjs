// The windows of a start, as the driver and the X display see them.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { aguardar, comNodi, esperar, estadoX, iconesX, janelasX, tamanhoMinimoX } from './nodi.mjs';

test('the driver sees the four start-up windows, each page with its label, and "sobre" once opened', () =>
  comNodi({}, async (app) => {
    const inicio = ['barra', 'desenho', 'main', 'overlay'];
    const rotulos = await aguardar(
      async () => {
        const r = [...(await app.rotulos()).values()].filter(Boolean).sort();
        return inicio.every((x) => r.includes(x)) ? r : null;
      },
      { limiteMs: 15000, descricao: 'the start-up windows' },
    );
    assert.deepEqual(
      rotulos.filter((r) => r !== 'sobre'),
      inicio,
    );

    // Each page reports its own label through the bridge it was given.
    for (const r of inicio) {
      await app.janela(r);
      assert.equal(await app.executar('return window.__NODI__.rotulo'), r);
    }

    await app.janela('main');
    assert.equal(await app.chamar('abrir_sobre'), null);
    await aguardar(async () => [...(await app.rotulos()).values()].includes('sobre'), {
      descricao: 'the about window',
    });
  }));

test('"main" is unmapped until its page is ready, then shown once, at 1184x832 with a 1024x640 minimum', () =>
  comNodi({}, async (app) => {
    // The window exists (realised, unmapped) from the start; its page
    // shows it through janela_pronta, long before the 8 s fallback.
    const [{ xid }] = await aguardar(() => janelasX('main').then((j) => (j.length ? j : null)), {
      limiteMs: 20000,
      descricao: 'main X window',
    });
    const amostras = [];
    for (let fim = Date.now() + 20000; Date.now() < fim; ) {
      const e = await estadoX(xid);
      amostras.push({ t: Date.now(), e });
      if (e?.mapeada && amostras.filter((a) => a.e?.mapeada).length > 1) break;
      await esperar(10);
    }
    const primeira = amostras.findIndex((a) => a.e?.mapeada);
    assert.ok(primeira >= 0, 'main was shown');
    // Seen unmapped first unless the very first look already found it shown.
    if (primeira === 0) console.log('# main was already shown at the first look');
    else assert.equal(amostras[0].e.mapeada, false);

    await app.janela('main');
    // When the page began, by the same clock as the samples.
    const origem = await app.executar('return performance.timeOrigin');
    const atraso = amostras[primeira].t - origem;
    console.log(
      `# main shown ${atraso.toFixed(0)} ms after its page began, ${amostras[primeira].t - app.inicio} ms after launch`,
    );
    // Shown by its page's ready call, not by the 8 s fallback: the back end
    // logs when the fallback had to show it.
    const log = fs.readFileSync(path.join(app.dados, 'nodi.log'), 'utf8');
    assert.doesNotMatch(log, /main: a página não avisou/);
    assert.ok(atraso < 8000, `shown ${atraso} ms after its page began`);

    // Shown once: it stays mapped from then on.
    for (let i = 0; i < 10; i++) {
      assert.equal((await estadoX(xid)).mapeada, true, 'main stayed mapped');
      await esperar(150);
    }
    const e = await estadoX(xid);
    assert.deepEqual([e.largura, e.altura], [1184, 832]);
    assert.deepEqual(await tamanhoMinimoX(xid), { largura: 1024, altura: 640 });
    assert.deepEqual(await app.executar('return [window.innerWidth, window.innerHeight]'), [1184, 832]);
  }));

// Pixels that tell the logo from any other picture (web/public/logo.svg, a
// 128-unit square): the rounded corner is see-through, the ground dark, the
// diagonal light, the dot red.
function pareceOLogo({ largura, altura, argb }) {
  const em = (x, y) => argb[Math.floor((y / 128) * altura) * largura + Math.floor((x / 128) * largura)];
  const perto = (p, rgb) => p >>> 24 > 0xf0 && [16, 8, 0].every((d, k) => Math.abs(((p >>> d) & 255) - rgb[k]) < 24);
  return (
    em(1, 1) >>> 24 < 0x20 &&
    perto(em(64, 108), [0x15, 0x16, 0x1a]) &&
    perto(em(64, 64), [0xe6, 0xe6, 0xe6]) &&
    perto(em(102, 26), [0xff, 0x5a, 0x4e])
  );
}

test('every window carries the logo as its icon', () =>
  comNodi({}, async (app) => {
    const rotulos = ['main', 'barra', 'overlay', 'desenho', 'sobre'];
    const icones = {};
    for (const r of rotulos) {
      const [{ xid }] = await aguardar(() => janelasX(r).then((j) => (j.length ? j : null)), {
        limiteMs: 20000,
        descricao: `the X window of ${r}`,
      });
      icones[r] = await iconesX(xid);
    }
    const principal = icones.main;
    assert.ok(principal.length > 0, 'main has an icon');
    const tamanhos = principal.map((i) => i.largura);
    for (const lado of [16, 32, 48]) assert.ok(tamanhos.includes(lado), `a ${lado} px icon among ${tamanhos}`);
    for (const i of principal) assert.equal(i.altura, i.largura);
    const maior = principal.reduce((a, b) => (b.largura > a.largura ? b : a));
    assert.ok(maior.largura >= 64, `the largest is ${maior.largura} px`);
    assert.ok(pareceOLogo(maior), 'the icon is the logo');
    // The same pictures on every other window: the toolkit's default icon.
    for (const r of rotulos.slice(1)) assert.deepEqual(icones[r], principal, `${r} has main's icon`);
  }));
