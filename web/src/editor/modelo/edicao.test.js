import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';

import {
  adicionarCorte,
  adicionarDivisao,
  adicionarZoomEm,
  corteEm,
  definirVelocidadeTrecho,
  duracaoSaida,
  edicaoDoProjeto,
  edicaoPadrao,
  formatarTempo,
  intervalosMantidos,
  juntarIntervalo,
  moverAnotacao,
  moverBordaCorte,
  moverZoom,
  normalizarEdicao,
  normalizarZooms,
  novoZoom,
  origemParaSaida,
  pedacos,
  removerCorte,
  saidaParaOrigem,
  segmentoEm,
  segmentosSaida,
  velocidadeDoTrecho,
} from './edicao.js';

const base = (campos = {}) => ({ ...edicaoDoProjeto(null), ...campos });
const zoom = (inicio, fim) => novoZoom(inicio, fim);
const perto = (a, b, eps = 1e-9) => assert.ok(Math.abs(a - b) <= eps, `${a} != ${b}`);

// The same table the export's C++ tests read.
test('kept pieces match the shared golden table', () => {
  const url = new URL('../../../../testes/editor/fixtures/trechos.json', import.meta.url);
  const { casos } = JSON.parse(fs.readFileSync(url, 'utf8'));
  assert.ok(casos.length >= 10);
  for (const c of casos) {
    const e = base({ cortes: c.cortes, velocidades: c.velocidades });
    const segs = segmentosSaida(e, c.duracao);
    assert.deepEqual(segs, c.trechos, c.nome);
    perto(duracaoSaida(segs), c.saida);
    // Normalising first changes nothing the table shows.
    assert.deepEqual(segmentosSaida(normalizarEdicao(e, c.duracao), c.duracao), c.trechos, c.nome);
  }
});

test('cut normalisation: merge, snap to the ends, drop short ones', () => {
  const casos = [
    [[[1.0, 2.0], [2.04, 3.0]], 10, [[1.0, 3.0]]],
    [[[0.03, 1.0]], 10, [[0, 1.0]]],
    [[[5, 5.04]], 10, []],
    [[[9.97, 9.0]], 10, [[9.0, 10]]],
    [[[3, 4], [1, 2]], 10, [[1, 2], [3, 4]]],
    [[[-2, 20]], 10, [[0, 10]]],
  ];
  for (const [cortes, d, esperado] of casos) {
    assert.deepEqual(normalizarEdicao(base({ cortes }), d).cortes, esperado, JSON.stringify(cortes));
  }
});

test('divisions: rounded, deduplicated, kept away from cuts and ends', () => {
  const d = 10;
  assert.deepEqual(normalizarEdicao(base({ divisoes: [2.0], cortes: [[2.03, 4.0]] }), d).divisoes, []);
  assert.deepEqual(normalizarEdicao(base({ divisoes: [3.0004, 3.0] }), d).divisoes, [3.0]);
  assert.deepEqual(normalizarEdicao(base({ divisoes: [0.04, 9.96, 5, 1] }), d).divisoes, [1, 5]);
  assert.deepEqual(adicionarDivisao(base({ cortes: [[4, 6]] }), 5, d).divisoes, []);
  assert.deepEqual(adicionarDivisao(base(), 1, 4).divisoes, [1]);
});

test('normalisation keeps other fields and fills absent annotations', () => {
  const e = { ...base(), anotacoes: undefined, velocidades: [{ inicio: 9, fim: 1, fator: 2 }] };
  const n = normalizarEdicao(e, 10);
  assert.deepEqual(n.anotacoes, []);
  assert.deepEqual(n.velocidades, e.velocidades);
  assert.deepEqual(n.visual, edicaoPadrao.visual);
});

test('zoom lists never overlap and drop short zooms', () => {
  assert.deepEqual(
    normalizarZooms([zoom(2, 5), zoom(1, 3)], 10).map((z) => [z.inicio, z.fim]),
    [
      [1, 3],
      [3, 5],
    ],
  );
  assert.deepEqual(normalizarZooms([zoom(1, 3), zoom(2.8, 3.05)], 10), [zoom(1, 3)]);
  assert.deepEqual(normalizarZooms([zoom(9.8, 12)], 10), []);
  assert.deepEqual(normalizarZooms(undefined, 10), []);
});

