import { test } from 'node:test';
import assert from 'node:assert/strict';

import {
  aplicarPredefinicao,
  comExtensao,
  mudarPrefs,
  nomeArquivo,
  opcoesExportacao,
  opcoesResolucao,
  podeExportar,
  predefinicaoSelecionada,
  predefinicoesExportacao,
  rotuloExportacao,
  rotuloQualidade,
  textoBitrate,
  textoDetalhes,
  textoTamanho,
  trocarExtensao,
  vistaProgresso,
} from './opcoes.js';

const t = (k, v) => (v ? `${k}(${JSON.stringify(v)})` : k);
const numero = (n, o) => new Intl.NumberFormat('en', o).format(n);
const prefs = { formato: 'mp4', altura: 1080, fps: 60, qualidade: 'alta', abrir_pasta: true };
const fonte720 = { largura: 1280, altura: 720 };
const [youtube, , social, gifLeve] = predefinicoesExportacao;

test('the frame rate follows the format to the nearest offered one', () => {
  for (const [de, formato, fps] of [
    [60, 'gif', 30],
    [15, 'mp4', 24],
    [10, 'mp4', 24],
    [27, 'mp4', 24], // a tie takes the earlier
    [30, 'gif', 30],
  ]) {
    assert.equal(mudarPrefs({ ...prefs, fps: de }, { formato }).fps, fps, `${de} -> ${formato}`);
  }
  assert.equal(mudarPrefs(prefs, { qualidade: 'maxima' }).abrir_pasta, true);
});

test('a format gets back the rate it had: MP4 to GIF and back keeps 60 and 24', () => {
  for (const [de, gif, volta] of [
    [60, 30, 60],
    [24, 24, 24],
    [30, 30, 30],
  ]) {
    const noGif = mudarPrefs({ ...prefs, formato: 'mp4', fps: de }, { formato: 'gif' });
    assert.equal(noGif.fps, gif, `${de} -> gif`);
    assert.equal(mudarPrefs(noGif, { formato: 'mp4' }).fps, volta, `${de} -> gif -> mp4`);
  }
  // A rate picked under GIF is the GIF's own; MP4 keeps its 60; the saved
  // choices hold only the current rate.
  let p = mudarPrefs({ ...prefs, formato: 'mp4', fps: 60 }, { formato: 'gif' });
  p = mudarPrefs(p, { fps: 10 });
  p = mudarPrefs(p, { formato: 'mp4' });
  assert.equal(p.fps, 60);
  assert.equal(mudarPrefs(p, { formato: 'gif' }).fps, 10);
  assert.equal(JSON.parse(JSON.stringify(p)).fps, 60);
  assert.deepEqual(Object.keys(JSON.parse(JSON.stringify(p))).sort(), Object.keys({ ...prefs, formato: 'mp4', fps: 60 }).sort());
  // A preset's rate wins over the remembered one.
  assert.equal(mudarPrefs(mudarPrefs({ ...prefs, formato: 'gif', fps: 10 }, { formato: 'mp4' }), { formato: 'gif', fps: 15 }).fps, 15);
});

test('the options use the recording height when the saved one is larger', () => {
  const o = opcoesExportacao({ ...prefs, altura: 2160 }, { largura: 1920, altura: 1080 }, '/v/a.mp4');
  assert.deepEqual(o, { formato: 'mp4', altura: 1080, fps: 60, qualidade: 'alta', arquivo: '/v/a.mp4' });
  assert.equal(opcoesExportacao(prefs, fonte720, ''), null);
  assert.equal(opcoesExportacao(null, fonte720, '/a.mp4'), null);
});

test('presets apply clamped to the recording and show selected', () => {
  const p = aplicarPredefinicao(gifLeve, prefs, fonte720);
  assert.deepEqual(p, { formato: 'gif', altura: 480, fps: 15, qualidade: 'padrao', abrir_pasta: true });
  assert.ok(predefinicaoSelecionada(gifLeve, p, fonte720, false));
  const y = aplicarPredefinicao(youtube, p, fonte720);
  assert.equal(y.altura, 720);
  assert.ok(predefinicaoSelecionada(youtube, y, fonte720, false));
  assert.ok(!predefinicaoSelecionada(youtube, y, { largura: 1920, altura: 1080 }, false));
  const s = aplicarPredefinicao(social, p, fonte720);
  assert.ok(!predefinicaoSelecionada(social, s, fonte720, false));
  assert.ok(predefinicaoSelecionada(social, s, fonte720, true));
});

test('resolution choices stop at the recording height, with sizes', () => {
  const r = opcoesResolucao({ largura: 1600, altura: 900 }, 16 / 9, t);
  assert.deepEqual(
    r.map((o) => [o.value, o.label, o.meta]),
    [
      [900, 'exportar.original', '1600 × 900'],
      [720, '720p', '1280 × 720'],
      [480, '480p', '852 × 480'],
    ],
  );
  assert.deepEqual(opcoesResolucao({ largura: 3840, altura: 2160 }, 16 / 9, t)[0].label, '4K');
  // A vertical output: the height is the width, both even.
  assert.equal(opcoesResolucao(fonte720, 9 / 16, t)[0].meta, '720 × 1280');
  assert.equal(opcoesResolucao({ largura: 500, altura: 481 }, 9 / 16, t)[0].meta, '480 × 854');
});

