// The editor's preview on a 4 s project with the cut [1, 2]: playback
// follows the mixed audio across the cut without a seek of the video that
// comes into view, and the zoom, cursor, click and webcam bubble are drawn
// where the export draws them.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';

import fs from 'node:fs';
import path from 'node:path';

import { aguardar, comNodi, esperar, exec, janelasX, lerEdicao } from './nodi.mjs';
import {
  abrirEditor,
  arquivosProjeto,
  arrastar,
  buscarNaRegua,
  CLIQUE,
  gerarMidia,
  LARGURA,
  PROJETO,
  pontoNaLinha,
} from './editor-preview-projeto.mjs';

const ESPACO = ' ';
const TECLA_ESC = '\uE00C';

let midia;
before(async () => {
  midia = await gerarMidia();
});

// Both clocks read in one go, in the page of the preview's own view: the
// audio's output time, the visible video's source time, and the seeks each
// video has made since `marcar`.
const RELOGIOS = `
  const a = document.querySelector('.pv-video audio');
  const vs = [...document.querySelectorAll('.pv-tela')];
  const visivel = vs.findIndex((v) => v.style.visibility === 'visible');
  return { audio: a.currentTime, video: vs[visivel].currentTime, visivel, buscas: window.__buscas ?? null };`;

test('playing from 0.5 s for 1 s crosses the cut in sync with the audio, the hidden copy paused', () =>
  comNodi({ arquivos: arquivosProjeto(midia) }, async (app) => {
    await abrirEditor(app);
    assert.equal(await app.executar("return document.querySelector('.ed-total')?.textContent"), ' / 00:03.00');
    await buscarNaRegua(app, 0.5);
    await aguardar(async () => Math.abs((await app.executarNaPrevia(RELOGIOS)).audio - 0.5) < 0.01, {
      limiteMs: 10000,
      descricao: 'the audio at 0.5 s',
    });
    // Seeks counted from here (both videos are in place); the count of the
    // video that comes into view is noted when it does.
    await app.executarNaPrevia(`
      window.__buscas = [0, 0];
      window.__aoAparecer = null;
      document.querySelectorAll('.pv-tela').forEach((v, i) => {
        v.addEventListener('seeking', () => window.__buscas[i]++);
        new MutationObserver(() => {
          if (v.style.visibility === 'visible' && window.__aoAparecer === null) window.__aoAparecer = { i, buscas: window.__buscas[i] };
        }).observe(v, { attributes: true, attributeFilter: ['style'] });
      });
      // The hidden copy, looked at on every frame and whenever a copy
      // reports playing or a new time.
      window.__ocultoTocando = [];
      const olhar = (onde) => document.querySelectorAll('.pv-tela').forEach((v, i) => {
        if (v.style.visibility !== 'visible' && !v.paused) window.__ocultoTocando.push({ onde, i, t: v.currentTime });
      });
      const quadro = () => { olhar('frame'); requestAnimationFrame(quadro); };
      requestAnimationFrame(quadro);
      document.querySelectorAll('.pv-tela').forEach((v) =>
        ['playing', 'timeupdate'].forEach((n) => v.addEventListener(n, () => olhar(n))));`);
    const antes = await app.executarNaPrevia(RELOGIOS);
    await app.sessao.teclas(ESPACO);
    // Past the cut, output time u plays source u + 1: once the new video
    // runs, within the drift the player takes up by its rate (0.25 s). A
    // loaded machine may start it late, so the pairs are read as it plays.
    const pares = [];
    await aguardar(
      async () => {
        const r = await app.executarNaPrevia(RELOGIOS);
        if (r.audio >= 1.3 && r.audio < 2.9) pares.push(r);
        return pares.some((p) => Math.abs(p.video - (p.audio + 1)) < 0.25) || r.audio >= 2.9;
      },
      { limiteMs: 60000, intervaloMs: 100, descricao: 'the audio past the cut' },
    );
    await app.sessao.teclas(ESPACO);
    const junto = pares.find((p) => Math.abs(p.video - (p.audio + 1)) < 0.25);
    assert.ok(junto, `audio and video apart: ${JSON.stringify(pares.map((p) => [p.audio, p.video]))}`);
    // The parked video took over at the cut without a seek.
    const aparecer = await app.executarNaPrevia('return window.__aoAparecer');
    assert.ok(aparecer && aparecer.i !== antes.visivel, `swap ${JSON.stringify(aparecer)}`);
    assert.equal(aparecer.buscas, 0);
    // One copy decodes at a time: the hidden one never played.
    assert.deepEqual(await app.executarNaPrevia('return window.__ocultoTocando'), []);
  }));

