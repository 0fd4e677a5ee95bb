// The pages in Nodi's real windows: each window's view, the browser keys
// kept from reloading, the preferences opened with Ctrl+, and saved whole,
// the language and the theme reaching the windows, the about window.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { TECLA, aguardar, clicar, comNodi, esperar, exec, janelasX } from './nodi.mjs';

const INICIO = ['barra', 'desenho', 'main', 'overlay'];

async function esperarJanelas(app) {
  await aguardar(
    async () => {
      const r = [...(await app.rotulos()).values()];
      return INICIO.every((x) => r.includes(x));
    },
    { limiteMs: 20000, descricao: 'the start-up windows' },
  );
}

const raizTem = (app, js) => app.executar(`const r = document.documentElement; return ${js};`);

async function abrirPreferenciasComTeclado(app) {
  await app.janela('main');
  await aguardar(() => raizTem(app, "!!document.querySelector('.barra-titulo')"), { descricao: 'the title bar' });
  await app.sessao.teclas(TECLA.controle, ',');
  await aguardar(() => app.executar("return !!document.querySelector('[role=dialog] .md-colunas')"), {
    descricao: 'the preferences dialog',
  });
}

async function salvarPreferencias(app) {
  await clicar(app, '.md-rodape .botao-primario');
  await aguardar(() => app.executar("return !document.querySelector('[role=dialog]')"), { descricao: 'the dialog closed' });
}

test('each window renders the view of its label; browser keys do not reload', () =>
  comNodi({ config: { idioma: 'pt-BR' } }, async (app) => {
    await esperarJanelas(app);
    for (const r of INICIO) {
      await app.janela(r);
      await aguardar(() => raizTem(app, `r.dataset.janela === ${JSON.stringify(r)}`), { descricao: `${r} booted` });
      if (r === 'main') {
        assert.ok(await raizTem(app, "r.classList.contains('shell') && r.classList.contains('noframe')"));
        assert.ok(await raizTem(app, "!r.classList.contains('transparente')"));
        await aguardar(() => raizTem(app, "!!document.querySelector('header.barra-titulo')"), { descricao: 'the title bar' });
      } else {
        assert.ok(await raizTem(app, "r.classList.contains('transparente')"), r);
        await aguardar(() => raizTem(app, `!!document.querySelector('[data-pagina=${r}]')`), { descricao: `${r} page` });
      }
    }

    await app.janela('main');
    await app.executar('window.__marca = 1; window.__bloqueadas = []; document.addEventListener("keydown", (e) => window.__bloqueadas.push([e.key, e.defaultPrevented]));');
    await app.sessao.teclas(TECLA.controle, 'r');
    await app.sessao.teclas(TECLA.controle, TECLA.alt, 'p');
    await esperar(500);
    assert.equal(await app.executar('return window.__marca'), 1, 'Ctrl+R did not reload the page');
    const teclas = await app.executar('return window.__bloqueadas');
    assert.deepEqual(
      teclas.filter(([k]) => k === 'r' || k === 'p'),
      [
        ['r', true],
        ['p', false],
      ],
    );
  }));

test('Ctrl+, opens the preferences; English saved whole reaches every window within 1 s', () =>
  comNodi({ config: { idioma: 'pt-BR', fps: 45, contagem: 10, codificador: 'software', tema: 'escuro' } }, async (app) => {
    await esperarJanelas(app);
    // Every window notes when its language turns English.
    const rotulos = [...new Set([...(await app.rotulos()).values()].filter(Boolean))];
    for (const r of rotulos) {
      await app.janela(r);
      await app.executar(`new MutationObserver(() => {
          if (document.documentElement.lang === 'en' && !window.__emIngles) window.__emIngles = Date.now();
        }).observe(document.documentElement, { attributes: true, attributeFilter: ['lang'] });`);
    }
    await abrirPreferenciasComTeclado(app);
    assert.equal(await app.executar("return document.querySelector('[role=dialog]').getAttribute('aria-label')"), 'Preferências');

    await clicar(app, '.md-idioma .selecao-botao');
    await clicar(app, '.selecao-lista [role=option]', 'English');
    const antes = Date.now();
    await salvarPreferencias(app);

    const config = await aguardar(
      () => {
        const c = app.lerConfig();
        return c.idioma === 'en' ? c : null;
      },
      { descricao: '"idioma": "en" in config.json' },
    );
    // What the dialog did not touch keeps its stored value.
    assert.deepEqual([config.fps, config.contagem, config.codificador, config.tema], [45, 10, 'software', 'escuro']);

    await esperar(1000);
    for (const r of rotulos) {
      await app.janela(r);
      assert.equal(await app.executar('return document.documentElement.lang'), 'en', r);
      const quando = await app.executar('return window.__emIngles');
      assert.ok(quando && quando - antes <= 1000, `${r} turned English ${quando - antes} ms after saving`);
    }
    await app.janela('main');
    assert.equal(await app.executar("return document.querySelector('.bt-janela button').title"), 'Minimize');
  }));

test('Escape on the open language list closes the list only; the dialog keeps its edits', () =>
  comNodi({ config: { idioma: 'pt-BR', tema: 'escuro' } }, async (app) => {
    await esperarJanelas(app);
    await abrirPreferenciasComTeclado(app);
    await clicar(app, '.segmentado [role=radio]', 'Claro');
    await clicar(app, '.md-idioma .selecao-botao');
    await aguardar(() => app.executar("return !!document.querySelector('.selecao-lista')"), { descricao: 'the language list' });

    await app.sessao.teclas(TECLA.esc);
    await aguardar(() => app.executar("return !document.querySelector('.selecao-lista')"), { descricao: 'the list closed' });
    await esperar(300);
    assert.ok(await app.executar("return !!document.querySelector('[role=dialog] .md-colunas')"), 'the dialog stays');
    const claro = await app.executar(
      "return [...document.querySelectorAll('.segmentado [role=radio]')].find((b) => b.textContent === 'Claro').getAttribute('aria-checked')",
    );
    assert.equal(claro, 'true', 'the unsaved theme stays chosen');

    // With the list closed Escape is the dialog's again, and it discards.
    await app.sessao.teclas(TECLA.esc);
    await aguardar(() => app.executar("return !document.querySelector('[role=dialog]')"), { descricao: 'the dialog closed' });
    assert.equal(app.lerConfig().tema, 'escuro');
  }));

