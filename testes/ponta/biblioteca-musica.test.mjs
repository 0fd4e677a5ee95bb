// The editor's music tab: a real import through the native dialog's
// stand-in, settings kept on replacement, a refused file, removal.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import { aguardar, clicar, comNodi, lerEdicao, texto } from './nodi.mjs';
import { aba, abrirEditor, arquivos, CONFIG, gerarMidia, PROJETO } from './biblioteca-projeto.mjs';

const TECLA_DIREITA = '\uE014';

let midia;
before(async () => {
  midia = await gerarMidia();
});

test('music: import, settings kept on replacement, a refused file, removal', () =>
  comNodi(
    {
      config: CONFIG,
      arquivos: {
        ...arquivos(midia),
        'entrada/tom.flac': midia['tom.flac'],
        'entrada/outro tom.wav': midia['outro tom.wav'],
        'entrada/ruim.mp3': 'not audio at all',
      },
    },
    async (app) => {
      const entrada = (n) => path.join(app.pasta, 'entrada', n);
      await abrirEditor(app);
      await aba(app, 'Música');
      const srcAudio = () => app.executarNaPrevia("return document.querySelector('.pv-video audio')?.src ?? ''");
      const audio0 = await aguardar(async () => (await srcAudio()) || null, { limiteMs: 20000, descricao: 'the preview audio' });

      app.responderDialogos(entrada('tom.flac'));
      await clicar(app, '[data-acao="importar-musica"]');
      await aguardar(async () => (await texto(app, '[data-nome-musica]')) === 'tom', { limiteMs: 60000, descricao: 'the music card' });
      assert.equal(await texto(app, '[data-duracao-musica]'), '00:02');
      assert.deepEqual(
        app.dialogosPedidos().map((d) => [d.tipo, d.titulo]),
        [['arquivo', 'Escolher música']],
      );
      const musica = await aguardar(() => lerEdicao(app, PROJETO).musica ?? null, { limiteMs: 15000, descricao: 'musica saved' });
      assert.match(musica.arquivo, /^midia\/musica-\d+\.wav$/);
      assert.ok(fs.existsSync(path.join(app.pasta, PROJETO, musica.arquivo)));
      assert.deepEqual([musica.nome, Math.round(musica.duracao * 10) / 10, musica.volume, musica.abafar, musica.repetir], ['tom', 2, 0.3, true, true]);
      // The preview audio follows the new mix.
      await aguardar(async () => (await srcAudio()) !== audio0, { limiteMs: 15000, descricao: 'a new preview audio' });

      // 60 % and no ducking, then another file: both stay.
      // The slider moved by the keyboard, as a user would: 30 steps of 1 %.
      await app.executar("document.querySelector('.bb-musica input[type=range]').focus()");
      for (let i = 0; i < 30; i++) await app.sessao.teclas(TECLA_DIREITA);
      await clicar(app, '.bb-opcao [role="switch"][aria-label="Abaixar na voz"]');
      await aguardar(() => lerEdicao(app, PROJETO).musica?.volume === 0.6 && lerEdicao(app, PROJETO).musica?.abafar === false, { limiteMs: 15000, descricao: '60 % without ducking saved' });
      app.responderDialogos(entrada('outro tom.wav'));
      await clicar(app, '[data-acao="trocar-musica"]');
      await aguardar(async () => (await texto(app, '[data-nome-musica]')) === 'outro tom', { limiteMs: 60000, descricao: 'the new music card' });
      const trocada = await aguardar(
        () => {
          const m = lerEdicao(app, PROJETO).musica;
          return m?.nome === 'outro tom' ? m : null;
        },
        { limiteMs: 15000, descricao: 'the replacement saved' },
      );
      assert.deepEqual([Math.round(trocada.duracao * 10) / 10, trocada.volume, trocada.abafar, trocada.repetir], [3, 0.6, false, true]);
      assert.equal(await texto(app, '.bb-musica .deslizador-valor'), '60%');

      // A file that is not audio: its error under the button, the edit unchanged.
      app.responderDialogos(entrada('ruim.mp3'));
      await clicar(app, '[data-acao="trocar-musica"]');
      const erro = await aguardar(() => texto(app, '[data-erro-musica]'), { limiteMs: 30000, descricao: 'the error text' });
      assert.match(erro, /arquivo de áudio não reconhecido/);
      await aguardar(() => app.executar("return !document.querySelector('[data-acao=\"trocar-musica\"]').disabled"), { descricao: 'the button back' });
      assert.deepEqual(lerEdicao(app, PROJETO).musica, trocada);
      assert.equal(await texto(app, '[data-nome-musica]'), 'outro tom');

      // A cancelled dialog does nothing; removing the music commits null.
      app.responderDialogos('');
      await clicar(app, '[data-acao="trocar-musica"]');
      await clicar(app, '[data-acao="remover-musica"]');
      await aguardar(() => lerEdicao(app, PROJETO).musica === null, { limiteMs: 15000, descricao: 'musica null saved' });
      assert.equal(await texto(app, '[data-acao="importar-musica"] span'), 'Importar música…');
    },
  ));