test('zoom, cursor, click and webcam where the export puts them', () =>
  comNodi({ arquivos: arquivosProjeto(midia) }, async (app) => {
    await abrirEditor(app);
    // Source 2.62: inside the full 2x zoom, 0.02 s after the click.
    await buscarNaRegua(app, 2.62);
    await aguardar(async () => Math.abs((await app.executarNaPrevia(RELOGIOS)).audio - 1.62) < 0.01, {
      limiteMs: 10000,
      descricao: 'the audio at 1.62 s',
    });
    const g = await app.executarNaPrevia(`
      const caixa = (el) => { const r = (typeof el === 'string' ? document.querySelector(el) : el).getBoundingClientRect(); return { x: r.left, y: r.top, w: r.width, h: r.height }; };
      const img = document.querySelector('.pv-forma');
      const clique = [...document.querySelectorAll('.pv-clique')].find((c) => +c.style.opacity > 0);
      return {
        quadro: caixa('.pv-quadro'),
        video: caixa('.pv-video'),
        camera: document.querySelector('.pv-camera').style.transform,
        cursor: caixa('.pv-forma'),
        cursorAlfa: +img.style.opacity,
        clique: clique ? { ...caixa(clique), alfa: +clique.style.opacity, borda: clique.style.borderWidth } : null,
        webcam: caixa('.pv-webcam'),
        webcamAlfa: +document.querySelector('.pv-webcam').style.opacity,
        fundo: getComputedStyle(document.querySelector('.pv-quadro')).backgroundImage,
      };`);
    const perto = (a, b, eps, o) => assert.ok(Math.abs(a - b) <= eps, `${o}: ${a} != ${b}`);
    // 16:9 output of a 16:9 recording without padding: the video fills it.
    perto(g.video.w, g.quadro.w, 1, 'video width');
    perto(g.quadro.w / g.quadro.h, 16 / 9, 0.01, 'aspect');
    assert.match(g.fundo, /linear-gradient/);
    assert.equal(g.camera, 'translate(-50%, -50%) scale(2)');
    // The resting cursor at the recording's centre shows at the frame's
    // centre, its image scaled by the preview scale times the zoom.
    const k = g.video.w / LARGURA;
    perto(g.cursor.x, g.video.x + g.video.w / 2, 1.5, 'cursor x');
    perto(g.cursor.y, g.video.y + g.video.h / 2, 1.5, 'cursor y');
    perto(g.cursor.w, 16 * k * 2, 1, 'cursor size');
    assert.ok(g.cursorAlfa > 0.99);
    // The ring: p = 0.04, radius (10 + 26 e) x scale x zoom, centred on the click.
    assert.ok(g.clique, 'a click ring');
    const e = 1 - (1 - 0.04) ** 3;
    perto(g.clique.w / 2, (10 + 26 * e) * k * 2, 2.5, 'ring radius');
    perto(g.clique.x + g.clique.w / 2, g.video.x + g.video.w / 2, 1.5, 'ring centre');
    perto(g.clique.alfa, 0.9 * (1 - 0.04), 0.03, 'ring opacity');
    // Webcam bubble at the bottom right: side 0.22 and margin 0.04 of the short side.
    const m = Math.min(g.quadro.w, g.quadro.h);
    perto(g.webcam.w, 0.22 * m, 1, 'bubble side');
    perto(g.webcam.x + g.webcam.w, g.quadro.x + g.quadro.w - 0.04 * m, 1, 'bubble right');
    perto(g.webcam.y + g.webcam.h, g.quadro.y + g.quadro.h - 0.04 * m, 1, 'bubble bottom');
    assert.equal(g.webcamAlfa, 1);
  }));

