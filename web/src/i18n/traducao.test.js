import assert from 'node:assert/strict';
import { afterEach, describe, test } from 'node:test';
import { IDIOMAS, TABELA, assinarIdioma, definirIdioma, formatar, idiomaNavegador, normalizarIdioma, t, tPedacos } from './traducao.js';
import { TABELAS } from './tabelas/index.js';

afterEach(() => definirIdioma('pt-BR'));

describe('tables', () => {
  test('every source table has the same keys in the three languages, none empty', () => {
    for (const tabela of TABELAS) {
      const chaves = Object.keys(tabela['pt-BR']).sort();
      for (const idioma of IDIOMAS) {
        assert.deepEqual(Object.keys(tabela[idioma]).sort(), chaves, idioma);
        for (const k of chaves) assert.ok(typeof tabela[idioma][k] === 'string' && tabela[idioma][k].trim() !== '', `${idioma} ${k}`);
      }
    }
  });

  test('the merged table holds 470 keys in each language and no key occurs in two tables', () => {
    for (const idioma of IDIOMAS) assert.equal(Object.keys(TABELA[idioma]).length, 470);
    const soma = TABELAS.reduce((n, tb) => n + Object.keys(tb['pt-BR']).length, 0);
    assert.equal(soma, 470);
  });

  test('placeholders are the same in the three languages', () => {
    // Names of the outermost placeholders (plural bodies are texts).
    const nomes = (s) => {
      const r = [];
      let nivel = 0;
      for (let i = 0; i < s.length; i++) {
        if (s[i] === '{' && nivel++ === 0) r.push(/^\s*(\w+)/.exec(s.slice(i + 1))[1]);
        else if (s[i] === '}') nivel--;
      }
      return r.sort();
    };
    for (const k of Object.keys(TABELA['pt-BR']))
      for (const idioma of ['en', 'es']) assert.deepEqual(nomes(TABELA[idioma][k]), nomes(TABELA['pt-BR'][k]), `${idioma} ${k}`);
  });

  test('no text names Windows: the system words of this platform are used', () => {
    for (const idioma of IDIOMAS) for (const [k, v] of Object.entries(TABELA[idioma])) assert.ok(!/Windows|\bWin\b/.test(v), `${idioma} ${k}: ${v}`);
  });
});

describe('formatter', () => {
  const casos = [
    ['pt-BR', 'inicio.monitores', { n: 1 }, '1 monitor'],
    ['pt-BR', 'inicio.monitores', { n: 0 }, '0 monitores'],
    ['en', 'inicio.monitores', { n: 0 }, '0 monitors'],
    ['en', 'inicio.monitores', { n: 1 }, '1 monitor'],
    ['pt-BR', 'editor.sil.resumo', { qtd: 3, n: 3, total: '12,5 s' }, '3 trechos · 12,5 s a remover'],
    ['pt-BR', 'atualizacao.baixandoPct', { versao: '1.0.2', pct: 40 }, 'Baixando a versão 1.0.2… 40%'],
    ['pt-BR', 'chave.que.nao.existe', undefined, 'chave.que.nao.existe'],
    ['pt-BR', 'sobre.versao', {}, 'versão {versao}'],
    ['en', 'editor.cliquesInfo', { cliques: 1, zooms: 2 }, '1 click · 2 automatic zooms'],
    ['pt-BR', 'inicio.janelasAbertas', { n: 12345 }, '12.345 janelas abertas'],
  ];
  for (const [idioma, chave, valores, esperado] of casos)
    test(`${idioma} ${chave} ${JSON.stringify(valores)}`, () => {
      definirIdioma(idioma);
      assert.equal(t(chave, valores), esperado);
    });

  test('a text without braces comes back unchanged, with or without values', () => {
    assert.equal(formatar('Sem chaves', undefined), 'Sem chaves');
    assert.equal(formatar('Sem chaves', { a: 1 }), 'Sem chaves');
  });

  test('exact selectors, select, nesting and a missing branch', () => {
    assert.equal(formatar('{n, plural, =0 {nada} one {# um} other {# vários}}', { n: 0 }), 'nada');
    assert.equal(formatar('{g, select, a {A {n}} other {O}}', { g: 'a', n: 2 }), 'A 2');
    assert.equal(formatar('{g, select, a {A} other {O}}', { g: 'z' }), 'O');
    assert.equal(formatar('[{g, select, a {A}}]', { g: 'z' }), '[]');
    assert.equal(formatar('{a}{b}{c}', { a: null, b: true, c: 'x' }), 'x');
  });

  test('rich pieces keep element values as they are', () => {
    const elemento = { tipo: 'tecla' };
    const p = tPedacos('gravacao.grava', { tecla: elemento });
    assert.equal(p[0], elemento);
    assert.equal(p[1], ' grava');
  });
});

describe('language', () => {
  test('browser languages: first of pt, es, en decides, else English', () => {
    assert.equal(idiomaNavegador(['es-MX', 'en-US']), 'es');
    assert.equal(idiomaNavegador(['de-DE']), 'en');
    assert.equal(idiomaNavegador(['de-DE', 'PT-pt']), 'pt-BR');
    assert.equal(idiomaNavegador([]), 'en');
  });

  test('"sistema" and unknown values follow the browser', () => {
    assert.equal(normalizarIdioma('sistema', ['es-MX', 'en-US']), 'es');
    assert.equal(normalizarIdioma('fr', ['de-DE']), 'en');
    assert.equal(normalizarIdioma(undefined, ['pt-BR']), 'pt-BR');
    assert.equal(normalizarIdioma('en', ['pt-BR']), 'en');
  });

  test('setting the language it already has notifies nobody', () => {
    let avisos = 0;
    const parar = assinarIdioma(() => avisos++);
    definirIdioma('pt-BR');
    definirIdioma('es');
    definirIdioma('es');
    parar();
    assert.equal(avisos, 1);
  });
});
