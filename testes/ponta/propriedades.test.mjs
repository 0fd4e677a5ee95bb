// The editor's properties panel on real projects: the look of the video is
// edited with nothing selected and reaches projeto.json, undo restores it;
// the tabs follow the recording's tracks; a cut and a zoom show their own views.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';

import { aguardar, comNodi, lerEdicao, projetoEm } from './nodi.mjs';
import { abrirEditor, arquivosProjeto, clicarEm, gerarMidia, pontoNaLinha, PROJETO } from './editor-preview-projeto.mjs';
import paineis from '../../web/src/i18n/tabelas/paineis.js';

const CONTROLE = '\uE009';
const TECLA_FIM = '\uE010';
const TECLA_DIREITA = '\uE014';

let midia;
before(async () => {
  midia = await gerarMidia();
});

// A 4 s recording with only a microphone: no webcam, no cursor log.
const soMicrofone = () =>
  projetoEm(PROJETO, { gravacao: { webcam: null }, arquivos: { 'midia/tela.mp4': midia['tela.mp4'], 'midia/microfone.wav': midia['microfone.wav'] } });

async function salvo(app, condicao, descricao) {
  try {
    return await aguardar(() => condicao(lerEdicao(app, PROJETO)), { limiteMs: 30000, descricao });
  } catch (e) {
    const estado = await app
      .executar("return [document.querySelector('.ed-salvo')?.dataset.salvo, [...document.querySelectorAll('.pp .deslizador-valor')].map((v) => v.textContent)]")
      .catch(() => '?');
    throw new Error(`${e.message}; the editor's save state and the panel's slider texts: ${JSON.stringify(estado)}`);
  }
}

const abrirSemCursor = (app) => abrirEditor(app, { cursor: false });

// A slider moved by the keyboard as a user would: focused, then a press of
// Right `passos` times, or of End (the maximum) without `passos`.
async function deslizar(app, css, passos) {
  await app.executar('document.querySelector(arguments[0]).focus()', [css]);
  if (passos === undefined) return app.sessao.teclas(TECLA_FIM);
  for (let i = 0; i < passos; i++) await app.sessao.teclas(TECLA_DIREITA);
}

const aba = async (app, id) => {
  await app.sessao.clicar(await app.sessao.elemento(`.pp-abas [data-aba="${id}"]`));
  await aguardar(() => app.executar(`return !!document.querySelector('.pp-corpo[data-aba="${id}"]')`), { descricao: `the ${id} tab` });
};

const traducoes = (chave) => Object.values(paineis).map((tabela) => tabela[chave]);

test('frame and background edited with nothing selected are saved, and undo restores them', () =>
  comNodi({ arquivos: soMicrofone() }, async (app) => {
    await abrirSemCursor(app);
    await aguardar(() => app.executar("return !!document.querySelector('.pp[data-vista=\"abas\"] .pp-corpo[data-aba=\"fundo\"]')"), {
      descricao: 'the background tab',
    });
    // The first slider of the frame section is the padding.
    await deslizar(app, '.pp-corpo .pp-secao:nth-child(2) input[type="range"]', 3);
    await salvo(app, (e) => e.visual?.padding === 3, 'padding 3 saved');

    await new Promise((r) => setTimeout(r, 700)); // a separate undo step
    const amostras = await app.sessao.elementos('.pp-amostras button.pp-amostra');
    assert.equal(amostras.length, 11);
    await app.sessao.clicar(amostras[3]);
    await salvo(app, (e) => e.visual?.fundo?.de === '#2b9667' && e.visual.fundo.ate === '#006e9a' && e.visual.padding === 3, 'the fourth gradient saved');
    assert.equal(await app.executar("return document.querySelectorAll('.pp-amostras .pp-amostra.sel').length"), 1);

    await new Promise((r) => setTimeout(r, 700));
    await app.sessao.clicar(await app.sessao.elemento('.pp-secao [role="radio"]')); // "cor"
    await salvo(app, (e) => e.visual?.fundo?.tipo === 'cor' && e.visual.fundo.cor === '#2b9667', 'a solid colour from the gradient');

    await app.sessao.teclas(CONTROLE, 'z');
    await salvo(app, (e) => e.visual.fundo.tipo === 'gradiente' && e.visual.fundo.de === '#2b9667', 'the gradient back');
    await app.sessao.teclas(CONTROLE, 'z');
    await salvo(app, (e) => e.visual.fundo.de === '#5d52b4' && e.visual.padding === 3, 'the first gradient back');
    await app.sessao.teclas(CONTROLE, 'z');
    await salvo(app, (e) => e.visual.padding === 0, 'padding 0 back');
  }));