test('a cut edge dragged to 6 px from a click lands on it with the magnet, under the pointer without', () =>
  comNodi({ arquivos: arquivosProjeto(midia) }, async (app) => {
    await abrirEditor(app);
    const escala = await app.executar("return +document.querySelector('[data-linha-area]').dataset.escala");
    // The screen row is at y 30..70; the cut [1, 2]'s end edge is at 2 s.
    const alvo = CLIQUE - 6 / escala;
    await arrastar(app, await pontoNaLinha(app, 2, 50), await pontoNaLinha(app, alvo, 50));
    await aguardar(() => JSON.stringify(lerEdicao(app, PROJETO).cortes) === JSON.stringify([[1, CLIQUE]]), {
      limiteMs: 15000,
      descricao: `cortes [[1, ${CLIQUE}]] saved (have ${JSON.stringify(lerEdicao(app, PROJETO).cortes)})`,
    });
    // Off: the edge stays where it was let go (within a pixel's time).
    const ima = await app.sessao.elemento('.ln-barra [aria-pressed="true"]:not([data-ferramenta])');
    await app.sessao.clicar(ima);
    await arrastar(app, await pontoNaLinha(app, CLIQUE, 50), await pontoNaLinha(app, 3.2, 50));
    await aguardar(() => Math.abs(lerEdicao(app, PROJETO).cortes?.[0]?.[1] - 3.2) <= 1.5 / escala, {
      limiteMs: 15000,
      descricao: 'the edge under the pointer',
    });
  }));

// Mean absolute difference per channel of two RGB regions.
async function rgbDe(png, [x, y, w, h]) {
  const { stdout } = await exec('ffmpeg', ['-v', 'error', '-i', png, '-vf', `crop=${w}:${h}:${x}:${y}`, '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'], {
    encoding: 'buffer',
    maxBuffer: 64 << 20,
  });
  return stdout;
}
const diferencaMedia = (a, b) => a.reduce((s, v, i) => s + Math.abs(v - b[i]), 0) / Math.max(1, a.length);

