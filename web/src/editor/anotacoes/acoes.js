// The editor's annotation actions: adding (at the playhead, a time or a
// drop point), pictures through the file dialog and `importar_imagem`,
// field updates, type changes, and the composition of a project's
// annotations when it opens. Every composition waits for the fonts.
import {
  comporAoAbrir,
  geometriaImagem,
  inicioAdicao,
  mudarTipoAnotacao,
  novaAnotacao,
  atualizarAnotacao,
  renderizarAnotacao,
  TIPOS,
  trocaImagem,
} from './modelo.js';

export const EXTENSOES_IMAGEM = ['png', 'jpg', 'jpeg', 'webp', 'gif'];

// ctx: {atual(), confirmar(e), selecionar(s), buscar(tOrigem), tempo(), duracao(),
// tamanho() -> [W, H], t, invoke, dialogoAbrir, alertar(texto), fontes() -> Promise}
export function criarAcoesAnotacao(ctx) {
  const tamanho = () => ctx.tamanho();

  const escolherImagem = async () => {
    const caminho = await ctx
      .dialogoAbrir({ titulo: ctx.t('editor.escolherImagem'), filtros: [{ nome: ctx.t('editor.imagens'), extensoes: EXTENSOES_IMAGEM }] })
      .catch(() => null);
    if (!caminho) return null;
    try {
      return await ctx.invoke('importar_imagem', { caminho });
    } catch (e) {
      ctx.alertar(String(e));
      return null;
    }
  };

  async function adicionar(tipo, t, posicao, extras) {
    if (!TIPOS.includes(tipo)) return;
    if (tipo === 'imagem' && !extras?.texto) return adicionarImagem();
    await ctx.fontes();
    const e = ctx.atual();
    if (!e) return;
    const d = ctx.duracao();
    const [W, H] = tamanho();
    const inicio = inicioAdicao(t ?? ctx.tempo(), d);
    const a = renderizarAnotacao({ ...novaAnotacao(tipo, inicio, d, posicao ?? null, ctx.t('painel.tipoTexto')), ...extras }, W, H);
    const anotacoes = [...(e.anotacoes ?? []), a];
    ctx.confirmar({ ...e, anotacoes });
    ctx.selecionar({ tipo: 'anotacao', indice: anotacoes.length - 1 });
    const agora = ctx.tempo();
    if (!(a.inicio <= agora && agora <= a.fim)) ctx.buscar(Math.min(a.fim, a.inicio + 0.4));
  }

  async function adicionarImagem() {
    const r = await escolherImagem();
    if (!r) return;
    const [W, H] = tamanho();
    await adicionar('imagem', undefined, null, { texto: r.arquivo, ...geometriaImagem(r.largura, r.altura, W, H), fundo: true });
  }

  async function atualizar(i, campos) {
    await ctx.fontes();
    const e = ctx.atual();
    if (!e?.anotacoes?.[i]) return;
    const [W, H] = tamanho();
    ctx.confirmar(atualizarAnotacao(e, i, campos, W, H));
  }

  async function mudarTipo(i, tipo) {
    if (!TIPOS.includes(tipo)) return;
    await ctx.fontes();
    const e = ctx.atual();
    if (!e?.anotacoes?.[i]) return;
    const [W, H] = tamanho();
    ctx.confirmar(mudarTipoAnotacao(e, i, tipo, W, H, ctx.duracao(), ctx.t('painel.tipoTexto')));
  }

  async function trocarImagem(i) {
    const a = ctx.atual()?.anotacoes?.[i];
    if (!a) return;
    const r = await escolherImagem();
    if (!r) return;
    const [W, H] = tamanho();
    await atualizar(i, trocaImagem(a, r.arquivo, r.largura, r.altura, W, H));
  }

  return { adicionar, adicionarImagem, atualizar, mudarTipo, trocarImagem };
}

// A stored picture read from the project file: never shown on the page
// (it comes from a file), yet kept in what is saved until the fonts
// compose a new one, so a change made before they load, or when they fail,
// cannot save the annotation without one. A symbol key survives the
// spreads of the edit operations and stays out of the JSON text.
const GUARDADA = Symbol('svg guardada');

const guardarImagem = (a) => {
  const r = { ...a, svg: '' };
  if (typeof a.svg === 'string' && a.svg !== '') r[GUARDADA] = a.svg;
  return r;
};

// The edit as it is sent to the back end: each annotation still without a
// picture of its own gets its stored one back.
export function comImagensGuardadas(edicao) {
  const guardada = (a) => a?.svg === '' && typeof a[GUARDADA] === 'string';
  if (!edicao?.anotacoes?.some(guardada)) return edicao;
  return { ...edicao, anotacoes: edicao.anotacoes.map((a) => (guardada(a) ? { ...a, svg: a[GUARDADA] } : a)) };
}

// A project's edit as it opens: no stored picture is shown; the annotations
// are composed again once the fonts are there, in the current edit and in
// the history alike (an undo never brings back one without its picture),
// and the edit is saved when that changed it. Fonts that fail leave the
// stored pictures to what is saved.
// sessao: {abrir(e, d), ler(), reescrever(fn), salvarJa()}
export function abrirComposto(sessao, edicao, d, W, H, fontes) {
  const semImagens = { ...edicao, anotacoes: (edicao.anotacoes ?? []).map(guardarImagem) };
  sessao.abrir(semImagens, d);
  return fontes().then(() => {
    const compostas = new Map();
    const compor = (a) => {
      if (!compostas.has(a)) {
        const { [GUARDADA]: guardada, ...campos } = a;
        compostas.set(a, comporAoAbrir([guardada === undefined ? campos : { ...campos, svg: guardada }], W, H)[0]);
      }
      return compostas.get(a);
    };
    const recompor = (e) => (e ? { ...e, anotacoes: (e.anotacoes ?? []).map(compor) } : e);
    const { edicao: agora, passado, futuro } = sessao.ler();
    if (agora === semImagens && passado.length === 0 && futuro.length === 0) {
      const composta = recompor(semImagens);
      sessao.abrir(composta, d);
      if (JSON.stringify(composta) !== JSON.stringify(edicao)) return sessao.salvarJa();
    } else if (agora) {
      // Edited meanwhile: every edit held is composed, as part of no step.
      sessao.reescrever(recompor);
    }
  });
}
