// Every label fits in the three languages, at the default size and at
// 1024 x 640: no text cut by an ellipsis or spilling out of its box on the
// start screen (with a recent project) and in the editor with its library;
// at the small size the start screen's chips stay on the record button's
// line and the recent cards begin above the fold; at the small size every
// annotation tool of the library shows whole.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { abrirEditor, aguardar, clicar, comNodi, esperar, esperarInicio, exec, janelasX, projetoEm, trilha } from './nodi.mjs';

const PROJETO = 'home/Videos/Nodi/Rótulos.nodi';

let midia;
before(async () => {
  const pasta = fs.mkdtempSync(path.join(os.tmpdir(), 'nodi-rotulos-'));
  const tela = path.join(pasta, 'tela.mp4');
  const som = path.join(pasta, 'som.wav');
  await exec('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=s=320x180:r=30:d=2', '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', tela]);
  await exec('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'sine=f=440:r=48000:d=2', '-ac', '1', '-c:a', 'pcm_s16le', som]);
  midia = { tela: fs.readFileSync(tela), som: fs.readFileSync(som) };
  fs.rmSync(pasta, { recursive: true, force: true });
});

// A 1920 x 1080 recording with system sound and microphone: the longest
// card texts.
const arquivos = () =>
  projetoEm(PROJETO, {
    gravacao: { duracao: 2, largura: 1920, altura: 1080, sistema: trilha('sistema'), microfone: trilha('microfone') },
    arquivos: { 'midia/tela.mp4': midia.tela, 'midia/sistema.wav': midia.som, 'midia/microfone.wav': midia.som },
  });

// Elements holding text of their own whose content is wider than their box
// (cut by an ellipsis or a clip, or spilling out), or taller where they clip.
const CORTADOS = `
  const r = [];
  for (const el of document.querySelectorAll('body *')) {
    const e = getComputedStyle(el);
    if (e.display === 'none' || e.visibility === 'hidden' || e.display === 'inline' || e.display === 'contents') continue;
    if (!el.getClientRects().length || el.closest('[aria-hidden=true]')) continue;
    if (![...el.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim())) continue;
    const largo = el.scrollWidth > el.clientWidth + 1;
    const alto = e.overflowY !== 'visible' && el.scrollHeight > el.clientHeight + 1;
    if (largo || alto) r.push((el.className || el.tagName) + ': ' + el.textContent.trim().slice(0, 48));
  }
  return r;`;

async function redimensionar(app, largura, altura) {
  const [j] = await janelasX('main');
  await exec('xdotool', ['windowsize', String(j.xid), String(largura), String(altura)]);
  await aguardar(async () => JSON.stringify(await app.executar('return [innerWidth, innerHeight]')) === JSON.stringify([largura, altura]), {
    limiteMs: 15000,
    descricao: `the window at ${largura} x ${altura}`,
  });
  await esperar(500);
}

for (const idioma of ['pt-BR', 'en', 'es']) {
  test(`no label is cut in ${idioma}, at the default size and at 1024 x 640`, () =>
    comNodi({ config: { idioma }, arquivos: arquivos() }, async (app) => {
      await esperarInicio(app);
      await aguardar(() => app.executar("return !!document.querySelector('.cartao-recente .recente-nome')"), { limiteMs: 20000, descricao: 'the recent card' });
      await esperar(500);
      const padrao = await app.executar('return [innerWidth, innerHeight]');
      const cortes = [];
      cortes.push(...(await app.executar(CORTADOS)).map((c) => `start, default: ${c}`));
      await redimensionar(app, 1024, 640);
      cortes.push(...(await app.executar(CORTADOS)).map((c) => `start, 1024 x 640: ${c}`));
      const l = await app.executar(`
        const topo = (s) => document.querySelector(s).getBoundingClientRect().top;
        return { gravar: topo('.fonte-acoes .botao-gravar'), fichas: [...document.querySelectorAll('.fonte-acoes .ficha')].map((f) => f.getBoundingClientRect().top),
                 cartao: topo('.cartao-recente'), altura: innerHeight };`);
      assert.ok(l.fichas.every((t) => Math.abs(t - l.gravar) < 12), `${idioma}: a chip wrapped under the record button ${JSON.stringify(l)}`);
      assert.ok(l.cartao < l.altura - 40, `${idioma}: the recent cards begin below the fold ${JSON.stringify(l)}`);

      await abrirEditor(app);
      await aguardar(() => app.executar("return document.querySelectorAll('.bb-cartao, .bb-midia > *').length > 0"), { limiteMs: 20000, descricao: 'the library' });
      await esperar(500);
      cortes.push(...(await app.executar(CORTADOS)).map((c) => `editor, 1024 x 640: ${c}`));
      // Every annotation tool whole inside the library's scroll box, as it opens.
      const ferramentas = await app.executar(`
        const c = document.querySelector('.bb-corpo'); const r = c.getBoundingClientRect();
        const [topo, base] = [r.top + c.clientTop, r.top + c.clientTop + c.clientHeight];
        return { rolagem: c.scrollTop, n: document.querySelectorAll('.bb-ferramenta').length,
                 cortadas: [...document.querySelectorAll('.bb-ferramenta')].filter((b) => { const q = b.getBoundingClientRect(); return q.top < topo || q.bottom > base; })
                   .map((b) => b.dataset.ferramenta) };`);
      assert.deepEqual(ferramentas, { rolagem: 0, n: 9, cortadas: [] }, `${idioma}: the library's tools at 1024 x 640`);
      await redimensionar(app, ...padrao);
      cortes.push(...(await app.executar(CORTADOS)).map((c) => `editor, default: ${c}`));
      assert.deepEqual(cortes, [], idioma);
    }));
}

// The recording bar, paused, in each language: its own window and page.
test('no label of the paused recording bar is cut in pt-BR, en or es', () =>
  comNodi(
    { config: { idioma: 'pt-BR', fonte: 'tela', contagem: 1, sistema: { ativo: false, dispositivo: null }, microfone: { ativo: false, dispositivo: null } } },
    async (app) => {
      await esperarInicio(app);
      await clicar(app, '.botao-nova');
      await app.janela('barra', { limiteMs: 20000 });
      const fase = () => app.executar("return document.querySelector('[data-pagina=barra]')?.dataset.fase");
      await aguardar(async () => (await fase()) === 'gravando', { limiteMs: 30000, descricao: 'the bar recording' });
      // A click in the recording's first moments may go unheard on a loaded
      // machine: clicked again until the bar pauses.
      await aguardar(
        async () => {
          if ((await fase()) === 'pausado') return true;
          await app.executar("document.querySelector('.barra-pausar:not(:disabled)')?.click()");
          return false;
        },
        { limiteMs: 45000, intervaloMs: 2000, descricao: 'paused' },
      );
      const cortes = [];
      for (const [idioma, selo] of [
        ['pt-BR', 'Pausado'],
        ['en', 'Paused'],
        ['es', 'En pausa'],
      ]) {
        await app.executar(`window.__NODI__.evento('idioma', ${JSON.stringify(idioma)});`);
        await aguardar(async () => (await app.executar("return document.querySelector('.barra-selo')?.textContent")) === selo, { descricao: `${idioma}: the badge "${selo}"` });
        await esperar(300);
        const textos = await app.executar("return [...document.querySelectorAll('.barra *')].filter((e) => [...e.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim())).length");
        assert.ok(textos > 0, `${idioma}: no text in the bar`);
        cortes.push(...(await app.executar(CORTADOS)).map((c) => `bar, ${idioma}: ${c}`));
      }
      assert.deepEqual(cortes, []);
    },
  ));
