// A 4 s project for the library's end-to-end tests (a screen video and,
// unless left out, a microphone), the audio files its music tab imports,
// and the steps that open it.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { abrirEditor as abrirProjeto, aguardar, clicar, exec, projetoEm, texto } from './nodi.mjs';

export const PROJETO = 'home/Videos/Nodi/Quatro.nodi';
export const CONFIG = { idioma: 'pt-BR' };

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

export const arquivos = (midia, { microfone = true, miniatura = false, edicao = {} } = {}) =>
  projetoEm(PROJETO, {
    gravacao: microfone ? {} : { microfone: null },
    edicao,
    arquivos: {
      'midia/tela.mp4': midia['tela.mp4'],
      'midia/microfone.wav': microfone ? midia['microfone.wav'] : null,
      'miniatura.jpg': miniatura ? midia['miniatura.jpg'] : null,
    },
  });

export async function abrirEditor(app) {
  await abrirProjeto(app);
  await aguardar(() => app.executar("return !!document.querySelector('.ed-biblioteca .bb')"), { descricao: 'the library' });
}

export const aba = (app, rotulo) => clicar(app, '.ed-biblioteca [role="radio"]', rotulo);
export const tempo = (app, esperado) =>
  aguardar(async () => (await texto(app, '.ed-tempo span')) === esperado, { limiteMs: 10000, descricao: `the playhead at ${esperado}` });
