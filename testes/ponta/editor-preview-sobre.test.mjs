// Whatever the editor page opens over the stage (each menu of the menu bar,
// a submenu, the timeline's context menu, a drop-down, the export and
// silence dialogs, preferences, the shortcuts, a notice) leaves the rest of the
// paused frame on the screen as it was: the preview's own view lies above
// the page and is cut only where the page's element covers it.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';

import { abrirEditor, aguardar, apontar, comNodi, esperar, exec, janelasX, projetoEm, telaX } from './nodi.mjs';
import { arquivosProjeto, buscarNaRegua, gerarMidia, medias } from './editor-preview-projeto.mjs';

const ESC = '\uE00C';
const CTRL = '\uE009';
const BLOCO = 16;
// As the preview against the export: the largest difference of a block's
// mean, per channel, 0..255.
const TOLERANCIA = 24;
// Kept clear around what covers the stage: its rounding to whole pixels.
const MARGEM = 2;

let midia;
before(async () => {
  midia = await gerarMidia();
});

// The 16 x 16 blocks of the stage clear of every rectangle of `fora`
// ([x0, y0, x1, y1] in the stage's pixels): the largest channel difference
// of the two means, and whether the block is black on the screen.
function blocos(a, b, w, h, fora) {
  const r = [];
  for (let by = 0; by + BLOCO <= h; by += BLOCO)
    for (let bx = 0; bx + BLOCO <= w; bx += BLOCO) {
      if (fora.some(([x0, y0, x1, y1]) => bx < x1 && bx + BLOCO > x0 && by < y1 && by + BLOCO > y0)) continue;
      const regiao = [bx, by, BLOCO, BLOCO];
      const [ma, mb] = [medias(a, w, regiao), medias(b, w, regiao)];
      const d = Math.max(...ma.map((v, c) => Math.abs(v - mb[c])));
      r.push({ x: bx, y: by, d, preto: Math.max(...mb) < 8 && Math.max(...ma) >= 8 });
    }
  return r;
}

// What the page shows over the stage, as rectangles of the viewport.
const COBERTAS = (seletor) => `
  return [...document.querySelectorAll(${JSON.stringify(seletor)})]
    .filter((e) => { const s = getComputedStyle(e); return s.display !== 'none' && s.visibility !== 'hidden'; })
    .map((e) => { const r = e.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; })
    .filter(([x0, y0, x1, y1]) => x1 > x0 && y1 > y0);`;

const clicarTitulo = async (app, n) => app.sessao.clicar((await app.sessao.elementos('.ed-menu-titulo'))[n]);
async function clicarItem(app, titulo, n) {
  await clicarTitulo(app, titulo);
  await aguardar(() => app.executar('return !!document.querySelector(".ed-menu-lista")'), { descricao: 'the menu' });
  await app.sessao.clicar((await app.sessao.elementos('.ed-menu-lista > .ed-menu-linha > .ctx-item'))[n]);
}
// A second project, for a submenu of recent ones.
const arquivos = () => ({
  ...arquivosProjeto(midia),
  ...projetoEm('home/Videos/Nodi/Outro.nodi', { gravacao: { duracao: 4, largura: 320, altura: 180 }, arquivos: { 'midia/tela.mp4': midia['tela.mp4'] } }),
});

// Each case opens something and names what of the page then covers the
// stage; Escape (or `fechar`) closes it again. `inteiro`: the menu shows
// whole over the stage (the picture once showed through a menu's last rows).
const MENUS = [0, 1, 2, 3, 4].map((n) => ({ nome: `menu ${n}`, abrir: (app) => clicarTitulo(app, n), cobre: '.ctx', inteiro: true }));
const CASOS = [
  ...MENUS,
  {
    nome: 'submenu "Abrir recente"',
    abrir: async (app) => {
      await clicarTitulo(app, 0);
      await aguardar(() => app.executar('return !!document.querySelector(".ed-menu-lista")'), { descricao: 'the menu' });
      await apontar(app, '.ed-menu-lista > .ed-menu-linha:nth-child(3)');
      await aguardar(() => app.executar('return !!document.querySelector(".ed-submenu")'), { descricao: 'the submenu' });
    },
    cobre: '.ctx',
  },
  // Beside the stage: the view is not hidden for it.
  {
    nome: "the timeline's context menu",
    abrir: (app) =>
      app.executar(`const a = document.querySelector('[data-linha-area]'); const r = a.getBoundingClientRect();
        a.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: r.left + 120, clientY: r.top + 50, button: 2 }));`),
    cobre: '.ctx',
  },
  { nome: 'the export dialog', abrir: (app) => app.sessao.teclas(CTRL, 'e'), cobre: '.ex-fundo > *', espera: '.ex-cartao' },
  {
    nome: "the export dialog's drop-down",
    abrir: async (app) => {
      await app.sessao.teclas(CTRL, 'e');
      await app.sessao.clicar(await aguardar(() => app.sessao.elementos('.ex-cartao .selecao-botao').then((e) => e[0]), { descricao: 'the drop-down' }));
    },
    cobre: '.ex-fundo > *, .selecao-lista',
    espera: '.selecao-lista.posta',
    fechar: [ESC, ESC],
  },
  { nome: 'the silence dialog', abrir: (app) => clicarItem(app, 2, 2), cobre: '.md-fundo > *', espera: '.sl-cartao' },
  { nome: 'preferences', abrir: (app) => app.sessao.teclas(CTRL, ','), cobre: '.md-fundo > *', espera: '.md-fundo' },
  { nome: 'the shortcuts', abrir: (app) => app.sessao.teclas(CTRL, '/'), cobre: '.md-fundo > *', espera: '.md-fundo' },
  // No file manager answers here: "Report a problem" ends in the notice.
  {
    nome: 'the folder notice',
    abrir: (app) => clicarItem(app, 4, 2),
    cobre: '.aviso',
    espera: '.aviso-pasta',
    fechar: async (app) => app.sessao.clicar((await app.sessao.elementos('.aviso-pasta .botao-icone')).at(-1)),
  },
];

