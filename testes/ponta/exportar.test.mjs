// Exporting from the editor's dialog on a 1280x720 project: the light GIF
// preset, the YouTube preset (clamped to the recording) and a cancelled run.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import { comNodi, aguardar, texto } from './nodi.mjs';
import { CONFIG, abrirDialogo, arquivos as arquivosDe, clicarEm, esperarFim, exportarCom, gerarMidias, sondar } from './exportar-comum.mjs';

let midias;
before(async () => {
  midias = await gerarMidias([4, 20]);
});

const arquivos = (d) => arquivosDe(midias, d);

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
    // The title bar's progress ring while it runs.
    const anel = await aguardar(() => app.executar("const r = document.querySelector('.ed-anel')?.getBoundingClientRect(); return r ? [r.width, r.height] : null"), {
      descricao: 'the progress ring',
    });
    assert.deepEqual(anel, [12, 12]);
    await clicarEm(app, '[data-acao="cancelar"]');
    await clicarEm(app, '[data-acao="confirmar-cancelar"]');
    await esperarFim(app, 'cancelado');
    assert.equal(await texto(app, '[data-titulo]'), 'Exportação cancelada');
    assert.equal(fs.existsSync(destino), false);
    await aguardar(() => parciais(path.dirname(destino)).length === 0, { limiteMs: 15000, descricao: 'no partial file' });
  }));