test('a new zoom at a time', () => {
  const e = base({ zooms: [zoom(2, 4), zoom(11.2, 13)] });
  assert.equal(adicionarZoomEm(e, 3, 20), null, 'inside another zoom');
  assert.equal(adicionarZoomEm(e, 10.8, 20), null, 'less than 0.5 s before the next');
  assert.equal(adicionarZoomEm(base(), 9.6, 10), null, 'less than 0.5 s before the end');
  const r = adicionarZoomEm(e, 10.0, 20);
  assert.equal(r.indice, 1);
  assert.deepEqual([r.edicao.zooms[1].inicio, r.edicao.zooms[1].fim], [10.0, 11.2]);
  assert.equal(r.edicao.zooms.length, 3);
  const noFim = adicionarZoomEm(e, 4, 20);
  assert.equal(noFim.indice, 1, 'a zoom may start where the previous ends');
  assert.deepEqual([noFim.edicao.zooms[1].inicio, noFim.edicao.zooms[1].fim], [4, 7]);
  assert.deepEqual(e.zooms.length, 2, 'input unchanged');
});

test('moving and resizing a zoom between its neighbours', () => {
  const e = base({ zooms: [zoom(1, 2), zoom(4, 6), zoom(8, 9)] });
  const lim = (r, i = 1) => [r.zooms[i].inicio, r.zooms[i].fim];
  assert.deepEqual(lim(moverZoom(e, 1, 5, 7, 10)), [5, 7], 'move');
  assert.deepEqual(lim(moverZoom(e, 1, 7, 9, 10)), [6, 8], 'move stops at the next');
  assert.deepEqual(lim(moverZoom(e, 1, 0, 2, 10)), [2, 4], 'move stops at the previous');
  assert.deepEqual(lim(moverZoom(e, 1, 5.9, 6, 10)), [5.7, 6], 'resize keeps 0.3 s');
  assert.deepEqual(lim(moverZoom(e, 1, 4, 9.5, 10)), [4, 8], 'resize stops at the next');
  assert.deepEqual(lim(moverZoom(e, 2, 8, 11, 10), 2), [8, 10], 'last zoom stops at d');
  assert.equal(moverZoom(e, 7, 0, 1, 10), e);
});

test('moving annotations in time clamps to the recording only', () => {
  const e = base({ anotacoes: [{ tipo: 'texto', inicio: 1, fim: 3 }, { tipo: 'texto', inicio: 2, fim: 4 }] });
  const lim = (r, i) => [r.anotacoes[i].inicio, r.anotacoes[i].fim];
  assert.deepEqual(lim(moverAnotacao(e, 0, 1.5, 3.5, 10), 0), [1.5, 3.5], 'may overlap another');
  assert.deepEqual(lim(moverAnotacao(e, 0, 9, 11, 10), 0), [8, 10]);
  assert.deepEqual(lim(moverAnotacao(e, 0, -1, 1, 10), 0), [0, 2]);
  assert.deepEqual(lim(moverAnotacao(e, 1, 3.9, 4, 10), 1), [3.7, 4]);
});

test('time maps over a cut', () => {
  const segs = segmentosSaida(base({ cortes: [[2, 4]] }), 10);
  assert.equal(origemParaSaida(3, segs), 2, 'inside the cut: where it begins');
  assert.equal(origemParaSaida(5, segs), 3);
  assert.equal(saidaParaOrigem(2.5, segs), 4.5);
  assert.equal(duracaoSaida(segs), 8);
  assert.equal(origemParaSaida(20, segs), 8);
  assert.equal(saidaParaOrigem(99, segs), 10);
  assert.equal(saidaParaOrigem(1, []), 0);
  assert.equal(segmentoEm(1.9, segs), 0);
  assert.equal(segmentoEm(2, segs), 1);
  assert.equal(segmentoEm(50, segs), 1);
  assert.equal(duracaoSaida([[0, 2]]), 2, 'a pair counts as factor 1');
});

test('speed segments', () => {
  const e = base({ velocidades: [{ inicio: 1, fim: 3, fator: 2 }] });
  const segs = segmentosSaida(e, 10);
  assert.deepEqual(segs, [
    [0, 1, 1],
    [1, 3, 2],
    [3, 10, 1],
  ]);
  assert.equal(duracaoSaida(segs), 9);
  assert.equal(saidaParaOrigem(1.5, segs), 2);
  assert.deepEqual(segmentosSaida(base({ velocidades: [{ inicio: 1, fim: 3, fator: 8 }] }), 10)[1], [1, 3, 4]);
});