test('the stage is drawn by a view of its own over it: the screen shows it there, a real click reaches the editor, a menu over it shows there and leaves the rest', () =>
  comNodi({ arquivos: arquivosProjeto(midia) }, async (app) => {
    await abrirEditor(app);
    await buscarNaRegua(app, 0.5);
    // The view covers the output frame, all it draws.
    const palco = await app.executar(`const r = document.querySelector('.pv-quadro').getBoundingClientRect(); return [r.left, r.top, r.width, r.height].map(Math.round);`);
    const vista = await app.executarNaPrevia('return [innerWidth, innerHeight, document.visibilityState]');
    assert.ok(Math.abs(vista[0] - palco[2]) <= 1 && Math.abs(vista[1] - palco[3]) <= 1, `view ${vista} on frame ${palco}`);
    assert.equal(vista[2], 'visible');
    // The main page's own stage draws nothing and plays nothing.
    assert.deepEqual(await app.executar("return [document.querySelectorAll('.pv-palco video, .pv-palco audio').length, getComputedStyle(document.querySelector('.pv-quadro')).opacity]"), [0, '0']);

    // Where the main window's page lies on the screen.
    const [janela] = await janelasX('main');
    const { stdout: info } = await exec('xwininfo', ['-id', String(janela.xid)]);
    const ox = Number(/Absolute upper-left X:\s+(-?\d+)/.exec(info)[1]);
    const oy = Number(/Absolute upper-left Y:\s+(-?\d+)/.exec(info)[1]);
    // A click of the real pointer on the frame goes through the view to the
    // editor's stage, which plays; a second one pauses.
    const quadro = await app.executar(`const r = document.querySelector('.pv-quadro').getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2].map(Math.round);`);
    const tocando = () => app.executarNaPrevia("return !document.querySelector('.pv-video audio').paused");
    await exec('xdotool', ['mousemove', String(ox + quadro[0]), String(oy + quadro[1]), 'click', '1']);
    await aguardar(tocando, { limiteMs: 15000, descricao: 'playing after the click' });
    await exec('xdotool', ['click', '1']);
    await aguardar(async () => !(await tocando()), { limiteMs: 15000, descricao: 'paused after the second click' });

    await aguardar(() => app.executarNaPrevia("return [...document.querySelectorAll('.pv-tela')].every((v) => v.paused && !v.seeking)"), { descricao: 'the videos at rest' });
    await aguardar(() => app.executarNaPrevia("const v = document.querySelector('.pv-tela'); return v.readyState >= 2 && !v.seeking"), { descricao: 'a frame in the view' });
    await esperar(500);
    // The right half of the frame, clear of the menus of the title bar, as
    // the screen shows it.
    const pasta = fs.mkdtempSync(path.join(app.pasta, 'tela-'));
    const regiao = [ox + palco[0] + Math.round(palco[2] * 0.55), oy + palco[1] + 8, Math.round(palco[2] * 0.4), palco[3] - 16];
    let n = 0;
    const naTela = async () => {
      const f = path.join(pasta, `tela-${n++}.png`);
      await exec('import', ['-window', 'root', f]);
      return rgbDe(f, regiao);
    };
    const referencia = await naTela();
    // The picture, not the editor page's own empty stage (one flat colour).
    const media = referencia.reduce((s, v) => s + v, 0) / referencia.length;
    const desvio = Math.sqrt(referencia.reduce((s, v) => s + (v - media) ** 2, 0) / referencia.length);
    assert.ok(desvio > 30, `the stage shows a flat colour (deviation ${desvio.toFixed(1)})`);
    const diferenca = async () => diferencaMedia(referencia, await naTela());

    // A menu of the title bar over the stage: the menu shows where it
    // covers the stage and the rest of the picture stays as it was.
    const menus = await app.executar(`return [...document.querySelectorAll('.ed-menu-titulo')].map((b) => b.getBoundingClientRect().left)`);
    const indice = menus.findIndex((x) => x > palco[0] - 120);
    await app.sessao.clicar((await app.sessao.elementos('.ed-menu-titulo'))[Math.max(0, indice)]);
    const sobre = await app.executar(`const m = document.querySelector('.ctx').getBoundingClientRect(), p = document.querySelector('.pv-quadro').getBoundingClientRect();
      const x0 = Math.max(m.left, p.left), y0 = Math.max(m.top, p.top), x1 = Math.min(m.right, p.right), y1 = Math.min(m.bottom, p.bottom);
      return x1 > x0 && y1 > y0 ? [x0, y0, x1 - x0, y1 - y0].map(Math.round) : null;`);
    assert.ok(sobre, 'the menu reaches over the stage');
    // Seen on the screen, without touching the page (a switch of the
    // driver's window would close the menu): inside the menu's part of the
    // stage (a margin kept from its edge) the menu, elsewhere the picture.
    const dentro = [ox + sobre[0] + 4, oy + sobre[1] + 4, Math.max(8, sobre[2] - 8), Math.max(8, sobre[3] - 8)];
    const f0 = path.join(pasta, 'antes.png');
    // The reference of the menu's place was taken before it opened.
    fs.copyFileSync(path.join(pasta, 'tela-0.png'), f0);
    const antesMenu = await rgbDe(f0, dentro);
    await aguardar(
      async () => {
        const f = path.join(pasta, `tela-${n++}.png`);
        await exec('import', ['-window', 'root', f]);
        return diferencaMedia(antesMenu, await rgbDe(f, dentro)) > 20;
      },
      { descricao: 'the menu seen over the stage' },
    );
    assert.ok((await diferenca()) < 3, 'the picture beside the menu changed');
    await app.sessao.teclas(TECLA_ESC);
    await aguardar(async () => (await diferenca()) < 3, { descricao: 'the picture still there' });
    const fim = path.join(pasta, `tela-${n++}.png`);
    await exec('import', ['-window', 'root', fim]);
    assert.ok(diferencaMedia(antesMenu, await rgbDe(fim, dentro)) < 3, 'the menu\'s place shows the picture again');

    // The export dialog: around its card the stage shows the paused frame.
    await app.sessao.teclas('\uE009', 'e');
    const cartao = await aguardar(() => app.executar("const r = document.querySelector('.ex-cartao')?.getBoundingClientRect(); return r && r.width > 0 ? [r.left, r.top, r.right, r.bottom] : null"), {
      descricao: 'the export dialog',
    });
    const [qx, qy, qw, qh] = palco;
    const faixas = [
      [qx, qy, Math.floor(cartao[0]) - qx - 2, qh],
      [Math.ceil(cartao[2]) + 2, qy, qx + qw - Math.ceil(cartao[2]) - 2, qh],
      [qx, qy, qw, Math.floor(cartao[1]) - qy - 2],
      [qx, Math.ceil(cartao[3]) + 2, qw, qy + qh - Math.ceil(cartao[3]) - 2],
    ]
      .filter(([, , w, h]) => w >= 8 && h >= 8)
      .map(([x, y, w, h]) => [ox + x, oy + y, w, h]);
    if (faixas.length > 0) {
      const antes = await Promise.all(faixas.map((f) => rgbDe(f0, f)));
      await aguardar(
        async () => {
          const f = path.join(pasta, `tela-${n++}.png`);
          await exec('import', ['-window', 'root', f]);
          const agora = await Promise.all(faixas.map((r) => rgbDe(f, r)));
          return agora.every((b, i) => diferencaMedia(antes[i], b) < 3);
        },
        { descricao: `the frame around the dialog's card (${JSON.stringify(faixas)})` },
      );
    }
  }));