// The parts of a menu that lie over the stage, inside its border (the
// shadow is cut by the view): no block there is still the paused picture,
// unless the picture's block is itself of the menu's colour (read in the
// menu's padding by its bottom-left corner, off the stage).
async function coberturaNaTela(caso, app, [ox, oy], [px, py, W, H], referencia, nome) {
  const falhas = [];
  for (const [x0, y0, x1, y1] of await app.executar(COBERTAS(caso.cobre))) {
    const [ax, ay] = [Math.ceil(Math.max(x0, px)) + MARGEM, Math.ceil(Math.max(y0, py)) + MARGEM];
    const [w, h] = [Math.floor(Math.min(x1, px + W)) - MARGEM - ax, Math.floor(Math.min(y1, py + H)) - MARGEM - ay];
    if (w < BLOCO || h < BLOCO || x0 + 5 >= px) continue;
    const cor = medias(await telaX([ox + Math.ceil(x0) + 3, oy + Math.floor(y1) - 5, 2, 2]), 2, [0, 0, 2, 2]);
    let ruins = [];
    for (let i = 0; i < 8; i++) {
      const tela = await telaX([ox + ax, oy + ay, w, h]);
      ruins = [];
      for (let by = 0; by + BLOCO <= h; by += BLOCO)
        for (let bx = 0; bx + BLOCO <= w; bx += BLOCO) {
          const [mt, mr] = [medias(tela, w, [bx, by, BLOCO, BLOCO]), medias(referencia, W, [ax - px + bx, ay - py + by, BLOCO, BLOCO])];
          const imagem = Math.max(...mt.map((v, c) => Math.abs(v - mr[c]))) <= TOLERANCIA / 3;
          const daCor = Math.max(...mr.map((v, c) => Math.abs(v - cor[c]))) <= TOLERANCIA;
          if (imagem && !daCor) ruins.push({ x: ax + bx, y: ay + by });
        }
      if (!ruins.length) break;
      await esperar(400);
    }
    console.log(`# ${nome}: ${w} x ${h} of it over the stage, ${ruins.length} blocks still the picture`);
    if (ruins.length) falhas.push(`${nome}: ${ruins.length} blocks of its ${w} x ${h} over the stage still the picture (${ruins.slice(0, 4).map((b) => `${b.x},${b.y}`).join('; ')})`);
  }
  return falhas;
}

