// The silence dialog on real recordings: a tone with one pause from 10.0 to
// 11.0 s is listed, removed as a cut and undone; a tone without pauses lists
// nothing; Escape leaves the edit alone; the export dialog replaces it
// rather than stacking; no audio, no menu item.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { TECLA, abrirEditor as abrirProjeto, aguardar, comNodi, esperar, exec, lerEdicao, projetoEm, texto, trilha } from './nodi.mjs';

const SETA_DIREITA = '\uE014';
const SETA_ESQUERDA = '\uE012';
const DURACAO = 15;

// 16-bit mono 48 kHz: a 440 Hz tone at half scale, digital silence in [de, ate).
function wavTom(segundos, pausa = null) {
  const taxa = 48000;
  const n = segundos * taxa;
  const b = Buffer.alloc(44 + n * 2);
  b.write('RIFF', 0);
  b.writeUInt32LE(36 + n * 2, 4);
  b.write('WAVEfmt ', 8);
  b.writeUInt32LE(16, 16);
  b.writeUInt16LE(1, 20);
  b.writeUInt16LE(1, 22);
  b.writeUInt32LE(taxa, 24);
  b.writeUInt32LE(taxa * 2, 28);
  b.writeUInt16LE(2, 32);
  b.writeUInt16LE(16, 34);
  b.write('data', 36);
  b.writeUInt32LE(n * 2, 40);
  for (let i = 0; i < n; i++) {
    const mudo = pausa && i >= pausa[0] * taxa && i < pausa[1] * taxa;
    b.writeInt16LE(mudo ? 0 : Math.round(16384 * Math.sin((2 * Math.PI * 440 * i) / taxa)), 44 + i * 2);
  }
  return b;
}

let tela;
before(async () => {
  const pasta = fs.mkdtempSync(path.join(os.tmpdir(), 'nodi-silencios-'));
  const f = path.join(pasta, 'tela.mp4');
  await exec('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', `testsrc2=s=320x180:r=30:d=${DURACAO}`, '-c:v', 'libx264', '-preset', 'ultrafast', '-bf', '0', '-g', '30', '-pix_fmt', 'yuv420p', '-movflags', '+frag_keyframe+empty_moov+default_base_moof', f]);
  tela = fs.readFileSync(f);
  fs.rmSync(pasta, { recursive: true, force: true });
});

const PASTA = 'home/Videos/Nodi/Pausa.nodi';
const CONFIG = { idioma: 'pt-BR' };

// A project folder whose voice is `faixa` ('microfone' or 'sistema') with `wav`, or none.
const projeto = (faixa, wav) =>
  projetoEm(PASTA, {
    gravacao: { duracao: DURACAO, microfone: null, [faixa]: wav ? trilha(faixa) : null },
    arquivos: { 'midia/tela.mp4': tela, [`midia/${faixa}.wav`]: wav },
  });

const abrirEditor = (app) => abrirProjeto(app, 'Pausa.nodi');

// The Clip menu opened, its remove-silences item: [element, disabled].
async function itemSilencios(app) {
  await app.executar("[...document.querySelectorAll('.ed-menu-titulo')].find((b) => b.textContent === 'Clipe').click()");
  const ref = await aguardar(
    () => app.executar("return [...document.querySelectorAll('.ed-menu-lista .ctx-rotulo')].find((r) => r.textContent === 'Remover silêncios…')?.closest('.ctx-item') ?? null"),
    { descricao: 'the remove-silences item' },
  );
  const item = Object.values(ref)[0];
  return [item, (await app.sessao.atributo(item, 'aria-disabled')) === 'true'];
}

async function abrirDialogo(app) {
  const [item, desligado] = await itemSilencios(app);
  assert.equal(desligado, false);
  await app.sessao.clicar(item);
  await aguardar(() => app.executar("return !!document.querySelector('[role=dialog][aria-label=\"Remover silêncios\"]')"), { descricao: 'the dialog' });
}

const resumo = (app) => texto(app, '[data-resumo]');
const linhas = (app) =>
  app.executar("return [...document.querySelectorAll('.sl-linha')].map((l) => [...l.children].map((c) => c.textContent))");
const botaoRemover = (app) => app.executar("const b = document.querySelector('[data-acao=remover]'); return { texto: b.textContent.trim(), desligado: b.disabled }");