test('destination paths keep their extension in step with the format', () => {
  assert.equal(trocarExtensao('/v/Meu.MP4', 'gif'), '/v/Meu.gif');
  assert.equal(trocarExtensao('/v/a.gif', 'mp4'), '/v/a.mp4');
  assert.equal(trocarExtensao('/v/a', 'gif'), '/v/a');
  assert.equal(comExtensao('/v/nome', 'mp4'), '/v/nome.mp4');
  assert.equal(comExtensao('/v/nome.MP4', 'mp4'), '/v/nome.MP4');
  assert.equal(nomeArquivo('/v/x/a b.mp4'), 'a b.mp4');
  assert.equal(nomeArquivo('C:\\v\\a.gif'), 'a.gif');
});

test('the estimate texts', () => {
  const est = { duracao: 4, largura: 852, altura: 480, fps: 15, bytes: 2_400_000, bitrate: 0, com_audio: false };
  assert.equal(textoDetalhes(null, t), '…');
  assert.equal(textoDetalhes(est, t), '00:04 · 852 × 480 · 15 fps');
  assert.equal(textoDetalhes({ ...est, com_audio: true }, t), '00:04 · 852 × 480 · 15 fps · exportar.comAudio');
  for (const [bytes, texto] of [
    [1_234_000_000, '≈ 1.2 GB'],
    [2_400_000, '≈ 2 MB'],
    [999_999, '≈ 1,000 KB'],
    [200, '≈ 1 KB'],
  ]) {
    assert.equal(textoTamanho(bytes, numero), texto);
  }
  assert.equal(textoBitrate('mp4', { bitrate: 6_220_800 }, numero), '≈ 6.2 Mbps');
  assert.equal(textoBitrate('mp4', { bitrate: 24_883_200 }, numero), '≈ 25 Mbps');
  assert.equal(textoBitrate('gif', { bitrate: 1 }, numero), '\u00a0');
  assert.equal(textoBitrate('mp4', null, numero), '\u00a0');
  assert.ok(!podeExportar({}, { duracao: 0 }));
  assert.ok(!podeExportar(null, { duracao: 3 }));
  assert.ok(podeExportar({}, { duracao: 3 }));
});

test('the export label names the output', () => {
  assert.equal(rotuloExportacao({ formato: 'gif', fps: 15 }, { altura: 480, fps: 15 }), 'GIF · 480p · 15 fps');
  assert.equal(rotuloExportacao({ formato: 'mp4', fps: 30 }, { altura: 1920, fps: 30 }), 'MP4 · 1920p · 30 fps');
  assert.equal(rotuloQualidade('x'), 'exportar.padrao');
});

test('the progress view by phase', () => {
  const base = { opcoes: { formato: 'mp4', qualidade: 'alta' }, rotulo: 'MP4 · 720p · 60 fps' };
  const com = (p, cancelando = false) => vistaProgresso({ ...base, progresso: { quadros: 0, total: 100, restante: 0, velocidade: 0, ...p } }, cancelando, t, numero);
  const inicio = com({ fase: 'exportando' });
  assert.deepEqual([inicio.porcento, inicio.barra, inicio.restante, inicio.quadros, inicio.velocidade], ['—', 'indeterminada', 'exportar.preparando', '—', '—']);
  assert.equal(inicio.subtitulo, 'MP4 · 720p · 60 fps · exportar.alta');
  const meio = com({ fase: 'exportando', quadros: 100, restante: 65, velocidade: 2.25 });
  assert.deepEqual([meio.porcento, meio.barra, meio.restante, meio.quadros], ['99%', 'normal', '≈ 01:05', '100 / 100']);
  assert.equal(meio.velocidade, 'exportar.tempoReal({"v":"2.3"})');
  const cancelando = com({ fase: 'exportando', quadros: 5 }, true);
  assert.deepEqual([cancelando.titulo, cancelando.porcento, cancelando.barra, cancelando.restante], ['exportar.cancelando', '—', 'indeterminada', 'exportar.cancelandoMin']);
  const fim = com({ fase: 'concluido', quadros: 100 }, true);
  assert.deepEqual([fim.titulo, fim.porcento, fim.restante, fim.terminada, fim.cancelando], ['exportar.concluida', '100%', '—', true, false]);
  const erro = com({ fase: 'erro', quadros: 3, erro: 'disco cheio' });
  assert.deepEqual([erro.titulo, erro.porcento, erro.barra, erro.erro], ['exportar.falhou', '—', 'erro', 'disco cheio']);
  assert.equal(com({ fase: 'cancelado' }).titulo, 'exportar.cancelada');
  const gif = vistaProgresso({ opcoes: { formato: 'gif' }, rotulo: 'GIF · 480p · 15 fps', progresso: { fase: 'exportando', quadros: 1, total: 60 } }, false, t, numero);
  assert.equal(gif.subtitulo, 'GIF · 480p · 15 fps');
});
