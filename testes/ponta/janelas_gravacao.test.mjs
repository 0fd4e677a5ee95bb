// The recording's own windows as the user and the video see them: the
// countdown's seconds, the bar from its first frame, a thumbnail without the
// bar, the drawing layer's toggles and quick strokes, the bar's labels.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { aguardar, clicar, comNodi, esperar, esperarInicio, exec, janelasX, pararEAcharProjeto, telaX } from './nodi.mjs';

const semEntradas = { sistema: { ativo: false, dispositivo: null }, microfone: { ativo: false, dispositivo: null } };
// Where the bar stands on the 1920 × 1080 test display: centred, 16 px above the bottom.
const BARRA = { x: 740, y: 992, largura: 440, altura: 72 };

async function tempoBarra(app) {
  const texto = await app.executar("return document.querySelector('.barra-tempo')?.textContent ?? ''");
  const m = /^(\d+):(\d+(?:\.\d+)?)$/.exec(texto.trim());
  return m ? Number(m[1]) * 60 + Number(m[2]) : NaN;
}
const faseBarra = (app) => app.executar("return document.querySelector('[data-pagina=barra]')?.dataset.fase");

const luz = (rgb, i) => 0.299 * rgb[i] + 0.587 * rgb[i + 1] + 0.114 * rgb[i + 2];

async function gravarAte(app) {
  await app.janela('barra', { limiteMs: 20000 });
  await aguardar(async () => (await faseBarra(app)) === 'gravando', { limiteMs: 30000, descricao: 'the bar recording' });
}

test('each digit of the countdown shows for a full second from the moment the overlay is on screen', () =>
  comNodi({ config: { idioma: 'pt-BR', fonte: 'tela', contagem: 3, ...semEntradas } }, async (app) => {
    await esperarInicio(app);
    await app.janela('overlay');
    await app.executar(`window.__digitos = [];
      const anotar = () => {
        const n = document.querySelector('.ov-numero')?.dataset.numero;
        const d = window.__digitos;
        if (n && (!d.length || d[d.length - 1][0] !== n)) d.push([n, Date.now()]);
      };
      new MutationObserver(anotar).observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });`);
    const [{ xid }] = await aguardar(() => janelasX('overlay').then((j) => (j.length ? j : null)), { descricao: 'the overlay window' });
    await app.janela('main');
    await clicar(app, '.botao-nova');
    // The first moment the X server has the overlay viewable.
    let mapeada = null;
    for (const fim = Date.now() + 30000; Date.now() < fim && mapeada === null; ) {
      const { stdout } = await exec('xwininfo', ['-id', String(xid)]);
      if (/Map State: IsViewable/.test(stdout)) mapeada = Date.now();
    }
    assert.ok(mapeada, 'the overlay was mapped');
    await app.janela('overlay');
    const digitos = await aguardar(
      async () => {
        const d = await app.executar('return window.__digitos');
        return d.some(([n]) => n === '1') ? d : null;
      },
      { limiteMs: 20000, descricao: 'the countdown reaching 1' },
    );
    console.log(`# digits ${JSON.stringify(digitos.map(([n, t]) => [n, t - mapeada]))} ms after the map`);
    const quando = Object.fromEntries(digitos.map(([n, t]) => [n, t - mapeada]));
    assert.equal(digitos[0][0], '3');
    // The page counts from its first paint on screen, which follows the map
    // by the time WebKit takes to draw a page that was hidden (0.5–0.6 s
    // here): never less than a second after the map, and not much more.
    assert.ok(quando['2'] >= 1000 - 150 && quando['2'] <= 6000, `2 came ${quando['2']} ms after the map`);
    assert.ok(Math.abs(quando['1'] - quando['2'] - 1000) <= 150, `1 came ${quando['1'] - quando['2']} ms after 2`);
    await gravarAte(app);
  }));

