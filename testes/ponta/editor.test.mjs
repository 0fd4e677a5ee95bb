// The editor on a 4 s project: it opens from the start screen, a split at
// the playhead and its undo reach projeto.json, F11 toggles the window's
// full screen, a deleted range becomes a cut.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { abrirEditor as abrirProjeto, aguardar, apontar, clicar, comNodi, estadosWmX, exec, janelasX, lerEdicao, projetoEm, texto } from './nodi.mjs';

const TECLA_DIREITA = '\uE014';
const TECLA_DELETE = '\uE017';
const TECLA_F11 = '\uE03B';
const SHIFT = '\uE008';
const CONTROLE = '\uE009';
const PROJETO = 'home/Videos/Nodi/Quatro.nodi';
const abrirEditor = (app) => abrirProjeto(app, path.basename(PROJETO));

let midia;
before(async () => {
  const pasta = fs.mkdtempSync(path.join(os.tmpdir(), 'nodi-editor-'));
  const tela = path.join(pasta, 'tela.mp4');
  const mic = path.join(pasta, 'microfone.wav');
  await exec('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=s=320x180:r=30:d=4', '-c:v', 'libx264', '-preset', 'ultrafast', '-bf', '0', '-g', '30', '-pix_fmt', 'yuv420p', '-movflags', '+frag_keyframe+empty_moov+default_base_moof', tela]);
  await exec('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'sine=f=440:r=48000:d=4', '-ac', '1', '-c:a', 'pcm_s16le', mic]);
  midia = { tela: fs.readFileSync(tela), mic: fs.readFileSync(mic) };
  fs.rmSync(pasta, { recursive: true, force: true });
});

// A project folder (Quatro by default) with the 4 s screen and microphone.
const arquivos = (pasta = PROJETO) => projetoEm(pasta, { arquivos: { 'midia/tela.mp4': midia.tela, 'midia/microfone.wav': midia.mic } });

test('split at the playhead, undo, and a deleted range', () =>
  comNodi({ arquivos: arquivos() }, async (app) => {
    await abrirEditor(app);
    assert.equal(await texto(app, '.ed-total'), ' / 00:04.00');
    assert.equal(await texto(app, '.ed-nome'), 'Quatro');

    await app.sessao.teclas(SHIFT, TECLA_DIREITA); // the playhead to 1.0 s
    await aguardar(async () => (await texto(app, '.ed-tempo span')) === '00:01.00', { limiteMs: 10000, descricao: 'the playhead at 1 s' });
    await app.sessao.teclas('s');
    await aguardar(() => JSON.stringify(lerEdicao(app, PROJETO).divisoes) === '[1]', { limiteMs: 15000, descricao: 'divisoes [1] saved' });

    await app.sessao.teclas(CONTROLE, 'z');
    await aguardar(() => JSON.stringify(lerEdicao(app, PROJETO).divisoes) === '[]', { limiteMs: 15000, descricao: 'divisoes [] saved' });
    await aguardar(() => app.executar("return document.querySelector('.ed-salvo')?.dataset.salvo === 'salvo'"), { limiteMs: 10000, descricao: 'saved' });
  }));

test('F11 puts the window in the window manager\'s full screen, and a second F11 takes it out', () =>
  comNodi({ arquivos: arquivos() }, async (app) => {
    await abrirEditor(app);
    const [{ xid }] = await janelasX('main');
    const cheia = async () => (await estadosWmX(xid)).includes('_NET_WM_STATE_FULLSCREEN');
    assert.equal(await cheia(), false);
    await app.sessao.teclas(TECLA_F11);
    await aguardar(cheia, { descricao: '_NET_WM_STATE_FULLSCREEN set' });
    assert.equal(await app.executar('return document.fullscreenElement'), null, 'not the page\'s full screen');
    await app.sessao.teclas(TECLA_F11);
    await aguardar(async () => !(await cheia()), { descricao: '_NET_WM_STATE_FULLSCREEN removed' });
  }));



// A pointer drag on the timeline from source time a to b on the screen row.
async function arrastarNaLinha(app, a, b) {
  const g = await app.executar(`const el = document.querySelector('[data-linha-area]');
    const r = el.getBoundingClientRect();
    return { x: r.left, y: r.top, escala: Number(el.dataset.escala), rolagem: Number(el.dataset.rolagem) };`);
  const x = (t) => Math.round(g.x + (t - g.rolagem) * g.escala);
  const y = Math.round(g.y + 50);
  const passos = [];
  for (let i = 1; i <= 10; i++) passos.push({ type: 'pointerMove', duration: 16, origin: 'viewport', x: x(a + ((b - a) * i) / 10), y });
  await app.sessao.pedir('POST', '/actions', {
    actions: [
      {
        type: 'pointer',
        id: 'rato',
        parameters: { pointerType: 'mouse' },
        actions: [{ type: 'pointerMove', duration: 0, origin: 'viewport', x: x(a), y }, { type: 'pointerDown', button: 0 }, ...passos, { type: 'pointerUp', button: 0 }],
      },
    ],
  });
  await app.sessao.pedir('DELETE', '/actions');
  return 1 / g.escala; // one pixel's time
}

