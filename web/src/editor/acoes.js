// The editor's decisions that do not need the page: which key does what,
// the delete action, the speed cycle and the automatic zooms.
import { adicionarCorte, intervaloSelecionado, juntarIntervalo, normalizarEdicao, normalizarZooms, removerCorte, velocidadeDoTrecho } from './modelo/edicao.js';

export const ESCALA_MAXIMA = 400;
export const PASSO_ESCALA = 1.4;

const CAMPOS = new Set(['INPUT', 'TEXTAREA', 'SELECT']);

// Keys typed into a field never reach the editor.
export function emCampo(alvo) {
  if (!alvo) return false;
  return CAMPOS.has(alvo.tagName) || alvo.isContentEditable === true;
}

// The action of a key-down, or null. `e` has key, ctrlKey, metaKey, shiftKey.
export function acaoDaTecla(e) {
  const k = (e.key ?? '').toLowerCase();
  const ctrl = e.ctrlKey || e.metaKey;
  if (ctrl) {
    if ((k === 'z' && e.shiftKey) || k === 'y') return 'refazer';
    const porTecla = {
      z: 'desfazer',
      s: 'salvar',
      k: 'excluir',
      r: 'velocidade',
      e: 'exportar',
      a: 'selecionarTudo',
      n: 'inicio',
      o: 'abrirProjeto',
      b: 'biblioteca',
      p: 'propriedades',
      '=': 'aproximar',
      '+': 'aproximar',
      '-': 'afastar',
    };
    return porTecla[k] ?? null;
  }
  if (e.shiftKey) {
    if (k === 'arrowleft') return 'voltarSegundo';
    if (k === 'arrowright') return 'avancarSegundo';
    if (k === 'z') return 'ajustar';
  }
  const simples = {
    ' ': 'tocar',
    delete: 'excluir',
    backspace: 'excluir',
    s: 'dividir',
    v: 'ferramentaSelecao',
    c: 'ferramentaNavalha',
    h: 'ferramentaMao',
    escape: 'limparSelecao',
    z: 'zoom',
    t: 'texto',
    arrowleft: 'quadroAnterior',
    arrowright: 'proximoQuadro',
    f11: 'telaCheia',
    m: 'microfone',
    home: 'irInicio',
    end: 'irFim',
  };
  return simples[k] ?? null;
}

// What the delete action does to the edit: {edicao} to commit (the
// selection is then cleared) or null when it does nothing.
export function acaoExcluir(edicao, selecao, d) {
  if (!selecao) return null;
  if (selecao.tipo === 'anotacao') return { edicao: { ...edicao, anotacoes: edicao.anotacoes.filter((_, i) => i !== selecao.indice) } };
  if (selecao.tipo === 'zoom') return { edicao: { ...edicao, zooms: edicao.zooms.filter((_, i) => i !== selecao.indice) } };
  if (selecao.tipo === 'corte') return { edicao: removerCorte(edicao, selecao.indice, d) };
  const faixa = intervaloSelecionado(selecao);
  if (faixa) return { edicao: adicionarCorte(edicao, faixa, d) };
  return null;
}

// Ctrl+R: 1 -> 1.5 -> 2 -> 1; a mixed range counts as 1, others go to 1.
export function proximaVelocidade(edicao, faixa) {
  const atual = velocidadeDoTrecho(edicao, faixa) ?? 1;
  const ciclo = [1, 1.5, 2];
  const i = ciclo.findIndex((f) => Math.abs(f - atual) < 1e-6);
  return i < 0 ? 1 : ciclo[(i + 1) % ciclo.length];
}

// Manual zooms stay; earlier automatic ones go; new automatic ones that
// overlap no manual zoom are added.
export function juntarZoomsAutomaticos(zooms, automaticos, d) {
  const manuais = (zooms ?? []).filter((z) => !z.auto);
  const livres = (automaticos ?? []).filter((a) => !manuais.some((m) => a.inicio < m.fim && a.fim > m.inicio));
  return normalizarZooms([...manuais, ...livres], d);
}

export function limitarEscala(escala, minima) {
  return Math.min(ESCALA_MAXIMA, Math.max(minima, escala));
}

const CAMPOS_ZOOM = ['escala', 'foco', 'x', 'y', 'suavidade', 'transicao'];

// Zoom i replaced from the properties panel, the list kept in order.
export function substituirZoom(edicao, i, zoom, d) {
  return { ...edicao, zooms: normalizarZooms(edicao.zooms.map((z, k) => (k === i ? zoom : z)), d) };
}

// The look of zoom i copied onto every zoom.
export function aplicarZoomTodos(edicao, i) {
  const modelo = edicao.zooms[i];
  if (!modelo) return edicao;
  const campos = Object.fromEntries(CAMPOS_ZOOM.map((k) => [k, modelo[k]]));
  return { ...edicao, zooms: edicao.zooms.map((z) => ({ ...z, ...campos })) };
}

export function esconderWebcam(edicao, faixa) {
  return { ...edicao, webcam: { ...edicao.webcam, ocultos: juntarIntervalo(edicao.webcam?.ocultos ?? [], faixa) } };
}

// The cuts found by the silence dialog, added to the edit's.
export function aplicarSilencios(edicao, cortes, d) {
  return normalizarEdicao({ ...edicao, cortes: [...(edicao.cortes ?? []), ...cortes] }, d);
}
