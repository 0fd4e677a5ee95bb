// A 4 s project for the library's end-to-end tests (a screen video and,
// unless left out, a microphone), the audio files its music tab imports,
// and the steps that open it and read it back.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { abrirEditor as abrirProjeto, aguardar, clicar, exec } from './nodi.mjs';

export const PROJETO = 'home/Videos/Nodi/Quatro.nodi';
export const CONFIG = { idioma: 'pt-BR' };
const ELEMENTO = 'element-6066-11e4-a52e-4f735466cecf';

export async function gerarMidia() {
  const pasta = fs.mkdtempSync(path.join(os.tmpdir(), 'nodi-biblioteca-'));
  const f = (n) => path.join(pasta, n);
  const ffmpeg = (...args) => exec('ffmpeg', ['-v', 'error', '-y', ...args]);
  await ffmpeg('-f', 'lavfi', '-i', 'testsrc2=s=320x180:r=30:d=4', '-c:v', 'libx264', '-preset', 'ultrafast', '-bf', '0', '-g', '30', '-pix_fmt', 'yuv420p', f('tela.mp4'));
  await ffmpeg('-f', 'lavfi', '-i', 'sine=f=440:r=48000:d=4', '-ac', '1', '-c:a', 'pcm_s16le', f('microfone.wav'));
  await ffmpeg('-f', 'lavfi', '-i', 'sine=f=660:r=44100:d=2', '-ac', '2', '-c:a', 'flac', f('tom.flac'));
  await ffmpeg('-f', 'lavfi', '-i', 'sine=f=330:r=44100:d=3', '-ac', '1', '-c:a', 'pcm_s16le', f('outro tom.wav'));
  await ffmpeg('-f', 'lavfi', '-i', 'color=c=blue:s=160x90', '-frames:v', '1', f('miniatura.jpg'));
  const midia = Object.fromEntries(['tela.mp4', 'microfone.wav', 'tom.flac', 'outro tom.wav', 'miniatura.jpg'].map((n) => [n, fs.readFileSync(f(n))]));
  fs.rmSync(pasta, { recursive: true, force: true });
  return midia;
}

export function arquivos(midia, { microfone = true, miniatura = false, edicao = {} } = {}) {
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
        microfone: microfone ? { arquivo: 'midia/microfone.wav', dispositivo: 'teste', canais: 1, taxa: 48000 } : null,
        cursor: null,
      },
    ],
    edicao,
  };
  const r = { [`${PROJETO}/projeto.json`]: JSON.stringify(projeto, null, 2), [`${PROJETO}/midia/tela.mp4`]: midia['tela.mp4'] };
  if (microfone) r[`${PROJETO}/midia/microfone.wav`] = midia['microfone.wav'];
  if (miniatura) r[`${PROJETO}/miniatura.jpg`] = midia['miniatura.jpg'];
  return r;
}

export const lerEdicao = (app) => JSON.parse(fs.readFileSync(path.join(app.pasta, PROJETO, 'projeto.json'), 'utf8')).edicao;
export const texto = (app, css) => app.executar(`return document.querySelector(${JSON.stringify(css)})?.textContent ?? null`);
export const textos = (app, css) => app.executar(`return [...document.querySelectorAll(${JSON.stringify(css)})].map((e) => e.textContent)`);

export async function abrirEditor(app) {
  await abrirProjeto(app);
  await aguardar(() => app.executar("return !!document.querySelector('.ed-biblioteca .bb')"), { descricao: 'the library' });
}

export const aba = (app, rotulo) => clicar(app, '.ed-biblioteca [role="radio"]', rotulo);
export const tempo = (app, esperado) =>
  aguardar(async () => (await texto(app, '.ed-tempo span')) === esperado, { limiteMs: 10000, descricao: `the playhead at ${esperado}` });

// The pointer over an element, as a user hovering it.
export async function apontar(app, css) {
  const el = await app.sessao.elemento(css);
  await app.sessao.pedir('POST', '/actions', {
    actions: [{ type: 'pointer', id: 'rato', parameters: { pointerType: 'mouse' }, actions: [{ type: 'pointerMove', duration: 0, origin: { [ELEMENTO]: el }, x: 0, y: 0 }] }],
  });
  await app.sessao.pedir('DELETE', '/actions');
}

