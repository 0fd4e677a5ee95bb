// What the preview shows is what the export writes: a rich edit paused at an
// instant inside a frame and at one on a frame boundary, the preview's
// screenshot against the frame `nodi-exportar --quadro` draws at the
// preview's size, block by block.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import { aguardar, comNodi, esperar, exec, lerEdicao, PASTA_BUILD, TECLA } from './nodi.mjs';
import { abrirEditor, arquivosProjeto, buscarNaRegua, diferencaDeMedias, gerarMidia, PROJETO } from './editor-preview-projeto.mjs';

const EXPORTAR = path.join(PASTA_BUILD, 'ferramentas/nodi-exportar/nodi-exportar');
const HOME = '\uE011';
const DIREITA = '\uE014';
const BLOCO = 16;
// The largest difference of a block's mean, per channel, 0..255. Scaling
// filters, antialiasing and the text rasterisers differ a little; a frame off
// by one moves the red of every video block by 48, a darkened text or a ring
// over the cursor moves their blocks by far more.
const TOLERANCIA = 24;

const anotacao = (campos) => ({
  inicio: 0,
  fim: 4,
  texto: '',
  peso: 600,
  tamanho: 28,
  cor: '#ffffff',
  espessura: 4,
  fundo: true,
  animacao: 'nenhuma',
  svg: '',
  caixa: [0, 0, 0, 0],
  ...campos,
});

// With the fixed 2x zoom on the centre only the middle half of the
// recording shows. The text is listed before the spotlight and lies outside
// it, as does the cursor at the centre.
const BLUR = { x: 0.6, y: 0.56, w: 0.1, h: 0.12 };
const EDICAO = {
  cortes: [],
  visual: {
    fundo: { tipo: 'gradiente', de: '#203a8f', ate: '#e07a2c', angulo: 60 },
    padding: 90,
    raio: 30,
    sombra: 0.8,
    borda: true,
    proporcao: '16:9',
  },
  webcam: { forma: 'circulo', tamanho: 0.22, posicao: 'inf-dir', x: 0.85, y: 0.8, borda: true, sombra: true, espelhar: true, esconder: false, ocultos: [] },
  anotacoes: [
    anotacao({ tipo: 'texto', x: 0.29, y: 0.3, w: 0.1, h: 0.1, texto: 'Oi', tamanho: 70 }),
    anotacao({ tipo: 'destaque', x: 0.56, y: 0.28, w: 0.14, h: 0.16 }),
    anotacao({ tipo: 'seta', x: 0.3, y: 0.68, w: 0.14, h: -0.08, cor: '#f45249', espessura: 5 }),
    anotacao({ tipo: 'blur', ...BLUR }),
  ],
};

let midia;
before(async () => {
  // Every frame's red tells it from its neighbours.
  midia = await gerarMidia({ filtro: "format=gbrp,geq=r='mod(N*48,256)':g='g(X,Y)':b='b(X,Y)'" });
});

// RGB bytes of a PNG (a region of it), through ffmpeg.
async function rgb(png, [x, y, w, h]) {
  const { stdout } = await exec(
    'ffmpeg',
    ['-v', 'error', '-i', png, '-vf', `crop=${w}:${h}:${x}:${y}`, '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'],
    { encoding: 'buffer', maxBuffer: 64 << 20 },
  );
  assert.equal(stdout.length, w * h * 3, `${png}: ${w}x${h} at ${x},${y}`);
  return stdout;
}

// Per 16 x 16 block, the largest channel difference of the two means;
// blocks meeting `fora` (x0, y0, x1, y1) are left out.
function diferencas(a, b, w, h, fora) {
  const r = [];
  for (let by = 0; by + BLOCO <= h; by += BLOCO)
    for (let bx = 0; bx + BLOCO <= w; bx += BLOCO) {
      if (bx < fora[2] && bx + BLOCO > fora[0] && by < fora[3] && by + BLOCO > fora[1]) continue;
      r.push({ x: bx, y: by, d: diferencaDeMedias(a, b, w, [bx, by, BLOCO, BLOCO]) });
    }
  return r;
}

// The preview at rest: the videos and the bubble on their frames, painted
// (in the page of the preview's own view, the current one here).
async function emRepouso(app) {
  await aguardar(
    () =>
      app.executar(`
        const vs = [...document.querySelectorAll('.pv-tela, .pv-webcam-video')];
        return vs.every((v) => !v.seeking && v.readyState >= 2 && v.paused);`),
    { limiteMs: 15000, descricao: 'the videos at rest' },
  );
  await app.sessao.executarAssinc('const f = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => f()));');
  await esperar(400);
}

const tempo = (app) => app.executarNaPrevia("return document.querySelector('.pv-video audio').currentTime");