test('while playing, the editor page changes one place a frame and runs its playhead on between the view\'s sparse reports; the video\'s rate is left alone', () =>
  comNodi({ arquivos: arquivosProjeto(midia) }, async (app) => {
    await abrirEditor(app);
    await buscarNaRegua(app, 0.2);
    await aguardar(async () => Math.abs((await app.executarNaPrevia(RELOGIOS)).audio - 0.2) < 0.01, {
      limiteMs: 10000,
      descricao: 'the audio at 0.2 s',
    });
    // The view's page: its reports to the editor, and the screen videos'
    // rate changes, each with the audio's time.
    await app.executarNaPrevia(`
      const a = document.querySelector('.pv-video audio');
      window.__relatos = [];
      window.__taxas = [];
      const h = window.webkit.messageHandlers.nodi;
      const postar = h.postMessage.bind(h);
      h.postMessage = (m) => {
        if (m && m.e === 'previa-tique') window.__relatos.push([performance.now(), JSON.parse(m.p)]);
        return postar(m);
      };
      const d = Object.getOwnPropertyDescriptor(HTMLMediaElement.prototype, 'playbackRate');
      document.querySelectorAll('.pv-tela').forEach((v) => Object.defineProperty(v, 'playbackRate', {
        configurable: true,
        get() { return d.get.call(this); },
        set(x) { if (x !== d.get.call(this)) window.__taxas.push(a.currentTime); d.set.call(this, x); },
      }));`);
    // The editor page: the playhead's and the time's changes, as the page
    // makes them (one batch of records per task or frame callback).
    await app.executar(`
      window.__lotes = [];
      const cabeca = document.querySelector('.ln-cabeca');
      const tempo = document.querySelector('.ed-tempo span');
      new MutationObserver((ms) => window.__lotes.push([
        ms.some((m) => m.target === cabeca),
        ms.some((m) => m.target === tempo || m.target.parentNode === tempo),
        tempo.textContent,
      ])).observe(document.querySelector('.ed'), { subtree: true, attributes: true, childList: true, characterData: true });`);
    await app.sessao.teclas(ESPACO);
    await aguardar(async () => (await app.executarNaPrevia(RELOGIOS)).audio >= 2.3, {
      limiteMs: 60000,
      intervaloMs: 100,
      descricao: 'the audio at 2.3 s',
    });
    await app.sessao.teclas(ESPACO);
    await aguardar(() => app.executarNaPrevia("return document.querySelector('.pv-video audio').paused"), { descricao: 'paused' });
    const fim = (await app.executarNaPrevia(RELOGIOS)).audio;
    await esperar(300);
    const lotes = await app.executar('return window.__lotes');
    const { relatos, taxas } = await app.executarNaPrevia('return { relatos: window.__relatos, taxas: window.__taxas }');

    assert.ok(!lotes.some(([c, t]) => c && t), 'the playhead and the time changed together');
    const passos = lotes.filter(([c]) => c).length;
    const textos = lotes.filter(([, t]) => t).length;
    // About 2 s of playback: the playhead moves on most frames, the time
    // text several times a second.
    assert.ok(passos >= 40, `the playhead moved ${passos} times`);
    assert.ok(textos >= 8, `the time text changed ${textos} times`);
    // Steady playback (half a second and more since the state reported
    // last changed: a command applied, playing or not, the first frame):
    // a few reports a second, not one a frame.
    let mudou = -Infinity;
    let chave = null;
    const firmes = [];
    for (const [t, r] of relatos) {
      const k = `${r.tocando} ${r.n} ${r.quadro}`;
      if (k !== chave) [chave, mudou] = [k, t];
      else if (r.tocando && t - mudou >= 600) firmes.push(t);
    }
    if (firmes.length >= 2) {
      const segundos = (firmes.at(-1) - firmes[0]) / 1000;
      assert.ok(firmes.length <= 6 * segundos + 2, `${firmes.length} reports over ${segundos.toFixed(2)} s of steady playback`);
    }
    // The frame-stepping jitter changes no rate (it changed on nearly every
    // tick); a real drift may.
    const taxasFirmes = taxas.filter((u) => u >= 0.8 && u < 2.2);
    assert.ok(taxasFirmes.length <= 8, `${taxasFirmes.length} rate changes over 1.4 s of playback`);
    // Paused, the editor shows where the player stopped.
    const ultimo = lotes.at(-1)[2];
    const [m, s] = ultimo.split(':').map(Number);
    assert.ok(Math.abs(m * 60 + s - fim) < 0.02, `the editor shows ${ultimo}, the player stopped at ${fim}`);
  }));