test('a recording with only a microphone: no webcam, no cursor, one track with noise removal', () =>
  comNodi({ arquivos: soMicrofone() }, async (app) => {
    await abrirSemCursor(app);
    await aba(app, 'camera');
    const camera = await app.executar("const c = document.querySelector('.pp-corpo'); return { n: c.children.length, texto: c.textContent, chaves: c.querySelectorAll('[role=switch]').length }");
    assert.deepEqual({ n: camera.n, chaves: camera.chaves }, { n: 1, chaves: 0 });
    assert.ok(traducoes('painel.semWebcam').includes(camera.texto), camera.texto);

    await aba(app, 'cursor');
    assert.ok(traducoes('painel.semCursor').includes(await app.executar("return document.querySelector('.pp-corpo').textContent")));

    await aba(app, 'audio');
    const trilhas = await app.executar("return [...document.querySelectorAll('.pp-trilha')].map((s) => [s.dataset.trilha, s.querySelectorAll('[role=switch]').length])");
    assert.deepEqual(trilhas, [['microfone', 3]]); // on/off, normalise, noise
    assert.equal(await app.executar("return document.querySelectorAll('.pp-fades input[type=range]').length"), 2);
    const ruido = (await app.sessao.elementos('.pp-trilha [role=switch]'))[2];
    await app.sessao.clicar(ruido);
    await salvo(app, (e) => e.microfone?.ruido === true && e.microfone.mudo === false, 'noise removal saved');
    await deslizar(app, '.pp-fades input[type=range]');
    await salvo(app, (e) => e.fade_entrada === 3, 'fade in saved');
  }));

test('a selected cut offers its restore and no speed; a zoom slider writes escala', () =>
  comNodi({ arquivos: arquivosProjeto(midia) }, async (app) => {
    await abrirEditor(app);
    await aguardar(() => app.executar("const el = document.querySelector('[data-linha-area]'); return !!el && Number(el.dataset.escala) > 0"), {
      descricao: 'the timeline fitted',
    });

    // The cut [1, 2] on the screen row.
    await clicarEm(app, ...(await pontoNaLinha(app, 1.5, 50)));
    await aguardar(() => app.executar("return !!document.querySelector('.pp[data-vista=\"corte\"]')"), { descricao: 'the cut view' });
    const vista = await app.executar(
      "return ['.pp-restaurar', '.pp-velocidade', '.pp-dividir', '.pp-cortar', '.pp-esconder-webcam'].map((c) => !!document.querySelector('.pp ' + c))",
    );
    assert.deepEqual(vista, [true, false, false, false, false]);
    await app.sessao.clicar(await app.sessao.elemento('.pp-restaurar'));
    await salvo(app, (e) => Array.isArray(e.cortes) && e.cortes.length === 0, 'the cut restored');
    assert.equal(await app.executar("return document.querySelector('.pp').dataset.vista"), 'abas');

    // The zoom [0.2, 3.8] on its row.
    await clicarEm(app, ...(await pontoNaLinha(app, 2, 83)));
    await aguardar(() => app.executar("return !!document.querySelector('.pp[data-vista=\"zoom\"]')"), { descricao: 'the zoom view' });
    await deslizar(app, '.pp .pp-secao:nth-of-type(2) input[type=range]');
    await salvo(app, (e) => e.zooms?.[0]?.escala === 4 && e.zooms[0].inicio === 0.2 && e.zooms[0].fim === 3.8, 'escala 4 saved');

    // A press near the mini-map's top-left corner fixes the focus there; the
    // box of a 4x zoom then sits against the left and top edges.
    const r = await app.executar("const m = document.querySelector('.pp-mapa').getBoundingClientRect(); return [m.left, m.top, m.width, m.height]");
    await clicarEm(app, r[0] + r[2] * 0.1, r[1] + r[3] * 0.1);
    const z = await salvo(
      app,
      (e) => {
        const z0 = e.zooms?.[0];
        return z0 && z0.foco === 'fixo' && Math.abs(z0.x - 0.1) < 0.05 && Math.abs(z0.y - 0.1) < 0.05 ? z0 : null;
      },
      'the focus fixed at the pressed point',
    );
    assert.equal(z.escala, 4);
    const caixa = await app.executar("const s = document.querySelector('.pp-mapa-caixa').style; return [s.left, s.top]");
    assert.deepEqual(caixa, ['0%', '0%']);
  }));
