import { mock, test } from 'node:test';
import assert from 'node:assert/strict';

import { abrirComposto, comImagensGuardadas, criarAcoesAnotacao } from './acoes.js';
import { criarSessao } from '../modelo/sessao.js';
import { novaAnotacao, renderizarAnotacao } from './modelo.js';

function contexto({ importar, caminho = '/x/foto.png', tempo = 9.8, fontes = () => Promise.resolve() } = {}) {
  const registro = { edicoes: [], selecoes: [], buscas: [], alertas: [], pedidos: [] };
  let edicao = { anotacoes: [] };
  const ctx = {
    atual: () => edicao,
    confirmar: (e) => {
      edicao = e;
      registro.edicoes.push(e);
    },
    selecionar: (s) => registro.selecoes.push(s),
    buscar: (t) => registro.buscas.push(t),
    tempo: () => tempo,
    duracao: () => 10,
    tamanho: () => [1920, 1080],
    t: (k) => (k === 'painel.tipoTexto' ? 'Texto' : k),
    dialogoAbrir: async (o) => {
      registro.pedidos.push(['dialogo', o]);
      return caminho;
    },
    invoke: async (cmd, args) => {
      registro.pedidos.push([cmd, args]);
      return importar(args);
    },
    alertar: (t) => registro.alertas.push(t),
    fontes,
  };
  return { acoes: criarAcoesAnotacao(ctx), registro, edicao: () => edicao };
}

test('adding 0.2 s before the end: a composed half-second annotation, selected, the playhead moved into it', async () => {
  const { acoes, registro, edicao } = contexto();
  await acoes.adicionar('texto');
  const [a] = edicao().anotacoes;
  assert.deepEqual([a.inicio, a.fim, a.texto], [9.5, 10, 'Texto']);
  assert.match(a.svg, /^<svg /);
  assert.deepEqual(registro.selecoes, [{ tipo: 'anotacao', indice: 0 }]);
  assert.deepEqual(registro.buscas, [], 'the playhead at 9.8 is inside');
  await acoes.adicionar('seta', 2, { x: 0.1, y: 0.2 });
  assert.deepEqual([edicao().anotacoes[1].x, edicao().anotacoes[1].y], [0.1, 0.2]);
  assert.deepEqual(registro.buscas, [2.4]);
  await acoes.adicionar('nada');
  assert.equal(edicao().anotacoes.length, 2);
});

test('nothing is added while the fonts are not loaded', async () => {
  const { acoes, edicao } = contexto({ fontes: () => Promise.reject(new Error('fonte')) });
  await assert.rejects(acoes.adicionar('texto'));
  assert.equal(edicao().anotacoes.length, 0);
});

test('a picture: the dialog, the import, a quarter of the width centred with its shadow; a refusal is shown and adds nothing', async () => {
  const ok = contexto({ importar: () => ({ arquivo: 'midia/imagens/foto.png', largura: 400, altura: 200 }) });
  await ok.acoes.adicionarImagem();
  const [a] = ok.edicao().anotacoes;
  assert.deepEqual([a.tipo, a.texto, a.w, a.fundo, a.svg], ['imagem', 'midia/imagens/foto.png', 0.25, true, '']);
  assert.ok(Math.abs(a.h * 1080 - 240) < 1e-9);
  const [dialogo, importar] = ok.registro.pedidos;
  assert.equal(dialogo[1].titulo, 'editor.escolherImagem');
  assert.deepEqual(dialogo[1].filtros, [{ nome: 'editor.imagens', extensoes: ['png', 'jpg', 'jpeg', 'webp', 'gif'] }]);
  assert.deepEqual(importar, ['importar_imagem', { caminho: '/x/foto.png' }]);

  const ruim = contexto({
    importar: () => {
      throw 'formato de imagem não suportado';
    },
  });
  await ruim.acoes.adicionarImagem();
  assert.deepEqual(ruim.registro.alertas, ['formato de imagem não suportado']);
  assert.equal(ruim.edicao().anotacoes.length, 0);
  const nenhum = contexto({ caminho: null, importar: () => assert.fail('no import without a file') });
  await nenhum.acoes.adicionarImagem();
  assert.equal(nenhum.edicao().anotacoes.length, 0);
});

test('updates are composed; a missing index changes nothing', async () => {
  const { acoes, edicao, registro } = contexto();
  await acoes.adicionar('texto', 1);
  await acoes.atualizar(0, { texto: 'abc', cor: '#f45249' });
  assert.match(edicao().anotacoes[0].svg, />abc</);
  const n = registro.edicoes.length;
  await acoes.atualizar(5, { texto: 'x' });
  await acoes.mudarTipo(5, 'seta');
  assert.equal(registro.edicoes.length, n);
  await acoes.mudarTipo(0, 'passo');
  assert.equal(edicao().anotacoes[0].tipo, 'passo');
});

