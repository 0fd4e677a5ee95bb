import assert from 'node:assert/strict';
import { test } from 'node:test';
import { indiceMonitor, manterJanela, nomeARenomear, pastaDe, pedidoGravacao, proximaContagem, proximoFps, rotuloProporcao, rotuloResolucao } from './inicio.js';

test('chips cycle', () => {
  assert.deepEqual([0, 3, 5, 10].map(proximaContagem), [3, 5, 0, 0]);
  assert.deepEqual([60, 30, 120].map(proximoFps), [30, 60, 60]);
});

test('labels', () => {
  assert.deepEqual([2160, 1440, 1080].map(rotuloResolucao), ['4K', '1440p', '1080p']);
  assert.equal(rotuloProporcao(1280, 720), '16:9');
  assert.equal(rotuloProporcao(1080, 1920), '9:16');
  assert.equal(pastaDe('/home/a/Nodi/Demo.nodi'), '/home/a/Nodi');
  assert.equal(pastaDe('C:\\x\\Demo.nodi'), 'C:\\x');
});

test('selections', () => {
  const fontes = { monitores: [{ id: 7 }, { id: 9 }], janelas: [] };
  assert.equal(indiceMonitor(3, fontes.monitores), 0);
  assert.deepEqual(pedidoGravacao({ fonte: 'tela', monitor: 3 }, fontes, null), { pedido: { tipo: 'monitor', id: 7 } });
  assert.deepEqual(pedidoGravacao({ fonte: 'tela', monitor: 0 }, { monitores: [] }, null), { erro: 'inicio.semMonitor' });
  assert.deepEqual(pedidoGravacao({ fonte: 'janela' }, fontes, null), { erro: 'inicio.escolhaJanela' });
  assert.deepEqual(pedidoGravacao({ fonte: 'janela' }, fontes, 5), { pedido: { tipo: 'janela', id: 5 } });
  assert.equal(manterJanela(2, [{ id: 1 }, { id: 2 }]), 2);
  assert.equal(manterJanela(3, [{ id: 1 }, { id: 2 }]), 1);
  assert.equal(manterJanela(3, []), null);
});

test('rename sends the text as typed, or nothing', () => {
  assert.equal(nomeARenomear('  ', 'Demo'), null);
  assert.equal(nomeARenomear('Demo', 'Demo'), null);
  assert.equal(nomeARenomear(' Demo ', 'Gravação'), ' Demo ');
});
