// Annotations in the editor: a project file's stored pictures never reach
// the page (they are composed again from their records), the page's text
// widths are the widths the export's renderer draws, and annotations are
// added from the menu and the T key, moved and resized by their handles and
// undone.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';

import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { aguardar, comNodi, exec, lerEdicao, PASTA_BUILD, TECLA } from './nodi.mjs';
import { abrirEditor, arquivosProjeto, arrastar, clicarEm, gerarMidia, PROJETO } from './editor-preview-projeto.mjs';

const RASTERIZAR = path.join(PASTA_BUILD, 'testes/exportacao/nodi-rasterizar-svg');
const SEM_ZOOM = { cortes: [], zooms: [] };

const anotacao = (campos) => ({
  tipo: 'texto',
  inicio: 0,
  fim: 4,
  x: 0.1,
  y: 0.1,
  w: 0.2,
  h: 0.06,
  texto: 'Oi',
  peso: 600,
  tamanho: 28,
  cor: '#ffffff',
  espessura: 4,
  fundo: true,
  animacao: 'nenhuma',
  svg: '',
  caixa: [0, 0, 0, 0],
  ...campos,
});

let midia;
let midia1080;
before(async () => {
  midia = await gerarMidia();
  midia1080 = await gerarMidia({ largura: 1920, altura: 1080 });
});

test('stored pictures from the project file never run: every annotation is composed again on open', () => {
  const hostis = [
    anotacao({
      svg: '<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10" onload="window.__x=1"><image href="nada.png" onerror="window.__y=1"/></svg>',
    }),
    anotacao({ tipo: 'blur', svg: '<img src="nada.png" onerror="window.__z=1">' }),
    // (A weight that is not a number does not get past the back end's reading.)
    anotacao({ tipo: 'passo', texto: '2', cor: '"/><img src="nada.png" onerror="window.__w=1">', peso: 700 }),
  ];
  return comNodi({ arquivos: arquivosProjeto(midia, { edicao: { ...SEM_ZOOM, anotacoes: hostis } }) }, async (app) => {
    await abrirEditor(app);
    await aguardar(() => app.executar(`return !!document.querySelector('.an-item[data-anotacao="2"] svg')`), {
      limiteMs: 15000,
      descricao: 'the step composed',
    });
    const pagina = await app.executar(`
      const itens = [...document.querySelectorAll('.an-item')];
      return {
        marcas: [window.__x, window.__y, window.__z, window.__w].map((v) => v === undefined),
        manipuladores: [...document.querySelectorAll('.an-camada *')].flatMap((e) => [...e.attributes].map((a) => a.name)).filter((n) => n.startsWith('on')),
        estranhos: document.querySelectorAll('.an-camada image, .an-camada img, .an-camada script, .an-camada foreignObject').length,
        familia: document.querySelector('.an-item[data-anotacao="0"] text')?.getAttribute('font-family'),
        blur: document.querySelector('.an-item[data-anotacao="1"]').innerHTML,
      };`);
    assert.deepEqual(pagina.marcas, [true, true, true, true]);
    assert.deepEqual(pagina.manipuladores, []);
    assert.equal(pagina.estranhos, 0);
    assert.equal(pagina.familia, "'Nodi Anotacao', Geist");
    assert.equal(pagina.blur, '');
    // The composed edit is saved in place of the file's.
    const salvas = await aguardar(
      () => {
        const a = lerEdicao(app, PROJETO).anotacoes;
        return a[0].svg.includes('Nodi Anotacao') ? a : null;
      },
      { limiteMs: 10000, descricao: 'the composed annotations saved' },
    );
    for (const a of salvas) assert.doesNotMatch(a.svg, /onload|onerror|<image|<img/);
    assert.equal(salvas[1].svg, '');
    assert.equal(salvas[2].cor, '#f45249');
    assert.equal(salvas[2].peso, 700);
  });
});