test('a range dragged on the timeline and deleted becomes a cut', () =>
  comNodi({ arquivos: arquivos() }, async (app) => {
    await abrirEditor(app);
    await aguardar(() => app.executar("const el = document.querySelector('[data-linha-area]'); return !!el && Number(el.dataset.escala) > 0"), {
      descricao: 'the timeline fitted',
    });
    const pixel = await arrastarNaLinha(app, 1.0, 2.0);
    await app.sessao.teclas(TECLA_DELETE);
    const cortes = await aguardar(
      () => {
        const c = lerEdicao(app, PROJETO).cortes;
        return c?.length === 1 ? c : null;
      },
      { limiteMs: 15000, descricao: 'one cut saved' },
    );
    assert.ok(Math.abs(cortes[0][0] - 1) <= pixel && Math.abs(cortes[0][1] - 2) <= pixel, JSON.stringify(cortes));
    await aguardar(async () => (await texto(app, '.ed-total')) === ' / 00:03.00', { descricao: 'the output length 00:03.00' });
  }));

const OUTRO = 'home/Videos/Nodi/Outro.nodi';

// The old editor's last save lands in its own project, never in the next.
test('switching projects saves the old one before the next opens', () =>
  comNodi({ arquivos: { ...arquivos(), ...arquivos(OUTRO) } }, async (app) => {
    await abrirEditor(app);
    await app.sessao.teclas(SHIFT, TECLA_DIREITA);
    await aguardar(async () => (await texto(app, '.ed-tempo span')) === '00:01.00', { limiteMs: 10000, descricao: 'the playhead at 1 s' });
    await app.sessao.teclas('s');
    // At once, well inside the autosave pause: File > Open recent > Outro.
    await app.sessao.clicar(await app.sessao.elemento('.ed-menu-titulo'));
    // The third item of the File menu.
    const recente = await aguardar(async () => (await app.sessao.elementos('.ed-menu-lista > .ed-menu-linha:nth-child(3) .ctx-item'))[0] ?? null, {
      descricao: 'the open-recent item',
    });
    await apontar(app, { elemento: recente });
    const item = await aguardar(async () => (await app.sessao.elementos('.ed-submenu .ctx-item'))[0] ?? null, { descricao: 'the recent submenu' });
    assert.equal(await app.sessao.texto(item).then((t) => t.startsWith('Outro')), true);
    await app.sessao.clicar(item);
    await aguardar(async () => (await texto(app, '.ed-nome')) === 'Outro', { limiteMs: 30000, descricao: 'the other project open' });
    await aguardar(() => JSON.stringify(lerEdicao(app, PROJETO).divisoes) === '[1]', { limiteMs: 15000, descricao: 'the first project saved' });
    assert.deepEqual(lerEdicao(app, OUTRO), {}, 'nothing of the first project reached the second');
    // The open project is the second one: an edit there is saved there.
    await app.sessao.teclas(SHIFT, TECLA_DIREITA);
    await app.sessao.teclas('s');
    await aguardar(() => JSON.stringify(lerEdicao(app, OUTRO).divisoes) === '[1]', { limiteMs: 15000, descricao: 'the second project saved' });
  }));

// The title bar's button, and the window manager's close (Alt+F4 or its own
// button: a WM_DELETE_WINDOW that the page never sees as a click). Each is
// made ready before the edit, so the close lands well inside the autosave pause.
const FECHAMENTOS = [
  // The window may be gone before the click's answer.
  [
    'its title bar button',
    async (app) => {
      const botao = await app.sessao.elemento('.bt-fechar');
      return () => app.sessao.clicar(botao).catch(() => {});
    },
  ],
  [
    'the window manager',
    async () => {
      const [j] = await janelasX('main');
      return () => exec('wmctrl', ['-i', '-c', `0x${j.xid.toString(16)}`]);
    },
  ],
];

