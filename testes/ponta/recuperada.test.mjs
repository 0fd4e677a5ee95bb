// A recording cut short (a fragmented screen video and a WAV whose header
// fell behind, no projeto.json) is recovered when nodi starts: its card on
// the start screen says so, and the project file is there.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { aguardar, comNodi, esperarInicio, exec, texto } from './nodi.mjs';

const PASTA = 'home/Videos/Nodi/Cortada.nodi';

async function midiaCortada() {
  const pasta = fs.mkdtempSync(path.join(os.tmpdir(), 'nodi-recuperada-'));
  const f = (n) => path.join(pasta, n);
  const ffmpeg = (...args) => exec('ffmpeg', ['-v', 'error', '-y', ...args]);
  await ffmpeg('-f', 'lavfi', '-i', 'testsrc2=s=320x180:r=30:d=3', '-c:v', 'libx264', '-preset', 'ultrafast', '-bf', '0', '-g', '30',
    '-pix_fmt', 'yuv420p', '-movflags', 'frag_keyframe+empty_moov', f('tela.mp4'));
  const tela = fs.readFileSync(f('tela.mp4'));
  fs.rmSync(pasta, { recursive: true, force: true });
  // 3 s of mono 16-bit silence whose header, as the writer left it 2 s
  // before the kill, declares 1 s.
  const wav = Buffer.alloc(44 + 48000 * 2 * 3);
  wav.write('RIFF', 0);
  wav.writeUInt32LE(48000 * 2 + 36, 4);
  wav.write('WAVEfmt ', 8);
  wav.writeUInt32LE(16, 16);
  wav.writeUInt16LE(1, 20);
  wav.writeUInt16LE(1, 22);
  wav.writeUInt32LE(48000, 24);
  wav.writeUInt32LE(96000, 28);
  wav.writeUInt16LE(2, 32);
  wav.writeUInt16LE(16, 34);
  wav.write('data', 36);
  wav.writeUInt32LE(48000 * 2, 40);
  return { [`${PASTA}/midia/tela.mp4`]: tela, [`${PASTA}/midia/microfone.wav`]: wav };
}

test('a recording cut short shows on the start screen as recovered', async () => {
  await comNodi({ config: { idioma: 'pt-BR' }, arquivos: await midiaCortada() }, async (app) => {
    await esperarInicio(app);
    await aguardar(async () => (await texto(app, '.cartao-recente .recente-nome')) === 'Cortada', {
      limiteMs: 20000,
      descricao: 'the recovered card',
    });
    assert.equal(await texto(app, '.cartao-recente .recente-recuperado'), 'Recuperada de uma gravação interrompida');
    const projeto = JSON.parse(fs.readFileSync(path.join(app.pasta, PASTA, 'projeto.json'), 'utf8'));
    assert.ok(Math.abs(projeto.gravacoes[0].duracao - 3) < 0.01, String(projeto.gravacoes[0].duracao));
    assert.equal(projeto.gravacoes[0].microfone?.canais, 1);
    assert.equal(fs.readFileSync(path.join(app.pasta, PASTA, 'midia/microfone.wav')).readUInt32LE(40), 48000 * 2 * 3);
    const [recente] = await app.chamar('listar_recentes', { limite: 5 });
    assert.equal(recente.recuperado, true);
  });
});
