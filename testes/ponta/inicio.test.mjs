// The start screen in the real main window: the test display's monitor with
// its thumbnail, the countdown chip saving config.json, and settings that
// another window changed meanwhile read afresh when main comes back.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { aguardar, clicar, comNodi, esperar, esperarInicio, janelasX } from './nodi.mjs';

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

test('a recent size that is no preset opens the selector with no ratio chip marked', () =>
  comNodi({ config: { idioma: 'pt-BR', fonte: 'regiao', regioes_recentes: [{ largura: 1366, altura: 768 }] } }, async (app) => {
    await esperarInicio(app);
    await clicar(app, '.regiao-recente.destaque');
    await app.janela('overlay');
    assert.equal(await aguardar(() => app.executar("return document.querySelector('.ov-chip')?.textContent")), '1366 × 768');
    const marcados = () =>
      app.executar("return [...document.querySelectorAll('.ov-presets [role=radio]')].filter((b) => b.getAttribute('aria-checked') === 'true').map((b) => b.textContent)");
    assert.deepEqual(await marcados(), []);
    await clicar(app, '.ov-presets [role=radio]', '16:9');
    await aguardar(async () => (await marcados()).join() === '16:9', { descricao: '16:9 marked' });
    await clicar(app, '.ov-presets [role=radio]', 'Livre');
    await aguardar(async () => (await marcados()).join() === 'Livre', { descricao: '"Livre" marked' });
    await clicar(app, '.ov-ferramentas .ov-botao[title="Cancelar"]');
  }));

for (const [largura, altura] of [
  [1184, 832],
  [1024, 640],
]) {
  test(`at ${largura} × ${altura} the region panel's illustration stays inside its preview box`, () =>
    comNodi(
      {
        config: { idioma: 'pt-BR', fonte: 'regiao' },
        arquivos: { 'appdata/com.kel.nodi/janela.json': JSON.stringify({ x: 40, y: 40, largura, altura, maximizada: false }) },
      },
      async (app) => {
        await esperarInicio(app);
        await aguardar(async () => (await app.executar('return [innerWidth, innerHeight]')).join() === `${largura},${altura}`, {
          descricao: `the page at ${largura} × ${altura}`,
        });
        const caixas = await aguardar(
          () =>
            app.executar(`const i = document.querySelector('.regiao-ilustracao');
              const p = document.querySelector('.fonte-previa');
              if (!i || !p) return null;
              const a = i.getBoundingClientRect(), b = p.getBoundingClientRect();
              return { ilustracao: [a.left, a.top, a.right, a.bottom, a.width / a.height], previa: [b.left, b.top, b.right, b.bottom] };`),
          { descricao: 'the region panel' },
        );
        const [il, it, ir, ib, proporcao] = caixas.ilustracao;
        const [pl, pt, pr, pb] = caixas.previa;
        assert.ok(ib <= pb, `the illustration's bottom ${ib} is inside the box's ${pb}`);
        assert.ok(il >= pl && it >= pt && ir <= pr, JSON.stringify(caixas));
        assert.ok(Math.abs(proporcao - 16 / 9) < 0.02, `the illustration stays 16:9 (${proporcao})`);
      },
    ));
}
