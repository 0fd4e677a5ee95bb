import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';

import {
  animacaoAnotacao,
  comporAoAbrir,
  corContraste,
  definirMedidor,
  geometriaImagem,
  inicioAdicao,
  mudarTipoAnotacao,
  novaAnotacao,
  renderizarAnotacao,
  teclasDe,
  trocaImagem,
} from './modelo.js';

// The golden pictures, also read by the back end's SVG check test.
export const DOURADOS = new URL('./dourados/', import.meta.url);
const ATUALIZAR = process.env.NODI_ATUALIZAR_DOURADOS === '1';

const nova = (tipo, campos = {}) => ({ ...novaAnotacao(tipo, 1, 10), ...campos });
const CASOS = {
  'texto-fundo': nova('texto', { texto: 'Olá & <mundo> "x"' }),
  'texto-sem-fundo': nova('texto', { texto: 'duas\n\nlinhas', fundo: false, peso: 400, cor: '#a497ea' }),
  'passo-escuro': nova('passo', { cor: '#111111' }),
  'passo-claro': nova('passo', { cor: '#ffffff', texto: '12' }),
  teclas: nova('teclas', { texto: 'Ctrl + + S' }),
  'teclas-vazio': nova('teclas', { texto: '' }),
  'seta-direita': nova('seta'),
  'seta-esquerda': nova('seta', { w: -0.1 }),
  linha: nova('linha'),
  'retangulo-negativo': nova('retangulo', { x: 0.64, y: 0.6, w: -0.28, h: -0.24 }),
};

test('golden pictures of the drawn types at 1920 × 1080, 10 px per character', () => {
  definirMedidor(null);
  for (const [nome, a] of Object.entries(CASOS)) {
    const svg = renderizarAnotacao(a, 1920, 1080).svg;
    const arquivo = new URL(`${nome}.svg`, DOURADOS);
    if (ATUALIZAR || !existsSync(arquivo)) writeFileSync(arquivo, svg + '\n');
    assert.equal(svg + '\n', readFileSync(arquivo, 'utf8'), nome);
  }
});

test('blur, spotlight, picture and unknown types have no picture, only their box', () => {
  for (const tipo of ['destaque', 'blur', 'imagem', 'outro']) {
    const r = renderizarAnotacao({ ...nova(tipo), x: 0.5, y: 0.5, w: -0.25, h: 0.1, svg: '<svg onload="x()"/>' }, 1920, 1080);
    assert.equal(r.svg, '', tipo);
    assert.deepEqual(r.caixa, [0.25 * 1920, 540, 480, 108], tipo);
  }
});

test('a one-line text at 28 with a background: 25.2 px margin, 35 px lines, twice as large at 3840 × 2160', () => {
  const a = nova('texto', { texto: 'abc' });
  const r = renderizarAnotacao(a, 1920, 1080);
  const cw = r.w * 1920, ch = r.h * 1080;
  assert.ok(Math.abs(r.caixa[2] - cw - 50.4) < 1e-9 && Math.abs(r.caixa[3] - ch - 50.4) < 1e-9);
  assert.ok(Math.abs(ch - (35 + 2 * 0.32 * 28)) < 1e-9, 'one 35 px line plus the padding');
  assert.ok(Math.abs(r.caixa[0] - (0.4 * 1920 - 25.2)) < 1e-9);
  assert.match(r.svg, /font-family="'Nodi Anotacao', Geist"/);
  definirMedidor((t, peso, s) => t.length * s * 0.5);
  try {
    const um = renderizarAnotacao(a, 1920, 1080);
    const dois = renderizarAnotacao(a, 3840, 2160);
    assert.ok(Math.abs(dois.caixa[2] - 2 * um.caixa[2]) < 1e-9 && Math.abs(dois.caixa[3] - 2 * um.caixa[3]) < 1e-9);
    assert.match(dois.svg, /font-size="56"/);
  } finally {
    definirMedidor(null);
  }
});

test('text is measured with its weight, size and family', () => {
  const vistos = [];
  definirMedidor((t, peso, s, familia) => {
    vistos.push([t, peso, s, familia]);
    return 100;
  });
  try {
    renderizarAnotacao(nova('texto', { texto: 'a\nbb', peso: 700 }), 1920, 1080);
    renderizarAnotacao(nova('teclas', { texto: 'A+B' }), 1920, 1080);
  } finally {
    definirMedidor(null);
  }
  assert.deepEqual(vistos, [
    ['a', 700, 28, 'Nodi Anotacao'],
    ['bb', 700, 28, 'Nodi Anotacao'],
    ['+', 500, 26, 'Nodi Anotacao Mono'],
    ['A', 500, 26, 'Nodi Anotacao Mono'],
    ['B', 500, 26, 'Nodi Anotacao Mono'],
  ]);
});