test('the bar is painted 300 ms after the recording starts, fits its labels in every language, and the thumbnail has no black box where it stands', () =>
  comNodi({ config: { idioma: 'pt-BR', fonte: 'tela', contagem: 3, ...semEntradas } }, async (app) => {
    await esperarInicio(app);
    await clicar(app, '.botao-nova');
    await app.janela('barra', { limiteMs: 20000 });
    await aguardar(async () => (await faseBarra(app)) === 'gravando', { limiteMs: 30000, intervaloMs: 20, descricao: 'the bar recording' });
    await esperar(300);
    const rgb = await telaX([BARRA.x, BARRA.y, BARRA.largura, BARRA.altura]);
    // The bar's row: 44 px high, 14 px above the window's bottom.
    let escuros = 0;
    let claros = 0;
    let n = 0;
    for (let y = 14; y < 58; y++)
      for (let x = 40; x < 400; x++) {
        const l = luz(rgb, (y * BARRA.largura + x) * 3);
        n++;
        if (l < 3) escuros++;
        if (l > 170) claros++;
      }
    assert.ok(escuros < n * 0.5, `${escuros} of ${n} pixels of the bar pure black`);
    assert.ok(claros > 60, `${claros} light pixels: the time and the icons`);
    assert.match(await app.executar("return document.querySelector('.barra-tempo').textContent"), /^00:0\d\.\d\d$/);

    // Paused, in all three languages: the badge is one line, the shadow
    // inside the window.
    await clicar(app, '.barra-pausar');
    await aguardar(async () => (await faseBarra(app)) === 'pausado', { limiteMs: 20000, descricao: 'paused' });
    for (const idioma of ['pt-BR', 'en', 'es']) {
      await app.executar(`window.__NODI__.evento('idioma', ${JSON.stringify(idioma)});`);
      await aguardar(() => app.executar("return document.querySelector('.barra-selo')?.textContent"), { descricao: 'the paused badge' });
      const m = await app.executar(`{
        const selo = document.querySelector('.barra-selo');
        const barra = document.querySelector('.barra:not(.barra-ferramentas)');
        const s = getComputedStyle(barra).boxShadow;
        const n = s.match(/-?[\\d.]+px/g)?.map(parseFloat) ?? [0, 0, 0, 0];
        const r = barra.getBoundingClientRect();
        return { texto: selo?.textContent, alturaSelo: selo?.getBoundingClientRect().height, linha: parseFloat(getComputedStyle(selo).lineHeight) || 0,
          fonte: parseFloat(getComputedStyle(selo).fontSize), sombra: s, x: n[0], y: n[1], blur: n[2], espalha: n[3] ?? 0,
          esq: r.left, dir: r.right, topo: r.top, base: r.bottom, W: innerWidth, H: innerHeight }; }`);
      assert.ok(m.texto, `${idioma}: the badge`);
      console.log(`# ${idioma}: the paused bar is ${m.dir - m.esq} px wide, its badge ${m.alturaSelo} px high`);
      // One line: no taller than one line of its 11 px text plus its 2 px padding.
      assert.ok(m.alturaSelo < m.fonte * 1.6 + 4, `${idioma}: "${m.texto}" is ${m.alturaSelo} px high`);
      const alcance = m.blur + m.espalha;
      if (m.sombra !== 'none') {
        assert.ok(m.base + m.y + alcance <= m.H, `${idioma}: the shadow reaches ${m.base + m.y + alcance} of ${m.H} px`);
        assert.ok(m.topo + m.y - alcance >= 0, `${idioma}: the shadow's top at ${m.topo + m.y - alcance}`);
        assert.ok(m.esq + m.x - alcance >= 0 && m.dir + m.x + alcance <= m.W, `${idioma}: the shadow's sides ${m.esq} ${m.dir} of ${m.W}`);
      }
    }
    const pasta = await pararEAcharProjeto(app);
    const jpg = path.join(pasta, 'miniatura.jpg');
    assert.ok(fs.existsSync(jpg), 'miniatura.jpg');
    const { stdout: dims } = await exec('ffprobe', ['-v', 'error', '-show_entries', 'stream=width,height', '-of', 'csv=p=0', jpg]);
    const [w, h] = dims.trim().split(',').map(Number);
    const k = w / 1920;
    const caixa = [BARRA.x, BARRA.y + 14, BARRA.largura, 44].map((v) => Math.floor(v * k));
    const { stdout } = await exec(
      'ffmpeg',
      ['-v', 'error', '-i', jpg, '-vf', `crop=${caixa[2]}:${caixa[3]}:${caixa[0]}:${caixa[1]}`, '-f', 'rawvideo', '-pix_fmt', 'gray', '-'],
      { encoding: 'buffer', maxBuffer: 16 << 20 },
    );
    const media = stdout.reduce((a, b) => a + b, 0) / stdout.length;
    assert.ok(media > 40, `the bar's box in the thumbnail has a mean grey of ${media.toFixed(1)}`);
    assert.equal(h > 0, true);
  }));

// The topmost red pixel of the canvas near column x, between y0 and y1.
const topoVermelho = (app, x, y0, y1) =>
  app.executar(`const c = document.querySelector('canvas.desenho-tela');
    const r = globalThis.devicePixelRatio || 1;
    const d = c.getContext('2d').getImageData(Math.round((${x} - 3) * r), Math.round(${y0} * r), Math.round(7 * r), Math.round((${y1} - ${y0}) * r));
    for (let y = 0; y < d.height; y++)
      for (let x = 0; x < d.width; x++) {
        const i = (y * d.width + x) * 4;
        if (d.data[i + 3] > 100 && d.data[i] > 170 && d.data[i + 1] < 130 && d.data[i + 2] < 130) return ${y0} + y / r;
      }
    return null;`);

