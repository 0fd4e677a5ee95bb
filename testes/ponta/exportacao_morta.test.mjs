// nodi-exportar killed mid-way into a folder of the user's leaves its
// twin there; the next start of nodi removes it, and its entry in the data
// folder.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { aguardar, comNodi, esperarInicio, exec, PASTA_BUILD, prepararPasta, projetoEm } from './nodi.mjs';

const EXPORTAR = path.join(PASTA_BUILD, 'ferramentas/nodi-exportar/nodi-exportar');
const PROJETO = 'home/Videos/Nodi/Longo.nodi';

// Runs the export until it reports `quadros` frames done, then SIGKILL.
function exportarEMatar(env, projeto, destino, quadros) {
  return new Promise((resolve, reject) => {
    const p = spawn(EXPORTAR, [projeto, '--altura', '720', '--arquivo', destino], { env, stdio: ['ignore', 'pipe', 'ignore'] });
    let resto = '';
    let morto = false;
    p.stdout.on('data', (b) => {
      resto += b;
      const linhas = resto.split('\n');
      resto = linhas.pop();
      for (const l of linhas) {
        const m = JSON.parse(l);
        if (!morto && m.fase === 'exportando' && m.quadros >= quadros) {
          morto = true;
          p.kill('SIGKILL');
        }
      }
    });
    p.on('exit', (codigo, sinal) => (sinal === 'SIGKILL' ? resolve() : reject(new Error(`nodi-exportar ended by itself: ${codigo}`))));
  });
}

test('a twin left by a killed export in another folder is gone after a start', async () => {
  const bruto = path.join(prepararPasta().pasta, 'tela.mp4');
  await exec('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=s=320x180:r=30:d=20', '-c:v', 'libx264', '-preset', 'ultrafast', '-bf', '0', '-g', '30', '-pix_fmt', 'yuv420p', '-movflags', '+frag_keyframe+empty_moov+default_base_moof', bruto]);
  const arquivos = projetoEm(PROJETO, { gravacao: { duracao: 20, microfone: null }, arquivos: { 'midia/tela.mp4': fs.readFileSync(bruto) } });
  fs.rmSync(path.dirname(bruto), { recursive: true, force: true });
  const { pasta, env } = prepararPasta({ config: { idioma: 'en' }, arquivos });
  const outra = path.join(pasta, 'home/Área de trabalho');
  fs.mkdirSync(outra, { recursive: true });
  const destino = path.join(outra, 'Longo.mp4');
  await exportarEMatar(env, path.join(pasta, PROJETO), destino, 5);
  const entradas = path.join(env.APPDATA, 'com.kel.nodi/exportacoes');
  assert.ok(fs.existsSync(`${destino}.parcial`), 'the twin the kill left');
  assert.equal(fs.readdirSync(entradas).length, 1);

  await comNodi({ pasta }, async (app) => {
    await esperarInicio(app);
    await aguardar(() => !fs.existsSync(`${destino}.parcial`), { limiteMs: 20000, descricao: 'the twin removed' });
    await aguardar(() => fs.readdirSync(entradas).length === 0, { limiteMs: 5000, descricao: 'the entry removed' });
    assert.equal(fs.existsSync(destino), false);
  });
});