test('keys: "Ctrl + + S" is two keys, an empty text a 1 px wide content', () => {
  assert.deepEqual(teclasDe('Ctrl + + S'), ['Ctrl', 'S']);
  const r = renderizarAnotacao(nova('teclas', { texto: '' }), 1920, 1080);
  assert.equal(r.w * 1920, 1);
  assert.equal(r.caixa[2], 1 + 2 * 0.7 * 26);
  const dois = renderizarAnotacao(nova('teclas', { texto: 'Ctrl + + S' }), 1920, 1080).svg;
  assert.equal(dois.match(/<g filter/g).length, 2);
  assert.equal(dois.match(/>\+<\/text>/g).length, 1);
});

test('an arrow drawn right to left is the same arrow mirrored, its box grown by head, stroke and 14 k', () => {
  const dir = renderizarAnotacao(nova('seta'), 1920, 1080);
  const esq = renderizarAnotacao(nova('seta', { x: 0.52, w: -0.1 }), 1920, 1080);
  const s = 6, L = 4 * s + 10, e = L + s + 14;
  const r6 = (l) => l.map((v) => Math.round(v * 1e6) / 1e6);
  assert.deepEqual(r6(dir.caixa), r6([0.42 * 1920 - e, (0.58 - 0.16) * 1080 - e, 192 + 2 * e, 0.16 * 1080 + 2 * e]));
  assert.deepEqual(r6(esq.caixa), r6(dir.caixa));
  const pontos = (svg) => svg.match(/points="([^"]+)"/)[1].split(' ').map((p) => p.split(',').map(Number));
  const largura = dir.caixa[2];
  const espelho = pontos(esq.svg).map(([x, y]) => [Math.round((largura - x) * 100) / 100, y]);
  const [b, c1, c2] = pontos(dir.svg);
  const [mb, m1, m2] = espelho;
  assert.deepEqual(mb, b);
  assert.deepEqual(new Set([m1, m2].map(String)), new Set([c1, c2].map(String)));
  assert.equal(dir.w, 0.1, 'w and h are kept');
});

test('contrast colour: a dark step disc gets a white number, a white one #111111', () => {
  assert.equal(corContraste('#111111'), '#ffffff');
  assert.equal(corContraste('#ffffff'), '#111111');
  assert.match(renderizarAnotacao(nova('passo', { cor: '#111111' }), 1920, 1080).svg, /fill="#ffffff"[^>]*>1</);
  assert.match(renderizarAnotacao(nova('passo', { cor: '#ffffff' }), 1920, 1080).svg, /fill="#111111"[^>]*>1</);
});

test('colour and weight from a file enter no picture unless valid', () => {
  const ruim = nova('texto', { cor: '"/><script>alert(1)</script>', peso: '600" onload="x', tamanho: 'x' });
  const r = renderizarAnotacao(ruim, 1920, 1080);
  assert.equal(r.cor, '#ffffff');
  assert.equal(r.peso, 600);
  assert.equal(r.tamanho, 28);
  assert.doesNotMatch(r.svg, /script|onload/);
  for (const cor of ['#fff', 'red', '#12345g', ' #123456', '#1234567']) {
    assert.equal(renderizarAnotacao(nova('seta', { cor }), 1920, 1080).cor, '#f45249', cor);
  }
  assert.equal(renderizarAnotacao(nova('seta', { cor: '#AbCdEf' }), 1920, 1080).cor, '#AbCdEf');
});

test('opening recomposes every drawn annotation and centres only keys that had no picture', () => {
  const hostil = '<svg xmlns="http://www.w3.org/2000/svg" onload="window.__x=1"><script>window.__x=1</script></svg>';
  const lista = [
    { ...nova('texto', { texto: 'oi' }), svg: hostil },
    { ...nova('teclas', { x: 0.1 }), svg: hostil },
    { ...nova('teclas', { x: 0.1 }), svg: '' },
    { ...nova('blur'), svg: hostil },
  ];
  const r = comporAoAbrir(lista, 1920, 1080);
  assert.equal(r[0].svg, renderizarAnotacao(lista[0], 1920, 1080).svg);
  assert.equal(r[1].x, 0.1, 'a placed key combination stays where it is');
  assert.ok(Math.abs(r[2].x + r[2].w / 2 - 0.5) < 1e-12, 'centred');
  assert.equal(r[3].svg, '');
  for (const a of r) assert.doesNotMatch(a.svg, /onload|script/);
});

