// The editor's library on 4 s projects: the media cards and the components
// list (seeking, selecting, restoring a cut).
import { test, before } from 'node:test';
import assert from 'node:assert/strict';

import { aguardar, apontar, comNodi, lerEdicao, TECLA, texto, textos } from './nodi.mjs';
import { aba, abrirEditor, arquivos, CONFIG, gerarMidia, PROJETO, tempo } from './biblioteca-projeto.mjs';

let midia;
before(async () => {
  midia = await gerarMidia();
});

test('a screen-only recording: one media card with the thumbnail; a tool and a zoom added at the playhead are listed', () =>
  comNodi({ config: CONFIG, arquivos: arquivos(midia, { microfone: false, miniatura: true }) }, async (app) => {
    await abrirEditor(app);
    assert.deepEqual(await textos(app, '.bb-cabeca [role="radio"]'), ['Biblioteca', 'Música']);
    assert.equal(await texto(app, '[data-conta-midia]'), '1');
    assert.deepEqual(await textos(app, '.bb-cartao .bb-nome'), ['Gravação']);
    assert.equal(await texto(app, '.bb-cartao .bb-tipo'), 'Tela · 320 × 180');
    assert.equal(await texto(app, '.bb-cartao .bb-duracao'), '00:04');
    // The project's thumbnail takes the screen icon's place.
    await aguardar(() => app.executar("return document.querySelector('.bb-cartao[data-midia=\"tela\"] img')?.naturalWidth === 160"), { descricao: 'the thumbnail' });
    // Nine tools in their order, the picture last.
    assert.deepEqual(
      await app.executar("return [...document.querySelectorAll('.bb-ferramenta')].map((b) => b.dataset.ferramenta)"),
      ['texto', 'seta', 'retangulo', 'destaque', 'blur', 'passo', 'teclas', 'linha', 'imagem'],
    );

    // Dragging a tool carries its type, to be copied.
    // (A scripted drag keeps effectAllowed at "none": what the page sets is read on the way.)
    const arrasto = await app.executar(`const dt = new DataTransfer();
      let efeito = null;
      Object.defineProperty(dt, 'effectAllowed', { get: () => efeito, set: (v) => (efeito = v) });
      document.querySelector('[data-ferramenta="seta"]').dispatchEvent(new DragEvent('dragstart', { bubbles: true, dataTransfer: dt }));
      return [dt.getData('application/x-nodi-anotacao'), dt.effectAllowed];`);
    assert.deepEqual(arrasto, ['seta', 'copy']);

    await aba(app, 'Componentes');
    await aguardar(async () => (await texto(app, '.bb-vazio')) === 'Nada sobre o vídeo ainda.', { descricao: 'the empty list' });
    // A tool click adds its annotation at the playhead.
    await aba(app, 'Anotações');
    await app.sessao.clicar(await app.sessao.elemento('[data-ferramenta="seta"]'));
    await aguardar(() => lerEdicao(app, PROJETO).anotacoes?.length === 1, { limiteMs: 15000, descricao: 'the arrow saved' });
    assert.deepEqual([lerEdicao(app, PROJETO).anotacoes[0].tipo, lerEdicao(app, PROJETO).anotacoes[0].inicio], ['seta', 0]);
    await aba(app, 'Componentes');
    await aguardar(async () => (await texto(app, '.bb-linha[data-componente="anotacao"] .bb-linha-nome')) === 'Seta', { descricao: 'the arrow listed' });
    await app.sessao.teclas('z'); // a zoom at the playhead, 0 s
    await aguardar(async () => (await texto(app, '.bb-linha[data-componente="zoom"] .bb-linha-nome')) === 'Zoom 2,0×', { descricao: 'the zoom listed' });
    assert.equal(await texto(app, '.bb-linha[data-componente="zoom"] .bb-inicio'), '00:00.0');
    // A click selects it and seeks just inside it.
    await app.sessao.clicar(await app.sessao.elemento('.bb-linha[data-componente="zoom"] .bb-linha-nome'));
    await tempo(app, '00:00.20');
    await aguardar(() => app.executar("return document.querySelector('.bb-linha[data-componente=\"zoom\"]').classList.contains('on')"), { descricao: 'the zoom selected' });
  }));

test('the components list seeks to a cut, selects it and restores it', () =>
  comNodi(
    {
      config: CONFIG,
      arquivos: arquivos(midia, {
        edicao: { cortes: [[2, 3]], anotacoes: [{ tipo: 'texto', texto: '  \n ', inicio: 0.2, fim: 1, x: 0.4, y: 0.45, w: 0.2, h: 0.06 }] },
      }),
    },
    async (app) => {
      await abrirEditor(app);
      assert.equal(await texto(app, '[data-conta-midia]'), '2');
      assert.deepEqual(await textos(app, '.bb-cartao .bb-nome'), ['Gravação', 'Microfone']);
      assert.equal(await texto(app, '.ed-total'), ' / 00:03.00');
      await aba(app, 'Componentes');
      const grupos = await textos(app, '.bb-grupo .bb-titulo');
      assert.deepEqual(grupos, ['Anotações1', 'Cortes1']);
      // A text of blanks goes by its type's name.
      assert.equal(await texto(app, '.bb-linha[data-componente="anotacao"] .bb-linha-nome'), 'Texto');
      assert.equal(await texto(app, '.bb-linha[data-componente="corte"] .bb-linha-nome'), 'Corte · −1,0 s');
      assert.equal(await texto(app, '.bb-linha[data-componente="corte"] .bb-inicio'), '00:02.0');

      // Half a second before the cut.
      await app.sessao.clicar(await app.sessao.elemento('.bb-linha[data-componente="corte"] .bb-linha-nome'));
      await tempo(app, '00:01.50');
      await aguardar(() => app.executar("return document.querySelector('.bb-linha[data-componente=\"corte\"]').classList.contains('on')"), { descricao: 'the cut selected' });

      // The delete button shows on hover and restores the cut.
      await apontar(app, '.bb-linha[data-componente="corte"]');
      const botao = '.bb-linha[data-componente="corte"] .bb-excluir';
      await aguardar(() => app.executar(`return getComputedStyle(document.querySelector(${JSON.stringify(botao)})).visibility === 'visible'`), {
        descricao: 'the delete button on hover',
      });
      assert.equal(await app.executar(`return document.querySelector(${JSON.stringify(botao)}).title`), 'Restaurar trecho');
      await app.sessao.clicar(await app.sessao.elemento(botao));
      await aguardar(() => JSON.stringify(lerEdicao(app, PROJETO).cortes) === '[]', { limiteMs: 15000, descricao: 'cortes [] saved' });
      await aguardar(async () => (await texto(app, '.ed-total')) === ' / 00:04.00', { descricao: 'the output length 00:04.00' });
      assert.equal(await texto(app, '.bb-linha[data-componente="corte"]'), null);
      assert.equal(lerEdicao(app, PROJETO).anotacoes.length, 1);

      // Enter on a focused annotation row selects it; the playhead, outside it, moves in.
      await app.executar("document.querySelector('.bb-linha[data-componente=\"anotacao\"]').focus()");
      await app.sessao.teclas(TECLA.enter);
      await tempo(app, '00:00.60');
      await aguardar(() => app.executar("return document.querySelector('.bb-linha[data-componente=\"anotacao\"]').classList.contains('on')"), {
        descricao: 'the annotation selected',
      });
    },
  ));