test('setting and reading the speed of a range', () => {
  const um = base({ velocidades: [{ inicio: 2, fim: 4, fator: 2 }] });
  assert.deepEqual(definirVelocidadeTrecho(um, [2, 4], 1).velocidades, []);
  const dentro = definirVelocidadeTrecho(base({ velocidades: [{ inicio: 1, fim: 5, fator: 2 }] }), [2, 3], 1.5);
  assert.deepEqual(dentro.velocidades, [
    { inicio: 1, fim: 2, fator: 2 },
    { inicio: 2, fim: 3, fator: 1.5 },
    { inicio: 3, fim: 5, fator: 2 },
  ]);
  const junto = definirVelocidadeTrecho(um, [4, 6], 2);
  assert.deepEqual(junto.velocidades, [{ inicio: 2, fim: 6, fator: 2 }], 'touching entries of one factor join');
  assert.deepEqual(definirVelocidadeTrecho(um, [3.995, 5], 3).velocidades, [
    { inicio: 2, fim: 3.995, fator: 2 },
    { inicio: 3.995, fim: 5, fator: 3 },
  ]);
  assert.deepEqual(definirVelocidadeTrecho(base(), [1, 1.005], 2).velocidades, [], 'too short to keep');
  assert.equal(velocidadeDoTrecho(base(), [0, 1]), 1);
  assert.equal(velocidadeDoTrecho(um, [2.5, 3.5]), 2);
  assert.equal(velocidadeDoTrecho(um, [1, 3]), null, 'mixed');
  assert.equal(velocidadeDoTrecho(dentro, [1, 3]), null);
  assert.deepEqual(um.velocidades, [{ inicio: 2, fim: 4, fator: 2 }], 'input unchanged');
});

test('pieces, kept ranges and cut look-up', () => {
  const e = normalizarEdicao(base({ cortes: [[4, 6]], divisoes: [2, 8, 9.97] }), 10);
  assert.deepEqual(intervalosMantidos(e, 10), [
    [0, 4],
    [6, 10],
  ]);
  assert.deepEqual(pedacos(e, 10), [
    [0, 2],
    [2, 4],
    [6, 8],
    [8, 10],
  ]);
  assert.equal(corteEm(5, e), 0);
  assert.equal(corteEm(4, e), 0);
  assert.equal(corteEm(3, e), -1);
  assert.deepEqual(pedacos(base(), 0), []);
});

test('adding, removing and moving cut edges', () => {
  const d = 10;
  let e = adicionarCorte(base(), [6, 5], d);
  assert.deepEqual(e.cortes, [[5, 6]]);
  e = adicionarCorte(e, [1, 2], d);
  assert.deepEqual(e.cortes, [
    [1, 2],
    [5, 6],
  ]);
  assert.deepEqual(moverBordaCorte(e, 0, 1, 7, d).cortes, [[1, 6]], 'an end stops at the next cut, then they merge');
  assert.deepEqual(moverBordaCorte(e, 1, 0, 0, d).cortes, [[1, 6]]);
  assert.deepEqual(moverBordaCorte(e, 1, 0, 9, d).cortes, [
    [1, 2],
    [5.95, 6],
  ]);
  assert.deepEqual(moverBordaCorte(e, 1, 1, 4, d).cortes, [
    [1, 2],
    [5, 5.05],
  ]);
  assert.deepEqual(removerCorte(e, 0, d).cortes, [[5, 6]]);
});

test('hidden webcam ranges merge', () => {
  assert.deepEqual(juntarIntervalo([], [3, 1]), [[1, 3]]);
  assert.deepEqual(
    juntarIntervalo(
      [
        [1, 2],
        [5, 6],
      ],
      [2, 5],
    ),
    [[1, 6]],
  );
  assert.deepEqual(
    juntarIntervalo([[5, 6]], [1, 2]),
    [
      [1, 2],
      [5, 6],
    ],
  );
});

test('the time display', () => {
  assert.equal(formatarTempo(65.2), '01:05.20');
  assert.equal(formatarTempo(65.2, false), '01:05');
  assert.equal(formatarTempo(-3), '00:00.00');
  assert.equal(formatarTempo(3), '00:03.00');
  assert.equal(formatarTempo(6000), '100:00.00');
});

test('a project edit is the default overlaid field by field', () => {
  const e = edicaoDoProjeto({ cortes: [[1, 2]], visual: { proporcao: '9:16' } });
  assert.deepEqual(e.cortes, [[1, 2]]);
  assert.deepEqual(e.visual, { proporcao: '9:16' }, 'a field is taken whole');
  assert.deepEqual(e.webcam, edicaoPadrao.webcam);
  assert.ok(!Object.isFrozen(e.webcam));
});