// `fora(g)`: the part of the frame left out ([x0, y0, x1, y1]), from the
// frame's and the video's boxes; `bordas`: the 2-px strips along the
// frame's four edges compared too, in 2 x 16 pieces (a 1-px line of
// background moves a piece's mean by half its difference from the video).
async function comparar(app, nome, { fora = foraDoBlur, bordas = false } = {}) {
  const tela = path.join(app.pasta, `${nome}-previa.png`);
  const g = await app.naPrevia(async () => {
    await emRepouso(app);
    const g = await app.executar(`
    const r = (s) => document.querySelector(s).getBoundingClientRect();
    const q = r('.pv-quadro'), v = r('.pv-video');
    return { t: document.querySelector('.pv-video audio').currentTime, q: [q.left, q.top, q.width, q.height],
             v: [v.left - q.left, v.top - q.top, v.width, v.height], dpr: devicePixelRatio };`);
    fs.writeFileSync(tela, Buffer.from(await app.sessao.captura(), 'base64'));
    return g;
  });
  assert.equal(g.dpr, 1);
  const [W, H] = [g.q[2], g.q[3]];
  assert.deepEqual([W, H], [576, 324]);
  const exportado = path.join(app.pasta, `${nome}-exportacao.png`);
  // No cut and no speed: the output time is the source time.
  await exec(EXPORTAR, [path.join(app.pasta, PROJETO), '--altura', String(H), '--quadro', String(g.t), '--png', exportado]);
  const a = await rgb(tela, [Math.round(g.q[0]), Math.round(g.q[1]), W, H]);
  const b = await rgb(exportado, [0, 0, W, H]);
  const ds = diferencas(a, b, W, H, fora(g));
  if (bordas) {
    const faixa = (x0, y0, w, h) => ({ x: x0, y: y0, d: diferencaDeMedias(a, b, W, [x0, y0, w, h]) });
    for (let y = 0; y + BLOCO <= H; y += BLOCO) ds.push(faixa(0, y, 2, BLOCO), faixa(W - 2, y, 2, BLOCO));
    for (let x = 0; x + BLOCO <= W; x += BLOCO) ds.push(faixa(x, 0, BLOCO, 2), faixa(x, H - 2, BLOCO, 2));
  }
  const ruins = ds.filter((d) => d.d > TOLERANCIA);
  const pior = ds.reduce((m, d) => (d.d > m.d ? d : m), { d: -1 });
  console.log(`${nome}: t ${g.t}, ${W}x${H}, ${ds.length} pieces, worst ${pior.d.toFixed(1)} at ${pior.x},${pior.y}`);
  assert.deepEqual(ruins.map((d) => `${d.x},${d.y}: ${d.d.toFixed(1)}`), [], `${nome} at ${g.t} s (${tela}, ${exportado})`);
  return g.t;
}

// The blur area under the 2x zoom on the centre, with the reach of its taps.
function foraDoBlur(g) {
  const [vx, vy, vw, vh] = g.v;
  const px = (f) => vx + vw / 2 + (f - 0.5) * 2 * vw;
  const py = (f) => vy + vh / 2 + (f - 0.5) * 2 * vh;
  return [px(BLUR.x) - 12, py(BLUR.y) - 12, px(BLUR.x + BLUR.w) + 12, py(BLUR.y + BLUR.h) + 12];
}

// The stage held at a size whose frame the export can give: an even height
// and 16:9 of it, rounded to an even width (576 x 324 inside 18 px).
async function quadroExportavel(app) {
  let r;
  for (let i = 0; i < 40; i++) {
    // A stage that does not follow is nudged by a pixel and back.
    const largura = i % 10 === 5 ? 611 : 612;
    r = await app.executar(
      `const p = document.querySelector('.pv-palco');
       Object.assign(p.style, { flex: 'none', width: arguments[0] + 'px', height: '360px' });
       return true;`,
      [largura],
    );
    // The preview's own view follows the stage.
    await esperar(150);
    r = await app.executarNaPrevia(`const q = document.querySelector('.pv-quadro').getBoundingClientRect(); return [q.width, q.height];`);
    if (r[0] === 576 && r[1] === 324) return;
    await esperar(250);
  }
  assert.fail(`the frame stays at ${r}`);
}

