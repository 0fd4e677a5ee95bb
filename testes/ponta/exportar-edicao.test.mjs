// Exporting what the editor holds: the 9:16 preset with Export at once on a
// 1920x1080 recording, and the dialog of an edit cut whole.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';

import { TECLA, aguardar, clicar, comNodi, texto } from './nodi.mjs';
import { CONFIG, abrirDialogo, abrirEditor, arquivos, esperarEscolhas, esperarFim, gerarMidias, sondar } from './exportar-comum.mjs';

let midias;
before(async () => {
  midias = await gerarMidias(['hd', 4]);
});

test('the 9:16 preset with Export at once exports the vertical 1080x1920', () =>
  comNodi({ config: CONFIG, arquivos: arquivos(midias, 'hd') }, async (app) => {
    await abrirDialogo(app);
    await aguardar(() => app.executar("return !document.querySelector('[data-acao=\"exportar\"]').disabled"), { descricao: 'Export enabled' });
    const destino = await app.executar("return document.querySelector('[data-destino]').dataset.destino");
    // Both clicks in one script: nothing reaches the back end between them.
    await app.executar(`document.querySelector('[data-predefinicao="exportar.redeSocial"]').click();
      document.querySelector('[data-acao="exportar"]').click();`);
    await esperarFim(app, 'concluido');
    const v = (await sondar(destino)).find((f) => f.codec_type === 'video');
    assert.deepEqual([v.width, v.height], [1080, 1920]);
  }));

test('an edit cut whole still opens the dialog, from the File menu and Ctrl+E, with Export disabled', () =>
  comNodi({ config: CONFIG, arquivos: arquivos(midias, 4, { cortes: [[0, 4]] }) }, async (app) => {
    await abrirEditor(app);
    assert.equal(await app.executar("return document.querySelector('.ed-exportar').disabled"), true, 'the title-bar button');
    const exportarDesligado = async () => {
      await esperarEscolhas(app);
      await aguardar(async () => (await texto(app, '[data-detalhes]'))?.startsWith('00:00 · '), { limiteMs: 15000, descricao: 'the estimate of nothing' });
      return app.executar("return document.querySelector('[data-acao=\"exportar\"]').disabled");
    };
    const fechado = () => aguardar(() => app.executar("return !document.querySelector('.ex-fundo')"), { descricao: 'the dialog closed' });

    await app.executar("[...document.querySelectorAll('.ed-menu-titulo')].find((b) => b.textContent === 'Arquivo').click()");
    await clicar(app, '.ed-menu-lista .ctx-item:not(.off)', 'Exportar…Ctrl E');
    assert.equal(await exportarDesligado(), true, 'from the menu');
    await app.sessao.teclas(TECLA.esc);
    await fechado();

    await app.sessao.teclas(TECLA.controle, 'e');
    assert.equal(await exportarDesligado(), true, 'from Ctrl+E');
  }));