// The web engine's audio element, left paused, has been seen to stand for
// about as long as it sat before its time moves: the picture must not wait.
test('after the editor sat 0, 3 and 12 s, Play shows 00:00.30 within 1 s and the sound then plays in step', () =>
  comNodi({ arquivos: arquivosProjeto(midia) }, async (app) => {
    await abrirEditor(app);
    for (const ocioso of [0, 3000, 12000]) {
      await buscarNaRegua(app, 0);
      await aguardar(async () => (await app.executarNaPrevia(RELOGIOS)).audio < 0.01, { limiteMs: 10000, descricao: 'the audio at 0' });
      await esperar(ocioso);
      // Both times in the editor page: the key press, and the time text
      // first reading 0.30 s or more.
      await app.executar(`
        window.__play = null; window.__passou = null;
        document.addEventListener('keydown', () => { if (window.__play === null) window.__play = performance.now(); }, { capture: true, once: true });
        const tempo = document.querySelector('.ed-tempo span');
        const ler = () => { const [m, s] = tempo.textContent.split(':').map(Number); return m * 60 + s; };
        const o = new MutationObserver(() => { if (window.__play !== null && window.__passou === null && ler() >= 0.3) { window.__passou = performance.now(); o.disconnect(); } });
        o.observe(tempo, { subtree: true, childList: true, characterData: true });`);
      await app.sessao.teclas(ESPACO);
      await aguardar(() => app.executar('return window.__passou !== null'), { limiteMs: 20000, descricao: `00:00.30 shown after ${ocioso} ms idle` });
      const demora = await app.executar('return window.__passou - window.__play');
      assert.ok(demora <= 1000, `after ${ocioso} ms idle, 00:00.30 came ${Math.round(demora)} ms after Play`);
      // Once the audio runs too, past the cut (source = output + 1), the
      // picture is where the sound is.
      const pares = [];
      await aguardar(
        async () => {
          const r = await app.executarNaPrevia(RELOGIOS);
          if (r.audio >= 1.4) pares.push(r);
          return pares.length >= 4 || r.audio >= 2.9;
        },
        { limiteMs: 30000, intervaloMs: 80, descricao: 'the audio past the cut' },
      );
      await app.sessao.teclas(ESPACO);
      await aguardar(() => app.executarNaPrevia("return document.querySelector('.pv-video audio').paused"), { descricao: 'paused' });
      assert.ok(pares.length >= 2, `after ${ocioso} ms idle the audio skipped to ${JSON.stringify(pares)}`);
      const apart = pares.map((p) => Math.abs(p.video - (p.audio + 1)));
      assert.ok(apart.every((d) => d < 0.15), `after ${ocioso} ms idle, sound and picture apart: ${apart.map((d) => d.toFixed(3))}`);
    }
  }));
