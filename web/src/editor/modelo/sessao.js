// One open editor's working edit: the commit step with its undo history, the
// preview refresh and the autosave, and the close that flushes them. Page
// components read it through `assinar`/`ler` (useSyncExternalStore).
import { invoke } from '../../ponte.js';
import { origemParaSaida, saidaParaOrigem, segmentosSaida } from './edicao.js';

export const COALESCER_MS = 500;
export const HISTORICO_MAXIMO = 200;
export const ATUALIZAR_PREVIA_MS = 120;
export const AUTOSALVAR_MS = 800;

const agoraPadrao = () => globalThis.performance.now();

// paraEnviar(edicao): the edit as the back end gets it (pictures kept out
// of the page's sight put back).
export function criarSessao({ chamar = invoke, agora = agoraPadrao, enderecoAudio = () => '', paraEnviar = (e) => e } = {}) {
  let estado = {
    edicao: null,
    texto: 'null',
    passado: [],
    futuro: [],
    salvo: 'salvo',
    selecao: null,
  };
  let ultima = 0;
  let duracao = 0;
  let reprodutor = null;
  let chave = null;
  let relogioPrevia = null;
  let relogioSalvar = null;
  let fechada = false;
  const pendentes = new Set();
  const assinantes = new Set();

  const mudar = (parcial) => {
    estado = { ...estado, ...parcial };
    for (const a of [...assinantes]) a();
  };

  // Every request is tracked, so the close waits for those still running.
  const pedir = (cmd, args) => {
    const p = chamar(cmd, args);
    const rastro = p.then(
      () => {},
      () => {},
    );
    pendentes.add(rastro);
    rastro.then(() => pendentes.delete(rastro));
    return p;
  };

  const editar = (edicao, salvar) => pedir('editar', { edicao: paraEnviar(edicao), salvar });

  const chaveDe = (versao, segmentos) => `${versao}|${JSON.stringify(segmentos)}`;

  function atualizarPrevia(edicao) {
    editar(edicao, false).then(
      (versao) => {
        if (fechada || !reprodutor) return;
        const segmentos = segmentosSaida(edicao, duracao);
        const nova = chaveDe(versao, segmentos);
        if (nova === chave) return;
        chave = nova;
        const origem = saidaParaOrigem(reprodutor.tempo, reprodutor.m ?? []);
        reprodutor.atualizar(segmentos, enderecoAudio(versao), origemParaSaida(origem, segmentos));
      },
      () => {},
    );
  }

  function salvar(edicao) {
    mudar({ salvo: 'salvando' });
    return editar(edicao, true).then(
      () => {
        // A change made while saving is still to be saved.
        if (!fechada) mudar({ salvo: estado.edicao === edicao ? 'salvo' : 'pendente' });
      },
      () => {
        if (!fechada) mudar({ salvo: 'pendente' });
      },
    );
  }

  const pararRelogios = () => {
    clearTimeout(relogioPrevia);
    clearTimeout(relogioSalvar);
    relogioPrevia = relogioSalvar = null;
  };

  function confirmarEdicao(nova, { historico = true } = {}) {
    if (fechada || estado.edicao === null) return;
    const texto = JSON.stringify(nova);
    if (texto === estado.texto) return;
    const t = agora();
    const parcial = { edicao: nova, texto, salvo: 'pendente' };
    if (historico && t - ultima > COALESCER_MS) {
      const passado = [...estado.passado, estado.edicao];
      if (passado.length > HISTORICO_MAXIMO) passado.shift();
      parcial.passado = passado;
      parcial.futuro = [];
    }
    ultima = t;
    mudar(parcial);
    clearTimeout(relogioPrevia);
    relogioPrevia = setTimeout(() => atualizarPrevia(nova), ATUALIZAR_PREVIA_MS);
    clearTimeout(relogioSalvar);
    relogioSalvar = setTimeout(() => salvar(nova), AUTOSALVAR_MS);
  }

  function voltar(de, para) {
    if (estado[de].length === 0) return;
    const lista = estado[de].slice();
    const alvo = lista.pop();
    mudar({ [de]: lista, [para]: [...estado[para], estado.edicao], selecao: null });
    confirmarEdicao(alvo, { historico: false });
    // The next change is a step of its own, however soon it comes: merged
    // into the undo it could never be undone.
    ultima = 0;
  }

  return {
    ler: () => estado,
    assinar(a) {
      assinantes.add(a);
      return () => assinantes.delete(a);
    },
    // The loaded edit: history reset, saved.
    abrir(edicao, d) {
      duracao = d;
      ultima = 0;
      mudar({ edicao, texto: JSON.stringify(edicao), passado: [], futuro: [], salvo: 'salvo', selecao: null });
    },
    confirmarEdicao,
    // Every edit held, the current one and the history's, through fn, as no
    // step of its own (the opening's annotations composed once the fonts load).
    reescrever(fn) {
      if (fechada || estado.edicao === null) return;
      mudar({ passado: estado.passado.map(fn), futuro: estado.futuro.map(fn) });
      const u = ultima;
      confirmarEdicao(fn(estado.edicao), { historico: false });
      ultima = u;
    },
    desfazer: () => voltar('passado', 'futuro'),
    refazer: () => voltar('futuro', 'passado'),
    salvarAgora() {
      if (fechada || estado.edicao === null) return Promise.resolve();
      clearTimeout(relogioSalvar);
      relogioSalvar = null;
      return salvar(estado.edicao);
    },
    // Before an update is installed.
    salvarJa() {
      if (fechada || estado.edicao === null) return Promise.resolve();
      return editar(estado.edicao, true).catch(() => {});
    },
    // Resolves once the back end holds the current edit: after the requests
    // still running (an older edit could land last), the current one is
    // sent. Commands run in parallel there, so an estimate or an export
    // asked for after a change waits for this.
    async emDia() {
      await Promise.all([...pendentes]);
      if (fechada || estado.edicao === null) return;
      await editar(estado.edicao, true).catch(() => {});
    },
    selecionar(selecao) {
      if (selecao !== estado.selecao) mudar({ selecao });
    },
    // The player and the version/segments it was first given.
    definirReprodutor(r, versao) {
      reprodutor = r;
      if (r && estado.edicao) chave = chaveDe(versao, segmentosSaida(estado.edicao, duracao));
    },
    // Saves what is not saved yet, after the requests still running (the
    // window is about to close).
    async descarregar() {
      await Promise.all([...pendentes]);
      if (!fechada && estado.edicao !== null && estado.salvo !== 'salvo') await salvar(estado.edicao);
    },
    // Stops both timers at once; the final save and `fechar_projeto` run
    // when the returned function is called (queued behind other sessions).
    encerrar() {
      if (fechada) return async () => {};
      fechada = true;
      pararRelogios();
      reprodutor = null;
      const ultimaEdicao = estado.edicao;
      const precisaSalvar = ultimaEdicao !== null && estado.salvo !== 'salvo';
      return async () => {
        await Promise.all([...pendentes]);
        if (precisaSalvar) await chamar('editar', { edicao: paraEnviar(ultimaEdicao), salvar: true }).catch(() => {});
        await chamar('fechar_projeto').catch(() => {});
      };
    },
  };
}