// What lies still over the video is drawn so that a video frame does not
// draw it again: the corner pieces carry no mask of their own (their child
// does), the border is pieces along the edges that overlap nowhere and stay
// inside the video's box, and the cursor moves on a layer of its own.
async function pecasParadas(app) {
  const r = await app.executarNaPrevia(`
    const caixa = (e) => { const b = e.getBoundingClientRect(); return [b.left, b.top, b.right, b.bottom]; };
    const cantos = [...document.querySelectorAll('.pv-canto')];
    return {
      video: caixa(document.querySelector('.pv-video')),
      cantos: cantos.map((c) => [getComputedStyle(c).maskImage, getComputedStyle(c.firstElementChild).maskImage]),
      faixas: [...document.querySelectorAll('.pv-faixa-borda')].map(caixa),
      bordaInteira: [...document.querySelectorAll('.pv-video > .pv-borda')].length,
      cursor: [...document.querySelectorAll('.pv-forma, .pv-ponto')].map((e) => getComputedStyle(e).willChange),
    };`);
  assert.equal(r.cantos.length, 4);
  for (const [proprio, filho] of r.cantos) {
    assert.equal(proprio, 'none');
    assert.match(filho, /radial-gradient/);
  }
  assert.equal(r.bordaInteira, 0, 'a border overlay over the whole video');
  assert.equal(r.faixas.length, 8);
  const [vx0, vy0, vx1, vy1] = r.video;
  const area = r.faixas.reduce((s, [x0, y0, x1, y1]) => s + (x1 - x0) * (y1 - y0), 0);
  assert.ok(area < 0.1 * (vx1 - vx0) * (vy1 - vy0), `the border pieces cover ${area} px`);
  r.faixas.forEach(([x0, y0, x1, y1], i) => {
    assert.ok(x0 >= vx0 - 0.5 && y0 >= vy0 - 0.5 && x1 <= vx1 + 0.5 && y1 <= vy1 + 0.5, `piece ${i} leaves the video`);
    r.faixas.slice(i + 1).forEach(([a0, b0, a1, b1], j) =>
      assert.ok(a0 >= x1 - 0.01 || a1 <= x0 + 0.01 || b0 >= y1 - 0.01 || b1 <= y0 + 0.01, `pieces ${i} and ${i + 1 + j} overlap`));
  });
  assert.ok(r.cursor.length > 0 && r.cursor.every((w) => w === 'transform'), JSON.stringify(r.cursor));
}

test('the paused preview is the exported frame, inside a frame and on a boundary', () =>
  comNodi({ arquivos: arquivosProjeto(midia, { edicao: EDICAO }) }, async (app) => {
    await abrirEditor(app);
    // The page composes the text and the arrow, and saves them for the export.
    await aguardar(() => lerEdicao(app, PROJETO).anotacoes.filter((a) => a.svg).length === 2, {
      limiteMs: 20000,
      descricao: 'the composed annotations saved',
    });
    await quadroExportavel(app);
    await pecasParadas(app);
    // Inside frame 78 (2.6 s to 2.633 s), 0.015 s after the click.
    await buscarNaRegua(app, 2.615);
    await aguardar(async () => Math.abs((await tempo(app)) - 2.615) < 0.02, {
      limiteMs: 10000,
      descricao: 'the preview near 2.615 s',
    });
    const t = await comparar(app, 'dentro');
    const f = t * 30;
    assert.ok(Math.abs(f - Math.round(f)) > 0.1, `${t} s lies on a frame boundary`);
    // Stepped a frame at a time from 2 s, the page's clock lands on frame
    // 64's start, or a few ns short of it: the instant the export counts as
    // that frame's (the same 100-ns tick).
    await app.sessao.teclas(HOME);
    await app.sessao.teclas(TECLA.shift, DIREITA);
    await app.sessao.teclas(TECLA.shift, DIREITA);
    await aguardar(async () => (await tempo(app)) === 2, { limiteMs: 10000, descricao: 'the preview at 2 s' });
    for (let i = 1; i <= 4; i++) {
      await app.sessao.teclas(DIREITA);
      await aguardar(async () => Math.abs((await tempo(app)) - (2 + i / 30)) < 1e-6, {
        limiteMs: 10000,
        descricao: `the preview ${i} frames on`,
      });
    }
    const limite = await comparar(app, 'limite');
    assert.ok(Math.abs(limite * 30 - 64) < 3e-5, `${limite} s is no frame start`);
  }));

// A recording a little off the frame's 16:9 (wider, or narrower), padding
// 0, no zoom: the video reaches the frame's edges in both, the background
// shows in neither. Its edges are white, far from the background's colours.
for (const [largura, altura] of [
  [1366, 768],
  [1364, 768],
]) {
  test(`without padding a ${largura} x ${altura} recording fills the frame to its edges as the export does`, async () => {
    const borda = await gerarMidia({ largura, altura, filtro: 'drawbox=x=0:y=0:w=iw:h=ih:color=white:t=12' });
    const edicao = { cortes: [], zooms: [], visual: { ...EDICAO.visual, padding: 0, raio: 0, sombra: 0, borda: false } };
    await comNodi({ arquivos: arquivosProjeto(borda, { largura, altura, edicao }) }, async (app) => {
      await abrirEditor(app);
      await quadroExportavel(app);
      await buscarNaRegua(app, 2.615);
      await aguardar(async () => Math.abs((await tempo(app)) - 2.615) < 0.02, { limiteMs: 10000, descricao: 'the preview near 2.615 s' });
      await comparar(app, `bordas-${largura}`, { fora: () => [0, 0, 0, 0], bordas: true });
    });
  });
}
