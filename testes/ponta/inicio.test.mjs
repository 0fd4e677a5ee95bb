// The start screen in the real main window: the test display's monitor with
// its thumbnail, the countdown chip saving config.json, and settings that
// another window changed meanwhile read afresh when main comes back.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { aguardar, clicar, comNodi, esperarInicio, janelasX } from './nodi.mjs';

test('the monitor of the display shows "1920 × 1080" and a thumbnail; the countdown chip cycles 3, 5, 0, 3', () =>
  comNodi({ config: { idioma: 'pt-BR', fonte: 'tela' } }, async (app) => {
    await esperarInicio(app);
    const monitor = await aguardar(
      () =>
        app.executar(`const m = document.querySelector('.previa-monitores .monitor');
          return m && { medida: m.querySelector('.monitor-medida').textContent, sel: m.classList.contains('sel') };`),
      { descricao: 'the monitor button' },
    );
    assert.match(monitor.medida, /^1920 × 1080 · \d+ Hz$/);
    assert.ok(monitor.sel, 'the only monitor is the chosen one');
    // The thumbnail is a decoded picture, not the placeholder.
    const tamanho = await aguardar(
      () =>
        app.executar(`const i = document.querySelector('.previa-monitores .monitor-tela img.mini-img');
          return i && i.complete && i.naturalWidth > 0 && [i.naturalWidth, i.naturalHeight];`),
      { limiteMs: 30000, descricao: 'the monitor thumbnail' },
    );
    assert.deepEqual(tamanho, [480, 270]);

    const rotulo = () => app.executar("return document.querySelector('[data-ficha=contagem]').textContent.trim()");
    assert.equal(app.lerConfig().contagem ?? 3, 3);
    assert.equal(await rotulo(), 'Contagem 3 s');
    for (const [valor, texto] of [
      [5, 'Contagem 5 s'],
      [0, 'Sem contagem'],
      [3, 'Contagem 3 s'],
    ]) {
      await clicar(app, '[data-ficha=contagem]');
      await aguardar(() => app.lerConfig().contagem === valor, { descricao: `"contagem": ${valor} in config.json` });
      assert.equal(await rotulo(), texto);
    }
  }));

test('settings the overlay saved while main was hidden are what main shows and writes back', () =>
  comNodi({ config: { idioma: 'pt-BR', fonte: 'regiao', microfone: { ativo: false, dispositivo: null } } }, async (app) => {
    await esperarInicio(app);
    // A recent size opens the selector with a rectangle, and so its toolbar.
    await clicar(app, '.regiao-recente.destaque');
    await aguardar(async () => (await janelasX('main')).every((j) => !j.mapeada), { descricao: 'main hidden' });
    await app.janela('overlay');
    await aguardar(() => app.executar("return document.querySelector('[data-pagina=overlay]').dataset.modo === 'regiao'"), {
      descricao: 'the region selector',
    });
    assert.equal(await aguardar(() => app.executar("return document.querySelector('.ov-chip')?.textContent")), '1280 × 720');
    await clicar(app, '.ov-ferramentas .ov-botao[title="Microfone"]');
    await aguardar(() => app.lerConfig().microfone.ativo === true, { descricao: 'the microphone on in config.json' });
    await clicar(app, '.ov-ferramentas .ov-botao[title="Cancelar"]');

    await aguardar(async () => (await janelasX('main')).some((j) => j.mapeada), { descricao: 'main shown again' });
    await app.janela('main');
    await aguardar(
      () => app.executar("return document.querySelector('.cartao-entradas [role=switch][aria-label=Microfone]')?.getAttribute('aria-checked') === 'true'"),
      { descricao: 'the microphone switch on in main' },
    );
    // A change made in main now keeps what the overlay saved.
    await clicar(app, '[data-ficha=fps]');
    await aguardar(() => app.lerConfig().fps === 30, { descricao: '"fps": 30 in config.json' });
    assert.equal(app.lerConfig().microfone.ativo, true);
  }));