test("an added text is as wide in the export's renderer as the page measured it, and stays inside its picture", () =>
  comNodi(
    {
      arquivos: arquivosProjeto(midia1080, {
        largura: 1920,
        altura: 1080,
        edicao: { ...SEM_ZOOM, anotacoes: [anotacao({ texto: 'Nodi: the width of this line, measured', peso: 700, tamanho: 40, fundo: true })] },
      }),
    },
    async (app) => {
      await abrirEditor(app);
      await app.sessao.teclas('t');
      const [longa, nova] = await aguardar(
        () => {
          const l = lerEdicao(app, PROJETO).anotacoes ?? [];
          return l.length === 2 && l[0].svg ? l : null;
        },
        { limiteMs: 10000, descricao: 'the text annotation saved' },
      );
      assert.equal(nova.tipo, 'texto');
      assert.match(nova.svg, /font-family="'Nodi Anotacao', Geist"/);
      const pasta = fs.mkdtempSync(path.join(os.tmpdir(), 'nodi-anotacao-'));
      try {
        for (const a of [nova, longa]) {
          const medida = await app.executar(
            // The advance, and the ink of the text drawn in the page (columns
            // at least as covered as the export's dark pixels below).
            `const tela = document.createElement('canvas');
             const c = tela.getContext('2d');
             c.font = arguments[1];
             const largura = c.measureText(arguments[0]).width;
             tela.width = Math.ceil(largura) + 80;
             tela.height = 200;
             c.font = arguments[1];
             c.fillText(arguments[0], 40, 120);
             const px = c.getImageData(0, 0, tela.width, tela.height).data;
             let x0 = Infinity, x1 = -1;
             for (let i = 3; i < px.length; i += 4) {
               if (px[i] <= 55) continue;
               const x = ((i - 3) / 4) % tela.width;
               x0 = Math.min(x0, x);
               x1 = Math.max(x1, x);
             }
             return { largura, tinta: x1 - x0 + 1, carregada: document.fonts.check(arguments[1]) };`,
            [a.texto, `${a.peso} ${a.tamanho}px 'Nodi Anotacao'`],
          );
          assert.ok(medida.carregada, 'the annotation font is loaded in the page');
          const arquivo = path.join(pasta, 'a.svg');
          fs.writeFileSync(arquivo, a.svg);
          const { stdout } = await exec(RASTERIZAR, [arquivo, '1', '200']);
          const r = JSON.parse(stdout);
          assert.ok(r.aceito, 'the export takes the picture');
          assert.equal(r.borda, 0, `ink on the picture's edge: ${stdout}`);
          // The text is dark on its light box: its ink is the pixels darker
          // than the box. Against the page's measure of the same ink, and for
          // a long line (where the side bearings are small) its advance too.
          const tinta = r.escura[2] - r.escura[0] + 1;
          const erro = (m) => Math.abs(tinta - m) / m;
          const rotulo = `"${a.texto}": ink ${tinta} px, page ${JSON.stringify(medida)}`;
          assert.ok(erro(medida.tinta) <= 0.03, rotulo);
          if (a.texto.length > 20) assert.ok(erro(medida.largura) <= 0.03, rotulo);
        }
      } finally {
        fs.rmSync(pasta, { recursive: true, force: true });
      }
    },
  ));

// The on-screen centre of an element of the page.
const centro = (app, css) =>
  app.executar(
    `const r = document.querySelector(arguments[0]).getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];`,
    [css],
  );