// The table at the window's present size; what went wrong, one line a case.
async function percorrer(app, tamanho) {
  const falhas = [];
  const [janela] = await janelasX('main');
  const { stdout: info } = await exec('xwininfo', ['-id', String(janela.xid)]);
  const ox = Number(/Absolute upper-left X:\s+(-?\d+)/.exec(info)[1]);
  const oy = Number(/Absolute upper-left Y:\s+(-?\d+)/.exec(info)[1]);
  const palco = await app.executar(`const r = document.querySelector('.pv-quadro').getBoundingClientRect(); return [r.left, r.top, r.width, r.height].map(Math.round);`);
  const [px, py, W, H] = palco;
  // The preview's own view at the stage's size, drawn.
  await aguardar(
    async () => {
      const [w, h, parado] = await app.executarNaPrevia("return [innerWidth, innerHeight, [...document.querySelectorAll('.pv-tela')].every((v) => v.paused && !v.seeking && v.readyState >= 2)]");
      return Math.abs(w - W) <= 1 && Math.abs(h - H) <= 1 && parado;
    },
    { descricao: `the view on the ${W} x ${H} stage` },
  );
  await esperar(800);
  const regiao = [ox + px, oy + py, W, H];
  const referencia = await telaX(regiao);
  // The picture, not the page's own empty stage (one flat colour).
  const media = referencia.reduce((s, v) => s + v, 0) / referencia.length;
  const desvio = Math.sqrt(referencia.reduce((s, v) => s + (v - media) ** 2, 0) / referencia.length);
  assert.ok(desvio > 30, `the stage shows a flat colour (deviation ${desvio.toFixed(1)})`);
  const inteira = async () => blocos(referencia, await telaX(regiao), W, H, []).every((b) => b.d <= TOLERANCIA);

  for (const caso of CASOS) {
    await caso.abrir(app);
    await aguardar(
      async () => {
        if (caso.espera && !(await app.executar(`return !!document.querySelector(${JSON.stringify(caso.espera)})`))) return null;
        const c = await app.executar(COBERTAS(caso.cobre));
        return c.length ? c : null;
      },
      { descricao: caso.nome },
    );
    // The animations of its entrance over, the view's place sent.
    await esperar(700);
    const fora = (await app.executar(COBERTAS(caso.cobre))).map(([x0, y0, x1, y1]) => [x0 - px - MARGEM, y0 - py - MARGEM, x1 - px + MARGEM, y1 - py + MARGEM]);
    const sobre = fora.some(([x0, y0, x1, y1]) => x0 < W && x1 > 0 && y0 < H && y1 > 0);
    // The screen settles within a few frames; a stage still wrong after
    // a few seconds stays wrong.
    let ruins = [];
    let pretos = [];
    let livres = 0;
    for (let i = 0; i < 8; i++) {
      const bs = blocos(referencia, await telaX(regiao), W, H, fora);
      livres = bs.length;
      ruins = bs.filter((b) => b.d > TOLERANCIA);
      pretos = bs.filter((b) => b.preto);
      if (!ruins.length && !pretos.length) break;
      await esperar(400);
    }
    console.log(`# ${tamanho}, ${caso.nome}: over the stage ${sobre}, ${livres} blocks clear of it, ${ruins.length} differ, ${pretos.length} black`);
    if (ruins.length || pretos.length)
      falhas.push(`${tamanho}, ${caso.nome}: ${ruins.length} of ${livres} blocks differ (${ruins.slice(0, 4).map((b) => `${b.x},${b.y}: ${b.d.toFixed(0)}`).join('; ')}), ${pretos.length} black`);
    if (caso.inteiro && sobre) falhas.push(...(await coberturaNaTela(caso, app, [ox, oy], palco, referencia, `${tamanho}, ${caso.nome}`)));
    if (typeof caso.fechar === 'function') await caso.fechar(app);
    else for (const k of caso.fechar ?? [ESC]) await app.sessao.teclas(k);
    await aguardar(() => app.executar(`return !document.querySelector(${JSON.stringify(caso.espera ?? caso.cobre)})`), { descricao: `${caso.nome} closed` });
    await aguardar(inteira, { limiteMs: 10000, descricao: `the whole frame back after ${caso.nome}` });
  }
  return falhas;
}

test('every menu, list, dialog and notice over the stage leaves the rest of the paused frame on the screen', () =>
  comNodi({ arquivos: arquivos() }, async (app) => {
    await abrirEditor(app, 'Previa.nodi');
    await aguardar(() => app.executarNaPrevia("return [...document.querySelectorAll('.pv-forma')].some((i) => +i.style.opacity > 0)"), {
      limiteMs: 20000,
      descricao: 'the cursor drawn',
    });
    await buscarNaRegua(app, 0.5);
    await aguardar(() => app.executarNaPrevia("return [...document.querySelectorAll('.pv-tela')].every((v) => v.paused && !v.seeking && v.readyState >= 2)"), {
      descricao: 'the videos at rest',
    });
    await esperar(800);
    const falhas = await percorrer(app, 'default size');
    // Smaller, the menus and dialogs cover more of the stage.
    const [janela] = await janelasX('main');
    await exec('xdotool', ['windowsize', String(janela.xid), '1024', '640']);
    await aguardar(async () => JSON.stringify(await app.executar('return [innerWidth, innerHeight]')) === '[1024,640]', { limiteMs: 15000, descricao: 'the window at 1024 x 640' });
    await esperar(1500);
    falhas.push(...(await percorrer(app, '1024 x 640')));
    assert.deepEqual(falhas, []);
  }));
