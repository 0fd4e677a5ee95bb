// Exporting from the editor's dialog on a 1280x720 project: the light GIF
// preset, the YouTube preset (clamped to the recording) and a cancelled run.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { aguardar, comNodi, exec, projetoEm, texto } from './nodi.mjs';

const PROJETO = 'home/Videos/Nodi/Quatro.nodi';
// No reveal: a test display has no file manager to show the file in.
const CONFIG = { idioma: 'pt-BR', exportacao: { formato: 'mp4', altura: 1080, fps: 30, qualidade: 'padrao', abrir_pasta: false } };

const midias = {};
before(async () => {
  const pasta = fs.mkdtempSync(path.join(os.tmpdir(), 'nodi-exportar-'));
  for (const d of [4, 20]) {
    const tela = path.join(pasta, `tela${d}.mp4`);
    const mic = path.join(pasta, `mic${d}.wav`);
    await exec('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', `testsrc2=s=1280x720:r=30:d=${d}`, '-c:v', 'libx264', '-preset', 'ultrafast', '-bf', '0', '-g', '30', '-pix_fmt', 'yuv420p', '-movflags', '+frag_keyframe+empty_moov+default_base_moof', tela]);
    await exec('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', `sine=f=440:r=48000:d=${d}`, '-ac', '1', '-c:a', 'pcm_s16le', mic]);
    midias[d] = { tela: fs.readFileSync(tela), mic: fs.readFileSync(mic) };
  }
  fs.rmSync(pasta, { recursive: true, force: true });
});

const arquivos = (d) =>
  projetoEm(PROJETO, { gravacao: { duracao: d, largura: 1280, altura: 720 }, arquivos: { 'midia/tela.mp4': midias[d].tela, 'midia/microfone.wav': midias[d].mic } });

const clicarEm = async (app, css) => app.sessao.clicar(await aguardar(async () => (await app.sessao.elementos(css))[0] ?? null, { limiteMs: 15000, descricao: css }));

async function abrirDialogo(app) {
  await app.janela('main');
  await clicarEm(app, '.cartao-recente[data-caminho$="Quatro.nodi"] .recente-abrir');
  await aguardar(() => app.executar("return document.querySelector('.ed[data-carregado]') && !document.querySelector('.ed-carregando')"), {
    limiteMs: 30000,
    descricao: 'the editor loaded',
  });
  await aguardar(() => app.executar("const b = document.querySelector('.ed-exportar'); return !!b && !b.disabled"), { descricao: 'the export button enabled' });
  await clicarEm(app, '.ed-exportar');
  await aguardar(() => app.executar("return !!document.querySelector('.ex-cartao [data-predefinicao]')"), { limiteMs: 15000, descricao: 'the export choices' });
}

// Picks a preset, waits for its summary, exports; the destination file.
async function exportarCom(app, predefinicao, detalhes) {
  await clicarEm(app, `[data-predefinicao="${predefinicao}"]`);
  await aguardar(async () => (await texto(app, '[data-detalhes]')) === detalhes, { limiteMs: 15000, descricao: `the summary "${detalhes}"` });
  const destino = await app.executar("return document.querySelector('[data-destino]')?.dataset.destino ?? ''");
  assert.ok(destino.startsWith('/'), destino);
  await aguardar(() => app.executar("return !document.querySelector('[data-acao=\"exportar\"]').disabled"), { descricao: 'Export enabled' });
  await clicarEm(app, '[data-acao="exportar"]');
  return destino;
}

async function esperarFim(app, fase) {
  await aguardar(() => app.executar(`return document.querySelector('.ex-progresso')?.dataset.fase === ${JSON.stringify(fase)}`), {
    limiteMs: 180000,
    descricao: `the export ${fase}`,
  });
}

async function sondar(arquivo) {
  const { stdout } = await exec('ffprobe', ['-v', 'error', '-show_entries', 'stream=codec_type,codec_name,width,height', '-of', 'json', arquivo]);
  return JSON.parse(stdout).streams;
}

const parciais = (pasta) => fs.readdirSync(pasta).filter((n) => n.endsWith('.parcial'));

test('the light GIF preset shows its summary and exports an 852x480 GIF', () =>
  comNodi({ config: CONFIG, arquivos: arquivos(4) }, async (app) => {
    await abrirDialogo(app);
    const destino = await exportarCom(app, 'exportar.gifLeve', '00:04 · 852 × 480 · 15 fps');
    assert.ok(destino.endsWith('.gif'), destino);
    await esperarFim(app, 'concluido');
    assert.equal(await texto(app, '[data-titulo]'), 'Exportação concluída');
    assert.equal(await texto(app, '[data-porcento]'), '100%');
    const [v] = await sondar(destino);
    assert.deepEqual([v.codec_name, v.width, v.height], ['gif', 852, 480]);
    // Closed from the finished view, the dialog offers a new export.
    await clicarEm(app, '[data-acao="fechar"]');
    assert.equal(await app.executar("return !!document.querySelector('.ex-fundo')"), false);
  }));

test('the YouTube preset exports H.264 at the recording size with AAC', () =>
  comNodi({ config: CONFIG, arquivos: arquivos(4) }, async (app) => {
    await abrirDialogo(app);
    const destino = await exportarCom(app, 'exportar.youtube', '00:04 · 1280 × 720 · 60 fps · com áudio');
    assert.ok(destino.endsWith('.mp4'), destino);
    await esperarFim(app, 'concluido');
    const fluxos = await sondar(destino);
    const v = fluxos.find((f) => f.codec_type === 'video');
    const a = fluxos.find((f) => f.codec_type === 'audio');
    assert.deepEqual([v.codec_name, v.width, v.height], ['h264', 1280, 720]);
    assert.equal(a?.codec_name, 'aac');
    const config = JSON.parse(fs.readFileSync(path.join(app.env.APPDATA, 'com.kel.nodi', 'config.json'), 'utf8'));
    assert.deepEqual(config.exportacao, { formato: 'mp4', altura: 720, fps: 60, qualidade: 'alta', abrir_pasta: false });
  }));

test('a cancelled export ends cancelled and leaves no partial file', () =>
  comNodi({ config: CONFIG, arquivos: arquivos(20) }, async (app) => {
    await abrirDialogo(app);
    const destino = await exportarCom(app, 'exportar.youtube', '00:20 · 1280 × 720 · 60 fps · com áudio');
    await clicarEm(app, '[data-acao="cancelar"]');
    await clicarEm(app, '[data-acao="confirmar-cancelar"]');
    await esperarFim(app, 'cancelado');
    assert.equal(await texto(app, '[data-titulo]'), 'Exportação cancelada');
    assert.equal(fs.existsSync(destino), false);
    await aguardar(() => parciais(path.dirname(destino)).length === 0, { limiteMs: 15000, descricao: 'no partial file' });
  }));
