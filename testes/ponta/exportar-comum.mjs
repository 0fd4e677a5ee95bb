// What the export tests share: the 1280x720 (4 s and 20 s) and 1920x1080
// (4 s) recordings, the project folder made of them, and the dialog's steps.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { aguardar, exec, projetoEm, texto } from './nodi.mjs';

export const PROJETO = 'home/Videos/Nodi/Quatro.nodi';
// No reveal: a test display has no file manager to show the file in.
export const CONFIG = { idioma: 'pt-BR', exportacao: { formato: 'mp4', altura: 1080, fps: 30, qualidade: 'padrao', abrir_pasta: false } };

// nome -> [duration s, size]
const GRAVACOES = { 4: [4, '1280x720'], 20: [20, '1280x720'], hd: [4, '1920x1080'] };

// The screen video and microphone of each recording named (keys of GRAVACOES).
export async function gerarMidias(nomes) {
  const pasta = fs.mkdtempSync(path.join(os.tmpdir(), 'nodi-exportar-'));
  const midias = {};
  for (const nome of nomes) {
    const [d, tamanho] = GRAVACOES[nome];
    const tela = path.join(pasta, `tela${nome}.mp4`);
    const mic = path.join(pasta, `mic${nome}.wav`);
    await exec('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', `testsrc2=s=${tamanho}:r=30:d=${d}`, '-c:v', 'libx264', '-preset', 'ultrafast', '-bf', '0', '-g', '30', '-pix_fmt', 'yuv420p', '-movflags', '+frag_keyframe+empty_moov+default_base_moof', tela]);
    await exec('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', `sine=f=440:r=48000:d=${d}`, '-ac', '1', '-c:a', 'pcm_s16le', mic]);
    midias[nome] = { tela: fs.readFileSync(tela), mic: fs.readFileSync(mic) };
  }
  fs.rmSync(pasta, { recursive: true, force: true });
  return midias;
}

// The project folder of one recording of `midias`, with `edicao`.
export const arquivos = (midias, nome, edicao = {}) => {
  const [duracao, tamanho] = GRAVACOES[nome];
  const [largura, altura] = tamanho.split('x').map(Number);
  return projetoEm(PROJETO, {
    gravacao: { duracao, largura, altura },
    edicao,
    arquivos: { 'midia/tela.mp4': midias[nome].tela, 'midia/microfone.wav': midias[nome].mic },
  });
};

export const clicarEm = async (app, css) => app.sessao.clicar(await aguardar(async () => (await app.sessao.elementos(css))[0] ?? null, { limiteMs: 15000, descricao: css }));

export async function abrirEditor(app) {
  await app.janela('main');
  await clicarEm(app, '.cartao-recente[data-caminho$="Quatro.nodi"] .recente-abrir');
  await aguardar(() => app.executar("return document.querySelector('.ed[data-carregado]') && !document.querySelector('.ed-carregando')"), {
    limiteMs: 30000,
    descricao: 'the editor loaded',
  });
}

export const esperarEscolhas = (app) =>
  aguardar(() => app.executar("return !!document.querySelector('.ex-cartao [data-predefinicao]')"), { limiteMs: 15000, descricao: 'the export choices' });

export async function abrirDialogo(app) {
  await abrirEditor(app);
  await aguardar(() => app.executar("const b = document.querySelector('.ed-exportar'); return !!b && !b.disabled"), { descricao: 'the export button enabled' });
  await clicarEm(app, '.ed-exportar');
  await esperarEscolhas(app);
}

// Picks a preset, waits for its summary, exports; the destination file.
export async function exportarCom(app, predefinicao, detalhes) {
  await clicarEm(app, `[data-predefinicao="${predefinicao}"]`);
  await aguardar(async () => (await texto(app, '[data-detalhes]')) === detalhes, { limiteMs: 15000, descricao: `the summary "${detalhes}"` });
  const destino = await app.executar("return document.querySelector('[data-destino]')?.dataset.destino ?? ''");
  assert.ok(destino.startsWith('/'), destino);
  await aguardar(() => app.executar("return !document.querySelector('[data-acao=\"exportar\"]').disabled"), { descricao: 'Export enabled' });
  await clicarEm(app, '[data-acao="exportar"]');
  return destino;
}

export async function esperarFim(app, fase) {
  await aguardar(() => app.executar(`return document.querySelector('.ex-progresso')?.dataset.fase === ${JSON.stringify(fase)}`), {
    limiteMs: 180000,
    descricao: `the export ${fase}`,
  });
}

export async function sondar(arquivo) {
  const { stdout } = await exec('ffprobe', ['-v', 'error', '-show_entries', 'stream=codec_type,codec_name,width,height', '-of', 'json', arquivo]);
  return JSON.parse(stdout).streams;
}
