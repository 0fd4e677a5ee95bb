// A whole-monitor recording with its countdown, and a pen stroke drawn on
// the drawing layer with the real pointer: the stroke is in tela.mp4, the
// bar is not.
import assert from 'node:assert/strict';
import path from 'node:path';
import { test } from 'node:test';

import { aguardar, arrastarX, clicar, comNodi, esperar, esperarInicio, exec, janelasX, pararEAcharProjeto, sondarVideo } from './nodi.mjs';

// A strip of one decoded frame as RGB bytes.
async function faixa(arquivo, segundos, [x, y, largura, altura]) {
  const { stdout } = await exec(
    'ffmpeg',
    ['-v', 'error', '-ss', segundos.toFixed(3), '-i', arquivo, '-frames:v', '1', '-vf', `crop=${largura}:${altura}:${x}:${y}`, '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'],
    { encoding: 'buffer', maxBuffer: 64 << 20 },
  );
  assert.equal(stdout.length, largura * altura * 3, `a frame at ${segundos} s`);
  return stdout;
}

// Columns of the strip holding a pixel of the pen's red (#f45249).
function colunasVermelhas(rgb, largura, altura) {
  let n = 0;
  for (let x = 0; x < largura; x++) {
    for (let y = 0; y < altura; y++) {
      const i = (y * largura + x) * 3;
      if (rgb[i] > 170 && rgb[i + 1] < 130 && rgb[i + 2] < 130 && rgb[i] - rgb[i + 1] > 80) {
        n++;
        break;
      }
    }
  }
  return n;
}

async function tempoBarra(app) {
  const texto = await app.executar("return document.querySelector('.barra-tempo')?.textContent ?? ''");
  const m = /^(\d+):(\d+(?:\.\d+)?)$/.exec(texto.trim());
  return m ? Number(m[1]) * 60 + Number(m[2]) : NaN;
}

test('a monitor recording counts down 3, 2, 1; a pen stroke on the drawing layer is in tela.mp4', () =>
  comNodi(
    {
      config: {
        idioma: 'pt-BR',
        fonte: 'tela',
        contagem: 3,
        sistema: { ativo: false, dispositivo: null },
        microfone: { ativo: false, dispositivo: null },
      },
    },
    async (app) => {
      await esperarInicio(app);
      await app.janela('overlay');
      await app.executar(`window.__numeros = [];
        const anotar = () => {
          const n = document.querySelector('.ov-numero')?.dataset.numero;
          if (n && window.__numeros[window.__numeros.length - 1] !== n) window.__numeros.push(n);
        };
        new MutationObserver(anotar).observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });`);
      await app.janela('main');
      await clicar(app, '.botao-nova');

      await app.janela('barra', { limiteMs: 20000 });
      await aguardar(() => app.executar("return document.querySelector('[data-pagina=barra]')?.dataset.fase === 'gravando'"), {
        limiteMs: 30000,
        descricao: 'the bar recording',
      });
      await app.janela('overlay');
      assert.deepEqual(await app.executar('return window.__numeros'), ['3', '2', '1'], 'the countdown shown over the monitor');

      await app.janela('barra');
      await clicar(app, '.barra-desenho');
      await aguardar(() => app.executar("return !!document.querySelector('.barra-ferramentas')"), { limiteMs: 20000, descricao: 'the toolbar' });
      await aguardar(async () => (await janelasX('desenho')).some((j) => j.mapeada), { descricao: 'the drawing layer mapped' });
      await app.janela('desenho');
      await aguardar(() => app.executar("return document.querySelector('canvas.desenho-tela').style.cursor === 'crosshair'"), {
        descricao: 'the layer taking the pen',
      });

      await app.janela('barra');
      const antes = await aguardar(async () => {
        const t = await tempoBarra(app);
        return t > 1.5 && t;
      }, { limiteMs: 30000, descricao: 'some recording before the stroke' });
      await arrastarX([300, 400], [1000, 400], { passos: 20 });
      const depois = await tempoBarra(app);
      await aguardar(async () => (await tempoBarra(app)) > depois + 2, { limiteMs: 30000, descricao: 'some recording after the stroke' });
      const tela = path.join(await pararEAcharProjeto(app), 'midia', 'tela.mp4');
      const v = await sondarVideo(tela);
      assert.deepEqual([v.largura, v.altura], [1920, 1080]);

      const area = [350, 390, 600, 20];
      const sem = colunasVermelhas(await faixa(tela, Math.max(0, antes - 1), area), area[2], area[3]);
      const com = colunasVermelhas(await faixa(tela, Math.min(depois + 1, v.duracao - 0.2), area), area[2], area[3]);
      assert.ok(sem < 30, `${sem} red columns before the stroke`);
      assert.ok(com > 540, `${com} of 600 red columns after the stroke`);

      // The bar is kept out of the video: where it stood (bottom centre)
      // the desktop shows as it does beside it, not a black box.
      const linha = await faixa(tela, Math.min(depois + 1, v.duracao - 0.2), [200, 1000, 1520, 2]);
      const pixel = (x) => [...linha.subarray((x - 200) * 3, (x - 200) * 3 + 3)];
      const fora = pixel(300);
      for (const x of [800, 960, 1120]) {
        const sob = pixel(x);
        assert.ok(
          sob.every((c, i) => Math.abs(c - fora[i]) <= 16),
          `under the bar at x ${x}: ${sob} against ${fora} beside it`,
        );
      }
    },
  ));
