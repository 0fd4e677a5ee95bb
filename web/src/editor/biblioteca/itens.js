// What the library shows and does, without the page: the media cards, the
// list of everything placed over the video, what a click or a delete on a
// row means, and how an imported music track joins the edit.
import { NOMES_TIPO, TIPOS } from '../anotacoes/modelo.js';
import { decimal } from '../../formatos.js';

// The tool buttons, in the order the types are offered; the picture has a button of its own.
export const FERRAMENTAS = TIPOS.filter((tipo) => tipo !== 'imagem');

export const TIPO_ARRASTO = 'application/x-nodi-anotacao';
export const EXTENSOES_MUSICA = ['mp3', 'm4a', 'aac', 'wav', 'wma', 'flac'];

// One card per recorded medium: {id, nome, tipo: [key, values]}.
export function cartoesMidia(gravacao) {
  const tela = gravacao?.tela ?? {};
  const cartoes = [{ id: 'tela', nome: 'editor.gravacao', tipo: ['editor.tipoTela', { largura: String(Math.round(tela.largura ?? 0)), altura: String(Math.round(tela.altura ?? 0)) }] }];
  if (gravacao?.sistema) cartoes.push({ id: 'sistema', nome: 'editor.somSistema', tipo: ['editor.tipoAudio'] });
  if (gravacao?.microfone) cartoes.push({ id: 'microfone', nome: 'editor.microfone', tipo: ['editor.tipoAudio'] });
  return cartoes;
}

// A row's name: plain text ({texto}) or a key with its values ({chave, valores}).
export function nomeAnotacao(a) {
  if ((a.tipo === 'texto' || a.tipo === 'teclas') && typeof a.texto === 'string' && a.texto.trim() !== '') {
    return { texto: a.texto.split('\n')[0] };
  }
  return NOMES_TIPO[a.tipo] ? { chave: NOMES_TIPO[a.tipo] } : { texto: String(a.tipo ?? '') };
}

const umaCasa = (s) => decimal(Math.round(s * 10) / 10, 1);

// The groups of the components list, in order, each only with entries:
// [{chave, itens: [{tipo, indice, inicio, nome, auto?, anotacao?}]}].
// `indice` is the entry's place in its stored list.
export function gruposComponentes(edicao) {
  const grupos = [];
  const anotacoes = (edicao?.anotacoes ?? [])
    .map((a, indice) => ({ a, indice }))
    .sort((p, q) => p.a.inicio - q.a.inicio || p.indice - q.indice)
    .map(({ a, indice }) => ({ tipo: 'anotacao', indice, inicio: a.inicio, nome: nomeAnotacao(a), anotacao: a.tipo }));
  const zooms = (edicao?.zooms ?? []).map((z, indice) => ({
    tipo: 'zoom',
    indice,
    inicio: z.inicio,
    nome: { texto: `Zoom ${umaCasa(z.escala)}×` },
    auto: !!z.auto,
  }));
  const cortes = (edicao?.cortes ?? []).map(([a, b], indice) => ({
    tipo: 'corte',
    indice,
    inicio: a,
    nome: { chave: 'editor.corteItem', valores: { s: umaCasa(b - a) } },
  }));
  const ocultos = (edicao?.webcam?.ocultos ?? []).map(([a, b], indice) => ({
    tipo: 'oculto',
    indice,
    inicio: a,
    nome: { chave: 'editor.semWebcamItem', valores: { s: umaCasa(b - a) } },
  }));
  for (const [chave, itens] of [
    ['editor.anotacoes', anotacoes],
    ['editor.zooms', zooms],
    ['editor.cortes', cortes],
    ['editor.webcamOculta', ocultos],
  ]) {
    if (itens.length > 0) grupos.push({ chave, itens });
  }
  return grupos;
}

// What a click on a row does: the selection to make (or none) and the
// source time to seek to (or none). An annotation's seek is the shell's
// (it seeks into the annotation when the playhead lies outside).
export function cliqueComponente(item, edicao) {
  switch (item.tipo) {
    case 'anotacao':
      return { selecao: { tipo: 'anotacao', indice: item.indice }, busca: null };
    case 'zoom':
      return { selecao: { tipo: 'zoom', indice: item.indice }, busca: edicao.zooms[item.indice].inicio + 0.2 };
    case 'corte':
      return { selecao: { tipo: 'corte', indice: item.indice }, busca: Math.max(0, edicao.cortes[item.indice][0] - 0.5) };
    default:
      return { selecao: null, busca: edicao.webcam.ocultos[item.indice][0] };
  }
}

// The tooltip of a row's delete button, named after its action.
export const ROTULO_EXCLUIR = {
  anotacao: 'editor.excluirAnotacao',
  zoom: 'editor.excluirZoom',
  corte: 'editor.restaurarTrecho',
  oculto: 'editor.mostrarWebcam',
};

export function removerOculto(edicao, i) {
  return { ...edicao, webcam: { ...edicao.webcam, ocultos: (edicao.webcam?.ocultos ?? []).filter((_, k) => k !== i) } };
}

// An imported track replaces the present one but keeps its settings.
export function juntarMusica(atual, nova) {
  if (!atual) return nova;
  return { ...atual, arquivo: nova.arquivo, nome: nova.nome, duracao: nova.duracao };
}

// The ducking switch: on only with a microphone to duck under.
export function estadoAbafar(musica, temMicrofone) {
  return {
    ligado: !!musica?.abafar && temMicrofone,
    desativado: !temMicrofone,
    dica: temMicrofone ? 'painel.abaixarDica' : 'painel.precisaMic',
  };
}