for (const [como, preparar] of FECHAMENTOS) {
  test(`closing the window with ${como} right after an edit keeps the edit`, () =>
    comNodi({ arquivos: arquivos() }, async (app) => {
      await abrirEditor(app);
      await app.sessao.teclas(SHIFT, TECLA_DIREITA);
      await aguardar(async () => (await texto(app, '.ed-tempo span')) === '00:01.00', { limiteMs: 10000, descricao: 'the playhead at 1 s' });
      const fechar = await preparar(app);
      await app.sessao.teclas('s');
      await fechar();
      await aguardar(() => JSON.stringify(lerEdicao(app, PROJETO).divisoes) === '[1]', { limiteMs: 15000, descricao: 'divisoes [1] saved' });
      // And the window does close.
      await aguardar(async () => (await janelasX('main')).length === 0, { limiteMs: 20000, descricao: 'the main window gone' });
    }));
}

// In each language: Clip > Speed shows its shortcut, Escape leaves no focus
// on the menu's title, the library's tag of an automatic zoom is translated,
// and numbers read as the language writes them.
test('the speed item shows Ctrl R, Escape takes the focus off the menu, the auto tag and the numbers in each language', async () => {
  const zoom = { inicio: 0.5, fim: 2, escala: 2, foco: 'cursor', x: 0.5, y: 0.5, suavidade: 0.65, transicao: 0.6, auto: true, cliques: 1 };
  for (const [idioma, clipe, velocidade, componentes, auto, nomeZoom] of [
    ['pt-BR', 'Clipe', 'Velocidade', 'Componentes', 'Automático', 'Zoom 2,0×'],
    ['en', 'Clip', 'Speed', 'Components', 'Automatic', 'Zoom 2.0×'],
    ['es', 'Clip', 'Velocidad', 'Componentes', 'Automático', 'Zoom 2,0×'],
  ]) {
    const arq = projetoEm(PROJETO, { edicao: { zooms: [zoom] }, arquivos: { 'midia/tela.mp4': midia.tela, 'midia/microfone.wav': midia.mic } });
    await comNodi({ config: { idioma }, arquivos: arq }, async (app) => {
      await abrirEditor(app);
      const titulo = await aguardar(async () => (await app.sessao.elementos('.ed-menu-titulo')).length > 0 && app.sessao.elementos('.ed-menu-titulo'), { descricao: 'the menus' });
      const titulos = await app.executar("return [...document.querySelectorAll('.ed-menu-titulo')].map((b) => b.textContent)");
      await app.sessao.clicar(titulo[titulos.indexOf(clipe)]);
      const item = await aguardar(
        () =>
          app.executar(
            `const l = [...document.querySelectorAll('.ed-menu-lista .ctx-item')].find((b) => b.querySelector('.ctx-rotulo')?.textContent === arguments[0]);
             return l ? l.querySelector('.ctx-atalho')?.textContent ?? '' : null;`,
            [velocidade],
          ),
        { descricao: `the ${velocidade} item` },
      );
      assert.equal(item, 'Ctrl R', idioma);
      await app.sessao.teclas('\uE00C');
      await aguardar(() => app.executar("return !document.querySelector('.ed-menu-lista')"), { descricao: 'the menu closed' });
      assert.equal(await app.executar("return document.activeElement?.classList.contains('ed-menu-titulo') ?? false"), false, `${idioma}: the title keeps the focus`);

      await app.executar(
        `const b = [...document.querySelectorAll('.bb-secao button, .bb-secao [role=radio]')].find((x) => x.textContent.trim() === arguments[0]); b?.click(); return !!b;`,
        [componentes],
      );
      const linha = await aguardar(
        () => app.executar("const l = [...document.querySelectorAll('.bb-linha-nome')].find((n) => n.textContent.startsWith('Zoom')); return l ? [l.textContent, l.parentNode.querySelector('.bb-auto')?.textContent ?? null] : null;"),
        { descricao: 'the zoom in the components' },
      );
      assert.deepEqual(linha, [nomeZoom, auto], idioma);
    });
  }
});

// No file manager answers on the test's bus and xdg-open finds nothing:
// the user is told, in their language, with the path to open by hand.
test('"Abrir pasta" with no file manager shows the notice with the path', () =>
  comNodi({ config: { idioma: 'pt-BR' }, arquivos: arquivos() }, async (app) => {
    await app.janela('main');
    await clicar(app, '.recentes-topo .link', 'Abrir pasta', { limiteMs: 30000 });
    const aviso = await aguardar(() => app.executar("const a = document.querySelector('.aviso-pasta'); return a ? [a.querySelector('span').textContent, a.querySelector('.aviso-pasta-caminho').textContent] : null"), {
      limiteMs: 20000,
      descricao: 'the notice',
    });
    assert.equal(aviso[0], 'Não foi possível abrir a pasta. Abra-a por este caminho:');
    assert.equal(aviso[1], path.join(app.pasta, 'home/Videos/Nodi'));
  }));