test('new annotations: defaults, a drop point, the last half second', () => {
  const d = 10;
  const t = inicioAdicao(d - 0.2, d);
  const a = novaAnotacao('passo', t, d);
  assert.deepEqual([a.inicio, a.fim], [9.5, 10]);
  assert.equal(a.texto, '1');
  assert.equal(a.peso, 700);
  assert.equal(novaAnotacao('texto', 0, d, null, 'Text').texto, 'Text');
  const caixa = novaAnotacao('retangulo', 0, d, { x: 0.5, y: 0.5 });
  assert.ok(Math.abs(caixa.x - 0.36) < 1e-12 && Math.abs(caixa.y - 0.38) < 1e-12);
  const seta = novaAnotacao('seta', 0, d, { x: 0.5, y: 0.5 });
  assert.deepEqual([seta.x, seta.y], [0.5, 0.5]);
  assert.equal(novaAnotacao('linha', 0, 2).fim, 2);
});

test('changing the type keeps the time and animation and centres on the old box', () => {
  const e = { anotacoes: [{ ...nova('retangulo'), inicio: 2, fim: 4, animacao: 'pop' }] };
  const r = mudarTipoAnotacao(e, 0, 'blur', 1920, 1080, 10);
  const b = r.anotacoes[0];
  assert.deepEqual([b.tipo, b.inicio, b.fim, b.animacao], ['blur', 2, 4, 'pop']);
  assert.ok(Math.abs(b.x + b.w / 2 - 0.5) < 1e-12 && Math.abs(b.y + b.h / 2 - 0.48) < 1e-12);
  assert.equal(mudarTipoAnotacao(e, 0, 'retangulo', 1920, 1080, 10), e);
  assert.equal(mudarTipoAnotacao(e, 3, 'blur', 1920, 1080, 10), e);
});

test('a picture keeps its aspect on the recording', () => {
  const g = geometriaImagem(400, 200, 1920, 1080);
  assert.equal(g.w, 0.25);
  assert.ok(Math.abs(g.h * 1080 - 240) < 1e-9);
  assert.ok(Math.abs(g.y - (0.5 - g.h / 2)) < 1e-12);
  const f = trocaImagem({ w: -0.25, h: 0.1 }, 'midia/b.png', 100, 100, 1920, 1080);
  assert.equal(f.texto, 'midia/b.png');
  assert.ok(Math.abs(f.h * 1080 - 480) < 1e-9, 'square picture, same width');
});

test('entrance and exit', () => {
  const a = { inicio: 1, fim: 3, animacao: 'pop' };
  assert.equal(animacaoAnotacao(a, 0.99), null);
  assert.equal(animacaoAnotacao(a, 3.01), null);
  assert.equal(animacaoAnotacao(a, 1).alfa, 0);
  const maior = Math.max(...[0.2, 0.25, 0.3].map((p) => animacaoAnotacao(a, 1 + p).escala));
  assert.ok(maior > 1, 'overshoots before 0.35 s');
  assert.ok(Math.abs(animacaoAnotacao(a, 1.35).escala - 1) < 1e-12);
  assert.equal(animacaoAnotacao(a, 2).alfa, 1);
  assert.ok(animacaoAnotacao(a, 2.9).alfa < 1 && animacaoAnotacao(a, 2.9).alfa > 0);
  assert.equal(animacaoAnotacao(a, 3).alfa, 0);
  assert.equal(animacaoAnotacao(a, 2.79).alfa, 1, 'the exit lasts 0.2 s');
  const nenhuma = { ...a, animacao: 'nenhuma' };
  assert.deepEqual([animacaoAnotacao(nenhuma, 1), animacaoAnotacao(nenhuma, 3)], [{ alfa: 1, escala: 1, dy: 0 }, { alfa: 1, escala: 1, dy: 0 }]);
  const desl = animacaoAnotacao({ ...a, animacao: 'deslizar' }, 1);
  assert.deepEqual([desl.alfa, desl.dy], [0, 24]);
  assert.ok(Math.abs(animacaoAnotacao({ ...a, animacao: 'fade' }, 1.175).alfa - 0.875) < 1e-12);
});