test('a pause from 10.0 to 11.0 s is listed, removed as one cut and undone', () =>
  comNodi({ config: CONFIG, arquivos: projeto('microfone', wavTom(DURACAO, [10, 11])) }, async (app) => {
    await abrirEditor(app);
    await abrirDialogo(app);
    await aguardar(async () => (await resumo(app)) === '1 trecho · 0,7 s a remover', { limiteMs: 15000, descricao: 'the summary of one stretch' });
    assert.deepEqual(await linhas(app), [['00:10.15 – 00:10.85', '0,7 s']]);
    assert.deepEqual(await botaoRemover(app), { texto: 'Remover 1', desligado: false });

    // A longer minimum (0.8 -> 1.1 s) asks again and finds nothing.
    // Focused, not clicked: a click would set the value under the pointer.
    await app.executar("document.querySelector('input[aria-label=\"Duração mínima\"]').focus()");
    for (let i = 0; i < 3; i++) await app.sessao.teclas(SETA_DIREITA);
    await aguardar(async () => (await resumo(app)) === '0 trechos · 0,0 s a remover', { limiteMs: 15000, descricao: 'no stretch of 1.1 s' });
    assert.equal(await texto(app, '.sl-corpo .deslizador:nth-of-type(2) .deslizador-valor'), '1,1 s');
    for (let i = 0; i < 3; i++) await app.sessao.teclas(SETA_ESQUERDA); // back to 0.8 s
    await aguardar(async () => (await resumo(app)) === '1 trecho · 0,7 s a remover', { limiteMs: 15000, descricao: 'the stretch again' });

    await app.sessao.clicar(await app.sessao.elemento('[data-acao=remover]'));
    assert.equal(await app.executar("return !!document.querySelector('.sl-fundo')"), false);
    await aguardar(() => JSON.stringify(lerEdicao(app, PASTA).cortes) === '[[10.15,10.85]]', { limiteMs: 15000, descricao: 'the cut saved' });
    await aguardar(async () => (await texto(app, '.ed-total')) === ' / 00:14.30', { descricao: 'the output 0.7 s shorter' });

    await app.sessao.teclas(TECLA.controle, 'z');
    await aguardar(() => JSON.stringify(lerEdicao(app, PASTA).cortes) === '[]', { limiteMs: 15000, descricao: 'the cut undone and saved' });
  }));

test('a tone without pauses lists nothing, and Escape leaves the edit as it was', () =>
  comNodi({ config: CONFIG, arquivos: projeto('sistema', wavTom(DURACAO)) }, async (app) => {
    await abrirEditor(app);
    await abrirDialogo(app);
    await aguardar(async () => (await resumo(app)) === '0 trechos · 0,0 s a remover', { limiteMs: 15000, descricao: 'the plural summary of none' });
    assert.deepEqual(await linhas(app), []);
    assert.equal(await app.executar("return !!document.querySelector('.sl-lista')"), false);
    assert.deepEqual(await botaoRemover(app), { texto: 'Remover', desligado: true });

    await app.sessao.teclas(TECLA.esc);
    await aguardar(() => app.executar("return !document.querySelector('.sl-fundo')"), { descricao: 'the dialog closed' });
    // Past the autosave pause: nothing was changed, nothing was written.
    await esperar(1500);
    assert.equal(await app.executar("return document.querySelector('.ed-salvo')?.dataset.salvo"), 'salvo');
    assert.deepEqual(lerEdicao(app, PASTA), {});
  }));

test('one dialog at a time: Ctrl+E over the silence dialog replaces it, and each Escape closes the one shown', () =>
  comNodi({ config: CONFIG, arquivos: projeto('microfone', wavTom(DURACAO, [10, 11])) }, async (app) => {
    await abrirEditor(app);
    await abrirDialogo(app);
    // [silence dialog, export dialog] on screen.
    const abertos = () => app.executar("return [!!document.querySelector('.sl-fundo'), !!document.querySelector('.ex-fundo')]");
    await app.sessao.teclas(TECLA.controle, 'e');
    await aguardar(async () => JSON.stringify(await abertos()) === '[false,true]', { descricao: 'the export dialog alone' });
    await app.sessao.teclas(TECLA.esc);
    await aguardar(async () => JSON.stringify(await abertos()) === '[false,false]', { descricao: 'the export dialog closed by Escape' });
    await app.sessao.teclas(TECLA.esc);
    assert.deepEqual(await abertos(), [false, false]);
    assert.equal(await app.executar("return !!document.querySelector('.ed[data-carregado]')"), true, 'the editor stays');
  }));

test('a recording without audio has the item disabled', () =>
  comNodi({ config: CONFIG, arquivos: projeto('microfone', null) }, async (app) => {
    await abrirEditor(app);
    const [, desligado] = await itemSilencios(app);
    assert.equal(desligado, true);
  }));
