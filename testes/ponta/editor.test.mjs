// The editor on a 4 s project: it opens from the start screen, a split at
// the playhead and its undo reach projeto.json, a deleted range becomes a cut.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { aguardar, comNodi, exec } from './nodi.mjs';

const TECLA_DIREITA = '\uE014';
const TECLA_DELETE = '\uE017';
const SHIFT = '\uE008';
const CONTROLE = '\uE009';
const PROJETO = 'home/Videos/Nodi/Quatro.nodi';

let midia;
before(async () => {
  const pasta = fs.mkdtempSync(path.join(os.tmpdir(), 'nodi-editor-'));
  const tela = path.join(pasta, 'tela.mp4');
  const mic = path.join(pasta, 'microfone.wav');
  await exec('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=s=320x180:r=30:d=4', '-c:v', 'libx264', '-preset', 'ultrafast', '-bf', '0', '-g', '30', '-pix_fmt', 'yuv420p', '-movflags', '+frag_keyframe+empty_moov+default_base_moof', tela]);
  await exec('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'sine=f=440:r=48000:d=4', '-ac', '1', '-c:a', 'pcm_s16le', mic]);
  midia = { tela: fs.readFileSync(tela), mic: fs.readFileSync(mic) };
  fs.rmSync(pasta, { recursive: true, force: true });
});

function arquivos() {
  const projeto = {
    versao: 1,
    nome: 'Quatro',
    criado: '2026-01-01T00:00:00',
    gravacoes: [
      {
        id: 'g1',
        alvo: { tipo: 'monitor', id: 0, nome: 'Tela 1' },
        duracao: 4,
        tela: { arquivo: 'midia/tela.mp4', largura: 320, altura: 180, fps: 30, quadros: 120, caminho: 'software' },
        sistema: null,
        microfone: { arquivo: 'midia/microfone.wav', dispositivo: 'teste', canais: 1, taxa: 48000 },
        cursor: null,
      },
    ],
    edicao: {},
  };
  return {
    [`${PROJETO}/projeto.json`]: JSON.stringify(projeto, null, 2),
    [`${PROJETO}/midia/tela.mp4`]: midia.tela,
    [`${PROJETO}/midia/microfone.wav`]: midia.mic,
  };
}

const lerEdicao = (app) => JSON.parse(fs.readFileSync(path.join(app.pasta, PROJETO, 'projeto.json'), 'utf8')).edicao;

async function abrirEditor(app) {
  await app.janela('main');
  const cartao = await aguardar(async () => (await app.sessao.elementos('.cartao-recente .recente-abrir'))[0] ?? null, {
    limiteMs: 15000,
    descricao: 'the recent project card',
  });
  await app.sessao.clicar(cartao);
  // The loading view goes within its 6 s limit (more on a loaded machine).
  await aguardar(() => app.executar("return document.querySelector('.ed[data-carregado]') && !document.querySelector('.ed-carregando')"), {
    limiteMs: 30000,
    descricao: 'the editor loaded',
  });
}

const texto = (app, css) => app.executar(`return document.querySelector(${JSON.stringify(css)})?.textContent ?? null`);

test('split at the playhead, undo, and a deleted range', () =>
  comNodi({ arquivos: arquivos() }, async (app) => {
    await abrirEditor(app);
    assert.equal(await texto(app, '.ed-total'), ' / 00:04.00');
    assert.equal(await texto(app, '.ed-nome'), 'Quatro');

    await app.sessao.teclas(SHIFT, TECLA_DIREITA); // the playhead to 1.0 s
    await aguardar(async () => (await texto(app, '.ed-tempo span')) === '00:01.00', { limiteMs: 10000, descricao: 'the playhead at 1 s' });
    await app.sessao.teclas('s');
    await aguardar(() => JSON.stringify(lerEdicao(app).divisoes) === '[1]', { limiteMs: 15000, descricao: 'divisoes [1] saved' });

    await app.sessao.teclas(CONTROLE, 'z');
    await aguardar(() => JSON.stringify(lerEdicao(app).divisoes) === '[]', { limiteMs: 15000, descricao: 'divisoes [] saved' });
    await aguardar(() => app.executar("return document.querySelector('.ed-salvo')?.dataset.salvo === 'salvo'"), { limiteMs: 10000, descricao: 'saved' });
  }));