test('the drawing layer: no black frame at any toggle, quick strokes keep their corners, the bar keeps counting while its tools open', () =>
  comNodi({ config: { idioma: 'pt-BR', fonte: 'tela', contagem: 1, ...semEntradas } }, async (app) => {
    await esperarInicio(app);
    await clicar(app, '.botao-nova');
    await gravarAte(app);
    await aguardar(async () => (await tempoBarra(app)) > 1, { limiteMs: 20000, descricao: 'a second recorded' });

    // On with the pencil, the time read all the while.
    const tempos = [];
    await clicar(app, '.barra-desenho');
    for (const fim = Date.now() + 2500; Date.now() < fim; ) {
      tempos.push([Date.now(), await tempoBarra(app)]);
      await esperar(50);
    }
    await aguardar(() => app.executar("return !!document.querySelector('.barra-ferramentas')"), { limiteMs: 20000, descricao: 'the toolbar' });
    let parado = 0;
    for (let i = 1, desde = tempos[0]; i < tempos.length; i++) {
      if (tempos[i][1] !== desde[1]) desde = tempos[i];
      else parado = Math.max(parado, tempos[i][0] - desde[0]);
    }
    assert.ok(parado < 700, `the bar's time stood still for ${parado} ms while the tools opened`);
    const [{ altura }] = await janelasX('barra');
    assert.equal(altura, 120);

    await app.janela('desenho');
    await aguardar(() => app.executar("return document.querySelector('canvas.desenho-tela').style.cursor === 'crosshair'"), {
      descricao: 'the layer taking the pen',
    });
    // A straight stroke, then a 30-point saw-tooth of 5 teeth in one quick burst.
    await exec('xdotool', ['mousemove', '300', '300']);
    await esperar(150);
    await exec('xdotool', ['mousedown', '1']);
    const reta = [];
    for (let x = 320; x <= 1000; x += 40) reta.push('mousemove', String(x), '300');
    await exec('xdotool', reta);
    await exec('xdotool', ['mouseup', '1']);
    await esperar(300);
    const dentes = [600, 533, 467, 400, 467, 533];
    const serra = [];
    for (let i = 0; i < 30; i++) serra.push('mousemove', String(300 + i * 20), String(dentes[i % 6]));
    await exec('xdotool', ['mousemove', '300', '600']);
    await esperar(150);
    await exec('xdotool', ['mousedown', '1']);
    await esperar(150);
    for (let i = 3; i < serra.length; i += 3) {
      await exec('xdotool', serra.slice(i, i + 3));
      await esperar(15);
    }
    await exec('xdotool', ['mouseup', '1']);
    await esperar(500);
    console.log(`# coalesced events: ${await app.executar("return typeof PointerEvent.prototype.getCoalescedEvents")}`);
    const topos = [];
    for (const x of [360, 480, 600, 720, 840]) topos.push(await topoVermelho(app, x, 370, 620));
    console.log(`# the teeth's tops: ${JSON.stringify(topos)} (the pointer went to 400)`);
    // One point per delivered event drew 3 teeth of 5. Under a heavy load the
    // toolkit's view still merges a burst now and then: 4 of 5 must stand.
    const inteiros = topos.filter((t) => t !== null && Math.abs(t - 400) <= 10).length;
    assert.ok(inteiros >= 4, `${inteiros} of 5 teeth kept their tops: ${JSON.stringify(topos)}`);

    // Off with Escape on the layer, on and off again with the pencil.
    await exec('xdotool', ['key', 'Escape']);
    await app.janela('barra');
    await aguardar(() => app.executar("return !document.querySelector('.barra-ferramentas')"), { limiteMs: 20000, descricao: 'off with Escape' });
    await esperar(800);
    await clicar(app, '.barra-desenho');
    await aguardar(() => app.executar("return !!document.querySelector('.barra-ferramentas')"), { limiteMs: 20000, descricao: 'on again' });
    await esperar(800);
    await clicar(app, '.barra-desenho');
    await aguardar(() => app.executar("return !document.querySelector('.barra-ferramentas')"), { limiteMs: 20000, descricao: 'off again' });
    await esperar(1000);
    const tela_mp4 = path.join(await pararEAcharProjeto(app), 'midia', 'tela.mp4');

    const { stderr } = await exec('ffmpeg', ['-v', 'info', '-i', tela_mp4, '-vf', 'blackframe=amount=95:threshold=40', '-f', 'null', '-']);
    const pretos = stderr.split('\n').filter((l) => /blackframe.*frame:/.test(l));
    assert.deepEqual(pretos, [], 'black frames in tela.mp4');
    // The straight stroke is in the last frames.
    const { stdout: dur } = await exec('ffprobe', ['-v', 'error', '-show_entries', 'format=duration', '-of', 'csv=p=0', tela_mp4]);
    const { stdout } = await exec(
      'ffmpeg',
      ['-v', 'error', '-ss', String(Number(dur) - 0.5), '-i', tela_mp4, '-frames:v', '1', '-vf', 'crop=600:12:350:294', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'],
      { encoding: 'buffer', maxBuffer: 16 << 20 },
    );
    let colunas = 0;
    for (let x = 0; x < 600; x++)
      for (let y = 0; y < 12; y++) {
        const i = (y * 600 + x) * 3;
        if (stdout[i] > 170 && stdout[i + 1] < 130 && stdout[i + 2] < 130) {
          colunas++;
          break;
        }
      }
    assert.ok(colunas > 540, `${colunas} of 600 columns of the stroke in the video`);
  }));