test('the theme switch turns the windows light and back, and survives a restart', async () => {
  let salva;
  await comNodi({ config: { idioma: 'pt-BR', tema: 'escuro' } }, async (app) => {
    await esperarJanelas(app);
    await app.janela('main');
    await aguardar(() => raizTem(app, "!!document.querySelector('.barra-titulo')"), { descricao: 'main rendered' });
    assert.equal(await raizTem(app, "r.getAttribute('data-theme')"), null);
    assert.equal(await raizTem(app, "getComputedStyle(r).getPropertyValue('--bg').trim()"), '#0e0f11');

    await abrirPreferenciasComTeclado(app);
    await clicar(app, '.segmentado [role=radio]', 'Claro');
    await salvarPreferencias(app);
    assert.equal(await raizTem(app, "r.getAttribute('data-theme')"), 'light');
    assert.equal(await raizTem(app, "getComputedStyle(r).getPropertyValue('--bg').trim()"), '#efefed');
    await aguardar(() => app.lerConfig().tema === 'claro', { descricao: '"tema": "claro" in config.json' });

    // The about window takes the theme when it is shown.
    await clicar(app, '.bt-acoes button[aria-label="Sobre o Nodi"]');
    await app.janela('sobre');
    await aguardar(() => raizTem(app, "r.getAttribute('data-theme') === 'light'"), { descricao: 'sobre light' });
    // The recording windows always stay dark.
    await app.janela('barra');
    assert.equal(await raizTem(app, "r.getAttribute('data-theme')"), null);
    salva = app.lerConfig();
  });

  await comNodi({ config: salva }, async (app) => {
    await app.janela('main', { limiteMs: 20000 });
    await aguardar(() => raizTem(app, "r.getAttribute('data-theme') === 'light'"), { descricao: 'main light after a restart' });
    await abrirPreferenciasComTeclado(app);
    await clicar(app, '.segmentado [role=radio]', 'Escuro');
    await salvarPreferencias(app);
    assert.equal(await raizTem(app, "r.getAttribute('data-theme')"), null);
    await aguardar(() => app.lerConfig().tema === 'escuro', { descricao: '"tema": "escuro" in config.json' });
  });
});

test('the about window shows the version and the system sections; its close button gives main back', () =>
  comNodi({ config: { idioma: 'pt-BR' } }, async (app) => {
    await esperarJanelas(app);
    await app.janela('main');
    const secoes = await app.chamar('info_sistema');
    await clicar(app, '.bt-acoes button[aria-label="Sobre o Nodi"]');
    await aguardar(async () => (await janelasX('sobre')).some((j) => j.mapeada), { descricao: 'sobre mapped' });
    await app.janela('sobre');
    await aguardar(() => app.executar("return document.querySelectorAll('.md-creditos-copia').length > 0"), { descricao: 'the credits' });
    const texto = await app.executar("return document.querySelector('.md-sobre').innerText");
    assert.match(texto, /versão 1\.0\.1/);
    const titulos = await app.executar(
      "return [...document.querySelector('.md-creditos-copia').querySelectorAll('.md-creditos-secao > .rotulo-secao')].map((e) => e.textContent)",
    );
    // The product first, then the machine's sections in their set order.
    assert.deepEqual(titulos, ['Nodi', 'Sistema', 'Processador', 'Memória', 'Vídeo', 'Codificador', 'Áudio', 'Câmera']);
    assert.deepEqual(titulos, secoes.map((s) => s.titulo));

    await clicar(app, '.md-cabeca .md-fechar');
    await aguardar(async () => (await janelasX('sobre')).every((j) => !j.mapeada), { descricao: 'sobre hidden' });
    await app.janela('main');
    await aguardar(() => app.executar('return document.hasFocus()'), { descricao: 'main focused again' });
    // And it answers the keyboard again.
    await app.sessao.teclas(TECLA.controle, ',');
    await aguardar(() => app.executar("return !!document.querySelector('[role=dialog] .md-colunas')"), {
      descricao: 'the preferences after the about window',
    });
  }));

test('the about credits scroll on their own with the pointer away from them', () =>
  comNodi({ config: { idioma: 'pt-BR' } }, async (app) => {
    await esperarJanelas(app);
    await app.janela('main');
    // A corner of the display, far from the about window centred over main.
    await exec('xdotool', ['mousemove', '5', '1075']);
    await clicar(app, '.bt-acoes button[aria-label="Sobre o Nodi"]');
    await aguardar(async () => (await janelasX('sobre')).some((j) => j.mapeada), { descricao: 'sobre mapped' });
    await app.janela('sobre');
    await aguardar(() => app.executar("return document.querySelectorAll('.md-creditos-copia').length > 0"), { descricao: 'the credits' });
    const movido = await app.sessao.executarAssinc(`const pronto = arguments[arguments.length - 1];
      const trilho = document.querySelector('.md-creditos-trilho');
      const y = () => new DOMMatrix(getComputedStyle(trilho).transform).m42;
      const y0 = y();
      setTimeout(() => pronto(y0 - y()), 2000);`);
    assert.ok(movido >= 20, `the credits moved ${movido} px in 2 s`);
  }));
