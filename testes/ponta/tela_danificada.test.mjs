// A project whose screen video was cut to half its length: the editor
// opens it and says the screen video is damaged, in each language; a whole
// one shows no notice.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { abrirEditor, aguardar, comNodi, exec, projetoEm, texto } from './nodi.mjs';

const PROJETO = 'home/Videos/Nodi/Cortado.nodi';
const AVISOS = {
  'pt-BR': 'O vídeo de tela deste projeto está danificado: a prévia e a exportação podem parar antes do fim.',
  en: 'The screen video of this project is damaged: the preview and the export may stop before the end.',
  es: 'El video de pantalla de este proyecto está dañado: la vista previa y la exportación pueden detenerse antes del final.',
};

let tela;
before(async () => {
  const pasta = fs.mkdtempSync(path.join(os.tmpdir(), 'nodi-tela-danificada-'));
  const f = path.join(pasta, 'tela.mp4');
  await exec('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=s=320x180:r=30:d=4', '-c:v', 'libx264', '-preset', 'ultrafast', '-bf', '0', '-g', '30', '-pix_fmt', 'yuv420p', '-movflags', '+frag_keyframe+empty_moov+default_base_moof', f]);
  tela = fs.readFileSync(f);
  fs.rmSync(pasta, { recursive: true, force: true });
});

const arquivos = (bytes) => projetoEm(PROJETO, { gravacao: { microfone: null }, arquivos: { 'midia/tela.mp4': bytes } });

for (const [idioma, aviso] of Object.entries(AVISOS)) {
  test(`a screen video cut to half is told on opening (${idioma})`, () =>
    comNodi({ config: { idioma }, arquivos: arquivos(tela.subarray(0, tela.length >> 1)) }, async (app) => {
      await abrirEditor(app, path.basename(PROJETO));
      await aguardar(async () => (await texto(app, '.aviso-tela-danificada span')) === aviso, {
        limiteMs: 10000,
        descricao: 'the damaged screen video notice',
      });
    }));
}

test('a whole screen video shows no notice', () =>
  comNodi({ config: { idioma: 'en' }, arquivos: arquivos(tela) }, async (app) => {
    await abrirEditor(app, path.basename(PROJETO));
    assert.equal(await texto(app, '.aviso-tela-danificada'), null);
  }));