test('adding from the menu and the T key, resizing by a handle, moving, and undoing', () => {
  const retangulo = anotacao({ tipo: 'retangulo', x: 0.3, y: 0.3, w: 0.3, h: 0.3, cor: '#f45249' });
  return comNodi({ arquivos: arquivosProjeto(midia, { edicao: { ...SEM_ZOOM, anotacoes: [retangulo] } }) }, async (app) => {
    await abrirEditor(app);
    await app.sessao.teclas('t');
    await aguardar(() => app.executar(`return document.querySelectorAll('.an-item').length === 2`), { descricao: 'T added one' });
    await app.sessao.clicar(await app.sessao.elemento('.ed-menus .ed-menu:nth-child(3) .ed-menu-titulo'));
    // The Clip menu's item with the shortcut T.
    const item = await aguardar(
      async () => {
        const marcado = await app.executar(`
          const i = [...document.querySelectorAll('.ed-menu-lista .ctx-item')].find((e) => e.querySelector('.ctx-atalho')?.textContent === 'T');
          i?.setAttribute('data-teste', 'anotar');
          return !!i;`);
        return marcado ? app.sessao.elemento('[data-teste="anotar"]') : null;
      },
      { descricao: 'the add annotation item' },
    );
    await app.sessao.clicar(item);
    await aguardar(() => app.executar(`return document.querySelectorAll('.an-item').length === 3`), { descricao: 'the menu added one' });
    await aguardar(() => (lerEdicao(app, PROJETO).anotacoes?.length === 3 ? true : null), { limiteMs: 10000, descricao: 'three saved' });

    // A press on the rectangle selects it without starting playback; its
    // bottom-right handle resizes it.
    const [cx, cy] = await centro(app, '.an-item[data-anotacao="0"]');
    const largura = await app.executar(`return document.querySelector('.an-camada').getBoundingClientRect().width`);
    await clicarEm(app, cx - 20, cy - 20);
    await aguardar(() => app.executar(`return !!document.querySelector('.an-alca[data-alca="2"]')`), { descricao: 'the handles' });
    assert.ok(await app.executar(`return !!document.querySelector('.ed-transporte')`));
    assert.equal(await app.executarNaPrevia(`return !document.querySelector('.pv-video audio').paused`), false);
    await new Promise((r) => setTimeout(r, 1000));
    const antes = lerEdicao(app, PROJETO).anotacoes[0];
    const [hx, hy] = await centro(app, '.an-alca[data-alca="2"]');
    await arrastar(app, [hx, hy], [hx + 40, hy + 20], 8);
    const depois = await aguardar(
      () => {
        const a = lerEdicao(app, PROJETO).anotacoes[0];
        return a.w > antes.w + 0.01 ? a : null;
      },
      { limiteMs: 10000, descricao: 'the resize saved' },
    );
    assert.ok(Math.abs(depois.w - (antes.w + 40 / largura)) < 0.02, `w ${antes.w} -> ${depois.w}`);
    assert.ok(Math.abs(depois.x - antes.x) < 1e-9, 'the left edge stays');
    assert.ok(depois.caixa[2] > antes.caixa[2], 'composed again');

    await app.sessao.teclas(TECLA.controle, 'z');
    await aguardar(
      () => {
        const a = lerEdicao(app, PROJETO).anotacoes[0];
        return Math.abs(a.w - antes.w) < 1e-9 ? true : null;
      },
      { limiteMs: 10000, descricao: 'the resize undone' },
    );

    // The panel of the text on top: a size out of range is clamped, the
    // text recomposed, the type changed.
    const [tx, ty] = await centro(app, '.an-item[data-anotacao="2"]');
    await clicarEm(app, tx, ty);
    const campo = await aguardar(async () => (await app.sessao.elementos('[data-painel="anotacao"] [data-campo="tamanho"]'))[0] ?? null, {
      descricao: 'the size field',
    });
    await app.executar(`document.querySelector('[data-campo="tamanho"]').select()`);
    await app.sessao.digitar(campo, '200' + TECLA.enter);
    const grande = await aguardar(
      () => {
        const a = lerEdicao(app, PROJETO).anotacoes[2];
        return a.tamanho !== 28 ? a : null;
      },
      { limiteMs: 10000, descricao: 'the size saved' },
    );
    assert.equal(grande.tamanho, 120);
    assert.match(grande.svg, /font-size="20"/, 'k = 180 / 1080');
    await app.sessao.clicar(await app.sessao.elemento('[data-painel="anotacao"] [data-tipo="passo"]'));
    await aguardar(() => (lerEdicao(app, PROJETO).anotacoes[2].tipo === 'passo' ? true : null), { limiteMs: 10000, descricao: 'the type changed' });
  });
});