function sessaoFalsa() {
  const s = { abertas: [], salvas: 0, confirmadas: [], estado: null };
  return Object.assign(s, {
    abrir: (e) => {
      s.estado = e;
      s.abertas.push(e);
    },
    ler: () => ({ edicao: s.estado, passado: [], futuro: [] }),
    confirmarEdicao: (e) => {
      s.estado = e;
      s.confirmadas.push(e);
    },
    salvarJa: () => {
      s.salvas++;
      return Promise.resolve();
    },
  });
}

test('opening: a stored picture is never shown, every annotation is composed again and saved', async () => {
  const hostil = '<svg xmlns="http://www.w3.org/2000/svg" onload="window.__x=1"/>';
  const texto = renderizarAnotacao(novaAnotacao('texto', 0, 10), 1920, 1080);
  const edicao = { anotacoes: [{ ...texto, svg: hostil }] };
  const s = sessaoFalsa();
  let soltar;
  const pronto = abrirComposto(s, edicao, 10, 1920, 1080, () => new Promise((r) => (soltar = r)));
  assert.equal(s.abertas[0].anotacoes[0].svg, '', 'before the fonts: no picture at all');
  soltar();
  await pronto;
  assert.equal(s.estado.anotacoes[0].svg, texto.svg);
  assert.equal(s.salvas, 1);

  const limpa = sessaoFalsa();
  await abrirComposto(limpa, { anotacoes: [texto] }, 10, 1920, 1080, () => Promise.resolve());
  assert.equal(limpa.salvas, 0, 'nothing changed, nothing saved');
});

test('replacing a picture keeps its width and takes the new aspect', async () => {
  let resposta = { arquivo: 'midia/imagens/a.png', largura: 400, altura: 200 };
  const { acoes, edicao } = contexto({ importar: () => resposta });
  await acoes.adicionarImagem();
  resposta = { arquivo: 'midia/imagens/b.png', largura: 100, altura: 100 };
  await acoes.trocarImagem(0);
  const a = edicao().anotacoes[0];
  assert.deepEqual([a.texto, a.w], ['midia/imagens/b.png', 0.25]);
  assert.ok(Math.abs(a.h * 1080 - 0.25 * 1920) < 1e-9, 'square on the recording');
});

// Fonts that load only after the autosave of a change, or never: what is
// saved keeps the stored picture, and the history holds no edit without it.
for (const caso of ['delayed', 'failing']) {
  test(`fonts ${caso}: a change made before them saves the stored picture, and undo never brings an empty one`, async (t) => {
    mock.timers.enable({ apis: ['setTimeout'] });
    t.after(() => mock.timers.reset());
    let relogio = 1000;
    const salvas = [];
    const chamar = (cmd, args) => {
      if (cmd === 'editar' && args.salvar) salvas.push(JSON.parse(JSON.stringify(args.edicao)));
      return Promise.resolve(1);
    };
    const avancar = async (ms) => {
      relogio += ms;
      mock.timers.tick(ms);
      for (let i = 0; i < 10; i++) await Promise.resolve();
    };
    const s = criarSessao({ chamar, agora: () => relogio, paraEnviar: comImagensGuardadas });
    const composta = renderizarAnotacao(novaAnotacao('texto', 0, 10), 1920, 1080);
    const guardada = '<svg xmlns="http://www.w3.org/2000/svg" data-guardada="1"/>';
    let soltar, falhar;
    const fontes = new Promise((r, f) => ((soltar = r), (falhar = f)));
    const pronto = abrirComposto(s, { cortes: [], anotacoes: [{ ...composta, svg: guardada }] }, 10, 1920, 1080, () => fontes).catch((e) => e);

    assert.equal(s.ler().edicao.anotacoes[0].svg, '', 'the stored picture is not shown');
    s.confirmarEdicao({ ...s.ler().edicao, cortes: [[1, 2]] });
    await avancar(800);
    assert.equal(salvas.at(-1).anotacoes[0].svg, guardada, 'the autosave before the fonts');

    if (caso === 'delayed') soltar();
    else falhar('font load failed');
    await pronto;
    await avancar(800);
    const esperada = caso === 'delayed' ? composta.svg : guardada;
    assert.equal(salvas.at(-1).anotacoes[0].svg, esperada);
    assert.deepEqual(salvas.at(-1).cortes, [[1, 2]], 'the change stays');
    assert.equal(s.ler().passado.length, 1, 'composing is no undo step');
    assert.equal(s.ler().edicao.anotacoes[0].svg, caso === 'delayed' ? composta.svg : '');

    s.desfazer();
    assert.deepEqual(s.ler().edicao.cortes, []);
    assert.equal(s.ler().edicao.anotacoes[0].svg, caso === 'delayed' ? composta.svg : '', 'the opening edit as shown');
    await avancar(800);
    assert.deepEqual(salvas.at(-1).cortes, []);
    assert.equal(salvas.at(-1).anotacoes[0].svg, esperada, 'the opening edit as saved');
  });
}
