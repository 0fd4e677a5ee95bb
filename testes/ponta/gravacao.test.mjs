// A region recording through Nodi's own windows: the rectangle dragged with
// the real pointer on the overlay, Enter and its countdown, the bar's time,
// pause and resume, the discard that asks first, and the stop that leaves a
// video of the region's size.
import assert from 'node:assert/strict';
import path from 'node:path';
import { test } from 'node:test';

import { TECLA, aguardar, arrastarX, clicar, comNodi, esperar, esperarInicio, janelasX, pararEAcharProjeto, sondarVideo } from './nodi.mjs';

const semEntradas = {
  sistema: { ativo: false, dispositivo: null },
  microfone: { ativo: false, dispositivo: null },
  webcam: { ativo: false, dispositivo: null, forma: 'circulo' },
};

// The bar's time in seconds ("mm:ss.cc").
async function tempoBarra(app) {
  const texto = await app.executar("return document.querySelector('.barra-tempo')?.textContent ?? ''");
  const m = /^(\d+):(\d+(?:\.\d+)?)$/.exec(texto.trim());
  return m ? Number(m[1]) * 60 + Number(m[2]) : NaN;
}

const faseBarra = (app) => app.executar("return document.querySelector('[data-pagina=barra]')?.dataset.fase");

test('a dragged region counts down 3, 2, 1, records with the bar, pauses, resumes, asks before discarding and stops', () =>
  comNodi({ config: { idioma: 'pt-BR', fonte: 'regiao', contagem: 3, ...semEntradas } }, async (app) => {
    await esperarInicio(app);
    await clicar(app, '.botao-nova');
    await app.janela('overlay');
    await aguardar(() => app.executar("return document.querySelector('[data-pagina=overlay]')?.dataset.modo === 'regiao'"), {
      limiteMs: 20000,
      descricao: 'the region selector',
    });
    // It maps once its page has painted, which under a loaded test run has
    // taken more than the default 10 s.
    await aguardar(async () => (await janelasX('overlay')).some((j) => j.mapeada), {
      limiteMs: 30000,
      descricao: 'the overlay mapped',
    });

    // The overlay lies at the monitor's corner: screen and page agree.
    await arrastarX([100, 100], [740, 460]);
    const tamanho = await aguardar(() => app.executar("return document.querySelector('.ov-chip')?.textContent"), {
      descricao: 'the size label',
    });
    assert.equal(tamanho, '640 × 360');
    assert.equal(await app.executar("return document.querySelector('.ov-pos').textContent"), 'x 100 · y 100');

    // Every number the countdown shows, in order.
    await app.executar(`window.__numeros = [];
      const anotar = () => {
        const n = document.querySelector('.ov-numero')?.dataset.numero;
        if (n && window.__numeros[window.__numeros.length - 1] !== n) window.__numeros.push(n);
      };
      new MutationObserver(anotar).observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });`);
    await app.sessao.teclas(TECLA.enter);

    await app.janela('barra', { limiteMs: 20000 });
    await aguardar(async () => (await faseBarra(app)) === 'gravando', { limiteMs: 30000, descricao: 'the bar recording' });
    await aguardar(async () => (await janelasX('barra')).some((j) => j.mapeada), { descricao: 'the bar mapped' });
    await app.janela('overlay');
    assert.deepEqual(await app.executar('return window.__numeros'), ['3', '2', '1']);

    await app.janela('barra');
    const t0 = await aguardar(async () => {
      const t = await tempoBarra(app);
      return t > 0.5 && t;
    }, { limiteMs: 20000, descricao: 'the time running' });
    await aguardar(async () => (await tempoBarra(app)) > t0 + 0.5, { limiteMs: 20000, descricao: 'the time advancing' });

    // Pause: the badge, and the time stands.
    await clicar(app, '.barra-pausar');
    await aguardar(async () => (await faseBarra(app)) === 'pausado', { limiteMs: 20000, descricao: 'paused' });
    assert.equal(await app.executar("return document.querySelector('.barra-selo')?.textContent"), 'Pausado');
    await esperar(500); // the last message of the running clock
    const parado = await tempoBarra(app);
    await esperar(1500);
    assert.equal(await tempoBarra(app), parado, 'the time stands while paused');

    // Resume: on from the paused value.
    await clicar(app, '.barra-retomar');
    await aguardar(async () => (await faseBarra(app)) === 'gravando', { limiteMs: 20000, descricao: 'resumed' });
    await aguardar(async () => (await tempoBarra(app)) > parado + 0.3, { limiteMs: 20000, descricao: 'the time going on' });
    assert.ok((await tempoBarra(app)) < parado + 10, 'the paused interval is not counted');

    // Discard asks first; left alone, the question goes back after 3 s.
    await clicar(app, '.barra-descartar');
    const perguntou = Date.now();
    assert.equal(
      await aguardar(() => app.executar("return document.querySelector('.barra-confirmar')?.textContent"), { descricao: 'the question' }),
      'Descartar?',
    );
    await aguardar(() => app.executar("return !!document.querySelector('.barra-descartar') && !document.querySelector('.barra-confirmar')"), {
      limiteMs: 20000,
      descricao: 'the trash button back',
    });
    assert.ok(Date.now() - perguntou >= 2900, `the question went after ${Date.now() - perguntou} ms`);
    assert.equal(await faseBarra(app), 'gravando', 'nothing was discarded');

    const projeto = await pararEAcharProjeto(app);
    await aguardar(async () => (await janelasX('barra')).every((j) => !j.mapeada), { limiteMs: 60000, descricao: 'the bar hidden' });
    const video = await sondarVideo(path.join(projeto, 'midia', 'tela.mp4'));
    assert.deepEqual([video.largura, video.altura], [640, 360]);
    assert.ok(video.duracao > 1, `tela.mp4 lasts ${video.duracao} s`);
  }));
